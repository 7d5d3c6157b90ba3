// Theming of frames, the list-view helper and the look-ups behind the dockable-window and sub-view bases.
#include "Zant.OTAHelper.h"

#include <algorithm>

#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "vcl/Hints.h"

namespace zant::plugin {

// Applies the IDE theme to a frame and its form, finds source editors, reads saved list layouts
// and drives a list view's sorting and item hints. In the helper, ColumnClick and Apply set the
// sort column and direction, AlphaSort orders the rows through Compare, and UpdateHeaderArrows
// shows the result. Hints start in HookWndProc: a mouse move onto a row arms a timer, and
// HintTimer then asks the owner for the text and shows it. When the list view is freed, FWatcher
// reports it and FListView is cleared.
void ApplyIdeThemeToFrame(vcl::TCustomFrame* AFrame) {
  if (!AFrame) return;
  rtl::IntfPtr<ota::IOTAIDEThemingServices> theming = IDEService<ota::IOTAIDEThemingServices>();
  if (!theming || !theming->GetIDEThemingEnabled()) return;
  auto* form = dynamic_cast<vcl::TCustomForm*>(AFrame->Owner());
  if (form) theming->RegisterFormClass(form->ClassName());
  theming->ApplyTheme(AFrame);
  if (form) theming->ApplyTheme(form);
}

rtl::IntfPtr<ota::IOTASourceEditor> FindSourceEditor(const rtl::IntfPtr<ota::IOTAModule>& AModule) {
  if (!AModule) return nullptr;
  const int count = AModule->GetModuleFileCount();
  for (int i = 0; i < count; ++i) {
    rtl::IntfPtr<ota::IOTASourceEditor> editor;
    if (rtl::Supports(AModule->GetModuleFileEditor(i), editor)) return editor;
  }
  return nullptr;
}

rtl::IntfPtr<ota::IOTAEditorViewServices> GetEditorViewServices() {
  return IDEService<ota::IOTAEditorViewServices>();
}

// ---- layout ---------------------------------------------------------------------------------------------

namespace {

std::string WidthKey(int AColumn) { return rtl::Format("Column%dWidth", AColumn); }

}  // namespace

TListViewLayout ReadListViewLayout(const rtl::TMemIniFile& ADesktop, const std::string& ASection) {
  TListViewLayout layout;
  // Stops at the first missing key, so Column0Width, Column1Width and Column3Width give two
  // widths.
  for (int i = 0; ADesktop.ValueExists(ASection, WidthKey(i)); ++i)
    layout.ColumnWidths.push_back(ADesktop.ReadInteger(ASection, WidthKey(i), 0));
  if (layout.ColumnWidths.empty()) return layout;
  layout.SortColumn = ADesktop.ReadInteger(ASection, "SortColumn", -1);
  layout.SortAscending = ADesktop.ReadBool(ASection, "SortAscending", true);
  layout.Loaded = true;
  return layout;
}

// ---- TListViewHelper ------------------------------------------------------------------------------------

TListViewHelper::TListViewHelper(vcl::TListView* AListView) : FListView(AListView) {
  if (!FListView) return;
  FListView->OnColumnClick = vcl::TLVColumnClickEvent::Bind<&TListViewHelper::ColumnClick>(this);
  FListView->OnCompare = vcl::TLVCompareEvent::Bind<&TListViewHelper::Compare>(this);
  // The helper does not own the list view, which may be freed first; the watcher then clears
  // FListView, so that later calls touch no dead object.
  FWatcher = new detail::TFreeWatcher([this](vcl::TComponent* gone) {
    if (gone == static_cast<vcl::TComponent*>(FListView)) ListViewGone();
  });
  FWatcher->Watch(FListView);
}

TListViewHelper::~TListViewHelper() {
  RemoveHook();
  vcl::FreeAndNil(FHintTimer);
  if (FListView) {
    // The list view may outlive the helper: it must not call back into a helper that is gone.
    if (FListView->OnColumnClick == vcl::TLVColumnClickEvent::Bind<&TListViewHelper::ColumnClick>(this))
      FListView->OnColumnClick = nullptr;
    if (FListView->OnCompare == vcl::TLVCompareEvent::Bind<&TListViewHelper::Compare>(this))
      FListView->OnCompare = nullptr;
  }
  vcl::FreeAndNil(FWatcher);
}

void TListViewHelper::ListViewGone() {
  // The window procedure went with the list view; nothing of it is to be restored.
  FHooked = false;
  FOldWndProc = nullptr;
  FListView = nullptr;
  if (FHintTimer) FHintTimer->SetEnabled(false);
  FShownIndex = FPendingIndex = -1;
}

void TListViewHelper::ColumnClick(vcl::TObject*, vcl::TListColumn* Column) {
  if (!FListView || !Column) return;
  const int index = Column->Index();
  // The reset column turns sorting off: with FSortColumn at -1, Compare reports every pair as
  // equal, and no AlphaSort runs here. Restoring the wanted row order is left to the OnReset
  // handler.
  if (FResetColumn >= 0 && index == FResetColumn) {
    FSortColumn = -1;
    UpdateHeaderArrows();
    if (FOnReset) FOnReset(FListView);
    return;
  }
  if (index == FSortColumn) {
    FSortAscending = !FSortAscending;
  } else {
    FSortColumn = index;
    FSortAscending = true;
  }
  FListView->AlphaSort();
  UpdateHeaderArrows();
}

void TListViewHelper::Compare(vcl::TObject*, vcl::TListItem* Item1, vcl::TListItem* Item2, intptr_t, int& ACompare) {
  ACompare = 0;
  if (FSortColumn < 0 || !Item1 || !Item2) return;
  if (FImageIndexColumn >= 0 && FImageIndexColumn == FSortColumn) {
    ACompare = Item1->ImageIndex() - Item2->ImageIndex();
  } else if (FSortColumn == 0) {
    ACompare = rtl::CompareText(Item1->Caption(), Item2->Caption());
  } else {
    // Column 0 is the caption, so column 2 reads sub-item 1. A row with too few sub-items compares
    // as empty text instead of reading past the end.
    auto text = [this](vcl::TListItem* item) -> std::string {
      rtl::TStrings* sub = item->SubItems();
      const int at = FSortColumn - 1;
      return at < sub->Count() ? sub->Strings(at) : std::string();
    };
    ACompare = rtl::CompareText(text(Item1), text(Item2));
  }
  if (!FSortAscending) ACompare = -ACompare;
}

void TListViewHelper::UpdateHeaderArrows() {
  if (!FListView || !FListView->HandleAllocated()) return;
  vcl::TListColumns* columns = FListView->Columns();
  for (int i = 0; i < columns->Count(); ++i) {
    vcl::TListColumn* column = columns->Items(i);
    const int old = column->HeaderFormat();
    // Both arrow bits are cleared first, so a column that lost the sort loses its arrow and a
    // flipped one never carries two; the other format bits stay.
    int format = old & ~(vcl::HDF_SORTUP | vcl::HDF_SORTDOWN);
    if (i == FSortColumn) format |= FSortAscending ? vcl::HDF_SORTUP : vcl::HDF_SORTDOWN;
    if (format != old) column->SetHeaderFormat(format);
  }
}

void TListViewHelper::Reapply() {
  if (!FListView) return;
  if (FSortColumn >= 0) FListView->AlphaSort();
  UpdateHeaderArrows();
}

void TListViewHelper::SaveTo(rtl::TMemIniFile& ADesktop, const std::string& ASection) {
  if (!FListView) return;
  vcl::TListColumns* columns = FListView->Columns();
  for (int i = 0; i < columns->Count(); ++i) ADesktop.WriteInteger(ASection, WidthKey(i), columns->Items(i)->Width());
  ADesktop.WriteInteger(ASection, "SortColumn", FSortColumn);
  ADesktop.WriteBool(ASection, "SortAscending", FSortAscending);
}

void TListViewHelper::Apply(const TListViewLayout& ALayout) {
  if (!ALayout.Loaded || !FListView) return;
  vcl::TListColumns* columns = FListView->Columns();
  for (size_t i = 0; i < ALayout.ColumnWidths.size() && static_cast<int>(i) < columns->Count(); ++i)
    if (ALayout.ColumnWidths[i] > 0) columns->Items(static_cast<int>(i))->SetWidth(ALayout.ColumnWidths[i]);
  int sortColumn = ALayout.SortColumn;
  // A saved index may no longer fit: SortColumn 5 with four columns becomes -1, and Reapply then
  // leaves the row order alone. FResetColumn has to be set before Apply for this test to see it.
  if (sortColumn >= columns->Count() || sortColumn == FResetColumn) sortColumn = -1;
  FSortColumn = sortColumn < 0 ? -1 : sortColumn;
  FSortAscending = ALayout.SortAscending;
  Reapply();
}

// ---- item hints -----------------------------------------------------------------------------------------

void TListViewHelper::SetOnGetItemHint(TGetItemHintEvent AValue) {
  FOnGetItemHint = AValue;
  if (FOnGetItemHint) {
    InstallHook();
  } else {
    if (FHintTimer) FHintTimer->SetEnabled(false);
    RemoveHook();
  }
}

void TListViewHelper::InstallHook() {
  // Hooking twice would store the helper's own lambda in FOldWndProc, and HookWndProc would then
  // call itself without end.
  if (FHooked || !FListView) return;
  if (!FHintTimer) {
    FHintTimer = new vcl::TTimer(nullptr);
    FHintTimer->SetEnabled(false);
    FHintTimer->SetOnTimer(vcl::TNotifyEvent::Bind<&TListViewHelper::HintTimer>(this));
  }
  FOldWndProc = FListView->WindowProc;
  FListView->WindowProc = [this](vcl::TMessage& message) { HookWndProc(message); };
  FHooked = true;
}

void TListViewHelper::RemoveHook() {
  if (!FHooked) return;
  FHooked = false;
  if (FListView) FListView->WindowProc = FOldWndProc;
  FOldWndProc = nullptr;
}

int TListViewHelper::ItemIndexAt(int X, int Y) const {
  vcl::TListItem* item = nullptr;
  int subItem = -1;
  if (!FListView || !FListView->GetSubItemAt(X, Y, item, subItem) || !item) return -1;
  const int index = item->Index();
  return index >= 0 && index < FListView->Items()->Count() ? index : -1;
}

void TListViewHelper::HideShownHint() {
  if (FShownIndex < 0) return;
  FShownIndex = -1;
  if (FListView)
    if (vcl::TCustomHint* hint = FListView->CustomHint()) hint->HideHint();
}

void TListViewHelper::HookWndProc(vcl::TMessage& AMessage) {
  // The window procedure in use; the list view may go inside it.
  rtl::TWndMethod old = FOldWndProc;
  if (old) old(AMessage);
  if (!FListView) return;
  switch (AMessage.Msg) {
    case vcl::WM_MOUSEMOVE: {
      FTrackPos = {vcl::GET_X_LPARAM(AMessage.LParam), vcl::GET_Y_LPARAM(AMessage.LParam)};
      // Two hint paths share the hook. With a CustomHint the timer shows the text; without one,
      // CM_HINTSHOW below fills in the VCL's own hint.
      if (!FListView->CustomHint()) {
        FPendingIndex = -1;
        return;
      }
      const int index = ItemIndexAt(FTrackPos.X, FTrackPos.Y);
      // Moves within a row stop here, so the delay counts from entering the row. Moving from row 3
      // to row 4 stops the timer, hides row 3's hint and arms the timer anew.
      if (index == FPendingIndex) return;
      FPendingIndex = index;
      FHintTimer->SetEnabled(false);
      HideShownHint();
      if (index >= 0) {
        // Clamped before the unsigned cast, where a delay of -1 would become 4294967295.
        FHintTimer->SetInterval(static_cast<uint32_t>(std::max(0, FHintDelay)));
        FHintTimer->SetEnabled(true);
      }
      return;
    }
    case vcl::CM_MOUSELEAVE:
    case vcl::WM_MOUSELEAVE:
      InvalidateItemHint();
      return;
    case vcl::CM_HINTSHOW: {
      if (FListView->CustomHint() || !AMessage.LParam) return;
      auto* info = reinterpret_cast<vcl::THintInfo*>(AMessage.LParam);
      const int index = ItemIndexAt(info->CursorPos.X, info->CursorPos.Y);
      if (index < 0 || !FOnGetItemHint) return;
      std::string text;
      FOnGetItemHint(FListView, index, text);
      if (text.empty()) return;
      info->HintStr = text;
      // Ties the hint to this row: the VCL asks again once the cursor leaves the rectangle, so the
      // next row gets its own text.
      info->CursorRect = FListView->Items()->Item(index)->DisplayRect(vcl::drBounds);
      info->ReshowTimeout = 1;
      return;
    }
    default:
      return;
  }
}

void TListViewHelper::HintTimer(vcl::TObject*) {
  // A TTimer repeats, so it is stopped first to fire once per row entered.
  FHintTimer->SetEnabled(false);
  if (!FListView || !FOnGetItemHint) return;
  vcl::TCustomHint* hint = FListView->CustomHint();
  // The list may have been refilled or shortened during the delay, so the pending index is checked
  // against the present count.
  if (!hint || FPendingIndex < 0 || FPendingIndex >= FListView->Items()->Count()) return;
  const int index = FPendingIndex;
  std::string text;
  FOnGetItemHint(FListView, index, text);
  if (text.empty() || !FListView) return;
  hint->SetTitle(text);
  hint->SetDescription("");
  const vcl::TRect row = FListView->Items()->Item(index)->DisplayRect(vcl::drBounds);
  // The rectangle has no width: it spans the row's height at the last mouse x. A row from 40 to 57
  // with the mouse at 120 gives the client points (120, 40) and (120, 57), which are then turned
  // into screen coordinates.
  const vcl::TPoint top = FListView->ClientToScreen({FTrackPos.X, row.Top});
  const vcl::TPoint bottom = FListView->ClientToScreen({FTrackPos.X, row.Bottom});
  hint->ShowHint(vcl::TRect{top.X, top.Y, bottom.X, bottom.Y});
  FShownIndex = index;
}

void TListViewHelper::InvalidateItemHint() {
  if (FHintTimer) FHintTimer->SetEnabled(false);
  // With -1 stored, the next move over the same row counts as a change in HookWndProc and arms the
  // timer again.
  FPendingIndex = -1;
  HideShownHint();
}

}  // namespace zant::plugin
