// The external module dialog.
#include "form.ExternalModuleEdit.h"

#include <algorithm>
#include <memory>

#include "Project.h"
#include "Tools.Config.h"
#include "Tools.Controls.h"
#include "Tools.ExternalModules.h"
#include "Tools.LOG.h"
#include "Tools.NewFile.h"
#include "Tools.SBOMMerge.h"
#include "Tools.global.Plugin.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "form.ProjectOptions.h"
#include "frame.SBOMMetadata.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Guid.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

namespace zant::sbom {
namespace {

// Appended to the package name to form the file name: "libmysql" is kept in "libmysql.cdx.json".
constexpr const char* kSbomExtension = ".cdx.json";

void Warn(const std::string& AText) { vcl::MessageDlg(AText, vcl::mtWarning, {vcl::mbOK}); }

// "X.cdx.json" gives "X": the name without its last two extensions.
std::string NameFromCdxFile(const std::string& ACdxFile) {
  // The inner call takes off ".json" and the outer one ".cdx". Other dots survive, so
  // "my.lib.cdx.json" gives "my.lib".
  return rtl::ChangeFileExt(rtl::ChangeFileExt(rtl::ExtractFileName(ACdxFile), ""), "");
}

// Stores the text as it comes, so callers trim it first. An empty text removes the member.
void ReplaceMember(rtl::TJson& AObject, const char* AName, const std::string& AText) {
  AObject.erase(AName);
  if (!AText.empty()) AObject[AName] = AText;
}

// A member of another type is replaced by an empty object, so the caller can always write into the
// result. The reference points into AObject: it must not be used after the member is erased, and
// adding members to AObject may move it.
rtl::TJson& EnsureObjectMember(rtl::TJson& AObject, const char* AName) {
  auto it = AObject.find(AName);
  if (it == AObject.end() || !it->is_object()) {
    AObject.erase(AName);
    AObject[AName] = rtl::TJson::object();
  }
  return AObject[AName];
}

void OpenInIde(const std::string& AFile) {
  if (rtl::IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>())
    actions->OpenFile(AFile);
}

}  // namespace

TfrmExternalModuleEdit::TfrmExternalModuleEdit(vcl::TComponent* AOwner) : plugin::TBaseForm(AOwner) {
  SetName("frmExternalModuleEdit");
  SetCaption("External Module");
  SetBorderStyle(vcl::bsDialog);
  SetPosition(vcl::poMainFormCenter);
  SetClientWidth(470);
  SetClientHeight(455);
  // The checks on the name are made when the form is about to close, since the OK button only sets
  // a modal result.
  OnCloseQuery = vcl::TCloseQueryEvent::Bind<&TfrmExternalModuleEdit::FormCloseQuery>(this);
  // The top of the current row. The label sits four pixels below it to line up with the text in
  // the control, and next moves it by the control's height plus 8, so the second row starts at 43.
  int y = 12;
  auto label = [&](const char* AName, const char* ACaption) {
    return NewLabel(this, this, AName, ACaption, Box(8, y + 4, 90, 15));
  };
  auto next = [&](int AHeight) { y += AHeight + 8; };
  lblName = label("lblName", "Name:");
  edtName = NewControl<vcl::TEdit>(this, this, "edtName", Box(100, y, 360, 23));
  edtName->SetHint(
      "### Package name\n\nThe identity of the package: it becomes `metadata.component.name`, the `module` field of "
      "the `.meta.json`, and the entry the project settings tick.\n\nConfirming with a name another package already "
      "uses is refused - matching runs by name, and two packages sharing one would match ambiguously.\n\nThe name "
      "also builds the PURL (`pkg:generic/<name>@<version>`). Renaming an existing package therefore rewrites its "
      "PURL and, with it, `bom-ref` and every reference to it inside the file.");
  next(23);
  lblVersion = label("lblVersion", "Version:");
  edtVersion = NewControl<vcl::TEdit>(this, this, "edtVersion", Box(100, y, 360, 23));
  edtVersion->SetHint(
      "### Version\n\nGoes into `metadata.component.version` and into the PURL after the `@`. Optional - without it "
      "the PURL has no version part.\n\nChanging it rewrites the PURL and with it `bom-ref` and every dependency "
      "reference inside the file, so the document stays consistent.");
  next(23);
  lblType = label("lblType", "Type:");
  cmbType = NewControl<vcl::TComboBox>(this, this, "cmbType", Box(100, y, 360, 23));
  // Leaves the text free, so a type from an imported SBOM that is not in the list can still be
  // shown and kept.
  cmbType->SetStyle(vcl::csDropDown);
  for (const char* type : {"library", "application", "framework"}) cmbType->Items()->Add(type);
  next(23);
  lblPublisher = label("lblPublisher", "Publisher:");
  edtPublisher = NewControl<vcl::TEdit>(this, this, "edtPublisher", Box(100, y, 360, 23));
  next(23);
  lblCopyright = label("lblCopyright", "Copyright:");
  edtCopyright = NewControl<vcl::TEdit>(this, this, "edtCopyright", Box(100, y, 360, 23));
  next(23);
  lblLicense = label("lblLicense", "License:");
  cmbLicense = NewControl<vcl::TComboBox>(this, this, "cmbLicense", Box(100, y, 360, 23));
  cmbLicense->SetStyle(vcl::csDropDown);
  cmbLicense->SetHint(
      "### License\n\nStored as `licenses[0].license.name` of `metadata.component`. The drop-down comes from "
      "*Options > Zant > SBOM > Licenses*; free text is allowed.\n\nSaving rebuilds the whole `licenses` array from "
      "this one field; an empty field removes it.");
  next(23);
  lblDescription = label("lblDescription", "Description:");
  memDescription = NewControl<vcl::TMemo>(this, this, "memDescription", Box(100, y, 360, 60));
  memDescription->SetScrollBars(vcl::TScrollStyle::ssVertical);
  next(60);
  lblFiles = label("lblFiles", "Files:");
  lstFiles = NewControl<vcl::TListBox>(this, this, "lstFiles", Box(100, y, 280, 110));
  lstFiles->SetHint(
      "### Files\n\nThe file names that tie this package to a scan; they are stored in the `.meta.json` next to the "
      "SBOM. During generation an imported DLL whose file name appears here is attributed to this package, and the "
      "package's components are merged into the project SBOM.\n\nMatching is by **file name only** and "
      "case-insensitive - a path is reduced to its last segment. Only imports that no other rule has claimed are "
      "taken, so a Windows or Delphi DLL cannot be reassigned here.");
  // The list ends at 380, and both file buttons stand beside it in the same row; the row is left
  // only after the second one.
  btnAddFile = NewButton(this, this, "btnAddFile", "Add...", Box(386, y, 74, 25),
                         vcl::TNotifyEvent::Bind<&TfrmExternalModuleEdit::btnAddFileClick>(this));
  btnAddFile->SetHint(
      "### Add file\n\nAsks for a single file name (for example `libmysql.dll`) and appends it; a name already in the "
      "list is skipped.\n\nIt is a plain text entry, not a file picker - what matters is the name the binary imports, "
      "not where the file happens to sit on this machine.");
  btnRemoveFile = NewButton(this, this, "btnRemoveFile", "Remove", Box(386, y + 31, 74, 25),
                            vcl::TNotifyEvent::Bind<&TfrmExternalModuleEdit::btnRemoveFileClick>(this));
  next(110);
  // Six rows of 31, then 68 for the description and 118 for the files, put this box at 384. It
  // ends at 403, above the bottom buttons, which are fixed at 420 and do not move with y: a
  // further row needs a taller form.
  chkIsExternal = NewControl<vcl::TCheckBox>(this, this, "chkIsExternal", Box(8, y, 452, 19));
  chkIsExternal->SetCaption("Provided by the environment, not shipped with the product (isExternal)");
  chkIsExternal->SetHint(
      "### Provided by the environment\n\nSets `isExternal` on this package's component (CycloneDX 1.7).\n\n**Off "
      "(default)** \u2014 the file ships with the product: it sits in the output directory and is part of what you "
      "deliver.\n\n**On** \u2014 the file is expected to be present on the target machine and is *not* delivered: a "
      "system runtime, a database client, a separately installed component.\n\nThe value is not guessed from where "
      "the file happens to lie; it is stated here and travels into the project SBOM when this package is merged "
      "into it.");
  btnImport = NewButton(this, this, "btnImport", "Import SBOM...", Box(8, 420, 110, 25),
                        vcl::TNotifyEvent::Bind<&TfrmExternalModuleEdit::btnImportClick>(this));
  btnImport->SetHint(
      "### Import SBOM...\n\nTakes an existing vendor SBOM as the basis of this package. `*.json` is offered besides "
      "`*.cdx.json` because vendor files are often just called `bom.json`. The dialog fields are filled from it and "
      "the file list is pre-filled from every component whose name ends in `.dll`.\n\nA file without "
      "`metadata.component` is refused. The imported document is only written when you confirm with OK: its "
      "`components` and `dependencies` are kept, only `metadata.component` is patched with the fields above and the "
      "serial number is regenerated.");
  btnOK = NewButton(this, this, "btnOK", "OK", Box(296, 420, 80, 25));
  btnOK->SetDefault(true);
  // Asks the form to close with mrOk, which runs FormCloseQuery first; a refused name brings the
  // user back to the dialog.
  btnOK->SetModalResult(vcl::mrOk);
  btnCancel = NewButton(this, this, "btnCancel", "Cancel", Box(382, 420, 80, 25));
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(vcl::mrCancel);
  // Run on the finished form, as both calls take it as a whole.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
}

// Runs the whole edit: fill the dialog, show it, then write the SBOM and its meta file. Nothing is
// written before OK, so Cancel also drops an imported document.
bool TfrmExternalModuleEdit::Edit(const std::string& ACdxFile, const std::string& AMetaFile) {
  std::unique_ptr<TfrmExternalModuleEdit, void (*)(TfrmExternalModuleEdit*)> dialog(
      new TfrmExternalModuleEdit(vcl::Application), [](TfrmExternalModuleEdit* f) { f->Free(); });
  // Set before anything is loaded. Besides naming the files to read and write, FCdxFile tells
  // FormCloseQuery which catalogue entry is the package being edited.
  dialog->FCdxFile = ACdxFile;
  dialog->FMetaFile = AMetaFile;
  dialog->LoadLicenses();
  // A file that does not exist yet is a new package: its name is taken from the path, and the
  // other fields keep their initial state.
  if (rtl::FileExists(ACdxFile))
    dialog->LoadFromFiles();
  else if (!ACdxFile.empty())
    dialog->edtName->SetText(NameFromCdxFile(ACdxFile));
  if (dialog->ShowModal() != vcl::mrOk) return false;
  // The SBOM comes first, so an exception while writing it leaves the meta file as it was.
  dialog->SaveSbom();
  // The name is the one in the dialog at OK. Renaming a package changes this entry and the SBOM's
  // contents but not the file names, which stay as they were passed in.
  WriteModuleMeta(AMetaFile, rtl::Trim(dialog->edtName->Text()), dialog->FileList());
  return true;
}

bool TfrmExternalModuleEdit::NewModule(std::string& ACdxFile) {
  // Stays empty unless the dialog is confirmed, so the caller never sees the path of a package
  // that was not made.
  ACdxFile.clear();
  std::string answer;
  if (!vcl::InputQuery("New External Module", "Package name:", answer)) return false;
  const std::string name = rtl::Trim(answer);
  // A blank name ends the command without a message, just like Cancel.
  if (name.empty()) return false;
  // The name becomes the files' names: one that leads elsewhere would write where the catalogue never looks.
  if (const std::string problem = ExternalModuleNameError(name); !problem.empty()) {
    Warn("The package name \"" + name + "\" cannot name the module's files: " + problem + ".");
    return false;
  }
  const std::string cdx = rtl::IncludeTrailingPathDelimiter(GetExternalModulesDir()) + name + kSbomExtension;
  // Guards the file name only. A package kept in another file under the same name is found by
  // FormCloseQuery.
  if (rtl::FileExists(cdx)) {
    Warn("A module named \"" + name + "\" already exists.");
    return false;
  }
  // The name reaches Edit only as part of the path, from which NameFromCdxFile takes it back into
  // the name box.
  const bool result = Edit(cdx, MetaFileNameFor(cdx));
  // The path is still right if the user changed the name in the dialog, because the file keeps the
  // name asked for here.
  if (result) ACdxFile = cdx;
  return result;
}

// Uses the same settings list as the component dialog, so both offer the same licences.
void TfrmExternalModuleEdit::LoadLicenses() { FillFromSettings(cmbLicense, "licenses"); }

void TfrmExternalModuleEdit::LoadFromFiles() {
  rtl::TJson document;
  // An SBOM that cannot be parsed leaves the fields as they are; the file names are still loaded,
  // as they come from the meta file.
  if (ParseJsonObject(rtl::ReadFileText(FCdxFile), document)) FillFromComponent(document);
  lstFiles->Items()->Clear();
  for (const std::string& file : ReadModuleMeta(FMetaFile)) lstFiles->Items()->Add(file);
}

// Shared by loading and importing. An import therefore overwrites what was typed into the fields,
// including those the imported component has no value for.
void TfrmExternalModuleEdit::FillFromComponent(const rtl::TJson& ADocument) {
  const rtl::TJson* component = GetMetadataComponent(&ADocument);
  // Without metadata.component there is nothing to show, and no field is changed.
  if (!component) return;
  edtName->SetText(JsonText(component, "name"));
  edtVersion->SetText(JsonText(component, "version"));
  cmbType->SetText(JsonText(component, "type"));
  edtPublisher->SetText(JsonText(component, "publisher"));
  edtCopyright->SetText(JsonText(component, "copyright"));
  memDescription->SetText(JsonText(component, "description"));
  cmbLicense->SetText(FirstLicenseText(component));
  auto it = component->find("isExternal");
  // Both true and the text "true" in any case tick the box; a missing member, the number 1 or
  // another text clears it. Saving writes the plain Boolean.
  chkIsExternal->SetChecked(it != component->end() &&
                            ((it->is_boolean() && it->get<bool>()) ||
                             (it->is_string() && rtl::SameText(it->get<std::string>(), "true"))));
}

// Built from the name and version boxes, not from the document, so ApplyFields and SaveDocument
// get the same value as long as the boxes do not change between them.
std::string TfrmExternalModuleEdit::ModulePurl() const {
  return BuildPurl("generic", "", rtl::Trim(edtName->Text()), rtl::Trim(edtVersion->Text()));
}

// Writes the dialog's fields over the component and leaves its other members alone. That includes
// "bom-ref", which SaveDocument has to handle because references depend on it.
void TfrmExternalModuleEdit::ApplyFields(rtl::TJson& AComponent) {
  const std::string type = rtl::Trim(cmbType->Text());
  // The type always gets a value, "library" for a blank box; the fields below disappear when
  // blank.
  ReplaceMember(AComponent, "type", type.empty() ? "library" : type);
  ReplaceMember(AComponent, "name", rtl::Trim(edtName->Text()));
  ReplaceMember(AComponent, "version", rtl::Trim(edtVersion->Text()));
  ReplaceMember(AComponent, "purl", ModulePurl());
  ReplaceMember(AComponent, "publisher", rtl::Trim(edtPublisher->Text()));
  ReplaceMember(AComponent, "copyright", rtl::Trim(edtCopyright->Text()));
  ReplaceMember(AComponent, "description", rtl::Trim(memDescription->Text()));
  // Off is stored as no member at all and not as false, so the old value has to go in both cases.
  AComponent.erase("isExternal");
  if (chkIsExternal->Checked()) AComponent["isExternal"] = true;
  // Keeps the component's existing licences when the box still shows the text that was read from
  // them.
  SetDeclaredLicense(AComponent, cmbLicense->Text());
}

void TfrmExternalModuleEdit::SaveDocument(rtl::TJson& ADocument) {
  // The inner call provides "metadata" and the outer one "component" inside it, so a document
  // lacking either gets them here.
  rtl::TJson& component = EnsureObjectMember(EnsureObjectMember(ADocument, "metadata"), "component");
  // Both old values have to be read before ApplyFields, which overwrites the PURL; afterwards the
  // references to be renamed could no longer be found.
  const std::string oldPurl = JsonText(&component, "purl");
  const std::string oldRef = JsonText(&component, "bom-ref");
  ApplyFields(component);
  const std::string newPurl = ModulePurl();
  // A component that had a bom-ref gets the new PURL as its value; one that had none stays
  // without. This is the last use of the component reference before the root object gets new
  // members.
  if (!oldRef.empty()) ReplaceMember(component, "bom-ref", newPurl);
  // References may hold either the old PURL or the old bom-ref, so both are passed. With PURL
  // "pkg:generic/a@1" and bom-ref "a-main", a change to version 2 turns mentions of either into
  // "pkg:generic/a@2".
  RenameReferences(&ADocument, {oldPurl, oldRef}, newPurl);
  // Each save gives the document a new serial number, even when no field was changed.
  ReplaceMember(ADocument, "serialNumber", NewSerialNumber());
  std::string old;
  // The old text is set only when the version was raised, so it is read only inside this branch.
  if (EnsureSpecVersion(ADocument, old))
    LogLine(rtl::Format("[External Module] %s: specVersion %s raised to %s", rtl::ExtractFileName(FCdxFile),
                        old.empty() ? std::string("(none)") : old, std::string("1.7")));
  // The folder may not exist yet when the first package is saved, so it is created before the file
  // is written.
  rtl::ForceDirectories(rtl::ExtractFileDir(FCdxFile));
  WriteUtf8File(FCdxFile, rtl::JsonToString(ADocument, true));
}

void TfrmExternalModuleEdit::SaveSbom() {
  rtl::TJson document;
  // An import comes before a file already on disk, so importing into an existing package replaces
  // its document with the imported one plus the fields.
  if (!FImportedRaw.empty()) {
    if (ParseJsonObject(FImportedRaw, document)) SaveDocument(document);
  } else if (rtl::FileExists(FCdxFile)) {
    // The file is read again, so members the dialog does not show survive the save. A document
    // that cannot be parsed is not overwritten.
    if (ParseJsonObject(rtl::ReadFileText(FCdxFile), document)) SaveDocument(document);
  } else {
    // A new package starts from the same root document as the new SBOM file command and then gets
    // the fields like the others.
    document = TSBOMNewFile(FCdxFile).BuildRoot();
    SaveDocument(document);
    // Comes after SaveDocument, because the file has to exist before the IDE can open it. Only new
    // packages are opened.
    OpenInIde(FCdxFile);
  }
}

// Returns a copy in list order, which Edit writes to the meta file and AddFile searches for
// duplicates.
std::vector<std::string> TfrmExternalModuleEdit::FileList() const {
  std::vector<std::string> files;
  for (int i = 0; i < lstFiles->Items()->Count(); ++i) files.push_back(lstFiles->Items()->Strings(i));
  return files;
}

void TfrmExternalModuleEdit::AddFile(const std::string& AName) {
  const std::vector<std::string> files = FileList();
  // Empty names and exact repeats are dropped here, so typed and imported names go by the same
  // rule.
  if (!AName.empty() && std::find(files.begin(), files.end(), AName) == files.end()) lstFiles->Items()->Add(AName);
}

void TfrmExternalModuleEdit::btnAddFileClick(vcl::TObject*) {
  std::string answer;
  if (vcl::InputQuery("Add file", "File name (e.g. libmysql.dll):", answer)) AddFile(rtl::Trim(answer));
}

void TfrmExternalModuleEdit::btnRemoveFileClick(vcl::TObject*) {
  // The index is -1 while no entry is selected.
  if (lstFiles->ItemIndex() >= 0) lstFiles->Items()->Delete(lstFiles->ItemIndex());
}

void TfrmExternalModuleEdit::btnImportClick(vcl::TObject*) {
  vcl::TOpenDialog dialog(nullptr);
  dialog.Filter = "CycloneDX JSON (*.cdx.json)|*.cdx.json|JSON files (*.json)|*.json";
  dialog.Options.Include(vcl::ofFileMustExist);
  if (!dialog.Execute()) return;
  const std::string text = rtl::ReadFileText(dialog.FileName);
  rtl::TJson document;
  // Checked before the dialog is touched, so a refused file leaves the fields, the list and an
  // earlier import as they were.
  if (!ParseJsonObject(text, document) || !GetMetadataComponent(&document)) {
    Warn("Not a CycloneDX SBOM with metadata.component: " + dialog.FileName);
    return;
  }
  // Kept as text until OK, when SaveSbom parses it again. A second import replaces the text, but
  // its file names are added to those already in the list.
  FImportedRaw = text;
  FillFromComponent(document);
  if (const rtl::TJson* components = GetComponentsArray(&document))
    for (const rtl::TJson& component : *components)
      if (component.is_object() && component.contains("name")) {
        // The component's name is what gets tested: "libssl.dll" goes into the list, a component
        // called "openssl" does not.
        const std::string name = rtl::Trim(JsonText(&component, "name"));
        if (rtl::EndsText(".dll", name)) AddFile(name);
      }
}

void TfrmExternalModuleEdit::FormCloseQuery(vcl::TObject*, bool& CanClose) {
  // Cancel and closing the window pass without checks, so an incomplete form can always be left.
  if (ModalResult() != vcl::mrOk) return;
  const std::string name = rtl::Trim(edtName->Text());
  if (name.empty()) {
    Warn("Please enter a package name.");
    // Refusing to close keeps the dialog open with its contents, so the name can be corrected.
    CanClose = false;
    return;
  }
  // The comparison ignores case, so "LibA" clashes with "liba". The package's own file is skipped
  // by its path; without that, saving it under its unchanged name would be refused.
  for (const TExternalModule& module : ListExternalModules())
    if (rtl::SameText(module.Name, name) && !rtl::SameText(module.CdxFile, FCdxFile)) {
      Warn("Another external module already uses the name \"" + name + "\" (" +
           rtl::ExtractFileName(module.CdxFile) + ").");
      CanClose = false;
      return;
    }
}

// The hooks let code that does not know this dialog create and edit modules through it. The
// plug-in sets them in Init, after registering the windows.
void InstallExternalModuleHooks() {
  NewExternalModule = [](std::string& ACdxFile) { return TfrmExternalModuleEdit::NewModule(ACdxFile); };
  EditExternalModule = [](const std::string& ACdxFile, const std::string& AMetaFile) {
    return TfrmExternalModuleEdit::Edit(ACdxFile, AMetaFile);
  };
}

void RemoveExternalModuleHooks() {
  // Done clears the hooks, because they lead into this library and must not be called once it is
  // unloaded.
  NewExternalModule = nullptr;
  EditExternalModule = nullptr;
}

}  // namespace zant::sbom
