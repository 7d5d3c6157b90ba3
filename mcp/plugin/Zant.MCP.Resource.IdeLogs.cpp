// The IDE log resources: the sources are collected and read on the main thread, filtered, sliced and written
// as JSON on the request thread.
#include "Zant.MCP.Resource.IdeLogs.h"

#include "Zant.MCP.Resources.Reg.h"
#include "Zant.MCP.Tool.MessageView.Helper.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "rtl/Exception.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"
#include "vcl/Tabs.h"

namespace zant::mcp {
namespace {

// Serves a catalogue of the IDE's logs and the newest lines of a single log as JSON. Each read
// collects the sources afresh on the main thread and copies captions, counts or lines into a
// TLogRead. The tree pointers are cleared before that step ends, so the request thread filters,
// cuts and formats plain data. A bad URI, an unknown key or a missing window is answered with an
// error text, and the registered loaders bring exceptions into the same form.
constexpr int kTailLines = 200;

constexpr const char* kBuildDescription =
    "Compiler tree of the last build: dcc32 command line, error/warning/hint lines, success and elapsed time.";
constexpr const char* kOutputDescription =
    "Raw MSBuild output of the last build (same content the project_get_build_log tool serves in full with paging).";
constexpr const char* kZantDescription =
    "Log group of the Zant plugin suite: [hh:nn:ss.zzz] [Source] [Level] message - all plugins (MCP, Freshwatch, "
    "SBOM, TLane, ...) and the host. No push notifications for this log (see tlane A0186) - poll it or use "
    "ide_get_messages.";
constexpr const char* kEventsDescription =
    "IDE Event Log (debugger window): OutputDebugString output, module load/unload, process/thread events, "
    "first-chance exceptions. Only filled while/after a program runs under the Delphi debugger.";
constexpr const char* kCatalogHint =
    "Read one log via delphi-ide://logs/<key> (newest 200 lines). Optional filter as query suffix: "
    "delphi-ide://logs/<key>?contains=<text> (case-insensitive substring, applied BEFORE the tail slice; \"/\" "
    "cannot appear in <text> - use the tools for that). Full history and paging: ide_get_messages / "
    "ide_get_event_log. Push: resources/updated fires for build, output and this catalog at compile end, for events "
    "at debugger process start/stop; zant has no push (tlane A0186).";

std::string OtherDescription(const std::string& ACaption) {
  return "Additional Messages window tab (\"" + ACaption + "\") - content not further classified.";
}

// The suite's own group is told by its caption first: in the IDE it never sits in the first two tabs, but a host
// without an Output tab puts it second.
void KeyAndDescription(TLogSource& ASource) {
  if (rtl::SameText(ASource.Caption, "Zant")) {
    ASource.Key = "zant", ASource.Description = kZantDescription;
  } else if (ASource.TabIndex == 0) {
    ASource.Key = "build", ASource.Description = kBuildDescription;
  } else if (ASource.TabIndex == 1) {
    ASource.Key = "output", ASource.Description = kOutputDescription;
  } else if (!ASource.Caption.empty()) {
    // The caption becomes a key that can stand in a URI: " Code Audit " gives "code-audit".
    ASource.Key = rtl::StringReplace(rtl::LowerCase(rtl::Trim(ASource.Caption)), " ", "-", rtl::rfReplaceAll);
    ASource.Description = OtherDescription(ASource.Caption);
  } else {
    // Reached by a tree from the third on that has no caption, for instance when there are fewer
    // group captions than trees; the component name is then all that tells it apart.
    ASource.Key = rtl::LowerCase(ASource.ComponentName);
    ASource.Description = OtherDescription(ASource.Caption);
  }
}

// Gives an empty list when there is no form, no "MessageGroups" component or one of another class.
// The sources then go without captions and get their keys from tab position or component name.
std::vector<std::string> GroupCaptions(vcl::TCustomForm* AForm) {
  std::vector<std::string> captions;
  if (auto* tabs = AForm ? dynamic_cast<vcl::TTabSet*>(AForm->FindComponent("MessageGroups")) : nullptr)
    for (int i = 0; i < tabs->Tabs()->Count(); ++i) captions.push_back(tabs->Tabs()->Strings(i));
  return captions;
}

// What the main thread hands the request thread: the sources and, for the one asked for, its lines.
struct TLogRead {
  std::vector<TLogSource> Sources;
  // Index into Sources; stays -1 when no source answers to the requested key.
  int Match = -1;
  bool Read = false;
  std::vector<std::string> Lines;
  std::vector<int64_t> Totals;  // per source: the line count, -1 when not readable
};

// Takes the text of a tool's error result, so a failed resource read looks to the client like a
// failed tool call.
std::string ErrorContent(const std::string& AText) { return ToolErrorResult(AText).Text; }

// A log answers to its key, caption or component name in any letter case, or to its tab index in
// decimal, so "1" finds the second tree. The Event Log has index -1 and cannot be reached by
// number.
bool Matches(const TLogSource& ASource, const std::string& AKey) {
  return rtl::SameText(AKey, ASource.Key) || rtl::SameText(AKey, ASource.Caption) ||
         rtl::SameText(AKey, ASource.ComponentName) ||
         (ASource.TabIndex >= 0 && AKey == std::to_string(ASource.TabIndex));
}

}  // namespace

std::vector<TLogSource> CollectLogSources() {
  std::vector<TLogSource> sources;
  if (vcl::TCustomForm* form = GetMessageViewForm()) {
    const std::vector<vcl::TComponent*> trees = GetMessageTreeViews(form);
    const std::vector<std::string> captions = GroupCaptions(form);
    for (size_t i = 0; i < trees.size(); ++i) {
      TLogSource s;
      s.TabIndex = static_cast<int32_t>(i);
      s.ComponentName = trees[i]->Name();
      // Trees and captions are paired by position alone; a tree beyond the last caption keeps an
      // empty one.
      if (i < captions.size()) s.Caption = captions[i];
      KeyAndDescription(s);
      s.Window = "Messages";
      s.Available = true;
      s.Tree = trees[i];
      sources.push_back(std::move(s));
    }
  }
  // The Event Log is listed even while its window does not exist. Its key therefore stays known,
  // and a read of it can answer "not available" instead of "unknown log".
  TLogSource events;
  events.Key = "events";
  events.TabIndex = -1;
  events.Window = "Event Log";
  events.Description = kEventsDescription;
  if (vcl::TCustomForm* log = FindFormByClassName("TDebugLogView")) {
    events.Caption = log->Caption();
    events.ComponentName = "LogTree";
    events.Tree = log->FindComponent("LogTree");
    // A window without the tree counts as not available too, so readers never get a null tree for
    // an available source.
    events.Available = events.Tree != nullptr;
  }
  sources.push_back(std::move(events));
  return sources;
}

std::string LogResourceUri(const std::string& AKey) { return "delphi-ide://logs/" + AKey; }

// Works in one pass and does not look at decoded characters again: "a%20b+c" gives "a b c", while
// "%2541" gives "%41" and not "A".
std::string UrlDecode(const std::string& AText) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < AText.size(); ++i) {
    // Both digits must lie inside the text and be hexadecimal. For "%4" the index test fails and
    // for "%zz" the digit test, so the percent sign is copied as it stands and the rest follows.
    if (AText[i] == '%' && i + 2 < AText.size() && hex(AText[i + 1]) >= 0 && hex(AText[i + 2]) >= 0) {
      out += static_cast<char>(hex(AText[i + 1]) * 16 + hex(AText[i + 2]));
      i += 2;
    } else if (AText[i] == '+') {
      out += ' ';
    } else {
      out += AText[i];
    }
  }
  return out;
}

