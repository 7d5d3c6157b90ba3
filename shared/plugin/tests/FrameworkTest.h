// What the framework's tests share: a host made of the real interface registry and event bus with recording
// main functions, the headless IDE, and a catcher for the message boxes that come up meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Zant.Main.EventBus.Impl.h"
#include "Zant.Main.PluginInterfaceRegistry.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "ide/TestIde.h"
#include "vcl/Dialogs.h"

namespace frameworktest {

using Lines = std::vector<std::string>;

// The host's functions as a satellite sees them: log lines recorded as "[source] [level] message".
class TRecordingMainFunctions : public rtl::TInterfacedObject<zant::plugin::IZantMainFunctions> {
 public:
  vcl::TMenuItem* AddMenuItem(const std::string&) override { return nullptr; }
  void RegisterInterface(const rtl::IntfPtr<rtl::IInterface>& AIntf) override { Registered.push_back(AIntf); }
  void UnregisterInterface(const rtl::IntfPtr<rtl::IInterface>&) override {}
  void LogDebug(const std::string& s, const std::string& m) override { Add(s, "Debug", m); }
  void LogInfo(const std::string& s, const std::string& m) override { Add(s, "Info", m); }
  void LogWarning(const std::string& s, const std::string& m) override { Add(s, "Warning", m); }
  void LogError(const std::string& s, const std::string& m) override { Add(s, "Error", m); }
  Lines Log;
  std::vector<rtl::IntfPtr<rtl::IInterface>> Registered;

 private:
  void Add(const std::string& s, const std::string& level, const std::string& m) {
    Log.push_back("[" + s + "] [" + level + "] " + m);
  }
};

// Registers the IDE's services object first, then main functions and bus, as the host wizard does. InitPlugin
// is the test's to call; TearDown stops the plug-in and hands an unassigned look-up function back, so that no
// later test meets this host.
class TFrameworkTest : public ::testing::Test {
 protected:
  TFrameworkTest() {
    FRegistry.Add(ota::BorlandIDEServices);
    FRegistry.Add(static_cast<zant::plugin::IZantMainFunctions*>(FMain.get()));
    FRegistry.Add(static_cast<zant::plugin::IZantEventBus*>(FBus.get()));
  }
  void TearDown() override {
    ::Shutdown();
    zant::plugin::PluginClass = nullptr;
    InitPlugin(zant::plugin::TGetInterface());
    zant::plugin::ClearIDEServices();
    zant::plugin::SetGermanUI(false);
  }

  void StartWithHost() { InitPlugin(FRegistry.GetInterfaceFunc()); }

  // Runs action and answers every box it shows with OK; the boxes' texts in order.
  template <class F>
  Lines Boxes(F&& action) {
    Lines texts;
    vcl::TDialogDriverScope answer([&](vcl::TCustomForm& form) {
      if (auto* box = dynamic_cast<vcl::TMessageForm*>(&form)) texts.push_back(box->Message());
      vcl::ClickButton(form, "OK");
    });
    action();
    return texts;
  }

  ide::TestIde FIde;
  zant::host::TPluginInterfaceRegistry FRegistry;
  rtl::IntfPtr<TRecordingMainFunctions> FMain{new TRecordingMainFunctions};
  Lines FBusErrors;
  rtl::IntfPtr<zant::host::TZantEventBus> FBus{new zant::host::TZantEventBus(
      [this](const std::string& s, const std::string& m) { FBusErrors.push_back("[" + s + "] " + m); })};
};

}  // namespace frameworktest
