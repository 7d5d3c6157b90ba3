// The page Tools > Options > Zant > Inkseal.
#pragma once

#include "Zant.Inkseal.Options.Frame.h"
#include "Zant.OTAHelper.Options.h"

namespace zant::inkseal {

class TInksealOptionsPage : public plugin::TZantOptionsPageBase {
 public:
  ota::TCustomFrameClass GetFrameClass() override { return ota::FrameClassOf<TfrmInksealFrame>(); }
  std::string PageCaption() override { return "Inkseal"; }
};

// Registers the page; a failure is logged and the plug-in goes on without it.
void RegisterInksealOptionsPage();

}  // namespace zant::inkseal
