// The sample's page in the IDE's options dialog, in the area "Zant".
#pragma once

#include "Zant.OTAHelper.BaseFrame.h"
#include "Zant.OTAHelper.Options.h"
#include "vcl/StdCtrls.h"

namespace zant::sample {

class TframeSampleOptions : public plugin::TBaseFrame, public rtl::TNoRefCountObject<plugin::IZantOptionsFrame> {
 public:
  explicit TframeSampleOptions(vcl::TComponent* AOwner);
  void LoadSettings() override;
  void SaveSettings() override;
  // The greeting must not be blank.
  bool ValidateContents(std::string& AError) override;
  vcl::TLabel* lblGreeting;
  vcl::TEdit* edtGreeting;
};

class TSampleOptionsPage : public plugin::TZantOptionsPageBase {
 public:
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TframeSampleOptions>(); }
  std::string PageCaption() override;
};

}  // namespace zant::sample
