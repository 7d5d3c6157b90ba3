// Forms, frames and data modules; the modal loop and the dialog drivers that answer modal windows in tests;
// Application and Screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/Platform.h"
#include "vcl/Controls.h"

ZANT_PLATFORM_BEGIN
namespace vcl {

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using enum TFormBorderStyle;
enum class TPosition {
  poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter, poMainFormCenter,
  poOwnerFormCenter
};
using enum TPosition;
enum class TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
using enum TFormStyle;
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
using enum TWindowState;
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using enum TCloseAction;
enum class TPopupMode { pmNone, pmAuto, pmExplicit };
using enum TPopupMode;
enum class TFormStateFlag { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
using enum TFormStateFlag;
using TFormState = TSet<TFormStateFlag>;
enum class TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using enum TBorderIcon;
using TBorderIcons = TSet<TBorderIcon>;

using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                              mrNo = 7, mrClose = 8, mrHelp = 9, mrTryAgain = 10, mrContinue = 11, mrAll = 12,
                              mrNoToAll = 13, mrYesToAll = 14;

using TCloseEvent = rtl::TMethodPtr<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = rtl::TMethodPtr<void(TObject* sender, bool& canClose)>;

// The frame of a top-level window in pixels (at 96 ppi): 8 on the left, right and bottom, 31 at the top
// (border and title bar); none for bsNone.
inline constexpr int kFormFrameWidth = 8;
inline constexpr int kFormCaptionHeight = 23;

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;
  void BeforeDestruction() override;
  // Runs OnCreate; Application->CreateForm and CreateForm<T> call it after construction. A form that is shown
  // before anything called it runs it then.
  virtual void AfterConstruction();

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle v);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons v);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition v) { FPosition = v; }
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle v);
  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState v) { FWindowState = v; }
  TFormState FormState() const { return FFormState; }
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool v) { FKeyPreview = v; }
  TPopupMode PopupMode() const { return FPopupMode; }
  void SetPopupMode(TPopupMode v) { FPopupMode = v; }
  // The form whose window owns this one (pmExplicit); free-notified.
  TCustomForm* PopupParent() const { return FPopupParent; }
  void SetPopupParent(TCustomForm* form);
  bool Active() const { return FActive; }

  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult v) { FModalResult = v; }
  // Shows the form and runs a nested loop (timers, posted messages, synchronous calls) until ModalResult is
  // set, the form closes or the application terminates (mrCancel); the other top-level windows are disabled
  // meanwhile. Dialog drivers are called once the form is up. Raises EInvalidOperation "Cannot make a visible
  // window modal" for a visible form.
  virtual TModalResult ShowModal();
  void Show();
  void Hide() { SetVisible(false); }
  // OnCloseQuery, then OnClose with the close action: caHide hides, caFree releases, caMinimize minimises;
  // closing the main form terminates the application. A modal form gets ModalResult mrCancel instead.
  void Close();
  // Frees the form once the messages now queued for it have been handled.
  void Release();
  virtual bool CloseQuery();

  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* control);
  void FocusChanged(TWinControl* control);
  // A control of this form is going away: drop every reference to it.
  void ForgetControl(TControl* control);
  // The button pressed by Enter / Escape (a TButton with Default / Cancel registers itself).
  TControl* DefaultControl() const { return FDefaultControl; }
  TControl* CancelControl() const { return FCancelControl; }
  void SetDefaultControl(TControl* c) { FDefaultControl = c; }
  void SetCancelControl(TControl* c) { FCancelControl = c; }

  void SetVisible(bool v) override;
  bool Showing() const override;
  TRect ClientRect() const override;
  TPoint ClientOrigin() const override;
  void Notification(TComponent* component, TOperation operation) override;
  int PixelsPerInch() const { return CurrentPPI(); }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  friend class TWinControl;
  friend class TApplication;
  friend class TScreen;
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void WndProc(TMessage& message) override;
  void PaintControl(TCanvas& canvas) override;
  TRect FrameInsets() const override;
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void Activate();
  virtual void Deactivate();
  void SetActive(bool active);

 private:
  void PlaceOnShow();
  void CloseModal();

  TFormBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
  TPosition FPosition = poDefaultPosOnly;
  TFormStyle FFormStyle = fsNormal;
  TWindowState FWindowState = wsNormal;
  TFormState FFormState;
  bool FKeyPreview = false;
  TPopupMode FPopupMode = pmNone;
  TCustomForm* FPopupParent = nullptr;
  bool FActive = false;
  TModalResult FModalResult = mrNone;
  TWinControl* FActiveControl = nullptr;
  TControl* FDefaultControl = nullptr;
  TControl* FCancelControl = nullptr;
  bool FCreated = false;
  bool FDestroyed = false;
  bool FPlaced = false;
};

