// The SBOM project window.
#include "DockForm.ProjectEditor.h"

#include "DLLInfo.Plugin.h"
#include "DockForm.VirtualSBOMs.h"
#include "Packages.h"
#include "SBOM.CompileNotifier.h"
#include "Tool.ProjectSettings.Plugin.h"
#include "Tools.Controls.h"
#include "Tools.DM.h"
#include "Tools.LOG.h"
#include "Tools.PathResolver.h"
#include "Tools.SBOMMerge.h"
#include "Tools.VirtualSBOM.h"
#include "Tools.global.Plugin.h"
#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "Zant.OTAHelper.Loc.Controls.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/ShellApi.h"

namespace zant::sbom {
namespace {

// Shows what the active project's last build left in its ".sbomdata" file: packages, units, DLL
// imports and build details. A timer drives PollDataFile, which works out the file for the current
// project and build target and calls LoadDataFile when project, path or time stamp changes; the
// parsed JSON is kept in FDataJson and ShowProjectData spreads it over the controls. The three
// lists are virtual and copy no rows: the array pointers, the sort helpers and the OnData handlers
// work on FDataJson directly, so FreeData must detach them before the document is deleted. Row
// translates a sorted list position into an array index.
std::string Str(const rtl::TJson* AObject, const char* AName) { return JsonText(AObject, AName); }

// Gives 0 for a missing object, a missing member and a value that is not an integer (1.5 or "1"),
// so callers cannot tell "absent" from a stored 0. A package without sbomStatus is thus treated
// like one with status 0.
int Number(const rtl::TJson* AObject, const char* AName) {
  if (!AObject || !AObject->is_object()) return 0;
  auto it = AObject->find(AName);
  return it != AObject->end() && it->is_number_integer() ? it->get<int>() : 0;
}

// Only a JSON true counts; the number 1 or the text "true" gives false.
bool IsTrue(const rtl::TJson* AObject, const char* AName) {
  if (!AObject || !AObject->is_object()) return false;
  auto it = AObject->find(AName);
  return it != AObject->end() && it->is_boolean() && it->get<bool>();
}

// The result points into AObject itself and is valid only as long as that JSON value lives
// unchanged.
const rtl::TJson* ArrayMember(const rtl::TJson* AObject, const char* AName) {
  if (!AObject || !AObject->is_object()) return nullptr;
  auto it = AObject->find(AName);
  return it != AObject->end() && it->is_array() ? &*it : nullptr;
}

int CountOf(const rtl::TJson* AArray) { return AArray ? static_cast<int>(AArray->size()) : 0; }

// Null when the IDE service is not available or no project is active; callers have to check.
rtl::IntfPtr<ota::IOTAProject> ActiveProject() {
  rtl::IntfPtr<ota::IOTAModuleServices> modules = plugin::IDEService<ota::IOTAModuleServices>();
  return modules ? modules->GetActiveProject() : nullptr;
}

bool OpenInIde(const std::string& AFile) {
  rtl::IntfPtr<ota::IOTAActionServices> actions = plugin::IDEService<ota::IOTAActionServices>();
  return actions && actions->OpenFile(AFile);
}

// The old sub-items are cleared first, so filling the same item again replaces its texts instead
// of appending more columns. The caption stays empty because the first column only carries the
// icon.
void FillRow(vcl::TListItem* AItem, int AImage, std::initializer_list<std::string> ATexts) {
  AItem->SetCaption("");
  AItem->SetImageIndex(AImage);
  AItem->SubItems()->Clear();
  for (const std::string& text : ATexts) AItem->SubItems()->Add(text);
}

// Rows are 24 pixels apart, starting at 12: row 3 sits at 12 + 3 * 24 = 84. Only the value label
// is returned, because the caption label never changes after this.
vcl::TLabel* InfoRow(vcl::TComponent* AOwner, vcl::TWinControl* AParent, int ARow, const char* ALabelName,
                     const char* ACaption, const char* AValueName) {
  NewLabel(AOwner, AParent, ALabelName, ACaption, Box(12, 12 + ARow * 24, 120, 15), true);
  return NewLabel(AOwner, AParent, AValueName, "", Box(140, 12 + ARow * 24, 600, 15));
}

}  // namespace

bool IsOpenableLink(const std::string& AUrl) {
  const std::string url = rtl::Trim(AUrl);
  return rtl::StartsText("http://", url) || rtl::StartsText("https://", url) || rtl::StartsText("mailto:", url);
}

// The order matters: controls first, then translation and hints, then the helpers that attach to
// the lists, and the timer with the first poll last, because polling already uses the sort helpers
// and labels.
TfrmEditorDPKFrame::TfrmEditorDPKFrame(vcl::TComponent* AOwner) : plugin::TBaseFrame(AOwner) {
  SetName("frmEditorDPKFrame");
  SetWidth(900);
  SetHeight(420);
  pnlWarning = NewHostPanel(this, this, "pnlWarning", Box(0, 0, 900, 28));
  pnlWarning->SetAlign(vcl::alTop);
  pnlWarning->SetParentColor(false);
  // TColor stores its bytes as blue, green, red: 0x4040FF is red FF, green 40, blue 40, a light
  // red. The parent colour is switched off above so that it does not replace this one.
  pnlWarning->SetColor(static_cast<vcl::TColor>(0x004040FF));
  pnlWarning->SetVisible(false);
  lblWarning = NewLabel(this, pnlWarning, "lblWarning", "", Box(8, 6, 880, 15), true);
  pnlTop = NewHostPanel(this, this, "pnlTop", Box(0, 28, 900, 36));
  pnlTop->SetAlign(vcl::alTop);
  lblProjectName = NewLabel(this, pnlTop, "lblProjectName", "No project loaded", Box(8, 10, 700, 15), true);
  btnOpenSBOM = NewButton(this, pnlTop, "btnOpenSBOM", "SBOM", Box(815, 5, 75, 25),
                          vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::btnOpenSBOMClick>(this));
  btnOpenSBOM->SetAnchors({vcl::akTop, vcl::akRight});
  btnOpenSBOM->SetHint("### Open SBOM\n\nOpens the project's generated `.cdx.json` in the IDE editor, where the SBOM "
                       "editor takes over. Enabled only while that file exists; the path comes from the last build.");
  pgcMain = NewControl<vcl::TPageControl>(this, this, "pgcMain", Box(0, 64, 900, 356));
  // Takes the space the two top-aligned panels leave, so the pages grow when the warning panel is
  // hidden.
  pgcMain->SetAlign(vcl::alClient);
  tsPackages = NewTab(this, pgcMain, "tsPackages", "Packages");
  tsModules = NewTab(this, pgcMain, "tsModules", "Modules");
  tsDLLs = NewTab(this, pgcMain, "tsDLLs", "DLL Imports");
  tsInfo = NewTab(this, pgcMain, "tsInfo", "Info");
  pgcMain->SetActivePage(tsPackages);
  lvPackages = NewReportList(this, tsPackages, "lvPackages",
                             {{"", 30}, {"Name", 180}, {"Version", 80}, {"Type", 90}, {"License", 100},
                              {"Publisher", 130}, {"PURL", 300}});
  lvModules = NewReportList(this, tsModules, "lvModules", {{"", 30}, {"Unit", 200}, {"Package", 150}, {"File", 400}});
  lvModules->SetHint("### Units\n\nEvery unit of the last build's linker map with its package and the source file "
                     "found through the search paths. An empty File column means the unit's source was not found. "
                     "Filled from the data file; nothing is scanned while looking.");
  lvDLLs = NewReportList(this, tsDLLs, "lvDLLs",
                         {{"", 30}, {"DLL Name", 200}, {"Category", 80}, {"Delayed", 60}, {"File Path", 300},
                          {"Company", 120}, {"Product", 120}, {"Version", 80}, {"Copyright", 200}});
  lvDLLs->SetHint("### DLL imports\n\nThe DLLs the output file imports, read by the scanner chosen under *Options > "
                  "Zant > SBOM > Scanner*. Delayed marks delay-loaded imports; Category ExternalModule means the DLL "
                  "belongs to an external module whose SBOM is merged.");
  lblTimestamp = InfoRow(this, tsInfo, 0, "lblTimestampCaption", "Build Timestamp:", "lblTimestamp");
  lblOutputFile = InfoRow(this, tsInfo, 1, "lblOutputFileCaption", "Output File:", "lblOutputFile");
  lblSBOMFile = InfoRow(this, tsInfo, 2, "lblSBOMFileCaption", "SBOM File:", "lblSBOMFile");
  lblProduct = InfoRow(this, tsInfo, 3, "lblProductCaption", "Product Name:", "lblProduct");
  lblVersion = InfoRow(this, tsInfo, 4, "lblVersionCaption", "Version:", "lblVersion");
  lblCompany = InfoRow(this, tsInfo, 5, "lblCompanyCaption", "Company:", "lblCompany");
  lblCopyrightVal = InfoRow(this, tsInfo, 6, "lblCopyrightCaption", "Copyright:", "lblCopyrightVal");

  pmPackages = new vcl::TPopupMenu(this);
  pmPackages->SetName("pmPackages");
  pmPackages->OnPopup = vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::pmPackagesPopup>(this);
  miViewSBOM = NewMenuItem(this, pmPackages, "miViewSBOM", "View SBOM",
                           vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::miViewSBOMClick>(this));
  miCreateSBOM = NewMenuItem(this, pmPackages, "miCreateSBOM", "Create Package SBOM",
                             vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::miCreateSBOMClick>(this));
  miCreateVirtualSBOM = NewMenuItem(this, pmPackages, "miCreateVirtualSBOM", "Create virtual Package SBOM",
                                    vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::miCreateVirtualSBOMClick>(this));
  miPkgSep = NewMenuItem(this, pmPackages, "miPkgSep", "-");
  miPkgShowInExplorer = NewMenuItem(this, pmPackages, "miPkgShowInExplorer", "Show in Explorer",
                                    vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::miPkgShowInExplorerClick>(this));
  miPkgShowInExplorer->SetImageIndex(imgExplorer);
  pmModules = new vcl::TPopupMenu(this);
  pmModules->SetName("pmModules");
  pmModules->OnPopup = vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::pmModulesPopup>(this);
  miModShowInExplorer = NewMenuItem(this, pmModules, "miModShowInExplorer", "Show in Explorer",
                                    vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::miModShowInExplorerClick>(this));
  miModShowInExplorer->SetImageIndex(imgExplorer);
  pmDLLs = new vcl::TPopupMenu(this);
  pmDLLs->SetName("pmDLLs");
  pmDLLs->OnPopup = vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::pmDLLsPopup>(this);
  miDLLShowInExplorer = NewMenuItem(this, pmDLLs, "miDLLShowInExplorer", "Show in Explorer",
                                    vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::miDLLShowInExplorerClick>(this));
  miDLLShowInExplorer->SetImageIndex(imgExplorer);
  lvPackages->SetPopupMenu(pmPackages);
  lvModules->SetPopupMenu(pmModules);
  lvDLLs->SetPopupMenu(pmDLLs);

  plugin::LocalizeComponent(this);
  complib::ApplyMdHints(this);
  if (TDM* dm = DM()) {
    for (vcl::TListView* list : {lvPackages, lvModules, lvDLLs}) list->SetSmallImages(dm->Images);
    for (vcl::TPopupMenu* menu : {pmPackages, pmModules, pmDLLs}) menu->SetImages(dm->Images);
    btnOpenSBOM->SetImages(dm->Images);
    btnOpenSBOM->SetImageIndex(imgSbom);
  }
  // In owner-data mode a list stores only a row count and asks OnData for the rows it needs, so a
  // long unit list costs no item objects up front.
  lvPackages->SetOwnerData(true);
  lvPackages->OnData = vcl::TLVOwnerDataEvent::Bind<&TfrmEditorDPKFrame::PackagesData>(this);
  lvModules->SetOwnerData(true);
  lvModules->OnData = vcl::TLVOwnerDataEvent::Bind<&TfrmEditorDPKFrame::ModulesData>(this);
  lvDLLs->SetOwnerData(true);
  lvDLLs->OnData = vcl::TLVOwnerDataEvent::Bind<&TfrmEditorDPKFrame::DllsData>(this);
  for (vcl::TListView* list : {lvPackages, lvModules, lvDLLs}) list->SetDoubleBuffered(true);
  FPkgHintHelper = new plugin::TListViewHelper(lvPackages);
  FPkgHintHelper->SetOnGetItemHint(plugin::TGetItemHintEvent::Bind<&TfrmEditorDPKFrame::lvPackagesInfoTip>(this));
  // Created after the hint helper, so that the column clicks are the JSON sorter's.
  FPkgSortHelper = new TLVJsonSortHelper(lvPackages, {"", "packageName", "version", "kind", "license", "publisher", "purl"});
  // The names are the JSON members behind the columns, in column order, with "" for the icon
  // column. They have to stay in step with the NewReportList call: for this list, position 2 is
  // "packageName" and the third column is "Package".
  FModSortHelper = new TLVJsonSortHelper(lvModules, {"", "moduleName", "packageName", "filePath"});
  FDLLSortHelper = new TLVJsonSortHelper(lvDLLs, {"", "dllName", "category", "delayed", "filePath", "companyName",
                                                  "productName", "fileVersion", "copyright"});
  FmiExtRefs = new vcl::TMenuItem(this);
  FmiExtRefs->SetName("miExtRefs");
  // Translated here by hand, because this item is created after LocalizeComponent has already gone
  // through the form.
  FmiExtRefs->SetCaption(plugin::Loc("Dock.ExtRefs", "External References"));
  FmiExtRefs->SetVisible(false);
  pmPackages->Items()->Add(FmiExtRefs);
  // Created without an owner, so nobody else frees it; BeforeDestruction does.
  FPollTimer = new vcl::TTimer(nullptr);
  FPollTimer->SetInterval(500);
  FPollTimer->SetOnTimer(vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::PollDataFile>(this));
  FPollTimer->SetEnabled(true);
  // Polls once right away instead of leaving the window blank until the first tick.
  PollDataFile();
}

// The timer goes first, so that no tick can start a reload during teardown. FreeData comes before
// the helpers are deleted because it still calls SetData on them.
void TfrmEditorDPKFrame::BeforeDestruction() {
  if (FPollTimer) {
    FPollTimer->SetEnabled(false);
    FPollTimer->Free();
    FPollTimer = nullptr;
  }
  FreeData();
  for (TLVJsonSortHelper** helper : {&FPkgSortHelper, &FModSortHelper, &FDLLSortHelper}) {
    delete *helper;
    *helper = nullptr;
  }
  delete FPkgHintHelper;
  FPkgHintHelper = nullptr;
  plugin::TBaseFrame::BeforeDestruction();
}

TfrmEditorDPKFrame::~TfrmEditorDPKFrame() = default;

// Everything that points into the document is reset before the document is deleted. The lists may
// still have a row count at that moment; Row returns null while the arrays are null, so a repaint
// finds no data instead of freed memory.
void TfrmEditorDPKFrame::FreeData() {
  FPkgArr = FModArr = FDllArr = nullptr;
  for (TLVJsonSortHelper* helper : {FPkgSortHelper, FModSortHelper, FDLLSortHelper})
    if (helper) helper->SetData(nullptr);
  delete FDataJson;
  FDataJson = nullptr;
}

// Runs on every tick, so it has to be cheap when nothing has changed: it compares the project, the
// path and the time stamp and reads the file only when one differs. Without an active project the
// display stays as it is.
void TfrmEditorDPKFrame::PollDataFile(vcl::TObject*) {
  rtl::IntfPtr<ota::IOTAProject> project = ActiveProject();
  if (!project) return;
  // This is the project's current setting, whereas FSBOMEnabled is the one recorded by the last
  // build. The two can differ, and UpdateWarning needs both.
  const bool live = IsSbomEnabled(project);
  if (live != FLiveEnabled) {
    FLiveEnabled = live;
    UpdateWarning();
  }
  const std::string projectFile = project->GetFileName();
  const bool changed = !rtl::SameText(projectFile, FLastProjectFile);
  FLastProjectFile = projectFile;
  // Empties the window only if the project changed or data is still loaded; otherwise a project
  // that was never built would be cleared again twice a second. Forgetting path and time makes the
  // file load again once it reappears.
  auto clear = [&] {
    if (changed || FDataJson) {
      FreeData();
      FDataFilePath.clear();
      FDataFileAge = {};
      ShowEmpty();
    }
  };
  if (!rtl::FileExists(projectFile)) return clear();
  std::string platform, config;
  GetActiveBuildTarget(project, platform, config);
  // Worked out anew on each tick, because the user can switch platform or configuration without
  // changing the project. With the output file name Demo.exe the file is Demo.exe.sbomdata in the
  // output folder of that target.
  const std::string dataFile =
      rtl::IncludeTrailingPathDelimiter(TPathResolver::GetOutputPath(projectFile, platform, config)) +
      TPathResolver::GetProjectOutputInfo(projectFile).OutputFileName() + ".sbomdata";
  if (!rtl::FileExists(dataFile)) return clear();
  std::chrono::system_clock::time_point age;
  try {
    age = rtl::FileLastWriteTime(dataFile);
  } catch (...) {
    // The file can vanish between the check and this call, for instance while a build replaces it.
    // The next tick looks again.
    return;
  }
  // The time is compared for difference, not for "newer", so a restored older file is loaded too.
  if (changed || !rtl::SameText(dataFile, FDataFilePath) || age != FDataFileAge) {
    FDataFilePath = dataFile;
    // Remembered before loading, so a file that cannot be parsed is not read again on each tick
    // but only after it has been written anew.
    FDataFileAge = age;
    LoadDataFile();
  }
}

// Parses into a local value first and replaces the current document only when that succeeded. On
// failure the window is emptied and the project counts as not built with SBOM data.
void TfrmEditorDPKFrame::LoadDataFile() {
  try {
    rtl::TJson parsed;
    if (!ParseJsonObject(rtl::ReadFileText(FDataFilePath), parsed)) {
      ShowEmpty();
      return;
    }
    FreeData();
    // Moved to the heap once and not altered afterwards, which keeps the array pointers taken in
    // ShowProjectData valid until FreeData.
    FDataJson = new rtl::TJson(std::move(parsed));
    FSBOMFile = Str(FDataJson, "sbomFile");
    FSBOMEnabled = IsTrue(FDataJson, "sbomEnabled");
    ShowProjectData();
  } catch (const std::exception& e) {
    LogLine(std::string("[DockForm] Error loading data file: ") + e.what());
    ShowEmpty();
  }
}

void TfrmEditorDPKFrame::ShowProjectData() {
  if (!FDataJson) return ShowEmpty();
  UpdateWarning();
  FPkgArr = ArrayMember(FDataJson, "packages");
  FModArr = ArrayMember(FDataJson, "modules");
  FDllArr = ArrayMember(FDataJson, "dlls");
  const rtl::TJson& metadata = rtl::JsonGetObject(*FDataJson, "metadata");
  const std::string name = Str(&metadata, "projectName");
  // Back to zero for all three lists, because PageChanged gives a count only to a list that has
  // none; otherwise a list would keep the row count of the previous document.
  for (vcl::TListView* list : {lvPackages, lvModules, lvDLLs}) list->Items()->SetCount(0);
  if (FSBOMEnabled) {
    lblProjectName->SetCaption(plugin::LocFmt("Dock.ProjectCaption", "Project: %s (%d Packages, %d Units, %d DLLs)",
                                              name, CountOf(FPkgArr), CountOf(FModArr), CountOf(FDllArr)));
    UpdateOpenButton();
    FPkgSortHelper->SetData(FPkgArr);
    FModSortHelper->SetData(FModArr);
    FDLLSortHelper->SetData(FDllArr);
    pgcMain->OnChange = vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::PageChanged>(this);
    // OnChange fires only when the user switches pages, so the page already showing is filled by
    // this direct call.
    PageChanged(pgcMain);
  } else {
    // The counts stay at zero in this branch, since PageChanged returns early while FSBOMEnabled
    // is false; the lists therefore remain empty even if the file contains arrays.
    for (TLVJsonSortHelper* helper : {FPkgSortHelper, FModSortHelper, FDLLSortHelper}) helper->SetData(nullptr);
    lblProjectName->SetCaption(
        plugin::LocFmt("Dock.ProjectDisabled", "Project: %s (SBOM generation disabled)", name));
    UpdateOpenButton();
  }
  ShowBuildInfo();
}

// Gives a list its row count only when its page is first shown. With 3 packages and 400 units,
// lvModules stays at 0 until the Modules tab is opened and then gets 400. Coming back to a page
// changes nothing, so its selection and scroll position survive.
void TfrmEditorDPKFrame::PageChanged(vcl::TObject*) {
  if (!FSBOMEnabled) return;
  const std::pair<vcl::TListView*, const rtl::TJson*> lists[] = {
      {lvPackages, FPkgArr}, {lvModules, FModArr}, {lvDLLs, FDllArr}};
  for (const auto& [list, data] : lists)
    if (pgcMain->ActivePage() == list->Parent() && list->Items()->Count() == 0 && CountOf(data) > 0)
      list->Items()->SetCount(CountOf(data));
}

// Uses the three sort helpers without a null check, so it may run only after the constructor has
// created them. FSBOMFile is cleared before UpdateOpenButton, which reads it to disable the
// button.
void TfrmEditorDPKFrame::ShowEmpty() {
  FSBOMEnabled = false;
  UpdateWarning();
  lblProjectName->SetCaption(plugin::Loc("Dock.NoProjectCompiled", "No project compiled"));
  FPkgArr = FModArr = FDllArr = nullptr;
  for (TLVJsonSortHelper* helper : {FPkgSortHelper, FModSortHelper, FDLLSortHelper}) helper->SetData(nullptr);
  for (vcl::TListView* list : {lvPackages, lvModules, lvDLLs}) list->Items()->SetCount(0);
  for (vcl::TLabel* label : {lblTimestamp, lblOutputFile, lblSBOMFile, lblProduct, lblVersion, lblCompany, lblCopyrightVal})
    label->SetCaption("");
  FSBOMFile.clear();
  UpdateOpenButton();
}

// The panel is hidden only when the setting is on now and was on in the loaded build. Setting on
// but no such build asks for a compile; setting off gives the "disabled" text, whatever the data
// file says.
void TfrmEditorDPKFrame::UpdateWarning() {
  if (FLiveEnabled && FSBOMEnabled) {
    pnlWarning->SetVisible(false);
    return;
  }
  lblWarning->SetCaption(
      FLiveEnabled ? plugin::Loc("Dock.WarningCompile",
                                 "SBOM generation is enabled - compile the project to generate SBOM data.")
                   : plugin::Loc("Dock.WarningDisabled", "SBOM generation is disabled for this project. Enable it in "
                                                         "Zant \u2192 SBOM \u2192 Project Settings."));
  pnlWarning->SetVisible(true);
}

// Evaluated when data is loaded or cleared, not on each tick, so the click handler checks the file
// again.
void TfrmEditorDPKFrame::UpdateOpenButton() {
  btnOpenSBOM->SetEnabled(!FSBOMFile.empty() && rtl::FileExists(FSBOMFile));
}

void TfrmEditorDPKFrame::btnOpenSBOMClick(vcl::TObject*) {
  if (!FSBOMFile.empty() && rtl::FileExists(FSBOMFile))
    OpenInIde(FSBOMFile);
  else
    LogLine("SBOM file not found: " + FSBOMFile);
}

// Dereferences FDataJson, so it may be called only with a document loaded; ShowProjectData checks
// that first.
void TfrmEditorDPKFrame::ShowBuildInfo() {
  lblTimestamp->SetCaption(Str(FDataJson, "timestamp"));
  lblOutputFile->SetCaption(Str(FDataJson, "outputFile"));
  lblSBOMFile->SetCaption(FSBOMFile);
  const rtl::TJson& metadata = rtl::JsonGetObject(*FDataJson, "metadata");
  if (!metadata.is_object()) return;
  lblProduct->SetCaption(Str(&metadata, "projectName"));
  lblVersion->SetCaption(Str(&metadata, "projectVersion"));
  lblCompany->SetCaption(Str(&metadata, "companyName"));
  lblCopyrightVal->SetCaption(Str(&metadata, "copyright"));
}

// ARow is the position on screen. With three elements sorted in reverse, row 0 can map to element
// 2. The bounds are tested after mapping, and an element that is not an object gives null, so a
// damaged entry shows as an empty row. The pointer is valid until FreeData.
const rtl::TJson* TfrmEditorDPKFrame::Row(const rtl::TJson* AArray, const TLVJsonSortHelper* ASorter, int ARow) const {
  const int index = ASorter->MapIndex(ARow);
  if (!AArray || index < 0 || index >= CountOf(AArray)) return nullptr;
  const rtl::TJson& element = (*AArray)[static_cast<size_t>(index)];
  return element.is_object() ? &element : nullptr;
}

void TfrmEditorDPKFrame::PackagesData(vcl::TObject*, vcl::TListItem* Item) {
  const rtl::TJson* p = Row(FPkgArr, FPkgSortHelper, Item->Index());
  if (!p) return;
  const int status = Number(p, "sbomStatus");
  // The project's own package (type 1) gets the project icon whatever its status. Otherwise 1
  // means an SBOM in the package folder and 2 a virtual one, as miViewSBOMClick treats them; other
  // values, including a missing status, show as missed.
  const int image = Number(p, "packageType") == 1 ? imgProject : status == 1 ? imgOK : status == 2 ? imgLink : imgMissed;
  FillRow(Item, image, {Str(p, "packageName"), Str(p, "version"), Str(p, "kind"), Str(p, "license"),
                        Str(p, "publisher"), Str(p, "purl")});
}

void TfrmEditorDPKFrame::ModulesData(vcl::TObject*, vcl::TListItem* Item) {
  const rtl::TJson* m = Row(FModArr, FModSortHelper, Item->Index());
  if (!m) return;
  // As in the package list, type 1 wins over the found flag.
  const int image = Number(m, "packageType") == 1 ? imgProject : IsTrue(m, "found") ? imgOK : imgMissed;
  FillRow(Item, image, {Str(m, "moduleName"), Str(m, "packageName"), Str(m, "filePath")});
}

void TfrmEditorDPKFrame::DllsData(vcl::TObject*, vcl::TListItem* Item) {
  const rtl::TJson* d = Row(FDllArr, FDLLSortHelper, Item->Index());
  if (!d) return;
  const int category = Number(d, "category");
  // The file path decides only for category 0 or an unknown number, because 1 to 5 override it
  // below. A DLL of category 3 without a path still gets the project icon.
  int image = Str(d, "filePath").empty() ? imgMissed : imgLogo;
  if (category == 1 || category == 2) image = imgOK;
  if (category == 3) image = imgProject;
  if (category == 4 || category == 5) image = imgLink;
  const std::string name = ModuleCategoryName(category);
  FillRow(Item, image, {Str(d, "dllName"), name, IsTrue(d, "delayed") ? plugin::Loc("Dock.Delayed", "Yes") : "", Str(d, "filePath"),
                        Str(d, "companyName"), Str(d, "productName"), Str(d, "fileVersion"), Str(d, "copyright")});
}

// The pointer leads into FDataJson. Do not keep it across anything that processes messages, such
// as a dialog: a timer tick may reload the file and delete the document.
const rtl::TJson* TfrmEditorDPKFrame::SelectedPackage() const {
  vcl::TListItem* item = lvPackages->Selected();
  return item ? Row(FPkgArr, FPkgSortHelper, item->Index()) : nullptr;
}

void TfrmEditorDPKFrame::pmPackagesPopup(vcl::TObject*) {
  // The submenu is rebuilt at each opening, so the links of the package selected before have to go
  // first.
  FmiExtRefs->Clear();
  FmiExtRefs->SetVisible(false);
  const rtl::TJson* p = SelectedPackage();
  if (!p) {
    for (vcl::TMenuItem* item : {miViewSBOM, miCreateSBOM, miCreateVirtualSBOM}) item->SetVisible(false);
    return;
  }
  const int status = Number(p, "sbomStatus");
  // Status 1 and 2 have something to view and 0 has something to create. A number outside this
  // range offers neither.
  miViewSBOM->SetVisible(status == 1 || status == 2);
  miCreateSBOM->SetVisible(status == 0);
  miCreateVirtualSBOM->SetVisible(status == 0);
  miPkgShowInExplorer->SetVisible(!Str(p, "basePath").empty());
  if (const rtl::TJson* refs = ArrayMember(p, "externalRefs"); refs && !refs->empty()) {
    FmiExtRefs->SetVisible(true);
    for (const rtl::TJson& ref : *refs) {
      if (!ref.is_object()) continue;
      auto* item = new vcl::TMenuItem(FmiExtRefs);
      item->SetCaption(Str(&ref, "type") + ": " + Str(&ref, "url"));
      // The hint carries the bare address for ExtRefItemClick; the caption cannot serve, as it has
      // the type in front.
      item->SetHint(Str(&ref, "url"));
      item->OnClick = vcl::TNotifyEvent::Bind<&TfrmEditorDPKFrame::ExtRefItemClick>(this);
      FmiExtRefs->Add(item);
    }
  }
}

void TfrmEditorDPKFrame::ExtRefItemClick(vcl::TObject* Sender) {
  auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
  if (!item || item->Hint().empty()) return;
  // The address comes from a package's metadata: only web and mail links reach the shell.
  if (!IsOpenableLink(item->Hint())) {
    LogLine("[DockForm] Link not opened (only http, https and mailto are opened): " + item->Hint());
    return;
  }
  // Trimmed just like in IsOpenableLink, so the shell gets exactly the text that was tested.
  vcl::ShellExecute(nullptr, "open", rtl::Trim(item->Hint()), "", "", 1);
}

void TfrmEditorDPKFrame::miViewSBOMClick(vcl::TObject*) {
  const rtl::TJson* p = SelectedPackage();
  if (!p || !plugin::IDEService<ota::IOTAActionServices>()) return;
  const std::string packageName = Str(p, "packageName");
  const std::string basePath = Str(p, "basePath");
  if (Number(p, "sbomStatus") == 2) {
    // The virtual SBOM the engine matched, by the same rule (name, then purl); never some other file of the
    // folder.
    const TVirtualSBOMIndex index(GetVirtualSBOMDir());
    // Tries the file named after the package, then the index by name, then by purl; the && chain
    // stops at the first hit, and the index lookups put their result into file. If all three fail,
    // file still holds a path that does not exist, so it is cleared.
    std::string file = rtl::CombinePath(GetVirtualSBOMDir(), packageName + ".cdx.json");
    if (!rtl::FileExists(file) && !index.FindByName(packageName, file) && !index.FindByPurl(Str(p, "purl"), file))
      file.clear();
    if (file.empty())
      LogLine("No virtual SBOM file found for " + packageName);
    else
      OpenInIde(file);
    return;
  }
  if (basePath.empty()) return;
  // A folder may hold several SBOM files; the first one listed is opened.
  const std::vector<std::string> files = ListSbomFiles(basePath);
  if (files.empty())
    LogLine("No SBOM file found in: " + basePath);
  else
    OpenInIde(files.front());
}

void TfrmEditorDPKFrame::miCreateSBOMClick(vcl::TObject*) {
  const rtl::TJson* p = SelectedPackage();
  // The SBOM of a real package needs the package folder, so nothing happens without one. The
  // virtual variant below has no such condition.
  if (!p || Str(p, "basePath").empty()) return;
  TPackage(Str(p, "basePath"), nullptr).CreatePackageSBOM(false);
}

void TfrmEditorDPKFrame::miCreateVirtualSBOMClick(vcl::TObject*) {
  const rtl::TJson* p = SelectedPackage();
  if (!p) return;
  TPackage(Str(p, "basePath"), nullptr).CreatePackageSBOM(true);
  // Brings the virtual SBOM list up to date. The row in this window keeps its old status and icon,
  // since they come from the data file and change only when that is written again.
  TfrmEditorStatic::RefreshList();
}

void TfrmEditorDPKFrame::miPkgShowInExplorerClick(vcl::TObject*) {
  if (const rtl::TJson* p = SelectedPackage(); p && !Str(p, "basePath").empty()) ShowInExplorer(Str(p, "basePath"));
}

void TfrmEditorDPKFrame::pmModulesPopup(vcl::TObject*) {
  vcl::TListItem* item = lvModules->Selected();
  // Sub-items do not count the icon column: 0 is the unit, 1 the package, 2 the file. The count is
  // checked first because ModulesData leaves a row without texts when it finds no element for it.
  miModShowInExplorer->SetVisible(item && item->SubItems()->Count() > 2 && !item->SubItems()->Strings(2).empty());
}

void TfrmEditorDPKFrame::miModShowInExplorerClick(vcl::TObject*) {
  vcl::TListItem* item = lvModules->Selected();
  if (item && item->SubItems()->Count() > 2 && !item->SubItems()->Strings(2).empty())
    ShowInExplorer(item->SubItems()->Strings(2));
}

void TfrmEditorDPKFrame::pmDLLsPopup(vcl::TObject*) {
  vcl::TListItem* item = lvDLLs->Selected();
  // Reads the path from the JSON element rather than from the row's text, so it does not depend on
  // the column order.
  const rtl::TJson* d = item ? Row(FDllArr, FDLLSortHelper, item->Index()) : nullptr;
  miDLLShowInExplorer->SetVisible(d && !Str(d, "filePath").empty());
}

void TfrmEditorDPKFrame::miDLLShowInExplorerClick(vcl::TObject*) {
  vcl::TListItem* item = lvDLLs->Selected();
  const rtl::TJson* d = item ? Row(FDllArr, FDLLSortHelper, item->Index()) : nullptr;
  if (d && !Str(d, "filePath").empty()) ShowInExplorer(Str(d, "filePath"));
}

// Builds the tooltip line by line. The type line is always there, while the other fields appear
// only when they have a value. A row without data gives an empty text.
std::string TfrmEditorDPKFrame::PackageInfoTip(int ARow) const {
  const rtl::TJson* p = Row(FPkgArr, FPkgSortHelper, ARow);
  if (!p) return "";
  std::vector<std::string> lines{Str(p, "packageName")};
  auto line = [](const char* AKey, const char* ADefault, const std::string& AValue) {
    return plugin::LocFmt(AKey, ADefault, AValue);
  };
  if (const std::string v = Str(p, "version"); !v.empty()) lines.push_back(line("Dock.TipVersion", "Version: %s", v));
  lines.push_back(line("Dock.TipType", "Type: %s", Str(p, "kind")));
  // One entry per optional line: translation key, English default and JSON member. The order here
  // is the order in the tooltip.
  const struct {
    const char* Key;
    const char* Default;
    const char* Member;
  } fields[] = {{"Dock.TipLicense", "License: %s", "license"},
                {"Dock.TipPublisher", "Publisher: %s", "publisher"},
                {"Dock.TipCopyright", "Copyright: %s", "copyright"},
                {"Dock.TipDescription", "Description: %s", "description"},
                {"Dock.TipPurl", "PURL: %s", "purl"}};
  for (const auto& field : fields)
    if (const std::string v = Str(p, field.Member); !v.empty()) lines.push_back(line(field.Key, field.Default, v));
  if (const rtl::TJson* refs = ArrayMember(p, "externalRefs"); refs && !refs->empty()) {
    // The empty entry becomes a blank line that sets the block apart.
    lines.push_back("");
    lines.push_back(plugin::Loc("Dock.TipExtRefs", "External References:"));
    for (const rtl::TJson& ref : *refs)
      if (ref.is_object()) lines.push_back("  " + Str(&ref, "type") + ": " + Str(&ref, "url"));
  }
  if (const std::string base = Str(p, "basePath"); !base.empty()) {
    lines.push_back("");
    lines.push_back(plugin::LocFmt("Dock.TipPath", "Path: %s", base));
  }
  std::string tip;
  // The line break goes in front of every line but the first: a, b, c become "a\nb\nc". The final
  // Trim removes the empty first line that a package without a name would leave.
  for (size_t i = 0; i < lines.size(); ++i) tip += (i ? "\n" : "") + lines[i];
  return rtl::Trim(tip);
}

// AIndex is a list row, not an array index; Row maps it inside PackageInfoTip, so the tip matches
// the row after sorting.
void TfrmEditorDPKFrame::lvPackagesInfoTip(vcl::TObject*, int AIndex, std::string& AText) { AText = PackageInfoTip(AIndex); }

std::string TfrmEditorDPK::GetCaption() { return plugin::Loc("Dock.ProjectEditor", "SBOM Project Editor"); }

}  // namespace zant::sbom
