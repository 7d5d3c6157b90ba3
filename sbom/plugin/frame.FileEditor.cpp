// The SBOM editor frame.
#include "frame.FileEditor.h"

#include "Project.h"
#include "SBOM.Properties.h"
#include "Tools.Config.h"
#include "Tools.Controls.h"
#include "Tools.DM.h"
#include "Tools.GridHelpers.h"
#include "Tools.LOG.h"
#include "Tools.SBOMMerge.h"
#include "Tools.global.Plugin.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "form.ComponentEdit.h"
#include "rtl/Files.h"
#include "rtl/Guid.h"
#include "rtl/Hash.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"

namespace zant::sbom {
namespace {

// The position in this array is a contract: LoadIntoControls reads values[0] to values[4] by it
// and SyncFromControls writes back by the same index, so a new entry belongs at the end. Each name
// has to start with "bsi:", since that prefix is what SyncFromControls uses to clear out the old
// entries before it adds the current ones.
constexpr const char* kBsiNames[] = {"bsi:component:executable", "bsi:component:archive", "bsi:component:structured",
                                     "bsi:component:filename", "bsi:component:effectiveLicence"};
// A reference row with a URL but no type: CycloneDX's catch-all type, since the validator refuses an empty one.
constexpr const char* kFallbackRefType = "other";

// The member removed, then appended again as a string unless the text is empty.
void SetOrRemoveMember(rtl::TJson& AObject, const std::string& AName, const std::string& AText) {
  AObject.erase(AName);
  if (!AText.empty()) AObject[AName] = AText;
}

std::string Str(const rtl::TJson& AObject, const char* AName) { return JsonText(&AObject, AName); }

// The "value" of the first object whose "name" equals AName ignoring case; counts a find.
std::string FindPropertyValue(const rtl::TJson* AProperties, const std::string& AName, int& AFound) {
  // A missing property and one with an empty value both give "", and AFound tells them apart: it
  // rises just for a real find. When a name occurs twice, the first entry wins.
  if (!AProperties || !AProperties->is_array()) return "";
  for (const rtl::TJson& p : *AProperties)
    if (p.is_object() && rtl::SameText(Str(p, "name"), AName)) {
      ++AFound;
      return Str(p, "value");
    }
  return "";
}

// Index 0 is the fallback, so a value the list does not hold selects the first entry, which is the
// blank one in the BSI combos. If several items match, the last one is taken.
void SelectComboText(vcl::TComboBox* ACombo, const std::string& AValue) {
  int index = 0;
  for (int i = 0; i < ACombo->Items()->Count(); ++i)
    if (rtl::SameText(ACombo->Items()->Strings(i), AValue)) index = i;
  ACombo->SetItemIndex(index);
}

// The buffer is compared for equality and nothing else, so a hash is kept instead of a second copy
// of the whole text.
std::string BufferPrint(const std::string& AText) { return rtl::HashSHA256(AText); }

}  // namespace

// Reads the buffer in chunks of 4096 bytes until one comes back short. A text of 10000 bytes takes
// reads of 4096, 4096 and 1808; one of exactly 8192 bytes needs a third read that returns 0.
std::string ReadEditorBuffer(const rtl::IntfPtr<ota::IOTASourceEditor>& ASrcEd) {
  std::string text;
  rtl::IntfPtr<ota::IOTAEditReader> reader = ASrcEd->CreateReader();
  char chunk[4096];
  for (int pos = 0;;) {
    const int read = reader->GetText(pos, chunk, sizeof chunk);
    if (read > 0) text.append(chunk, static_cast<size_t>(read));
    // A zero or negative result adds nothing to the text or the position, and as it is below the
    // chunk size it also ends the loop.
    pos += read > 0 ? read : 0;
    if (read < static_cast<int>(sizeof chunk)) break;
  }
  return text;
}

// Builds the controls in code, then translates them and applies the hints, and creates the three
// embedded frames last. The change handlers may already run during this; SyncFromControls does
// nothing then because FHasJson is still false.
TfrmFileEditorFrame::TfrmFileEditorFrame(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  SetName("frmFileEditorFrame");
  SetWidth(760);
  SetHeight(560);
  // One handler serves the plain edits and combos: whichever control changes, the whole document
  // is synchronised from the controls, so a new field needs this event plus its lines in
  // LoadIntoControls and SyncFromControls.
  const vcl::TNotifyEvent changed = vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::ControlChanged>(this);

  pnlTop = NewHostPanel(this, this, "pnlTop", Box(0, 0, 760, 49));
  pnlTop->SetAlign(vcl::alTop);
  btnGenerateReport = NewButton(this, pnlTop, "btnGenerateReport", "PDF", Box(675, 12, 75, 25),
                                vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::btnGenerateReportClick>(this));
  btnGenerateReport->SetAlign(vcl::alRight);
  btnGenerateReport->SetAlignWithMargins(true);
  // In the strip of height 49 the margins of 12 above and below leave the button its height of 25.
  btnGenerateReport->Margins()->SetBounds(0, 12, 10, 12);
  // The data module can be absent; the button then simply keeps its caption without an image.
  if (TDM* dm = DM()) {
    btnGenerateReport->SetImages(dm->Images);
    btnGenerateReport->SetImageIndex(imgPDF);
  }
  // The rest of the strip up to the button: the file name and serial are long and the strip follows the tab.
  lblTopInfo = NewLabel(this, pnlTop, "lblTopInfo", "(no file)", Box(20, 14, 650, 22), true);
  lblTopInfo->SetAlign(vcl::alClient);
  lblTopInfo->SetAlignWithMargins(true);
  lblTopInfo->Margins()->SetBounds(20, 0, 5, 0);
  lblTopInfo->SetLayout(vcl::tlCenter);
  lblTopInfo->SetEllipsisPosition(vcl::epEndEllipsis);
  lblTopInfo->Font()->SetName("Segoe UI");
  lblTopInfo->Font()->SetHeight(-16);
  btnGenerateReport->SetHint("### PDF report\n\nWrites the PDF report of the file **as saved on disk** beside it "
                             "(`name.cdx.pdf`) and opens it. Save first to include the latest changes.");

  pgcMain = NewControl<vcl::TPageControl>(this, this, "pgcMain", Box(0, 49, 760, 511));
  pgcMain->SetAlign(vcl::alClient);
  pgcMain->SetTabWidth(150);
  tsGeneral = NewTab(this, pgcMain, "tsGeneral", "General");
  tsSupplier = NewTab(this, pgcMain, "tsSupplier", "Supplier");
  tsManufacturer = NewTab(this, pgcMain, "tsManufacturer", "Manufacturer");
  tsExtRefs = NewTab(this, pgcMain, "tsExtRefs", "External References");
  tsComponents = NewTab(this, pgcMain, "tsComponents", "Components");
  pgcMain->SetActivePage(tsGeneral);

  // General.
  sbGeneral = NewControl<vcl::TScrollBox>(this, tsGeneral, "sbGeneral", Box(0, 0, 750, 480));
  sbGeneral->SetAlign(vcl::alClient);
  sbGeneral->SetBorderSingle(false);
  sbGeneral->SetParentColor(true);
  vcl::TWinControl* g = sbGeneral;
  lblSerial = NewLabel(this, g, "lblSerial", "Serial Number:", Box(12, 12, 120, 15));
  valSerial = NewLabel(this, g, "valSerial", "", Box(140, 12, 560, 15));
  valSerial->SetHint("### Serial number\n\nThe document's `serialNumber`. Generated when the file has none, and "
                     "renewed on every save - it cannot be edited.");
  lblPurl = NewLabel(this, g, "lblPurl", "PURL:", Box(12, 36, 120, 15));
  valPurl = NewLabel(this, g, "valPurl", "", Box(140, 36, 560, 15));
  valPurl->SetHint("### PURL\n\nDerived from name, version, ecosystem and namespace; not editable. Characters a "
                   "purl cannot hold are percent-encoded.");
  lblName = NewLabel(this, g, "lblName", "Name:", Box(12, 64, 120, 15));
  edtName = NewControl<vcl::TEdit>(this, g, "edtName", Box(140, 60, 420, 23));
  edtName->OnChange = changed;
  edtName->SetHint("### Name\n\n`metadata.component.name`. An empty name gives no purl.");
  lblVersion = NewLabel(this, g, "lblVersion", "Version:", Box(12, 94, 120, 15));
  edtVersion = NewControl<vcl::TEdit>(this, g, "edtVersion", Box(140, 90, 200, 23));
  edtVersion->OnChange = changed;
  edtVersion->SetHint("### Version\n\n`metadata.component.version` and the part behind \"@\" of the purl; free "
                      "text.");
  lblCopyright = NewLabel(this, g, "lblCopyright", "Copyright:", Box(12, 124, 120, 15));
  edtCopyright = NewControl<vcl::TEdit>(this, g, "edtCopyright", Box(140, 120, 420, 23));
  edtCopyright->OnChange = changed;
  chkBsiProfile = NewControl<vcl::TCheckBox>(this, g, "chkBsiProfile", Box(12, 156, 560, 19));
  chkBsiProfile->SetCaption("BSI TR-03183-2 properties for this component");
  // This box has its own handler instead of the shared one because a click also enables the fields
  // below it and may prefill them.
  chkBsiProfile->OnClick = vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::chkBsiProfileClick>(this);
  lblBsiExecutable = NewLabel(this, g, "lblBsiExecutable", "Executable:", Box(30, 184, 150, 15));
  lblBsiArchive = NewLabel(this, g, "lblBsiArchive", "Archive:", Box(190, 184, 150, 15));
  lblBsiStructured = NewLabel(this, g, "lblBsiStructured", "Structured:", Box(350, 184, 150, 15));
  cmbBsiExecutable = NewControl<vcl::TComboBox>(this, g, "cmbBsiExecutable", Box(30, 202, 150, 23));
  cmbBsiArchive = NewControl<vcl::TComboBox>(this, g, "cmbBsiArchive", Box(190, 202, 150, 23));
  cmbBsiStructured = NewControl<vcl::TComboBox>(this, g, "cmbBsiStructured", Box(350, 202, 150, 23));
  lblBsiFilename = NewLabel(this, g, "lblBsiFilename", "Filename (not the path):", Box(30, 234, 200, 15));
  edtBsiFilename = NewControl<vcl::TEdit>(this, g, "edtBsiFilename", Box(30, 252, 310, 23));
  lblBsiEffLicence = NewLabel(this, g, "lblBsiEffLicence", "Effective licence:", Box(350, 234, 200, 15));
  edtBsiEffLicence = NewControl<vcl::TEdit>(this, g, "edtBsiEffLicence", Box(350, 252, 210, 23));
  for (vcl::TComboBox* combo : {cmbBsiExecutable, cmbBsiArchive, cmbBsiStructured}) {
    // The list style allows no free text, so the selection is one of the entries that
    // FillBsiCombos adds.
    combo->SetStyle(vcl::csDropDownList);
    combo->OnChange = changed;
  }
  edtBsiFilename->OnChange = changed;
  edtBsiEffLicence->OnChange = changed;
  pnlMetadataFrame = NewHostPanel(this, g, "pnlMetadataFrame", Box(12, 290, 520, 210));

  // Supplier and manufacturer.
  pnlSupplierFrame = NewHostPanel(this, tsSupplier, "pnlSupplierFrame", Box(8, 8, 520, 330));
  lblManufacturerHint = NewLabel(this, tsManufacturer, "lblManufacturerHint",
                                 "Manufacturer = the author/creator of this SBOM data (NTIA \"Author of SBOM Data\"). "
                                 "Should be set; if left empty, no manufacturer entry is written to metadata.",
                                 Box(8, 8, 720, 32));
  lblManufacturerHint->SetWordWrap(true);
  pnlManufacturerFrame = NewHostPanel(this, tsManufacturer, "pnlManufacturerFrame", Box(8, 44, 520, 330));

  // External references.
  lblExtRefsHint = NewLabel(this, tsExtRefs, "lblExtRefsHint", "Type (vcs, website, distribution ...) and URL:",
                            Box(8, 8, 500, 15));
  grdExtRefs = NewControl<vcl::TStringGrid>(this, tsExtRefs, "grdExtRefs", Box(8, 28, 640, 300));
  grdExtRefs->SetHint("### External references\n\nThe types come from *Options > Zant > SBOM > External Reference "
                      "Types*. A row without URL is dropped; a row without type is written as `other`. **-** empties "
                      "the last row instead of removing it.");
  btnAddExtRef = NewButton(this, tsExtRefs, "btnAddExtRef", "+", Box(656, 28, 28, 25),
                           vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::btnAddExtRefClick>(this));
  btnDelExtRef = NewButton(this, tsExtRefs, "btnDelExtRef", "-", Box(656, 58, 28, 25),
                           vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::btnDelExtRefClick>(this));

  // Components.
  lvComponents = NewReportList(this, tsComponents, "lvComponents",
                               {{"Name", 200}, {"Version", 80}, {"Type", 80}, {"PURL", 350}});
  lvComponents->OnDblClick = vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::lvComponentsDblClick>(this);
  lvComponents->SetHint(
      "### Components\n\nThe document's top-level `components`. A double-click edits one; the menu adds one "
      "manually, from a virtual SBOM, from an external module package or from any CycloneDX file, and deletes.\n\n"
      "An import is a merge, not an append: the source's `metadata.component`, its `components` and its "
      "`dependencies` graph are taken over, and entries are de-duplicated by purl, which stands for the bom-ref "
      "here.");
  pmComponents = new vcl::TPopupMenu(this);
  pmComponents->SetName("pmComponents");
  pmComponents->OnPopup = vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::pmComponentsPopup>(this);
  miAddManual = NewMenuItem(this, pmComponents, "miAddManual", "Add manually...",
                            vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::miAddManualClick>(this));
  miAddFromVirtual = NewMenuItem(this, pmComponents, "miAddFromVirtual", "Add from Virtual SBOM...",
                                 vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::miAddFromVirtualClick>(this));
  miAddFromExternal = NewMenuItem(this, pmComponents, "miAddFromExternal", "Add from External Module...",
                                  vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::miAddFromExternalClick>(this));
  miAddFromJson = NewMenuItem(this, pmComponents, "miAddFromJson", "Add from SBOM JSON file...",
                              vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::miAddFromJsonClick>(this));
  miSepComp = NewMenuItem(this, pmComponents, "miSepComp", "-");
  miEditComp = NewMenuItem(this, pmComponents, "miEditComp", "Edit...",
                           vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::miEditCompClick>(this));
  miDeleteComp = NewMenuItem(this, pmComponents, "miDeleteComp", "Delete",
                             vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::miDeleteCompClick>(this));
  lvComponents->SetPopupMenu(pmComponents);

  // Both passes run while the embedded frames do not exist yet, so they reach just the controls
  // created above. The grid's header texts are set later and translate themselves in
  // SetupExtRefGrid.
  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);

