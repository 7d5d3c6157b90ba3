// The welcome-page caption strip.
#include "Zant.Main.WelcomePage.Caption.h"

#include "Zant.Main.Theming.h"
#include "Zant.Main.VersionInfo.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::host {

// Builds the caption strip and paints it. The constructor lays out the title on the left and the
// host version on the right, with colours read from the theme once at that moment. PaintControl
// runs the normal frame paint first and then lets the welcome page's painter cover it.
TZantWelcomePageCaptionFrame::TZantWelcomePageCaptionFrame(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetBounds(0, 0, 373, 38);
  SetColor(vcl::clWindow);
  SetParentBackground(false);

  lblCaption = new vcl::TLabel(this);
  lblCaption->SetName("lblCaption");
  lblCaption->SetParent(this);
  lblCaption->SetCaption("ZANT Delphi Tool Suite");
  lblCaption->SetAlignWithMargins(true);
  lblCaption->Margins()->SetBounds(8, 0, 0, 0);
  lblCaption->SetAlign(vcl::alLeft);
  lblCaption->SetLayout(vcl::tlCenter);
  lblCaption->SetTransparent(true);
  lblCaption->Font()->SetName("Segoe UI");
  lblCaption->Font()->SetHeight(-16);

  lblVersion = new vcl::TLabel(this);
  lblVersion->SetName("lblVersion");
  lblVersion->SetParent(this);
  lblVersion->SetCaption("v0.0.0");
  lblVersion->Font()->SetName("Segoe UI");
  lblVersion->Font()->SetHeight(-11);
  lblVersion->Font()->SetColor(vcl::clGrayText);

  lblCaption->Font()->SetColor(ZantThemeColor(vcl::clWindowText));
  lblVersion->Font()->SetColor(ZantThemeColor(vcl::clGrayText));
  lblVersion->SetCaption("v" + GetZantVersionInfo("").Version);
  // The caption is set before this line because the position comes from the label's width: a
  // client width of 373 and a label 40 wide give a left edge of 373 - 40 - 8 = 325.
  lblVersion->SetBounds(ClientWidth() - lblVersion->Width() - 8, 4, lblVersion->Width(), lblVersion->Height());
  lblVersion->SetAnchors({vcl::akTop, vcl::akRight});
}

void TZantWelcomePageCaptionFrame::PaintControl(vcl::TCanvas& Canvas) {
  vcl::TFrame::PaintControl(Canvas);
  const vcl::TColor color = ZantThemeColor(Color(), vcl::clNone);
  rtl::IntfPtr<ota::INTAWelcomePageModelItemsPainter> painter;
  // Without the service or its painter interface the plain frame paint stays.
  if (ota::WelcomePagePluginService &&
      rtl::Supports<ota::INTAWelcomePageModelItemsPainter>(ota::WelcomePagePluginService, painter))
    painter->PaintBackground(Canvas, this, color, 64);
}

}  // namespace zant::host
