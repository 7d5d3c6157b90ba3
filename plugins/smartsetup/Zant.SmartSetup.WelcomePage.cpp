// The welcome-page creator and its registration.
#include "Zant.SmartSetup.WelcomePage.h"

#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"

namespace zant::smartsetup {

namespace {
// Puts the Smart Setup tile on the IDE's welcome page and takes it off again. Registration stores
// the summary provider and commands, then hands the page a creator, which builds the frame and its
// tile on request. Without a welcome-page service there is simply no tile.
rtl::IntfPtr<ota::INTAWelcomePagePluginService> WelcomeService() {
  return plugin::IDEService<ota::INTAWelcomePagePluginService>();
}
}  // namespace

TSmartSetupWelcomeCreator::~TSmartSetupWelcomeCreator() { DestroyView(); }

std::string TSmartSetupWelcomeCreator::GetPluginName() { return plugin::Loc("Tile.Name", "TMS Smart Setup"); }

vcl::TCustomFrame* TSmartSetupWelcomeCreator::CreateView() {
  if (FView) return FView;
  rtl::IntfPtr<ota::INTAWelcomePagePluginService> service = WelcomeService();
  if (!service) return nullptr;
  FView = service->CreateCaptionFrame(kSmartSetupWelcomeId, GetPluginName());
  rtl::IntfPtr<ota::INTAWelcomePageCaptionFrame> container;
  // A frame that lacks the container interface is still returned, just without the tile in it.
  if (auto* intf = dynamic_cast<rtl::IInterface*>(FView);
      intf && rtl::Supports<ota::INTAWelcomePageCaptionFrame>(intf, container))
    container->SetClientFrame(new TfrmSmartSetupWelcome(FView));
  return FView;
}

// Also resets the pointer, so a later CreateView builds a new frame and the destructor may call
// this again.
void TSmartSetupWelcomeCreator::DestroyView() { vcl::FreeAndNil(FView); }

void RegisterSmartSetupWelcomePage(TSummaryProvider AProvider, TTileCommand AOpen, TTileCommand ARefresh) {
  SetSummaryProvider(std::move(AProvider));
  SetCommands(std::move(AOpen), std::move(ARefresh));
  if (auto service = WelcomeService())
    service->RegisterPluginCreator(rtl::IntfPtr<ota::INTAWelcomePagePlugin>(new TSmartSetupWelcomeCreator));
}

void UnregisterSmartSetupWelcomePage() {
  // Unregistered first, while the provider and commands are still set.
  if (auto service = WelcomeService()) service->UnRegisterPlugin(kSmartSetupWelcomeId);
  SetSummaryProvider(nullptr);
  SetCommands(nullptr, nullptr);
}

}  // namespace zant::smartsetup
