// Helpers for satellite windows inside the IDE: theming a frame and its host form, the list-view helper, the
// dockable-window base and the editor sub-view base, and finding a module's source editor.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/IniFiles.h"
#include "rtl/Interface.h"
#include "rtl/MainLoop.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

namespace zant::plugin {

// While IDE theming is on: registers the frame's owner form class for theming (when the owner is a form),
// applies the theme to the frame, then to that form. Nothing for nil.
void ApplyIdeThemeToFrame(vcl::TCustomFrame* AFrame);

// The first of the module's file editors that is a source editor; nil for none (or a nil module).
rtl::IntfPtr<ota::IOTASourceEditor> FindSourceEditor(const rtl::IntfPtr<ota::IOTAModule>& AModule);

namespace detail {

// Reports when a watched component is freed (also with its owner), so that whoever holds a plain pointer to
// it can drop the pointer in time.
class TFreeWatcher : public vcl::TComponent {
 public:
  explicit TFreeWatcher(std::function<void(vcl::TComponent*)> AGone)
      : vcl::TComponent(nullptr), FGone(std::move(AGone)) {}
  void Watch(vcl::TComponent* AComponent) {
    if (AComponent) FreeNotification(AComponent);
  }

 protected:
  void Notification(vcl::TComponent* AComponent, vcl::TOperation AOperation) override {
    vcl::TComponent::Notification(AComponent, AOperation);
    if (AOperation == vcl::opRemove && FGone) FGone(AComponent);
  }

 private:
  std::function<void(vcl::TComponent*)> FGone;
};

}  // namespace detail

// ---- list-view layout and helper ------------------------------------------------------------------------

// The layout of a list view as the IDE desktop keeps it.
struct TListViewLayout {
  bool Loaded = false;
  std::vector<int> ColumnWidths;
  int SortColumn = -1;
  bool SortAscending = true;
};

// The layout stored in a desktop section: "Column%dWidth" from 0 while the keys go on, then "SortColumn" and
// "SortAscending"; not loaded (and without sorting) when there is no width of column 0.
TListViewLayout ReadListViewLayout(const rtl::TMemIniFile& ADesktop, const std::string& ASection);

// ASender is the list view; AText comes in empty, and an empty text shows no hint.
using TGetItemHintEvent = rtl::TMethodPtr<void(vcl::TObject* ASender, int AIndex, std::string& AText)>;

// Drives a report-style list view: sorting by a clicked column with header arrows, a reset column, the
// layout for the desktop and item hints after a delay. Takes over the list view's column-click and compare
// events. The list view may go first: the helper then does nothing any more.
class TListViewHelper {
 public:
  explicit TListViewHelper(vcl::TListView* AListView);
  ~TListViewHelper();
  TListViewHelper(const TListViewHelper&) = delete;
  TListViewHelper& operator=(const TListViewHelper&) = delete;

  vcl::TListView* ListView() const { return FListView; }
  int SortColumn() const { return FSortColumn; }
  bool SortAscending() const { return FSortAscending; }
  int ResetColumn() const { return FResetColumn; }
  void SetResetColumn(int AValue) { FResetColumn = AValue; }
  int ImageIndexColumn() const { return FImageIndexColumn; }
  void SetImageIndexColumn(int AValue) { FImageIndexColumn = AValue; }
  vcl::TNotifyEvent OnReset() const { return FOnReset; }
  void SetOnReset(vcl::TNotifyEvent AValue) { FOnReset = AValue; }
  int HintDelay() const { return FHintDelay; }
  void SetHintDelay(int AValue) { FHintDelay = AValue; }
  TGetItemHintEvent OnGetItemHint() const { return FOnGetItemHint; }
  // Assigning installs the hint hook on the list view's window procedure; nil removes it again.
  void SetOnGetItemHint(TGetItemHintEvent AValue);

  void ColumnClick(vcl::TObject* Sender, vcl::TListColumn* Column);
  void Compare(vcl::TObject* Sender, vcl::TListItem* Item1, vcl::TListItem* Item2, intptr_t Data, int& ACompare);
  // Sorts again by the current sort column and redraws the arrows (after the owner refilled the list).
  void Reapply();
  // Writes the column widths and the sort state into the desktop section.
  void SaveTo(rtl::TMemIniFile& ADesktop, const std::string& ASection);
  // Restores a loaded layout: widths above 0 of the columns that exist, the sorting when its column exists
  // and is not the reset column.
  void Apply(const TListViewLayout& ALayout);
  // Hides a shown item hint; the next mouse move asks for the text again.
  void InvalidateItemHint();

 private:
  void UpdateHeaderArrows();
  void HookWndProc(vcl::TMessage& AMessage);
  void InstallHook();
  void RemoveHook();
  int ItemIndexAt(int X, int Y) const;
  void HintTimer(vcl::TObject* Sender);
  void HideShownHint();
  void ListViewGone();

