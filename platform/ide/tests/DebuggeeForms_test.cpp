// The debugged program's windows: its auto-created forms built from their form files with the program's process
// id, the debug script's handlers behind their events, input through SendInput, UI Automation over them, and
// the windows gone with the program.
#include "ide/DebuggeeForms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "ide/Builder.h"
#include "ide/Debugger.h"
#include "ide/Projects.h"
#include "ide/TestIde.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "vcl/StdCtrls.h"
#include "vcl/UIAutomation.h"
#include "vcl/WinInput.h"
#include "vcl/WindowCalls.h"
#include "vcl/Windows.h"

namespace {

using rtl::IntfPtr;

// The event names here must match the handler names in kScript. FocusControl ties lblName to the
// edit, which is how the edit gets its automation name, and btnHello has no Enabled entry, so only
// FormCreate turns it off.
const char* const kForm = R"(object Form1: TForm1
  Left = 0
  Top = 0
  Caption = 'Greeter'
  ClientHeight = 200
  ClientWidth = 300
  OnCreate = FormCreate
  object lblName: TLabel
    Left = 8
    Top = 12
    Width = 40
    Height = 15
    Caption = '&Name:'
    FocusControl = edtName
  end
  object lblOut: TLabel
    Left = 8
    Top = 80
    Width = 200
    Height = 15
    Caption = ''
  end
  object edtName: TEdit
    Left = 60
    Top = 8
    Width = 150
    Height = 23
    TabOrder = 0
    OnChange = edtNameChange
  end
  object btnHello: TButton
    Left = 220
    Top = 8
    Width = 75
    Height = 25
    Caption = '&Hello'
    TabOrder = 1
    OnClick = btnHelloClick
  end
  object chkLoud: TCheckBox
    Left = 8
    Top = 40
    Width = 97
    Height = 17
    Caption = 'Loud'
    TabOrder = 2
  end
  object lstSeen: TListBox
    Left = 8
    Top = 100
    Width = 200
    Height = 80
    ItemHeight = 15
    TabOrder = 3
  end
end
)";

// The steps of a handler run from top to bottom, and an exit step whose condition holds skips the
// rest. For the text " Ada " the trimmed value is not empty, so the button is enabled and a click
// sets "Hello, Ada", but the list receives the text with its blanks. The output step comes after
// the add, so its count includes the new entry.
const char* const kScript = R"({"handlers": {
  "FormCreate": [{"set": "btnHello.Enabled", "value": false}],
  "edtNameChange": [{"set": "btnHello.Enabled", "value": "{edtName.Text|trim|notEmpty}"}],
  "btnHelloClick": [
    {"exit": true, "when": "{edtName.Text|trim|empty}"},
    {"set": "lblOut.Caption", "value": "Hello, {edtName.Text|trim}"},
    {"add": "lstSeen.Items", "value": "{edtName.Text}"},
    {"output": "greeted {lstSeen.Items|count}"}]},
  "statements": [{"file": "", "line": 0, "routine": "TApplication.Run", "idle": true}]})";

class DebuggeeFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = rtl::CreateTempDir("ide-debuggee");
    std::filesystem::copy(std::string(ZANT_IDE_FIXTURES) + "/projects", FDir, std::filesystem::copy_options::recursive);
    rtl::WriteFileAtomic(FDir + "/App/Unit1.dfm", kForm);
    FIde = std::make_unique<ide::TestIde>();
    FIde->Projects().Builder().SetShowProgress(false);
    FIde->Ide().Debugger().SetStandInProgram(ZANT_FAKEPROG);
    IntfPtr<ota::IOTAActionServices> actions;
    rtl::Supports(ota::BorlandIDEServices, actions);
    ASSERT_TRUE(actions->OpenProject(FDir + "/App/App.dproj", false));
    FIde->Ide().Debugger().SetScript(FDir + "/App/App.dproj", ide::TDebugScript::Parse(kScript));
    ASSERT_TRUE(FIde->Ide().Debugger().RunCommand());
    ASSERT_NE(Forms(), nullptr);
    FMain = Forms()->MainForm();
    ASSERT_NE(FMain, nullptr);
  }
  // The debugged program is ended before the IDE goes away, and the directory is removed last,
  // when neither of them needs its files.
  void TearDown() override {
    FIde->Ide().Debugger().Shutdown();
    FIde.reset();
    rtl::RemoveDirTree(FDir);
  }
  IntfPtr<ota::IOTAProcess> Process() {
    IntfPtr<ota::IOTADebuggerServices> debugger;
    rtl::Supports(ota::BorlandIDEServices, debugger);
    return debugger->GetCurrentProcess();
  }
  // Gives null once the program has ended, as the end of the first test checks.
  ide::TDebuggeeForms* Forms() { return FIde->Ide().Debugger().DebuggeeForms(); }
  // Gives null for an unknown name and also for a component of another class; most callers use the
  // result directly, so name and type must match kForm.
  template <class T>
  T* Find(const char* name) {
    return dynamic_cast<T*>(FMain->FindComponent(name));
  }
  // The middle is taken in the control's own coordinates and then converted; for the 75 by 25
  // button that is (37, 12) from its top left corner.
  vcl::TPoint CenterOnScreen(vcl::TControl* c) {
    return c->ClientToScreen({c->Width() / 2, c->Height() / 2});
  }
  // SendInput returns how many events it accepted, so anything less than the full batch fails the
  // test.
  void Send(std::vector<vcl::INPUT> events) {
    ASSERT_EQ(vcl::SendInput(static_cast<vcl::UINT>(events.size()), events.data(), sizeof(vcl::INPUT)), events.size());
  }
  // Sends a virtual key, so the resulting character depends on the Shift state at that moment.
  static vcl::INPUT Key(uint16_t vk, bool up) {
    vcl::INPUT i;
    i.type = vcl::INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = up ? vcl::KEYEVENTF_KEYUP : 0;
    return i;
  }
  // Sends a character instead of a key: with the Unicode flag the code unit travels in wScan and
  // no virtual key is set, so Shift has no influence on it.
  static vcl::INPUT Unicode(char16_t ch, bool up) {
    vcl::INPUT i;
    i.type = vcl::INPUT_KEYBOARD;
    i.ki.wScan = ch;
    i.ki.dwFlags = vcl::KEYEVENTF_UNICODE | (up ? vcl::KEYEVENTF_KEYUP : 0);
    return i;
  }
  // A left click at a screen point, as the input tool sends it: an absolute move over the virtual desk, down, up.
  void ClickAt(vcl::TPoint p, bool twice = false) {
    // Absolute coordinates run from 0 to 65535 across the whole virtual desk, hence the division
    // by the size minus one: on a desk 1920 wide, x = 960 becomes 32785. No desk origin is
    // subtracted, so this holds for a desk that starts at (0, 0).
    const int w = vcl::GetSystemMetrics(vcl::SM_CXVIRTUALSCREEN), h = vcl::GetSystemMetrics(vcl::SM_CYVIRTUALSCREEN);
    // The type is not set for the three mouse events; they rely on INPUT starting out as mouse
    // input.
    vcl::INPUT move;
    move.mi.dx = vcl::MulDiv(p.X, 65535, w - 1);
    move.mi.dy = vcl::MulDiv(p.Y, 65535, h - 1);
    move.mi.dwFlags = vcl::MOUSEEVENTF_MOVE | vcl::MOUSEEVENTF_VIRTUALDESK | vcl::MOUSEEVENTF_ABSOLUTE;
    vcl::INPUT down, up;
    down.mi.dwFlags = vcl::MOUSEEVENTF_LEFTDOWN;
    up.mi.dwFlags = vcl::MOUSEEVENTF_LEFTUP;
    std::vector<vcl::INPUT> events{move, down, up};
    if (twice) events.insert(events.end(), {down, up});
    Send(events);
  }
  // Handles the messages that are waiting; tests call it after Send and before they look at the
  // controls.
  void Pump() { rtl::MainLoop::ProcessMessages(); }

  std::string FDir;
  std::unique_ptr<ide::TestIde> FIde;
  // Borrowed from the running program's forms, so it must not be used after the program has ended.
  vcl::TCustomForm* FMain = nullptr;
};

