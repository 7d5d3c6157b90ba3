// The project SBOM settings dialog.
#include "form.ProjectOptions.h"

#include <algorithm>
#include <optional>

#include "Tool.ProjectSettings.Plugin.h"
#include "Tools.Controls.h"
#include "Tools.ExternalModules.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

namespace zant::sbom {

// Builds the tabbed dialog for a project's SBOM settings and carries the values between its
// controls and a settings record. ShowProjectSettings drives it: load the record, fill the dialog,
// show it modally, and on OK copy the controls back, store the record and save the project.
// Supplier and manufacturer pass through a pair of converters that pack lists into
// separator-delimited strings, and the OK handler refuses text that would break that packing. The
// package tab merges the shared module catalogue with the project's own links and rebuilds its
// list after a module is created or edited. Those two actions go through the function hooks
// defined here, which may be unset.
TNewExternalModuleFunc NewExternalModule;
// Both hooks are tested before each call, and UpdateEditButton disables the matching button while
// one is empty, so the dialog also works without the module editor.
TEditExternalModuleFunc EditExternalModule;

namespace {

// Names match without regard to case, so a link stored as "foo" finds the module "Foo".
// ModuleNameOf uses the same comparison for file paths.
bool SameName(const std::string& A, const std::string& B) { return rtl::SameText(A, B); }

// The catalogue's module of that name, read afresh.
std::optional<TExternalModule> FindModule(const std::string& AName) {
  // The first match wins. The module is copied into the result, so the caller can keep using its
  // file paths after the list is gone or has been read again.
  for (TExternalModule& module : ListExternalModules())
    if (SameName(module.Name, AName)) return module;
  return std::nullopt;
}

// The name of the catalogue's module kept in that ".cdx.json", read afresh; "" when none.
std::string ModuleNameOf(const std::string& ACdxFile) {
  // The path is compared as text, ignoring case only: the same file spelled another way, for
  // instance relative instead of absolute, does not match. A module whose own name is empty gives
  // "" as well.
  for (const TExternalModule& module : ListExternalModules())
    if (SameName(module.CdxFile, ACdxFile)) return module.Name;
  return "";
}

// Puts the separator between parts only: {"A", "B"} with ";" gives "A;B", one part is returned
// unchanged and an empty list gives "".
std::string Join(const std::vector<std::string>& AParts, const std::string& ASeparator) {
  std::string out;
  for (size_t i = 0; i < AParts.size(); ++i) out += (i ? ASeparator : "") + AParts[i];
  return out;
}

}  // namespace

// Creates the controls and wires their events, but loads no values and leaves the entity and
// metadata frames out; CreateFrames adds those to the empty host panels later.
TfrmProjectOptions::TfrmProjectOptions(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmProjectOptions");
  SetCaption("SBOM Settings");
  SetBorderStyle(vcl::bsDialog);
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(560);
  SetClientHeight(480);

  // The bottom-aligned panel takes its 41 pixels of the 480 high client area, and the
  // client-aligned page control below fills the remaining 439.
  pnlButtons = NewHostPanel(this, this, "pnlButtons", Box(0, 439, 560, 41));
  pnlButtons->SetAlign(vcl::alBottom);
  btnOK = NewControl<vcl::TButton>(this, pnlButtons, "btnOK", Box(386, 8, 80, 25));
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  // The button puts mrOk into the form before its OnClick runs, which is what lets btnOKClick take
  // the result back and keep the dialog open.
  btnOK->SetModalResult(vcl::mrOk);
  btnOK->OnClick = vcl::TNotifyEvent::Bind<&TfrmProjectOptions::btnOKClick>(this);
  btnCancel = NewControl<vcl::TButton>(this, pnlButtons, "btnCancel", Box(472, 8, 80, 25));
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);

  pgcMain = NewControl<vcl::TPageControl>(this, this, "pgcMain", Box(0, 0, 560, 439));
  pgcMain->SetAlign(vcl::alClient);

