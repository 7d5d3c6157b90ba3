// The welcome-page panel's creator and registration.
#include "Zant.Main.WelcomePage.h"

#include "Zant.Main.WelcomePage.Caption.h"

namespace zant::host {

// Connects the suite's frames to the IDE's welcome page. Registration stores the row provider and
// hands over a creator, whose CreateView fills a container frame with the caption strip and the
// list.
TZantWelcomePagePluginCreator::~TZantWelcomePagePluginCreator() { DestroyView(); }

vcl::TCustomFrame* TZantWelcomePagePluginCreator::CreateView() {
  if (!FView && ota::WelcomePagePluginService) {
    FView = ota::WelcomePagePluginService->CreateCaptionFrame(ZantWelcomePluginId, ZantWelcomePluginName);
    rtl::IntfPtr<ota::INTAWelcomePageCaptionFrame> container;
    if (auto* intf = dynamic_cast<rtl::IInterface*>(FView);
        intf && rtl::Supports<ota::INTAWelcomePageCaptionFrame>(intf, container)) {
      // FView owns both frames, so freeing it frees them too.
      container->SetCaptionFrame(new TZantWelcomePageCaptionFrame(FView));
      container->SetClientFrame(new TZantWelcomePageFrame(FView));
    }
  }
  return FView;
}

void TZantWelcomePagePluginCreator::DestroyView() {
  // Leaves FView null, so a repeated call does nothing and CreateView can build again.
  vcl::FreeAndNil(FView);
}

void RegisterZantWelcomePage(TGetWelcomePagePlugins AProvider) {
  // Set first, because a list frame reads its rows just once, when constructed.
  SetWelcomePagePluginsProvider(std::move(AProvider));
  if (ota::WelcomePagePluginService)
    ota::WelcomePagePluginService->RegisterPluginCreator(
        rtl::IntfPtr<ota::INTAWelcomePagePlugin>(new TZantWelcomePagePluginCreator));
}

void UnregisterZantWelcomePage() {
  if (ota::WelcomePagePluginService) ota::WelcomePagePluginService->UnRegisterPlugin(ZantWelcomePluginId);
  SetWelcomePagePluginsProvider(nullptr);
}

}  // namespace zant::host