TEST_F(DebuggeeFormsTest, FormsCarryTheProgramsProcessIdAndRunTheScriptedHandlers) {
  const uint32_t pid = Process()->GetOSProcessId();
  // The handle is kept in a local because FMain can no longer be asked for it after Terminate.
  const vcl::HWND main = FMain->Handle();
  EXPECT_EQ(FMain->ClassName(), "TForm1");
  EXPECT_TRUE(vcl::IsWindowVisible(main));
  EXPECT_EQ(vcl::GetWindowText(main), "Greeter");
  EXPECT_EQ(vcl::GetWindow(main, vcl::GW_OWNER), nullptr);
  vcl::DWORD owner = 0;
  EXPECT_EQ(vcl::GetWindowThreadProcessId(main, &owner), pid);  // the program's main thread
  EXPECT_EQ(owner, pid);
  // Returning true keeps the enumeration going, so every child window is checked. Labels have no
  // window of their own and do not turn up here.
  vcl::EnumChildWindows(main, [&](vcl::HWND child) {
    vcl::DWORD p = 0;
    vcl::GetWindowThreadProcessId(child, &p);
    EXPECT_EQ(p, pid) << vcl::GetClassName(child);
    return true;
  });
  auto* hello = Find<vcl::TButton>("btnHello");
  EXPECT_FALSE(hello->Enabled());  // FormCreate
  // Setting the text runs the change handler at once, with no message processing in between; the
  // same holds for Click below.
  Find<vcl::TEdit>("edtName")->SetText(" Ada ");
  EXPECT_TRUE(hello->Enabled());  // OnChange
  hello->Click();
  EXPECT_EQ(Find<vcl::TLabel>("lblOut")->Caption(), "Hello, Ada");
  EXPECT_EQ(Find<vcl::TListBox>("lstSeen")->Items()->Count(), 1);
  const auto log = FIde->Ide().Debugger().EventLog()->Lines();
  // Only the start of the log line is compared, so whatever follows the output text does not
  // matter.
  EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Debug Output: greeted 1", 0) == 0; }),
            log.end());

  // The program ends: its windows go with it.
  Process()->Terminate();
  EXPECT_FALSE(vcl::IsWindow(main));
  EXPECT_EQ(Forms(), nullptr);
}

TEST_F(DebuggeeFormsTest, SendInputClicksTheWindowUnderTheCursorAndTypesIntoTheFocus) {
  auto* edit = Find<vcl::TEdit>("edtName");
  auto* hello = Find<vcl::TButton>("btnHello");
  ClickAt(CenterOnScreen(edit));
  Pump();
  EXPECT_TRUE(edit->Focused());
  vcl::TPoint cursor;
  ASSERT_TRUE(vcl::GetCursorPos(&cursor));
  EXPECT_EQ(cursor, CenterOnScreen(edit));  // normalising to 0..65535 and back loses nothing
  EXPECT_EQ(vcl::WindowFromPoint(cursor), edit->Handle());

  // The three letters take different routes: B as a Unicode character, O as a plain key, which
  // gives a lower-case o, and B as a key with Shift held down. Shift has to be released at the
  // end, or it would stay down for later input.
  Send({Unicode(u'B', false), Unicode(u'B', true), Key('O', false), Key('O', true), Key(vcl::VK_SHIFT, false),
        Key('B', false), Key('B', true), Key(vcl::VK_SHIFT, true)});
  Pump();
  EXPECT_EQ(edit->Text(), "BoB");
  // The click works only because typing ran the change handler, which enabled the button.
  ClickAt(CenterOnScreen(hello));
  Pump();
  EXPECT_EQ(Find<vcl::TLabel>("lblOut")->Caption(), "Hello, BoB");

  // A disabled child gives its parent: the click reaches the form, not the button.
  edit->SetText("");
  // Emptying the edit disables the button again through the change handler; the next check depends
  // on that.
  ASSERT_FALSE(hello->Enabled());
  EXPECT_EQ(vcl::WindowFromPoint(CenterOnScreen(hello)), FMain->Handle());
  EXPECT_EQ(vcl::WindowFromPoint({-5, -5}), nullptr);
}

