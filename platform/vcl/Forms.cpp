// Forms, frames, data modules, the modal loop, dialog drivers, Application and Screen.
#include "vcl/Forms.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <exception>

#include "vcl/Hints.h"
#include "vcl/Windows.h"
#include "vcl/WindowTable.h"

namespace vcl {

// Both pointers are constant-initialised, so code that runs before kGlobals is set up reads
// nullptr rather than garbage. That is why so many functions below test Screen and Application
// before using them.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

// The vector is allocated on first use and never deleted, so it can be reached during static
// initialisation and is still there while other statics are destroyed at exit. Modals below works
// the same way.
std::vector<TModalHandler>& Handlers() {
  static auto* handlers = new std::vector<TModalHandler>;
  return *handlers;
}

std::vector<TCustomForm*>& Modals() {
  static auto* modals = new std::vector<TCustomForm*>;
  return *modals;
}

// The initialiser runs for its side effects: it creates both globals while the library loads.
// Creating Application also installs the main loop's exception handler through HookMainLoop.
const bool kGlobals = [] {
  Screen = new TScreen(nullptr);
  Application = new TApplication(nullptr);
  return true;
}();

}  // namespace

void HandleControlException(TObject* sender) {
  if (Application) Application->HandleException(sender);
}

void NotifyFormsOfStyleChange() {
  if (!Screen) return;
  // Iterates over a copy, because a form that reacts to CM_STYLECHANGED by activating itself would
  // reorder Screen's list and make an index skip or repeat a form.
  std::vector<TCustomForm*> forms;
  for (int i = 0; i < Screen->FormCount(); ++i) forms.push_back(Screen->Forms(i));
  for (TCustomForm* f : forms) {
    f->Perform(CM_STYLECHANGED);
    f->Invalidate();
  }
}

// ---- dialog drivers ------------------------------------------------------------------------------------

void TDialogDriver::Push(TModalHandler handler) { Handlers().push_back(std::move(handler)); }

// Pop on an empty stack does nothing.
void TDialogDriver::Pop() {
  if (!Handlers().empty()) Handlers().pop_back();
}

bool TDialogDriver::Active() { return !Handlers().empty(); }

void TDialogDriver::Notify(TCustomForm& form) {
  if (Handlers().empty()) return;
  // The handler is copied before the call because it may push or pop handlers itself, which could
  // move or destroy the stored function while it is running.
  TModalHandler handler = Handlers().back();
  // An empty function can be pushed. It hides the handlers beneath it and leaves the modal form
  // waiting in its loop.
  if (handler) handler(form);
}

std::vector<TCustomForm*> TDialogDriver::OpenModals() { return Modals(); }

// ---- TCustomForm ---------------------------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  // Calls the base class directly, since the form's own SetVisible adds events, placement and
  // activation that do not belong in construction.
  TWinControl::SetVisible(false);
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  SetParentFont(false);
  SetParentColor(false);
  SetColor(clBtnFace);
  TWinControl::SetBounds(100, 100, 320, 240);
  if (Screen) Screen->AddForm(this);
}

void TCustomForm::AfterConstruction() {
  if (FCreated) return;
  // Set before DoCreate, so an OnCreate handler that shows the form does not run OnCreate again
  // through SetVisible. If the handler throws, the flag stays set and the event is not repeated.
  FCreated = true;
  DoCreate();
}

// Runs OnDestroy while the object is still whole, so overrides of DoDestroy in derived classes are
// reached. FDestroyed is shared with the destructor, so the event runs once. An exception from the
// handler is reported and destruction goes on.
void TCustomForm::BeforeDestruction() {
  if (!FDestroyed) {
    FDestroyed = true;
    try {
      DoDestroy();
    } catch (...) {
      HandleControlException(this);
    }
  }
  TWinControl::BeforeDestruction();
}

