// The MCP options page and its frame.
#include "Zant.MCP.Options.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.MCP.Config.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Server.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::mcp {
namespace {

using plugin::Loc;

// AOwner frees the control later, so callers keep the pointer without deleting it; AParent is the
// control it appears in, and the bounds are relative to it.
template <class T>
T* Make(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, int ALeft, int ATop, int AWidth, int AHeight) {
  T* c = new T(AOwner);
  c->SetName(AName);
  c->SetParent(AParent);
  c->SetBounds(ALeft, ATop, AWidth, AHeight);
  return c;
}

vcl::TLabel* Label(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, const char* ACaption, int ALeft,
                   int ATop, int AWidth) {
  auto* l = Make<vcl::TLabel>(AOwner, AParent, AName, ALeft, ATop, AWidth, 15);
  // Comes before the caption, because an auto-sizing label would shrink or grow to its text and
  // lose the width given here.
  l->SetAutoSize(false);
  l->SetCaption(ACaption);
  return l;
}

// Null when no IMain is set. The reference to IMain is released on return and the server belongs
// to it, so use the pointer right away and do not store it.
TMCPServer* Server() {
  rtl::IntfPtr<IMain> main = CurrentMain();
  return main ? main->GetServer() : nullptr;
}

}  // namespace

// The texts set here are defaults, which stay visible if LoadSettings finds no server to ask.
TfrmMcpOptionsGeneralFrame::TfrmMcpOptionsGeneralFrame(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  SetName("frmMcpOptionsGeneralFrame");
  SetWidth(520);
  SetHeight(260);
  edtPort = Make<vcl::TEdit>(this, this, "edtPort", 110, 16, 80, 23);
  // Only restricts typing. An empty field or a number such as 70000 is still possible, which is
  // why ValidateContents checks the text again.
  edtPort->SetNumbersOnly(true);
  edtPort->SetText("8080");
  edtPort->SetHint(
      "### Port\n\nThe TCP port the MCP server listens on. Default **8080**, allowed 1-65535.\n\nPorts below 1024 need "
      "elevated rights and are best avoided.");
  // The label sits 4 pixels below the top of its edit field: heights of 15 and 23 differ by 8, and
  // half of that centres one on the other. The endpoint row does the same with 48 and 52.
  lblPort = Label(this, this, "lblPort", "Port:", 16, 20, 90);
  edtEndpoint = Make<vcl::TEdit>(this, this, "edtEndpoint", 110, 48, 200, 23);
  edtEndpoint->SetText("/mcp");
  edtEndpoint->SetHint(
      "### Endpoint\n\nPath the server answers on, default `/mcp`. Must start with a slash.\n\nTogether with the port "
      "this is the address a client connects to:\n\n`http://localhost:<port><endpoint>`\n\nIt has to match the `url` "
      "in the client's `.mcp.json` \u2014 otherwise the client gets a 404 and reports no tools.");
  lblEndpoint = Label(this, this, "lblEndpoint", "Endpoint:", 16, 52, 90);
  chkAutoStart = Make<vcl::TCheckBox>(this, this, "chkAutoStart", 110, 82, 380, 19);
  chkAutoStart->SetCaption("Start the server when the plugin loads");
  chkAutoStart->SetHint(
      "### Start with the IDE\n\nStarts the MCP server automatically when the plugin loads, so a client can connect "
      "without anyone opening the server window first.\n\nThe server then binds its port and accepts tool calls from "
      "any client that reaches it - turning this on should be a deliberate act.");
  lblConfigPathCaption = Label(this, this, "lblConfigPathCaption", "Configuration:", 16, 120, 200);
  lblConfigPath = Label(this, this, "lblConfigPath", "", 16, 140, 490);
  // Both calls work on the controls that exist by now, so a new control has to be created above
  // them. The hints are converted last, after their texts may have been translated.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

// The file path is shown in any case; the other fields are filled from the live server object and
// keep their present content without one.
void TfrmMcpOptionsGeneralFrame::LoadSettings() {
  lblConfigPath->SetCaption(McpConfig().FilePath());
  if (TMCPServer* server = Server()) {
    edtPort->SetText(std::to_string(server->Port()));
    edtEndpoint->SetText(server->Endpoint());
    chkAutoStart->SetChecked(server->AutoStart());
  }
}

// Stops at the first problem and leaves its text in AError, which is empty on success. The checks
// build on each other: the range needs a parsed number, and looking at the first character needs
// an endpoint that is not empty. Spaces around the values are tolerated, as SaveSettings trims
// them too.
bool TfrmMcpOptionsGeneralFrame::ValidateContents(std::string& AError) {
  AError.clear();
  int32_t port = 0;
  if (!rtl::TryStrToInt(rtl::Trim(edtPort->Text()), port)) {
    AError = Loc("Options.PortNotNumber", "The port must be a number.");
    return false;
  }
  if (port < 1 || port > 65535) {
    AError = Loc("Options.PortRange", "The port must be between 1 and 65535.");
    return false;
  }
  const std::string endpoint = rtl::Trim(edtEndpoint->Text());
  if (endpoint.empty()) {
    AError = Loc("Options.EndpointEmpty", "The endpoint must not be empty (e.g. /mcp).");
    return false;
  }
  if (endpoint.front() != '/') {
    AError = Loc("Options.EndpointSlash", "The endpoint must start with a slash (e.g. /mcp).");
    return false;
  }
  return true;
}

// Does not check the port's range or the leading slash, so ValidateContents has to accept the
// fields first. A port that is no number leaves the server's port unchanged, while the other two
// settings are still written. Without a server nothing is saved.
void TfrmMcpOptionsGeneralFrame::SaveSettings() {
  TMCPServer* server = Server();
  if (!server) return;
  int32_t port = 0;
  if (rtl::TryStrToInt(rtl::Trim(edtPort->Text()), port)) server->SetPort(port);
  server->SetEndpoint(rtl::Trim(edtEndpoint->Text()));
  server->SetAutoStart(chkAutoStart->Checked());
}

void RegisterMcpOptionsPage() {
  // Failure is only logged, so the plug-in goes on loading without its options page.
  if (!plugin::RegisterOptionsPage(new TMcpOptionsPage))
    plugin::PluginLogError(Loc("Options.RegisterFailed",
                               "Could not register the options page: INTAEnvironmentOptionsServices is not available."));
}

void UnregisterMcpOptionsPage() { plugin::UnregisterOptionsPages(); }

}  // namespace zant::mcp