TEST_F(DebuggeeFormsTest, ClientScreenConversionAndChildFromPoint) {
  auto* hello = Find<vcl::TButton>("btnHello");
  vcl::TPoint p{0, 0};
  ASSERT_TRUE(vcl::ClientToScreen(FMain->Handle(), &p));
  EXPECT_EQ(p, FMain->ClientOrigin());
  vcl::TPoint back = p;
  ASSERT_TRUE(vcl::ScreenToClient(FMain->Handle(), &back));
  EXPECT_EQ(back, (vcl::TPoint{0, 0}));
  // A value that is no window handle makes the call return false.
  EXPECT_FALSE(vcl::ClientToScreen(reinterpret_cast<vcl::HWND>(uintptr_t{0xdead}), &p));
  // The point is in the form's client coordinates, as ChildWindowFromPointEx expects: two pixels
  // inside the button, at (222, 10).
  const vcl::TPoint inside{hello->Left() + 2, hello->Top() + 2};
  EXPECT_EQ(vcl::ChildWindowFromPointEx(FMain->Handle(), inside, vcl::CWP_ALL), hello->Handle());
  // Disabled (FormCreate) and skipped: the form itself answers.
  EXPECT_EQ(vcl::ChildWindowFromPointEx(FMain->Handle(), inside, vcl::CWP_SKIPDISABLED), FMain->Handle());
  // A point outside the form gives null, whereas a point inside it without a matching child gives
  // the form itself.
  EXPECT_EQ(vcl::ChildWindowFromPointEx(FMain->Handle(), {-20, -40}, vcl::CWP_ALL), nullptr);
}

TEST_F(DebuggeeFormsTest, AnotherThreadsFocusNeedsAttachedInput) {
  auto* edit = Find<vcl::TEdit>("edtName");
  edit->SetFocus();
  // The program's windows report a thread id of their own, so to GetFocus the test's thread is a
  // stranger, even though the same process runs both.
  const vcl::DWORD me = vcl::GetCurrentThreadId();
  const vcl::DWORD program = vcl::GetWindowThreadProcessId(FMain->Handle(), nullptr);
  ASSERT_NE(me, program);
  // The focus belongs to a thread's input queue: the edit has it, but this thread sees none until
  // the two queues are attached.
  EXPECT_EQ(vcl::GetFocus(), nullptr);
  ASSERT_TRUE(vcl::AttachThreadInput(me, program, true));
  EXPECT_EQ(vcl::GetFocus(), edit->Handle());
  EXPECT_TRUE(vcl::AttachThreadInput(me, program, false));
  EXPECT_FALSE(vcl::AttachThreadInput(me, program, false));  // not attached any more
  // A thread cannot be attached to itself.
  EXPECT_FALSE(vcl::AttachThreadInput(me, me, true));
  EXPECT_EQ(vcl::GetFocus(), nullptr);
}