TCustomForm::~TCustomForm() {
  // Covers a form destroyed without BeforeDestruction. At this point derived parts are already
  // gone, so the call reaches DoDestroy of this class and not an override further down.
  if (!FDestroyed) {
    FDestroyed = true;
    try {
      DoDestroy();
    } catch (...) {
      HandleControlException(this);
    }
  }
  if (FActive && Screen && Screen->ActiveForm() == this) Screen->SetActiveForm(nullptr);
  auto& modals = Modals();
  // A destroyed form must not stay in the list that OpenModals hands out.
  modals.erase(std::remove(modals.begin(), modals.end(), this), modals.end());
  if (Screen) Screen->RemoveForm(this);
  if (Application && Application->MainForm() == this) Application->SetMainForm(nullptr);
  DestroyHandle();
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TCustomForm::DoDestroy() {
  if (OnDestroy) OnDestroy(this);
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}

void TCustomForm::Deactivate() {
  if (OnDeactivate) OnDeactivate(this);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
  if (v == FBorderStyle) return;
  FBorderStyle = v;
  // The border style decides FrameInsets and with it the client area, so aligned children need a
  // new layout even when there is no window yet. The window styles are set in CreateParams, hence
  // the recreation.
  Realign();
  if (HandleAllocated()) RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons v) {
  if (v == FBorderIcons) return;
  FBorderIcons = v;
  if (HandleAllocated()) RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle v) {
  if (v == FFormStyle) return;
  FFormStyle = v;
  if (HandleAllocated()) RecreateWnd();
}

// Moves the free notification from the old popup parent to the new one, so that Notification can
// clear the pointer when that form goes away. Window ownership is fixed in CreateParams, so an
// existing window is recreated.
void TCustomForm::SetPopupParent(TCustomForm* form) {
  if (form == FPopupParent) return;
  if (FPopupParent) FPopupParent->RemoveFreeNotification(this);
  FPopupParent = form;
  if (form) {
    form->FreeNotification(this);
    FPopupMode = pmExplicit;
  }
  if (HandleAllocated()) RecreateWnd();
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FPopupParent) FPopupParent = nullptr;
  if (auto* c = dynamic_cast<TControl*>(component)) ForgetControl(c);
}

void TCustomForm::ForgetControl(TControl* c) {
  if (FActiveControl == c) FActiveControl = nullptr;
  if (FDefaultControl == c) FDefaultControl = nullptr;
  if (FCancelControl == c) FCancelControl = nullptr;
}

// A borderless form or one placed inside a parent has no frame. Otherwise the insets are 8 left, 8
// + 23 = 31 top, 8 right and 8 bottom. ClientRect, ClientOrigin and PaintControl all rely on these
// values.
TRect TCustomForm::FrameInsets() const {
  if (FBorderStyle == bsNone || Parent()) return {};
  return {kFormFrameWidth, kFormFrameWidth + kFormCaptionHeight, kFormFrameWidth, kFormFrameWidth};
}

// A bsSizeable form of 320 x 240 has a client area of 320 - 16 = 304 by 240 - 39 = 201. A form
// smaller than its frame gets 0 instead of a negative size.
TRect TCustomForm::ClientRect() const {
  TRect ins = FrameInsets();
  return {0, 0, std::max(0, Width() - ins.Left - ins.Right), std::max(0, Height() - ins.Top - ins.Bottom)};
}

// With the default position of 100, 100 and a frame, the client area starts at 108, 131.
TPoint TCustomForm::ClientOrigin() const {
  if (Parent()) return TWinControl::ClientOrigin();
  TRect ins = FrameInsets();
  return {Left() + ins.Left, Top() + ins.Top};
}

