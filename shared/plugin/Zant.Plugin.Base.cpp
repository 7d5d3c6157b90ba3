// The satellite's exports, its one plug-in object and its ways to the host.
#include "Zant.Plugin.Base.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.OTAHelper.MdHint.h"
#include "rtl/Exception.h"
#include "rtl/ModuleTls.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

namespace zant::plugin {

TPluginBaseClass PluginClass = nullptr;

namespace {

TGetInterface GHost;
// Calls into the host from any thread count themselves here. Once the satellite lets go of the host (its
// Shutdown) none begins and those running are waited for: the host may be unloaded as soon as Shutdown returns.
std::atomic<int> GHostUsers{0};
std::atomic<bool> GHostOpen{false};
thread_local int tHostUses ZANT_MODULE_TLS = 0;
TPluginBase* GPlugin = nullptr;
std::mutex GNameLock;
std::string GPluginName;

// The failed step's box: "<what> [<plug-in>]", then the exception's class and message.
void ShowFailure(const std::string& AKey, const std::string& ADefault, std::exception_ptr AError) {
  std::string className = "Exception", message;
  try {
    std::rethrow_exception(AError);
  } catch (const rtl::Exception& e) {
    className = e.ClassName();
    message = e.Message();
  } catch (const std::exception& e) {
    className = detail::ShortTypeName(typeid(e));
    message = e.what();
  } catch (...) {
  }
  try {
    const std::string text = LocFmt(AKey, ADefault, PluginName(), className, message);
    vcl::Application->MessageBox(text, "Zant", vcl::MB_OK | vcl::MB_ICONERROR);
  } catch (...) {
    // Nothing may reach the host, not even a box that failed.
  }
}

// Done, the Markdown hint and the object itself, also when Done raises (which is then raised again).
void FreePlugin(TPluginBase* APlugin) {
  try {
    APlugin->BeforeDestruction();
  } catch (...) {
    delete APlugin;
    throw;
  }
  delete APlugin;
}

class THostUse {
 public:
  THostUse() {
    GHostUsers.fetch_add(1);
    ++tHostUses;
    FOpen = GHostOpen.load();
  }
  ~THostUse() {
    --tHostUses;
    GHostUsers.fetch_sub(1);
  }
  THostUse(const THostUse&) = delete;
  THostUse& operator=(const THostUse&) = delete;
  explicit operator bool() const { return FOpen; }