class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// Constructs a form (or data module) and runs its OnCreate, as the VCL's constructor does.
template <class T, class... Args>
T* CreateForm(Args&&... args) {
  T* form = new T(std::forward<Args>(args)...);
  try {
    form->AfterConstruction();
  } catch (...) {
    form->Free();
    throw;
  }
  return form;
}

class TCustomFrame : public TWinControl {
 public:
  explicit TCustomFrame(TComponent* owner);
};

class TFrame : public TCustomFrame {
 public:
  explicit TFrame(TComponent* owner) : TCustomFrame(owner) {}
};

class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* owner);
  ~TDataModule() override;
  void BeforeDestruction() override;
  virtual void AfterConstruction();
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

 private:
  bool FDestroyed = false;
};

// ---- dialog drivers ------------------------------------------------------------------------------------

// A handler is called on the main thread when a modal window is up and its loop is about to run; it can fill
// the form's controls and press a button or set ModalResult. A handler that answers nothing leaves the form
// waiting in its loop, listed by the window functions, until someone (another thread, a timer) answers it.
using TModalHandler = std::function<void(TCustomForm& form)>;

class TDialogDriver {
 public:
  // The innermost handler answers; handlers stack so that a handler may install another for a nested modal.
  static void Push(TModalHandler handler);
  static void Pop();
  static bool Active();
  // Calls the innermost handler for form (the modal loop does this).
  static void Notify(TCustomForm& form);
  // Forms now running a modal loop, innermost last (main thread; other threads find them through the window
  // functions).
  static std::vector<TCustomForm*> OpenModals();
};

// Installs a handler for a scope.
class TDialogDriverScope {
 public:
  explicit TDialogDriverScope(TModalHandler handler) { TDialogDriver::Push(std::move(handler)); }
  ~TDialogDriverScope() { TDialogDriver::Pop(); }
  TDialogDriverScope(const TDialogDriverScope&) = delete;
  TDialogDriverScope& operator=(const TDialogDriverScope&) = delete;
};

// ---- Application and Screen ----------------------------------------------------------------------------