  // BuildPurl and SyncFromControls use this frame without a null check, so it has to exist before
  // a document is loaded.
  FMetadataFrame = new TfrmSBOMMetadataFrame(this);
  FMetadataFrame->SetParent(pnlMetadataFrame);
  FMetadataFrame->SetAlign(vcl::alClient);
  FMetadataFrame->InitCombos();
  // Assigned after InitCombos, so that filling the combos cannot report a change through it.
  FMetadataFrame->FOnChanged = [this] { SubFrameChanged(); };
  FSupplierFrame = NewEntityFrame(this, pnlSupplierFrame, "SupplierFrame");
  FSupplierFrame->FOnChanged = [this] { SubFrameChanged(); };
  FManufacturerFrame = NewEntityFrame(this, pnlManufacturerFrame, "ManufacturerFrame");
  FManufacturerFrame->FOnChanged = [this] { SubFrameChanged(); };
  // The grid and the combos must be set up before the first load, which writes rows into the one
  // and selects entries in the others. The closing UpdateBsiControls greys the BSI fields, as the
  // box starts unticked.
  SetupExtRefGrid();
  FillBsiCombos();
  UpdateBsiControls();
}

// The order matters: the flag first, so that control events raised during the teardown stop in
// DocumentChanged; then the callback, so the host is not called any more; then the notifier, which
// would otherwise keep a pointer to a dead frame. All this has to happen before the base class
// starts its own destruction.
void TfrmFileEditorFrame::BeforeDestruction() {
  FDestroying = true;
  FOnChanged = nullptr;
  UnregisterSaveNotifier();
  plugin::TBaseFrame::BeforeDestruction();
}

