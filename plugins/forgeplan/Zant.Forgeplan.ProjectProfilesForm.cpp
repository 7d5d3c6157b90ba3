// The project profiles dialog.
#include "Zant.Forgeplan.ProjectProfilesForm.h"

#include <algorithm>
#include <type_traits>

#include "Zant.CompLib.MdHint.h"
#include "Zant.Forgeplan.ProjectBuild.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"

namespace zant::forgeplan {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Edits one project's build profiles as a grid of platforms against configurations, together with
// the project's version settings. EditProjectProfiles creates the form, calls Setup to attach the
// settings and fill the controls, and then shows it. Profile changes and ticks go straight into
// the settings object, whereas the version fields are stored only by OK. Each checkbox carries its
// column and row in its tag, which CellClick turns back into a platform and a configuration.
// Refilling the profile list or clicking in it redraws the grid for the selected profile.
template <class T>
T* Place(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, int ALeft, int ATop, int AWidth,
         int AHeight) {
  // The owner frees the control; the parent only determines where it is shown.
  auto* c = new T(AOwner);
  c->SetName(AName);
  c->SetParent(AParent);
  // Labels keep the room they are given rather than measuring their text.
  if constexpr (std::is_same_v<T, vcl::TLabel>) c->SetAutoSize(false);
  c->SetBounds(ALeft, ATop, AWidth, AHeight);
  return c;
}

// Ignores case, so a stored cell spelled "win64" does not add a second column beside "Win64".
bool Contains(const std::vector<std::string>& AList, const std::string& AText) {
  return std::any_of(AList.begin(), AList.end(), [&](auto& e) { return rtl::SameText(e, AText); });
}

}  // namespace

TfrmProjectProfiles::TfrmProjectProfiles(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  using E = vcl::TNotifyEvent;
  SetName("frmProjectProfiles");
  SetCaption("Build profiles");
  SetBorderStyle(vcl::bsDialog);
  SetBorderIcons({vcl::biSystemMenu});
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(760);
  SetClientHeight(470);
  lblProfiles = Place<vcl::TLabel>(this, this, "lblProfiles", 8, 8, 200, 18);
  lblProfiles->SetCaption("Profiles");
  lbProfiles = Place<vcl::TListBox>(this, this, "lbProfiles", 8, 28, 200, 340);
  lbProfiles->OnClick = E::Bind<&TfrmProjectProfiles::lbProfilesClick>(this);
  btnAdd = Place<vcl::TButton>(this, this, "btnAdd", 8, 376, 64, 26);
  btnAdd->SetCaption("New...");
  btnAdd->OnClick = E::Bind<&TfrmProjectProfiles::btnAddClick>(this);
  btnRename = Place<vcl::TButton>(this, this, "btnRename", 76, 376, 72, 26);
  btnRename->SetCaption("Rename...");
  btnRename->OnClick = E::Bind<&TfrmProjectProfiles::btnRenameClick>(this);
  btnDelete = Place<vcl::TButton>(this, this, "btnDelete", 152, 376, 56, 26);
  btnDelete->SetCaption("Delete");
  btnDelete->OnClick = E::Bind<&TfrmProjectProfiles::btnDeleteClick>(this);

  grpMatrix = Place<vcl::TGroupBox>(this, this, "grpMatrix", 220, 8, 532, 270);
  grpMatrix->SetCaption(" Platforms and configurations of the selected profile ");
  sbxMatrix = Place<vcl::TScrollBox>(this, grpMatrix, "sbxMatrix", 8, 20, 516, 200);
  sbxMatrix->SetParentColor(true);
  lblMatrixHint = Place<vcl::TLabel>(this, grpMatrix, "lblMatrixHint", 8, 226, 516, 36);
  lblMatrixHint->SetWordWrap(true);
  lblMatrixHint->SetCaption("Greyed-out platforms are not enabled in the project; enable them in the Projects window first.");

  grpVersion = Place<vcl::TGroupBox>(this, this, "grpVersion", 220, 286, 532, 124);
  grpVersion->SetCaption(" Version of the project ");
  chkHasVersion = Place<vcl::TCheckBox>(this, grpVersion, "chkHasVersion", 12, 24, 180, 20);
  chkHasVersion->SetCaption("Own version number");
  chkHasVersion->SetHint(
      "Major.Minor.Release.Build - written into the built configurations before each run (a group can override parts "
      "of it)");
  chkHasVersion->OnClick = E::Bind<&TfrmProjectProfiles::chkHasVersionClick>(this);
  edtVersion = Place<vcl::TEdit>(this, grpVersion, "edtVersion", 200, 22, 120, 22);
  edtVersion->SetTextHint("1.5.0.0");
  lblCountBuild = Place<vcl::TLabel>(this, grpVersion, "lblCountBuild", 12, 56, 180, 18);
  lblCountBuild->SetCaption("Count build number");
  cmbCountBuild = Place<vcl::TComboBox>(this, grpVersion, "cmbCountBuild", 200, 52, 180, 22);
  cmbCountBuild->SetStyle(vcl::csDropDownList);
  chkDisableIdeAutoInc = Place<vcl::TCheckBox>(this, grpVersion, "chkDisableIdeAutoInc", 12, 88, 320, 20);
  chkDisableIdeAutoInc->SetCaption("Switch off the IDE's own auto-increment");

  btnOK = Place<vcl::TButton>(this, this, "btnOK", 592, 432, 76, 28);
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  // OK has a handler instead of a fixed modal result, because a bad version must keep the dialog
  // open.
  btnOK->OnClick = E::Bind<&TfrmProjectProfiles::btnOKClick>(this);
  btnCancel = Place<vcl::TButton>(this, this, "btnCancel", 676, 432, 76, 28);
  btnCancel->SetCaption("Cancel");
  // Escape presses this button, and its modal result closes the dialog without a handler.
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);

  // Runs once all captions and hints are set, as it works on the finished controls. The combo
  // entries below are added later and go through Loc themselves.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
  // The order has to follow the values of TCountBuild: Setup casts the stored value to the item
  // index and btnOKClick casts the index back. Moving an entry would store a different way of
  // counting.
  for (auto [key, text] : {std::pair{"Profiles.CountNone", "never"}, std::pair{"Profiles.CountPerRun", "once per run"},
                           std::pair{"Profiles.CountPerStep", "once per built cell"}})
    cmbCountBuild->Items()->Add(Loc(key, text));
}