  tsGeneral = NewTab(this, pgcMain, "tsGeneral", "General");
  chkEnabled = NewControl<vcl::TCheckBox>(this, tsGeneral, "chkEnabled", Box(12, 14, 520, 19));
  chkEnabled->SetCaption("SBOM generation enabled");
  chkIncludeEvidence = NewControl<vcl::TCheckBox>(this, tsGeneral, "chkIncludeEvidence", Box(12, 40, 520, 19));
  chkIncludeEvidence->SetCaption("Include unit evidence (unit-to-file mappings)");
  chkAutoOpen = NewControl<vcl::TCheckBox>(this, tsGeneral, "chkAutoOpen", Box(12, 66, 520, 19));
  chkAutoOpen->SetCaption("Open SBOM automatically after build");
  chkBsiProfile = NewControl<vcl::TCheckBox>(this, tsGeneral, "chkBsiProfile", Box(12, 92, 520, 19));
  chkBsiProfile->SetCaption("Compliance profile: BSI TR-03183-2 (adds bsi:component:* properties)");
  chkBsiProfile->SetHint(
      "### Compliance profile: BSI TR-03183-2\n\nOff (the default) writes a plain CycloneDX SBOM — **exactly as "
      "before**.\n\nOn adds the properties of the BSI property taxonomy to every component:\n\n- `executable`, "
      "`archive`, `structured` and `filename` for real files, derived from the file type;\n- `effectiveLicence` for "
      "every component, taken from the licence you set here.\n\nComponents reconstructed from the linker map (Delphi "
      "RTL, VCL, your own libraries) are *logical* components in the sense of the guideline — they are not files of "
      "their own, so they only get the effective licence. That is what section 3.2.2 asks for, no less and no more."
      "\n\nSwitching this on does not make an SBOM compliant by itself. The guideline also wants a contactable "
      "creator: an e-mail address or a URL under *Manufacturer*, not just a name.");
  chkReferenceModuleSboms =
      NewControl<vcl::TCheckBox>(this, tsGeneral, "chkReferenceModuleSboms", Box(12, 118, 520, 19));
  chkReferenceModuleSboms->SetCaption("Reference SBOMs of external modules instead of embedding them");
  chkReferenceModuleSboms->SetHint(
      "### Reference external module SBOMs\n\n**Off (the default)** embeds them: the module component and all of its "
      "sub-components are copied into the project SBOM. The project SBOM then stands on its own — a reader needs "
      "nothing else.\n\n**On** records only what identifies the module — creator, name, version — plus a *BOM-Link* "
      "(`urn:cdx:<uuid>/<version>#<bom-ref>`) pointing at the module SBOM. Nothing can go stale, but the reader needs "
      "that SBOM.\n\nThis switch is **independent of the BSI profile**. The choice is described in TR-03183-2 (5.1), "
      "which treats embedding and referencing as equal alternatives — it does not depend on claiming TR conformance."
      "\n\nOne thing does depend on it: the TR only allows a reference to an SBOM that is itself TR-conformant. With "
      "the BSI profile **on**, a module SBOM that fails validation is therefore rejected; with it **off**, you only "
      "get a note in the log.\n\nStatically linked packages are never affected — you can only reference what ships "
      "separately.");
  lblOutputDir = NewLabel(this, tsGeneral, "lblOutputDir", "Output directory (empty = next to build output):",
                          Box(12, 154, 520, 15));
  edtOutputDir = NewControl<vcl::TEdit>(this, tsGeneral, "edtOutputDir", Box(12, 174, 432, 23));
  edtOutputDir->SetHint(
      "### Output directory\n\nWhere the `.cdx.json` is written. Empty - the default - means next to the build output."
      "\n\nA path here replaces only the directory; the file name stays `<project>.cdx.json`. Handy to collect the "
      "SBOMs of several projects in one place, but note that different platforms or configurations of the same "
      "project then overwrite each other's file.");
  btnBrowse = NewControl<vcl::TButton>(this, tsGeneral, "btnBrowse", Box(452, 173, 80, 25));
  btnBrowse->SetCaption("Browse...");
  btnBrowse->OnClick = vcl::TNotifyEvent::Bind<&TfrmProjectOptions::btnBrowseClick>(this);

