// The project options dialog of the code-signing plug-in.
#include "form.InksealProjectOptions.h"

#include <algorithm>

#include "Zant.CompLib.MdHint.h"
#include "Zant.Inkseal.Controls.h"
#include "Zant.Inkseal.ProjectSettings.h"
#include "Zant.Inkseal.Signer.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"

namespace zant::inkseal {

// Builds the project settings form in code and runs it as one load, edit and save cycle. The
// constructor only lays out and localises the controls; ShowProjectOptions fills them from the
// project, shows the form modally and, on OK, writes the values back. The configuration list is
// the one part that needs converting: it is stored as names joined by semicolons and shown as
// check boxes. Cancelling, or an exception before the save, leaves the stored settings as they
// were.
TfrmInksealProjectOptions::TfrmInksealProjectOptions(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmInksealProjectOptions");
  SetCaption("Code signing - project settings");
  SetBorderStyle(vcl::bsDialog);
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(520);
  SetClientHeight(518);

  pnlButtons = MakeControl<vcl::TPanel>(this, this, "pnlButtons", 0, 477, 520, 41);
  // The bottom panel takes its strip first, and the page control aligned to the client area gets
  // what remains.
  pnlButtons->SetAlign(vcl::alBottom);
  pnlButtons->SetBevelOuter(vcl::bvNone);
  // Emptied because a VCL panel may show its name as its caption.
  pnlButtons->SetCaption("");
  btnOK = MakeControl<vcl::TButton>(this, pnlButtons, "btnOK", 346, 8, 80, 25);
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  // The modal result on the button closes the form without a click handler; ShowProjectOptions
  // tests for this value.
  btnOK->SetModalResult(vcl::mrOk);
  btnCancel = MakeControl<vcl::TButton>(this, pnlButtons, "btnCancel", 432, 8, 80, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);

  pcPages = MakeControl<vcl::TPageControl>(this, this, "pcPages", 8, 8, 504, 469);
  pcPages->SetAlign(vcl::alClient);
  pcPages->SetAlignWithMargins(true);
  tsGeneral = new vcl::TTabSheet(this);
  tsGeneral->SetName("tsGeneral");
  tsGeneral->SetPageControl(pcPages);
  tsGeneral->SetCaption("General");
  pcPages->SetActivePage(tsGeneral);
  vcl::TWinControl* page = tsGeneral;

  lblProjectCaption = MakeLabel(this, page, "lblProjectCaption", "Project:", 12, 14, 100);
  lblProject = MakeLabel(this, page, "lblProject", "", 118, 14, 364);
  lblTargetCaption = MakeLabel(this, page, "lblTargetCaption", "Target file:", 12, 36, 100);
  lblTarget = MakeLabel(this, page, "lblTarget", "", 118, 36, 364, 30);
  lblTarget->SetWordWrap(true);
  bvlTop = MakeControl<vcl::TBevel>(this, page, "bvlTop", 12, 74, 470, 2);
  bvlTop->SetShape(vcl::bsTopLine);
  chkEnabled = MakeControl<vcl::TCheckBox>(this, page, "chkEnabled", 12, 86, 470, 17);
  chkEnabled->SetCaption("Sign after a successful build");
  // Created before its caption, because the label call below takes the list as its last argument.
  // The two edit fields further down follow the same order.
  clbConfigurations = MakeControl<vcl::TCheckListBox>(this, page, "clbConfigurations", 118, 112, 364, 110);
  lblConfigurationsCaption = MakeLabel(this, page, "lblConfigurationsCaption", "Configurations:", 12, 112, 100, 15,
                                       clbConfigurations);
  bvlMiddle = MakeControl<vcl::TBevel>(this, page, "bvlMiddle", 12, 234, 470, 2);
  bvlMiddle->SetShape(vcl::bsTopLine);
  edtDescription = MakeControl<vcl::TEdit>(this, page, "edtDescription", 118, 246, 364, 23);
  edtDescription->SetTextHint("e.g. product name - shown in User Account Control");
  lblDescriptionCaption = MakeLabel(this, page, "lblDescriptionCaption", "Description:", 12, 250, 100, 15, edtDescription);
  edtUrl = MakeControl<vcl::TEdit>(this, page, "edtUrl", 118, 276, 364, 23);
  edtUrl->SetTextHint("e.g. https://www.example.com/product");
  lblUrlCaption = MakeLabel(this, page, "lblUrlCaption", "Address (URL):", 12, 280, 100, 15, edtUrl);
  lblSignHint = MakeLabel(this, page, "lblSignHint",
                          "Description (signtool /d) and address (signtool /du) appear in the User Account Control prompt "
                          "when the signed program is started. Fields left empty are not passed on.",
                          12, 310, 470, 45);
  lblSignHint->SetWordWrap(true);
  lblHint = MakeLabel(this, page, "lblHint",
                      "How signing is done (signature source, certificate, timestamp) is configured under Tools > Options "
                      "> Zant > Inkseal and applies to this machine. This page only defines what applies to this project - "
                      "it is stored in the .dproj.",
                      12, 362, 470, 60);
  lblHint->SetWordWrap(true);

  // Runs once all controls exist and before ShowProjectOptions sets the project name and target
  // file, which therefore stay untranslated.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

bool ShowProjectOptions(const rtl::IntfPtr<ota::IOTAProject>& AProject) {
  // Returns before a form is created, so there is nothing to free.
  if (!AProject) return false;
  auto* dialog = vcl::CreateForm<TfrmInksealProjectOptions>(vcl::Application);
  bool written = false;
  try {
    dialog->lblProject->SetCaption(rtl::ExtractFileName(AProject->GetFileName()));
    const std::string target = ProjectTargetFile(AProject);
    // A blank target is replaced by a note; it does not stop the user from editing the settings.
    dialog->lblTarget->SetCaption(rtl::Trim(target).empty()
                                      ? plugin::Loc("ProjectOptions.NoTarget", "(the IDE provides no target file for this project)")
                                      : target);
    const TInksealProjectSettings settings = LoadProjectSigningSettings(AProject);
    dialog->chkEnabled->SetChecked(settings.Enabled);
    dialog->edtDescription->SetText(settings.Description);
    dialog->edtUrl->SetText(settings.Url);
    std::vector<std::string> listed;
    // Blanks and empty parts are dropped: "Debug; Old;;Release" gives Debug, Old and Release.
    for (const std::string& item : rtl::SplitString(settings.Configurations, ";"))
      if (!rtl::Trim(item).empty()) listed.push_back(rtl::Trim(item));
    // Compares without regard to case, so a stored "release" ticks the project's "Release".
    auto names = [](const std::vector<std::string>& list, const std::string& name) {
      return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return rtl::SameText(s, name); });
    };
    vcl::TCheckListBox* list = dialog->clbConfigurations;
    // Collects the names already in the list, so that the second loop adds only those still
    // missing and a name stored twice appears once.
    std::vector<std::string> shown;
    for (const std::string& name : BuildableConfigurations(AProject)) {
      list->Items()->Add(name);
      // Count - 1 is the entry just appended. With Debug, Old and Release stored and a project
      // that has Debug and Release, both are ticked here.
      list->SetChecked(list->Items()->Count() - 1, names(listed, name));
      shown.push_back(name);
    }
    // A configuration the project no longer has stays visible, so that confirming keeps it.
    for (const std::string& name : listed) {
      if (names(shown, name)) continue;
      list->Items()->Add(name);
      // Ticked because it is stored; in the example Old lands behind Debug and Release. The user
      // can remove it for good by clearing the tick and confirming.
      list->SetChecked(list->Items()->Count() - 1, true);
      shown.push_back(name);
    }
    if (dialog->ShowModal() == vcl::mrOk) {
      // Loaded again rather than reusing the copy from before the dialog; the four values shown in
      // the form then replace the loaded ones.
      TInksealProjectSettings changed = LoadProjectSigningSettings(AProject);
      changed.Enabled = dialog->chkEnabled->Checked();
      changed.Description = rtl::Trim(dialog->edtDescription->Text());
      changed.Url = rtl::Trim(dialog->edtUrl->Text());
      std::string configurations;
      for (int i = 0; i < list->Items()->Count(); ++i) {
        // Unticked entries are left out, so ticking none stores an empty list. The example comes
        // back as "Debug;Release;Old": the order is that of the list box, not that of the old
        // text.
        if (!list->Checked(i)) continue;
        if (!configurations.empty()) configurations += ";";
        configurations += rtl::Trim(list->Items()->Strings(i));
      }
      changed.Configurations = configurations;
      SaveProjectSigningSettings(AProject, changed);
      // Set only after the save has returned; if saving throws, the exception passes to the caller
      // once the form is freed.
      written = true;
    }
  } catch (...) {
    // The application object owns the form and would keep it until the IDE closes, so it is freed
    // on this path as well as on the normal one.
    dialog->Free();
    throw;
  }
  dialog->Free();
  return written;
}

}  // namespace zant::inkseal
