// Forms: life cycle events, closing, the modal loop and its dialog drivers, Application and Screen, TTimer.
#include "vcl/Forms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "FormGuard.h"
#include "rtl/Clock.h"
#include "rtl/Threads.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/Windows.h"

using namespace vcl;

namespace {

// Shared by the form and data module tests, so a test that reads it clears it first.
std::vector<std::string> gEvents;

// Logs its life cycle to gEvents, and lets a test steer closing through AllowClose and Action.
class TLifeForm : public TForm {
 public:
  // The events must be connected in the constructor, because CreateForm fires OnCreate before the
  // test gets the pointer.
  explicit TLifeForm(TComponent* owner) : TForm(owner) {
    OnCreate = TNotifyEvent::Bind<&TLifeForm::FormCreate>(this);
    OnDestroy = TNotifyEvent::Bind<&TLifeForm::FormDestroy>(this);
    OnShow = TNotifyEvent::Bind<&TLifeForm::FormShow>(this);
    OnCloseQuery = TCloseQueryEvent::Bind<&TLifeForm::FormCloseQuery>(this);
    OnClose = TCloseEvent::Bind<&TLifeForm::FormClose>(this);
  }
  void FormCreate(TObject*) { gEvents.push_back("create " + Caption()); }
  void FormDestroy(TObject*) { gEvents.push_back("destroy " + Caption()); }
  void FormShow(TObject*) { gEvents.push_back("show"); }
  void FormCloseQuery(TObject*, bool& canClose) {
    gEvents.push_back("closequery");
    // False stops the closing here, and OnClose is then not fired.
    canClose = AllowClose;
  }
  void FormClose(TObject*, TCloseAction& action) {
    gEvents.push_back("close");
    // Tells Close what to do with the form, such as hiding it or releasing it.
    action = Action;
  }
  bool AllowClose = true;
  TCloseAction Action = caHide;
};

// Frees a form at the end of a test even when it fails.
using vcltest::TFormGuard;

// The form owns the button and frees it. Clicking it hands result to the form, which ends a modal
// loop unless the result is mrNone.
TButton* AddButton(TCustomForm* form, const std::string& caption, TModalResult result) {
  auto* b = new TButton(form);
  b->SetCaption(caption);
  b->SetModalResult(result);
  b->SetParent(form);
  return b;
}

// A hang guard: answers the modal with mrAbort after a minute of real time, so a broken loop fails.
struct THangGuard {
  explicit THangGuard(TCustomForm* form) {
    // The timer belongs to no window, so its id is needed to stop it. The callback keeps the plain
    // form pointer: declare this guard after the form's guard, so that the timer is gone before
    // the form is freed.
    Id = rtl::SetTimer(nullptr, 0, 60000, [form](HWND, UINT, rtl::UINT_PTR, uint32_t) { form->SetModalResult(mrAbort); });
  }
  ~THangGuard() { rtl::KillTimer(nullptr, Id); }
  rtl::UINT_PTR Id;
};

}  // namespace

TEST(TCustomForm, LifeCycleEventsRunOnAWholeForm) {
  gEvents.clear();
  TLifeForm* form = CreateForm<TLifeForm>(nullptr);
  form->SetCaption("F");
  form->Show();
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(Screen->ActiveForm(), form);
  form->Free();
  // The first caption is empty because OnCreate ran before SetCaption. Free destroys the form
  // without asking OnCloseQuery or firing OnClose.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"create ", "show", "destroy F"}));
}

TEST(TCustomForm, CloseAsksThenActsOnTheCloseAction) {
  gEvents.clear();
  TLifeForm* form = CreateForm<TLifeForm>(nullptr);
  TFormGuard guard{form};
  form->Show();
  form->AllowClose = false;
  form->Close();
  EXPECT_TRUE(form->Visible());
  form->AllowClose = true;
  form->Close();
  EXPECT_FALSE(form->Visible());
  // The refused attempt leaves just a closequery; the second one goes on to close and hides the
  // form, since Action is caHide.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"create ", "show", "closequery", "closequery", "close"}));

  // caFree releases the form: it goes once the messages queued for it have been handled.
  form->Show();
  form->Action = caFree;
  // Learns of the form's end by a free notification. Gone is compared with null and not
  // dereferenced, as the object is dying by then.
  struct TProbe : TComponent {
    using TComponent::TComponent;
    void Notification(TComponent* c, TOperation op) override {
      TComponent::Notification(c, op);
      if (op == opRemove) Gone = c;
    }
    TComponent* Gone = nullptr;
  } probe(nullptr);
  form->FreeNotification(&probe);
  form->Close();
  // The form still exists right after Close, so a handler of its own may call Close and return
  // normally.
  EXPECT_EQ(probe.Gone, nullptr);
  // The form now frees itself, and the guard would free it a second time.
  guard.Form = nullptr;
  // Pumping the main loop lets the delayed release run.
  ASSERT_TRUE(rtl::MainLoop::PumpUntil([&] { return probe.Gone != nullptr; }));
}

