// What the todo satellite's unit tests share: a host made of the real interface registry and event bus with
// recording main functions, the headless IDE on a manual clock, a project folder and the service over it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Zant.Main.EventBus.Impl.h"
#include "Zant.Main.PluginInterfaceRegistry.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "Zant.TLane.Manager.h"
#include "Zant.TLane.TodoFiles.h"
#include "ZantRecordingHost.h"
#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"

namespace tlanetest {

using Lines = std::vector<std::string>;

using TRecordingMainFunctions = zant::test::TRecordingMainFunctions;

// Hears every ITLaneChangedEvent on the bus.
class TChangeListener : public vcl::TObject {
 public:
  void OnChanged(const rtl::IntfPtr<zant::tlane::ITLaneChangedEvent>& AEvent) {
    std::lock_guard<std::mutex> guard(FLock);
    FDirs.push_back(AEvent->GetTodoDir());
  }
  Lines Dirs() {
    std::lock_guard<std::mutex> guard(FLock);
    return FDirs;
  }
  static zant::plugin::TZantHandlerList ZantHandlers() { return {ZANT_SUBSCRIBE(TChangeListener, OnChanged)}; }

 private:
  std::mutex FLock;
  Lines FDirs;
};

class TTLaneTest : public ::testing::Test {
 protected:
  TTLaneTest() {
    FRegistry.Add(ota::BorlandIDEServices);
    FRegistry.Add(static_cast<zant::plugin::IZantMainFunctions*>(FMain.get()));
    FRegistry.Add(static_cast<zant::plugin::IZantEventBus*>(FBus.get()));
    InitPlugin(FRegistry.GetInterfaceFunc());
    zant::plugin::SetPluginName("TLane");
    zant::plugin::SubscribeAll(&FListener);
    rtl::ForceDirectories(FDir / "App");
    FProjectFile = FDir / "App/App.dproj";
    FTodoDir = FDir / "App/.todo";
  }
  ~TTLaneTest() override {
    zant::plugin::UnsubscribeAll(&FListener);
    if (FManager) FManager->StopWatching();
    FService = nullptr;
    FManager = nullptr;
    ::Shutdown();
    InitPlugin(zant::plugin::TGetInterface());
    zant::plugin::ClearIDEServices();
    zant::plugin::SetGermanUI(false);
    FIde.Pump();
  }

  // The service over the project the test names in FProjectFile (read on the main thread at each use).
  zant::tlane::ITLaneService& Service() {
    if (!FService) {
      FManager = new zant::tlane::TProjectTodoManager([this] {
        if (!rtl::MainLoop::IsMainThread()) FQueryOffMain = true;
        if (FProjectFails) throw rtl::EInvalidOperation("The IDE is busy");
        return FProjectFile;
      });
      FService = FManager;
      FService->RegisterCallback([this] { ++FNotified; });
    }
    return *FService;
  }
  zant::tlane::TProjectTodoManager& Manager() {
    Service();
    return *FManager;
  }

  std::string TodoPath(const std::string& id) const { return FTodoDir + "/" + id + ".json"; }
  rtl::TJson Stored(const std::string& id) const { return rtl::JsonParse(rtl::ReadFileText(TodoPath(id))); }
  void WriteTodo(const std::string& id, const rtl::TJson& todo) { zant::tlane::SaveTodoJson(id, todo, FTodoDir); }
  // A todo as a hand-written file: just these members.
  void WriteRaw(const std::string& name, const std::string& text) {
    rtl::ForceDirectories(FTodoDir);
    rtl::WriteFileAtomic(FTodoDir + "/" + name, text);
  }
  // Adds a todo through the service and returns its id.
  std::string Add(const std::string& title, const std::string& priority = "") {
    return rtl::JsonParse(Service().AddTodo(title, "", priority, "", ""))["id"].get<std::string>();
  }
  Lines Errors() {
    Lines errors;
    for (const auto& line : FMain->Log())
      if (line.find("[Error]") != std::string::npos) errors.push_back(line);
    return errors;
  }

  rtl::TManualClockScope FClock;
  zant::test::TTempDir FDir{"tlane"};
  ide::TestIde FIde;
  zant::host::TPluginInterfaceRegistry FRegistry;
  rtl::IntfPtr<TRecordingMainFunctions> FMain{new TRecordingMainFunctions};
  Lines FBusErrors;
  rtl::IntfPtr<zant::host::TZantEventBus> FBus{new zant::host::TZantEventBus(
      [this](const std::string& s, const std::string& m) { FBusErrors.push_back("[" + s + "] " + m); })};
  TChangeListener FListener;
  std::string FProjectFile;
  std::string FTodoDir;
  bool FProjectFails = false;
  std::atomic<bool> FQueryOffMain{false};
  std::atomic<int> FNotified{0};
  zant::tlane::TProjectTodoManager* FManager = nullptr;
  rtl::IntfPtr<zant::tlane::ITLaneService> FService;
};

// The answer as a JSON object (fails the test on text that is no JSON).
inline rtl::TJson Answer(const std::string& text) { return rtl::JsonParse(text); }
inline std::string ErrorOf(const std::string& text) { return rtl::JsonGetStr(rtl::JsonParse(text), "error"); }

}  // namespace tlanetest
