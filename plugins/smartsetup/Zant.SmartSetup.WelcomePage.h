// The satellite's plug-in for the IDE's welcome page: the creator the page asks for the tile's view.
#pragma once

#include "frame.SmartSetupWelcome.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::smartsetup {

inline constexpr const char* kSmartSetupWelcomeId = "ValdrikSystems.WelcomePage.SmartSetup";

class TSmartSetupWelcomeCreator : public rtl::TInterfacedObject<ota::INTAWelcomePageContentPluginCreator> {
 public:
  ~TSmartSetupWelcomeCreator() override;
  std::string GetPluginID() override { return kSmartSetupWelcomeId; }
  std::string GetPluginName() override;
  bool GetPluginVisible() override { return true; }
  // A view from the welcome page's service with a new tile as its content; made once until DestroyView.
  vcl::TCustomFrame* CreateView() override;
  void DestroyView() override;
  vcl::TCustomFrame* GetView() override { return FView; }
  std::vector<vcl::TGraphic*> GetIcon() override { return {}; }
  int GetIconIndex() override { return FIconIndex; }
  void SetIconIndex(int AIndex) override { FIconIndex = AIndex; }

 private:
  vcl::TCustomFrame* FView = nullptr;  // owned
  int FIconIndex = -1;
};

// Keeps the provider and the commands and registers the tile when the IDE has a welcome page.
void RegisterSmartSetupWelcomePage(TSummaryProvider AProvider, TTileCommand AOpen, TTileCommand ARefresh);
void UnregisterSmartSetupWelcomePage();

}  // namespace zant::smartsetup