  tsMetadata = NewTab(this, pgcMain, "tsMetadata", "Metadata");
  lblFileInfoHeader = NewLabel(this, tsMetadata, "lblFileInfoHeader", "FileInfo fields (from VersionInfo):",
                               Box(12, 10, 520, 15), true);
  // One handler serves all four check boxes; it refreshes every row, so it need not know which box
  // was clicked.
  const vcl::TNotifyEvent fileInfoClick = vcl::TNotifyEvent::Bind<&TfrmProjectOptions::chkFileInfoFieldClick>(this);
  struct TFileInfoRow {
    // The members are references to the form's own pointer fields, so assigning row.Check,
    // row.Label or row.Edit in the loop below sets the field itself and not a copy.
    vcl::TCheckBox*& Check;
    const char* CheckName;
    vcl::TLabel*& Label;
    const char* LabelName;
    const char* Caption;
    vcl::TEdit*& Edit;
    const char* EditName;
    const char* Hint;
  };
  TFileInfoRow rows[] = {
      {chkNameFromFI, "chkNameFromFI", lblProjectName, "lblProjectName", "Product name:", edtProjectName,
       "edtProjectName",
       "### Product name from FileInfo\n\nOn by default: the SBOM name comes from the version resource of the compiled "
       "binary - `ProductName`, falling back to `FileDescription`, then to the project file name.\n\nUnchecked, the "
       "field to the right is used instead. For this one field an empty text is ignored: the value read from the "
       "binary is kept rather than writing an empty name."},
      {chkVersionFromFI, "chkVersionFromFI", lblProjectVersion, "lblProjectVersion", "Version:", edtProjectVersion,
       "edtProjectVersion",
       "### Version from FileInfo\n\nOn by default: the SBOM version is the four-part **FileVersion** of the compiled "
       "binary (`1.2.3.4`), read from its version resource after the build.\n\nUnchecked, the field to the right is "
       "used - and unlike the name it is taken literally: an empty field means no version at all, and the PURL then "
       "loses its `@version` part."},
      {chkCompanyFromFI, "chkCompanyFromFI", lblCompanyName, "lblCompanyName", "Company name:", edtCompanyName,
       "edtCompanyName",
       "### Company from FileInfo\n\nOn by default: the company is read from `CompanyName` in the version resource of "
       "the compiled binary.\n\nUnchecked, the field to the right is used and taken literally - an empty field really "
       "means \"no company\"; the binary is not consulted as a fallback."},
      {chkCopyrightFromFI, "chkCopyrightFromFI", lblCopyright, "lblCopyright", "Copyright:", edtCopyright,
       "edtCopyright",
       "### Copyright from FileInfo\n\nOn by default: the copyright line is read from `LegalCopyright` in the version "
       "resource of the compiled binary.\n\nUnchecked, the field to the right is used and taken literally - an empty "
       "field is written as empty, with no fallback to the binary."},
  };
  // Rows are 28 pixels apart, at 32, 60, 88 and 116, which leaves top at 144. The separator then
  // lands at 148, the header at 156 and the frame panel at 176, so a further row moves them all
  // down.
  int top = 32;
  for (TFileInfoRow& row : rows) {
    row.Check = NewControl<vcl::TCheckBox>(this, tsMetadata, row.CheckName, Box(12, top + 2, 80, 19));
    row.Check->SetCaption("FileInfo");
    // Checked is set before OnClick is attached, because changing it from code raises the click
    // event too. The handler touches the labels and edits of all four rows, and at this point the
    // later ones do not exist yet.
    row.Check->SetChecked(true);
    row.Check->SetHint(row.Hint);
    row.Check->OnClick = fileInfoClick;
    row.Label = NewLabel(this, tsMetadata, row.LabelName, row.Caption, Box(96, top + 4, 100, 15));
    // Label and edit start disabled to agree with the box just checked; UpdateFileInfoFields keeps
    // that pairing from then on.
    row.Label->SetEnabled(false);
    row.Edit = NewControl<vcl::TEdit>(this, tsMetadata, row.EditName, Box(200, top, 332, 23));
    row.Edit->SetEnabled(false);
    top += 28;
  }
  lblSeparator = NewControl<vcl::TBevel>(this, tsMetadata, "lblSeparator", Box(12, top + 4, 520, 1));
  lblSeparator->SetShape(vcl::bsTopLine);
  lblStaticHeader = NewLabel(this, tsMetadata, "lblStaticHeader", "Static metadata fields:", Box(12, top + 12, 520, 15),
                             true);
  pnlMetadataFrame = NewHostPanel(this, tsMetadata, "pnlMetadataFrame", Box(12, top + 32, 524, 210));

  tsSupplier = NewTab(this, pgcMain, "tsSupplier", "Supplier");
  pnlSupplierFrame = NewHostPanel(this, tsSupplier, "pnlSupplierFrame", Box(12, 10, 524, 390));
  tsManufacturer = NewTab(this, pgcMain, "tsManufacturer", "Manufacturer");
  lblManufacturerHint = NewLabel(
      this, tsManufacturer, "lblManufacturerHint",
      "Manufacturer = the author/creator of this SBOM data (NTIA \"Author of SBOM Data\"). Should be set; if left "
      "empty, no manufacturer entry is written to the SBOM.",
      Box(12, 10, 520, 32));
  lblManufacturerHint->SetWordWrap(true);
  pnlManufacturerFrame = NewHostPanel(this, tsManufacturer, "pnlManufacturerFrame", Box(12, 48, 524, 352));