void TfrmProjectProfiles::Setup(const TProject& AProject, TProjectSettings& ASettings) {
  // Only the address is kept, so ASettings has to live as long as the dialog is in use.
  FSettings = &ASettings;
  SetCaption(LocFmt("Profiles.Caption", "Build profiles of %s", rtl::ExtractFileName(AProject->GetFileName())));
  TBuildProject project(AProject);
  // FPlatforms and FPlatformEnabled run in parallel, so each push to one needs a push to the
  // other.
  FPlatforms.clear();
  FPlatformEnabled.clear();
  rtl::IntfPtr<ota::IOTAProjectPlatforms> platforms;
  if (rtl::Supports(AProject, platforms))
    for (auto& p : platforms->GetSupportedPlatforms()) {
      std::string match;
      FPlatforms.push_back(p);
      // Supported platforms that are not enabled get a column too, but a greyed-out one.
      FPlatformEnabled.push_back(project.PlatformState(p, match) == psEnabled);
    }
  FConfigs = project.ConfigurationNames();
  // Stored cells stay visible after their platform or configuration left the project.
  for (auto& profile : ASettings.Profiles())
    for (auto& cell : profile->Cells()) {
      // If a profile holds a cell for a platform the project no longer offers, that platform gets
      // a disabled column, where the user can still see the tick and remove it.
      if (!Contains(FPlatforms, cell.Platform)) {
        FPlatforms.push_back(cell.Platform);
        FPlatformEnabled.push_back(false);
      }
      if (!Contains(FConfigs, cell.Config)) FConfigs.push_back(cell.Config);
    }
  chkHasVersion->SetChecked(ASettings.HasVersion());
  edtVersion->SetText(ASettings.HasVersion() ? ASettings.Version().ToString() : std::string());
  cmbCountBuild->SetItemIndex(static_cast<int>(ASettings.CountBuild()));
  chkDisableIdeAutoInc->SetChecked(ASettings.DisableIdeAutoInc());
  // Called by hand to bring the version fields into line with the checkbox; the handler ignores
  // its sender, so nullptr will do.
  chkHasVersionClick(nullptr);
  FillProfileList("");
}

// Looks the profile up by its listed name each time instead of keeping a pointer, which could
// outlive a deleted profile. Gives nullptr without settings or without a selection.
TProjectProfile* TfrmProjectProfiles::SelectedProfile() const {
  const int index = lbProfiles->ItemIndex();
  if (!FSettings || index < 0 || index >= lbProfiles->Items()->Count()) return nullptr;
  return FSettings->FindProfile(lbProfiles->Items()->Strings(index));
}

