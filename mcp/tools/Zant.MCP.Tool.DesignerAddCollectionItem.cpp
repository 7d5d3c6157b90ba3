// designer_add_collection_item.
#include "Zant.MCP.Tool.DesignerAddCollectionItem.h"

#include "Zant.MCP.Designer.Helper.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Tools.Helper.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::mcp {

using rtl::IntfPtr;

namespace {

// Inserts a new item into a collection property of a designer component and reports where it ended
// up. The registration at the end hands AddItem to the registry, and AddItem collects its
// parameters before the body starts. The body then resolves the collection, checks the position,
// adds the item, moves it if asked and marks the form changed, in that order. Failures travel as
// text through AError, with an empty JSON value beside them.
TMcpToolResult AddItem(const std::string&, const std::string&) {
  TIdeLockScope lock("designer_add_collection_item");
  const std::string file = rtl::Trim(GetParamStr("file"));
  const std::string compName = rtl::Trim(GetParamStr("componentName"));
  const std::string path = rtl::Trim(GetParamStr("collection"));
  // Tested on the raw text, because the number alone reads 0 both for an omitted index and for an
  // explicit insert at the front.
  const bool hasIndex = !rtl::Trim(GetParamStr("index")).empty();
  const int32_t index = GetParamInt("index", 0, 0);
  if (path.empty()) return ToolErrorResult("Error: collection is required");
  return RunJsonBody([=](std::string& AError) -> rtl::TJson {
    TCollectionTarget t;
    AError = FindCollection(file, compName, path, t);
    if (!AError.empty()) return AError = "Error: " + AError, rtl::TJson();
    // Taken before the insertion, so it is also the highest valid position: with 3 items, index 3
    // is accepted and means the end, while 4 is refused.
    const int count = t.Collection->Count();
    // Checked before anything is created, so a refused call leaves no item behind.
    if (hasIndex && index > count)
      return AError = "Error: " + rtl::Format("index %d is out of range - the collection holds %d item(s), so 0..%d are valid "
                                  "insert positions",
                                  index, count, count),
             rtl::TJson();
    vcl::TPersistent* item = t.Collection->AddItem();
    // A new item goes in first and is moved second. With three items and index 1 it moves to 1,
    // and the former items 1 and 2 become 2 and 3.
    if (hasIndex) t.Collection->MoveItem(t.Collection->IndexOfItem(item), index);
    FormChanged(t.Form);
    // Looked up again after the move, so the answer and its hint carry the item's real position
    // and not the requested one.
    const int at = t.Collection->IndexOfItem(item);
    return rtl::TJson{{"success", true},
                      {"component", t.Owner->Name()},
                      {"collection", path},
                      {"itemClass", item->ClassName()},
                      {"index", at},
                      {"count", t.Collection->Count()},
                      {"hint", rtl::Format("Set its properties with designer_set_property, propertyName=\"%s[%d].<Property>\"",
                                           path, at)}};
  }, "Error: ");
}

}  // namespace

// The definition is filled in place through the reference that Add returns.
void RegisterDesignerAddCollectionItem(TToolRegistry& ARegistry) {
  TMCPToolDef& def = ARegistry.Add();
  def.Name = "designer_add_collection_item";
  def.Description =
      "Adds an item to a TCollection property of a component in the form designer - the route for everything that "
      "is NOT a component: TListView.Columns, TStatusBar.Panels, TCoolBar.Bands, TDBGrid.Columns, "
      "TGridPanel.RowCollection/ColumnCollection and the like. Those items are TCollectionItem descendants, not "
      "TComponent, so designer_add_component cannot create them. componentName names the component owning the "
      "collection (empty = the form itself), collection the property - a dotted path for a nested one "
      "(\"Header.Columns\"). Pass index to insert at a position; omit it to append. An index beyond the end is "
      "refused BEFORE anything is created, naming the valid range - so a rejected call never leaves an item behind. "
      "The answer reports itemClass, the index the item actually got and the resulting count, all read back. A "
      "collection item has NO name, so it cannot be addressed by componentName afterwards: set its properties "
      "through the indexed path of designer_set_property (propertyName=\"Columns[0].Caption\", nested "
      "\"Columns[0].Title.Caption\"). Remove items with designer_delete_collection_item; a collection can also be "
      "cut down from the end by setting its Count.";
  def.ReturnType = mrtJson;
  def.RefuseIfDialogOpen = true;
  def.AddParam("file",
               "Full path or unit name of the form's .pas (must be open in the designer). Required - the item is "
               "added in THIS form regardless of which editor is active.",
               mptString, true);
  def.AddParam("componentName", kCollectionComponentParam, mptString, false);
  // Required, matching the empty check in AddItem; componentName and index stay optional.
  def.AddParam("collection", kCollectionPathParam, mptString, true);
  def.AddParam("index", "Insert position (0 = first). Omit to append at the end.", mptInteger, false);
  def.Func = AddItem;
}

}  // namespace zant::mcp