TEST(TCustomForm, ShowModalAnsweredByADriver) {
  TForm* other = CreateForm<TForm>(nullptr);
  TFormGuard og{other};
  other->Show();
  TForm* dlg = CreateForm<TForm>(nullptr);
  TFormGuard dg{dlg};
  dlg->SetCaption("Settings");
  AddButton(dlg, "OK", mrOk);
  AddButton(dlg, "Cancel", mrCancel);
  int levelInside = -1;
  bool otherEnabledInside = true;
  // The driver must be in place before ShowModal, which blocks. It is called from inside with the
  // open dialog, so the values seen there are stored and checked afterwards.
  TDialogDriverScope driver([&](TCustomForm& f) {
    levelInside = Application->ModalLevel();
    // While a modal is open, the other visible forms are disabled; they must be enabled again when
    // it ends.
    otherEnabledInside = IsWindowEnabled(other->Handle());
    EXPECT_EQ(TDialogDriver::OpenModals(), (std::vector<TCustomForm*>{&f}));
    // The caption is matched without regard to case. The click sets mrOk, which ends the loop.
    EXPECT_TRUE(ClickButton(f, "ok"));
  });
  EXPECT_EQ(dlg->ShowModal(), mrOk);
  EXPECT_EQ(levelInside, 1);
  EXPECT_FALSE(otherEnabledInside);
  EXPECT_TRUE(IsWindowEnabled(other->Handle()));
  EXPECT_EQ(Application->ModalLevel(), 0);
  EXPECT_FALSE(dlg->Visible());
  EXPECT_TRUE(TDialogDriver::OpenModals().empty());
  // A form that is already visible cannot be shown modally.
  EXPECT_THROW(
      {
        other->Show();
        other->ShowModal();
      },
      rtl::EInvalidOperation);
}

// A modal result is also put to OnCloseQuery. A refusal keeps the dialog open until a later answer
// is accepted.
TEST(TCustomForm, OnCloseQueryCanVetoAModalResult) {
  TLifeForm* dlg = CreateForm<TLifeForm>(nullptr);
  TFormGuard guard{dlg};
  dlg->AllowClose = false;
  THangGuard hang(dlg);
  TDialogDriverScope driver([&](TCustomForm& f) {
    f.SetModalResult(mrOk);  // vetoed: the loop goes on
    // The second answer comes as a posted click, as from another window.
    PostMessage(f.Handle(), WM_USER + 7, 0, 0);
  });
  // Runs inside the modal loop when the posted message arrives. It lifts the veto first, so that
  // mrYes gets through where mrOk did not.
  dlg->WindowProc = [dlg, old = dlg->WindowProc](TMessage& m) {
    if (m.Msg == WM_USER + 7) {
      dlg->AllowClose = true;
      dlg->SetModalResult(mrYes);
      return;
    }
    old(m);
  };
  EXPECT_EQ(dlg->ShowModal(), mrYes);
}

// Synchronize blocks the worker until the main thread runs the call. The main thread sits in
// ShowModal, so the modal loop has to serve such calls itself.
TEST(TCustomForm, ModalLoopServesSynchronizeFromAWorker) {
  TForm* dlg = CreateForm<TForm>(nullptr);
  TFormGuard guard{dlg};
  THangGuard hang(dlg);
  // Declared outside the driver, because the thread goes on after the driver has returned.
  std::unique_ptr<rtl::TThread> worker;
  std::atomic<bool> ranOnMain{false};
  TDialogDriverScope driver([&](TCustomForm& f) {
    // Unanswered here: a worker answers through Synchronize while the loop runs.
    worker.reset(rtl::TThread::CreateAnonymousThread([&f, &ranOnMain] {
      rtl::TThread::Synchronize([&] {
        ranOnMain = rtl::MainLoop::IsMainThread();
        f.SetModalResult(mrOk);
      });
    }));
    // The unique_ptr deletes the thread object, so it must not free itself as well. This has to be
    // settled before Start.
    worker->SetFreeOnTerminate(false);
    worker->Start();
  });
  EXPECT_EQ(dlg->ShowModal(), mrOk);
  EXPECT_TRUE(ranOnMain);
  // Waits for the thread to finish before the variables it captured go out of scope.
  worker->WaitFor();
}