void TCustomForm::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  // An embedded form keeps the child window parameters set by the base class; everything below is
  // for top-level windows.
  if (Parent() || ParentWindow()) return;
  // Style is replaced, not extended, so the bits chosen by the base class are dropped. ExStyle is
  // extended.
  switch (FBorderStyle) {
    case bsNone: p.Style = WS_POPUP; break;
    case bsSingle: p.Style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; break;
    case bsSizeable: p.Style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; break;
    case bsDialog:
      p.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
      p.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
      break;
    case bsToolWindow:
      p.Style = WS_CAPTION | WS_SYSMENU;
      p.ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      p.Style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
      p.ExStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  // The icons can just take bits away. Having biMinimize in the set does not give a bsDialog form
  // a minimise box, as its style never had that bit.
  if (!FBorderIcons.Contains(biSystemMenu)) p.Style &= ~WS_SYSMENU;
  if (!FBorderIcons.Contains(biMinimize)) p.Style &= ~WS_MINIMIZEBOX;
  if (!FBorderIcons.Contains(biMaximize)) p.Style &= ~WS_MAXIMIZEBOX;
  if (Visible()) p.Style |= WS_VISIBLE;
  if (FFormStyle == fsStayOnTop) p.ExStyle |= WS_EX_TOPMOST;
  p.WndParent = nullptr;
  TCustomForm* active = Screen ? Screen->ActiveForm() : nullptr;
  // The owner window is chosen in order: an explicit popup parent, then the active form for
  // pmAuto, then the main form when MainFormOnTaskBar is on. The form itself is excluded each
  // time, as a window cannot own itself. The main form, or any form while there is no main form,
  // gets WS_EX_APPWINDOW instead of an owner.
  if (FPopupParent && FPopupParent != this) {
    p.WndParent = FPopupParent->Handle();
  } else if (FPopupMode == pmAuto && active && active != this) {
    p.WndParent = active->Handle();
  } else if (Application && Application->MainFormOnTaskBar()) {
    TCustomForm* main = Application->MainForm();
    if (!main || main == this)
      p.ExStyle |= WS_EX_APPWINDOW;
    else
      p.WndParent = main->Handle();
  }
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  // A recreated window of the active form stays the foreground window.
  if (FActive && !Parent()) wintable::SetForeground(Handle());
}

// A top-level form has no parent chain to consult, so its own Visible flag decides.
bool TCustomForm::Showing() const {
  if (Parent()) return TWinControl::Showing();
  return Visible();
}

// Runs once, at the first show of a top-level form; later shows keep the position it has by then.
// On a 1920 x 1080 screen a centred 320 x 240 form lands at (1920 - 320) / 2 = 800, (1080 - 240) /
// 2 = 420.
void TCustomForm::PlaceOnShow() {
  if (FPlaced || Parent()) return;
  FPlaced = true;
  TRect area = Screen ? TRect{0, 0, Screen->Width(), Screen->Height()} : TRect{0, 0, 1920, 1080};
  const TCustomForm* around = nullptr;
  switch (FPosition) {
    case poScreenCenter: case poDesktopCenter: break;
    case poMainFormCenter: around = Application ? Application->MainForm() : nullptr; break;
    case poOwnerFormCenter:
      around = dynamic_cast<const TCustomForm*>(Owner());
      // An owner that is not a form, such as Application, falls back to the main form.
      if (!around && Application) around = Application->MainForm();
      break;
    default: return;
  }
  // Centring on itself would leave the form where it is, so the main form is centred on the
  // screen. The same happens when the other form is hidden.
  if (around == this) around = nullptr;
  if (around && around->Visible()) area = around->BoundsRect();
  SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(), Height());
}

void TCustomForm::SetVisible(bool v) {
  if (v == Visible()) {
    // Showing a visible top-level form again still activates it, which lets Show bring it to the
    // front.
    if (v && !Parent()) SetActive(true);
    return;
  }
  if (v) {
    // The order matters here. OnCreate comes before OnShow, and both OnShow and the placement come
    // before the window is shown, so changes made by the handler are in place when the form
    // appears. Activation is last because it raises and focuses the window.
    if (!FCreated) AfterConstruction();
    PlaceOnShow();
    DoShow();
    HandleNeeded();
    TWinControl::SetVisible(true);
    FFormState.Include(fsVisible);
    if (!Parent()) SetActive(true);
  } else {
    DoHide();
    TWinControl::SetVisible(false);
    FFormState.Exclude(fsVisible);
    if (FActive) {
      SetActive(false);
      // The next visible, enabled form in z-order takes over.
      if (Screen)
        for (int i = 0; i < Screen->FormCount(); ++i) {
          TCustomForm* f = Screen->Forms(i);
          if (f != this && f->Visible() && f->Enabled() && !f->Parent()) {
            f->SetActive(true);
            // Leaving at once is needed because SetActive moves the form to the front of the list
            // being indexed.
            break;
          }
        }
    }
  }
}

