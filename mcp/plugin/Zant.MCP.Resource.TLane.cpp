// The todo resources.
#include "Zant.MCP.Resource.TLane.h"

#include <map>

#include "Zant.MCP.Resource.IdeLogs.h"
#include "Zant.MCP.Resources.Reg.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.TLane.Intf.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

using TService = rtl::IntfPtr<tlane::ITLaneService>;

std::string LastSegment(const std::string& AUri) {
  const size_t slash = AUri.rfind('/');
  return slash == std::string::npos ? AUri : AUri.substr(slash + 1);
}

std::string MissingJson() { return TodoPluginMissingResult().Text; }

std::string BadIdJson(const std::string& AId) {
  return rtl::JsonToString(rtl::TJson{{"error", "Invalid todo id: \"" + AId + "\""}});
}

// A JSON loader: the service, or the not-loaded answer; an exception becomes {"error": "<class>: <message>"}.
TMcpResourceResult JsonLoader(const std::function<std::string(const TService&)>& ABody) {
  try {
    // Fetched inside the try, so a failure to obtain the service is answered in the same way as a
    // failure of the query itself.
    TService service = GetTLaneService();
    if (!service) return TMcpResourceResult(MissingJson());
    return TMcpResourceResult(ABody(service));
  } catch (const std::exception& e) {
    return TMcpResourceResult(LoaderExceptionJson(e));
  }
}

std::string ListText(const TService& AService, const std::string& AStatus) {
  rtl::TJson list = AService->ListTodos(AStatus, "");
  if (list.is_null()) return rtl::JsonToString(rtl::TJson{{"error", "ListTodos returned nil"}});
  return rtl::JsonToString(list);
}

}  // namespace

bool IsSafeTodoId(const std::string& AId) {
  // The pair of dots is refused anywhere, so "a..b" fails as well as "..", while single dots as in
  // "v1.2" pass.
  if (AId.empty() || AId.find("..") != std::string::npos) return false;
  // The bytes are compared as unsigned: with a signed char the UTF-8 byte 0xC3 would be -61, fall
  // below 0x20 and make every id with such a letter invalid.
  for (const unsigned char c : AId)
    if (c == '/' || c == '\\' || c == ':' || c < 0x20) return false;
  return true;
}

TMcpResourceResult ReadTLaneList(const std::string&) {
  return JsonLoader([](const TService& s) { return ListText(s, ""); });
}

TMcpResourceResult ReadTLaneListByStatus(const std::string& AUri) {
  std::string status = LastSegment(AUri);
  if (rtl::SameText(status, "all")) status.clear();
  return JsonLoader([&](const TService& s) { return ListText(s, status); });
}

TMcpResourceResult ReadTLaneTodo(const std::string& AUri) {
  const std::string id = LastSegment(AUri);
  // The id is checked inside the loader body, so a missing plug-in is reported before a bad id. On
  // success the service's JSON text is passed on unchanged.
  return JsonLoader([&](const TService& s) { return IsSafeTodoId(id) ? s->GetTodo(id) : BadIdJson(id); });
}

TMcpResourceResult ReadTLaneNotes(const std::string& AUri) {
  const std::string id = LastSegment(AUri);
  try {
    TService service = GetTLaneService();
    if (!service) return TMcpResourceResult("# Error\r\n\r\nTLane plugin not loaded.");
    if (!IsSafeTodoId(id)) return TMcpResourceResult("# Error\r\n\r\nInvalid todo id: \"" + id + "\"");
    rtl::TJson todo;
    // The payload must parse and be an object before the key lookups below; an array or a bare
    // string ends here.
    if (!rtl::JsonTryParse(service->GetTodo(id), todo) || !todo.is_object())
      return TMcpResourceResult("# Error\r\n\r\nUnexpected GetTodo payload.");
    if (todo.contains("error")) {
      const rtl::TJson& e = todo["error"];
      return TMcpResourceResult("# Error\r\n\r\n" + (e.is_string() ? e.get<std::string>() : rtl::JsonToString(e)));
    }
    if (todo.contains("notes") && todo["notes"].is_string()) return TMcpResourceResult(todo["notes"].get<std::string>());
    return TMcpResourceResult("(This todo has no notes file.)");
  } catch (const std::exception& e) {
    // The shared helper builds the "<class>: <message>" text inside a JSON object; it is parsed
    // again to lift that text out for the markdown answer.
    rtl::TJson parsed = rtl::JsonParse(LoaderExceptionJson(e));
    return TMcpResourceResult("# Error\r\n\r\n" + parsed["error"].get<std::string>());
  }
}

