// The sample's list window.
#include "Zant.Sample.ListFrame.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"

namespace zant::sample {
namespace {

// Fills a report list from a fixed table of four rows and hands the list to a helper that sorts it
// on header clicks and asks for hint texts. Fill runs from the constructor and again when the
// helper resets the list, so both give the same order. A row carries an image index beside its
// kind, and sorting by kind goes by that index, not by the translated text.
struct TRow {
  const char* Name;
  const char* Kind;  // a key below "Sample.Kind."
  const char* KindDefault;
  int Image;
};
const TRow kRows[] = {
    {"Readme", "Text", "Text", 0},
    {"logo", "Picture", "Picture", 1},
    {"Build", "Script", "Script", 2},
    {"changes", "Text", "Text", 0},
};

// The column sorted by the items' images instead of their texts.
constexpr int kKindColumn = 2;

}  // namespace

TframeSampleList::TframeSampleList(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  lblInfo = new vcl::TLabel(this);
  lblInfo->SetName("lblInfo");
  lblInfo->SetParent(this);
  lblInfo->SetAlign(vcl::alTop);
  lblInfo->SetCaption("Items of the sample satellite");
  lvItems = new vcl::TListView(this);
  lvItems->SetName("lvItems");
  lvItems->SetParent(this);
  lvItems->SetAlign(vcl::alClient);
  lvItems->SetViewStyle(vcl::vsReport);
  lvItems->SetRowSelect(true);
  lvItems->SetReadOnly(true);
  for (const char* caption : {"#", "Name", "Kind"}) lvItems->Columns()->Add()->SetCaption(caption);
  lvItems->Column(0)->SetWidth(30);
  lvItems->Column(1)->SetWidth(150);
  lvItems->Column(2)->SetWidth(100);
  Fill();

  FHelper = std::make_unique<plugin::TListViewHelper>(lvItems);
  FHelper->SetResetColumn(0);
  // Columns count the item's caption as 0, so Kind is column 2 here but string 1 in SubItems.
  FHelper->SetImageIndexColumn(kKindColumn);
  FHelper->SetOnReset(vcl::TNotifyEvent::Bind<&TframeSampleList::Fill>(this));
  FHelper->SetOnGetItemHint(plugin::TGetItemHintEvent::Bind<&TframeSampleList::GetItemHint>(this));

  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

void TframeSampleList::BeforeDestruction() {
  // The helper goes before the list view it drives.
  FHelper.reset();
  plugin::TBaseFrame::BeforeDestruction();
}

void TframeSampleList::Fill(vcl::TObject*) {
  lvItems->Items()->BeginUpdate();
  // Without this a reset would append four more rows to the sorted ones.
  lvItems->Items()->Clear();
  int number = 0;
  for (const TRow& row : kRows) {
    vcl::TListItem* item = lvItems->Items()->Add();
    item->SetCaption(std::to_string(++number));
    item->SubItems()->Add(row.Name);
    item->SubItems()->Add(plugin::Loc(std::string("Sample.Kind.") + row.Kind, row.KindDefault));
    item->SetImageIndex(row.Image);
  }
  lvItems->Items()->EndUpdate();
}

void TframeSampleList::GetItemHint(vcl::TObject*, int AIndex, std::string& AText) {
  // The number comes from the item's own caption, not from AIndex, so "logo" stays item 2 wherever
  // sorting puts it.
  vcl::TListItem* item = lvItems->Items()->Item(AIndex);
  rtl::TStrings* sub = item->SubItems();
  if (sub->Count() < 2) return;
  // The text holds a backslash and an "n", which come out as a line break: "### logo", then
  // "Picture, item 2 of the sample".
  AText = plugin::LocFmt("Sample.List.ItemHint", "### %s\\n%s, item %s of the sample", sub->Strings(0), sub->Strings(1),
                         item->Caption());
}

std::string TSampleDockForm::GetCaption() { return plugin::Loc("Sample.Dock.Caption", "Sample list"); }

}  // namespace zant::sample
