// The welcome page's list of satellites.
#include "Zant.Main.WelcomePage.View.h"

#include "Zant.Main.Theming.h"
#include "Zant.Main.VersionInfo.h"

namespace zant::host {

namespace {

// Holds the row source for the satellite list and draws the list from it. The provider kept here
// must be set before a frame is created, because the constructor calls it once and a later
// provider does not change an existing frame. The constructor builds the controls, applies the
// theme, fetches the rows and replaces their icons with its own copies. The draw handler then
// paints from those rows and the colours that ApplyTheme stored.
TGetWelcomePagePlugins GProvider;

// The owner frees the control and the parent shows it, so callers keep plain pointers and never
// delete them.
template <class T>
T* NewControl(vcl::TComponent* owner, vcl::TWinControl* parent, const std::string& name) {
  auto* control = new T(owner);
  control->SetName(name);
  control->SetParent(parent);
  return control;
}

void SetControlFont(vcl::TControl* control, int height, vcl::TColor color) {
  control->Font()->SetName("Segoe UI");
  // A negative font height means character height without internal leading, so callers pass the
  // positive size.
  control->Font()->SetHeight(-height);
  control->Font()->SetColor(color);
}

}  // namespace

void SetWelcomePagePluginsProvider(TGetWelcomePagePlugins AProvider) { GProvider = std::move(AProvider); }

// Also releases whatever the stored callable captured.
void FinalizeWelcomePageView() { GProvider = nullptr; }

TZantWelcomePageFrame::TZantWelcomePageFrame(vcl::TComponent* AOwner) : vcl::TFrame(AOwner) {
  SetBounds(0, 0, 420, 300);
  SetColor(vcl::clWindow);
  SetControlFont(this, 15, vcl::clWindowText);

  pnlTop = NewControl<vcl::TPanel>(this, this, "pnlTop");
  pnlTop->SetAlign(vcl::alTop);
  pnlTop->SetHeight(41);
  pnlTop->SetBevelOuter(vcl::bvNone);
  pnlTop->SetCaption("");
  lblTitle = NewControl<vcl::TLabel>(this, pnlTop, "lblTitle");
  lblTitle->SetCaption("Zant Delphi Tool Suite");
  lblTitle->SetBounds(8, 10, lblTitle->Width(), lblTitle->Height());
  lblVersion = NewControl<vcl::TLabel>(this, pnlTop, "lblVersion");
  lblVersion->SetCaption("v" + GetZantVersionInfo("").Version);
  lblVersion->SetBounds(pnlTop->ClientWidth() - lblVersion->Width() - 8, 4, lblVersion->Width(), lblVersion->Height());
  lblVersion->SetAnchors({vcl::akTop, vcl::akRight});

  pnlBottom = NewControl<vcl::TPanel>(this, this, "pnlBottom");
  pnlBottom->SetAlign(vcl::alBottom);
  pnlBottom->SetHeight(20);
  pnlBottom->SetBevelOuter(vcl::bvNone);
  pnlBottom->SetCaption("");
  lblCopyright = NewControl<vcl::TLabel>(this, pnlBottom, "lblCopyright");
  lblCopyright->SetAutoSize(false);
  lblCopyright->SetAlignWithMargins(true);
  lblCopyright->Margins()->SetBounds(8, 0, 0, 0);
  lblCopyright->SetAlign(vcl::alClient);
  lblCopyright->SetLayout(vcl::tlCenter);
  SetControlFont(lblCopyright, 9, vcl::clGrayText);

  lbPlugins = NewControl<vcl::TListBox>(this, this, "lbPlugins");
  lbPlugins->SetAlign(vcl::alClient);
  // A virtual list box stores no strings: it knows just the row count set at the end, and the draw
  // handler supplies the content from FPlugins.
  lbPlugins->SetStyle(vcl::lbVirtualOwnerDraw);
  lbPlugins->SetItemHeight(44);
  lbPlugins->SetBorderSingle(false);
  lbPlugins->OnDrawItem = vcl::TDrawItemEvent::Bind<&TZantWelcomePageFrame::lbPluginsDrawItem>(this);

  // Needs the panels and labels created above, since it dereferences them.
  ApplyTheme();
  // Hiding the top panel lets the client-aligned list take its 41 pixels.
  pnlTop->Hide();
  const std::string copyright = GetZantVersionInfo("").Copyright;
  lblCopyright->SetCaption(copyright);
  lblCopyright->SetVisible(!copyright.empty());
  if (GProvider) FPlugins = GProvider();
  for (TZantWelcomePagePlugin& row : FPlugins) {
    if (!row.Graphic) continue;
    // The provider's bitmap is not owned by the row, so the frame draws from a copy that lives as
    // long as it does. The copies sit behind unique_ptr, which keeps row.Graphic valid when the
    // vector grows.
    auto copy = std::make_unique<vcl::TBitmap>();
    copy->Assign(row.Graphic);
    copy->SetAlphaFormat(vcl::afDefined);
    row.Graphic = copy.get();
    FOwnedGraphics.push_back(std::move(copy));
  }
  lbPlugins->SetCount(static_cast<int>(FPlugins.size()));
}

TZantWelcomePageFrame::~TZantWelcomePageFrame() = default;

// Rows pick up changed colours the next time they are drawn.
void TZantWelcomePageFrame::ApplyTheme() {
  FBg = ZantThemeColor(vcl::clWindow);
  FFg = ZantThemeColor(vcl::clWindowText);
  FDim = ZantThemeColor(vcl::clGrayText);
  for (vcl::TPanel* panel : {pnlTop, pnlBottom}) {
    // With seClient left in, an active VCL style would paint the panel and ignore the colour set
    // below.
    panel->SetStyleElements(panel->StyleElements() - vcl::TStyleElements{vcl::seClient});
    panel->SetParentBackground(false);
    panel->SetColor(FBg);
  }
  lblTitle->Font()->SetColor(FFg);
  lblVersion->Font()->SetColor(FDim);
  lblCopyright->Font()->SetColor(FDim);
}

void TZantWelcomePageFrame::lbPluginsDrawItem(vcl::TWinControl*, int Index, vcl::TRect Rect, vcl::TOwnerDrawState) {
  vcl::TCanvas* canvas = lbPlugins->Canvas();
  canvas->Brush()->SetStyle(vcl::bsSolid);
  canvas->Brush()->SetColor(FBg);
  // Filled before the index check, so a row without data is still cleared.
  canvas->FillRect(Rect);
  if (Index < 0 || Index >= static_cast<int>(FPlugins.size())) return;
  const TZantWelcomePagePlugin& row = FPlugins[static_cast<size_t>(Index)];
  if (row.Graphic) {
    // Centres the 36-pixel icon: a row 44 high leaves (44 - 36) / 2 = 4 pixels above it.
    const int top = Rect.Top + (Rect.Height() - 36) / 2;
    canvas->StretchDraw({Rect.Left + 8, top, Rect.Left + 8 + 36, top + 36}, row.Graphic);
  }
  canvas->Brush()->SetStyle(vcl::bsClear);
  canvas->Font()->SetName("Segoe UI");
  canvas->Font()->SetSize(10);
  canvas->Font()->SetStyle({});
  canvas->Font()->SetColor(FFg);
  // 52 is the icon's margin and width plus a gap, 8 + 36 + 8; rows without an icon keep the same
  // indent.
  canvas->TextOut(Rect.Left + 52, Rect.Top + 5, row.Name);
  canvas->Font()->SetSize(8);
  canvas->Font()->SetColor(FDim);
  canvas->TextOut(Rect.Left + 52, Rect.Top + 25, row.Version);
  // Right-aligned and measured with the size 8 font already selected: right edge 420 and a text 50
  // wide start at 420 - 12 - 50 = 358.
  if (!row.UpdateVersion.empty())
    canvas->TextOut(Rect.Right - 12 - canvas->TextWidth(row.UpdateVersion), Rect.Top + 25, row.UpdateVersion);
}

}  // namespace zant::host
