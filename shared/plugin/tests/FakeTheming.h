// A theming service of the tests' own: the window and info colours, the on/off switch and the style services
// are set by the test, and what the framework asks of it is recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "rtl/Interface.h"
#include "toolsapi/ToolsAPI.h"

namespace frameworktest {

class TFakeStyle : public rtl::TInterfacedObject<ota::IOTAStyleServices> {
 public:
  vcl::TColor GetSystemColor(vcl::TColor color) override {
    if (color == vcl::clWindow) return Window;
    if (color == vcl::clInfoBk) return InfoBack;
    if (color == vcl::clInfoText) return InfoText;
    return 0x808080;
  }
  bool IsDark() override { return false; }
  vcl::TColor Window = 0xFFFFFF, InfoBack = 0xE1FFFF, InfoText = 0x000000;
};

class TFakeTheming : public rtl::TInterfacedObject<ota::IOTAIDEThemingServices> {
 public:
  int AddNotifier(const rtl::IntfPtr<ota::INTAIDEThemingServicesNotifier>& notifier) override {
    Notifiers[FNext] = notifier;
    return FNext++;
  }
  void RemoveNotifier(int index) override { Notifiers.erase(index); }
  std::string GetActiveTheme() override { return "Fake"; }
  bool GetIDEThemingEnabled() override { return Enabled; }
  rtl::IntfPtr<ota::IOTAStyleServices> GetStyleServices() override {
    return HasStyle ? rtl::IntfPtr<ota::IOTAStyleServices>(Style) : nullptr;
  }
  void ApplyTheme(vcl::TComponent* component) override { Applied.push_back(component); }
  void RegisterFormClass(const std::string& name) override { FormClasses.push_back(name); }

  // A theme switch as the IDE announces it.
  void Switch(vcl::TColor window) {
    auto notifiers = Notifiers;
    for (auto& [id, n] : notifiers) n->ChangingTheme();
    Style->Window = window;
    for (auto& [id, n] : notifiers) n->ChangedTheme();
  }

  bool Enabled = true;
  bool HasStyle = true;
  rtl::IntfPtr<TFakeStyle> Style{new TFakeStyle};
  std::map<int, rtl::IntfPtr<ota::INTAIDEThemingServicesNotifier>> Notifiers;
  std::vector<vcl::TComponent*> Applied;
  std::vector<std::string> FormClasses;

 private:
  int FNext = 7;
};

}  // namespace frameworktest
