// The window observer's rules, its modal handlers and the dialog inspection, over the headless IDE's windows.
// The tests run the observer's cycle themselves instead of waiting for its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "TestLog.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.Window.Observer.h"
#include "ide/TestIde.h"
#include "rtl/Format.h"
#include "rtl/MainLoop.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/Windows.h"

namespace zant::mcp {
namespace {

// Windows are shown in a headless IDE, a rule is armed, RunObserverCycle is called by hand, and
// the captured log, the handler's call count or the dialog data is compared. A call rule covers
// one tool call and can be held beyond it, while a standing rule is armed first and goes live only
// when activated. Both are process-wide state reached through free functions, so the fixture drops
// them after each test before it deletes its forms. Tests for clicking and inspecting dialogs need
// no rule and use the same forms.
struct TObserverFixture : ::testing::Test {
  ide::TestIde Ide;
  test::TLogCapture Log;

  // The cycle at the end runs before a rule is armed, so the main window already counts as an old
  // window when a test begins.
  TObserverFixture() {
    Ide.Ide().MainForm()->SetBounds(0, 0, 1200, 800);
    Ide.Ide().MainForm()->Show();
    RunObserverCycle();
  }
  // Rules go first because their handlers capture locals of the test body by reference, and those
  // locals are gone by now. The forms go next, while the Ide member still exists: members are
  // destroyed only after this body has run.
  ~TObserverFixture() override {
    DisarmCallRule();
    ClearStandingRule();
    for (auto* f : FForms) delete f;
  }

  // A shown dialog with an OK button; modal as the IDE shows one when AModal (the main window is disabled).
  vcl::TForm* ShowDialog(const std::string& ACaption, bool AModal = false, const std::string& AButton = "&OK") {
    auto* form = vcl::CreateForm<vcl::TForm>(vcl::Application);
    form->SetCaption(ACaption);
    form->SetBounds(100, 100, 300, 150);
    auto* ok = new vcl::TButton(form);
    ok->SetParent(form);
    // Button() looks the control up by this name, so it still finds it when a test passes another
    // caption such as "&Yes".
    ok->SetName("OkButton");
    ok->SetCaption(AButton);
    ok->SetModalResult(vcl::mrOk);
    form->Show();
    // Modality is only imitated here: no modal loop runs, the disabled main window is the whole
    // signal. It stays disabled until a test enables it again, so forms shown later in that test
    // count as modal too.
    if (AModal) vcl::EnableWindow(MainWnd(), false);
    FForms.push_back(form);
    return form;
  }
  HWND MainWnd() { return Ide.Ide().MainForm()->Handle(); }
  // Finds only the button made by ShowDialog. Buttons that a test adds itself have no such name
  // and are reached through their own pointers.
  static vcl::TButton* Button(vcl::TForm* AForm) { return dynamic_cast<vcl::TButton*>(AForm->FindComponent("OkButton")); }