void TCustomForm::Show() {
  SetVisible(true);
  if (HandleAllocated() && !Parent()) SetForegroundWindow(Handle());
}

// The flag changes before any event fires, so a nested call with the same value returns at the
// first line.
void TCustomForm::SetActive(bool active) {
  if (active == FActive) return;
  if (active) {
    // The old form is deactivated first, which sets Screen's active form to nullptr. Switching
    // from one form to another therefore raises OnActiveFormChange twice: once with no active
    // form, then with the new one.
    if (Screen && Screen->ActiveForm() && Screen->ActiveForm() != this) Screen->ActiveForm()->SetActive(false);
    FActive = true;
    FFormState.Include(fsActivated);
    if (Screen) Screen->SetActiveForm(this);
    if (HandleAllocated()) {
      wintable::BringToTop(Handle());
      wintable::SetForeground(Handle());
    }
    Activate();
    // Focus follows the Activate call, so an OnActivate handler can still pick another active
    // control.
    if (FActiveControl && FActiveControl->CanFocus()) FActiveControl->SetFocus();
  } else {
    FActive = false;
    if (Screen && Screen->ActiveForm() == this) Screen->SetActiveForm(nullptr);
    Deactivate();
  }
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control == FActiveControl) return;
  // The check applies to a visible form. A hidden one accepts the control as a wish, and SetActive
  // tests CanFocus again before it gives the focus.
  if (control && (!ContainsControl(control) || !control->CanFocus()) && Visible())
    throw rtl::EInvalidOperation("Cannot focus a disabled or invisible window");
  FActiveControl = control;
  if (control && FActive && control->CanFocus()) control->SetFocus();
  if (Screen) Screen->ActiveControlChanged();
}

