// The group profiles dialog.
#include "Zant.Forgeplan.GroupProfilesForm.h"

#include <algorithm>
#include <type_traits>

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "win/Paths.h"

namespace zant::forgeplan {
namespace {

using plugin::Loc;
using plugin::LocFmt;

// Runs the modal dialog that edits group profiles: which profile each project builds, and the
// version rules for the whole group. EditGroupProfiles creates the form, and Setup must fill it
// before it is shown. Adding, renaming, deleting and choosing a project's profile change the
// caller's TGroupSettings at once, while the version fields are written only on OK; a caller that
// gets false should drop the settings object. The project list mirrors FRows index by index, and
// the selected group profile is looked up by the name in the list box.
template <class T>
T* Place(vcl::TComponent* AOwner, vcl::TWinControl* AParent, const char* AName, int ALeft, int ATop, int AWidth,
         int AHeight) {
  auto* c = new T(AOwner);
  c->SetName(AName);
  c->SetParent(AParent);
  // Labels keep the room they are given rather than measuring their text.
  if constexpr (std::is_same_v<T, vcl::TLabel>) c->SetAutoSize(false);
  c->SetBounds(ALeft, ATop, AWidth, AHeight);
  return c;
}

// Serves both as the list text and as the first combo entry. The code recognises the choice by
// index 0, not by this translated text.
std::string NoProfileText() { return Loc("Groups.NoProfile", "(none)"); }

}  // namespace

TfrmGroupProfiles::TfrmGroupProfiles(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  using E = vcl::TNotifyEvent;
  SetName("frmGroupProfiles");
  SetCaption("Build profiles");
  SetBorderStyle(vcl::bsDialog);
  SetBorderIcons({vcl::biSystemMenu});
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(760);
  SetClientHeight(470);
  lblProfiles = Place<vcl::TLabel>(this, this, "lblProfiles", 8, 8, 200, 18);
  lblProfiles->SetCaption("Group profiles");
  lbProfiles = Place<vcl::TListBox>(this, this, "lbProfiles", 8, 28, 200, 340);
  lbProfiles->OnClick = E::Bind<&TfrmGroupProfiles::lbProfilesClick>(this);
  btnAdd = Place<vcl::TButton>(this, this, "btnAdd", 8, 376, 64, 26);
  btnAdd->SetCaption("New...");
  btnAdd->OnClick = E::Bind<&TfrmGroupProfiles::btnAddClick>(this);
  btnRename = Place<vcl::TButton>(this, this, "btnRename", 76, 376, 72, 26);
  btnRename->SetCaption("Rename...");
  btnRename->OnClick = E::Bind<&TfrmGroupProfiles::btnRenameClick>(this);
  btnDelete = Place<vcl::TButton>(this, this, "btnDelete", 152, 376, 56, 26);
  btnDelete->SetCaption("Delete");
  btnDelete->OnClick = E::Bind<&TfrmGroupProfiles::btnDeleteClick>(this);

  grpProjects = Place<vcl::TGroupBox>(this, this, "grpProjects", 220, 8, 532, 270);
  grpProjects->SetCaption(" Projects of the selected group profile ");
  lvProjects = Place<vcl::TListView>(this, grpProjects, "lvProjects", 8, 20, 516, 206);
  lvProjects->SetViewStyle(vcl::vsReport);
  lvProjects->SetRowSelect(true);
  lvProjects->SetReadOnly(true);
  // Keeps the selected project marked while the focus is in the combo box below, which edits that
  // row.
  lvProjects->SetHideSelection(false);
  for (auto [caption, width] : {std::pair{"Project", 240}, std::pair{"Project profile", 200}}) {
    vcl::TListColumn* column = lvProjects->Columns()->Add();
    column->SetCaption(caption);
    column->SetWidth(width);
  }
  lvProjects->OnSelectItem = vcl::TLVSelectItemEvent::Bind<&TfrmGroupProfiles::lvProjectsSelectItem>(this);
  lblItemProfile = Place<vcl::TLabel>(this, grpProjects, "lblItemProfile", 8, 238, 170, 18);
  lblItemProfile->SetCaption("Profile for this project:");
  cmbItemProfile = Place<vcl::TComboBox>(this, grpProjects, "cmbItemProfile", 180, 234, 220, 22);
  cmbItemProfile->SetStyle(vcl::csDropDownList);
  cmbItemProfile->SetHint(
      "Which of its profiles the selected project builds in this group profile; \"(none)\" leaves the project out");
  cmbItemProfile->OnChange = E::Bind<&TfrmGroupProfiles::cmbItemProfileChange>(this);

  grpVersion = Place<vcl::TGroupBox>(this, this, "grpVersion", 220, 286, 532, 124);
  grpVersion->SetCaption(" Version for the whole group ");
  lblOverride = Place<vcl::TLabel>(this, grpVersion, "lblOverride", 12, 26, 150, 18);
  lblOverride->SetCaption("Override version");
  cmbOverride = Place<vcl::TComboBox>(this, grpVersion, "cmbOverride", 170, 22, 240, 22);
  cmbOverride->SetStyle(vcl::csDropDownList);
  cmbOverride->SetHint("Which parts of the version number the group sets for every project; the rest comes from the project");
  cmbOverride->OnChange = E::Bind<&TfrmGroupProfiles::cmbOverrideChange>(this);
  edtOverrideVersion = Place<vcl::TEdit>(this, grpVersion, "edtOverrideVersion", 420, 22, 100, 22);
  edtOverrideVersion->SetTextHint("1.5.0.0");
  chkOverrideCount = Place<vcl::TCheckBox>(this, grpVersion, "chkOverrideCount", 12, 58, 150, 20);
  chkOverrideCount->SetCaption("Count build number");
  chkOverrideCount->SetHint("When checked, the group decides how the build number is counted; otherwise each project decides");
  chkOverrideCount->OnClick = E::Bind<&TfrmGroupProfiles::chkOverrideCountClick>(this);
  cmbCountBuild = Place<vcl::TComboBox>(this, grpVersion, "cmbCountBuild", 170, 56, 240, 22);
  cmbCountBuild->SetStyle(vcl::csDropDownList);

  btnOK = Place<vcl::TButton>(this, this, "btnOK", 592, 432, 76, 28);
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  btnOK->OnClick = E::Bind<&TfrmGroupProfiles::btnOKClick>(this);
  btnCancel = Place<vcl::TButton>(this, this, "btnCancel", 676, 432, 76, 28);
  btnCancel->SetCaption("Cancel");
  // Makes Esc press this button. With its modal result it closes the dialog without a handler, so
  // the version fields are not written.
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);

  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
  // The entries must stay in the order of TCountBuild, because Setup and btnOKClick cast between
  // the item index and the enum. They are translated one by one here, after the form itself.
  for (auto [key, text] : {std::pair{"Profiles.CountNone", "never"}, std::pair{"Profiles.CountPerRun", "once per run"},
                           std::pair{"Profiles.CountPerStep", "once per built cell"}})
    cmbCountBuild->Items()->Add(Loc(key, text));
  // Same rule for TVersionOverride. The "no" entry must stay at index 0, since any higher index
  // counts as overriding.
  for (auto [key, text] : {std::pair{"Groups.OverrideNone", "no - every project keeps its version"},
                           std::pair{"Groups.OverrideMajorMinor", "Major.Minor"},
                           std::pair{"Groups.OverrideMajorMinorRelease", "Major.Minor.Release"},
                           std::pair{"Groups.OverrideFull", "all four parts"}})
    cmbOverride->Items()->Add(Loc(key, text));
}