TfrmFileEditorFrame::~TfrmFileEditorFrame() = default;

void TfrmFileEditorFrame::SetupExtRefGrid() {
  grdExtRefs->SetFixedCols(0);
  grdExtRefs->SetColCount(2);
  // Set before the fixed row, because a grid needs more rows than fixed ones: one header and at
  // least one data row.
  grdExtRefs->SetRowCount(2);
  grdExtRefs->SetFixedRows(1);
  grdExtRefs->SetCells(0, 0, plugin::Loc("Editor.ExtRefType", "Type"));
  grdExtRefs->SetCells(1, 0, "URL");
  vcl::TGridOptions options = grdExtRefs->Options();
  grdExtRefs->SetOptions(options.Include(vcl::goEditing));
  grdExtRefs->SetColWidths(0, 120);
  grdExtRefs->SetColWidths(1, 500);
  grdExtRefs->OnSelectCell = vcl::TSelectCellEvent::Bind<&TfrmFileEditorFrame::ExtRefSelectCell>(this);
  grdExtRefs->OnSetEditText = vcl::TSetEditEvent::Bind<&TfrmFileEditorFrame::GridChanged>(this);
  // The grid has no drop-down cells of its own, so a single combo, owned by the grid and placed
  // inside it, is laid over the selected type cell. Its style accepts typed text too, so a type
  // outside the configured list can be entered.
  FcmbExtRefType = new vcl::TComboBox(grdExtRefs);
  FcmbExtRefType->SetName("cmbExtRefType");
  FcmbExtRefType->SetParent(grdExtRefs);
  FcmbExtRefType->SetStyle(vcl::csDropDown);
  FcmbExtRefType->SetVisible(false);
  FcmbExtRefType->OnChange = vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::ExtRefTypeChange>(this);
  FcmbExtRefType->OnExit = vcl::TNotifyEvent::Bind<&TfrmFileEditorFrame::ExtRefTypeExit>(this);
  FillFromSettings(FcmbExtRefType, "extRefTypes");
}

