// Loading and binding Portavel.dll, pushing the registrations, starting and stopping the server, notifications.
#include "Zant.MCP.Server.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "Zant.MCP.Config.h"
#include "Zant.MCP.Resource.Skills.h"
#include "Zant.MCP.Resources.Reg.h"
#include "Zant.MCP.SessionContext.h"
#include "Zant.MCP.ToolCall.h"
#include "Zant.MCP.ToolRegistry.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/MainLoop.h"
#include "rtl/Paths.h"
#include "win/Errors.h"
#include "win/Modules.h"

namespace zant::mcp {

using plugin::Loc;

// Runs the MCP server that lives in Portavel.dll: loads the library, binds its entry points, hands
// over tools and resources, and takes it all down again. Start goes through EnsureLoaded and
// PushRegistrations before the server is started; Stop closes the binding to other threads, stops
// the server, waits for running calls and only then frees the library. All of this shares one
// TBinding, whose Bound flag and Users count decide who may call into the library. Port and
// endpoint changes restart a running server, and notifications go out through the same binding.
void ServerLogSink(TCoreLogLevel ALevel, const std::string& AText) {
  switch (ALevel) {
    case TCoreLogLevel::Debug:
      plugin::PluginLogDebug(AText);
      break;
    case TCoreLogLevel::Info:
      plugin::PluginLogInfo(AText);
      FileLogWrite("info", AText);
      break;
    case TCoreLogLevel::Warning:
      plugin::PluginLogWarning(AText);
      FileLogWrite("warning", AText);
      break;
    case TCoreLogLevel::Error:
      plugin::PluginLogError(AText);
      FileLogWrite("error", AText);
      SetLastServerError(AText);
      break;
    // Logged just like Error but without touching the last server error, so a failing call does
    // not show up as a failure of the server.
    case TCoreLogLevel::CallError:
      plugin::PluginLogError(AText);
      FileLogWrite("error", AText);
      break;
  }
}

TTransportLoader DefaultTransportLoader() {
  TTransportLoader l;
  l.LoadLibrary = [](const std::string& name) -> void* { return win::LoadLibrary(name); };
  l.GetProcAddress = [](void* h, const char* name) -> void* {
    return reinterpret_cast<void*>(win::GetProcAddress(static_cast<win::HMODULE>(h), name));
  };
  l.FreeLibrary = [](void* h) { win::FreeLibrary(static_cast<win::HMODULE>(h)); };
  l.LastErrorText = [] { return win::SysErrorMessage(win::GetLastError()); };
  l.FileExists = [](const std::string& path) { return rtl::FileExists(path); };
  l.OwnFolder = [] { return rtl::ExtractFilePath(win::GetModuleFileName(win::HInstance())); };
  return l;
}

namespace {

// The library's entry points and the state of its binding, one per plug-in module.
struct TBinding {
  TTransportLoader Loader = DefaultTransportLoader();
  void* Handle = nullptr;
  // Set by the first load attempt, whatever its outcome. After a failure further starts return
  // false at once, until ForgetBinding clears it.
  bool Attempted = false;
  // Read by any thread: callers from other threads enter as users first, and the unload waits for them.
  std::atomic<bool> Bound{false};
  std::atomic<int> Users{0};
  TMcpInitProc McpInit = nullptr;
  TMcpAddToolProc McpAddTool = nullptr;
  TMcpAddResourceProc McpAddResource = nullptr;
  TMcpRemoveResourceProc McpRemoveResource = nullptr;
  TMcpStartServerProc McpStartServer = nullptr;
  TMcpStopServerProc McpStopServer = nullptr;
  TMcpIsRunningProc McpIsRunning = nullptr;
  TMcpBroadcastProc McpBroadcast = nullptr;
  TMcpClearProc McpClear = nullptr;
  TMcpSetInstructionsProc McpSetInstructions = nullptr;
  TMcpActiveCallsProc McpActiveCalls = nullptr;
  TMcpShutdownProc McpShutdown = nullptr;
  TMcpSessionProtocolProc McpSessionProtocol = nullptr;
  // Owned here until the binding is forgotten, so the object passed to McpInit stays alive while
  // the library is bound.
  std::unique_ptr<TMcpLogSinks> Sinks;

