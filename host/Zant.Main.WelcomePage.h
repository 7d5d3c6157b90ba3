// The suite's panel on the IDE's welcome page: the creator the welcome page asks for its view.
#pragma once

#include "Zant.Main.WelcomePage.View.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::host {

inline constexpr const char* ZantWelcomePluginId = "ValdrikSystems.WelcomePage.Main";
inline constexpr const char* ZantWelcomePluginName = "ZANT Delphi Tools";

class TZantWelcomePagePluginCreator : public rtl::TInterfacedObject<ota::INTAWelcomePageContentPluginCreator> {
 public:
  ~TZantWelcomePagePluginCreator() override;

  std::string GetPluginID() override { return ZantWelcomePluginId; }
  std::string GetPluginName() override { return ZantWelcomePluginName; }
  bool GetPluginVisible() override { return true; }
  // The welcome page's container frame with the caption strip and the list; made once.
  vcl::TCustomFrame* CreateView() override;
  void DestroyView() override;
  vcl::TCustomFrame* GetView() override { return FView; }
  std::vector<vcl::TGraphic*> GetIcon() override { return {}; }
  int GetIconIndex() override { return FIconIndex; }
  void SetIconIndex(int index) override { FIconIndex = index; }

 private:
  vcl::TCustomFrame* FView = nullptr;  // owned
  int FIconIndex = -1;
};

// Keeps AProvider for the list and registers the panel when the IDE has a welcome page. Main thread.
void RegisterZantWelcomePage(TGetWelcomePagePlugins AProvider);
// Unregisters the panel when the IDE has a welcome page, then clears the provider.
void UnregisterZantWelcomePage();

}  // namespace zant::host
