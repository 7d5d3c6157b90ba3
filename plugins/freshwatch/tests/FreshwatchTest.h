// What the monitor's and the notifier's tests share: the headless IDE with a host made of the real interface
// registry and recording main functions, a manual clock, a project folder, and a way to hand changes to the
// monitor as the file system monitor would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Zant.Freshwatch.ProjectMonitor.h"
#include "Zant.Main.PluginInterfaceRegistry.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/MainLoop.h"

namespace zant::freshwatch {

struct TFreshwatchMonitorProbe {
  static void Change(TFreshwatchProjectMonitor& AMonitor, const std::string& APath, lib::TFileChangeType AType) {
    AMonitor.HandleFileChange(nullptr, APath, AType);
  }
};

}  // namespace zant::freshwatch

namespace freshwatchtest {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// The host's functions as the satellite sees them: log lines recorded as "[source] [level] message".
class TRecordingMainFunctions : public rtl::TInterfacedObject<zant::plugin::IZantMainFunctions> {
 public:
  vcl::TMenuItem* AddMenuItem(const std::string&) override { return nullptr; }
  void RegisterInterface(const rtl::IntfPtr<rtl::IInterface>&) override {}
  void UnregisterInterface(const rtl::IntfPtr<rtl::IInterface>&) override {}
  void LogDebug(const std::string& s, const std::string& m) override { Add(s, "Debug", m); }
  void LogInfo(const std::string& s, const std::string& m) override { Add(s, "Info", m); }
  void LogWarning(const std::string& s, const std::string& m) override { Add(s, "Warning", m); }
  void LogError(const std::string& s, const std::string& m) override { Add(s, "Error", m); }
  Lines Log;

 private:
  void Add(const std::string& s, const std::string& level, const std::string& m) {
    Log.push_back("[" + s + "] [" + level + "] " + m);
  }
};

class TFreshwatchTest : public ::testing::Test {
 protected:
  TFreshwatchTest() {
    FRegistry.Add(ota::BorlandIDEServices);
    FRegistry.Add(static_cast<zant::plugin::IZantMainFunctions*>(FMain.get()));
    zant::plugin::PluginClass = nullptr;
    InitPlugin(FRegistry.GetInterfaceFunc());
    zant::plugin::SetPluginName("Freshwatch");
  }
  ~TFreshwatchTest() override {
    InitPlugin(zant::plugin::TGetInterface());
    zant::plugin::ClearIDEServices();
  }

  // A file of the project folder with that text; its full path.
  std::string Source(const std::string& name, const std::string& text = "unit A;\n") {
    std::string path = FDir / name;
    rtl::WriteFileAtomic(path, text);
    return path;
  }
  rtl::IntfPtr<ota::IOTAModule> Open(const std::string& path) {
    EXPECT_TRUE(FIde.Modules().OpenFile(path)) << path;
    return static_cast<ota::IOTAModule*>(FIde.Modules().Find(path));
  }
  void Change(const std::string& path, zant::lib::TFileChangeType type = zant::lib::fcModified) {
    zant::freshwatch::TFreshwatchMonitorProbe::Change(FMonitor, path, type);
  }
  // Moves the manual clock on, running the timers that come due.
  static void Advance(std::chrono::milliseconds ms) { rtl::MainLoop::AdvanceAndPump(ms); }

  // The recorded lines since the last call.
  Lines Take() {
    Lines lines = std::move(FMain->Log);
    FMain->Log.clear();
    return lines;
  }
  static std::string Line(const std::string& level, const std::string& text) {
    return "[Freshwatch] [" + level + "] " + text;
  }

  rtl::TManualClockScope FClock;
  ide::TestIde FIde;
  zant::test::TTempDir FDir{"freshwatch"};
  zant::host::TPluginInterfaceRegistry FRegistry;
  rtl::IntfPtr<TRecordingMainFunctions> FMain{new TRecordingMainFunctions};
  zant::freshwatch::TFreshwatchProjectMonitor FMonitor;
};

}  // namespace freshwatchtest
