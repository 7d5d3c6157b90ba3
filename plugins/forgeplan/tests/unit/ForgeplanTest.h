// What the build manager's unit tests share: the fixture projects copied into a fresh folder, the headless IDE
// that opens them, and a host of the real interface registry whose plug-in service reports a host package path.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Zant.Main.PluginInterfaceRegistry.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "ZantTest.h"
#include "ide/Builder.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"

namespace forgeplantest {

using Lines = std::vector<std::string>;
using rtl::IntfPtr;

template <class T>
IntfPtr<T> Service() {
  IntfPtr<T> s;
  rtl::Supports(ota::BorlandIDEServices, s);
  return s;
}

// The host's plug-in service as the build manager reads it: only the host's file path matters.
class THostInfo : public rtl::TInterfacedObject<zant::plugin::IZantPluginService> {
 public:
  zant::plugin::TZantPluginServiceInfo GetPluginInfos() override {
    zant::plugin::TZantPluginServiceInfo info;
    info.Host.FilePath = HostPath;
    return info;
  }
  std::string HostPath;
};

class TForgeplanTest : public ::testing::Test {
 protected:
  TForgeplanTest() {
    std::filesystem::copy(std::string(ZANT_FORGEPLAN_FIXTURES) + "/projects", FDir.Path(),
                          std::filesystem::copy_options::recursive);
    FIde.Projects().Builder().SetShowProgress(false);
    FRegistry.Add(ota::BorlandIDEServices);
    FRegistry.Add(static_cast<zant::plugin::IZantPluginService*>(FHost.get()));
    InitPlugin(FRegistry.GetInterfaceFunc());
  }
  ~TForgeplanTest() override {
    InitPlugin(zant::plugin::TGetInterface());
    zant::plugin::ClearIDEServices();
    zant::plugin::SetGermanUI(false);
  }

  std::string Path(const std::string& rel) const { return FDir / rel; }
  // Opens the fixture group (or a project into a group of its own).
  void OpenGroup() { ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(Path("Group.groupproj"), false)); }
  IntfPtr<ota::IOTAProjectGroup> Group() { return Service<ota::IOTAModuleServices>()->GetMainProjectGroup(); }
  // The open project of that file name ("App.dproj").
  IntfPtr<ota::IOTAProject> Project(const std::string& fileName) {
    IntfPtr<ota::IOTAProjectGroup> group = Group();
    for (int i = 0; group && i < group->GetProjectCount(); ++i)
      if (rtl::SameText(rtl::ExtractFileName(group->GetProject(i)->GetFileName()), fileName)) return group->GetProject(i);
    return nullptr;
  }
  IntfPtr<ota::IOTAProjectOptionsConfigurations> Configs(const IntfPtr<ota::IOTAProject>& project) {
    return project->GetProjectOptions().As<ota::IOTAProjectOptionsConfigurations>();
  }
  // A configuration node by name, or its node for a platform.
  IntfPtr<ota::IOTABuildConfiguration> Node(const IntfPtr<ota::IOTAProject>& project, const std::string& config,
                                            const std::string& platform = "") {
    auto configs = Configs(project);
    for (int i = 0; i < configs->GetConfigurationCount(); ++i)
      if (rtl::SameText(configs->GetConfiguration(i)->GetName(), config))
        return platform.empty() ? configs->GetConfiguration(i) : configs->GetConfiguration(i)->GetPlatformConfiguration(platform);
    return nullptr;
  }
  // Runs action and answers every message box with OK; the boxes' texts in order.
  template <class F>
  Lines Boxes(F&& action, const std::string& button = "OK") {
    Lines texts;
    vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
      if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) texts.push_back(box->Message());
      vcl::ClickButton(form, button);
    });
    action();
    return texts;
  }

  zant::test::TTempDir FDir{"forgeplan"};
  ide::TestIde FIde;
  zant::host::TPluginInterfaceRegistry FRegistry;
  IntfPtr<THostInfo> FHost{new THostInfo};
};

}  // namespace forgeplantest
