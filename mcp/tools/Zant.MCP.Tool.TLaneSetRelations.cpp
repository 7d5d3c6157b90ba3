// tlane_set_relations.
#include "Zant.MCP.Tool.TLaneSetRelations.h"

#include "Zant.MCP.Tool.TLaneBridge.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Pieces between commas, trimmed, empty ones dropped; order and repeats kept ("[]" is one id).
std::vector<std::string> SplitIdList(const std::string& AIds) {
  std::vector<std::string> ids;
  size_t start = 0;
  // "<=" also admits the position just past the end, which is reached for an empty text or after a
  // trailing comma; the piece found there is empty and gets dropped.
  while (start <= AIds.size()) {
    // Without another comma, find gives npos and the minimum turns it into the text's length. For
    // "A0003,A0007" the first comma is at 5 and start becomes 6; the second piece ends at 11,
    // start becomes 12 and the loop stops.
    const size_t comma = std::min(AIds.find(',', start), AIds.size());
    std::string piece = rtl::Trim(AIds.substr(start, comma - start));
    // A text of blanks and commas alone therefore gives the same empty list as an empty text.
    if (!piece.empty()) ids.push_back(std::move(piece));
    start = comma + 1;
  }
  return ids;
}

// Looks the name up without regard to case, so "Blocked_By" is accepted; blanks around it are not
// removed. AResult is left untouched when nothing matches.
bool ParseRelationKind(const std::string& AKind, tlane::TTLaneRelationKind& AResult) {
  // A new kind has to be added here, in the error text of SetRelations and in the values offered
  // at registration.
  static const std::pair<const char*, tlane::TTLaneRelationKind> kinds[] = {
      {"blocked_by", tlane::trkBlockedBy}, {"relates_to", tlane::trkRelatesTo}, {"duplicate_of", tlane::trkDuplicateOf}};
  for (const auto& [name, kind] : kinds)
    if (rtl::SameText(AKind, name)) {
      AResult = kind;
      return true;
    }
  return false;
}

TMcpToolResult SetRelations(const std::string&, const std::string&) {
  return RunTLaneCall([](const TTLaneServiceRef& AService) {
    const std::string kindText = GetParamStr("kind");
    tlane::TTLaneRelationKind kind{};
    if (!ParseRelationKind(kindText, kind))
      return ToolErrorResult("Invalid kind: \"" + kindText + "\". Valid values: blocked_by, relates_to, duplicate_of");
    const std::string id = RequireParamStr("id");
    // Has to stay ahead of the write: the list replaces the old links as a whole, so a change made
    // by someone else in between would be lost.
    if (auto refusal = RefuseStaleRevision(AService, id, GetParamStr("expectedRevision"))) return *refusal;
    ShowTodoDockForm();
    // Kept in a variable so that the write is finished before the revision is worked out in the
    // next statement.
    const TMcpToolResult result =
        TodoServiceResult(AService->SetRelations(id, kind, SplitIdList(GetParamStr("ids"))));
    return AttachTodoRevision(AService, id, result);
  });
}

}  // namespace

void RegisterTLaneSetRelations(TToolRegistry& ARegistry) {
  TMCPToolDef& def = AddTLaneTool(
      ARegistry, "tlane_set_relations",
      "Sets the relations of ONE kind on a project todo. This is a REPLACE (not a merge): the passed id list becomes "
      "the complete new value for that relation kind. Kinds: blocked_by - hard dependencies, the todo cannot start "
      "before the named todos are done; a change that would close a cycle is rejected. relates_to - loose links "
      "without ordering; cycles are allowed. duplicate_of - marks the todo as a duplicate of another; only the FIRST "
      "id is used. Pass the ids as one comma-separated text (\"A0003,A0007\"), not as a JSON array; an empty text "
      "clears the kind, while \"[]\" does not - it is read as an id. Every id must name an existing todo; unknown "
      "ids are rejected and listed in the error, and nothing is written. Self-references are rejected. Relations "
      "are stored one-directional; read them back together with their backlinks via tlane_get. Pass the "
      "\"revision\" from tlane_get as expectedRevision: the call is then refused, and nothing written, if the todo "
      "changed since it was read. The response is the updated todo as JSON, with its new \"revision\".",
      false, false, true);
  def.AddParam("id", "The todo item ID whose relations are set", mptString, true);
  def.AddParam("kind", "Relation kind: \"blocked_by\", \"relates_to\", or \"duplicate_of\"", mptString,
               {"blocked_by", "relates_to", "duplicate_of"}, true);
  // Not required, so leaving it out has the same effect as an empty text: SplitIdList gives no ids
  // and the kind is cleared.
  def.AddParam("ids",
               "Comma-separated todo IDs (e.g. \"A0003,A0007\") - plain ids, not a JSON array. Empty string clears "
               "this relation kind; \"[]\" does NOT - it is read as an id. Every id must exist; unknown ids are "
               "rejected and named in the error. For duplicate_of only the first id is used, but all are checked.",
               mptString, false);
  def.AddParam("expectedRevision", TLaneExpectedRevisionDescription, mptString, false);
  def.Func = SetRelations;
}

}  // namespace zant::mcp
