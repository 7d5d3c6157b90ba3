// The frame of the satellite's options page: the Smart Setup folder (typed, browsed, found in the IDE's
// library path, checked) and the two behaviour settings of "smartsetup.json".
#pragma once

#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.Options.h"
#include "vcl/StdCtrls.h"

namespace zant::smartsetup {

class TfrmSmartSetupOptions : public plugin::TBaseFrame, public rtl::TNoRefCountObject<plugin::IZantOptionsFrame> {
 public:
  explicit TfrmSmartSetupOptions(vcl::TComponent* AOwner);
  void LoadSettings() override;
  void SaveSettings() override;
  // A blank folder is valid (the plug-in then finds one); a folder that does not exist is not.
  bool ValidateContents(std::string& AError) override;

  vcl::TGroupBox *gbFolder, *gbBehaviour;
  vcl::TLabel *lblFolder, *lblProbe;
  vcl::TEdit* edtFolder;
  vcl::TButton *btnBrowse, *btnDetect, *btnProbe;
  vcl::TCheckBox *chkRefreshOnStartup, *chkSbomAfterBuild;
  void btnBrowseClick(vcl::TObject* Sender);
  void btnDetectClick(vcl::TObject* Sender);
  void btnProbeClick(vcl::TObject* Sender);
};

}  // namespace zant::smartsetup