  tsExternalPackages = NewTab(this, pgcMain, "tsExternalPackages", "External Packages");
  lblExtPkgInfo = NewLabel(this, tsExternalPackages, "lblExtPkgInfo",
                           "Link External-Module packages into this project's SBOM - e.g. for DLLs loaded dynamically "
                           "at runtime (LoadLibrary) that the static scanner cannot detect.",
                           Box(12, 10, 520, 32));
  lblExtPkgInfo->SetWordWrap(true);
  clbPackages = NewControl<vcl::TCheckListBox>(this, tsExternalPackages, "clbPackages", Box(12, 48, 432, 340));
  clbPackages->OnClick = vcl::TNotifyEvent::Bind<&TfrmProjectOptions::clbPackagesClick>(this);
  clbPackages->SetHint(
      "### Linked external module packages\n\nEvery package from the *External Modules* window. A ticked package is "
      "merged into this project's SBOM even when the scanner never saw one of its files.\n\nThat is the case for DLLs "
      "loaded at run time via `LoadLibrary`: they are not in the PE import table, so nothing links them by itself. "
      "Packages the scanner does find are merged anyway - ticking those changes nothing.\n\nA package that is ticked "
      "but currently missing from the directory stays in the list and stays ticked, so the link is not lost "
      "silently.");
  btnNewModule = NewControl<vcl::TButton>(this, tsExternalPackages, "btnNewModule", Box(452, 48, 80, 25));
  btnNewModule->SetCaption("New...");
  btnNewModule->OnClick = vcl::TNotifyEvent::Bind<&TfrmProjectOptions::btnNewModuleClick>(this);
  btnNewModule->SetHint(
      "### New external module\n\nDescribes a third-party library that ships with this project - for example the DLLs "
      "of a database client - as an external module: name, version, publisher, licence and the files that belong to "
      "it. The new package is ticked for this project.");
  btnEditModule = NewControl<vcl::TButton>(this, tsExternalPackages, "btnEditModule", Box(452, 80, 80, 25));
  btnEditModule->SetCaption("Edit...");
  btnEditModule->OnClick = vcl::TNotifyEvent::Bind<&TfrmProjectOptions::btnEditModuleClick>(this);
  btnEditModule->SetHint(
      "### Edit external module\n\nOpens the selected package in the editor. Packages are shared: a change applies to "
      "every project that links the package.");
  pgcMain->SetActivePage(tsGeneral);

