// The page "MCP Server" in the IDE's options dialog.
#pragma once

#include "Zant.MCP.Options.GeneralFrame.h"
#include "Zant.OTAHelper.Options.h"

namespace zant::mcp {

class TMcpOptionsPage : public plugin::TZantOptionsPageBase {
 public:
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TfrmMcpOptionsGeneralFrame>(); }
  std::string PageCaption() override { return "MCP Server"; }
};

// Plug-in start: registers the page (a failure is logged); stop: unregisters it.
void RegisterMcpOptionsPage();
void UnregisterMcpOptionsPage();

}  // namespace zant::mcp
