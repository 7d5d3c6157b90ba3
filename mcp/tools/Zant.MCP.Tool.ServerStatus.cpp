// server_status.
#include "Zant.MCP.Tool.ServerStatus.h"

#include <cmath>

#include "Zant.Forgeplan.Intf.h"
#include "Zant.Inkseal.Intf.h"
#include "Zant.MCP.Config.h"
#include "Zant.MCP.IdeTools.Common.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Resource.Skills.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.SessionContext.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.Plugin.Base.h"
#include "rtl/DateTime.h"
#include "rtl/Strings.h"
#include "vcl/Styles.h"

namespace zant::mcp {

namespace {

// Collects a snapshot of the MCP server, the IDE, the loaded plugins and the scanned skills into
// one JSON answer. ServerStatus writes the server's own values first and then adds one block per
// builder function. The IDE, plugin, Inkseal and Forgeplan builders go through Section, so a
// standard exception in one of them becomes an "error" key in its block and the rest of the answer
// survives. The IDE and Forgeplan blocks fetch their data on the main thread, while the others
// work on the thread that runs the tool. Without a main object or a server there is no partial
// answer, only an error.
constexpr int32_t kContractVersion = 10;

// In this Delphi-style format "nn" stands for minutes, because "mm" is taken by the month.
std::string DateTimeText(rtl::TDateTime AValue) { return rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", AValue); }

// A TDateTime counts in days, hence the factor 86400. The small addition keeps rounding noise from
// costing a whole second: a true 5 seconds that comes out as 4.9999995 becomes 5.0000005 and is
// floored to 5, not 4.
int64_t SecondsSince(rtl::TDateTime AValue) {
  return static_cast<int64_t>(std::floor((rtl::Now() - AValue) * 86400.0 + 1e-6));
}

// Runs a section; an exception adds "error" to what the section had built so far.
template <class F>
rtl::TJson Section(F&& ABuild) {
  // Declared outside the try block so that keys written before an exception are still returned.
  rtl::TJson json = rtl::TJson::object();
  try {
    ABuild(json);
  } catch (const std::exception& e) {
    // Added beside the finished keys, not in place of them. Only types derived from std::exception
    // are turned into text; anything else passes on to the caller.
    json["error"] = "Error: " + ExceptionText(e);
  }
  return json;
}

// RunOnMainThread hands back a tool result, not JSON, so the block leaves the lambda through the
// captured json and an empty result is returned just to satisfy the signature. Section sits inside
// the lambda, so exceptions are caught on the main thread itself.
rtl::TJson IdeSection() {
  rtl::TJson json = rtl::TJson::object();
  RunOnMainThread([&] {
    json = Section([](rtl::TJson& AJson) {
      if (auto services = plugin::IDEService<ota::IOTAServices>()) {
        const std::string key = services->GetBaseRegistryKey();
        // The version is the last part of the registry key: in "BDS\37.0" the backslash is at
        // index 3, so the text from index 4 on, "37.0", is used. A key without a backslash is
        // reported whole.
        const size_t slash = key.find_last_of('\\');
        AJson["version"] = slash == std::string::npos ? key : key.substr(slash + 1);
        AJson["baseRegistryKey"] = key;
      }
      auto theming = plugin::IDEService<ota::IOTAIDEThemingServices>();
      // A missing theming service also gives false, so the value does not tell "switched off" from
      // "not available".
      AJson["themingEnabled"] = theming ? theming->GetIDEThemingEnabled() : false;
      vcl::TCustomStyleServices* style = vcl::TStyleManager::ActiveStyle();
      // An empty name stands for no active style, which keeps the key present with a string in
      // either case.
      AJson["activeStyle"] = style ? style->Name() : std::string();
      AJson["availableStyles"] = vcl::TStyleManager::StyleNames();
    });
    return TMcpToolResult();
  });
  return json;
}

rtl::TJson ModuleJson(const plugin::TZantModuleInfo& AInfo) {
  return {{"name", AInfo.Name},         {"version", AInfo.Version},   {"company", AInfo.Company},
          {"copyright", AInfo.Copyright}, {"description", AInfo.Description}, {"comments", AInfo.Comments},
          {"filePath", AInfo.FilePath}};
}

// A host without the service is reported through the "error" key and the block then has no "host"
// or "plugins".
rtl::TJson PluginSection() {
  return Section([](rtl::TJson& AJson) {
    rtl::IntfPtr<plugin::IZantPluginService> service = plugin::GetPluginService();
    if (!service) {
      AJson["error"] = "Host BPL does not provide IZantPluginService";
      return;
    }
    const plugin::TZantPluginServiceInfo infos = service->GetPluginInfos();
    AJson["host"] = ModuleJson(infos.Host);
    // Set before the loop so that a host with no plugins yields an empty array rather than no key
    // at all.
    AJson["plugins"] = rtl::TJson::array();
    for (const auto& p : infos.Plugins) AJson["plugins"].push_back(ModuleJson(p));
  });
}

// A plugin that is not loaded is a normal state here, not an error: the block then holds only
// available=false. CanSign fills reason through its parameter, and the text is passed on only when
// signing is not possible.
rtl::TJson InksealSection() {
  return Section([](rtl::TJson& AJson) {
    rtl::IntfPtr<inkseal::IInksealService> service =
        plugin::GetHostInterface(inkseal::IInksealService::IID).As<inkseal::IInksealService>();
    AJson["available"] = static_cast<bool>(service);
    if (!service) return;
    std::string reason;
    const bool canSign = service->CanSign(reason);
    AJson["canSign"] = canSign;
    if (!canSign) AJson["reason"] = reason;
  });
}

// Getting the service, calling it and releasing it all happen inside the lambda, and so on the
// main thread. Only found and state are carried out, and the JSON is parsed afterwards without
// holding up the IDE.
rtl::TJson ForgeplanSection() {
  return Section([](rtl::TJson& AJson) {
    bool found = false;
    std::string state;
    RunOnMainThread([&] {
      rtl::IntfPtr<forgeplan::IForgeplanService> service =
          plugin::GetHostInterface(forgeplan::IForgeplanService::IID).As<forgeplan::IForgeplanService>();
      found = static_cast<bool>(service);
      if (service) state = service->GetConfigurationState();
      return TMcpToolResult();
    });
    AJson["available"] = found;
    if (!found) return;
    rtl::TJson parsed;
    if (rtl::JsonTryParse(state, parsed) && parsed.is_object()) {
      // The service's keys are placed directly beside "available" instead of in a nested object,
      // so {"configured":true} ends up as available and configured on one level. A key named
      // "available" in the state would replace the one set above.
      for (auto& [key, value] : parsed.items()) AJson[key] = value;
    } else {
      // The raw text is included so that the reader can see what the service actually returned.
      AJson["error"] = "Error: the Forgeplan service returned no JSON object: " + state;
    }
  });
}

// "frontmatter" changes its JSON type with AValues: an object of keys and values when true, a
// plain array of key names when false. Both follow the order of the scanned fields.
rtl::TJson SkillsSection(bool AValues) {
  rtl::TJson skills = rtl::TJson::array();
  for (const TSkillManifest& m : SkillManifests()) {
    rtl::TJson skill{{"name", m.Name}, {"uri", m.Uri}, {"files", m.Files.size()}, {"bytes", m.TotalBytes}};
    if (AValues) {
      // A key written twice gives two pairs, as the file has it: built as an ordered list of pairs.
      rtl::TJson front = rtl::TJson::object();
      // Appending to the underlying container skips the key lookup that operator[] would do, which
      // would merge equal keys. Nested fields give their raw text, simple ones their value.
      for (const TSkillFrontmatterField& f : m.Frontmatter.Fields)
        front.get_ref<rtl::TJson::object_t&>().emplace_back(f.Key, f.IsNested ? f.Raw : f.Value);
      skill["frontmatter"] = std::move(front);
    } else {
      rtl::TJson keys = rtl::TJson::array();
      for (const TSkillFrontmatterField& f : m.Frontmatter.Fields) keys.push_back(f.Key);
      skill["frontmatter"] = std::move(keys);
    }
    // The digest is taken from the first file in the manifest, so the order of m.Files matters
    // here. A skill without files has no "digest" key.
    if (!m.Files.empty()) skill["digest"] = m.Files.front().Digest;
    skills.push_back(std::move(skill));
  }
  return skills;
}

TMcpToolResult ServerStatus(const std::string&, const std::string&) {
  // Only "values", in either letter case, switches the long form on; a missing or different text
  // gives the keys.
  const bool values = rtl::SameText(GetParamStr("frontmatter"), "values");
  // Kept until the function ends, because server below is a plain pointer obtained from it.
  rtl::IntfPtr<IMain> main = CurrentMain();
  if (!main) return ToolErrorResult("Error: Main not initialized");
  TMCPServer* server = main->GetServer();
  if (!server) return ToolErrorResult("Error: MCP server not initialized");
  rtl::TJson json;
  json["running"] = server->Running();
  json["port"] = server->Port();
  json["endpoint"] = server->ServerUrl();
  json["toolCount"] = server->ToolCount();
  json["contractVersion"] = kContractVersion;
  json["activeCalls"] = server->ActiveCalls();
  json["logFile"] = McpLogFilePath();
  if (const TStampedText error = GetLastServerError(); !error.Text.empty()) {
    json["lastError"] = error.Text;
    json["lastErrorAt"] = DateTimeText(error.Time);
  }
  // A stop is recognised by its time and the error above by its text, so a stop recorded without a
  // reason is still reported.
  if (const TStampedText stop = GetLastStopReason(); stop.Time > 0) {
    json["lastStopReason"] = stop.Text;
    json["lastStopAt"] = DateTimeText(stop.Time);
  }
  json["configFile"] = McpConfig().FilePath();
  json["configProblems"] = McpConfig().Problems();
  // Both tests are needed: a stopped server, or one without a recorded start, has no meaningful
  // uptime, so the two keys are left out.
  if (server->Running() && server->StartTime() > 0) {
    json["uptimeSeconds"] = SecondsSince(server->StartTime());
    json["startedAt"] = DateTimeText(server->StartTime());
  }
  // Must come before the count, which would otherwise include sessions that are already closed.
  DropClosedSessions();
  json["activeSessions"] = SessionList().Count();
  rtl::TJson clients = rtl::TJson::array();
  for (const TMCPNotifyClientInfo& c : server->NotifyManager().GetClientInfos())
    clients.push_back({{"clientId", c.ClientId}, {"queued", c.Queued}, {"idleSeconds", SecondsSince(c.LastAccess)}});
  json["notificationClients"] = std::move(clients);
  json["ide"] = IdeSection();
  json["zantPlugins"] = PluginSection();
  json["inkseal"] = InksealSection();
  json["forgeplan"] = ForgeplanSection();
  json["skills"] = SkillsSection(values);
  return TMcpToolResult(rtl::JsonToString(json));
}

}  // namespace

void RegisterServerStatus(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "server_status";
  def.Description =
      "Returns MCP server status (running state, port, endpoint URL, tool count, uptime, contract version, active "
      "session count, and \"activeCalls\" - the tool calls currently running inside Portavel.dll, this one included, "
      "so it is never 0; a value that stays high points at a request that never finished) plus IDE info under "
      "\"ide\": version and base registry key (e.g. 37.0 = Delphi 13 Florence) and theming (themingEnabled, "
      "activeStyle, availableStyles). \"zantPlugins\" lists the Zant tool suite actually loaded in this IDE: \"host\" "
      "is the Zant_Corehub host BPL itself, \"plugins\" every plugin DLL it loaded, each with name, version, company, "
      "copyright, description, comments and filePath - use it to see which plugin build is live. Both description "
      "fields of the version information pass through as they are: the suite keeps the file description equal to "
      "the product name, so the real description is in the comments field. The section carries an error field "
      "instead of the data when the host package is older than this tool and does not provide the service. "
      "\"inkseal\" reports the signing service: \"available\" says whether the Inkseal plugin is loaded at all, and "
      "when it is, \"canSign\" says whether this machine can sign right now - configuration complete, signtool.exe "
      "found and the certificate ready (a hardware token that is not plugged in shows up here). \"reason\" carries "
      "the plain-text reason when it cannot. Use it before calling inkseal_sign_file. \"forgeplan\" reports the build "
      "profile service: \"available\" says whether the Forgeplan plugin is loaded at all, and when it is, "
      "\"configured\" says whether build profiles are set up in the open project group - true as soon as the group "
      "or one of its projects has a profile - with \"group\", \"groupProfiles\", \"projectProfiles\" and "
      "\"projectsWithProfiles\" as the counts behind it. Use it before the buildprofile_* tools. \"skills\" lists "
      "what the skill scan collected when the plugin loaded: per skill the name, the SKILL.md URI, the number of "
      "files, their total size, the frontmatter and the SKILL.md digest (\"sha256:\" + 64 lowercase hex over the raw "
      "bytes). The frontmatter comes as its keys in file order by default, because a skill description may run to "
      "several thousand characters and this tool is mostly called for the port, the version or the loaded plugins; "
      "pass frontmatter=values to get each value as well. With values, a nested block such as \"metadata\" comes "
      "through as the raw indented text, not as a parsed object - the scanner keeps it that way rather than guessing "
      "at YAML. Use it to see whether a deployed skill still matches the one in the repository.";
  // The handler changes no settings or project data; dropping closed sessions is its only
  // housekeeping.
  def.ReadOnly = true;
  def.ReturnType = mrtJson;
  def.AddParam("frontmatter",
               "How to report each skill frontmatter: \"keys\" (default) lists the keys in file order, \"values\" adds "
               "each value. Values can be long - a skill description alone may be several thousand characters.",
               mptString, {"keys", "values"}, false);
  def.Func = ServerStatus;
}

}  // namespace zant::mcp