TMcpResourceResult ReadTLaneInfo(const std::string&) {
  return JsonLoader([](const TService& s) {
    rtl::TJson info = rtl::TJson::object();
    info["project"] = s->ProjectName();
    info["projectDir"] = s->ProjectDir();
    info["todoDir"] = s->TodoDir();
    // The timestamps key is left out entirely when the service returns null.
    if (rtl::TJson stamps = s->GetTimestamps(); !stamps.is_null()) info["timestamps"] = std::move(stamps);
    rtl::TJson list = s->ListTodos("", "");
    // Without an "items" array both count fields are omitted, so a reader can tell an unknown
    // count from zero.
    if (list.is_object() && list.contains("items") && list["items"].is_array()) {
      const rtl::TJson& items = list["items"];
      info["count"] = items.size();
      std::map<std::string, int64_t> counts;
      for (const rtl::TJson& item : items) {
        std::string status = rtl::JsonGetStr(item, "status");
        // Items with an empty status are grouped as "unknown", so the groups add up to the total:
        // statuses "open", "open" and "" give count 3 and {"open": 2, "unknown": 1}.
        ++counts[status.empty() ? "unknown" : status];
      }
      rtl::TJson byStatus = rtl::TJson::object();
      for (const auto& [status, n] : counts) byStatus[status] = n;
      info["countByStatus"] = std::move(byStatus);
    }
    return rtl::JsonToString(info);
  });
}

void RegisterTLaneResources() {
  struct TEntry {
    const char* Name;
    const char* Uri;
    // Decides which of the two URI fields is filled. The other stays empty, which is how the
    // registry's Remove tells direct definitions from templates.
    bool Template;
    const char* Mime;
    const char* Description;
    TMcpResourceResult (*Loader)(const std::string&);
  };
  const TEntry entries[] = {
      {"tlane-list", "tlane://current/list", false, "application/json",
       "All todos of the active Delphi project as JSON, with the project's name and folder. Filtered by status: "
       "tlane://current/list/{status}.",
       &ReadTLaneList},
      {"tlane-list-by-status", "tlane://current/list/{status}", true, "application/json",
       "Todos of the active Delphi project filtered by status: open, tbd, in_progress, testing, done, cancelled, "
       "deferred or ext; \"all\" means no filter.",
       &ReadTLaneListByStatus},
      {"tlane-todo", "tlane://current/todos/{id}", true, "application/json",
       "Single project todo by ID as JSON (includes the markdown notes as \"notes\" field if present).", &ReadTLaneTodo},
      {"tlane-notes", "tlane://current/notes/{id}", true, "text/markdown",
       "Markdown notes of a project todo by ID (detailed requirements and acceptance criteria).", &ReadTLaneNotes},
      {"tlane-info", "tlane://current/info", false, "application/json",
       "Project todo context of the active Delphi project: project name/dirs, timestamps, todo counts (total and by "
       "status).",
       &ReadTLaneInfo},
  };
  for (const TEntry& e : entries) {
    TMCPResourceDef* d = ResourceRegistry().Add();
    d->Name = e.Name;
    (e.Template ? d->URITemplate : d->URI) = e.Uri;
    d->MimeType = e.Mime;
    d->Description = e.Description;
    d->Loader = e.Loader;
  }
}

}  // namespace zant::mcp