// Call once the form exists and before it is shown. It collects the project rows first and fills
// the profile list last, because selecting a profile draws those rows.
void TfrmGroupProfiles::Setup(const TGroup& AGroup, TGroupSettings& ASettings) {
  // Only the address is kept, so the caller's settings must outlive the dialog.
  FSettings = &ASettings;
  SetCaption(LocFmt("Groups.Caption", "Build profiles of %s", rtl::ExtractFileName(AGroup->GetFileName())));
  TSettingsStore store;
  TProjectSettings scratch;
  FRows.clear();
  for (int i = 0; i < AGroup->GetProjectCount(); ++i) {
    TProject project = AGroup->GetProject(i);
    if (!project) continue;
    // The path relative to the group is the key by which a group profile finds its entry for this
    // project; the bare file name is only for display.
    TProjectRow row{store.RelativeProjectPath(AGroup, project),
                    rtl::ChangeFileExt(rtl::ExtractFileName(project->GetFileName()), ""), true, {}};
    store.LoadProject(project, scratch);
    for (auto& p : scratch.Profiles()) row.Profiles.push_back(p->Name());
    FRows.push_back(std::move(row));
  }
  // Profiles may still name projects that have left the group. They get rows too, so that their
  // entries stay visible and can be set to "(none)".
  for (auto& profile : ASettings.Profiles())
    for (auto& item : profile->Items()) {
      // The search includes rows added by this loop, so a missing project named in two profiles is
      // listed once.
      const bool known = std::any_of(FRows.begin(), FRows.end(), [&](auto& r) { return rtl::SameText(r.RelPath, item.ProjectPath); });
      if (!known)
        FRows.push_back(TProjectRow{item.ProjectPath,
                                    rtl::ChangeFileExt(rtl::ExtractFileName(win::ToNativePath(item.ProjectPath)), "") + " " +
                                        Loc("Groups.NotInGroup", "(not in the group)"),
                                    false,
                                    {}});
    }
  cmbOverride->SetItemIndex(static_cast<int>(ASettings.VersionOverride()));
  // The field stays blank without an override, and its text hint shows the expected form.
  edtOverrideVersion->SetText(ASettings.VersionOverride() != voNone ? ASettings.OverrideVersion().ToString() : std::string());
  chkOverrideCount->SetChecked(ASettings.OverrideCountBuild());
  cmbCountBuild->SetItemIndex(static_cast<int>(ASettings.CountBuild()));
  // The handlers are called directly so that the version field and the count box start out enabled
  // or disabled to match the loaded values.
  cmbOverrideChange(nullptr);
  chkOverrideCountClick(nullptr);
  FillProfileList("");
}

