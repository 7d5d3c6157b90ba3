// The content of the options page Tools > Options > Zant > MCP Server: port, endpoint and auto start.
#pragma once

#include <string>

#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.Options.h"
#include "vcl/StdCtrls.h"

namespace zant::mcp {

class TfrmMcpOptionsGeneralFrame : public plugin::TBaseFrame, public rtl::TNoRefCountObject<plugin::IZantOptionsFrame> {
 public:
  explicit TfrmMcpOptionsGeneralFrame(vcl::TComponent* AOwner);

  // IZantOptionsFrame
  void LoadSettings() override;
  void SaveSettings() override;
  bool ValidateContents(std::string& AError) override;

  vcl::TLabel *lblPort, *lblEndpoint, *lblConfigPathCaption, *lblConfigPath;
  vcl::TEdit *edtPort, *edtEndpoint;
  vcl::TCheckBox* chkAutoStart;
};

}  // namespace zant::mcp
