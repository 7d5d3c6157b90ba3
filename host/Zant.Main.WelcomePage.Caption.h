// The caption strip of the suite's welcome-page panel: title and host version on the welcome page's background.
#pragma once

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace zant::host {

class TZantWelcomePageCaptionFrame : public vcl::TFrame {
 public:
  explicit TZantWelcomePageCaptionFrame(vcl::TComponent* AOwner);

  vcl::TLabel* lblCaption;
  vcl::TLabel* lblVersion;

 protected:
  // Paints as a frame does, then lets the welcome page paint its background in the frame's themed colour.
  void PaintControl(vcl::TCanvas& Canvas) override;
};

}  // namespace zant::host
