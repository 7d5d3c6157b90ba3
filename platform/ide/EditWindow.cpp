// The code editor window: file tabs, view tabs, the code view and the sub-view frames.
#include "ide/EditWindow.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "ide/Designer.h"
#include "ide/Guarded.h"
#include "rtl/Paths.h"

namespace ide {
namespace {

using detail::Guarded;

bool IsCustom(const TViewTab& tab) { return tab.Kind == TViewTab::TKind::Custom; }

}  // namespace

// ---- the code view ---------------------------------------------------------------------------------------

TEditControl::TEditControl(vcl::TComponent* owner, TModuleManager& manager)
    : vcl::TCustomControl(owner), FManager(manager) {}

// Draws the rows of the front module's first edit view straight from its source buffer. With no
// module, source editor or view, just the background is painted.
void TEditControl::Paint() {
  vcl::TCanvas* canvas = Canvas();
  canvas->Brush()->SetColor(vcl::clWindow);
  canvas->FillRect(vcl::TRect{0, 0, Width(), Height()});
  TModule* module = FManager.Current();
  TSourceEditor* editor = module ? module->SourceEditor() : nullptr;
  if (!editor) return;
  rtl::IntfPtr<ota::IOTAEditView> view = editor->GetEditView(0);
  if (!view) return;
  const TSourceBuffer& buffer = editor->Buffer();
  const int height = std::max(1, canvas->TextHeight("Ag"));
  // The loop ends at the view's bottom row or the control's lower edge, whichever comes first.
  // With a text height of 16 and top row 10, row 10 is drawn at y 0 and row 11 at y 16.
  for (int line = view->GetTopRow(), y = 0; line <= view->GetBottomRow() && y < Height(); ++line, y += height) {
    const size_t start = buffer.LineStart(line);
    canvas->TextOut(2, y, buffer.Text().substr(start, buffer.LineEnd(line) - start));
  }
}

// ---- the window ------------------------------------------------------------------------------------------

TEditWindow::TEditWindow(vcl::TComponent* owner, TModuleManager& manager) : vcl::TForm(owner), FManager(manager) {
  SetName("EditWindow_0");
  SetCaption("Code Editor");
  SetBounds(0, 0, 800, 600);
  FFileTabs = new vcl::TTabControl(this);
  FFileTabs->SetName("FileTabs");
  FFileTabs->SetParent(this);
  FFileTabs->SetAlign(vcl::alTop);
  FFileTabs->SetHeight(FFileTabs->TabHeight() + 4);  // a strip of tabs; the code shows below it
  FFileTabs->OnChange = vcl::TNotifyEvent::Bind<&TEditWindow::FileTabChange>(this);
  FViewTabs = new vcl::TTabSet(this);
  FViewTabs->SetName("ViewTabs");
  FViewTabs->SetParent(this);
  FViewTabs->SetAlign(vcl::alBottom);
  FViewTabs->OnChange = vcl::TTabSetChangeEvent::Bind<&TEditWindow::ViewTabChange>(this);
  FCode = new TEditControl(this, manager);
  FCode->SetName("CodeView");
  FCode->SetParent(this);
  FCode->SetAlign(vcl::alClient);
}

TEditWindow::~TEditWindow() = default;

void* TEditWindow::RegisterSubView(const rtl::IntfPtr<ota::INTACustomEditorSubView>& subView) {
  // The handle is a running number in pointer form: it is compared with other handles and not
  // dereferenced.
  TRegistration r{reinterpret_cast<void*>(++FNextHandle), subView, "", "", 0};
  Guarded("sub-view registration", [&] {
    r.Identifier = subView->GetViewIdentifier();
    r.Caption = subView->GetCaption();
    r.Priority = subView->GetPriority();
  });
  // Stored before any tab is inserted, because InsertTab looks the handle up in FSubViews to find
  // its place. A handle missing there would sort last whatever its priority.
  FSubViews.push_back(r);
  for (int i = 0; i < FManager.Count(); ++i) {
    TModule& module = *FManager.Module(i);
    bool handles = false;
    Guarded("Handles", [&] { handles = subView->Handles(module.Context()); });
    if (handles) InsertTab(module, r);
  }
  RefreshTabs();
  return r.Handle;
}

// Removes the view's tab from each open module and frees the frames made for it. A handle that is
// not registered is ignored.
void TEditWindow::UnregisterSubView(void* handle) {
  auto reg = std::find_if(FSubViews.begin(), FSubViews.end(), [&](auto& r) { return r.Handle == handle; });
  if (reg == FSubViews.end()) return;
  const rtl::IntfPtr<ota::INTACustomEditorSubView> subView = reg->SubView;  // held until its frames are gone
  FSubViews.erase(reg);
  for (int i = 0; i < FManager.Count(); ++i) {
    TModule& module = *FManager.Module(i);
    auto& tabs = module.Tabs();
    auto it = std::find_if(tabs.begin(), tabs.end(), [&](auto& t) { return t.Handle == handle; });
    if (it == tabs.end()) continue;
    const int index = static_cast<int>(it - tabs.begin());
    // A tab that is current is left before it is erased. Hiding reads the old index and showing
    // reads the new one, so SetCurrentTab stands between them; tab 0 is the Code tab that
    // ModuleOpened puts first.
    if (module.CurrentTab() == index) {
      if (&module == FManager.Current()) HideCurrentTab(module);
      module.SetCurrentTab(0);
      if (&module == FManager.Current()) ShowCurrentTab(module);
    }
    TViewTab tab = tabs[static_cast<size_t>(index)];
    if (tab.Frame) {
      Guarded("ViewClosed", [&] { subView->ViewClosed(module.Context(), tab.Frame); });
      tab.Frame->Free();
    }
    tabs.erase(tabs.begin() + index);
    // Tabs behind the erased one move down by one. With Code, Design, A and B and B current at 3,
    // removing A at 2 makes the current index 2, which is still B.
    if (module.CurrentTab() > index) module.SetCurrentTab(module.CurrentTab() - 1);
  }
  RefreshTabs();
}

// Puts a sub-view's tab in its sorted place and keeps the same view selected. The module must
// already have its Code tab, since the current tab is read first.
void TEditWindow::InsertTab(TModule& module, const TRegistration& registration) {
  auto& tabs = module.Tabs();
  const std::string current = tabs[static_cast<size_t>(module.CurrentTab())].Identifier;
  // Sorts by priority, then by order of registration. Views registered with priorities 10, 5 and
  // 10 get the tab order second, first, third.
  auto order = [this](void* handle) {
    auto it = std::find_if(FSubViews.begin(), FSubViews.end(), [&](auto& r) { return r.Handle == handle; });
    if (it == FSubViews.end()) return std::pair(INT_MAX, static_cast<std::ptrdiff_t>(FSubViews.size()));
    return std::pair(it->Priority, it - FSubViews.begin());
  };
  // The IsCustom test keeps new tabs behind Code and Design. When no custom tab sorts later, the
  // search ends at end() and the tab is appended.
  auto at = std::find_if(tabs.begin(), tabs.end(), [&](const TViewTab& t) {
    return IsCustom(t) && order(registration.Handle) < order(t.Handle);
  });
  TViewTab tab;
  tab.Kind = TViewTab::TKind::Custom;
  tab.Identifier = registration.Identifier;
  tab.Caption = registration.Caption;
  tab.Handle = registration.Handle;
  tab.SubView = registration.SubView;
  tabs.insert(at, tab);
  // An insertion in front of the current tab shifts its index, so the index is found again by
  // identifier: a current tab at 3 moves to 4 after an insertion at 2.
  module.SetCurrentTab(FindView(module, current));
}

void TEditWindow::ModuleOpened(TModule& module) {
  auto& tabs = module.Tabs();
  tabs.clear();
  tabs.push_back({TViewTab::TKind::Code, "Code", "Code", nullptr, nullptr, nullptr});
  if (module.FormEditor()) tabs.push_back({TViewTab::TKind::Design, "Design", "Design", nullptr, nullptr, nullptr});
  module.SetCurrentTab(0);
  // A copy is walked because Handles runs the sub-view's code, which may register or unregister
  // views and so change FSubViews during the loop.
  auto registrations = FSubViews;
  for (auto& r : registrations) {
    bool handles = false;
    Guarded("Handles", [&] { handles = r.SubView->Handles(module.Context()); });
    if (handles) InsertTab(module, r);
  }
  // File tabs stand in the order of the manager's modules: FileTabChange and ModuleClosing use one
  // index for both.
  FFileTabs->Tabs()->Add(rtl::ExtractFileName(module.FileName()));
  if (!Visible()) Show();
}

// Must run while the manager still lists the module, because the file tab to delete is found by
// the module's position there.
void TEditWindow::ModuleClosing(TModule& module) {
  if (&module == FManager.Current()) HideCurrentTab(module);
  auto tabs = module.Tabs();
  for (auto& tab : tabs) {
    if (!tab.Frame) continue;
    // Only custom tabs are given a frame, so SubView is set here. The sub-view is told before the
    // frame is freed and can still use it.
    Guarded("ViewClosed", [&] { tab.SubView->ViewClosed(module.Context(), tab.Frame); });
    tab.Frame->Free();
  }
  module.Tabs().clear();
  for (int i = 0; i < FManager.Count(); ++i)
    if (FManager.Module(i) == &module) FFileTabs->Tabs()->Delete(i);
}

// Without a current module the code view is shown, and it paints an empty background.
void TEditWindow::CurrentChanged(TModule* previous, TModule* current) {
  if (previous && !previous->Closed()) HideCurrentTab(*previous);
  if (current) ShowCurrentTab(*current);
  else FCode->SetVisible(true);
  RefreshTabs();
}

void TEditWindow::SelectView(TModule& module, int index) {
  if (module.Closed() || index < 0 || index >= static_cast<int>(module.Tabs().size())) return;
  // For a module that is not in front, the tab index is set before the switch, so the module comes
  // forward with the requested view already chosen.
  if (&module != FManager.Current()) {
    module.SetCurrentTab(index);
    FManager.MakeCurrent(&module);
    return;
  }
  if (module.CurrentTab() == index) {
    // The design view in front again: its form comes to the front too.
    if (module.Tabs()[static_cast<size_t>(index)].Kind == TViewTab::TKind::Design) ShowDesignSurface(module, true);
    return;
  }
  // HideCurrentTab and ShowCurrentTab both read the module's current index, so the old view must
  // be hidden before the index changes and the new one shown after.
  HideCurrentTab(module);
  module.SetCurrentTab(index);
  ShowCurrentTab(module);
  RefreshTabs();
}

// Returns the index of the first tab with this identifier, or -1 when there is none.
int TEditWindow::FindView(TModule& module, const std::string& identifier) const {
  auto& tabs = module.Tabs();
  for (size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].Identifier == identifier) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> TEditWindow::ViewCaptions() const {
  std::vector<std::string> captions;
  if (TModule* m = FManager.Current())
    for (auto& t : m->Tabs()) captions.push_back(t.Caption);
  return captions;
}

void TEditWindow::RepaintCode(TSourceEditor* editor) {
  TModule* m = FManager.Current();
  if (m && m->SourceEditor() == editor && FCode->Visible()) FCode->Repaint();
}

// Finds a custom tab afresh by its handle. The pointer holds only until the module's tab list
// changes.
TViewTab* TEditWindow::TabOf(TModule& module, void* handle) {
  for (auto& t : module.Tabs())
    if (IsCustom(t) && t.Handle == handle) return &t;
  return nullptr;
}

// Shows the module's current view. A sub-view's frame is made the first time its tab is shown and
// kept in the tab for later.
void TEditWindow::ShowCurrentTab(TModule& module) {
  auto& tabs = module.Tabs();
  if (tabs.empty()) return;
  const TViewTab& tab = tabs[static_cast<size_t>(module.CurrentTab())];
  if (!IsCustom(tab)) {
    FCode->SetVisible(true);
    if (tab.Kind == TViewTab::TKind::Design) ShowDesignSurface(module, true);
    return;
  }
  // Sub-views may register or unregister views while they run, so nothing here holds on to the tab itself.
  void* handle = tab.Handle;
  // This reference keeps the sub-view alive through the calls below, even if it unregisters itself
  // in one of them.
  rtl::IntfPtr<ota::INTACustomEditorSubView> subView = tab.SubView;
  vcl::TCustomFrame* frame = tab.Frame;
  if (!frame) {
    Guarded("GetFrameClass", [&] {
      if (ota::TCustomFrameClass cls = subView->GetFrameClass()) {
        frame = cls(this);
        frame->SetParent(this);
        frame->SetAlign(vcl::alClient);
      }
    });
    // GetFrameClass may have removed the tab. The new frame then belongs to no tab, so it is freed
    // here.
    TViewTab* t = TabOf(module, handle);
    if (!t) {
      if (frame) frame->Free();
      return;
    }
    // Stored before FrameCreated runs, so that unregistering during that call finds the frame in
    // the tab and frees it.
    t->Frame = frame;
    if (frame) Guarded("FrameCreated", [&] { subView->FrameCreated(frame); });
    if (!TabOf(module, handle)) return;  // unregistered meanwhile: the frame is gone
  }
  FCode->SetVisible(false);
  if (frame) {
    frame->SetVisible(true);
    frame->BringToFront();
  }
  // Called last, when the frame is already visible and in front. A sub-view that gave no frame
  // class gets a null frame here.
  Guarded("Display", [&] { subView->Display(module.Context(), frame); });
}

void TEditWindow::HideCurrentTab(TModule& module) {
  auto& tabs = module.Tabs();
  if (tabs.empty()) return;
  TViewTab& tab = tabs[static_cast<size_t>(module.CurrentTab())];
  if (tab.Kind == TViewTab::TKind::Design) ShowDesignSurface(module, false);
  if (!IsCustom(tab)) return;
  rtl::IntfPtr<ota::INTACustomEditorSubView> subView = tab.SubView;
  vcl::TCustomFrame* frame = tab.Frame;
  // The sub-view hears of the hiding while its frame is still visible.
  Guarded("Hide", [&] { subView->Hide(module.Context(), frame); });
  if (frame) frame->SetVisible(false);
}

void TEditWindow::ShowDesignSurface(TModule& module, bool show) {
  TFormEditor* form = module.FormEditor();
  // A form shown as text gets no design surface. Hiding skips that test, so a surface still goes
  // away after a switch to text.
  if (!form || (show && form->TextView())) return;
  // Hiding never builds a designer that was not made yet.
  TFormDesigner* designer = show ? form->Designer() : form->ShownDesigner();
  if (designer) Guarded("design surface", [&] { designer->ShowSurface(show); });
}

// Rebuilds the view tabs from the current module and selects its file tab. FUpdating makes both
// change handlers ignore the changes made here, which would otherwise switch views or modules
// again.
void TEditWindow::RefreshTabs() {
  FUpdating = true;
  rtl::TStrings* captions = FViewTabs->Tabs();
  captions->Clear();
  TModule* current = FManager.Current();
  if (current)
    for (auto& t : current->Tabs()) captions->Add(t.Caption);
  FViewTabs->SetTabIndex(current ? current->CurrentTab() : -1);
  int fileIndex = -1;
  for (int i = 0; i < FManager.Count(); ++i)
    if (FManager.Module(i) == current) fileIndex = i;
  FFileTabs->SetTabIndex(fileIndex);
  FUpdating = false;
}

void TEditWindow::FileTabChange(vcl::TObject*) {
  if (FUpdating) return;
  if (TModule* m = FManager.Module(FFileTabs->TabIndex())) FManager.MakeCurrent(m);
}

void TEditWindow::ViewTabChange(vcl::TObject*, int newTab, bool& allowChange) {
  if (FUpdating) return;
  allowChange = false;  // SelectView sets the tab itself
  if (TModule* m = FManager.Current()) SelectView(*m, newTab);
}

}  // namespace ide
