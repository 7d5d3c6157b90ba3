// What the todo bridge tools share.
#include "Zant.MCP.Tool.TLaneBridge.h"

#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Json.h"

namespace zant::mcp {

const std::vector<std::string> TLaneStatusValues = {"open", "tbd", "in_progress", "testing",
                                                    "done", "cancelled", "deferred", "ext"};
const std::vector<std::string> TLanePriorityValues = {"low", "normal", "high", "critical"};

const char* const TLaneExpectedRevisionDescription =
    "Optional: the \"revision\" from tlane_get (or from the answer of the last write) that this change is based on. "
    "If the todo changed since - fields or notes, by the user or another agent - the call is refused and nothing "
    "is written.";

TMCPToolDef& AddTLaneTool(TToolRegistry& ARegistry, const std::string& AName, const std::string& ADescription,
                          bool AReadOnly, bool ADestructive, bool AIdempotent) {
  // The entry already sits in the registry here, so the caller completes it through the returned
  // reference instead of adding it again.
  TMCPToolDef& def = ARegistry.Add();
  def.Name = AName;
  def.Description = ADescription +
                    " Operates on the ACTIVE Delphi project: the required \"project\" parameter must name it, "
                    "otherwise the call is refused - so todos cannot land in another repository.";
  def.ReadOnly = AReadOnly;
  def.Destructive = ADestructive;
  def.Idempotent = AIdempotent;
  def.OpenWorld = false;
  def.ReturnType = mrtJson;
  def.AddParam("project",
               "Name or path of the project whose todos are addressed. Must be the ACTIVE project (name with or "
               "without extension, or full path); the call is refused otherwise.",
               mptString, true);
  return def;
}

TMcpToolResult RunTLaneCall(const std::function<TMcpToolResult(const TTLaneServiceRef&)>& ABody,
                            const std::function<std::optional<TMcpToolResult>()>& AGuard) {
  TMcpToolResult refusal;
  // ConfirmActiveProjectForTodos fills refusal when it returns false; neither the guard nor the
  // plug-in lookup happens then.
  if (!ConfirmActiveProjectForTodos(GetParamStr("project"), refusal)) return refusal;
  if (AGuard)
    if (std::optional<TMcpToolResult> stop = AGuard()) return *stop;
  // Looked up at every call: the plug-in may have been loaded or unloaded since the last one.
  TTLaneServiceRef service = GetTLaneService();
  if (!service) return TodoPluginMissingResult();
  return ABody(service);
}

std::optional<TMcpToolResult> RefuseStaleRevision(const TTLaneServiceRef& AService, const std::string& AId,
                                                  const std::string& AExpectedRevision) {
  TMcpToolResult refusal;
  // The sense flips here: a passed check becomes nullopt, so callers can write "if (refusal)
  // return *refusal".
  if (CheckTodoRevision(AService, AId, AExpectedRevision, refusal)) return std::nullopt;
  return refusal;
}

std::string TodoIdOfAnswer(const std::string& AJson) {
  rtl::TJson parsed;
  // Text that is no JSON, or JSON that is an array or a plain value, gives an empty string.
  // {"id":"A0003"} gives A0003.
  if (!rtl::JsonTryParse(AJson, parsed) || !parsed.is_object()) return {};
  return rtl::JsonGetStr(parsed, "id");
}

}  // namespace zant::mcp