TEST(TCustomForm, TerminatingTheApplicationCancelsAModal) {
  TForm* dlg = CreateForm<TForm>(nullptr);
  TFormGuard guard{dlg};
  // Nobody answers the dialog; termination alone ends the loop, and it counts as mrCancel.
  TDialogDriverScope driver([&](TCustomForm&) { Application->Terminate(); });
  EXPECT_EQ(dlg->ShowModal(), mrCancel);
  // Only a reset clears the terminated loop; it also drops the handler that passes loop exceptions to
  // Application, so put that back.
  rtl::MainLoop::ResetForTests();
  Application->HookMainLoop();
}

TEST(TCustomForm, PositionsAndScreenOrder) {
  Screen->SetSize(1000, 800);
  TForm* a = CreateForm<TForm>(nullptr);
  TFormGuard ga{a};
  a->SetPosition(poScreenCenter);
  a->SetBounds(0, 0, 400, 200);
  // Owned by a, so it is centred over a and freed with it, without a guard of its own.
  TForm* b = CreateForm<TForm>(a);
  b->SetPosition(poOwnerFormCenter);
  b->SetBounds(0, 0, 100, 100);
  a->Show();
  // Centred on the 1000 x 800 screen: (1000 - 400) / 2 = 300 and (800 - 200) / 2 = 300.
  EXPECT_EQ(a->BoundsRect(), (TRect{300, 300, 700, 500}));
  b->Show();
  // Centred over a: 300 + (400 - 100) / 2 = 450 and 300 + (200 - 100) / 2 = 350.
  EXPECT_EQ(b->BoundsRect(), (TRect{450, 350, 550, 450}));
  EXPECT_EQ(Screen->ActiveForm(), b);
  // Forms are listed from front to back, so activating one moves it to index 0.
  EXPECT_EQ(Screen->Forms(0), b);
  EXPECT_EQ(Screen->Forms(1), a);
  EXPECT_EQ(GetForegroundWindow(), b->Handle());
  EXPECT_TRUE(SetForegroundWindow(a->Handle()));
  EXPECT_EQ(Screen->ActiveForm(), a);
  EXPECT_EQ(Screen->Forms(0), a);
  b->Show();
  b->Hide();
  // Hiding the active form passes the activation to the next visible one.
  EXPECT_EQ(Screen->ActiveForm(), a);
  // Screen is shared by the tests, so the small size must not stay behind.
  Screen->SetSize(1920, 1080);
}

TEST(TApplication, ExceptionsFromHandlersRunThroughTheLoopReachOnException) {
  struct TCatcher {
    std::vector<std::string> Seen;
    static void OnException(void* self, TObject*, const rtl::Exception& e) {
      static_cast<TCatcher*>(self)->Seen.push_back(std::string(e.ClassName()) + ": " + e.Message());
    }
    static void Throw(void*, TObject*) { throw rtl::EConvertError("bad value"); }
    // Not an rtl exception. It reaches OnException wrapped, with the class name Exception and the
    // same message.
    static void ThrowStd(void*, TObject*) { throw std::runtime_error("plain"); }
  } catcher;
  Application->OnException = TExceptionEvent(&TCatcher::OnException, &catcher);
  TForm* form = CreateForm<TForm>(nullptr);
  TFormGuard guard{form};
  TButton* b = AddButton(form, "Go", mrNone);
  b->OnClick = TNotifyEvent(&TCatcher::Throw, nullptr);
  // Posted, not sent: the handler then runs from the main loop, which catches what it throws. A
  // direct call would throw into the test.
  PostMessage(b->Handle(), BM_CLICK, 0, 0);
  rtl::TManualClockScope clock;
  auto* timer = new TTimer(form);
  timer->SetInterval(100);
  timer->SetOnTimer(TNotifyEvent(&TCatcher::ThrowStd, nullptr));
  // Handles the posted click and moves the clock by 150, enough for one tick of 100 and so for one
  // exception.
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(150));
  timer->SetEnabled(false);
  // The event holds the address of the local catcher and must be cleared before that goes out of
  // scope.
  Application->OnException = nullptr;
  EXPECT_EQ(catcher.Seen, (std::vector<std::string>{"EConvertError: bad value", "Exception: plain"}));
}

