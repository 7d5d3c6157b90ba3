// The menu entries and the set-up command.
#include "Zant.MCP.Menu.h"

#include "Zant.MCP.DockForm.Server.h"
#include "Zant.MCP.ProjectSetup.h"
#include "Zant.MCP.Tools.Helper.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Format.h"
#include "vcl/Dialogs.h"
#include "vcl/Menus.h"

namespace zant::mcp {
namespace {

using plugin::Loc;

// Holds the click methods, because the menu events are bound to an object and its method.
class TMenuHandler : public vcl::TObject {
 public:
  void ServerClick(vcl::TObject*) {
    try {
      TfrmMCPServer::Show();
    } catch (const std::exception& e) {
      // A window that fails to open is logged here instead of raising an exception out of the menu
      // click.
      plugin::PluginLogError(std::string("MCP Server window failed: ") + e.what());
    }
  }
  void SetupClick(vcl::TObject*) { RunProjectSetupDialog(); }
};

// The handler lives beside the items because their OnClick events keep its address: it must stay
// in place as long as an item exists. The static in Menu() ensures that.
struct TMenuState {
  TMenuHandler Handler;
  vcl::TMenuItem* Server = nullptr;
  vcl::TMenuItem* Setup = nullptr;
};

TMenuState& Menu() {
  static TMenuState state;
  return state;
}

}  // namespace

void AddMcpMenuItems() {
  rtl::IntfPtr<plugin::IZantMainFunctions> main = plugin::GetMainFunctions();
  // An existing server entry means the menu is already filled, so a repeated call adds no
  // duplicates.
  if (!main || Menu().Server) return;
  TMenuState& m = Menu();
  // Each entry is set up only if the host returned one; without the first, the second is still
  // tried.
  if ((m.Server = main->AddMenuItem("MCP Server"))) {
    m.Server->SetName("miMcpServer");
    m.Server->OnClick = vcl::TNotifyEvent::Bind<&TMenuHandler::ServerClick>(&m.Handler);
  }
  if ((m.Setup = main->AddMenuItem(Loc("Menu.SetupProject", "Set up project for MCP...")))) {
    m.Setup->SetName("miMcpSetupProject");
    m.Setup->OnClick = vcl::TNotifyEvent::Bind<&TMenuHandler::SetupClick>(&m.Handler);
  }
}

void FreeMcpMenuItems() {
  // Leaves both pointers null, so a second call is harmless and AddMcpMenuItems can fill the menu
  // again.
  vcl::FreeAndNil(Menu().Setup);
  vcl::FreeAndNil(Menu().Server);
}

void RunProjectSetupDialog() {
  try {
    // The dialog opens at the active project's folder, and the user's choice comes back in the
    // same variable. Cancelling ends the command without a message.
    std::string dir = GetActiveProjectDir();
    if (!vcl::SelectDirectory(Loc("Setup.SelectRoot", "Select the workspace root (target for .mcp.json)"), "", dir)) return;
    if (SetupProject(dir))
      vcl::MessageDlg(plugin::LocFmt("Setup.Done", "Setup complete:\r\n%s\r\n\r\nDetails are in the Zant log.", dir),
                      vcl::mtInformation, {vcl::mbOK});
    else
      vcl::MessageDlg(plugin::LocFmt("Setup.DirNotFound", "Directory not found:\r\n%s", dir), vcl::mtError, {vcl::mbOK});
  } catch (const std::exception& e) {
    plugin::PluginLogError(std::string("Project setup failed: ") + e.what());
    vcl::MessageDlg(e.what(), vcl::mtError, {vcl::mbOK});
  }
}

}  // namespace zant::mcp