// The blank first entry stands for "not stated": SelectComboText falls back to it and
// chkBsiProfileClick treats index 0 as still free to fill. The other texts are matched as strings
// against the file and against the same words in chkBsiProfileClick, so they have to be changed
// together.
void TfrmFileEditorFrame::FillBsiCombos() {
  const std::pair<vcl::TComboBox*, std::pair<const char*, const char*>> combos[] = {
      {cmbBsiExecutable, {"executable", "non-executable"}},
      {cmbBsiArchive, {"archive", "no archive"}},
      {cmbBsiStructured, {"structured", "unstructured"}}};
  for (const auto& [combo, values] : combos) {
    combo->Items()->Clear();
    combo->Items()->Add("");
    combo->Items()->Add(values.first);
    combo->Items()->Add(values.second);
    combo->SetItemIndex(0);
  }
}

// The file is read before anything is replaced. If the read throws, the exception goes to the
// caller and the frame still holds its former document.
void TfrmFileEditorFrame::LoadFromFile(const std::string& AFileName) {
  LoadFromBuffer(rtl::ReadFileText(AFileName), AFileName);
}

// Replaces the document. FHasJson is the switch for the rest of the frame: while it is false,
// GetJsonText gives "" and the sync, the serial renewal and the imports do nothing. The
// fingerprint of the IDE buffer is not touched here, so a caller that loads from the buffer also
// has to call RememberBuffer.
void TfrmFileEditorFrame::LoadFromBuffer(const std::string& AJsonText, const std::string& AFileName) {
  FFileName = AFileName;
  FJson = rtl::TJson();
  FHasJson = ParseJsonObject(AJsonText, FJson);
  // Drops whatever a failed parse may have left behind, so that no half-read document stays in
  // FJson.
  if (!FHasJson) FJson = rtl::TJson();
  if (FHasJson) {
    LoadIntoControls();
    FillComponentList();
  }
  UpdateTopInfo();
}

// Copies the document into the controls. FLoading is set meanwhile, because setting a control can
// raise its change event, and a sync at that point would write the not yet loaded controls over
// the document.
void TfrmFileEditorFrame::LoadIntoControls() {
  // A guard object rather than two assignments: the flag is also cleared on the early return below
  // and when something throws. Left set, it would make DocumentChanged ignore every later edit.
  struct TLoading {
    bool& Flag;
    explicit TLoading(bool& AFlag) : Flag(AFlag) { Flag = true; }
    ~TLoading() { Flag = false; }
  } loading(FLoading);

  std::string serial = Str(FJson, "serialNumber");
  // The generated serial goes into FJson without a change report, so the buffer gets it with the
  // next write and merely opening a file does not modify it.
  if (serial.empty()) {
    serial = NewSerialNumber();
    SetStringMember(FJson, "serialNumber", serial);
  }
  valSerial->SetCaption(serial);
  rtl::TJson* component = GetMetadataComponent(&FJson);
  if (!component) return;
  edtName->SetText(Str(*component, "name"));
  edtVersion->SetText(Str(*component, "version"));
  edtCopyright->SetText(Str(*component, "copyright"));

  // "generic" stands in as the ecosystem until the purl below supplies one.
  TSBOMStaticMetadata metadata{Str(*component, "description"), Str(*component, "group"),
                               Str(*component, "publisher"), FirstLicenseText(component), "generic"};
  const std::string purl = Str(*component, "purl");
  const size_t slash = purl.find('/');
  if (purl.rfind("pkg:", 0) == 0 && slash != std::string::npos && slash > 4) metadata.Ecosystem = purl.substr(4, slash - 4);
  FMetadataFrame->SetMetadata(metadata);

  // The entity is handed over even when the member is missing or no object, so an empty one clears
  // what the previous document left in the frame. The manufacturer below works the same way, but
  // is read from "metadata" and not from the component.
  TSBOMSupplier supplier;
  auto it = component->find("supplier");
  if (it != component->end() && it->is_object()) supplier.FromJson(&*it);
  FSupplierFrame->SetEntity(supplier);
  TSBOMSupplier manufacturer;
  const rtl::TJson& meta = rtl::JsonGetObject(FJson, "metadata");
  auto man = meta.find("manufacturer");
  if (man != meta.end() && man->is_object()) manufacturer.FromJson(&*man);
  FManufacturerFrame->SetEntity(manufacturer);

  // Elements that are no objects are skipped rather than stopping the load.
  grdExtRefs->SetRowCount(2);
  // The first data row remains even without references, so its cells are emptied by hand;
  // otherwise they would still show the previous document's first reference.
  grdExtRefs->SetCells(0, 1, "");
  grdExtRefs->SetCells(1, 1, "");
  std::vector<std::pair<std::string, std::string>> refs;
  for (const rtl::TJson& ref : rtl::JsonGetArray(*component, "externalReferences"))
    if (ref.is_object()) refs.emplace_back(Str(ref, "type"), Str(ref, "url"));
  if (!refs.empty()) {
    // One row more than references, for the header: three references give four rows, and refs[0]
    // goes into row 1.
    grdExtRefs->SetRowCount(static_cast<int>(refs.size()) + 1);
    for (size_t i = 0; i < refs.size(); ++i) {
      grdExtRefs->SetCells(0, static_cast<int>(i) + 1, refs[i].first);
      grdExtRefs->SetCells(1, static_cast<int>(i) + 1, refs[i].second);
    }
  }

  auto props = component->find("properties");
  const rtl::TJson* properties = props != component->end() ? &*props : nullptr;
  int found = 0;
  std::string values[5];
  for (int i = 0; i < 5; ++i) values[i] = FindPropertyValue(properties, kBsiNames[i], found);
  // One find is enough. A file with nothing but "bsi:component:archive" gives found = 1, so the
  // box is ticked and the other four fields stay blank. A property with an empty value counts as
  // well.
  chkBsiProfile->SetChecked(found > 0);
  SelectComboText(cmbBsiExecutable, values[0]);
  SelectComboText(cmbBsiArchive, values[1]);
  SelectComboText(cmbBsiStructured, values[2]);
  edtBsiFilename->SetText(values[3]);
  edtBsiEffLicence->SetText(values[4]);
  UpdateBsiControls();
  // Has to come after the name, version and metadata fields, because the purl is built from the
  // controls. The label may therefore differ from the purl stored in FJson until the next sync
  // replaces that one.
  valPurl->SetCaption(BuildPurl());
}

