// Localising forms and frames through their published properties.
#include "Zant.OTAHelper.Loc.Controls.h"

#include "Zant.OTAHelper.Loc.h"
#include "vcl/Controls.h"

namespace zant::plugin {

namespace {

void LocalizeStrProp(vcl::TComponent* AComponent, const std::string& AProp, const std::string& AKey) {
  const vcl::TPropInfo* info = vcl::GetPropInfo(AComponent, AProp);
  if (!info || info->Kind != vcl::tkString || !info->Set) return;
  const std::string text = vcl::GetStrProp(AComponent, AProp);
  if (text.empty()) return;
  const std::string localized = Loc(AKey, text);
  if (localized != text) vcl::SetStrProp(AComponent, AProp, localized);
}

// Writing the items of a windowed control that has neither a window nor a form would fail in the VCL.
bool ItemsWritable(vcl::TComponent* AComponent) {
  auto* control = dynamic_cast<vcl::TWinControl*>(AComponent);
  return !control || control->HandleAllocated() || vcl::GetParentForm(control) != nullptr;
}

void LocalizeItems(vcl::TComponent* AComponent, const std::string& AKey) {
  const vcl::TPropInfo* info = vcl::GetPropInfo(AComponent, "Items");
  if (!info || info->Kind != vcl::tkClass || info->TypeName != "TStrings") return;
  if (!ItemsWritable(AComponent)) return;
  rtl::TStrings* items = vcl::GetStringsProp(AComponent, "Items");
  if (!items) return;
  const bool hasIndex = vcl::IsPublishedProp(AComponent, "ItemIndex");
  const int64_t index = hasIndex ? vcl::GetOrdProp(AComponent, "ItemIndex") : -1;
  bool changed = false;
  for (int i = 0; i < items->Count(); ++i) {
    const std::string text = items->Strings(i);
    if (text.empty()) continue;
    const std::string localized = Loc(AKey + ".Item" + std::to_string(i), text);
    if (localized == text) continue;
    items->Put(i, localized);
    changed = true;
  }
  // Rewriting items may drop the selection.
  if (changed && hasIndex && index >= 0) vcl::SetOrdProp(AComponent, "ItemIndex", index);
}

void LocalizeColumns(vcl::TComponent* AComponent, const std::string& AKey) {
  const vcl::TPropInfo* info = vcl::GetPropInfo(AComponent, "Columns");
  if (!info || info->Kind != vcl::tkClass) return;
  auto* columns = dynamic_cast<vcl::TCollection*>(vcl::GetObjectProp(AComponent, "Columns"));
  if (!columns) return;
  for (int i = 0; i < columns->Count(); ++i) {
    vcl::TPersistent* column = columns->GetItem(i);
    const vcl::TPropInfo* caption = vcl::GetPropInfo(column, "Caption");
    if (!caption || caption->Kind != vcl::tkString || !caption->Set) continue;
    const std::string text = vcl::GetStrProp(column, "Caption");
    if (text.empty()) continue;
    const std::string localized = Loc(AKey + ".Column" + std::to_string(i), text);
    if (localized != text) vcl::SetStrProp(column, "Caption", localized);
  }
}

}  // namespace

void LocalizeComponent(vcl::TComponent* AComponent) {
  if (!AComponent) return;
  const std::string owner = AComponent->ClassName();
  if (!AComponent->Name().empty()) LocalizeStrProp(AComponent, "Caption", owner + "." + AComponent->Name());
  for (int i = 0; i < AComponent->ComponentCount(); ++i) {
    vcl::TComponent* child = AComponent->Components(i);
    if (child->Name().empty()) continue;
    const std::string key = owner + "." + child->Name();
    LocalizeStrProp(child, "Caption", key);
    LocalizeStrProp(child, "TextHint", key + ".TextHint");
    LocalizeStrProp(child, "Hint", key + ".Hint");
    LocalizeItems(child, key);
    LocalizeColumns(child, key);
  }
}

void LocalizeFrameItems(vcl::TComponent* AFrame) {
  if (!AFrame) return;
  const std::string owner = AFrame->ClassName();
  for (int i = 0; i < AFrame->ComponentCount(); ++i) {
    vcl::TComponent* child = AFrame->Components(i);
    if (!child->Name().empty()) LocalizeItems(child, owner + "." + child->Name());
  }
}

}  // namespace zant::plugin
