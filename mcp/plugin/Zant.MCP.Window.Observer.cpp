// The window observer thread, its three rules, the modal handlers and the dialog inspection.
#include "Zant.MCP.Window.Observer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Zant.MCP.CoreLog.h"
#include "Zant.MCP.IdeLock.h"
#include "Zant.MCP.ToolCall.h"
#include "rtl/Clock.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"
#include "rtl/Threads.h"
#include "vcl/Controls.h"
#include "vcl/StdCtrls.h"
#include "vcl/WindowCalls.h"
#include "vcl/Windows.h"

namespace zant::mcp {

namespace {

using THandles = std::vector<HWND>;

bool Contains(const THandles& AList, HWND AWnd) { return std::find(AList.begin(), AList.end(), AWnd) != AList.end(); }

class TWindowObserverThread;

struct TObserverState {
  std::mutex Lock;
  TWindowObserverThread* Thread = nullptr;
  HWND MainWindow = nullptr;
  THandles Known;
  // windowless texts last read, per dialog (own lock: read while the observer lock may be held)
  std::mutex VclTextsLock;
  std::vector<std::pair<HWND, std::vector<std::string>>> VclTexts;
  // per-call rule
  bool CallArmed = false;
  std::string CallTool;
  TModalHandler CallHandler;
  bool CallHasOwnHandler = false;
  rtl::TThreadID CallThread = 0;
  bool CallLockWarned = false;
  THandles CallBaseline, CallReported, CallHandled;
  // held rule
  TModalHandler HeldHandler;
  std::string HeldTool;
  int32_t HeldGeneration = 0;
  THandles HeldBaseline, HeldHandled;
  // standing rule
  TModalHandler PendingHandler;
  std::string PendingTool;
  TModalHandler LiveHandler;
  std::string LiveTool;
  THandles StandingBaseline, StandingHandled;
  // When a call last armed its rule, and whether the thread sleeps its long idle wait (only then does a call wake it).
  decltype(rtl::Clock::Steady()) LastArmed{};
  bool SlowWait = false;
};

// After a call the observer keeps looking as often as during one for this long, so that back-to-back calls do
// not each have to wake it.
constexpr auto kArmedLately = std::chrono::seconds(2);

std::atomic<bool> gAlive{false};

struct TObserverStateHolder {
  TObserverState* State = new TObserverState;
  TObserverStateHolder() { gAlive = true; }
  // The module is going away: its thread must not outlive the code it runs, and the state stays for calls
  // that outlived the plug-in's stop and still return through it (the process is ending then).
  ~TObserverStateHolder();
};

TObserverState& State() {
  static TObserverStateHolder holder;
  return *holder.State;
}

uint32_t OwnPid() { return vcl::GetCurrentProcessId(); }

class TWindowObserverThread : public rtl::TThread {
 public:
  TWindowObserverThread() : FWakeUp(false, false) {}
  ~TWindowObserverThread() override {
    Terminate();
    WakeUp();
    if (Started() && !Finished()) WaitFor();
  }
  void WakeUp() { FWakeUp.SetEvent(); }

 protected:
  void Execute() override {
    NameThreadForDebugging("MCP.WindowObserver");
    while (!Terminated()) {
      try {
        RunObserverCycle();
      } catch (const std::exception& e) {
        CoreLogError(std::string("WindowObserver: cycle failed - ") + e.what());
      }
      if (Terminated()) break;
      bool fast;
      TObserverState& s = State();
      {
        std::lock_guard<std::mutex> guard(s.Lock);
        fast = s.CallArmed || s.LiveHandler || s.HeldHandler || rtl::Clock::Steady() - s.LastArmed < kArmedLately;
        s.SlowWait = !fast;
      }
      FWakeUp.WaitFor(fast ? 100 : 1000);
      {
        std::lock_guard<std::mutex> guard(s.Lock);
        s.SlowWait = false;
      }
    }
  }