std::string TfrmFileEditorFrame::BuildPurl() const {
  const std::string name = rtl::Trim(edtName->Text());
  // With no name there is no purl, and SyncFromControls then removes the member instead of storing
  // an empty text. A name of blanks counts as empty, since it is trimmed first.
  if (name.empty()) return "";
  std::string ecosystem = rtl::Trim(FMetadataFrame->cmbEcosystem->Text());
  if (ecosystem.empty()) ecosystem = "generic";
  // The engine's purl: type lower case, blanks "_", the segments percent-encoded.
  return sbom::BuildPurl(rtl::LowerCase(ecosystem), rtl::Trim(FMetadataFrame->edtNamespace->Text()), name,
                         rtl::Trim(edtVersion->Text()));
}

// The common path of edits from controls, grid and embedded frames. FJson is brought up to date
// before FOnChanged runs, so a listener that asks for GetJsonText gets the new state.
void TfrmFileEditorFrame::DocumentChanged() {
  if (FLoading || FDestroying) return;
  SyncFromControls();
  if (FOnChanged) FOnChanged();
}

void TfrmFileEditorFrame::ControlChanged(vcl::TObject*) { DocumentChanged(); }
void TfrmFileEditorFrame::GridChanged(vcl::TObject*, int, int, const std::string&) { DocumentChanged(); }
void TfrmFileEditorFrame::SubFrameChanged() { DocumentChanged(); }

// Writes the controls back into the document. The parts shown on the pages are removed and rebuilt
// from scratch, while members without a control stay as they were read. It runs on each change, so
// repeating it must not pile up entries.
void TfrmFileEditorFrame::SyncFromControls() {
  if (!FHasJson) return;
  rtl::TJson* componentPtr = GetMetadataComponent(&FJson);
  if (!componentPtr) return;
  rtl::TJson& component = *componentPtr;
  std::string old;
  if (EnsureSpecVersion(FJson, old))
    LogLine(rtl::Format("[SBOM Editor] %s: specVersion %s raised to %s", rtl::ExtractFileName(FFileName),
                        old.empty() ? std::string("(none)") : old, std::string("1.7")));
  SetOrRemoveMember(component, "name", edtName->Text());
  SetOrRemoveMember(component, "version", edtVersion->Text());
  SetOrRemoveMember(component, "copyright", edtCopyright->Text());
  const TSBOMStaticMetadata metadata = FMetadataFrame->GetMetadata();
  SetOrRemoveMember(component, "description", metadata.Description);
  SetOrRemoveMember(component, "group", metadata.Namespace);
  SetOrRemoveMember(component, "publisher", metadata.Publisher);
  const std::string purl = BuildPurl();
  SetOrRemoveMember(component, "purl", purl);
  valPurl->SetCaption(purl);
  SetDeclaredLicense(component, metadata.License);

  component.erase("supplier");
  const TSBOMSupplier supplier = FSupplierFrame->GetEntity();
  // The name decides: without one no supplier is written, even if URLs or contacts are filled in.
  // The manufacturer further down follows IsEmpty instead.
  if (!supplier.Name.empty()) {
    rtl::TJson entity = rtl::TJson::object();
    entity["name"] = supplier.Name;
    entity["url"] = rtl::TJson::array();
    for (const std::string& url : supplier.URLs) entity["url"].push_back(url);
    entity["contact"] = rtl::TJson::array();
    for (const TSBOMContact& contact : supplier.Contacts)
      entity["contact"].push_back(rtl::TJson{{"name", contact.Name}, {"email", contact.Email}});
    component["supplier"] = std::move(entity);
  }

  component.erase("externalReferences");
  rtl::TJson refs = rtl::TJson::array();
  // Row 0 is the header. A row just added with the button has no URL yet, so it stays visible in
  // the grid but does not appear in the document until one is entered.
  for (int row = 1; row < grdExtRefs->RowCount(); ++row) {
    const std::string url = rtl::Trim(grdExtRefs->Cells(1, row));
    if (url.empty()) continue;
    const std::string type = rtl::Trim(grdExtRefs->Cells(0, row));
    refs.push_back(rtl::TJson{{"type", type.empty() ? kFallbackRefType : type}, {"url", url}});
  }
  if (!refs.empty()) component["externalReferences"] = std::move(refs);

  // Properties of other origin survive; entries whose name begins with "bsi:" are left out and, if
  // the box is ticked, added again from the controls. This keeps repeated syncs from producing
  // duplicates and lets unticking the box remove them.
  rtl::TJson kept = rtl::TJson::array();
  if (auto props = component.find("properties"); props != component.end() && props->is_array())
    for (const rtl::TJson& p : *props)
      if (p.is_object() && !rtl::StartsText("bsi:", Str(p, "name"))) kept.push_back(p);
  component.erase("properties");
  // Put in place even when empty, because the BSI properties are appended to this array. An array
  // that is still empty afterwards is removed again below.
  component["properties"] = std::move(kept);
  if (chkBsiProfile->Checked()) {
    rtl::TJson* properties = &component["properties"];
    AddProperty(properties, kBsiNames[0], cmbBsiExecutable->Text());
    AddProperty(properties, kBsiNames[1], cmbBsiArchive->Text());
    AddProperty(properties, kBsiNames[2], cmbBsiStructured->Text());
    AddProperty(properties, kBsiNames[3], rtl::Trim(edtBsiFilename->Text()));
    AddProperty(properties, kBsiNames[4], rtl::Trim(edtBsiEffLicence->Text()));
  }
  if (component["properties"].empty()) component.erase("properties");

  // Last: erasing a member of "metadata" moves the component object, so nothing may hold it afterwards.
  if (auto meta = FJson.find("metadata"); meta != FJson.end() && meta->is_object()) {
    meta->erase("manufacturer");
    const TSBOMSupplier manufacturer = FManufacturerFrame->GetEntity();
    if (!manufacturer.IsEmpty()) (*meta)["manufacturer"] = manufacturer.ToJson();
  }
}

