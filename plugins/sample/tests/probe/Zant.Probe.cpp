// A second satellite on the framework for the sample's tests: it finds the sample's service by GUID, fails to
// start or stop when ZANT_PROBE_FAIL says so ("init-unnamed", "init", "shutdown"), tells the tests which of the
// framework's getters answer and what the host answers for a GUID, and starts and stops a listener of its own
// on the host's event bus when the tests ask.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.Plugin.Base.h"
#include "Zant.Sample.Contracts.h"
#include "rtl/Exception.h"
#include "vcl/Menus.h"

namespace {

using namespace zant::plugin;

std::string FailureWanted() {
  const char* value = std::getenv("ZANT_PROBE_FAIL");
  return value ? value : "";
}

// Logs what it hears on the bus while it lives.
class TProbeListener : public vcl::TObject {
 public:
  TProbeListener() { SubscribeAll(this); }
  ~TProbeListener() override { UnsubscribeAll(this); }
  void OnSample(const rtl::IntfPtr<zant::sample::ISampleEvent>& AEvent) {
    PluginLogInfo("Probe heard a sample event: " + AEvent->GetText());
  }
  void OnAny(const rtl::IntfPtr<IZantEvent>&) { PluginLogInfo("Probe heard an event"); }
  static TZantHandlerList ZantHandlers() {
    return {ZANT_SUBSCRIBE(TProbeListener, OnSample), ZANT_SUBSCRIBE(TProbeListener, OnAny)};
  }
};

TProbeListener* GListener = nullptr;

class TProbePlugin : public TPluginBase {
 public:
  void Init() override {
    InitUILanguage();
    if (FailureWanted() == "init-unnamed") throw rtl::EInvalidOperation("The probe refuses to start");
    SetPluginName("Probe");
    if (FailureWanted() == "init") throw std::runtime_error("The probe refuses to start");
    if (rtl::IntfPtr<IZantMainFunctions> main = GetMainFunctions()) {
      FItem = main->AddMenuItem("Find the sample service");
      if (FItem) FItem->OnClick = vcl::TNotifyEvent::Bind<&TProbePlugin::FindSample>(this);
    }
    PluginLogInfo("Probe started");
  }
  void Done() override {
    vcl::FreeAndNil(GListener);
    vcl::FreeAndNil(FItem);
    if (FailureWanted() == "shutdown") throw rtl::EInOutError("The probe cannot stop");
  }
  void FindSample(vcl::TObject*) {
    rtl::IntfPtr<zant::sample::ISampleService> sample;
    if (rtl::Supports(GetHostInterface(zant::sample::ISampleService::IID), sample))
      PluginLogInfo("The sample service says: " + sample->GetGreeting());
    else
      PluginLogInfo("No sample service");
  }

 private:
  vcl::TMenuItem* FItem = nullptr;
};

[[maybe_unused]] const bool GRegistered = (PluginClass = PluginClassOf<TProbePlugin>(), true);

}  // namespace

// The getters that answer, by name.
extern "C" ZANT_EXPORT void ProbeAnswers(std::vector<std::string>* out) {
  out->clear();
  auto add = [&](const char* name, bool answered) {
    if (answered) out->push_back(name);
  };
  add("GetMainFunctions", static_cast<bool>(GetMainFunctions()));
  add("GetPluginService", static_cast<bool>(GetPluginService()));
  add("GetEventBus", static_cast<bool>(GetEventBus()));
  add("GetNTAServices", static_cast<bool>(GetNTAServices()));
  add("GetHostWindowService", static_cast<bool>(GetHostWindowService()));
  add("GetProjectContextService", static_cast<bool>(GetProjectContextService()));
  add("GetMessageModelService", static_cast<bool>(GetMessageModelService()));
}

extern "C" ZANT_EXPORT void ProbeHostInterface(const rtl::TGUID* iid, rtl::IntfPtr<rtl::IInterface>* out) {
  *out = GetHostInterface(*iid);
}

// On: a listener subscribes its handlers; off: it unsubscribes them and goes.
extern "C" ZANT_EXPORT void ProbeListen(int AOn) {
  if (AOn && !GListener) GListener = new TProbeListener();
  if (!AOn) vcl::FreeAndNil(GListener);
}
