// tlane_set_notes.
#include "Zant.MCP.Tool.TLaneSetNotes.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"

namespace zant::mcp {

namespace {

TMcpToolResult SetNotes(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    const std::string id = RequireParamStr("id");
    if (auto refusal = RefuseStaleRevision(AService, id, GetParamStr("expectedRevision"))) return *refusal;
    ShowTodoDockForm();
    // Line breaks are made uniform before the service sees the text, so agents may send LF or
    // CRLF.
    const std::string content = NormalizeLineBreaks(GetParamStr("content"));
    // The inner call runs first: SetNotes has written before AttachTodoRevision runs, so the
    // revision can describe the new state and serve as expectedRevision for the next write.
    return AttachTodoRevision(AService, id, TodoServiceResult(AService->SetNotes(id, content)));
  });
}

}  // namespace

void RegisterTLaneSetNotes(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_set_notes",
      "Sets or updates the markdown notes file (.md) for a project todo item. Use notes for what does not fit the "
      "description: acceptance criteria, implementation hints, technical context, links and findings made while "
      "working on it. Pass the \"revision\" from tlane_get as expectedRevision: the call is then refused, and "
      "nothing written, if the todo changed since it was read. The answer carries the new \"revision\".",
      false, false, true);
  def.AddParam("id", "The todo item ID", mptString, true);
  def.AddParam("content", "Markdown content for the notes file (line endings are written as CRLF)", mptString, true);
  def.AddParam("expectedRevision", TLaneExpectedRevisionDescription, mptString, false);
  def.Func = SetNotes;
}

}  // namespace zant::mcp