// UI Automation from a worker thread, as the tools use it.
TEST_F(DebuggeeFormsTest, AutomationTreeAndPatternsFromAWorkerThread) {
  // The handle is fetched here on the main thread; the worker reaches the form only through it and
  // through UI Automation.
  const vcl::HWND main = FMain->Handle();
  std::vector<std::string> seen;
  std::string error;
  bool done = false;
  std::thread worker([&] {
    IntfPtr<vcl::IUIAutomation> early;
    EXPECT_EQ(vcl::CreateUIAutomation(early), vcl::CO_E_NOTINITIALIZED);  // COM not set up on this thread
    ASSERT_EQ(vcl::CoInitializeEx(nullptr, vcl::COINIT_MULTITHREADED), vcl::S_OK);
    {
      // The inner block releases every automation pointer before CoUninitialize is called on this
      // thread.
      IntfPtr<vcl::IUIAutomation> uia;
      ASSERT_EQ(vcl::CreateUIAutomation(uia), vcl::S_OK);
      IntfPtr<vcl::IUIAutomationElement> root;
      ASSERT_EQ(uia->ElementFromHandle(main, root), vcl::S_OK);
      IntfPtr<vcl::IUIAutomationTreeWalker> walker;
      uia->get_ControlViewWalker(walker);
      IntfPtr<vcl::IUIAutomationElement> child;
      walker->GetFirstChildElement(root, child);
      while (child) {
        // Each control becomes "id|name|type|state", for example "btnHello|Hello|50000|off".
        std::string name, id;
        int type = 0;
        bool enabled = false;
        child->get_CurrentName(name);
        child->get_CurrentAutomationId(id);
        child->get_CurrentControlType(type);
        child->get_CurrentIsEnabled(enabled);
        seen.push_back(id + "|" + name + "|" + std::to_string(type) + "|" + (enabled ? "on" : "off"));
        // The sibling goes into a fresh pointer, so child stays valid as the argument while the
        // call fills in its result; an empty result ends the loop.
        IntfPtr<vcl::IUIAutomationElement> next;
        walker->GetNextSiblingElement(child, next);
        child = next;
      }
      auto find = [&](const char* id) {
        IntfPtr<vcl::IUIAutomationCondition> cond;
        uia->CreatePropertyCondition(vcl::UIA_AutomationIdPropertyId, id, cond);
        IntfPtr<vcl::IUIAutomationElement> found;
        // A search without a match still returns S_OK and leaves the element empty, so the pointer
        // is what tells whether something was found.
        EXPECT_EQ(root->FindFirst(vcl::TreeScope_Descendants, cond, found), vcl::S_OK);
        return found;
      };
      IntfPtr<rtl::IInterface> pattern;
      find("edtName")->GetCurrentPattern(vcl::UIA_ValuePatternId, pattern);
      auto value = pattern.As<vcl::IUIAutomationValuePattern>();
      ASSERT_TRUE(value);
      // This has to come before the Invoke below: the new text runs the change handler, which
      // enables the button that the form's creation had disabled.
      value->SetValue("Grace");
      std::string text;
      value->get_CurrentValue(text);
      EXPECT_EQ(text, "Grace");
      find("chkLoud")->GetCurrentPattern(vcl::UIA_TogglePatternId, pattern);
      auto toggle = pattern.As<vcl::IUIAutomationTogglePattern>();
      ASSERT_TRUE(toggle);
      toggle->Toggle();
      // Starts as off, so the check below passes only if the call really reports the new state.
      vcl::ToggleState state = vcl::ToggleState_Off;
      toggle->get_CurrentToggleState(state);
      EXPECT_EQ(state, vcl::ToggleState_On);
      find("btnHello")->GetCurrentPattern(vcl::UIA_InvokePatternId, pattern);
      ASSERT_TRUE(pattern.As<vcl::IUIAutomationInvokePattern>());
      pattern.As<vcl::IUIAutomationInvokePattern>()->Invoke();
      // The variable still holds the button's pattern, so this also shows that an unsupported
      // pattern clears it.
      find("edtName")->GetCurrentPattern(vcl::UIA_InvokePatternId, pattern);
      EXPECT_FALSE(pattern);  // an edit is not invoked
      EXPECT_FALSE(find("nosuch"));
    }
    vcl::CoUninitialize();
    done = true;
  });
  // The main thread keeps processing messages while the worker runs; joining straight away would
  // block it until the worker had finished.
  ASSERT_TRUE(FIde->PumpUntil([&] { return done; }));
  // Joined before seen is read, so the worker can no longer be writing to it.
  worker.join();
  // The accelerator marks are gone from the names, and edtName takes its name from the label that
  // points to it. The button is off because the walk came before SetValue. The order is that of
  // the form file.
  EXPECT_EQ(seen, (std::vector<std::string>{"lblName|Name:|50020|on", "lblOut||50020|on", "edtName|Name:|50004|on",
                                            "btnHello|Hello|50000|off", "chkLoud|Loud|50002|on",
                                            "lstSeen||50008|on"}));
  // The invoked click was queued; it runs with the next messages.
  ASSERT_TRUE(FIde->PumpUntil([&] { return Find<vcl::TLabel>("lblOut")->Caption() == "Hello, Grace"; }));
  EXPECT_TRUE(Find<vcl::TCheckBox>("chkLoud")->Checked());
}

TEST(DebuggeeFormHandlers, MalformedHandlersNameThePlace) {
  // Each entry pairs a broken script with the part of the message that names the place, including
  // the index of the step: handlers.A[0] is the first step of handler A. The case with both set
  // and call shows that a step may hold only one action.
  const std::pair<const char*, const char*> kCases[] = {
      {R"({"handlers": []})", "handlers is not an object"},
      {R"({"handlers": {"A": {}}})", "handlers.A is not an array"},
      {R"({"handlers": {"A": [{"set": "x.Text"}]}})", "handlers.A[0].value is missing"},
      {R"({"handlers": {"A": [{"set": "x.Text", "call": "B", "value": 1}]}})", "handlers.A[0] needs exactly one of"},
      {R"({"handlers": {"A": [{"focus": " "}]}})", "handlers.A[0].focus is empty"},
      {R"({"handlers": {"A": [{"exit": false}]}})", "handlers.A[0].exit is not true"},
  };
  for (const auto& [json, message] : kCases) {
    try {
      ide::TDebugScript::Parse(json);
      // Reached only if the script was accepted, which is a failure as well.
      ADD_FAILURE() << json;
    } catch (const rtl::EConvertError& e) {
      // A substring is searched for, so the message may have more text around the place it names.
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << json << ": " << e.what();
    }
  }
}

}  // namespace
