// designer_delete_collection_item.
#include "Zant.MCP.Tool.DesignerDeleteCollectionItem.h"

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Arguments are checked in two stages: presence and number format here, before the form is looked
// up, and the range inside the body, where the collection and its count are known.
TMcpToolResult DeleteItem(const std::string&, const std::string&) {
  TIdeLockScope lock("designer_delete_collection_item");
  const std::string file = rtl::Trim(GetParamStr("file"));
  const std::string compName = rtl::Trim(GetParamStr("componentName"));
  const std::string path = rtl::Trim(GetParamStr("collection"));
  const std::string indexText = rtl::Trim(GetParamStr("index"));
  if (path.empty()) return ToolErrorResult("Error: collection is required");
  if (indexText.empty()) return ToolErrorResult("Error: index is required - it names the item to remove");
  int32_t index = 0;
  // The index arrives as text and must parse as a whole 32-bit number. A negative value passes
  // this test and is refused by the range check below.
  if (!rtl::TryStrToInt(indexText, index)) return ToolErrorResult("Error: index is not a number: " + indexText);
  return RunJsonBody([=](std::string& AError) -> rtl::TJson {
    TCollectionTarget t;
    AError = FindCollection(file, compName, path, t);
    // The comma expression sets the message first and then returns an empty JSON value. The
    // refusals below use the same form.
    if (!AError.empty()) return AError = "Error: " + AError, rtl::TJson();
    const int count = t.Collection->Count();
    // Empty is handled separately because the range message below would otherwise name the
    // meaningless range 0..-1.
    if (count == 0) return AError = "Error: " + rtl::Format("%s is empty - there is no item %d to remove", path, index), rtl::TJson();
    // With 3 items, index 3 is refused and the message offers 0..2. Nothing has been changed up to
    // this point.
    if (index < 0 || index >= count)
      return AError = "Error: " + rtl::Format("index %d is out of range - the collection holds %d item(s), so 0..%d can be removed",
                                  index, count, count - 1),
             rtl::TJson();
    // The class name is copied before the deletion, because the item can't be asked for it
    // afterwards.
    const std::string removedClass = t.Collection->GetItem(index)->ClassName();
    t.Collection->DeleteItem(index);
    // Called only after a real removal, so refused calls leave the form's state alone.
    FormChanged(t.Form);
    rtl::TJson answer{{"success", true},           {"component", t.Owner->Name()}, {"collection", path},
                      {"removedIndex", index},     {"removedClass", removedClass},
                      {"count", t.Collection->Count()}};
    // Compares against the count after removal, so the note appears only if an item now sits at
    // the removed position. Removing index 1 of 3 leaves 2 items, and 1 < 2 gives the note;
    // removing index 2 leaves 2 < 2 false, since the last item had no followers.
    if (index < t.Collection->Count())
      answer["note"] = rtl::Format("Items after index %d moved up by one - %s[%d] is now a different item.", index, path,
                                   index);
    return answer;
  }, "Error: ");
}

}  // namespace

void RegisterDesignerDeleteCollectionItem(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_delete_collection_item";
  def.Description =
      "Removes ONE item from a TCollection property of a component in the form designer - the counterpart of "
      "designer_add_collection_item. The items are not components, so designer_delete_component cannot remove "
      "them. componentName and collection as for adding. index is the item to remove and is REQUIRED: cutting from "
      "the end already works by setting the collection's Count, and a delete tool that guesses which item is meant "
      "would be the wrong kind of convenience. An index outside 0..Count-1 is refused BEFORE anything is removed, "
      "naming the valid range; an empty collection is refused as such. The answer reports the class of the removed "
      "item and the resulting count, read back. Items after the removed one MOVE UP by one position: a stored "
      "indexed path (Columns[2]) points at a different item afterwards - re-read the collection.";
  // Idempotent is deliberately not set here: repeating the call with the same index removes
  // whichever item moved into that position.
  def.Destructive = true;
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the form's .pas (must be open in the designer). Required - the item is "
               "removed in THIS form regardless of which editor is active.",
               mptString, true);
  def.AddParam("componentName", kCollectionComponentParam, mptString, false);
  def.AddParam("collection", kCollectionPathParam, mptString, true);
  // Although declared as an integer, the value is read as a string by DeleteItem, which lets it
  // tell a missing index from 0.
  def.AddParam("index", "Position of the item to remove (0 = first). Required.", mptInteger, true);
  def.Func = DeleteItem;
}

}  // namespace zant::mcp
