// The MCP satellite Zant_McpPlugin: its plug-in object creates TMain (which owns the MCP server) and registers
// it with the IDE, and takes everything down again in reverse order.
#include <memory>

#include "Zant.MCP.Config.h"
#include "Zant.MCP.CoreLog.h"
#include "Zant.MCP.Db.Session.h"
#include "Zant.MCP.DockForm.Server.h"
#include "Zant.MCP.Main.h"
#include "Zant.MCP.Options.h"
#include "Zant.MCP.Resource.DebuggerStatus.h"
#include "Zant.MCP.Resource.IdeLogs.h"
#include "Zant.MCP.Resource.Skills.h"
#include "Zant.MCP.Resource.TLane.h"
#include "Zant.MCP.TLaneListener.h"
#include "Zant.MCP.Server.h"
#include "Zant.MCP.Tools.Registration.h"
#include "Zant.MCP.Window.Observer.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.Plugin.Base.h"

namespace zant::mcp {
namespace {

using namespace plugin;

// The resources the plug-in offers from the start; the skills come from the machine-wide folder.
void RegisterAllResources() {
  RegisterIdeLogResources();
  RegisterDebuggerStatusResource();
  RegisterTLaneResources();
  RegisterSkillResources();
}

class TMCPPlugin : public TPluginBase {
 public:
  void Init() override {
    TPluginBase::Init();
    // Here, not in a global initialiser: every unit's constants (the tools' value lists among them) exist by
    // the time the library's InitPlugin runs, whatever order the units were initialised in.
    RegisterAllTools();
    RegisterAllResources();
    FNotifierIdx = -1;
    SetPluginName("MCP");
    InitUILanguage();
    SetCoreLogSink(ServerLogSink);
    TfrmMCPServer::UseNTAServices(GetNTAServices());
    TfrmMCPServer::RegisterClass();
    RegisterMcpOptionsPage();
    StartWindowObserver();
    FMain = rtl::IntfPtr<IMain>(new TMain());
    SetCurrentMain(FMain);
    if (auto services = IDEService<ota::IOTAServices>()) {
      rtl::IntfPtr<ota::IOTAIDENotifier> notifier;
      if (rtl::Supports<ota::IOTAIDENotifier>(FMain.get(), notifier)) FNotifierIdx = services->AddNotifier(notifier);
    }
    FTLaneListener = std::make_unique<TTLaneChangeListener>();
  }

  // Whatever Init got to, in reverse order.
  void Done() override {
    FTLaneListener.reset();
    StopWindowObserver();
    UnregisterMcpOptionsPage();
    if (FMain) FMain->Shutdown();
    DbSession::Disconnect();  // the server is stopped: no tool call uses the session any more
    if (FNotifierIdx != -1)
      if (auto services = IDEService<ota::IOTAServices>()) services->RemoveNotifier(FNotifierIdx);
    FNotifierIdx = -1;
    SetCurrentMain(nullptr);
    FMain = nullptr;
    TfrmMCPServer::UnregisterClass();
    TfrmMCPServer::UseNTAServices(nullptr);
    SetCoreLogSink(nullptr);
    FileLogShutdown();  // its thread ends before the module can go
    TPluginBase::Done();
  }

 private:
  rtl::IntfPtr<IMain> FMain;
  int FNotifierIdx = -1;
  std::unique_ptr<TTLaneChangeListener> FTLaneListener;
};

// Library load: the settings are read; the tools and resources are registered as the plug-in starts.
[[maybe_unused]] const bool GRegistered = (McpConfig(), PluginClass = PluginClassOf<TMCPPlugin>(), true);

}  // namespace
}  // namespace zant::mcp