// Reloads the list and selects the profile named AName. An empty or unknown name selects the first
// profile, and an empty list leaves the index at -1.
void TfrmProjectProfiles::FillProfileList(const std::string& AName) {
  lbProfiles->Items()->Clear();
  int select = -1;
  for (auto& p : FSettings->Profiles()) {
    lbProfiles->Items()->Add(p->Name());
    if (select < 0 && !AName.empty() && rtl::SameText(p->Name(), AName)) select = lbProfiles->Items()->Count() - 1;
  }
  if (select < 0 && lbProfiles->Items()->Count() > 0) select = 0;
  lbProfiles->SetItemIndex(select);
  // Called directly so that the buttons and the grid follow the new selection.
  lbProfilesClick(nullptr);
}

void TfrmProjectProfiles::lbProfilesClick(vcl::TObject*) {
  const bool selected = SelectedProfile() != nullptr;
  btnRename->SetEnabled(selected);
  btnDelete->SetEnabled(selected);
  BuildMatrix();
}

// Blank input counts as a cancel and shows no message. AName is empty afterwards in that case, but
// keeps its old value when the prompt is cancelled.
bool TfrmProjectProfiles::AskName(const std::string& ATitle, std::string& AName) {
  std::string value = AName;
  if (!vcl::InputQuery(ATitle, Loc("Profiles.NamePrompt", "Name:"), value)) return false;
  AName = rtl::Trim(value);
  return !AName.empty();
}

void TfrmProjectProfiles::btnAddClick(vcl::TObject*) {
  std::string name;
  if (!AskName(Loc("Profiles.NewTitle", "New profile"), name)) return;
  // AddProfile decides whether the name is acceptable; its refusal is shown as a warning and the
  // list stays as it is.
  try {
    FSettings->AddProfile(name);
  } catch (const EForgeplanError& e) {
    vcl::MessageDlg(e.Message(), vcl::mtWarning, {vcl::mbOK});
    return;
  }
  FillProfileList(name);
}

void TfrmProjectProfiles::btnRenameClick(vcl::TObject*) {
  TProjectProfile* profile = SelectedProfile();
  if (!profile) return;
  std::string name = profile->Name();
  if (!AskName(Loc("Profiles.RenameTitle", "Rename profile"), name)) return;
  // Finding the profile itself is allowed, so changing only the case, "release" to "Release", goes
  // through.
  if (TProjectProfile* other = FSettings->FindProfile(name); other && other != profile) {
    vcl::MessageDlg(LocFmt("Profiles.NameTaken", "A profile named \"%s\" already exists.", name), vcl::mtWarning, {vcl::mbOK});
    return;
  }
  profile->SetName(name);
  FillProfileList(name);
}

void TfrmProjectProfiles::btnDeleteClick(vcl::TObject*) {
  TProjectProfile* profile = SelectedProfile();
  if (!profile) return;
  if (vcl::MessageDlg(LocFmt("Profiles.DeleteConfirm", "Delete profile \"%s\"?", profile->Name()), vcl::mtConfirmation,
                      vcl::mbYesNo) != vcl::mrYes)
    return;
  // The profile must not be used after this call, so the list is refilled without a name and falls
  // back to the first entry.
  FSettings->RemoveProfile(profile->Name());
  FillProfileList("");
}

// The fields are only disabled, not cleared, so ticking the box again brings the typed version
// back. What an unticked box means for the stored values is settled in btnOKClick.
void TfrmProjectProfiles::chkHasVersionClick(vcl::TObject*) {
  edtVersion->SetEnabled(chkHasVersion->Checked());
  cmbCountBuild->SetEnabled(chkHasVersion->Checked());
}

// Throws away all controls of the grid and creates them anew for the selected profile. Without a
// selection the grid is still drawn, with every box unticked and disabled.
void TfrmProjectProfiles::BuildMatrix() {
  while (sbxMatrix->ControlCount() > 0) sbxMatrix->Controls(sbxMatrix->ControlCount() - 1)->Free();
  TProjectProfile* profile = SelectedProfile();
  for (size_t i = 0; i < FPlatforms.size(); ++i) {
    auto* header = new vcl::TLabel(this);
    header->SetAutoSize(false);
    header->SetParent(sbxMatrix);
    // Columns are 90 apart: the third one, i = 2, has its header at 310 and its boxes at 318.
    header->SetBounds(130 + 90 * static_cast<int>(i), 4, 86, 18);
    header->SetCaption(FPlatforms[i]);
    header->SetEnabled(FPlatformEnabled[i]);
  }
  for (size_t r = 0; r < FConfigs.size(); ++r) {
    auto* row = new vcl::TLabel(this);
    row->SetAutoSize(false);
    row->SetParent(sbxMatrix);
    row->SetBounds(4, 28 + 24 * static_cast<int>(r), 122, 18);
    row->SetCaption(FConfigs[r]);
    for (size_t i = 0; i < FPlatforms.size(); ++i) {
      auto* box = new vcl::TCheckBox(this);
      box->SetParent(sbxMatrix);
      box->SetBounds(138 + 90 * static_cast<int>(i), 26 + 24 * static_cast<int>(r), 20, 20);
      // Column 2 in row 3 gets the tag 3002. This stays unambiguous as long as there are fewer
      // than 1000 platforms.
      box->SetTag(static_cast<intptr_t>(i + 1000 * r));
      const bool ticked = profile && profile->HasCell(FPlatforms[i], FConfigs[r]);
      // Set before OnClick is bound below, so filling the grid cannot write to the profile.
      box->SetChecked(ticked);
      // A cell of a platform that is not enabled can be removed but not added.
      box->SetEnabled(profile && (FPlatformEnabled[i] || ticked));
      box->OnClick = vcl::TNotifyEvent::Bind<&TfrmProjectProfiles::CellClick>(this);
    }
  }
}