TEST(TTimer, FiresOnTheClockAndMayBeFreedInItsOwnHandler) {
  rtl::TManualClockScope clock;
  struct TCounter {
    int Ticks = 0;
    TTimer* Timer = nullptr;
    static void Tick(void* self, TObject*) { ++static_cast<TCounter*>(self)->Ticks; }
    static void TickAndFree(void* self, TObject* sender) {
      auto* c = static_cast<TCounter*>(self);
      ++c->Ticks;
      // Frees the timer while its own event is running, so the timer must not touch itself after
      // the handler returns.
      static_cast<TTimer*>(sender)->Free();
      c->Timer = nullptr;
    }
  };
  TCounter periodic;
  TTimer t(nullptr);
  t.SetInterval(100);
  t.SetOnTimer(TNotifyEvent(&TCounter::Tick, &periodic));
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(350));
  // 350 covers the ticks at 100, 200 and 300.
  EXPECT_EQ(periodic.Ticks, 3);
  t.SetEnabled(false);
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(500));
  EXPECT_EQ(periodic.Ticks, 3);

  TCounter once;
  once.Timer = new TTimer(nullptr);
  once.Timer->SetInterval(50);
  once.Timer->SetOnTimer(TNotifyEvent(&TCounter::TickAndFree, &once));
  rtl::MainLoop::AdvanceAndPump(std::chrono::milliseconds(500));
  // 500 would be enough for ten ticks of 50, but the first one frees the timer.
  EXPECT_EQ(once.Ticks, 1);
  EXPECT_EQ(once.Timer, nullptr);
}

TEST(TDataModule, CreateAndDestroyEvents) {
  gEvents.clear();
  struct TDm : TDataModule {
    explicit TDm(TComponent* o) : TDataModule(o) {
      // Connected in the constructor for the same reason as in TLifeForm: CreateForm fires
      // OnCreate itself.
      OnCreate = TNotifyEvent([](void*, TObject*) { gEvents.push_back("dm create"); }, nullptr);
      OnDestroy = TNotifyEvent([](void*, TObject*) { gEvents.push_back("dm destroy"); }, nullptr);
    }
  };
  TDm* dm = CreateForm<TDm>(nullptr);
  EXPECT_EQ(Screen->DataModuleCount(), 1);
  dm->Free();
  EXPECT_EQ(Screen->DataModuleCount(), 0);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"dm create", "dm destroy"}));
}

// The manual clock stands still until the worker moves it by 150, past the interval of 100. The
// modal loop then has to notice the due timer, whose handler answers the dialog.
TEST(TCustomForm, ModalLoopKeepsTimersRunning) {
  rtl::TManualClockScope clock;
  TForm* dlg = CreateForm<TForm>(nullptr);
  TFormGuard guard{dlg};
  auto* timer = new TTimer(dlg);
  timer->SetInterval(100);
  timer->SetOnTimer(TNotifyEvent([](void* form, TObject*) { static_cast<TForm*>(form)->SetModalResult(mrRetry); }, dlg));
  std::unique_ptr<rtl::TThread> worker;
  TDialogDriverScope driver([&](TCustomForm&) {
    // The clock moves on another thread while the modal loop waits.
    worker.reset(rtl::TThread::CreateAnonymousThread([] { rtl::Clock::Advance(std::chrono::milliseconds(150)); }));
    worker->SetFreeOnTerminate(false);
    worker->Start();
  });
  EXPECT_EQ(dlg->ShowModal(), mrRetry);
  worker->WaitFor();
}

TEST(TApplication, ExceptionsFromQueuedCallsReachOnExceptionToo) {
  std::string seen;
  // Here self is the string that receives the message, so the event is cleared again below, before
  // the string goes.
  Application->OnException = TExceptionEvent(
      [](void* self, TObject*, const rtl::Exception& e) { *static_cast<std::string*>(self) = e.Message(); }, &seen);
  rtl::MainLoop::Post([] { throw rtl::EInvalidOperation("queued"); });
  ASSERT_TRUE(rtl::MainLoop::PumpUntil([&] { return !seen.empty(); }));
  Application->OnException = nullptr;
  EXPECT_EQ(seen, "queued");
}

// An exception from the driver leaves ShowModal, which must still undo its work: hide the dialog,
// enable the other forms, lower the modal level and drop fsModal.
TEST(TCustomForm, AFailingDriverLeavesNoModalBehind) {
  TForm* other = CreateForm<TForm>(nullptr);
  TFormGuard og{other};
  other->Show();
  TForm* dlg = CreateForm<TForm>(nullptr);
  TFormGuard dg{dlg};
  TDialogDriverScope driver([](TCustomForm&) { throw rtl::EAbort("stop"); });
  EXPECT_THROW(dlg->ShowModal(), rtl::EAbort);
  EXPECT_FALSE(dlg->Visible());
  EXPECT_TRUE(IsWindowEnabled(other->Handle()));
  EXPECT_EQ(Application->ModalLevel(), 0);
  EXPECT_FALSE(dlg->FormState().Contains(fsModal));
}