// Looks the profile up afresh by its list box text and keeps no pointer. The list must therefore
// be refilled after each change of a name; null means no selection.
TGroupProfile* TfrmGroupProfiles::SelectedProfile() const {
  const int index = lbProfiles->ItemIndex();
  if (!FSettings || index < 0 || index >= lbProfiles->Items()->Count()) return nullptr;
  return FSettings->FindProfile(lbProfiles->Items()->Strings(index));
}

// Rebuilds the list and selects AName without regard to case. An empty or unknown name selects the
// first profile, and an empty list gives index -1.
void TfrmGroupProfiles::FillProfileList(const std::string& AName) {
  lbProfiles->Items()->Clear();
  int select = -1;
  for (auto& p : FSettings->Profiles()) {
    lbProfiles->Items()->Add(p->Name());
    if (select < 0 && !AName.empty() && rtl::SameText(p->Name(), AName)) select = lbProfiles->Items()->Count() - 1;
  }
  if (select < 0 && lbProfiles->Items()->Count() > 0) select = 0;
  lbProfiles->SetItemIndex(select);
  // Setting ItemIndex in code does not raise OnClick in the VCL, so the handler is called to
  // update the buttons and the project rows.
  lbProfilesClick(nullptr);
}

void TfrmGroupProfiles::lbProfilesClick(vcl::TObject*) {
  const bool selected = SelectedProfile() != nullptr;
  btnRename->SetEnabled(selected);
  btnDelete->SetEnabled(selected);
  FillProjectRows();
}

// AName supplies the initial text and receives the trimmed answer. An answer of blanks only
// returns false, just as Cancel does, so the callers never store an empty name.
bool TfrmGroupProfiles::AskName(const std::string& ATitle, std::string& AName) {
  std::string value = AName;
  if (!vcl::InputQuery(ATitle, Loc("Profiles.NamePrompt", "Name:"), value)) return false;
  AName = rtl::Trim(value);
  return !AName.empty();
}