// Also runs when LoadIntoControls sets the box. The enabled state must follow then too, but the
// prefill must not, or opening a file would fill in facts that it does not state.
void TfrmFileEditorFrame::chkBsiProfileClick(vcl::TObject* Sender) {
  UpdateBsiControls();
  if (FLoading) return;
  const std::string fileName = rtl::Trim(edtBsiFilename->Text());
  if (chkBsiProfile->Checked() && !fileName.empty()) {
    const TSBOMComponentFacts facts = ComponentFactsFor(fileName);
    const std::tuple<vcl::TComboBox*, TSBOMTriState, const char*, const char*> combos[] = {
        {cmbBsiExecutable, facts.IsExecutable, "executable", "non-executable"},
        {cmbBsiArchive, facts.IsArchive, "archive", "no archive"},
        {cmbBsiStructured, facts.IsStructured, "structured", "unstructured"}};
    // Fills just the combos that are still blank, so a choice already made is kept, and a fact
    // that is unknown leaves its combo blank. With IsArchive at tsYes, a blank archive combo
    // becomes "archive", while one set to "no archive" stays.
    for (const auto& [combo, fact, yes, no] : combos)
      if (combo->ItemIndex() <= 0 && fact != tsUnknown) SelectComboText(combo, fact == tsYes ? yes : no);
  }
  // Setting a combo's index from code raises no change event, so this call brings the tick and the
  // prefilled values into the document together.
  ControlChanged(Sender);
}

// Disabling keeps the entered values. Whether they are written depends on the box alone, so
// unticking and ticking it again brings the same values back.
void TfrmFileEditorFrame::UpdateBsiControls() {
  const bool on = chkBsiProfile->Checked();
  for (vcl::TControl* control : std::initializer_list<vcl::TControl*>{
           cmbBsiExecutable, cmbBsiArchive, cmbBsiStructured, edtBsiFilename, edtBsiEffLicence, lblBsiExecutable,
           lblBsiArchive, lblBsiStructured, lblBsiFilename, lblBsiEffLicence})
    control->SetEnabled(on);
}

void TfrmFileEditorFrame::ExtRefSelectCell(vcl::TObject*, int ACol, int ARow, bool& CanSelect) {
  CanSelect = true;
  // The type column's data rows get the combo, placed over the cell and loaded with its text. The
  // header row and the URL column hide it, and the URL is typed into the grid itself.
  if (ACol == 0 && ARow >= grdExtRefs->FixedRows()) {
    const vcl::TRect cell = grdExtRefs->CellRect(ACol, ARow);
    FcmbExtRefType->SetBounds(cell.Left, cell.Top, cell.Right - cell.Left, 23);
    FcmbExtRefType->SetText(grdExtRefs->Cells(ACol, ARow));
    FcmbExtRefType->SetVisible(true);
    FcmbExtRefType->BringToFront();
  } else {
    FcmbExtRefType->SetVisible(false);
  }
}

void TfrmFileEditorFrame::ExtRefTypeChange(vcl::TObject*) {
  // A combo that is hidden has no cell under it, so its events must not write into the current
  // row.
  if (FLoading || !FcmbExtRefType->Visible()) return;
  grdExtRefs->SetCells(0, grdExtRefs->Row(), FcmbExtRefType->Text());
  // Setting a cell from code does not raise the grid's edit event, so the change has to be
  // reported here.
  DocumentChanged();
}

void TfrmFileEditorFrame::ExtRefTypeExit(vcl::TObject*) { FcmbExtRefType->SetVisible(false); }

void TfrmFileEditorFrame::btnAddExtRefClick(vcl::TObject*) {
  GridAddRow(grdExtRefs);
  DocumentChanged();
}

void TfrmFileEditorFrame::btnDelExtRefClick(vcl::TObject*) {
  GridDeleteSelectedRow(grdExtRefs);
  DocumentChanged();
}

// Changes FJson and the labels without calling FOnChanged. The caller has to write the document
// out afterwards, as BeforeSave does.
void TfrmFileEditorFrame::RegenerateSerial() {
  if (!FHasJson) return;
  const std::string serial = NewSerialNumber();
  SetOrRemoveMember(FJson, "serialNumber", serial);
  valSerial->SetCaption(serial);
  UpdateTopInfo();
}

// Takes the serial from the label and not from FJson, so valSerial has to be set first. Both
// callers keep to that order.
void TfrmFileEditorFrame::UpdateTopInfo() {
  const std::string name = rtl::ExtractFileName(FFileName);
  lblTopInfo->SetCaption(name.empty() ? plugin::Loc("Editor.NoFile", "(no file)") : name + "   |   " + valSerial->Caption());
}

// "" means that there is no document, and WriteToSourceBuffer takes it as nothing to write, so a
// buffer that could not be parsed is not emptied.
std::string TfrmFileEditorFrame::GetJsonText() const { return FHasJson ? rtl::JsonToString(FJson, true) : ""; }

// The report is made from the file on disk, not from FJson. The hook answers 0 for success and has
// to leave its PDF beside the file: for "app.cdx.json" the path opened is "app.cdx.pdf".
// Exceptions end in the log instead of leaving the click handler.
void TfrmFileEditorFrame::btnGenerateReportClick(vcl::TObject*) {
  try {
    if (FFileName.empty() || !rtl::FileExists(FFileName)) {
      LogLine("Generate Report: No SBOM file loaded");
    } else if (!GenerateReportHook) {
      LogLine("Generate Report: Report generator not available");
    } else if (const int code = GenerateReportHook(FFileName); code != 0) {
      // A failed report is not announced as done, and no stale PDF is opened.
      LogLine("Generate Report: failed (code " + std::to_string(code) + ")");
    } else {
      LogLine("Generate Report: Done");
      OpenWithDefaultApp(rtl::ChangeFileExt(FFileName, ".pdf"));
    }
  } catch (const std::exception& e) {
    LogLine(std::string("Generate Report: ") + e.what());
  }
}

void TfrmFileEditorFrame::ThemeChanged() {
  plugin::TBaseFrame::ThemeChanged();
  // Without the theming services, or with theming switched off, the panel and the host form keep
  // their colours.
  if (!ThemingServices || !ThemingServices->GetIDEThemingEnabled()) return;
  if (rtl::IntfPtr<ota::IOTAStyleServices> style = ThemingServices->GetStyleServices())
    pnlTop->SetColor(style->GetSystemColor(vcl::clBtnFace));
  if (!FHostThemed) {
    if (auto* form = dynamic_cast<vcl::TCustomForm*>(Owner())) {
      // Set before the theme is applied, so a ThemeChanged raised by that very step does not start
      // it again. If the owner is no form, the flag stays false and a later call tries once more.
      FHostThemed = true;
      ThemingServices->RegisterFormClass(form->ClassName());
      ThemingServices->ApplyTheme(form);
    }
  }
}

// ---- the link to the IDE buffer ---------------------------------------------------------------------------