  // Both calls come last because they work on the finished control tree with its captions and
  // hints in place. The frames made by CreateFrames are not part of it yet.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

// Can be called repeatedly: a frame that already exists is kept together with what the user typed.
// Loading and saving both start with it, so neither meets a null frame, whichever runs first.
void TfrmProjectOptions::CreateFrames() {
  if (!FMetadataFrame) {
    FMetadataFrame = new TfrmSBOMMetadataFrame(this);
    FMetadataFrame->SetParent(pnlMetadataFrame);
    FMetadataFrame->SetAlign(vcl::alClient);
    // Runs once, when the frame is created, and therefore before LoadFromSettings hands the frame
    // its metadata.
    FMetadataFrame->InitCombos();
  }
  // The frame pointer is taken by reference so that the new frame is stored in the form's field; a
  // copy would leave the field null and create another frame on the next call.
  auto entity = [this](TfrmSBOMEntityFrame*& AFrame, vcl::TPanel* APanel, const char* AName) {
    if (AFrame) return;
    AFrame = NewEntityFrame(this, APanel, AName);
  };
  entity(FSupplierFrame, pnlSupplierFrame, "SupplierFrame");
  entity(FManufacturerFrame, pnlManufacturerFrame, "ManufacturerFrame");
}

// Overwrites every control with the stored value. The dependent states, meaning the Edit button
// and the enabled FileInfo fields, are worked out at the end, once the values they depend on are
// in place.
void TfrmProjectOptions::LoadFromSettings(const TSBOMGenerationSettings& ASettings) {
  CreateFrames();
  chkEnabled->SetChecked(ASettings.Enabled);
  chkIncludeEvidence->SetChecked(ASettings.IncludeEvidence);
  chkAutoOpen->SetChecked(ASettings.AutoOpen);
  chkBsiProfile->SetChecked(ASettings.BsiProfile);
  chkReferenceModuleSboms->SetChecked(ASettings.ReferenceModuleSboms);
  edtOutputDir->SetText(ASettings.OutputDir);
  chkNameFromFI->SetChecked(ASettings.NameFromFileInfo);
  chkVersionFromFI->SetChecked(ASettings.VersionFromFileInfo);
  chkCompanyFromFI->SetChecked(ASettings.CompanyFromFileInfo);
  chkCopyrightFromFI->SetChecked(ASettings.CopyrightFromFileInfo);
  edtProjectName->SetText(ASettings.ProjectName);
  edtProjectVersion->SetText(ASettings.ProjectVersion);
  edtCompanyName->SetText(ASettings.CompanyName);
  edtCopyright->SetText(ASettings.Copyright);
  // The values are matched by position, so their order has to follow the members of
  // TSBOMStaticMetadata.
  FMetadataFrame->SetMetadata(TSBOMStaticMetadata{ASettings.Description, ASettings.Namespace, ASettings.Publisher,
                                                  ASettings.License, ASettings.Ecosystem});
  FSupplierFrame->SetEntity(
      SupplierFromSettings(ASettings.SupplierName, ASettings.SupplierURLs, ASettings.SupplierContacts));
  FManufacturerFrame->SetEntity(SupplierFromSettings(ASettings.ManufacturerName, ASettings.ManufacturerURLs,
                                                     ASettings.ManufacturerContacts));
  // The list has to be filled before UpdateEditButton, which reads the selected entry from it.
  FillPackages(ASettings.ExternalPackages);
  UpdateEditButton();
  // Called explicitly because a check box raises its click event only when its state changes; a
  // stored value equal to the current one would otherwise leave the fields as they were.
  UpdateFileInfoFields();
}

// Counterpart of LoadFromSettings. It assigns only the fields the dialog edits, so anything else
// in the record keeps the value the caller passed in. It does no checking itself and relies on
// btnOKClick having run ValidateEntities.
void TfrmProjectOptions::SaveToSettings(TSBOMGenerationSettings& ASettings) {
  CreateFrames();
  ASettings.Enabled = chkEnabled->Checked();
  ASettings.IncludeEvidence = chkIncludeEvidence->Checked();
  ASettings.AutoOpen = chkAutoOpen->Checked();
  ASettings.BsiProfile = chkBsiProfile->Checked();
  ASettings.ReferenceModuleSboms = chkReferenceModuleSboms->Checked();
  // Trimmed so that an entry of blanks counts as empty, which for this field selects the directory
  // of the build output.
  ASettings.OutputDir = rtl::Trim(edtOutputDir->Text());
  ASettings.NameFromFileInfo = chkNameFromFI->Checked();
  ASettings.VersionFromFileInfo = chkVersionFromFI->Checked();
  ASettings.CompanyFromFileInfo = chkCompanyFromFI->Checked();
  ASettings.CopyrightFromFileInfo = chkCopyrightFromFI->Checked();
  ASettings.ProjectName = rtl::Trim(edtProjectName->Text());
  ASettings.ProjectVersion = rtl::Trim(edtProjectVersion->Text());
  ASettings.CompanyName = rtl::Trim(edtCompanyName->Text());
  ASettings.Copyright = rtl::Trim(edtCopyright->Text());
  const TSBOMStaticMetadata metadata = FMetadataFrame->GetMetadata();
  ASettings.Description = metadata.Description;
  ASettings.Namespace = metadata.Namespace;
  ASettings.Publisher = metadata.Publisher;
  ASettings.License = metadata.License;
  ASettings.Ecosystem = metadata.Ecosystem;
  SupplierToSettings(FSupplierFrame->GetEntity(), ASettings.SupplierName, ASettings.SupplierURLs,
                     ASettings.SupplierContacts);
  SupplierToSettings(FManufacturerFrame->GetEntity(), ASettings.ManufacturerName, ASettings.ManufacturerURLs,
                     ASettings.ManufacturerContacts);
  // Only checked names are stored, including checked links to packages the catalogue no longer
  // has; FillPackages splits the same ";" list again on loading.
  ASettings.ExternalPackages = Join(CheckedPackages(), ";");
}

// Returns the message for the first problem found, supplier before manufacturer, or "" when both
// can be stored. It changes nothing, so the caller decides how to react.
std::string TfrmProjectOptions::ValidateEntities() const {
  // The project file keeps URLs and contacts as one ";"-list each, a contact as name "=" e-mail: a character that
  // separates there would split or shift the value the next time it is read.
  struct TEntity {
    const TfrmSBOMEntityFrame* Frame;
    const char* Key;
    const char* Caption;
  };
  // Each row pairs a frame with the translation key of its tab and the English text to fall back
  // on, so the message names the tab as the user sees it.
  const TEntity entities[] = {{FSupplierFrame, "Settings.Tab.Supplier", "Supplier"},
                              {FManufacturerFrame, "Settings.Tab.Manufacturer", "Manufacturer"}};
  for (const TEntity& e : entities) {
    // A frame that was never created holds no input, so there is nothing to check.
    if (!e.Frame) continue;
    const TSBOMSupplier entity = e.Frame->GetEntity();
    const std::string where = plugin::Loc(e.Key, e.Caption);
    // Only ";" matters here, since URLs are stored without a second separator; a "=" in a query
    // string is kept. The doubled percent sign in the message is an escape, and the user reads
    // %3B.
    for (const std::string& url : entity.URLs)
      if (url.find(';') != std::string::npos)
        return plugin::LocFmt("Settings.UrlSemicolon", "%s: the URL \"%s\" contains \";\", which the project file "
                              "uses to separate URLs. Please remove it or encode it as %%3B.", where, url);
    for (const TSBOMContact& contact : entity.Contacts) {
      // "=" is refused in the name because reading splits at the first one: name "A=B" with e-mail
      // "C" would be stored as "A=B=C" and come back as name "A" with e-mail "B=C".
      if (contact.Name.find_first_of(";=") != std::string::npos)
        return plugin::LocFmt("Settings.ContactName", "%s: the contact name \"%s\" contains \";\" or \"=\", which "
                              "the project file uses to separate contacts. Please remove them.", where, contact.Name);
      // "=" is allowed here: the first one in the stored entry is the one written after the name,
      // so later ones stay part of the e-mail.
      if (contact.Email.find(';') != std::string::npos)
        return plugin::LocFmt("Settings.ContactEmail", "%s: the e-mail address \"%s\" contains \";\", which the "
                              "project file uses to separate contacts. Please remove it.", where, contact.Email);
    }
  }
  return "";
}

// Runs after the button has already set mrOk. Returning without a change lets the dialog close and
// the settings be saved.
void TfrmProjectOptions::btnOKClick(vcl::TObject*) {
  const std::string problem = ValidateEntities();
  if (problem.empty()) return;
  // Clearing the result keeps the modal loop running, so the user returns to the dialog with all
  // input intact.
  SetModalResult(vcl::mrNone);
  vcl::MessageDlg(problem, vcl::mtError, {vcl::mbOK});
}

// Returns the names in list order and as spelled in the list, which for catalogue modules is the
// catalogue's spelling and not the one in the project file.
std::vector<std::string> TfrmProjectOptions::CheckedPackages() const {
  std::vector<std::string> names;
  for (int i = 0; i < clbPackages->Items()->Count(); ++i)
    if (clbPackages->Checked(i)) names.push_back(clbPackages->Items()->Strings(i));
  return names;
}

// Rebuilds the list from the catalogue and a ";" list of linked names. With modules Foo and Bar
// and the links "foo; Baz" the result is Foo checked, Bar unchecked and Baz checked. Ticks not
// contained in the argument are lost, so callers collect them first.
void TfrmProjectOptions::FillPackages(const std::string& APackages) {
  std::vector<std::string> wanted;
  // Parts are trimmed so that "A; B" links B and not " B". Empty parts can remain in the vector;
  // the second loop skips them.
  for (const std::string& part : rtl::SplitString(APackages, ";")) wanted.push_back(rtl::Trim(part));
  auto isWanted = [&](const std::string& AName) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return SameName(w, AName); });
  };
  vcl::TListBoxStrings* items = clbPackages->Items();
  items->Clear();
  // Searches the list as it stands at the moment of the call, so it also sees entries added by the
  // last loop: a stored "Baz;baz" adds one entry, not two.
  auto listed = [&](const std::string& AName) {
    for (int i = 0; i < items->Count(); ++i)
      if (SameName(items->Strings(i), AName)) return true;
    return false;
  };
  for (const TExternalModule& module : ListExternalModules()) {
    // A module without a name cannot be linked, since links are stored by name.
    if (module.Name.empty()) continue;
    items->Add(module.Name);
    // The index of the last entry is that of the module just added. This holds only while the list
    // box is unsorted; with sorting the tick could land on another entry.
    clbPackages->SetChecked(items->Count() - 1, isWanted(module.Name));
  }
  // Links to packages no longer in the catalogue stay, checked, so that OK keeps them.
  for (const std::string& name : wanted) {
    if (name.empty() || listed(name)) continue;
    items->Add(name);
    clbPackages->SetChecked(items->Count() - 1, true);
  }
}