// Records a focus change that has already happened. Unlike SetActiveControl it neither checks the
// control nor calls SetFocus.
void TCustomForm::FocusChanged(TWinControl* control) {
  FActiveControl = control;
  if (Screen) Screen->ActiveControlChanged();
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::Close() {
  // For a modal form this sets a result and nothing more. The loop in ShowModal sees it and calls
  // CloseModal, which is where OnCloseQuery and OnClose run and may refuse.
  if (FFormState.Contains(fsModal)) {
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = FFormStyle == fsMDIChild ? caMinimize : caHide;
  DoClose(action);
  if (action == caNone) return;
  // For the main form any action except caNone ends the application, and the action itself is not
  // carried out.
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide: Hide(); break;
    case caMinimize: FWindowState = wsMinimized; break;
    case caFree: Release(); break;
    default: break;
  }
}

// Posting instead of freeing lets the event handlers now on the stack return before the form is
// deleted. WndProc does the deletion when CM_RELEASE arrives.
void TCustomForm::Release() { PostMessage(Handle(), CM_RELEASE, 0, 0); }

// Asks whether the modal form may close with the result now set. A refusal by OnCloseQuery, caNone
// from OnClose or an exception resets the result to mrNone, so the loop in ShowModal keeps
// running. The form is not hidden here; ShowModal does that when its loop ends.
void TCustomForm::CloseModal() {
  try {
    TCloseAction action = caNone;
    if (CloseQuery()) {
      action = caHide;
      DoClose(action);
    }
    if (action == caNone)
      FModalResult = mrNone;
    else if (action == caFree)
      Release();
  } catch (...) {
    FModalResult = mrNone;
    HandleControlException(this);
  }
}

TModalResult TCustomForm::ShowModal() {
  assert(rtl::MainLoop::IsMainThread());
  // Checked before anything is changed, so a refused call leaves no window disabled and no entry
  // in the modal list.
  if (Visible() || !Enabled() || FFormState.Contains(fsModal) || FFormStyle == fsMDIChild)
    throw rtl::EInvalidOperation("Cannot make a visible window modal");
  FFormState.Include(fsModal);
  TCustomForm* activeBefore = Screen ? Screen->ActiveForm() : nullptr;
  // Disable every other enabled top-level window while the modal form is up.
  std::vector<HWND> disabled;
  for (HWND h : wintable::TopLevel()) {
    wintable::TRecord r;
    // Windows that are already disabled are skipped and so not re-enabled by this call. If dialog
    // A disabled the main form and then opens dialog B, B disables A alone; when B ends, A is
    // enabled again and the main form stays disabled until A ends.
    if (!wintable::Get(h, r) || !r.Control || r.Control == this || !r.Enabled || !r.Visible) continue;
    if (r.ProcessId != GetCurrentProcessId()) continue;
    r.Control->EnableWindowInternal(false);
    disabled.push_back(h);
  }
  Modals().push_back(this);
  if (Application) Application->ModalStarted();
  // Shared by the normal and the failing exit. It undoes the modal level, the list entry, the
  // disabled windows and the fsModal flag. Handles are looked up again because a window may have
  // been destroyed while the loop ran.
  auto cleanup = [&] {
    if (Application) Application->ModalFinished();
    auto& modals = Modals();
    modals.erase(std::remove(modals.begin(), modals.end(), this), modals.end());
    for (HWND h : disabled)
      if (TWinControl* c = FindControl(h)) c->EnableWindowInternal(true);
    FFormState.Exclude(fsModal);
  };
  TModalResult result = mrNone;
  try {
    Show();
    // Reset after Show, so a result left from an earlier run, or set in OnShow, does not end the
    // loop.
    FModalResult = mrNone;
    TDialogDriver::Notify(*this);
    // A driver may have answered already. If CloseModal refuses that answer, the result is mrNone
    // again and the loop below waits for another.
    if (FModalResult != mrNone) CloseModal();
    while (FModalResult == mrNone) {
      Application->HandleMessage();
      // Termination is tested first and skips CloseModal, so a close query cannot keep a
      // terminated application in this loop.
      if (Application->Terminated())
        FModalResult = mrCancel;
      else if (FModalResult != mrNone)
        CloseModal();
    }
    // Copied before Hide, because an OnHide handler can still change FModalResult.
    result = FModalResult;
    Hide();
  } catch (...) {
    // A failing handler or loop must not leave a visible form that nothing can close.
    try {
      Hide();
    } catch (...) {
    }
    cleanup();
    throw;
  }
  cleanup();
  // Runs after cleanup, when the earlier form is enabled again. That form may have been freed
  // during the loop, so its pointer is only compared with the forms in Screen's list and used
  // after a match.
  if (activeBefore && activeBefore != this && Screen)
    for (int i = 0; i < Screen->FormCount(); ++i)
      if (Screen->Forms(i) == activeBefore && activeBefore->Visible()) activeBefore->SetActive(true);
  return result;
}

void TCustomForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case CM_RELEASE:
      // Free destroys this object, so the method returns at once and must not reach the base class
      // call at the end.
      Free();
      return;
    case WM_CLOSE:
      Close();
      return;
    case CM_DIALOGKEY: {
      // Enter maps to the default control and Escape to the cancel control; other keys give no
      // target. Without a visible, enabled target the message goes on to the base class, and a
      // result of 1 reports the key as handled.
      TControl* target = m.WParam == VK_RETURN ? FDefaultControl : m.WParam == VK_ESCAPE ? FCancelControl : nullptr;
      if (target && target->Visible() && target->Enabled()) {
        target->Click();
        m.Result = 1;
        return;
      }
      break;
    }
    default: break;
  }
  TWinControl::WndProc(m);
}

void TCustomForm::PaintControl(TCanvas& canvas) {
  TRect ins = FrameInsets();
  // Holds just for a form that draws its own frame. For a width of 320 the title rectangle runs
  // from x = 12 to 312 and from y = 8 to 31.
  if (ins.Top > 0) {
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(FActive ? clWindow : clBtnFace);
    canvas.FillRect({0, 0, Width(), Height()});
    canvas.Brush()->SetColor(clWindowFrame);
    canvas.FrameRect({0, 0, Width(), Height()});
    canvas.Font()->Assign(Font());
    canvas.Font()->SetColor(FActive ? clCaptionText : clInactiveCaptionText);
    // A clear brush keeps the text from painting a background over the caption fill.
    canvas.Brush()->SetStyle(bsClear);
    TRect title{ins.Left + 4, kFormFrameWidth, Width() - ins.Right, ins.Top};
    canvas.DrawText(Caption(), title, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  TWinControl::PaintControl(canvas);
}

// ---- frames and data modules ---------------------------------------------------------------------------

TCustomFrame::TCustomFrame(TComponent* owner) : TWinControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csParentBackground});
  SetBounds(0, 0, 320, 240);
}

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) {
  if (Screen) Screen->FDataModules.push_back(this);
}

