// The satellite's page under Tools > Options > Zant.
#pragma once

#include "Zant.OTAHelper.Options.h"

namespace zant::smartsetup {

class TSmartSetupOptionsPage : public plugin::TZantOptionsPageBase {
 public:
  ota::TCustomFrameClass GetFrameClass() override;
  std::string PageCaption() override;
};

// Registers the page; logs an error when the IDE's options service is not reachable.
void RegisterSmartSetupOptionsPage();
void UnregisterSmartSetupOptionsPage();

}  // namespace zant::smartsetup
