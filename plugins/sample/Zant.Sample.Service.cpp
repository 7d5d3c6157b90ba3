// The sample's service and event listener.
#include "Zant.Sample.Service.h"

#include "Zant.Plugin.Base.h"
#include "Zant.Sample.Settings.h"

namespace zant::sample {

// Gives other satellites the greeting and logs the events that the bus delivers. The settings file
// is read on each GetGreeting call, so a newly saved greeting is returned without a restart.
std::string TSampleService::GetGreeting() { return TSampleSettings::Load().Greeting; }

TSampleListener::TSampleListener() { plugin::SubscribeAll(this); }

TSampleListener::~TSampleListener() { plugin::UnsubscribeAll(this); }

void TSampleListener::OnSampleEvent(const rtl::IntfPtr<ISampleEvent>& AEvent) {
  plugin::PluginLogInfo("Sample event: " + AEvent->GetText());
}

void TSampleListener::OnAnyEvent(const rtl::IntfPtr<plugin::IZantEvent>&) { plugin::PluginLogDebug("Zant event received"); }

}  // namespace zant::sample