void TDataModule::AfterConstruction() {
  if (OnCreate) OnCreate(this);
}

// FDestroyed is shared with the destructor, so OnDestroy runs once whichever of the two comes
// first.
void TDataModule::BeforeDestruction() {
  if (!FDestroyed) {
    FDestroyed = true;
    if (OnDestroy) OnDestroy(this);
  }
  TComponent::BeforeDestruction();
}

TDataModule::~TDataModule() {
  if (!FDestroyed) {
    FDestroyed = true;
    if (OnDestroy) OnDestroy(this);
  }
  if (Screen) {
    auto& list = Screen->FDataModules;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

// ---- Application ---------------------------------------------------------------------------------------

TApplication::TApplication(TComponent* owner) : TComponent(owner) { HookMainLoop(); }

void TApplication::HookMainLoop() {
  // The exception is rethrown and caught so that it is in flight again, since HandleException
  // finds it through std::current_exception.
  rtl::MainLoop::SetExceptionHandler([](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (...) {
      if (Application) Application->HandleException(Application);
    }
  });
}

TApplication::~TApplication() = default;

void TApplication::Run() {
  if (FMainForm) FMainForm->Show();
  rtl::MainLoop::Run();
}

void TApplication::Terminate() { rtl::MainLoop::Terminate(); }

bool TApplication::Terminated() const { return rtl::MainLoop::Terminated(); }

void TApplication::ProcessMessages() { rtl::MainLoop::ProcessMessages(); }

void TApplication::HandleMessage() { rtl::MainLoop::HandleMessage(); }

void TApplication::ModalStarted() {
  // The level changes before the event in both methods: OnModalBegin of a first dialog sees 1, and
  // the matching OnModalEnd sees 0.
  ++FModalLevel;
  if (OnModalBegin) OnModalBegin(this);
}

void TApplication::ModalFinished() {
  if (FModalLevel > 0) --FModalLevel;
  if (OnModalEnd) OnModalEnd(this);
}

// Must be called from inside a catch block; with no exception in flight it does nothing.
// Exceptions of other types are wrapped in rtl::Exception, so OnException receives a single type.
void TApplication::HandleException(TObject* sender) {
  std::exception_ptr current = std::current_exception();
  if (!current) return;
  auto deliver = [&](const rtl::Exception& e) {
    try {
      if (OnException)
        OnException(sender, e);
      else
        ShowException(e);
    } catch (...) {
      // A failing exception handler must not take the loop down with it.
    }
  };
  // The order of the catch clauses matters: EAbort has to come before its base class Exception to
  // stay silent.
  try {
    std::rethrow_exception(current);
  } catch (const rtl::EAbort&) {
    // Silent, as the VCL's EAbort.
  } catch (const rtl::Exception& e) {
    deliver(e);
  } catch (const std::exception& e) {
    deliver(rtl::Exception(e.what()));
  } catch (...) {
    deliver(rtl::Exception("Unknown exception"));
  }
}

void TApplication::ShowException(const rtl::Exception& e) {
  std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
}

void TApplication::SetShowHint(bool v) {
  FShowHint = v;
  if (!v) CancelHint();
}

void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Cleared so that CancelHint does not call HideHint on a component that is being destroyed.
  if (operation == opRemove && component == FShownCustomHint) FShownCustomHint = nullptr;
}

bool TApplication::ActivateHint(TControl* control, TPoint pos) {
  CancelHint();
  if (!control) return false;
  THintInfo info;
  info.HintControl = control;
  info.CursorPos = pos;
  info.CursorRect = control->ClientRect();
  // The hint is placed below the control at the mouse's x. For a control 25 high and a mouse at
  // 10, 5, that is client point 10, 25 in screen coordinates.
  TPoint screen = control->ClientToScreen({pos.X, control->Height()});
  info.HintPos = screen;
  info.HintMaxWidth = 300;
  info.HintColor = FHintColor;
  info.HideTimeout = FHintHidePause;
  info.HintStr = control->Hint();
  // The control receives info filled with defaults and may edit it. A nonzero result, or a text
  // left empty, means no hint is shown; CancelHint has already removed the previous one.
  if (control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) != 0) return false;
  if (info.HintStr.empty()) return false;
  FHintControl = control;
  FHint = GetLongHint(info.HintStr);
  if (TCustomHint* custom = control->CustomHint()) {
    custom->SetTitle(GetShortHint(info.HintStr));
    custom->SetDescription(GetLongHint(info.HintStr));
    TPoint tl = control->ClientToScreen({0, 0});
    custom->ShowHint(TRect{tl.X, tl.Y, tl.X + control->Width(), tl.Y + control->Height()});
    FShownCustomHint = custom;
    custom->FreeNotification(this);
  } else {
    FShownHintText = GetShortHint(info.HintStr);
    FHintWindow = new THintWindow(nullptr);
    FHintWindow->SetColor(info.HintColor);
    TRect r = FHintWindow->CalcHintRect(info.HintMaxWidth, FShownHintText);
    // CalcHintRect is given no position, so its rectangle is moved to HintPos before the window is
    // shown.
    r.Offset(info.HintPos.X, info.HintPos.Y);
    FHintWindow->ActivateHint(r, FShownHintText);
    // A timeout of zero or less starts no timer, and the hint stays until something cancels it.
    if (info.HideTimeout > 0)
      FHideTimer = rtl::SetTimer(nullptr, 0, static_cast<uint32_t>(info.HideTimeout),
                                 [this](HWND, UINT, rtl::UINT_PTR, uint32_t) { CancelHint(); });
  }
  return true;
}