 private:
  rtl::TEvent FWakeUp;
};

TObserverStateHolder::~TObserverStateHolder() {
  TWindowObserverThread* thread = nullptr;
  {
    std::lock_guard<std::mutex> guard(State->Lock);
    thread = std::exchange(State->Thread, nullptr);
  }
  delete thread;
  gAlive = false;
  if (CallsInFlight() == 0) delete State;
}

void WakeObserver() {
  TObserverState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  if (s.Thread) s.Thread->WakeUp();
}

class TCallRuleHold : public rtl::TInterfacedObject<rtl::IInterface> {
 public:
  explicit TCallRuleHold(int32_t AGeneration) : FGeneration(AGeneration) {}
  ~TCallRuleHold() override {
    if (!gAlive) return;
    std::string cleared;
    {
      TObserverState& s = State();
      std::lock_guard<std::mutex> guard(s.Lock);
      if (s.HeldGeneration == FGeneration && s.HeldHandler) {
        cleared = s.HeldTool;
        s.HeldHandler = nullptr;
        s.HeldTool.clear();
        s.HeldBaseline.clear();
        s.HeldHandled.clear();
      }
    }
    if (!cleared.empty())
      CoreLogDebug(rtl::Format("WindowObserver: held rule of \"%s\" released - its work has ended.", cleared));
  }