class THintWindow;
using TExceptionEvent = rtl::TMethodPtr<void(TObject* sender, const rtl::Exception& e)>;

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* form) { FMainForm = form; }
  // Creates T(Application), runs its OnCreate, makes the first form created so the main form.
  template <class T>
  T* CreateForm() {
    T* form = vcl::CreateForm<T>(this);
    if (!FMainForm) FMainForm = form;
    return form;
  }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v) { FTitle = v; }
  bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
  void SetMainFormOnTaskBar(bool v) { FMainFormOnTaskBar = v; }

  // Shows the main form and runs the loop until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const;
  void ProcessMessages();
  void HandleMessage();
  int ModalLevel() const { return FModalLevel; }
  void ModalStarted();
  void ModalFinished();
  TNotifyEvent OnModalBegin;
  TNotifyEvent OnModalEnd;

  // Routes exceptions that escape queued calls, posted messages and timers of rtl::MainLoop to
  // HandleException. Done at creation; rtl::MainLoop::ResetForTests undoes it, so tests call it again after.
  void HookMainLoop();
  // The exception in flight goes to OnException when assigned, else to ShowException.
  void HandleException(TObject* sender);
  // Writes "<Class>: <message>" to stderr: a message box nobody answers would stop a headless loop.
  void ShowException(const rtl::Exception& e);
  TExceptionEvent OnException;

  // Windows' MessageBox as a real dialog window (class "#32770"); returns IDOK ... IDNO.
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags = 0);

  // ---- hints ----
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v);
  int HintPause() const { return FHintPause; }
  void SetHintPause(int ms) { FHintPause = ms; }
  int HintHidePause() const { return FHintHidePause; }
  void SetHintHidePause(int ms) { FHintHidePause = ms; }
  TColor HintColor() const { return FHintColor; }
  void SetHintColor(TColor c) { FHintColor = c; }
  const std::string& Hint() const { return FHint; }
  // Shows the hint of control now, as when the mouse rests at pos (client coordinates): CM_HINTSHOW lets the
  // control change or cancel it; the control's custom hint shows it when there is one. Returns whether a hint
  // is showing.
  bool ActivateHint(TControl* control, TPoint pos);
  void CancelHint();
  // The mouse moved over control: arms the hint pause (rtl::Clock time) when the control has a hint.
  void HintMouseMessage(TControl* control, TPoint pos);
  void CancelHintFor(TControl* control);
  TControl* HintControl() const { return FHintControl; }
  // The text of the plain hint window when no custom hint shows it; empty when none is shown.
  const std::string& ShownHintText() const { return FShownHintText; }
  // That window (class "THintWindow") while it shows, else nullptr.
  THintWindow* HintWindow() const { return FHintWindow; }

  void Notification(TComponent* component, TOperation operation) override;

 private:
  void HintTimerFired();
  TCustomForm* FMainForm = nullptr;
  std::string FTitle = "Zant";
  bool FMainFormOnTaskBar = true;
  int FModalLevel = 0;
  bool FShowHint = true;
  int FHintPause = 500;
  int FHintHidePause = 2500;
  TColor FHintColor = clInfoBk;
  std::string FHint;
  TControl* FHintControl = nullptr;
  TPoint FHintPos;
  TCustomHint* FShownCustomHint = nullptr;
  std::string FShownHintText;
  rtl::UINT_PTR FHintTimer = 0;
  rtl::UINT_PTR FHideTimer = 0;
  THintWindow* FHintWindow = nullptr;
};

class TScreen : public TComponent {
 public:
  explicit TScreen(TComponent* owner);
  ~TScreen() override;

  // Forms in z-order, front first (the most recently activated first).
  int FormCount() const { return static_cast<int>(FForms.size()); }
  TCustomForm* Forms(int index) const;
  int CustomFormCount() const { return FormCount(); }
  TCustomForm* CustomForms(int index) const { return Forms(index); }
  int DataModuleCount() const { return static_cast<int>(FDataModules.size()); }
  TDataModule* DataModules(int index) const;
  TCustomForm* ActiveForm() const { return FActiveForm; }
  TCustomForm* ActiveCustomForm() const { return FActiveForm; }
  TWinControl* ActiveControl() const;
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor c) { FCursor = c; }
  int PixelsPerInch() const { return 96; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  TRect WorkAreaRect() const { return {0, 0, FWidth, FHeight - 40}; }
  // For tests: the size of the simulated screen (default 1920 x 1080).
  void SetSize(int width, int height) {
    FWidth = width;
    FHeight = height;
  }
  TNotifyEvent OnActiveFormChange;
  TNotifyEvent OnActiveControlChange;

 private:
  friend class TCustomForm;
  friend class TDataModule;
  void AddForm(TCustomForm* form);
  void RemoveForm(TCustomForm* form);
  void MoveToFront(TCustomForm* form);
  void SetActiveForm(TCustomForm* form);
  void ActiveControlChanged();
  std::vector<TCustomForm*> FForms;
  std::vector<TDataModule*> FDataModules;
  TCustomForm* FActiveForm = nullptr;
  TCursor FCursor = crDefault;
  int FWidth = 1920;
  int FHeight = 1080;
};

// Created when the library loads and never freed.
extern TApplication* Application;
extern TScreen* Screen;

}  // namespace vcl
ZANT_PLATFORM_END