// Ends both a pending and a visible hint, and can be called when there is neither. The custom hint
// and the hint window are detached from their fields before they are hidden or freed, so a nested
// call finds nothing left to do. FHint keeps its last text.
void TApplication::CancelHint() {
  if (FHintTimer) {
    rtl::KillTimer(nullptr, FHintTimer);
    FHintTimer = 0;
  }
  if (FShownCustomHint) {
    TCustomHint* h = FShownCustomHint;
    FShownCustomHint = nullptr;
    h->RemoveFreeNotification(this);
    h->HideHint();
  }
  if (FHideTimer) {
    rtl::KillTimer(nullptr, FHideTimer);
    FHideTimer = 0;
  }
  if (FHintWindow) {
    THintWindow* w = FHintWindow;
    FHintWindow = nullptr;
    w->Free();
  }
  FShownHintText.clear();
  FHintControl = nullptr;
}

void TApplication::CancelHintFor(TControl* control) {
  if (control && FHintControl == control) CancelHint();
}

void TApplication::HintMouseMessage(TControl* control, TPoint pos) {
  // FHintControl is set while the pause runs as well as while the hint shows, so moving within one
  // control neither restarts the pause nor makes the hint flicker. FHintPos therefore stays at the
  // point where the pause began.
  if (control == FHintControl) return;
  CancelHint();
  if (!FShowHint || !control || control->Hint().empty() || !control->ShowHint()) return;
  FHintControl = control;
  FHintPos = pos;
  TCustomHint* custom = control->CustomHint();
  int delay = custom ? custom->Delay() : FHintPause;
  // The clamp matters because of the cast: a delay of -1 would become 4294967295 ms, about 49
  // days.
  FHintTimer = rtl::SetTimer(nullptr, 0, static_cast<uint32_t>(std::max(0, delay)),
                             [this](HWND, UINT, rtl::UINT_PTR, uint32_t) { HintTimerFired(); });
}

void TApplication::HintTimerFired() {
  if (FHintTimer) rtl::KillTimer(nullptr, FHintTimer);
  FHintTimer = 0;
  // Copied first, because ActivateHint starts with CancelHint, which clears FHintControl.
  TControl* control = FHintControl;
  if (control) ActivateHint(control, FHintPos);
}