  vcl::TListView* FListView;
  int FSortColumn = -1;
  bool FSortAscending = true;
  int FResetColumn = -1;
  int FImageIndexColumn = -1;
  vcl::TNotifyEvent FOnReset;
  TGetItemHintEvent FOnGetItemHint;
  int FHintDelay = 400;
  vcl::TTimer* FHintTimer = nullptr;
  rtl::TWndMethod FOldWndProc;
  bool FHooked = false;
  int FShownIndex = -1;
  int FPendingIndex = -1;
  vcl::TPoint FTrackPos;
  detail::TFreeWatcher* FWatcher = nullptr;
};

// ---- dockable forms -------------------------------------------------------------------------------------

// A dockable IDE window around a frame of class TFrameT. TSelf is the concrete class: the class-level state
// (the registered instance, its frame and host form, the permission to use INTAServices) is kept once per
// concrete class.
//   class TMyDock : public TDockableFormBase<TframeMy, TMyDock> { ... };
//   TMyDock::UseNTAServices(GetNTAServices()); TMyDock::RegisterClass();   // init hook
//   TMyDock::Show();                                                       // menu command
//   TMyDock::UnregisterClass();                                            // done hook
template <class TFrameT, class TSelf>
class TDockableFormBase : public rtl::TInterfacedObject<ota::INTACustomDockableForm> {
 public:
  // The helper whose layout goes into the desktop; nil: no layout is saved or loaded.
  virtual TListViewHelper* ListHelper() { return nullptr; }
  std::string GetCaption() override = 0;
  std::string GetIdentifier() override = 0;
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TFrameT>(); }
  // Keeps the frame and its host form, themes them and applies a layout that waited for the frame.
  void FrameCreated(vcl::TCustomFrame* AFrame) override {
    TClassState& state = State();
    state.Frame = dynamic_cast<TFrameT*>(AFrame);
    state.Host = AFrame ? dynamic_cast<vcl::TCustomForm*>(AFrame->Owner()) : nullptr;
    Watcher().Watch(state.Frame);
    Watcher().Watch(state.Host);
    ApplyIdeThemeToFrame(AFrame);
    ApplyPendingLayout();
  }
  vcl::TCustomActionList* GetMenuActionList() override { return nullptr; }
  vcl::TCustomImageList* GetMenuImageList() override { return nullptr; }
  void CustomizePopupMenu(vcl::TPopupMenu*) override {}
  vcl::TCustomActionList* GetToolBarActionList() override { return nullptr; }
  vcl::TCustomImageList* GetToolBarImageList() override { return nullptr; }
  void CustomizeToolBar(vcl::TComponent*) override {}
  // The layout stored in the section; applied now, or when the frame is created.
  void LoadWindowState(rtl::TMemIniFile& ADesktop, const std::string& ASection) override {
    FPendingLayout = ReadListViewLayout(ADesktop, ASection);
    ApplyPendingLayout();
  }
  void SaveWindowState(rtl::TMemIniFile& ADesktop, const std::string& ASection, bool) override {
    if (TListViewHelper* helper = ListHelper()) helper->SaveTo(ADesktop, ASection);
  }
  uint32_t GetEditState() override { return 0; }
  bool EditAction(int) override { return false; }

  // The instance RegisterClass creates; a concrete class may hide it with its own.
  static rtl::IntfPtr<ota::INTACustomDockableForm> CreateInstance() { return new TSelf(); }

  // Only with an assigned INTAServices do the class operations reach the IDE.
  static void UseNTAServices(const rtl::IntfPtr<ota::INTAServices>& ANTA) { State().AllowNTA = static_cast<bool>(ANTA); }
  // Registers one instance with the IDE (a second call while registered changes nothing).
  static void RegisterClass() {
    TClassState& state = State();
    rtl::IntfPtr<ota::INTAServices> nta = NTAServices();
    if (!nta || state.Instance) return;
    rtl::IntfPtr<ota::INTACustomDockableForm> instance = TSelf::CreateInstance();
    nta->RegisterDockableForm(instance);
    state.Instance = instance;
  }
  // Lets the IDE create the window, or bring it to the front; nothing while unregistered.
  static void Show() {
    TClassState& state = State();
    rtl::IntfPtr<ota::INTAServices> nta = NTAServices();
    if (nta && state.Instance) nta->CreateDockableForm(state.Instance);
  }
  // Frees the window with its frame, unregisters the instance and releases it; errors are ignored.
  static void UnregisterClass() {
    TClassState& state = State();
    if (vcl::TCustomForm* host = state.Host) {
      state.Frame = nullptr;
      state.Host = nullptr;
      try {
        host->Free();
      } catch (...) {
      }
    }
    if (rtl::IntfPtr<ota::INTACustomDockableForm> instance = std::move(state.Instance)) {
      state.Instance = nullptr;
      if (rtl::IntfPtr<ota::INTAServices> nta = NTAServices()) {
        try {
          nta->UnregisterDockableForm(instance);
        } catch (...) {
        }
      }
    }
    if (state.Watcher) {
      vcl::TComponent* watcher = state.Watcher;
      state.Watcher = nullptr;
      watcher->Free();
    }
  }
  // The frame the IDE created, until the window goes or UnregisterClass.
  static TFrameT* Frame() { return State().Frame; }
  static vcl::TCustomForm* HostForm() { return State().Host; }
  static rtl::IntfPtr<ota::INTACustomDockableForm> Instance() { return State().Instance; }

