// What every satellite is built on: the InitPlugin and Shutdown exports, the one plug-in object, the host's
// services by GUID, the host log and the event bus.
#pragma once

#include <string>

#include "Zant.Plugin.Contracts.h"
#include "Zant.Plugin.EventBus.h"
#include "rtl/Interface.h"
#include "rtl/Platform.h"
#include "toolsapi/ToolsAPI.h"
#include "vcl/Classes.h"

namespace zant::plugin {

// The base of every satellite's plug-in object. Construction names it "PLUGIN"; InitPlugin then runs Init,
// the concrete class's init hook. Free() runs the done hook Done first, then frees the library's Markdown
// hint object, then the object. (A C++ constructor and destructor cannot call the concrete hooks, hence the
// two steps.) Always free it with Free().
class TPluginBase : public vcl::TObject {
 public:
  TPluginBase();
  ~TPluginBase() override;
  // Init hook: menu items, dock windows, editor views, options pages, IDE notifiers, services; the name.
  virtual void Init() {}
  // Done hook: undoes Init in reverse order. Also runs when Init raised, so it must cope with a partial Init.
  virtual void Done() {}
  void BeforeDestruction() override;
};

// Creates an object of the registered plug-in class (base part only; InitPlugin runs Init).
using TPluginBaseClass = TPluginBase* (*)();
template <class T>
TPluginBaseClass PluginClassOf() {
  return []() -> TPluginBase* { return new T(); };
}

// The satellite's plug-in class; its main unit sets it during unit initialisation:
//   const bool registered = (zant::plugin::PluginClass = zant::plugin::PluginClassOf<TMyPlugin>(), true);
extern TPluginBaseClass PluginClass;

// The object InitPlugin created; nullptr before and after.
TPluginBase* PluginObject();

// The source of every log line and the name in error boxes: "PLUGIN" until the init hook names the plug-in.
void SetPluginName(const std::string& AName);
std::string PluginName();

// The host's answer for IID; nil while no assigned look-up function was handed over (code 0xFFFF or below).
// Any thread.
rtl::IntfPtr<rtl::IInterface> GetHostInterface(const rtl::TGUID& IID);
// The same with the answer in AIntf; true when there is one.
bool GetHostInterface(const rtl::TGUID& IID, rtl::IntfPtr<rtl::IInterface>& AIntf);

// Each asks the host for its GUID and answers only what really supports it, else nil. Any thread.
rtl::IntfPtr<IZantMainFunctions> GetMainFunctions();
rtl::IntfPtr<IZantPluginService> GetPluginService();
rtl::IntfPtr<IZantEventBus> GetEventBus();
rtl::IntfPtr<ota::INTAServices> GetNTAServices();
rtl::IntfPtr<ota::IOTAServices> GetHostWindowService();
rtl::IntfPtr<ota::IOTAModuleServices> GetProjectContextService();
rtl::IntfPtr<ota::IOTAMessageServices> GetMessageModelService();

// The host log with PluginName() as source; nothing when the host offers no IZantMainFunctions. Any thread.
void PluginLogDebug(const std::string& AText);
void PluginLogInfo(const std::string& AText);
void PluginLogWarning(const std::string& AText);
void PluginLogError(const std::string& AText);

// Subscribes every handler in AHandlers, bound to AListener, on the host's event bus; nothing for nil or
// without a bus. A handler without exactly one interface parameter, or whose interface has no GUID, raises
// EInvalidOperation; the handlers before it stay subscribed.
void SubscribeHandlers(vcl::TObject* AListener, const TZantHandlerList& AHandlers);
// Every marked handler of T (T::ZantHandlers(), see ZantSubscribeAttribute).
template <class T>
void SubscribeAll(T* AListener) {
  if (AListener) SubscribeHandlers(AListener, T::ZantHandlers());
}
// Removes every subscription bound to AListener; nothing for nil or without a bus.
void UnsubscribeAll(vcl::TObject* AListener);

}  // namespace zant::plugin

// The exports the host calls (the satellite lists them in its module's EXPORTS). Both catch everything and
// show an error box themselves.
extern "C" ZANT_EXPORT void InitPlugin(const zant::plugin::TGetInterface& GetInterface);
extern "C" ZANT_EXPORT void Shutdown();