// Rebuilds the list with exactly these names checked. A name that is neither in the catalogue nor
// in ANames disappears, so unticking a missing package and then editing another one removes it
// from the list.
void TfrmProjectOptions::SetPackagesAndSelect(const std::vector<std::string>& ANames, const std::string& AName) {
  FillPackages(Join(ANames, ";"));
  // Stays at -1, meaning no selection, when nothing matches. That is also the outcome for an empty
  // AName, because FillPackages adds no empty entries.
  int selected = -1;
  for (int i = 0; i < clbPackages->Items()->Count(); ++i)
    if (clbPackages->Items()->Strings(i) == AName) selected = i;
  clbPackages->SetItemIndex(selected);
  // Selecting an entry from code raises no click event, so the button state has to be refreshed
  // here.
  UpdateEditButton();
}

// Edit needs its hook, a selected entry and a module of that name in the catalogue. An entry kept
// only because the project links it has no files to open, so the button stays off for it. The
// catalogue is read only once the first two conditions hold.
void TfrmProjectOptions::UpdateEditButton() {
  const int index = clbPackages->ItemIndex();
  btnNewModule->SetEnabled(static_cast<bool>(NewExternalModule));
  btnEditModule->SetEnabled(EditExternalModule && index >= 0 &&
                            FindModule(clbPackages->Items()->Strings(index)).has_value());
}