void TfrmGroupProfiles::btnAddClick(vcl::TObject*) {
  std::string name;
  if (!AskName(Loc("Groups.NewTitle", "New group profile"), name)) return;
  // AddProfile reports a name it refuses as EForgeplanError, which becomes a warning and leaves
  // the list as it is. Other exceptions pass on to the caller.
  try {
    FSettings->AddProfile(name);
  } catch (const EForgeplanError& e) {
    vcl::MessageDlg(e.Message(), vcl::mtWarning, {vcl::mbOK});
    return;
  }
  FillProfileList(name);
}

void TfrmGroupProfiles::btnRenameClick(vcl::TObject*) {
  TGroupProfile* profile = SelectedProfile();
  if (!profile) return;
  std::string name = profile->Name();
  if (!AskName(Loc("Groups.RenameTitle", "Rename group profile"), name)) return;
  // A match with the profile being renamed is allowed, so confirming the unchanged name is no
  // conflict.
  if (TGroupProfile* other = FSettings->FindProfile(name); other && other != profile) {
    vcl::MessageDlg(LocFmt("Profiles.NameTaken", "A profile named \"%s\" already exists.", name), vcl::mtWarning, {vcl::mbOK});
    return;
  }
  profile->SetName(name);
  // Refilled at once, because SelectedProfile searches by the list text, which still shows the old
  // name.
  FillProfileList(name);
}

void TfrmGroupProfiles::btnDeleteClick(vcl::TObject*) {
  TGroupProfile* profile = SelectedProfile();
  if (!profile) return;
  if (vcl::MessageDlg(LocFmt("Profiles.DeleteConfirm", "Delete profile \"%s\"?", profile->Name()), vcl::mtConfirmation,
                      vcl::mbYesNo) != vcl::mrYes)
    return;
  FSettings->RemoveProfile(profile->Name());
  FillProfileList("");
}

std::string TfrmGroupProfiles::ItemProfileText(const TProjectRow& ARow) const {
  TGroupProfile* profile = SelectedProfile();
  const std::string name = profile ? profile->ProfileFor(ARow.RelPath) : std::string();
  return name.empty() ? NoProfileText() : name;
}

// Adds one item per FRows entry in the same order. The other handlers use an item's index directly
// as an index into FRows, so the list must not be sorted or filtered on its own.
void TfrmGroupProfiles::FillProjectRows() {
  lvProjects->Items()->BeginUpdate();
  lvProjects->Items()->Clear();
  for (auto& row : FRows) {
    vcl::TListItem* item = lvProjects->Items()->Add();
    item->SetCaption(row.Display);
    item->SubItems()->Add(ItemProfileText(row));
  }
  lvProjects->Items()->EndUpdate();
  lvProjects->SetEnabled(SelectedProfile() != nullptr);
  // While FUpdating is set, cmbItemProfileChange ignores the combo, so clearing it cannot be taken
  // for a choice by the user.
  FUpdating = true;
  cmbItemProfile->Clear();
  FUpdating = false;
  // Stays disabled until a project row is selected, since without one there is nothing to assign
  // to.
  cmbItemProfile->SetEnabled(false);
}

// Offers the profiles of the selected project and marks the one now assigned. The event also comes
// when a row loses its selection; the combo is then left empty and disabled.
void TfrmGroupProfiles::lvProjectsSelectItem(vcl::TObject*, vcl::TListItem* Item, bool Selected) {
  FUpdating = true;
  cmbItemProfile->Clear();
  TGroupProfile* profile = SelectedProfile();
  const bool enabled = Item && Selected && profile && Item->Index() < static_cast<int>(FRows.size());
  cmbItemProfile->SetEnabled(enabled);
  if (enabled) {
    const TProjectRow& row = FRows[static_cast<size_t>(Item->Index())];
    cmbItemProfile->Items()->Add(NoProfileText());
    for (auto& p : row.Profiles) cmbItemProfile->Items()->Add(p);
    const std::string named = profile->ProfileFor(row.RelPath);
    // An assigned name that the project no longer has is added to the choices. Without it the
    // combo would show "(none)" although the group profile still holds a name.
    if (!named.empty() &&
        std::none_of(row.Profiles.begin(), row.Profiles.end(), [&](auto& p) { return rtl::SameText(p, named); }))
      cmbItemProfile->Items()->Add(named);
    int select = 0;
    // Starts at 1 because index 0 is "(none)", which stays selected when no name is assigned. With
    // entries (none), Debug, Nightly and the name nightly, index 2 is chosen.
    for (int i = 1; !named.empty() && i < cmbItemProfile->Items()->Count(); ++i)
      if (rtl::SameText(cmbItemProfile->Items()->Strings(i), named)) {
        select = i;
        break;
      }
    cmbItemProfile->SetItemIndex(select);
  }
  FUpdating = false;
}