namespace {

// Passes the module's save and destroy events on to the frame. The module holds a reference to
// this object and may keep it longer than the frame lives, so FFrame is a plain, non-owning
// pointer that is cleared from whichever side ends first.
class TSBOMSaveNotifier : public rtl::TInterfacedObject<ISBOMSaveNotifier> {
 public:
  explicit TSBOMSaveNotifier(TfrmFileEditorFrame* AFrame) : FFrame(AFrame) {}
  void Detach() override { FFrame = nullptr; }
  void AfterSave() override {}
  void Modified() override {}
  void ModuleRenamed(const std::string&) override {}
  bool CheckOverwrite() override { return true; }
  void BeforeSave() override {
    if (FFrame) FFrame->BeforeSave();
  }
  void Destroyed() override {
    if (TfrmFileEditorFrame* frame = FFrame) {
      // Cleared before the call, because SaveNotifierDestroyed releases the frame's reference to
      // this object, which could be the last one. Nothing may touch a member after that.
      FFrame = nullptr;
      frame->SaveNotifierDestroyed();
    }
  }

 private:
  TfrmFileEditorFrame* FFrame;
};

}  // namespace

// Ties the frame to a module and its source buffer. For the same file name the notifier stays and
// just the editor is exchanged, so a repeated call does not register twice; for another module the
// old tie is undone first. A null module changes nothing.
void TfrmFileEditorFrame::RegisterSaveNotifier(const rtl::IntfPtr<ota::IOTAModule>& AModule,
                                               const rtl::IntfPtr<ota::IOTASourceEditor>& ASrcEd) {
  if (!AModule) return;
  if (FSaveNotifierIdx >= 0 && FModule && rtl::SameText(FModule->GetFileName(), AModule->GetFileName())) {
    FSourceEditor = ASrcEd;
  } else {
    // Must precede the assignments below, since it resets the same fields.
    UnregisterSaveNotifier();
    FModule = AModule;
    FSourceEditor = ASrcEd;
    FSaveNotifier = new TSBOMSaveNotifier(this);
    FSaveNotifierIdx = AModule->AddNotifier(FSaveNotifier);
  }
  // The fingerprint comes from the buffer and not from FJson, so the frame should be showing this
  // very text. If it shows an older one, the next write would not notice the difference.
  if (FSourceEditor) RememberBuffer(ReadEditorBuffer(FSourceEditor));
}

void TfrmFileEditorFrame::UnregisterSaveNotifier() {
  // Detached first: even if the removal below fails and the module keeps the notifier, its events
  // no longer reach this frame.
  if (FSaveNotifier) FSaveNotifier->Detach();
  if (FSaveNotifierIdx >= 0 && FModule) {
    // An exception from the module must not stop the reset that follows, least of all while the
    // frame is being destroyed.
    try {
      FModule->RemoveNotifier(FSaveNotifierIdx);
    } catch (...) {
    }
  }
  SaveNotifierDestroyed();
}

// Shared end of both ways out. When the module itself goes, the notifier comes straight here
// without RemoveNotifier. An index of -1 means not registered, and the null source editor turns
// WriteToSourceBuffer and BeforeSave into no-ops.
void TfrmFileEditorFrame::SaveNotifierDestroyed() {
  FSaveNotifier = nullptr;
  FModule = nullptr;
  FSourceEditor = nullptr;
  FSaveNotifierIdx = -1;
  FBufferPrint.clear();
}

void TfrmFileEditorFrame::RememberBuffer(const std::string& AText) { FBufferPrint = BufferPrint(AText); }

// Replaces the whole buffer with the document, provided the buffer still holds what this frame
// last read or wrote.
void TfrmFileEditorFrame::WriteToSourceBuffer() {
  if (!FSourceEditor) return;
  try {
    const std::string text = GetJsonText();
    if (text.empty()) return;
    // Text typed into the buffer (another view of the file) since this frame read it would be overwritten.
    const std::string current = ReadEditorBuffer(FSourceEditor);
    // Example: the frame read text A and keeps its hash; typing in the code editor makes it B. The
    // hashes differ, so the frame's change is given up and B is loaded instead.
    if (BufferPrint(current) != FBufferPrint) {
      LogLine("[SBOM Editor] " + rtl::ExtractFileName(FFileName) +
              ": the buffer was changed in the code editor - the SBOM editor's change was not written");
      vcl::MessageDlg(plugin::LocFmt("Editor.BufferChanged",
                                     "%s was changed in the code editor since the SBOM editor read it.\n\nThe "
                                     "SBOM editor's change was not written; it shows the file's current text again.",
                                     rtl::ExtractFileName(FFileName)),
                      vcl::mtWarning, {vcl::mbOK});
      // Checked again because the message box processes events while it is open: the module can be
      // closed meanwhile, and SaveNotifierDestroyed then clears this pointer.
      if (FSourceEditor) {
        LoadFromBuffer(current, FFileName);
        // The text read before the message is the one shown and remembered, so typing that
        // happened while the box was open still counts as a difference at the next write.
        RememberBuffer(current);
      }
      return;
    }
    {
      // The writer copies nothing, deletes from position 0 to the end and inserts the new text, as
      // a change the user can undo. The enclosing block releases it before the buffer is read
      // again below.
      rtl::IntfPtr<ota::IOTAEditWriter> writer = FSourceEditor->CreateUndoableWriter();
      writer->CopyTo(0);
      writer->DeleteTo(2147483647);
      writer->Insert(text.c_str());
    }
    // Read back instead of hashing the text just inserted: if the editor stores it in a slightly
    // different form, the next comparison would otherwise take that for a foreign change.
    RememberBuffer(ReadEditorBuffer(FSourceEditor));
    FSourceEditor->MarkModified();
    if (FModule) FModule->MarkModified();
  } catch (const std::exception& e) {
    LogLine(std::string("[SBOM Editor] WriteToSourceBuffer: ") + e.what());
  }
}

// Called by the notifier just before the IDE saves. The serial is renewed first, so that the text
// put into the buffer, and with it the saved file, carries the new one. A document loaded without
// a source editor is left alone.
void TfrmFileEditorFrame::BeforeSave() {
  if (!FSourceEditor) return;
  RegenerateSerial();
  WriteToSourceBuffer();
}

// ---- the Components tab -----------------------------------------------------------------------------------