  void ForgetEntries() {
    McpInit = nullptr, McpAddTool = nullptr, McpAddResource = nullptr, McpRemoveResource = nullptr;
    McpStartServer = nullptr, McpStopServer = nullptr, McpIsRunning = nullptr, McpBroadcast = nullptr;
    McpClear = nullptr, McpSetInstructions = nullptr, McpActiveCalls = nullptr, McpShutdown = nullptr;
    McpSessionProtocol = nullptr;
  }
};

TBinding& Binding() {
  static TBinding binding;
  return binding;
}

// Lets another thread use the entry points only while the library stays bound for the whole use.
class TBindingUse {
 public:
  // Counts itself first and reads Bound second. Stop does the reverse, clearing Bound and then
  // waiting for the count, so a user either sees false and backs out or is seen by Stop. Reading
  // the flag first would let the library be freed between the check and the count.
  TBindingUse() {
    TBinding& b = Binding();
    b.Users.fetch_add(1);
    FEntered = b.Bound.load();
    if (!FEntered) b.Users.fetch_sub(1);
  }
  ~TBindingUse() {
    // Only a use that got in gives its count back here; a refused one already did so in the
    // constructor, and a second decrement would spoil the count.
    if (FEntered) Binding().Users.fetch_sub(1);
  }
  explicit operator bool() const { return FEntered; }
  TBindingUse(const TBindingUse&) = delete;
  TBindingUse& operator=(const TBindingUse&) = delete;