 private:
  // The fixture deletes these forms, so a test must not delete one itself.
  std::vector<vcl::TForm*> FForms;
};

TEST_F(TObserverFixture, NewWindowsAreLoggedOnceAndOldOnesNever) {
  ShowDialog("Before");
  RunObserverCycle();
  // A rule without a handler still logs new windows. "Before" was shown and seen by a cycle before
  // this point, so it must not be reported.
  ArmCallRule("editor_save_all", nullptr);
  RunObserverCycle();
  EXPECT_EQ(Log.Count("window appeared"), 0u);
  ShowDialog("Saving", true);
  RunObserverCycle();
  // The second cycle meets the same window again, and the count must stay at 1.
  RunObserverCycle();
  EXPECT_EQ(Log.Count("window appeared"), 1u);
  EXPECT_EQ(Log.Count("info: WindowObserver: window appeared during \"editor_save_all\": TForm (\"Saving\") [modal]"),
            1u);
  EXPECT_EQ(Log.Count("without holding the IDE lock"), 0u);  // no handler of its own
}

TEST_F(TObserverFixture, HandlerWithoutTheLockIsWarnedOncePerCall) {
  int calls = 0;
  ArmCallRule("ide_run_application", [&](const TAppWindowInfo&) {
    ++calls;
    return false;
  });
  ShowDialog("One");
  ShowDialog("Two");
  // Two dialogs in two cycles make four handler calls, yet the warning belongs to the call and not
  // to the dialog, so it appears once.
  RunObserverCycle();
  RunObserverCycle();
  EXPECT_EQ(Log.Count("warning: WindowObserver: \"ide_run_application\" acts on a dialog without holding the IDE "
                      "lock - add AcquireIdeLock to this tool."),
            1u);
  EXPECT_EQ(calls, 4);  // not handled: tried again every cycle

  DisarmCallRule();
  Log.Clear();
  // The lock is held from before the arming until after the cycle. The log was cleared first, or
  // the warning of the first half would still be counted.
  TIdeLockScope lock("ide_run_application");
  ArmCallRule("ide_run_application", [](const TAppWindowInfo&) { return true; });
  ShowDialog("Three");
  RunObserverCycle();
  EXPECT_EQ(Log.Count("without holding"), 0u);
}

TEST_F(TObserverFixture, ClickButtonWaitsForADisabledButtonThenClicks) {
  TIdeLockScope lock("project_compile");
  // The caption is given without its accelerator mark, so "OK" has to match the button's "&OK".
  // The second argument is the window's class name, as it also appears in the log lines.
  ArmCallRule("project_compile", ModalHandlers::ClickButton("OK", "TForm"));
  vcl::TForm* progress = ShowDialog("Compiling", true);
  Button(progress)->SetEnabled(false);
  RunObserverCycle();
  // A disabled button leaves the dialog unhandled, so each cycle tries again, but the waiting line
  // is written only the first time.
  RunObserverCycle();
  EXPECT_EQ(Log.Count("info: WindowObserver: waiting in TForm (\"Compiling\") - button \"OK\" is disabled."), 1u);
  Button(progress)->SetEnabled(true);
  RunObserverCycle();
  EXPECT_EQ(Log.Count("info: WindowObserver: clicked \"OK\" in TForm (\"Compiling\")."), 1u);
  Ide.Pump();  // the click is posted
  EXPECT_EQ(progress->ModalResult(), vcl::mrOk);
  RunObserverCycle();
  EXPECT_EQ(Log.Count("clicked"), 1u);  // handled: left alone
}

TEST_F(TObserverFixture, HeldRuleOutlivesTheCallUntilItsHoldGoes) {
  int heldCalls = 0;
  ArmCallRule("project_compile", [&](const TAppWindowInfo&) {
    ++heldCalls;
    return false;
  });
  // The returned reference is the hold itself: setting it to nil ends the hold. The handler uses
  // heldCalls by reference, so the counter has to live longer than the hold, which its earlier
  // declaration ensures.
  rtl::IntfPtr<rtl::IInterface> hold = HoldCallRule();
  ASSERT_TRUE(hold);
  EXPECT_EQ(Log.Count("debug: WindowObserver: rule of \"project_compile\" stays armed until its work has ended."), 1u);
  ShowDialog("After");
  RunObserverCycle();
  // The call's rule and the hold exist side by side here, but the handler must run once for the
  // dialog, not once for each.
  EXPECT_EQ(heldCalls, 1);
  EXPECT_EQ(Log.Count("window appeared during \"project_compile\""), 1u);  // the call's rule still logs
  DisarmCallRule();
  RunObserverCycle();
  // The call is over and the handler still runs: it returned false for "After", so the next cycle
  // offers that dialog again.
  EXPECT_EQ(heldCalls, 2);

  ArmCallRule("project_clean", [](const TAppWindowInfo&) { return false; });
  // There is room for one held rule. A second hold pushes out the first with a warning, and from
  // then on only the second reference can release what is held.
  rtl::IntfPtr<rtl::IInterface> second = HoldCallRule();
  EXPECT_EQ(Log.Count("warning: WindowObserver: the held rule of \"project_compile\" was replaced by the one of "
                      "\"project_clean\" before its work had ended."),
            1u);
  DisarmCallRule();
  hold = nullptr;  // the replaced hold clears nothing
  EXPECT_EQ(Log.Count("released"), 0u);
  second = nullptr;
  EXPECT_EQ(Log.Count("debug: WindowObserver: held rule of \"project_clean\" released - its work has ended."), 1u);

  ArmCallRule("no_handler", nullptr);
  // With no handler there is nothing to keep alive, so the hold comes back empty and callers must
  // expect that.
  EXPECT_FALSE(HoldCallRule());
}

TEST_F(TObserverFixture, StandingRuleLifecycle) {
  int calls = 0;
  ShowDialog("Old");
  RunObserverCycle();
  ArmStandingRule("ide_run_application", [&](const TAppWindowInfo& w) {
    ++calls;
    // Only the title "Exception" is handled. The counter rises before the title is compared, so a
    // wrongly offered "Old" or "Pending" would show up in calls as well.
    return w.Title == "Exception";
  });
  ShowDialog("Pending");
  RunObserverCycle();
  EXPECT_EQ(calls, 0);  // pending: no process yet
  ActivateStandingRule();
  RunObserverCycle();
  EXPECT_EQ(calls, 0);  // what existed at activation is left alone
  ShowDialog("Exception");
  RunObserverCycle();
  RunObserverCycle();
  // Two cycles and one call: once the handler returned true, the window is not offered again.
  EXPECT_EQ(calls, 1);
  ClearStandingRule();
  ArmStandingRule("ide_run_application", [](const TAppWindowInfo&) { return false; });
  ClearStandingRule();
  // This rule was never activated. The two calls together add one "cleared" line, whose suffix
  // marks a rule that was still pending, so a call that finds nothing to clear stays silent.
  DiscardPendingStandingRule();
  const auto lines = Log.Lines();
  std::vector<std::string> debug;
  for (const auto& l : lines)
    if (l.rfind("debug: WindowObserver: standing", 0) == 0) debug.push_back(l);
  EXPECT_EQ(debug, (std::vector<std::string>{
                       "debug: WindowObserver: standing rule armed by \"ide_run_application\", waiting for the "
                       "debugger to report a process.",
                       "debug: WindowObserver: standing rule of \"ide_run_application\" is now live.",
                       "debug: WindowObserver: standing rule of \"ide_run_application\" cleared.",
                       "debug: WindowObserver: standing rule armed by \"ide_run_application\", waiting for the "
                       "debugger to report a process.",
                       "debug: WindowObserver: standing rule of \"ide_run_application (nur vorgemerkt)\" cleared."}));
}

TEST_F(TObserverFixture, ClickDialogButtonFindsCaptionsAndExplainsFailures) {
  vcl::TForm* form = ShowDialog("Question", true, "&Yes");
  auto* no = new vcl::TButton(form);
  no->SetParent(form);
  no->SetCaption("No");
  no->SetEnabled(false);
  auto* no2 = new vcl::TButton(form);
  no2->SetParent(form);
  no2->SetCaption("no");
  std::string error;
  // Outer blanks, the accelerator mark and letter case are ignored in the comparison, so " &yes "
  // finds "&Yes".
  EXPECT_TRUE(ClickDialogButton(form->Handle(), " &yes ", error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(ClickDialogButton(form->Handle(), "NO", error));
  EXPECT_EQ(error, "button \"No\" is disabled");  // the first match decides
  EXPECT_FALSE(ClickDialogButton(form->Handle(), "Cancel", error));
  // The list names the captions without accelerator marks and in the order the buttons were
  // created, and it includes the disabled one.
  EXPECT_EQ(error, "no button \"Cancel\" - available: \"Yes\", \"No\", \"no\"");
  EXPECT_FALSE(ClickDialogButton(nullptr, "OK", error));
  EXPECT_EQ(error, "window handle 0 does not exist (any more)");
  vcl::TSimulatedWindow other;
  other.ClassName = "#32770";
  other.Text = "Other program";
  other.ProcessId = 999999;
  // The process id differs from that of the IDE, which is enough for a refusal, whatever buttons
  // the window has. It is not a form of the fixture, so the test destroys it itself.
  HWND foreign = vcl::CreateSimulatedWindow(other);
  EXPECT_FALSE(ClickDialogButton(foreign, "OK", error));
  EXPECT_EQ(error, rtl::Format("window handle %d does not belong to the IDE process", reinterpret_cast<uintptr_t>(foreign)));
  vcl::DestroySimulatedWindow(foreign);
}

TEST_F(TObserverFixture, FindModalDialogNamesTheBlockingDialog) {
  TDialogInfo d;
  EXPECT_FALSE(FindModalDialog(d));
  ShowDialog("Free");
  EXPECT_FALSE(FindModalDialog(d));  // the IDE is not blocked
  // Nothing about the dialog changes here. Disabling the main window alone turns "Free" into the
  // blocking dialog.
  vcl::EnableWindow(MainWnd(), false);
  EXPECT_TRUE(FindModalDialog(d));
  EXPECT_EQ(d.Title, "Free");
  EXPECT_TRUE(d.Modal);
  ASSERT_EQ(d.Buttons.size(), 1u);
  EXPECT_EQ(d.Buttons[0].Caption, "OK");
  EXPECT_EQ(GetDialogs(false).size(), 1u);
  vcl::EnableWindow(MainWnd(), true);
  EXPECT_TRUE(GetDialogs(false).empty());
  // With true the list also takes in dialogs that block nothing; with false, as above, it is empty
  // once the main window is enabled.
  EXPECT_EQ(GetDialogs(true).size(), 1u);
}

TEST_F(TObserverFixture, DialogButtonsCarryTheirKindAndState) {
  vcl::TForm* form = ShowDialog("Options", true);
  Button(form)->SetDefault(true);
  auto* check = new vcl::TCheckBox(form);
  check->SetParent(form);
  check->SetCaption("&Remember");
  check->SetChecked(true);
  auto* radio = new vcl::TRadioButton(form);
  radio->SetParent(form);
  radio->SetCaption("Once");
  TDialogInfo d;
  std::atomic<bool> found{false};
  std::thread request([&] {  // from a request thread, as the tools ask
    FindModalDialog(d);
    found = true;
  });
  // The main thread has to keep pumping while the other thread asks; joining at once would stop it
  // from serving a request that needs the main thread. The flag is atomic because both threads use
  // it, while d is read only after the join.
  ASSERT_TRUE(Ide.PumpUntil([&] { return found.load(); }));
  request.join();
  ASSERT_EQ(d.Buttons.size(), 3u);
  EXPECT_TRUE(d.Buttons[0].IsDefault);
  EXPECT_EQ(d.Buttons[0].Kind, dckButton);
  EXPECT_EQ(d.Buttons[1].Caption, "Remember");
  EXPECT_EQ(d.Buttons[1].Kind, dckCheckBox);
  // Checked is a number and not a bool: 1 for the ticked box, 0 for the radio button that is off.
  EXPECT_EQ(d.Buttons[1].Checked, 1);
  EXPECT_EQ(d.Buttons[2].Kind, dckRadio);
  EXPECT_EQ(d.Buttons[2].Checked, 0);
  vcl::EnableWindow(MainWnd(), true);
}

TEST_F(TObserverFixture, DialogTextsAreThoseOnScreen) {
  vcl::TForm* form = ShowDialog("Project Info", true);
  auto label = [](vcl::TWinControl* AParent, const std::string& ACaption) {
    // For a panel the owner is the form, so its labels belong to the form, while the parent alone
    // decides where they are shown.
    auto* l = new vcl::TLabel(AParent->Owner() ? AParent->Owner() : AParent);
    l->SetParent(AParent);
    l->SetCaption(ACaption);
  };
  auto panel = [&](bool AVisible) {
    auto* p = new vcl::TPanel(form);
    p->SetParent(form);
    // An empty caption keeps the panel itself from adding a text to the expected list.
    p->SetCaption("");
    p->SetVisible(AVisible);
    return p;
  };
  label(form, "The project has 3 units.");
  label(panel(true), "Last compiled today.");
  label(panel(false), "SBOM generation is enabled - compile the project to generate SBOM data.");
  TDialogInfo d;
  ASSERT_TRUE(FindModalDialog(d));
  // The third label is not hidden itself, only its panel is. Visibility therefore has to be judged
  // through the parents, or the SBOM text would be reported although nobody can see it.
  EXPECT_EQ(d.Texts, (std::vector<std::string>{"The project has 3 units.", "Last compiled today."}));
  EXPECT_EQ(d.TextsNote, "");
  vcl::EnableWindow(MainWnd(), true);
}

TEST_F(TObserverFixture, FindModalDialogWithNothingToNameIsEmpty) {
  vcl::EnableWindow(MainWnd(), false);
  TDialogInfo d;
  // True means only that the IDE is blocked. A caller has to look at Handle before it uses the
  // other members, because there may be no dialog to name.
  EXPECT_TRUE(FindModalDialog(d));
  EXPECT_EQ(d.Handle, nullptr);
  vcl::EnableWindow(MainWnd(), true);
}

TEST(WindowObserverThread, StartsAndStopsWithItsLogLines) {
  test::TLogCapture log;
  StartWindowObserver();
  StartWindowObserver();  // once
  EXPECT_TRUE(WindowObserverRunning());
  StopWindowObserver();
  EXPECT_FALSE(WindowObserverRunning());
  // The whole log is compared, so the second start must be silent and the idle thread must write
  // nothing between the two lines.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: WindowObserver: started (idle).",
                                                    "info: WindowObserver: stopped."}));
}

}  // namespace
}  // namespace zant::mcp