// A checked box means the value comes from the binary, so its label and edit are disabled. The
// text in the edit is left alone and is there again when the box is unchecked.
void TfrmProjectOptions::UpdateFileInfoFields() {
  const std::pair<vcl::TCheckBox*, std::pair<vcl::TLabel*, vcl::TEdit*>> rows[] = {
      {chkNameFromFI, {lblProjectName, edtProjectName}},
      {chkVersionFromFI, {lblProjectVersion, edtProjectVersion}},
      {chkCompanyFromFI, {lblCompanyName, edtCompanyName}},
      {chkCopyrightFromFI, {lblCopyright, edtCopyright}}};
  for (const auto& [check, fields] : rows) {
    fields.first->SetEnabled(!check->Checked());
    fields.second->SetEnabled(!check->Checked());
  }
}

void TfrmProjectOptions::chkFileInfoFieldClick(vcl::TObject*) { UpdateFileInfoFields(); }

// Besides ticks, a click can change the selected entry, and the Edit button depends on that entry.
void TfrmProjectOptions::clbPackagesClick(vcl::TObject*) { UpdateEditButton(); }

void TfrmProjectOptions::btnBrowseClick(vcl::TObject*) {
  vcl::TFileOpenDialog dialog(nullptr);
  dialog.FileOptions = vcl::TFileDialogOptions{vcl::fdoPickFolders, vcl::fdoPathMustExist};
  // With a blank field no start directory is set and the dialog opens wherever it does by default.
  if (!rtl::Trim(edtOutputDir->Text()).empty()) {
    dialog.InitialDir = edtOutputDir->Text();
    dialog.FileName = edtOutputDir->Text();
  }
  // Cancelling leaves the field as it was.
  if (dialog.Execute()) edtOutputDir->SetText(dialog.FileName);
}

void TfrmProjectOptions::btnNewModuleClick(vcl::TObject*) {
  std::string cdxFile;
  // The hook fills cdxFile and returns true only when a module was created; otherwise list, ticks
  // and selection stay untouched.
  if (!NewExternalModule || !NewExternalModule(cdxFile)) return;
  // The module is looked up by its file, because the name the user finally gave it is not passed
  // back.
  const std::string name = ModuleNameOf(cdxFile);
  // The current ticks, including ones not saved yet, are collected before the list is rebuilt; the
  // new module joins them and so appears checked.
  std::vector<std::string> names = CheckedPackages();
  if (!name.empty()) names.push_back(name);
  SetPackagesAndSelect(names, name);
}