 private:
  int32_t FGeneration;
};

std::string StripAmpersands(const std::string& AText) {
  std::string r;
  for (char c : AText)
    if (c != '&') r += c;
  return r;
}

void AddVclCaptions(vcl::TWinControl* AControl, std::vector<std::string>& ATexts) {
  for (int i = 0; i < AControl->ControlCount(); ++i) {
    vcl::TControl* c = AControl->Controls(i);
    // A hidden panel's texts are not on screen: they are no part of what the dialog says.
    if (auto* w = dynamic_cast<vcl::TWinControl*>(c)) {
      if (w->Visible()) AddVclCaptions(w, ATexts);
      continue;
    }
    if (!c || !c->Visible() || !vcl::IsPublishedProp(c, "Caption")) continue;
    const std::string caption = vcl::GetStrProp(c, "Caption");
    if (!rtl::Trim(caption).empty()) ATexts.push_back(caption);
  }
}

// What only the IDE's own controls can tell (labels have no window of their own), read on the main thread
// where the controls live. A main thread that does not come to it within the limit (busy outside any modal
// loop) leaves these texts out, so the inspection never hangs on the IDE.
constexpr auto kVclContentLimit = std::chrono::milliseconds(500);

// The windowless texts last read of each dialog, so that a main thread that is busy later does not lose the
// question of a dialog that was read before (the observer reads each new window while a tool runs).
void RememberVclTexts(HWND AWnd, const std::vector<std::string>& ATexts) {
  TObserverState& s = State();
  std::lock_guard<std::mutex> guard(s.VclTextsLock);
  std::erase_if(s.VclTexts, [&](const auto& e) { return e.first == AWnd || !rtl::IsWindow(e.first); });
  s.VclTexts.emplace_back(AWnd, ATexts);
}

bool RecallVclTexts(HWND AWnd, std::vector<std::string>& ATexts) {
  TObserverState& s = State();
  std::lock_guard<std::mutex> guard(s.VclTextsLock);
  for (const auto& [wnd, texts] : s.VclTexts)
    if (wnd == AWnd) {
      ATexts = texts;
      return true;
    }
  return false;
}

void AddVclContent(HWND AWnd, TDialogInfo& AInfo) {
  auto read = [AWnd] {
    std::vector<std::string> texts;
    if (vcl::TWinControl* form = vcl::FindControl(AWnd)) AddVclCaptions(form, texts);
    return texts;
  };
  if (rtl::MainLoop::IsMainThread()) {
    std::vector<std::string> texts = read();
    RememberVclTexts(AWnd, texts);
    for (auto& t : texts) AInfo.Texts.push_back(std::move(t));
    return;
  }
  struct TPending {
    std::mutex Lock;
    std::condition_variable Done;
    bool Ready = false;
    std::vector<std::string> Texts;
  };
  auto pending = std::make_shared<TPending>();
  const bool posted = rtl::MainLoop::Post([pending, read] {
    std::vector<std::string> texts = read();
    std::lock_guard<std::mutex> guard(pending->Lock);
    pending->Texts = std::move(texts);
    pending->Ready = true;
    pending->Done.notify_all();
  });
  std::vector<std::string> texts;
  bool answered = false;
  if (posted) {
    std::unique_lock<std::mutex> lock(pending->Lock);
    answered = rtl::Clock::WaitUntil(lock, pending->Done, rtl::Clock::Steady() + kVclContentLimit,
                                 [&] { return pending->Ready; });
    if (answered) texts = pending->Texts;
  }
  if (answered) {
    RememberVclTexts(AWnd, texts);
  } else if (RecallVclTexts(AWnd, texts)) {
    AInfo.TextsNote = "The IDE main thread did not answer within 500 ms: the captions of windowless controls "
                      "(labels) are those read earlier from this window.";
  } else {
    AInfo.TextsNote = "The IDE main thread did not answer within 500 ms: the captions of windowless controls "
                      "(labels, often the dialog's question) could not be read - only the texts of windowed controls "
                      "are listed. Retry once the IDE responds.";
  }
  for (auto& t : texts) AInfo.Texts.push_back(std::move(t));
}

void ReadDialogContent(HWND AWnd, TDialogInfo& AInfo) {
  vcl::EnumChildWindows(AWnd, [&](HWND child) {
    if (!vcl::IsWindowVisible(child)) return true;
    const std::string cls = vcl::GetClassName(child).substr(0, 256);
    const std::string text = TAppWindows::SafeWindowText(child);
    const std::string upper = rtl::UpperCase(cls);
    if (upper.find("BUTTON") != std::string::npos || upper.find("BITBTN") != std::string::npos ||
        upper.find("CHECKBOX") != std::string::npos) {
      const auto style = static_cast<vcl::DWORD>(vcl::GetWindowLong(child, vcl::GWL_STYLE)) & 0xF;
      if (style == 7) return true;  // group box
      TDialogButton b;
      b.Handle = child;
      b.Caption = StripAmpersands(text);
      b.Enabled = vcl::IsWindowEnabled(child);
      b.IsDefault = style == 1;
      if (style == 2 || style == 3 || style == 5 || style == 6) b.Kind = dckCheckBox;
      else if (style == 4 || style == 9) b.Kind = dckRadio;
      if (b.Kind != dckButton) {
        uintptr_t state = 0;
        if (vcl::SendMessageTimeout(child, vcl::BM_GETCHECK, 0, 0, vcl::SMTO_ABORTIFHUNG, 200, &state) != 0)
          b.Checked = static_cast<int32_t>(state);
      }
      AInfo.Buttons.push_back(std::move(b));
      return true;
    }
    if (upper == "STATIC" || upper.find("STATICTEXT") != std::string::npos || upper.find("EDIT") != std::string::npos ||
        upper.find("MEMO") != std::string::npos) {
      if (!rtl::Trim(text).empty()) AInfo.Texts.push_back(text);
    }
    return true;
  });
  AddVclContent(AWnd, AInfo);
}

std::string ModalSuffix(HWND AWnd, HWND AMain) { return IsModalWindow(AWnd, AMain) ? " [modal]" : ""; }

}  // namespace

// --- observer control --------------------------------------------------------------------------------

void StartWindowObserver() {
  {
    TObserverState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (s.Thread) return;
    s.Thread = new TWindowObserverThread();
    s.Thread->Start();
  }
  CoreLogInfo("WindowObserver: started (idle).");
}

void StopWindowObserver() {
  TWindowObserverThread* thread = nullptr;
  {
    TObserverState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    thread = std::exchange(s.Thread, nullptr);
    s.CallArmed = false;
    s.CallTool.clear();
    s.CallHandler = nullptr;
    s.CallHasOwnHandler = false;
    s.CallBaseline.clear();
    s.CallReported.clear();
    s.CallHandled.clear();
    s.HeldHandler = nullptr;
    s.HeldTool.clear();
    s.HeldBaseline.clear();
    s.HeldHandled.clear();
  }
  if (!thread) return;
  delete thread;  // terminates, wakes and waits
  CoreLogInfo("WindowObserver: stopped.");
}

bool WindowObserverRunning() {
  TObserverState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.Thread != nullptr;
}

// --- rules -------------------------------------------------------------------------------------------

void ArmCallRule(const std::string& AToolName, const TModalHandler& AHandler) {
  {
    TObserverState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.CallArmed = true;
    s.CallTool = AToolName;
    s.CallHasOwnHandler = static_cast<bool>(AHandler);
    s.CallHandler = AHandler ? AHandler : ModalHandlers::LogOnly();
    s.CallThread = rtl::TThread::CurrentThreadId();
    s.CallLockWarned = false;
    s.CallBaseline = s.Known;
    s.CallReported.clear();
    s.CallHandled.clear();
    s.LastArmed = rtl::Clock::Steady();
    // A thread already looking often sees the rule within its short wait.
    if (s.SlowWait && s.Thread) s.Thread->WakeUp();
  }
}

void DisarmCallRule() {
  TObserverState& s = State();
  std::lock_guard<std::mutex> guard(s.Lock);
  s.CallArmed = false;
  s.CallTool.clear();
  s.CallHandler = nullptr;
  s.CallHasOwnHandler = false;
  s.CallThread = 0;
  s.CallBaseline.clear();
  s.CallReported.clear();
  s.CallHandled.clear();
}

rtl::IntfPtr<rtl::IInterface> HoldCallRule() {
  std::string replaced, tool;
  rtl::IntfPtr<rtl::IInterface> hold;
  {
    TObserverState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (!s.CallArmed || !s.CallHasOwnHandler) return nullptr;
    if (s.HeldHandler) replaced = s.HeldTool;
    ++s.HeldGeneration;
    s.HeldHandler = s.CallHandler;
    s.HeldTool = s.CallTool;
    s.HeldBaseline = s.CallBaseline;
    s.HeldHandled = s.CallHandled;
    s.CallHandler = ModalHandlers::LogOnly();
    s.CallHasOwnHandler = false;
    tool = s.CallTool;
    hold = rtl::IntfPtr<rtl::IInterface>(new TCallRuleHold(s.HeldGeneration));
  }
  if (!replaced.empty())
    CoreLogWarning(rtl::Format(
        "WindowObserver: the held rule of \"%s\" was replaced by the one of \"%s\" before its work had ended.",
        replaced, tool));
  CoreLogDebug(rtl::Format("WindowObserver: rule of \"%s\" stays armed until its work has ended.", tool));
  WakeObserver();
  return hold;
}

void ArmStandingRule(const std::string& AToolName, const TModalHandler& AHandler) {
  if (!AHandler) {
    ClearStandingRule();
    return;
  }
  {
    TObserverState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.PendingHandler = AHandler;
    s.PendingTool = AToolName;
  }
  CoreLogDebug(rtl::Format(
      "WindowObserver: standing rule armed by \"%s\", waiting for the debugger to report a process.", AToolName));
}

void ActivateStandingRule() {
  std::string tool;
  {
    TObserverState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (!s.PendingHandler) return;
    s.LiveHandler = std::exchange(s.PendingHandler, nullptr);
    s.LiveTool = std::exchange(s.PendingTool, {});
    s.StandingBaseline = s.Known;
    s.StandingHandled.clear();
    tool = s.LiveTool;
  }
  CoreLogDebug(rtl::Format("WindowObserver: standing rule of \"%s\" is now live.", tool));
  WakeObserver();
}

void DiscardPendingStandingRule() {
  std::string tool;
  {
    TObserverState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (!s.PendingHandler) return;
    s.PendingHandler = nullptr;
    tool = std::exchange(s.PendingTool, {});
  }
  CoreLogDebug(rtl::Format("WindowObserver: pending standing rule of \"%s\" discarded - no debug process appeared.",
                           tool));
}

void ClearStandingRule() {
  std::string text;
  {
    TObserverState& s = State();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (s.LiveHandler) text = "\"" + s.LiveTool + "\"";
    else if (s.PendingHandler) text = "\"" + s.PendingTool + " (nur vorgemerkt)\"";
    else return;
    s.LiveHandler = s.PendingHandler = nullptr;
    s.LiveTool.clear();
    s.PendingTool.clear();
    s.StandingBaseline.clear();
    s.StandingHandled.clear();
  }
  CoreLogDebug("WindowObserver: standing rule of " + text + " cleared.");
}

void RunObserverCycle() {
  const std::vector<TAppWindowInfo> windows = TAppWindows::EnumProcessWindows(OwnPid());
  TObserverState& s = State();
  HWND mainWnd;
  bool callArmed, hasOwn, lockWarned;
  std::string callTool, liveTool, heldTool;
  TModalHandler callHandler, liveHandler, heldHandler;
  rtl::TThreadID callThread;
  int32_t heldGeneration;
  THandles standingBaseline, standingHandled;
  {
    std::lock_guard<std::mutex> guard(s.Lock);
    if (!s.MainWindow || !rtl::IsWindow(s.MainWindow)) {
      s.MainWindow = nullptr;
      for (const auto& w : windows)
        if (w.IsMain) s.MainWindow = w.Handle;
    }
    s.Known.clear();
    for (const auto& w : windows) s.Known.push_back(w.Handle);
    mainWnd = s.MainWindow;
    callArmed = s.CallArmed;
    hasOwn = s.CallHasOwnHandler;
    lockWarned = s.CallLockWarned;
    callTool = s.CallTool;
    callHandler = s.CallHandler;
    callThread = s.CallThread;
    liveHandler = s.LiveHandler;
    liveTool = s.LiveTool;
    standingBaseline = s.StandingBaseline;
    standingHandled = s.StandingHandled;
    heldHandler = s.HeldHandler;
    heldTool = s.HeldTool;
    heldGeneration = s.HeldGeneration;
  }

  for (const auto& w : windows) {
    if (w.Handle == mainWnd) continue;
    if (callArmed) {
      bool first = false, tryIt = false;
      {
        std::lock_guard<std::mutex> guard(s.Lock);
        // The call may have ended since the copy: its lists are gone then.
        if (s.CallArmed && s.CallTool == callTool && s.CallThread == callThread) {
          const bool isNew = !Contains(s.CallBaseline, w.Handle);
          first = isNew && !Contains(s.CallReported, w.Handle);
          if (first) s.CallReported.push_back(w.Handle);
          tryIt = isNew && hasOwn && !Contains(s.CallHandled, w.Handle);
        }
      }
      if (first) {
        CoreLogInfo(rtl::Format("WindowObserver: window appeared during \"%s\": %s (\"%s\")%s", callTool,
                                w.WindowClass, w.Title, ModalSuffix(w.Handle, mainWnd)));
        if (hasOwn && !lockWarned) {
          const TIdeLockState lock = GetIdeLockState();
          if (!lock.Held || lock.OwnerThreadId != callThread) {
            lockWarned = true;
            {
              std::lock_guard<std::mutex> guard(s.Lock);
              s.CallLockWarned = true;
            }
            CoreLogWarning(rtl::Format(
                "WindowObserver: \"%s\" acts on a dialog without holding the IDE lock - add AcquireIdeLock to "
                "this tool.",
                callTool));
          }
        }
      }
      if (tryIt) {
        try {
          if (callHandler(w)) {
            std::lock_guard<std::mutex> guard(s.Lock);
            if (s.CallArmed) s.CallHandled.push_back(w.Handle);
          }
        } catch (const std::exception& e) {
          CoreLogError(std::string("WindowObserver: handler failed - ") + e.what());
        }
      }
    }
    if (liveHandler && !Contains(standingBaseline, w.Handle) && !Contains(standingHandled, w.Handle)) {
      try {
        if (liveHandler(w)) {
          standingHandled.push_back(w.Handle);
          std::lock_guard<std::mutex> guard(s.Lock);
          if (s.LiveHandler) s.StandingHandled.push_back(w.Handle);
        }
      } catch (const std::exception& e) {
        CoreLogError(std::string("WindowObserver: standing rule failed - ") + e.what());
      }
    }
    if (heldHandler) {
      bool tryHeld;
      {
        std::lock_guard<std::mutex> guard(s.Lock);
        tryHeld = s.HeldGeneration == heldGeneration && s.HeldHandler && !Contains(s.HeldBaseline, w.Handle) &&
                  !Contains(s.HeldHandled, w.Handle);
      }
      if (tryHeld) {
        try {
          if (heldHandler(w)) {
            std::lock_guard<std::mutex> guard(s.Lock);
            if (s.HeldGeneration == heldGeneration) s.HeldHandled.push_back(w.Handle);
          }
        } catch (const std::exception& e) {
          CoreLogError(std::string("WindowObserver: held rule failed - ") + e.what());
        }
      }
    }
  }
}

// --- modal handlers ----------------------------------------------------------------------------------------

namespace ModalHandlers {

TModalHandler LogOnly() {
  return [](const TAppWindowInfo&) { return false; };
}

TModalHandler ClickButton(const std::string& AButtonCaption, const std::string& AWindowClass) {
  auto lastNoted = std::make_shared<std::atomic<HWND>>(nullptr);
  return [AButtonCaption, AWindowClass, lastNoted](const TAppWindowInfo& w) {
    if (!AWindowClass.empty() && !rtl::SameText(w.WindowClass, AWindowClass)) return false;
    std::string error;
    if (ClickDialogButton(w.Handle, AButtonCaption, error)) {
      CoreLogInfo(rtl::Format("WindowObserver: clicked \"%s\" in %s (\"%s\").", AButtonCaption, w.WindowClass,
                              w.Title));
      return true;
    }
    if (lastNoted->exchange(w.Handle) != w.Handle)
      CoreLogInfo(rtl::Format("WindowObserver: waiting in %s (\"%s\") - %s.", w.WindowClass, w.Title, error));
    return false;
  };
}

TModalHandler ContinueDebuggerException() {
  auto lastNoted = std::make_shared<std::atomic<HWND>>(nullptr);
  return [lastNoted](const TAppWindowInfo& w) {
    if (!rtl::SameText(w.WindowClass, "TExceptionNotificationDlg")) return false;
    const TDialogInfo d = DescribeDialog(w);
    std::string texts;
    for (const auto& t : d.Texts) texts += (texts.empty() ? "" : " ") + t;
    for (const char* caption : {"Fortsetzen", "Continue"}) {
      std::string error;
      if (ClickDialogButton(w.Handle, caption, error)) {
        CoreLogWarning("WindowObserver: debugger exception auto-continued. " + texts);
        return true;
      }
    }
    if (lastNoted->exchange(w.Handle) != w.Handle) {
      std::string captions;
      for (const auto& b : d.Buttons) captions += (captions.empty() ? "" : ", ") + b.Caption;
      CoreLogWarning(rtl::Format(
          "WindowObserver: debugger exception dialog is open, but none of the known continue captions matched. "
          "Available: %s. Message: %s",
          captions, texts));
    }
    return false;
  };
}

}  // namespace ModalHandlers

// --- dialogs -------------------------------------------------------------------------------------------

bool IsModalWindow(HWND AWnd, HWND AMainWnd) {
  HWND owner = vcl::GetWindow(AWnd, vcl::GW_OWNER);
  if (owner && rtl::IsWindow(owner) && !vcl::IsWindowEnabled(owner)) return true;
  return AMainWnd && rtl::IsWindow(AMainWnd) && !vcl::IsWindowEnabled(AMainWnd) && vcl::IsWindowEnabled(AWnd);
}

TDialogInfo DescribeDialog(const TAppWindowInfo& AWindow) {
  TDialogInfo d;
  d.Handle = AWindow.Handle;
  d.WindowClass = AWindow.WindowClass;
  d.Title = AWindow.Title;
  d.Left = AWindow.Left;
  d.Top = AWindow.Top;
  d.Width = AWindow.Width;
  d.Height = AWindow.Height;
  d.Enabled = vcl::IsWindowEnabled(AWindow.Handle);
  d.Modal = IsModalWindow(AWindow.Handle, GetIdeMainWindow());
  ReadDialogContent(AWindow.Handle, d);
  return d;
}

HWND GetIdeMainWindow() {
  TObserverState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.Lock);
    if (s.MainWindow && rtl::IsWindow(s.MainWindow)) return s.MainWindow;
  }
  HWND found = TAppWindows::FindMainWindow(OwnPid());
  std::lock_guard<std::mutex> guard(s.Lock);
  s.MainWindow = found;
  return found;
}

