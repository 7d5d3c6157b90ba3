// The debugger notifier: process start and end, threads, and the exception event.
#include "Zant.MCP.Main.Debugger.h"

#include "Zant.MCP.App.Debuggee.h"
#include "Zant.MCP.App.WindowUtils.h"
#include "Zant.MCP.CoreLog.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Resource.IdeLogs.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.Tool.MessageView.Helper.h"
#include "Zant.MCP.Tools.Helper.Debugger.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Window.Observer.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/RegEx.h"
#include "rtl/Strings.h"

namespace zant::mcp {

namespace {

// Turns debugger notifications into broadcasts to the server's clients, resource-change marks and
// log lines. One object registers itself with the debugger service, then with the processes and
// threads it is told about, and keeps the registration indexes so that it can withdraw them when a
// process or thread ends, or at Shutdown. When a thread reports an exception, the details are
// parsed from the text of the IDE's event log. Without a running server the broadcasts are
// dropped, while the bookkeeping goes on.
const std::string kEventsUri = LogResourceUri("events");

// Null covers three cases: no main object, no server, or a server that is not running. Callers
// then skip the broadcast.
TMCPServer* RunningServer() {
  rtl::IntfPtr<IMain> main = CurrentMain();
  TMCPServer* server = main ? main->GetServer() : nullptr;
  return server && server->Running() ? server : nullptr;
}

void MarkChanged(const std::string& AUri) {
  if (rtl::IntfPtr<IMain> main = CurrentMain()) main->NotifyResourceUpdated(AUri);
}

// Logs an exception instead of letting it travel back into the debugger's notifier call. Steps
// wrapped separately are independent: when one fails, the next still runs.
template <class F>
void Guard(const std::string& APrefix, TCoreLogLevel ALevel, F&& AWork) {
  try {
    AWork();
  } catch (const std::exception& e) {
    CoreLog(ALevel, APrefix + e.what());
  } catch (...) {
    CoreLog(ALevel, APrefix + "unknown exception");
  }
}

}  // namespace

TDebuggerEvents::TDebuggerEvents() {
  if ((FDebugger = plugin::IDEService<ota::IOTADebuggerServices>()))
    FDebuggerIdx = FDebugger->AddNotifier(rtl::IntfPtr<ota::IOTADebuggerNotifier>(this));
}

void TDebuggerEvents::Shutdown() {
  // The indexes are forgotten; the registrations go with their processes and threads, or here.
  auto processes = std::move(FProcessIdxs);
  auto threads = std::move(FThreadIdxs);
  for (auto& [p, r] : threads) Guard("Debug shutdown: ", TCoreLogLevel::Debug, [&] { r.Object->RemoveNotifier(r.Index); });
  for (auto& [p, r] : processes) Guard("Debug shutdown: ", TCoreLogLevel::Debug, [&] { r.Object->RemoveNotifier(r.Index); });
  if (FDebugger && FDebuggerIdx != -1) FDebugger->RemoveNotifier(FDebuggerIdx);
  FDebuggerIdx = -1;
  FDebugger = nullptr;
}

void TDebuggerEvents::AddThread(const rtl::IntfPtr<ota::IOTAThread>& AThread) {
  if (!AThread) return;
  auto& r = FThreadIdxs[AThread.get()];
  // ProcessCreated and ThreadCreated can both bring the same thread. With two registrations left
  // in place, one exception would be broadcast twice.
  if (r.Object) AThread->RemoveNotifier(r.Index);  // registered once per thread
  r.Object = AThread;
  r.Index = AThread->AddNotifier(rtl::IntfPtr<ota::IOTAThreadNotifier>(this));
}

void TDebuggerEvents::ProcessCreated(const rtl::IntfPtr<ota::IOTAProcess>& AProcess) {
  ActivateStandingRule();
  Guard("Debug ProcessCreated (resource updates): ", TCoreLogLevel::Error, [&] {
    MarkChanged(kEventsUri);
    MarkChanged("delphi-ide://logs");
    MarkChanged("delphi-ide://debugger-status");
  });
  // With pid 0 the event below goes out without a processId field.
  const uint32_t pid = TAppWindows::ValidatedOSProcessId(AProcess);
  SetDebuggeePid(pid);
  std::string name;
  // A failure here leaves name empty; the event is still sent, with an empty process field.
  Guard("Debug ProcessCreated (exe, transient - erwartet): ", TCoreLogLevel::Debug,
        [&] { name = rtl::ExtractFileName(AProcess->GetExeName()); });
  Guard("Debug ProcessCreated (event): ", TCoreLogLevel::Error, [&] {
    if (TMCPServer* server = RunningServer()) {
      auto params = std::make_unique<rtl::TJson>(rtl::TJson{{"event", "process_created"}, {"process", name}});
      if (pid != 0) (*params)["processId"] = pid;
      server->BroadcastNotification("debugger/process", std::move(params));
    }
  });
  Guard("Debug ProcessCreated (notifier): ", TCoreLogLevel::Error, [&] {
    if (!AProcess) return;
    auto& r = FProcessIdxs[AProcess.get()];
    if (r.Object) AProcess->RemoveNotifier(r.Index);
    r.Object = AProcess;
    r.Index = AProcess->AddNotifier(rtl::IntfPtr<ota::IOTAProcessNotifier>(this));
    // Picks up threads that already exist at this point; later ones arrive through ThreadCreated.
    for (int i = 0; i < AProcess->GetThreadCount(); ++i) AddThread(AProcess->GetThread(i));
  });
  CoreLogDebug("Debug: Process created - " + name);
}

void TDebuggerEvents::ProcessDestroyed(const rtl::IntfPtr<ota::IOTAProcess>& AProcess) {
  Guard("Debug ProcessDestroyed: ", TCoreLogLevel::Error, [&] {
    ClearStandingRule();
    const uint32_t pid = AProcess ? AProcess->GetOSProcessId() : 0;
    if (pid != 0) ClearDebuggeePidIf(pid);
    // A null process finds nothing here, because ProcessCreated stores no entry for null.
    if (auto it = FProcessIdxs.find(AProcess.get()); it != FProcessIdxs.end()) {
      it->second.Object->RemoveNotifier(it->second.Index);
      FProcessIdxs.erase(it);
    }
    if (TMCPServer* server = RunningServer()) {
      auto params = std::make_unique<rtl::TJson>(rtl::TJson{{"event", "process_destroyed"}});
      if (pid != 0) (*params)["processId"] = pid;
      (*params)["process"] = AProcess ? rtl::ExtractFileName(AProcess->GetExeName()) : std::string();
      server->BroadcastNotification("debugger/process", std::move(params));
    }
    MarkChanged(kEventsUri);
    MarkChanged("delphi-ide://logs");
    MarkChanged("delphi-ide://debugger-status");
    CoreLogDebug("Debug: Process destroyed");
  });
}

void TDebuggerEvents::ThreadCreated(const rtl::IntfPtr<ota::IOTAThread>& AThread) {
  Guard("Debug ThreadCreated: ", TCoreLogLevel::Error, [&] { AddThread(AThread); });
}

void TDebuggerEvents::ThreadDestroyed(const rtl::IntfPtr<ota::IOTAThread>& AThread) {
  Guard("Debug ThreadDestroyed: ", TCoreLogLevel::Error, [&] {
    auto it = FThreadIdxs.find(AThread.get());
    if (it == FThreadIdxs.end()) return;
    // Must come before the erase, as the entry holds both the object and the index needed for the
    // removal.
    it->second.Object->RemoveNotifier(it->second.Index);
    FThreadIdxs.erase(it);
  });
}

void TDebuggerEvents::ThreadNotify(ota::TOTANotifyReason AReason) {
  if (AReason == ota::nrException || AReason == ota::nrFault) BroadcastException();
}

void TDebuggerEvents::BroadcastException() {
  Guard("Debug BroadcastException: ", TCoreLogLevel::Error, [&] {
    std::string raw;
    std::string error;
    std::vector<std::string> lines;
    if (vcl::TComponent* tree = FindEventLogTree(error); tree && ReadMessageViewLines(tree, lines)) {
      // Limits the search to the last five lines, newest first: 12 lines give from = 7 and visit
      // indexes 11 down to 7, 3 lines give from = 0. The loop compares before it decrements, so
      // index 0 is still visited.
      const size_t from = lines.size() > 5 ? lines.size() - 5 : 0;
      for (size_t i = lines.size(); i-- > from;)
        if (rtl::ContainsText(lines[i], "Exception")) {
          raw = lines[i];
          break;
        }
    }
    rtl::TJson j{{"event", "exception"}};
    if (FDebugger)
      if (rtl::IntfPtr<ota::IOTAProcess> process = FDebugger->GetCurrentProcess())
        j["process"] = rtl::ExtractFileName(process->GetExeName());
    // Expects a name without spaces and then the pid in decimal: "Process Demo.exe (1234)" gives
    // processId 1234. Without a match the field is left out.
    if (rtl::TMatch m = rtl::TRegEx::Match(raw, R"((?:Prozess|Process)\s+\S+\s+\((\d+)\))", rtl::roIgnoreCase);
        m.Success())
      j["processId"] = rtl::StrToInt64Def(m.Groups()[1].Value(), 0);
    // The German wording is tried first, then the English one. "Exception class EAbort with
    // message 'Stop'" gives EAbort and Stop; if neither pattern matches, the event carries no
    // class or message.
    rtl::TMatch m = rtl::TRegEx::Match(raw, R"(Exception-Klasse\s+(\S+)\s+mit\s+Meldung\s+'(.+?)')", rtl::roIgnoreCase);
    if (!m.Success())
      m = rtl::TRegEx::Match(raw, R"(Exception class\s+(\S+)\s+with\s+message\s+'(.+?)')", rtl::roIgnoreCase);
    if (m.Success()) {
      j["exceptionClass"] = m.Groups()[1].Value();
      j["exceptionMessage"] = m.Groups()[2].Value();
    }
    if (!raw.empty()) j["raw"] = raw;
    // Sent even when no log line was found; the event then holds its name and, if there is a
    // current process, that process's file name.
    if (TMCPServer* server = RunningServer())
      server->BroadcastNotification("debugger/exception", std::make_unique<rtl::TJson>(std::move(j)));
    MarkChanged(kEventsUri);
    CoreLogInfo("Debug: Exception - " + raw);
  });
}

}  // namespace zant::mcp