void TfrmGroupProfiles::cmbItemProfileChange(vcl::TObject*) {
  if (FUpdating) return;
  TGroupProfile* profile = SelectedProfile();
  vcl::TListItem* item = lvProjects->Selected();
  if (!profile || !item || item->Index() >= static_cast<int>(FRows.size())) return;
  const int index = cmbItemProfile->ItemIndex();
  // Index 0 and no selection both give an empty name, which stands for leaving the project out of
  // the group profile.
  const std::string name = index > 0 ? cmbItemProfile->Items()->Strings(index) : std::string();
  const TProjectRow& row = FRows[static_cast<size_t>(item->Index())];
  profile->SetProfileFor(row.RelPath, name);
  // Only this cell is rewritten. Calling FillProjectRows instead would lose the selected row and
  // disable the combo in the middle of the edit.
  if (item->SubItems()->Count() > 0) item->SubItems()->Put(0, ItemProfileText(row));
}

void TfrmGroupProfiles::cmbOverrideChange(vcl::TObject*) { edtOverrideVersion->SetEnabled(cmbOverride->ItemIndex() > 0); }

void TfrmGroupProfiles::chkOverrideCountClick(vcl::TObject*) { cmbCountBuild->SetEnabled(chkOverrideCount->Checked()); }

void TfrmGroupProfiles::btnOKClick(vcl::TObject*) {
  const bool overriding = cmbOverride->ItemIndex() > 0;
  TBuildVersion version;
  // Checked before any version setting is written, so a malformed number leaves those settings
  // untouched and the dialog open. Without an override the text is not parsed at all.
  if (overriding && !TBuildVersion::TryParse(edtOverrideVersion->Text(), version)) {
    vcl::MessageDlg(LocFmt("Profiles.BadVersion",
                           "The version must have the form Major.Minor.Release.Build, each part 0 to %d, e.g. 1.5.0.0.",
                           kMaxVersionPart),
                    vcl::mtWarning, {vcl::mbOK});
    if (edtOverrideVersion->CanFocus()) edtOverrideVersion->SetFocus();
    return;
  }
  // An index of -1 means no selection and matches no enum value, so the stored setting is kept in
  // that case.
  if (cmbOverride->ItemIndex() >= 0) FSettings->SetVersionOverride(static_cast<TVersionOverride>(cmbOverride->ItemIndex()));
  // Without an override a default version replaces the old number, so no unused value stays behind
  // in the settings.
  FSettings->SetOverrideVersion(overriding ? version : TBuildVersion{});
  FSettings->SetOverrideCountBuild(chkOverrideCount->Checked());
  if (cmbCountBuild->ItemIndex() >= 0) FSettings->SetCountBuild(static_cast<TCountBuild>(cmbCountBuild->ItemIndex()));
  SetModalResult(vcl::mrOk);
}

// True only after OK. False does not mean that ASettings is unchanged, because profile edits are
// applied while the dialog is open. The form is freed on both paths, and an exception is passed on
// after that.
bool EditGroupProfiles(const TGroup& AGroup, TGroupSettings& ASettings) {
  auto* dialog = vcl::CreateForm<TfrmGroupProfiles>(vcl::Application);
  bool ok = false;
  try {
    dialog->Setup(AGroup, ASettings);
    ok = dialog->ShowModal() == vcl::mrOk;
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
  return ok;
}

}  // namespace zant::forgeplan