// Finds a box by the tag BuildMatrix gave it. The cast passes over the labels in the same scroll
// box, and a position outside the grid gives nullptr.
vcl::TCheckBox* TfrmProjectProfiles::CellBox(int AColumn, int ARow) const {
  for (int i = 0; i < sbxMatrix->ControlCount(); ++i)
    if (auto* box = dynamic_cast<vcl::TCheckBox*>(sbxMatrix->Controls(i)); box && box->Tag() == AColumn + 1000 * ARow)
      return box;
  return nullptr;
}

void TfrmProjectProfiles::CellClick(vcl::TObject* Sender) {
  auto* box = dynamic_cast<vcl::TCheckBox*>(Sender);
  TProjectProfile* profile = SelectedProfile();
  if (!box || !profile) return;
  // Reverses the tag: 3002 gives column 2 and row 3.
  const size_t column = static_cast<size_t>(box->Tag() % 1000), row = static_cast<size_t>(box->Tag() / 1000);
  if (column >= FPlatforms.size() || row >= FConfigs.size()) return;
  // Takes effect in the settings at once, without waiting for OK.
  profile->SetCell(FPlatforms[column], FConfigs[row], box->Checked());
  // Unticking a cell of a platform that is not enabled locks the box, so it cannot be ticked
  // again. Only this box is updated, because BuildMatrix would free the sender in the middle of
  // its own event.
  box->SetEnabled(FPlatformEnabled[column] || box->Checked());
}

void TfrmProjectProfiles::btnOKClick(vcl::TObject*) {
  TBuildVersion version;
  // The text is parsed only when the project has its own version. The test comes before the first
  // write, so a bad version leaves the stored version settings unchanged.
  if (chkHasVersion->Checked() && !TBuildVersion::TryParse(edtVersion->Text(), version)) {
    vcl::MessageDlg(LocFmt("Profiles.BadVersion",
                           "The version must have the form Major.Minor.Release.Build, each part 0 to %d, e.g. 1.5.0.0.",
                           kMaxVersionPart),
                    vcl::mtWarning, {vcl::mbOK});
    if (edtVersion->CanFocus()) edtVersion->SetFocus();
    return;
  }
  FSettings->SetHasVersion(chkHasVersion->Checked());
  // Without an own version the stored one is reset to the default and counting is switched off
  // below, whatever the disabled fields still show.
  FSettings->SetVersion(chkHasVersion->Checked() ? version : TBuildVersion{});
  if (!chkHasVersion->Checked()) FSettings->SetCountBuild(cbNone);
  else if (cmbCountBuild->ItemIndex() >= 0) FSettings->SetCountBuild(static_cast<TCountBuild>(cmbCountBuild->ItemIndex()));
  // Stored in either case, as this option does not depend on the project having its own version.
  FSettings->SetDisableIdeAutoInc(chkDisableIdeAutoInc->Checked());
  SetModalResult(vcl::mrOk);
}

// Returns true only when OK closed the dialog. After false, ASettings can still contain profile
// changes, because those are made while the dialog is open.
bool EditProjectProfiles(const TProject& AProject, TProjectSettings& ASettings) {
  auto* dialog = vcl::CreateForm<TfrmProjectProfiles>(vcl::Application);
  bool ok = false;
  try {
    dialog->Setup(AProject, ASettings);
    ok = dialog->ShowModal() == vcl::mrOk;
  } catch (...) {
    // The form is freed on the error path too, before the error goes on to the caller.
    dialog->Free();
    throw;
  }
  dialog->Free();
  return ok;
}

}  // namespace zant::forgeplan