 private:
  bool FEntered = false;
};

// Runs the main thread's synchronous and queued calls until done() or the clock passes ADeadline; true when
// done. Off the main thread it only waits. Calls that wait for the main thread can so always finish.
bool ServeMainThreadUntil(const std::function<bool()>& done, rtl::Clock::SteadyTime ADeadline) {
  const bool onMain = rtl::MainLoop::IsMainThread();
  for (;;) {
    // Calls are served before the condition is tested, because done() may depend on work that is
    // waiting for this very thread.
    if (onMain) rtl::CheckSynchronize();
    // Tested before the clock, so a condition that already holds counts as done even when the
    // deadline has passed.
    if (done()) return true;
    if (rtl::Clock::Steady() >= ADeadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

template <class T>
void BindRequired(TBinding& b, T& entry, const char* name) {
  entry = reinterpret_cast<T>(b.Loader.GetProcAddress(b.Handle, name));
  // The exception ends up in EnsureLoaded's handler, which logs it and leaves the library unbound.
  if (!entry) throw rtl::Exception(rtl::Format(Loc("Server.ExportMissing", "Portavel.dll: export \"%s\" not found"), name));
}

template <class T>
void BindOptional(TBinding& b, T& entry, const char* name) {
  // A missing export leaves the entry null, so each caller has to test it before the call.
  entry = reinterpret_cast<T>(b.Loader.GetProcAddress(b.Handle, name));
}

TMcpLogMsgProc PortavelSink(TCoreLogLevel ALevel) {
  return [ALevel](const std::string& text) { CoreLog(ALevel, "[Portavel] " + text); };
}

bool EnsureLoaded() {
  TBinding& b = Binding();
  // Makes repeated starts cheap: a bound library is reused, and a failed attempt is not repeated
  // or logged again by this function.
  if (b.Attempted) return b.Bound.load();
  b.Attempted = true;
  b.Bound = false;
  try {
    const std::string local = b.Loader.OwnFolder() + "Portavel.dll";
    // The copy beside this module is preferred. If it is absent or does not load, the bare name
    // leaves the choice to the system's search order.
    if (b.Loader.FileExists(local)) b.Handle = b.Loader.LoadLibrary(local);
    if (!b.Handle) b.Handle = b.Loader.LoadLibrary("Portavel.dll");
    if (!b.Handle) {
      CoreLogError(rtl::Format(Loc("Server.LoadFailed", "Could not load Portavel.dll (%s)"), b.Loader.LastErrorText()));
      return false;
    }
    BindRequired(b, b.McpInit, "McpInit");
    BindRequired(b, b.McpAddTool, "McpAddTool");
    BindRequired(b, b.McpAddResource, "McpAddResource");
    BindRequired(b, b.McpRemoveResource, "McpRemoveResource");
    BindRequired(b, b.McpStartServer, "McpStartServer");
    BindRequired(b, b.McpStopServer, "McpStopServer");
    BindRequired(b, b.McpIsRunning, "McpIsRunning");
    BindRequired(b, b.McpBroadcast, "McpBroadcast");
    BindRequired(b, b.McpClear, "McpClear");
    BindOptional(b, b.McpSetInstructions, "McpSetInstructions");
    BindOptional(b, b.McpActiveCalls, "McpActiveCalls");
    BindOptional(b, b.McpShutdown, "McpShutdown");
    BindOptional(b, b.McpSessionProtocol, "McpSessionProtocol");
    b.Sinks = std::make_unique<TMcpLogSinks>(TMcpLogSinks{PortavelSink(TCoreLogLevel::Debug),
                                                          PortavelSink(TCoreLogLevel::Info),
                                                          PortavelSink(TCoreLogLevel::Warning),
                                                          PortavelSink(TCoreLogLevel::Error)});
    // Passes the contract version this module was built with, and must succeed before anything
    // else is called. A refusal leaves Bound false, so no other thread gets to the entry points.
    if (!b.McpInit(*b.Sinks, McpContractVersion)) {
      CoreLogError(rtl::Format(Loc("Server.AbiMismatch",
                                   "Portavel.dll ABI mismatch (contract v%d expected) - server disabled. Rebuild the "
                                   "DLL and the BPL together with the same RAD Studio version."),
                               McpContractVersion));
      return false;
    }
    // Set last, after the entries are filled and the library has accepted the contract: once other
    // threads read true here, they use the entries without a lock.
    b.Bound = true;
    CoreLogInfo(Loc("Server.Loaded", "Portavel.dll loaded (contract v") + std::to_string(McpContractVersion) + ")");
    return true;
  } catch (const std::exception& e) {
    CoreLogError(Loc("Server.InitError", "Portavel.dll init error: ") + e.what());
    return false;
  }
}

// Forgets the binding, so that the next start loads the library afresh.
void ForgetBinding(TBinding& b) {
  b.Handle = nullptr;
  b.Attempted = false;
  b.Bound = false;
  b.ForgetEntries();
  b.Sinks.reset();
}

}  // namespace

TTransportLoader SetTransportLoader(TTransportLoader ALoader) {
  TBinding& b = Binding();
  // Resets an unbound state only, so a failed attempt with the old loader does not keep the new
  // one from being tried. A bound library keeps its handle and entries.
  if (!b.Bound) ForgetBinding(b);
  // Returns the previous loader, so the caller can put it back later.
  return std::exchange(b.Loader, std::move(ALoader));
}

bool TransportBound() { return Binding().Bound.load(); }

std::string BoundSessionProtocolVersion(const std::string& ASessionId) {
  TBindingUse use;
  // An empty answer also covers an unbound library or one without this export, so it does not
  // prove that the session is closed.
  if (!use || !Binding().McpSessionProtocol) return {};
  return Binding().McpSessionProtocol(ASessionId);
}

void DropClosedSessions() {
  TBindingUse use;
  // Leaves the list alone when the library cannot be asked. Otherwise the empty answers would make
  // every session look closed.
  if (!use || !Binding().McpSessionProtocol) return;
  // A session counts as open as long as the library reports a protocol version for it. The use
  // taken above lasts through the whole sweep, so the library cannot be unloaded halfway.
  SessionList().RemoveClosed([](const std::string& AId) { return !Binding().McpSessionProtocol(AId).empty(); });
}

TMCPServer::TMCPServer()
    : FPort(McpConfig().Port()), FEndpoint(McpConfig().Endpoint()), FAutoStart(McpConfig().AutoStart()) {}

TMCPServer::~TMCPServer() {
  // An exception that left a destructor would end the process, so whatever Stop throws is dropped
  // here.
  try {
    Stop("plugin shutdown");
  } catch (...) {
  }
}

bool TMCPServer::Running() const {
  TBindingUse use;
  return use && Binding().McpIsRunning();
}

std::string TMCPServer::ServerUrl() const { return rtl::Format("http://localhost:%d%s", FPort, FEndpoint); }

int32_t TMCPServer::ToolCount() const { return ToolRegistry().Count(); }

int32_t TMCPServer::ActiveCalls() const {
  TBindingUse use;
  // -1 means the number is unknown, because the library is unbound or lacks the export; 0 means
  // that no call is running.
  return use && Binding().McpActiveCalls ? Binding().McpActiveCalls() : -1;
}

void TMCPServer::Start() {
  if (Running()) return;
  if (!EnsureLoaded()) {
    CoreLogError(Loc("Server.StartAborted", "Start aborted - Portavel.dll not available or incompatible"));
    return;
  }
  try {
    // The counterpart of CloseCallWaits in Stop; it comes before the server starts, so the first
    // calls already find the waits open.
    OpenCallWaits();
    PushRegistrations();
    // When this fails, for instance because the port is taken, the library stays bound. A later
    // Start then skips loading, pushes the registrations again and retries.
    if (Binding().McpStartServer(FPort, FEndpoint)) {
      FStartTime = rtl::Now();
      CoreLogInfo("Server started on " + ServerUrl());
    } else {
      CoreLogError("McpStartServer -> False (Port " + std::to_string(FPort) + " belegt?)");
    }
  } catch (const std::exception& e) {
    CoreLogError(std::string("Start failed: ") + e.what());
  }
}

void TMCPServer::PushRegistrations() {
  TBinding& b = Binding();
  // Empties the library's lists first, so a repeated start does not register everything twice.
  b.McpClear();
  TToolRegistry& registry = ToolRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    TMCPToolDef& d = registry.Items(i);
    TMcpToolDef def;
    def.Name = d.Name;
    def.Description = d.Description;
    def.Title = d.Title;
    def.ReadOnlyHint = d.ReadOnly;
    def.DestructiveHint = d.Destructive;
    def.IdempotentHint = d.Idempotent;
    def.OpenWorldHint = d.OpenWorld;
    def.ReturnType = d.ReturnType;
    for (const TMCPToolParam& p : d.Params())
      def.Params.push_back({p.Name, p.Description, p.ParamType, p.Required, p.EnumValues});
    def.Func = MakeToolFunc(d);
    b.McpAddTool(def);
  }
  CoreLogInfo("Pushed " + std::to_string(registry.Count()) + " tools");
  const std::string base = TResourceRegistry::ResourceBasePath();
  // The folder is created here because ResourceBasePath only computes its name.
  if (!rtl::DirectoryExists(base)) rtl::ForceDirectories(base);
  CoreLogInfo("Resource base path: " + base);
  TResourceRegistry& resources = ResourceRegistry();
  // Only definitions are handed over; the files behind them are read when a client asks for them.
  for (int32_t i = 0; i < resources.Count(); ++i) b.McpAddResource(TransportResourceDef(*resources.Items(i)));
  CoreLogInfo("Pushed " + std::to_string(resources.Count()) + " resources");
  if (b.McpSetInstructions) b.McpSetInstructions(BuildInstructions());
}

bool TMCPServer::AddResourceLive(const TMCPResourceDef* ADef) {
  // A false result means nothing was sent. The definition is not lost if it is in the registry,
  // because the next start pushes all of that.
  if (!ADef || !Binding().McpAddResource || !Running()) return false;
  Binding().McpAddResource(TransportResourceDef(*ADef));
  return true;
}

bool TMCPServer::RemoveResourceLive(const std::string& AUri) {
  if (AUri.empty() || !Binding().McpRemoveResource || !Running()) return false;
  return Binding().McpRemoveResource(AUri);
}

// Running calls often wait for the main thread: the server stops accepting on a helper thread while this
// thread keeps serving them, and the library is released only once no call runs inside it any more. Calls
// that outlive the wait keep the library and its host as they are. When the IDE is closing it will not serve
// them: their waits for it end at once, and so do they.
void TMCPServer::Stop(const std::string& AReason) {
  TBinding& b = Binding();
  if (!b.Bound.load()) return;
  SetLastStopReason(AReason);
  CoreLogInfo(AReason.empty() ? std::string("Stopping server") : "Stopping server (" + AReason + ")");
  if (rtl::MainLoop::Terminated()) CloseCallWaits();
  try {
    // The deadline is fixed before the waits below, so the time they take counts against the time
    // left for running calls to finish.
    const rtl::Clock::SteadyTime deadline = rtl::Clock::Steady() + std::chrono::milliseconds(kUnloadWaitMs);
    // From here on no other thread enters the library; wait for those inside.
    b.Bound = false;
    // This wait has no time limit: a thread that is already inside must leave before the library
    // may go. Serving the main thread meanwhile lets such a thread finish even if it needs this
    // one.
    ServeMainThreadUntil([&] { return b.Users.load() == 0; }, rtl::Clock::SteadyTime::max());
    std::atomic<bool> stopped{false};
    // Exceptions are swallowed inside the thread, where an escaping one would end the process, and
    // the flag is set in either case. Without that the wait below would never finish.
    std::thread stopper([&] {
      try {
        b.McpStopServer();
      } catch (...) {
      }
      stopped = true;
    });
    ServeMainThreadUntil([&] { return stopped.load(); }, rtl::Clock::SteadyTime::max());
    stopper.join();
    // Calls the entry directly, since a TBindingUse would be refused now that Bound is false.
    // Without the optional export the count is taken as 0, and the wait ends at its first check.
    auto running = [&] { return b.McpActiveCalls ? b.McpActiveCalls() : 0; };
    const bool drained = ServeMainThreadUntil([&] { return running() <= 0; }, deadline);
    if (drained) {
      // Clearing and shutting down call into the library, so both have to come before it is freed.
      b.McpClear();
      if (b.McpShutdown) b.McpShutdown();
      b.Loader.FreeLibrary(b.Handle);
      CoreLogInfo(Loc("Server.Unloaded", "Portavel.dll unloaded (FreeLibrary)"));
    } else {
      // Those calls run in this module's code and return into it, whatever the host unloads meanwhile: the
      // module stays loaded until the process ends.
      win::HMODULE self = nullptr;
      // The module is identified by the address of one of its own functions, so its file name does
      // not matter, and the pin flag keeps it loaded whatever later happens to its reference
      // count.
      win::GetModuleHandleEx(win::GET_MODULE_HANDLE_EX_FLAG_PIN | win::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                             reinterpret_cast<const void*>(&ServerLogSink), &self);
      CoreLogWarning(rtl::Format(Loc("Server.NotUnloaded",
                                     "Portavel.dll NOT unloaded: after %d ms there were still %d tool calls running "
                                     "inside the DLL. FreeLibrary would have crashed (A0221)."),
                                 kUnloadWaitMs, running()));
    }
  } catch (const std::exception& e) {
    CoreLogError(std::string("Stop/Unload failed: ") + e.what());
  }
  // Reached after a clean unload, an expired wait and a caught exception alike, so the next Start
  // always begins with a fresh load.
  ForgetBinding(b);
}

void TMCPServer::SetPort(int32_t AValue) {
  if (AValue == FPort) return;
  const bool wasRunning = Running();
  // The server has to stop before the field changes and start after it, because Start and
  // ServerUrl read the port from the field. Setting the same value returns earlier and causes no
  // restart.
  if (wasRunning) Stop("");
  FPort = AValue;
  McpConfig().SetPort(AValue);
  if (wasRunning) Start();
}

void TMCPServer::SetEndpoint(const std::string& AValue) {
  if (AValue == FEndpoint) return;
  const bool wasRunning = Running();
  if (wasRunning) Stop("");
  FEndpoint = AValue;
  McpConfig().SetEndpoint(AValue);
  if (wasRunning) Start();
}

void TMCPServer::SetAutoStart(bool AValue) {
  if (AValue == FAutoStart) return;
  // Only remembers and stores the setting; a running server keeps running and a stopped one stays
  // stopped.
  FAutoStart = AValue;
  McpConfig().SetAutoStart(AValue);
}

void TMCPServer::Broadcast(const std::string& AMethod, const std::string& AParamsText) {
  try {
    {
      // The inner block ends the use before the notify manager runs, so Stop waits only for the
      // library call and not for the delivery that follows. When the server is not running, the
      // return skips both.
      TBindingUse use;
      if (!use || !Binding().McpIsRunning()) return;
      Binding().McpBroadcast(AMethod, AParamsText);
    }
    FNotifyManager.Broadcast(AMethod, AParamsText);
    CoreLogDebug("Broadcast: " + AMethod + (AParamsText.empty() ? std::string() : " " + AParamsText));
  } catch (const std::exception& e) {
    CoreLogError(std::string("Broadcast failed: ") + e.what());
  }
}

void TMCPServer::BroadcastNotification(const std::string& AMethod) { Broadcast(AMethod, std::string()); }

void TMCPServer::BroadcastNotification(const std::string& AMethod, std::unique_ptr<rtl::TJson> AParams) {
  std::string text;
  try {
    // Absent parameters give an empty text. A failure to serialise is logged and ends the call, so
    // no notification goes out without its parameters.
    if (AParams) text = rtl::JsonToString(*AParams);
  } catch (const std::exception& e) {
    CoreLogError(std::string("Broadcast failed: ") + e.what());
    return;
  }
  Broadcast(AMethod, text);
}

void TMCPServer::SendLogMessage(const std::string& ALevel, const std::string& AMessage) {
  // Tested up front to avoid building parameters for nobody; Broadcast checks again, since the
  // server may stop in between.
  if (!Running()) return;
  auto params = std::make_unique<rtl::TJson>(rtl::TJson::object());
  (*params)["level"] = ALevel;
  (*params)["data"] = AMessage;
  BroadcastNotification("notifications/message", std::move(params));
}

std::string TMCPServer::SessionProtocolVersion(const std::string& ASessionId) const {
  return BoundSessionProtocolVersion(ASessionId);
}

}  // namespace zant::mcp