// Edits the selected module and carries its tick over to the name it has afterwards, which may be
// a different one.
void TfrmProjectOptions::btnEditModuleClick(vcl::TObject*) {
  const int index = clbPackages->ItemIndex();
  if (index < 0 || !EditExternalModule) return;
  // Name and tick are read before the editor opens, because they describe the entry as it was and
  // the list is rebuilt afterwards.
  const std::string oldName = clbPackages->Items()->Strings(index);
  const bool wasChecked = clbPackages->Checked(index);
  // Looked up again at the time of the click: the button state may be out of date, and the record
  // supplies the two file paths the editor needs.
  const std::optional<TExternalModule> module = FindModule(oldName);
  if (!module || !EditExternalModule(module->CdxFile, module->MetaFile)) return;
  // The file path identifies the module across a rename, so it is used to find the current name.
  const std::string newName = ModuleNameOf(module->CdxFile);
  std::vector<std::string> names;
  // The old name is left out. If Foo were renamed to Bar and Foo stayed in the list, FillPackages
  // would take it for a link to a missing package and show it checked beside Bar.
  for (const std::string& name : CheckedPackages())
    if (!SameName(name, oldName)) names.push_back(name);
  // The tick follows the module, so an unchecked module remains unchecked after editing.
  if (wasChecked && !newName.empty()) names.push_back(newName);
  SetPackagesAndSelect(names, newName);
}

// Unpacks the stored strings: URLs "U1;U2" become two entries, and contacts "A=B;C" become A with
// e-mail B and C without an e-mail.
TSBOMSupplier SupplierFromSettings(const std::string& AName, const std::string& AURLs, const std::string& AContacts) {
  TSBOMSupplier entity;
  entity.Name = AName;
  // Empty text means no entries, so it is not split at all; the same goes for the contacts below.
  if (!AURLs.empty()) entity.URLs = rtl::SplitString(AURLs, ";");
  if (!AContacts.empty())
    for (const std::string& part : rtl::SplitString(AContacts, ";")) {
      // The first "=" separates name from e-mail, which fits ValidateEntities forbidding it in
      // names but not in e-mails. An entry without one is taken as a name alone.
      const size_t eq = part.find('=');
      entity.Contacts.push_back(eq == std::string::npos ? TSBOMContact{part, ""}
                                                        : TSBOMContact{part.substr(0, eq), part.substr(eq + 1)});
    }
  return entity;
}

// Inverse of SupplierFromSettings. It writes the text without escaping, so the round trip depends
// on ValidateEntities having refused separators inside the values.
void SupplierToSettings(const TSBOMSupplier& AEntity, std::string& AName, std::string& AURLs, std::string& AContacts) {
  AName = AEntity.Name;
  AURLs = Join(AEntity.URLs, ";");
  std::vector<std::string> contacts;
  // The "=" is written even when the e-mail is empty: "A=" reads back as name A with an empty
  // e-mail.
  for (const TSBOMContact& contact : AEntity.Contacts) contacts.push_back(contact.Name + "=" + contact.Email);
  AContacts = Join(contacts, ";");
}

// Does nothing when there are no module services or no active project. The settings record lives
// here for the whole call, filled before the dialog opens and written back only after OK.
void ShowProjectSettings() {
  rtl::IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>();
  rtl::IntfPtr<ota::IOTAProject> project = modules ? modules->GetActiveProject() : nullptr;
  if (!project) return;
  TSBOMGenerationSettings settings;
  LoadSbomSettings(settings, project);
  auto* dialog = vcl::CreateForm<TfrmProjectOptions>(vcl::Application);
  try {
    // Replaces the general caption from the constructor, and is translated here because the
    // constructor's localisation pass has already run.
    dialog->SetCaption(
        plugin::LocFmt("Settings.Caption", "SBOM Settings - %s", rtl::ExtractFileName(project->GetFileName())));
    dialog->LoadFromSettings(settings);
    // A result other than mrOk skips the whole block, so neither the stored settings nor the
    // project is touched.
    if (dialog->ShowModal() == vcl::mrOk) {
      dialog->SaveToSettings(settings);
      SaveSbomSettings(project, settings);
      // Saves the project under its present name and without asking, so that the stored settings
      // reach the disk at once.
      project->Save(false, true);
    }
  } catch (...) {
    // The dialog is held by a plain pointer, so it is freed here before the exception travels on,
    // and after the block on the normal path.
    dialog->Free();
    throw;
  }
  dialog->Free();
}

}  // namespace zant::sbom