 protected:
  TListViewLayout FPendingLayout;

 private:
  struct TClassState {
    TFrameT* Frame = nullptr;
    vcl::TCustomForm* Host = nullptr;
    rtl::IntfPtr<ota::INTACustomDockableForm> Instance;
    bool AllowNTA = false;
    detail::TFreeWatcher* Watcher = nullptr;
  };
  static TClassState& State() {
    static TClassState state;
    return state;
  }
  static detail::TFreeWatcher& Watcher() {
    TClassState& state = State();
    if (!state.Watcher)
      state.Watcher = new detail::TFreeWatcher([](vcl::TComponent* gone) {
        TClassState& s = State();
        if (gone == static_cast<vcl::TComponent*>(s.Frame)) s.Frame = nullptr;
        if (gone == static_cast<vcl::TComponent*>(s.Host)) s.Host = nullptr;
      });
    return *state.Watcher;
  }
  static rtl::IntfPtr<ota::INTAServices> NTAServices() {
    return State().AllowNTA ? IDEService<ota::INTAServices>() : nullptr;
  }
  void ApplyPendingLayout() {
    if (!FPendingLayout.Loaded) return;
    if (TListViewHelper* helper = ListHelper()) helper->Apply(FPendingLayout);
  }
};

// ---- editor sub-views -----------------------------------------------------------------------------------

// The IDE's editor-view services, or nil.
rtl::IntfPtr<ota::IOTAEditorViewServices> GetEditorViewServices();

// An extra tab of the code editor around a frame of class TFrameT, for the files Handles accepts. TSelf is the
// concrete class, which keeps the registration handle.
template <class TFrameT, class TSelf>
class TEditorSubViewBase : public rtl::TInterfacedObject<ota::INTACustomEditorSubView> {
 public:
  std::string GetCaption() override = 0;
  std::string GetViewIdentifier() override = 0;
  bool GetCanCloneView() override { return false; }
  int GetPriority() override { return 1000; }
  bool Handles(const rtl::IntfPtr<rtl::IInterface>&) override { return false; }
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TFrameT>(); }
  void FrameCreated(vcl::TCustomFrame* AFrame) override { ApplyIdeThemeToFrame(AFrame); }
  void Display(const rtl::IntfPtr<rtl::IInterface>&, vcl::TObject*) override {}
  void Hide(const rtl::IntfPtr<rtl::IInterface>&, vcl::TObject*) override {}
  void ViewClosed(const rtl::IntfPtr<rtl::IInterface>&, vcl::TObject*) override {}
  bool EditAction(const rtl::IntfPtr<rtl::IInterface>&, int, vcl::TObject*) override { return false; }
  uint32_t GetEditState(const rtl::IntfPtr<rtl::IInterface>&, vcl::TObject*) override { return 0; }

  static rtl::IntfPtr<ota::INTACustomEditorSubView> CreateInstance() { return new TSelf(); }
  static rtl::IntfPtr<ota::IOTAEditorViewServices> GetEditorViewServices() { return plugin::GetEditorViewServices(); }

  // Registers one instance with the editor-view services (a second call while registered changes nothing).
  static void RegisterClass() {
    rtl::IntfPtr<ota::IOTAEditorViewServices> services = GetEditorViewServices();
    if (!services || Handle()) return;
    Handle() = services->RegisterEditorSubView(TSelf::CreateInstance());
  }
  // Unregisters it (errors ignored) and forgets the handle.
  static void UnregisterClass() {
    void* handle = Handle();
    if (!handle) return;
    Handle() = nullptr;
    if (rtl::IntfPtr<ota::IOTAEditorViewServices> services = GetEditorViewServices()) {
      try {
        services->UnregisterEditorSubView(handle);
      } catch (...) {
      }
    }
  }
  static bool Registered() { return Handle() != nullptr; }

 private:
  static void*& Handle() {
    static void* handle = nullptr;
    return handle;
  }
};

}  // namespace zant::plugin