// ---- Screen --------------------------------------------------------------------------------------------

TScreen::TScreen(TComponent* owner) : TComponent(owner) {}
TScreen::~TScreen() = default;

TCustomForm* TScreen::Forms(int index) const {
  // Valid indexes run from 0 to FormCount() - 1; with three forms, index 3 raises EListError.
  if (index < 0 || index >= FormCount()) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FForms[static_cast<size_t>(index)];
}

TDataModule* TScreen::DataModules(int index) const {
  if (index < 0 || index >= DataModuleCount())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FDataModules[static_cast<size_t>(index)];
}

TWinControl* TScreen::ActiveControl() const { return FActiveForm ? FActiveForm->ActiveControl() : nullptr; }

void TScreen::AddForm(TCustomForm* form) { FForms.push_back(form); }

void TScreen::RemoveForm(TCustomForm* form) {
  // The form leaves the list before the active form is cleared, so an OnActiveFormChange handler
  // no longer finds it there.
  FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end());
  if (FActiveForm == form) SetActiveForm(nullptr);
}

// Keeps FForms in z-order with the front form first. A form that is not in the list is ignored,
// not added.
void TScreen::MoveToFront(TCustomForm* form) {
  auto it = std::find(FForms.begin(), FForms.end(), form);
  if (it == FForms.end()) return;
  FForms.erase(it);
  FForms.insert(FForms.begin(), form);
}

void TScreen::SetActiveForm(TCustomForm* form) {
  // Done even when the form is already active, so it returns to the front of the list without
  // raising the change events.
  if (form) MoveToFront(form);
  if (form == FActiveForm) return;
  FActiveForm = form;
  if (OnActiveFormChange) OnActiveFormChange(this);
  ActiveControlChanged();
}

void TScreen::ActiveControlChanged() {
  if (OnActiveControlChange) OnActiveControlChange(this);
}

}  // namespace vcl

// ---- published properties ------------------------------------------------------------------------------

namespace vcl {
namespace {
// The table is built on the first call and chained to the TWinControl table. Enumeration names are
// listed in the order of the enumerators in the header, so bsDialog, with value 3, is the fourth;
// a new enumerator needs its name at the same place.
const TPropertyTable& FormTable() {
  static TPropertyTable t(
      "TCustomForm", &WinControlPropertyTable, &IsInstanceOf<TCustomForm>,
      {props::String<TCustomForm>("Caption", &TControl::Caption, &TControl::SetCaption),
       props::Enum<TCustomForm>("BorderStyle", "TFormBorderStyle",
                                {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"},
                                &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle),
       props::Enum<TCustomForm>("Position", "TPosition",
                                {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
                                 "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"},
                                &TCustomForm::Position, &TCustomForm::SetPosition),
       props::Enum<TCustomForm>("FormStyle", "TFormStyle", {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"},
                                &TCustomForm::FormStyle, &TCustomForm::SetFormStyle),
       props::Boolean<TCustomForm>("KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview),
       CoordinateProp<TCustomForm>("ClientWidth", &TControl::ClientWidth, &TControl::SetClientWidth),
       CoordinateProp<TCustomForm>("ClientHeight", &TControl::ClientHeight, &TControl::SetClientHeight),
       props::Event("OnActivate"), props::Event("OnClose", "TCloseEvent"),
       props::Event("OnCloseQuery", "TCloseQueryEvent"), props::Event("OnCreate"), props::Event("OnDestroy"),
       props::Event("OnHide"), props::Event("OnShow")});
  return t;
}
const TPropertyTable& FrameTable() {
  static TPropertyTable t("TCustomFrame", &WinControlPropertyTable, &IsInstanceOf<TCustomFrame>,
                          {props::Boolean<TCustomFrame>("ParentBackground", &TControl::ParentBackground,
                                                        &TControl::SetParentBackground)});
  return t;
}
// The comma expression calls both functions during static initialisation, so the tables are built
// at load and not at a first lookup.
const bool kFormTables = (FormTable(), FrameTable(), true);
}  // namespace
}  // namespace vcl