// Just the library's own exceptions can tell their class name; others, such as those of the
// standard library, are reported as "Exception".
std::string LoaderExceptionJson(const std::exception& AException) {
  const auto* e = dynamic_cast<const rtl::Exception*>(&AException);
  const std::string cls = e ? e->ClassName() : "Exception";
  return ErrorContent(cls + ": " + AException.what());
}

std::string ReadLogCatalogJson() {
  TLogRead read;
  RunOnMainThread([&] {
    read.Sources = CollectLogSources();
    for (TLogSource& s : read.Sources) {
      // Pushes a value for unavailable sources too, because Totals is read by the same index as
      // Sources. A negative count makes the catalogue leave "totalLines" out.
      read.Totals.push_back(s.Available ? MessageViewLineCount(s.Tree) : -1);
      // The tree belongs to an IDE window that may close once the main thread goes on, so the
      // pointer must not travel to the request thread.
      s.Tree = nullptr;
    }
    return TMcpToolResult();
  });
  rtl::TJson logs = rtl::TJson::array();
  for (size_t i = 0; i < read.Sources.size(); ++i) {
    const TLogSource& s = read.Sources[i];
    rtl::TJson item = rtl::TJson::object();
    item["key"] = s.Key;
    item["uri"] = LogResourceUri(s.Key);
    item["caption"] = s.Caption;
    item["window"] = s.Window;
    item["component"] = s.ComponentName;
    item["available"] = s.Available;
    if (read.Totals[i] >= 0) item["totalLines"] = read.Totals[i];
    item["description"] = s.Description;
    logs.push_back(std::move(item));
  }
  rtl::TJson answer = rtl::TJson::object();
  answer["logs"] = std::move(logs);
  answer["hint"] = kCatalogHint;
  return rtl::JsonToString(answer);
}