std::vector<TDialogInfo> GetDialogs(bool AAll) {
  std::vector<TDialogInfo> result;
  const HWND mainWnd = GetIdeMainWindow();
  for (const auto& w : TAppWindows::EnumProcessWindows(OwnPid())) {
    // The modal test first: only the windows reported are read in full.
    if (w.Handle == mainWnd || (!AAll && !IsModalWindow(w.Handle, mainWnd))) continue;
    result.push_back(DescribeDialog(w));
  }
  return result;
}

bool FindModalDialog(TDialogInfo& ADialog) {
  ADialog = TDialogInfo{};
  const HWND mainWnd = GetIdeMainWindow();
  if (!mainWnd || vcl::IsWindowEnabled(mainWnd)) return false;
  const std::vector<TDialogInfo> dialogs = GetDialogs(true);
  const HWND popup = vcl::GetLastActivePopup(mainWnd);
  for (const auto& d : dialogs)
    if (d.Handle == popup) {
      ADialog = d;
      return true;
    }
  for (const auto& d : dialogs)
    if (d.Modal) {
      ADialog = d;
      return true;
    }
  return true;
}

bool ClickDialogButton(HWND AWnd, const std::string& ACaption, std::string& AError) {
  AError.clear();
  if (!AWnd || !rtl::IsWindow(AWnd)) {
    AError = rtl::Format("window handle %d does not exist (any more)", reinterpret_cast<uintptr_t>(AWnd));
    return false;
  }
  vcl::DWORD pid = 0;
  vcl::GetWindowThreadProcessId(AWnd, &pid);
  if (pid != OwnPid()) {
    AError = rtl::Format("window handle %d does not belong to the IDE process", reinterpret_cast<uintptr_t>(AWnd));
    return false;
  }
  TDialogInfo d;
  ReadDialogContent(AWnd, d);
  const std::string wanted = StripAmpersands(rtl::Trim(ACaption));
  for (const auto& b : d.Buttons) {
    if (!rtl::SameText(b.Caption, wanted)) continue;
    if (!b.Enabled) {
      AError = rtl::Format("button \"%s\" is disabled", b.Caption);
      return false;
    }
    rtl::PostMessage(b.Handle, vcl::BM_CLICK, 0, 0);
    return true;
  }
  std::string available;
  for (const auto& b : d.Buttons) available += (available.empty() ? "\"" : ", \"") + b.Caption + "\"";
  AError = rtl::Format("no button \"%s\" - available: %s", ACaption, available.empty() ? "(none)" : available);
  return false;
}

}  // namespace zant::mcp