void TfrmFileEditorFrame::FillComponentList() {
  vcl::TListItems* items = lvComponents->Items();
  items->BeginUpdate();
  items->Clear();
  if (const rtl::TJson* components = FHasJson ? GetComponentsArray(&FJson) : nullptr)
    for (const rtl::TJson& component : *components) {
      vcl::TListItem* item = items->Add();
      // An element that is no object still gets a row. The row number must equal the index in the
      // array, because selecting, editing and deleting find the component by it.
      const rtl::TJson* c = component.is_object() ? &component : nullptr;
      item->SetCaption(JsonText(c, "name"));
      item->SubItems()->Add(JsonText(c, "version"));
      item->SubItems()->Add(JsonText(c, "type"));
      item->SubItems()->Add(JsonText(c, "purl"));
    }
  items->EndUpdate();
}

int TfrmFileEditorFrame::SelectedComponentIndex() const {
  vcl::TListItem* item = lvComponents->Selected();
  return item ? item->Index() : -1;
}

// The result points into FJson and holds until the components array changes, so it must not be
// kept. It is null without a selection, for an index beyond the array and for an element that is
// no object.
rtl::TJson* TfrmFileEditorFrame::SelectedComponent() {
  const int index = SelectedComponentIndex();
  rtl::TJson* components = FHasJson ? GetComponentsArray(&FJson, false) : nullptr;
  if (index < 0 || !components || index >= static_cast<int>(components->size())) return nullptr;
  rtl::TJson& element = (*components)[static_cast<size_t>(index)];
  return element.is_object() ? &element : nullptr;
}

// Rebuilding the list drops the selection, so an index taken before this call is no longer backed
// by a selected row.
void TfrmFileEditorFrame::ComponentsChanged() {
  FillComponentList();
  DocumentChanged();
}

void TfrmFileEditorFrame::pmComponentsPopup(vcl::TObject*) {
  const bool selected = lvComponents->Selected() != nullptr;
  miEditComp->SetEnabled(selected);
  miDeleteComp->SetEnabled(selected);
  // The add commands need no selection; their handlers check for themselves that a document is
  // loaded.
  for (vcl::TMenuItem* item : {miAddManual, miAddFromVirtual, miAddFromExternal, miAddFromJson}) item->SetEnabled(true);
}

void TfrmFileEditorFrame::miAddManualClick(vcl::TObject*) {
  if (!FHasJson) return;
  rtl::TJson component = rtl::TJson{{"type", "library"}};
  // The dialog edits a local object that joins the document after OK, so cancelling leaves FJson
  // untouched.
  if (!TfrmComponentEdit::Edit(&component)) return;
  // The result is used without a null check: with true, the call has to supply an array even for a
  // document that has none yet.
  GetComponentsArray(&FJson, true)->push_back(std::move(component));
  ComponentsChanged();
}

void TfrmFileEditorFrame::miEditCompClick(vcl::TObject*) {
  // Unlike adding, this hands the dialog the element inside FJson itself, so there is nothing to
  // copy back afterwards.
  if (rtl::TJson* component = SelectedComponent(); component && TfrmComponentEdit::Edit(component))
    ComponentsChanged();
}

void TfrmFileEditorFrame::lvComponentsDblClick(vcl::TObject* Sender) { miEditCompClick(Sender); }

void TfrmFileEditorFrame::miDeleteCompClick(vcl::TObject*) {
  const int index = SelectedComponentIndex();
  rtl::TJson* components = FHasJson ? GetComponentsArray(&FJson, false) : nullptr;
  // The index is checked here instead of using SelectedComponent, which gives null for an element
  // that is no object; such an entry can be deleted too.
  if (index < 0 || !components || index >= static_cast<int>(components->size())) return;
  const rtl::TJson& element = (*components)[static_cast<size_t>(index)];
  const std::string name = JsonText(element.is_object() ? &element : nullptr, "name");
  if (vcl::MessageDlg(rtl::Format("Delete component \"%s\"?", name), vcl::mtConfirmation, vcl::mbYesNo) !=
      vcl::mrYes)
    return;
  components->erase(components->begin() + index);
  ComponentsChanged();
}

void TfrmFileEditorFrame::miAddFromVirtualClick(vcl::TObject*) {
  if (!FHasJson) return;
  std::string path;
  if (TfrmVirtualSBOMPicker::Pick(path)) ImportSbomFile(path);
}

void TfrmFileEditorFrame::miAddFromExternalClick(vcl::TObject*) {
  if (!FHasJson) return;
  std::string path;
  if (TfrmVirtualSBOMPicker::PickFrom(GetExternalModulesDir(),
                                      plugin::Loc("Picker.ExternalModule", "Select External Module"), path))
    ImportSbomFile(path);
}

void TfrmFileEditorFrame::miAddFromJsonClick(vcl::TObject*) {
  if (!FHasJson) return;
  vcl::TOpenDialog dialog(nullptr);
  dialog.Filter = "CycloneDX JSON (*.cdx.json)|*.cdx.json";
  dialog.Options.Include(vcl::ofFileMustExist);
  if (dialog.Execute()) ImportSbomFile(dialog.FileName);
}

// Common end of the three import commands. The source is read and parsed into its own object
// first, so a file that cannot be read or parsed leaves the document as it was. An empty path or a
// missing file is ignored without a message.
void TfrmFileEditorFrame::ImportSbomFile(const std::string& APath) {
  if (!FHasJson || APath.empty() || !rtl::FileExists(APath)) return;
  std::string text;
  // The existence check above does not rule out a failure here, since the file can be locked or
  // disappear in between.
  try {
    text = rtl::ReadFileText(APath);
  } catch (const std::exception& e) {
    LogLine(std::string("[SBOM Import] Read error: ") + e.what());
    vcl::MessageDlg(std::string("Could not read SBOM file: ") + e.what(), vcl::mtError, {vcl::mbOK});
    return;
  }
  rtl::TJson source;
  if (!ParseJsonObject(text, source)) {
    vcl::MessageDlg("Not a valid SBOM JSON file: " + APath, vcl::mtError, {vcl::mbOK});
    return;
  }
  // The merge works directly on FJson. The list and the buffer know nothing of it until
  // ComponentsChanged refreshes the one and reports the change for the other.
  if (MergeComponents(FJson, source))
    ComponentsChanged();
  else
    vcl::MessageDlg("The selected file has no metadata.component to import.", vcl::mtWarning, {vcl::mbOK});
}

}  // namespace zant::sbom