std::string ReadLogJson(const std::string& AUri) {
  const size_t at = AUri.find("://logs/");
  if (at == std::string::npos) return ErrorContent("unexpected log URI: " + AUri);
  // 8 is the length of "://logs/", so the segment starts right behind it and still holds key and
  // query in encoded form.
  std::string segment = AUri.substr(at + 8);
  if (segment.empty()) return ErrorContent("missing log key - read delphi-ide://logs for the catalog");
  std::string filter;
  bool filtered = false;
  if (const size_t q = segment.find('?'); q != std::string::npos) {
    // The segment is split at the question mark before anything is decoded, so an encoded "%3F" in
    // the key does not start a query. "build?contains=Unit1%2Epas" gives the key "build" and the
    // filter "Unit1.pas"; the 9 below is the length of "contains=".
    const std::string query = UrlDecode(segment.substr(q + 1));
    if (!rtl::StartsText("contains=", query))
      return ErrorContent("unknown filter \"" + query + "\" - valid: ?contains=<text> (case-insensitive substring)");
    filter = query.substr(9);
    if (filter.empty()) return ErrorContent("empty contains filter");
    filtered = true;
    segment.resize(q);
  }
  const std::string key = UrlDecode(segment);

  TLogRead read;
  std::string keys;
  RunOnMainThread([&] {
    read.Sources = CollectLogSources();
    // The first match ends the loop, so a Messages tab wins over the Event Log if both answer to
    // the same name. The list of keys is complete only when nothing matched, which is the one case
    // that prints it.
    for (size_t i = 0; i < read.Sources.size(); ++i) {
      TLogSource& s = read.Sources[i];
      if (!keys.empty()) keys += ", ";
      keys += s.Key;
      if (Matches(s, key)) {
        read.Match = static_cast<int>(i);
        if (s.Available) read.Read = ReadMessageViewLines(s.Tree, read.Lines);
        break;
      }
    }
    for (TLogSource& s : read.Sources) s.Tree = nullptr;
    return TMcpToolResult();
  });
  if (read.Match < 0) return ErrorContent("unknown log \"" + key + "\" - valid keys: " + keys + " (see delphi-ide://logs)");
  const TLogSource& source = read.Sources[static_cast<size_t>(read.Match)];
  if (!source.Available)
    return ErrorContent("log \"" + source.Key +
                        "\" is not available - the Event Log window exists only after a debug session has run");

  // Counted before the lines are moved out of read.Lines below, so "totalLines" is the size of the
  // whole log even with a filter.
  const auto total = static_cast<int64_t>(read.Lines.size());
  std::vector<std::string> lines;
  if (filtered) {
    for (std::string& l : read.Lines)
      if (rtl::ContainsText(l, filter)) lines.push_back(std::move(l));
  } else {
    lines = std::move(read.Lines);
  }
  const auto count = static_cast<int64_t>(lines.size());
  // Keeps the tail, where the newest lines are. A log of 1000 lines with 250 matches gives start
  // 50: "matchedLines" is 250, "returnedLines" 200 and "truncated" true. With 120 lines start is 0
  // and nothing is cut.
  const int64_t start = std::max<int64_t>(0, count - kTailLines);
  rtl::TJson answer = rtl::TJson::object();
  answer["log"] = source.Key;
  answer["caption"] = source.Caption;
  answer["totalLines"] = total;
  if (filtered) {
    answer["filter"] = "contains=" + filter;
    answer["matchedLines"] = count;
  }
  answer["returnedLines"] = count - start;
  answer["truncated"] = start > 0;
  rtl::TJson out = rtl::TJson::array();
  for (int64_t i = start; i < count; ++i) out.push_back(lines[static_cast<size_t>(i)]);
  answer["lines"] = std::move(out);
  return rtl::JsonToString(answer);
}

void RegisterIdeLogResources() {
  // Wraps a reader so that an exception becomes the answer's text. It takes a plain function
  // pointer and the loader captures that by value, so the loader stays usable after this function
  // has returned; a reader with captures would not fit.
  auto guarded = [](std::string (*read)(const std::string&)) {
    return [read](const std::string& AUri) -> TMcpResourceResult {
      try {
        return TMcpResourceResult(read(AUri));
      } catch (const std::exception& e) {
        return TMcpResourceResult(LoaderExceptionJson(e));
      }
    };
  };
  TMCPResourceDef* catalog = ResourceRegistry().Add();
  catalog->Name = "ide-logs";
  catalog->URI = "delphi-ide://logs";
  catalog->Description =
      "Catalog of all readable IDE log sources (Messages window tabs + debugger Event Log): key, caption, "
      "availability, live line count and a content description per log. Read a single log via "
      "delphi-ide://logs/{log}.";
  catalog->MimeType = "application/json";
  // The catalogue needs no URI; the lambda drops it to fit the reader's signature, and being
  // without captures it converts to the function pointer.
  catalog->Loader = guarded([](const std::string&) { return ReadLogCatalogJson(); });

  TMCPResourceDef* log = ResourceRegistry().Add();
  log->Name = "ide-log";
  // A template stands here in place of a fixed URI. ReadLogJson gets the concrete URI and takes
  // key and filter out of it itself.
  log->URITemplate = "delphi-ide://logs/{log}";
  log->Description =
      "One IDE log by key (newest 200 lines). Valid keys and their content: see the delphi-ide://logs catalog. "
      "Optional filter as query suffix inside the segment: delphi-ide://logs/{log}?contains={text} "
      "(case-insensitive substring, applied before the tail slice). Full history/paging: tools ide_get_messages / "
      "ide_get_event_log.";
  log->MimeType = "application/json";
  log->Loader = guarded(&ReadLogJson);
}

}  // namespace zant::mcp