 private:
  bool FOpen = false;
};

void LetGoOfHost() {
  GHostOpen = false;
  // Uses of this very thread (none in practice) cannot end while it waits.
  while (GHostUsers.load() > tHostUses) std::this_thread::yield();
  GHost.Clear();
}

template <class I>
rtl::IntfPtr<I> HostService() {
  rtl::IntfPtr<I> result;
  rtl::Supports<I>(GetHostInterface(I::IID), result);
  return result;
}

template <void (IZantMainFunctions::*Log)(const std::string&, const std::string&)>
void LogThroughHost(const std::string& AText) {
  // The line goes into the host's code: the host must stay until it is posted.
  THostUse use;
  if (!use) return;
  if (rtl::IntfPtr<IZantMainFunctions> functions = GetMainFunctions()) (functions.get()->*Log)(PluginName(), AText);
}

// Unit initialisation and finalisation of the library.
struct TUnitLifetime {
  TUnitLifetime() { InstallIdeMdHint(); }
  ~TUnitLifetime() {
    // A plug-in object the host did not stop goes now.
    Shutdown();
    SetPluginName("");
    ClearIDEServices();
    LetGoOfHost();
  }
} GUnitLifetime;

}  // namespace

// ---- TPluginBase ----------------------------------------------------------------------------------------

TPluginBase::TPluginBase() { SetPluginName("PLUGIN"); }

TPluginBase::~TPluginBase() = default;

void TPluginBase::BeforeDestruction() {
  std::exception_ptr failure;
  try {
    Done();
  } catch (...) {
    failure = std::current_exception();
  }
  complib::FreeMdHint();
  vcl::TObject::BeforeDestruction();
  if (failure) std::rethrow_exception(failure);
}

TPluginBase* PluginObject() { return GPlugin; }

// ---- names, host look-ups and log ----------------------------------------------------------------------

void SetPluginName(const std::string& AName) {
  std::lock_guard guard(GNameLock);
  GPluginName = AName;
}

std::string PluginName() {
  std::lock_guard guard(GNameLock);
  return GPluginName;
}

rtl::IntfPtr<rtl::IInterface> GetHostInterface(const rtl::TGUID& IID) {
  THostUse use;
  if (!use || !GHost.Assigned()) return nullptr;
  return GHost(IID);
}

bool GetHostInterface(const rtl::TGUID& IID, rtl::IntfPtr<rtl::IInterface>& AIntf) {
  AIntf = GetHostInterface(IID);
  return static_cast<bool>(AIntf);
}

rtl::IntfPtr<IZantMainFunctions> GetMainFunctions() { return HostService<IZantMainFunctions>(); }
rtl::IntfPtr<IZantPluginService> GetPluginService() { return HostService<IZantPluginService>(); }
rtl::IntfPtr<IZantEventBus> GetEventBus() { return HostService<IZantEventBus>(); }
rtl::IntfPtr<ota::INTAServices> GetNTAServices() { return HostService<ota::INTAServices>(); }
rtl::IntfPtr<ota::IOTAServices> GetHostWindowService() { return HostService<ota::IOTAServices>(); }
rtl::IntfPtr<ota::IOTAModuleServices> GetProjectContextService() { return HostService<ota::IOTAModuleServices>(); }
rtl::IntfPtr<ota::IOTAMessageServices> GetMessageModelService() { return HostService<ota::IOTAMessageServices>(); }

void PluginLogDebug(const std::string& AText) { LogThroughHost<&IZantMainFunctions::LogDebug>(AText); }
void PluginLogInfo(const std::string& AText) { LogThroughHost<&IZantMainFunctions::LogInfo>(AText); }
void PluginLogWarning(const std::string& AText) { LogThroughHost<&IZantMainFunctions::LogWarning>(AText); }
void PluginLogError(const std::string& AText) { LogThroughHost<&IZantMainFunctions::LogError>(AText); }

// ---- event bus ------------------------------------------------------------------------------------------

void SubscribeHandlers(vcl::TObject* AListener, const TZantHandlerList& AHandlers) {
  if (!AListener) return;
  rtl::IntfPtr<IZantEventBus> bus = GetEventBus();
  if (!bus) return;
  const std::string className = AListener->ClassName();
  for (const TZantHandlerInfo& handler : AHandlers) {
    if (handler.ParamCount != 1 || !handler.ParamIsInterface || !handler.Code)
      throw rtl::EInvalidOperation(rtl::Format("Zant.EventBus: %s.%s must have exactly one interface parameter.",
                                               className, handler.MethodName));
    if (!handler.ParamHasGuid)
      throw rtl::EInvalidOperation(rtl::Format("Zant.EventBus: the parameter of %s.%s (%s) needs a GUID.", className,
                                               handler.MethodName, handler.ParamTypeName));
    bus->SubscribeHandler(handler.EventGuid, TZantEventHandler(handler.Code, AListener), handler.MethodName);
  }
}

void UnsubscribeAll(vcl::TObject* AListener) {
  if (!AListener) return;
  if (rtl::IntfPtr<IZantEventBus> bus = GetEventBus()) bus->Unsubscribe(AListener);
}

}  // namespace zant::plugin

using namespace zant::plugin;

extern "C" ZANT_EXPORT void InitPlugin(const TGetInterface& GetInterface) {
  GHost = GetInterface;
  GHostOpen = true;
  try {
    SetIDEServices(GetHostInterface(ota::IID_BorlandIDEServices));
    if (PluginClass && !GPlugin) {
      TPluginBase* plugin = PluginClass();
      try {
        plugin->Init();
      } catch (...) {
        try {
          FreePlugin(plugin);
        } catch (...) {
        }
        throw;
      }
      GPlugin = plugin;
    }
  } catch (...) {
    ShowFailure("Plugin.InitFailed", "Plugin initialization failed [%s]\r\n\r\n%s:\r\n%s", std::current_exception());
  }
}

extern "C" ZANT_EXPORT void Shutdown() {
  try {
    TPluginBase* plugin = GPlugin;
    GPlugin = nullptr;
    if (plugin) FreePlugin(plugin);
  } catch (...) {
    ShowFailure("Plugin.ShutdownFailed", "Plugin shutdown failed [%s]\r\n\r\n%s:\r\n%s", std::current_exception());
  }
  // What still runs on other threads (a tool call that outlived the stop) reaches the host no more.
  LetGoOfHost();
}
