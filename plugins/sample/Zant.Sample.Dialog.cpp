// The sample's dialog.
#include "Zant.Sample.Dialog.h"

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.Sample.Settings.h"
#include "vcl/Forms.h"

namespace zant::sample {

// Builds a small modal form in code, with a coloured header that shows the stored greeting and a
// Close button, and runs it to the end in ShowSampleDialog. The greeting is read once, in the
// constructor, so one saved later shows in the next dialog. Theme switches reach an open dialog
// through ThemeChanged, which touches colours only.
TfrmSampleDialog::TfrmSampleDialog(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmSampleDialog");
  SetCaption("Sample dialog");
  SetBorderStyle(vcl::bsDialog);
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(360);
  SetClientHeight(140);
  pnlHeader = new vcl::TPanel(this);
  pnlHeader->SetName("pnlHeader");
  pnlHeader->SetParent(this);
  pnlHeader->SetAlign(vcl::alTop);
  pnlHeader->SetHeight(48);
  pnlHeader->SetCaption("");
  // The header takes its colour from ThemeChanged, not from the style.
  pnlHeader->SetParentBackground(false);
  pnlHeader->SetStyleElements({vcl::seFont, vcl::seBorder});
  lblGreeting = new vcl::TLabel(this);
  lblGreeting->SetName("lblGreeting");
  lblGreeting->SetParent(pnlHeader);
  lblGreeting->SetBounds(12, 14, 330, 20);
  lblGreeting->SetCaption(TSampleSettings::Load().Greeting);
  btnClose = new vcl::TButton(this);
  btnClose->SetName("btnClose");
  btnClose->SetParent(this);
  btnClose->SetBounds(270, 100, 80, 28);
  btnClose->SetCaption("Close");
  btnClose->SetHint("### Close\nCloses the sample dialog.");
  btnClose->SetModalResult(vcl::mrOk);
  btnClose->SetDefault(true);
  btnClose->SetCancel(true);

  // Translation and Markdown hints come last, when the controls exist with their English texts.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

void TfrmSampleDialog::ThemeChanged() {
  const bool dark = IsDark();
  pnlHeader->SetColor(dark ? kSampleHeaderDark : kSampleHeaderLight);
  lblGreeting->Font()->SetColor(dark ? 0xF1F1F1 : 0x202020);
}

void ShowSampleDialog() {
  auto* dialog = vcl::CreateForm<TfrmSampleDialog>(vcl::Application);
  try {
    dialog->ShowModal();
  } catch (...) {
    // ShowModal may throw, so the form is freed on this path too; the exception then goes on to
    // the caller.
    dialog->Free();
    throw;
  }
  dialog->Free();
}

}  // namespace zant::sample
