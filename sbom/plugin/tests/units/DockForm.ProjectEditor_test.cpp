// The SBOM project window over a data file beside the active project's build output: what it shows in each state,
// following the file's age and the project's setting, sorting, the package menu (links and package SBOMs), the
// options pages and the new-file command, and a picture of the window.
#include "DockForm.ProjectEditor.h"
#include "SBOM.Options.ListFrame.h"
#include "SBOM.Validation.h"
#include "SbomPluginTest.h"
#include "Tool.ProjectSettings.Plugin.h"
#include "Tools.DM.h"
#include "Tools.NewFile.Plugin.h"
#include "Wizard.NewSBOMFile.h"
#include "ide/Ide.h"
#include "rtl/Json.h"
#include "vcl/ShellApi.h"

namespace {

using namespace sbomplugintest;
using zant::sbom::TfrmEditorDPKFrame;

constexpr const char* kDataFile = R"({
  "timestamp": "2025-03-01T14:05:09Z", "sbomEnabled": true, "outputFile": "C:\\out\\Viewer.exe",
  "sbomFile": "%SBOM%",
  "metadata": {"projectName": "Acme Viewer", "projectVersion": "1.2.0.0", "companyName": "Acme", "copyright": "(c) Acme"},
  "packages": [
    {"packageName": "Viewer", "version": "1.2", "kind": "project", "packageType": 1, "sbomStatus": 0, "basePath": ""},
    {"packageName": "zlib", "version": "1.3", "kind": "thirdparty", "license": "Zlib", "purl": "pkg:generic/zlib@1.3",
     "sbomStatus": 2, "basePath": "", "externalRefs": [{"type": "website", "url": "https://zlib.net"},
                                                       {"type": "vcs", "url": "file:///etc/passwd"}]},
    {"packageName": "Bare", "kind": "generic", "sbomStatus": 0, "basePath": "%BARE%"}
  ],
  "modules": [{"moduleName": "Main", "packageName": "Viewer", "filePath": "Main.pas", "found": true, "packageType": 1}],
  "dlls": [{"dllName": "kernel32.dll", "category": 1}, {"dllName": "libz.dll", "category": 10, "filePath": "C:\\libz.dll"},
           {"dllName": "acme.dll", "category": 9}, {"dllName": "ext.dll", "category": 5, "delayed": true}]
})";

class ProjectWindow : public TSbomPluginTest {
 protected:
  ProjectWindow() {
    FProject = OpenProject("Viewer", "Viewer.dproj");
    FOut = FDir / "Viewer/Win64/Release";
    rtl::ForceDirectories(FOut);
    FSbom = FOut + "/Viewer.cdx.json";
  }
  ~ProjectWindow() override {
    if (FFrame) FFrame->Free();
  }
  void WriteData(std::string text, bool sbomEnabled = true) {
    text = rtl::StringReplace(text, "%BARE%", FDir / "libs/Bare", 0);
    text = rtl::StringReplace(text, "%SBOM%", rtl::StringReplace(FSbom, "\\", "\\\\", rtl::rfReplaceAll), rtl::rfReplaceAll);
    if (!sbomEnabled) text = rtl::StringReplace(text, "\"sbomEnabled\": true", "\"sbomEnabled\": false", 0);
    const std::string file = FOut + "/Viewer.exe.sbomdata";
    // A rewrite within the same clock tick must still count as a new file.
    const auto before = rtl::FileExists(file) ? rtl::FileLastWriteTime(file) : std::chrono::system_clock::time_point{};
    rtl::WriteFileAtomic(file, text);
    if (rtl::FileLastWriteTime(file) == before)
      std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
  }
  TfrmEditorDPKFrame* Frame() {
    if (!FFrame) FFrame = new TfrmEditorDPKFrame(nullptr);
    return FFrame;
  }
  static Lines Rows(vcl::TListView* list) {
    Lines rows;
    for (int i = 0; i < list->Items()->Count(); ++i) {
      vcl::TListItem* item = list->Items()->Item(i);
      std::string row = std::to_string(item->ImageIndex());
      for (int s = 0; s < item->SubItems()->Count(); ++s) row += "|" + item->SubItems()->Strings(s);
      rows.push_back(row);
    }
    return rows;
  }
  void SetEnabled(bool on) {
    zant::sbom::TSBOMGenerationSettings settings;
    zant::sbom::LoadSbomSettings(settings, FProject);
    settings.Enabled = on;
    zant::sbom::SaveSbomSettings(FProject, settings);
  }

  rtl::IntfPtr<ota::IOTAProject> FProject;
  std::string FOut, FSbom;
  TfrmEditorDPKFrame* FFrame = nullptr;
};

TEST_F(ProjectWindow, ShowsTheDataFileAndFollowsItsAgeAndTheProjectsSetting) {
  // No data file yet: the empty state.
  EXPECT_EQ(Frame()->lblProjectName->Caption(), "No project compiled");
  EXPECT_TRUE(Frame()->pnlWarning->Visible());
  EXPECT_EQ(Frame()->lblWarning->Caption(), "SBOM generation is enabled - compile the project to generate SBOM data.");
  rtl::WriteFileAtomic(FSbom, "{}");
  WriteData(kDataFile);
  Frame()->PollDataFile();
  EXPECT_EQ(Frame()->lblProjectName->Caption(), "Project: Acme Viewer (3 Packages, 1 Units, 4 DLLs)");
  EXPECT_TRUE(Frame()->btnOpenSBOM->Enabled());
  // The button shows the data module's "sbom" image whenever the module exists.
  zant::sbom::TDM* dm = zant::sbom::DM();
  EXPECT_EQ(Frame()->btnOpenSBOM->Images(), dm ? dm->Images : nullptr);
  if (dm) {
    EXPECT_EQ(Frame()->btnOpenSBOM->ImageIndex(), zant::sbom::imgSbom);
  }
  EXPECT_EQ(Frame()->lblVersion->Caption(), "1.2.0.0");
  EXPECT_EQ(Frame()->lblSBOMFile->Caption(), FSbom);
  // Only the list of the shown tab is filled.
  EXPECT_EQ(Rows(Frame()->lvPackages), (Lines{"8|Viewer|1.2|project|||", "4|zlib|1.3|thirdparty|Zlib||pkg:generic/zlib@1.3",
                                               "2|Bare||generic|||"}));
  // The tooltip lines: the name, the version when there is one, the type always.
  std::string tip;
  Frame()->FPkgHintHelper->OnGetItemHint()(Frame()->lvPackages, 0, tip);
  EXPECT_EQ(tip, "Viewer\nVersion: 1.2\nType: project");
  EXPECT_EQ(Frame()->lvDLLs->Items()->Count(), 0);
  Frame()->pgcMain->SetActivePage(Frame()->tsDLLs);
  Frame()->PageChanged(nullptr);
  EXPECT_EQ(Rows(Frame()->lvDLLs), (Lines{"1|kernel32.dll|Windows||||||", "0|libz.dll|||C:\\libz.dll||||",
                                           "2|acme.dll|||||||", "4|ext.dll|ExternalModule|Yes|||||"}));
  // Sorting by category compares the numbers' texts; again reverses; a reload restores the file's order.
  Frame()->FDLLSortHelper->ColumnClick(nullptr, Frame()->lvDLLs->Column(2));
  EXPECT_EQ(Rows(Frame()->lvDLLs)[0], "1|kernel32.dll|Windows||||||");
  EXPECT_EQ(Rows(Frame()->lvDLLs)[1], "0|libz.dll|||C:\\libz.dll||||");
  Frame()->FDLLSortHelper->ColumnClick(nullptr, Frame()->lvDLLs->Column(2));
  EXPECT_EQ(Rows(Frame()->lvDLLs)[0], "2|acme.dll|||||||");
  Frame()->pgcMain->SetActivePage(Frame()->tsPackages);
  Render(Frame(), "sbom-project-window.png");

  // The tooltip of a package with no version, licence or path.
  EXPECT_EQ(Frame()->PackageInfoTip(2), "Bare\nType: generic\n\nPath: " + FDir / "libs/Bare");
  EXPECT_EQ(Frame()->PackageInfoTip(1), "zlib\nVersion: 1.3\nType: thirdparty\nLicense: Zlib\nPURL: pkg:generic/zlib@1.3\n\n"
                                        "External References:\n  website: https://zlib.net\n  vcs: file:///etc/passwd");

  // Switching generation off without building: the warning changes at the next poll, the data stays.
  SetEnabled(false);
  Frame()->PollDataFile();
  EXPECT_TRUE(Frame()->pnlWarning->Visible());
  EXPECT_EQ(Frame()->lblWarning->Caption(),
            "SBOM generation is disabled for this project. Enable it in Zant \u2192 SBOM \u2192 Project Settings.");
  EXPECT_EQ(Frame()->lblProjectName->Caption(), "Project: Acme Viewer (3 Packages, 1 Units, 4 DLLs)");
  // A build with generation off rewrites the file: the caption says so and the lists are empty.
  WriteData(kDataFile, false);
  Frame()->PollDataFile();
  EXPECT_EQ(Frame()->lblProjectName->Caption(), "Project: Acme Viewer (SBOM generation disabled)");
  EXPECT_EQ(Frame()->lvPackages->Items()->Count(), 0);
  SetEnabled(true);
  Frame()->PollDataFile();
  EXPECT_EQ(Frame()->lblWarning->Caption(), "SBOM generation is enabled - compile the project to generate SBOM data.");

  // A data file that is an array: the empty state, not read again until its age changes.
  WriteData("[1, 2]");
  Frame()->PollDataFile();
  EXPECT_EQ(Frame()->lblProjectName->Caption(), "No project compiled");
  WriteData(kDataFile);
  Frame()->PollDataFile();
  EXPECT_EQ(Frame()->lblProjectName->Caption(), "Project: Acme Viewer (3 Packages, 1 Units, 4 DLLs)");

  // Closing every project leaves the last data on screen.
  FIde.Projects().CloseAll(true);
  FIde.Pump();
  Frame()->PollDataFile();
  EXPECT_EQ(Frame()->lblProjectName->Caption(), "Project: Acme Viewer (3 Packages, 1 Units, 4 DLLs)");
}

TEST_F(ProjectWindow, ThePackageMenuOpensOnlyWebLinksAndTheMatchedVirtualSbom) {
  WriteData(kDataFile);
  Frame()->PollDataFile();
  Frame()->lvPackages->SetItemIndex(1);
  Frame()->pmPackagesPopup(nullptr);
  EXPECT_TRUE(Frame()->miViewSBOM->Visible());
  EXPECT_FALSE(Frame()->miCreateSBOM->Visible());
  ASSERT_TRUE(Frame()->FmiExtRefs->Visible());
  ASSERT_EQ(Frame()->FmiExtRefs->Count(), 2);
  EXPECT_EQ(Frame()->FmiExtRefs->Items(0)->Caption(), "website: https://zlib.net");
  vcl::ClearShellExecuteLog();
  Frame()->FmiExtRefs->Items(0)->Click();
  Frame()->FmiExtRefs->Items(1)->Click();
  const auto calls = vcl::ShellExecuteLog();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].File, "https://zlib.net");
  EXPECT_TRUE(LoggedPart("Link not opened (only http, https and mailto are opened): file:///etc/passwd"));
  struct TCase {
    std::string Url;
    bool Opens;
  } cases[] = {{"http://a.example", true}, {"HTTPS://a.example", true}, {"mailto:jo@a.example", true},
               {"file:///c:/x.exe", false}, {"C:\\Windows\\calc.exe", false}, {"javascript:alert(1)", false},
               {"", false}};
  for (const TCase& t : cases) EXPECT_EQ(zant::sbom::IsOpenableLink(t.Url), t.Opens) << t.Url;

  // "View SBOM" of a package with a virtual SBOM: its own file missing, no other file of the folder is opened.
  CopyFixture("VirtualSBOM", "AppData/Valdrik Systems/ZANT SBOM/VirtualSBOM");
  const int open = FIde.Modules().Count();
  Frame()->miViewSBOMClick(nullptr);
  EXPECT_EQ(FIde.Modules().Count(), open);
  EXPECT_TRUE(LoggedPart("No virtual SBOM file found for zlib"));
  std::filesystem::copy_file(VirtualSbomDir() + "/Alpha.cdx.json", VirtualSbomDir() + "/zlib.cdx.json");
  Frame()->miViewSBOMClick(nullptr);
  EXPECT_TRUE(FIde.Modules().Find(VirtualSbomDir() + "/zlib.cdx.json"));

  // A package without SBOM gets a virtual one, which the engine's validator accepts.
  Frame()->lvPackages->SetItemIndex(2);
  Frame()->pmPackagesPopup(nullptr);
  EXPECT_TRUE(Frame()->miCreateVirtualSBOM->Visible());
  EXPECT_TRUE(Frame()->miPkgShowInExplorer->Visible());
  rtl::ForceDirectories(FDir / "libs/Bare");
  Frame()->miCreateVirtualSBOM->Click();
  const std::string created = VirtualSbomDir() + "/Bare.cdx.json";
  ASSERT_TRUE(rtl::FileExists(created));
  const rtl::TJson doc = rtl::JsonLoadFile(created);
  EXPECT_EQ(ValidationErrors(doc), "");
}

// ---- the options pages ------------------------------------------------------------------------------------

class SbomOptionsPages : public TSbomPluginTest {
 protected:
  SbomOptionsPages() {
    rtl::ForceDirectories(FConfigDir);
    rtl::WriteFileAtomic(FConfigDir + "/config.json", R"({"licenses": ["MIT", "Zlib"], "peScanMethod": "TDump"})");
    zant::sbom::RegisterSbomOptionsPages();
    zant::sbom::NewFileSavedHook = &zant::sbom::OpenSavedFileInIde;
  }
  ~SbomOptionsPages() override {
    if (FIde.Ide().OptionsDialogOpen()) FIde.Ide().OptionsDialogCancel();
    zant::sbom::UnregisterSbomOptionsPages();
    zant::sbom::NewFileSavedHook = nullptr;
  }
  template <class T>
  T* Page() {
    for (const ide::TOptionsPage& page : FIde.Ide().OptionsPages())
      if (auto* frame = dynamic_cast<T*>(page.Frame)) return frame;
    return nullptr;
  }
  rtl::TJson Config() { return rtl::JsonLoadFile(FConfigDir + "/config.json"); }
  std::string FConfigDir = FDir / "AppData/Valdrik Systems/ZANT Delphi Tools";
};

TEST_F(SbomOptionsPages, LoadValidateAndSaveConfigJson) {
  const Lines paths = FIde.Ide().OptionsPagePaths();
  for (const char* page : {"Zant.SBOM.Licenses", "Zant.SBOM.Ecosystems", "Zant.SBOM.External Reference Types",
                           "Zant.SBOM.Scanner"})
    EXPECT_NE(std::find(paths.begin(), paths.end(), page), paths.end()) << page << "\n" << Joined(paths);
  FIde.Ide().OpenOptionsDialog();
  auto* licences = Page<zant::sbom::TfrmSbomLicensesFrame>();
  auto* scanner = Page<zant::sbom::TfrmSbomScannerFrame>();
  auto* ecosystems = Page<zant::sbom::TfrmSbomEcosystemsFrame>();
  ASSERT_TRUE(licences && scanner && ecosystems);
  EXPECT_EQ(licences->lblCaption->Caption(), "Licenses available in the SBOM editor:");
  EXPECT_EQ(licences->grdItems->RowCount(), 2);
  EXPECT_EQ(scanner->rgPEScanMethod->ItemIndex(), 1);
  Render(licences, "sbom-options-licenses.png");

  // "MIT" and "mit" in two rows refuse OK, naming "MIT".
  licences->btnAddClick(nullptr);
  licences->grdItems->SetCells(0, 2, " mit ");
  const Lines refused = Dialogs([&] { EXPECT_FALSE(FIde.Ide().OptionsDialogOK()); },
                                [](vcl::TCustomForm& f) { vcl::ClickButton(f, "OK"); });
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("The entry \"MIT\" appears more than once."), std::string::npos) << refused[0];
  EXPECT_EQ(Config()["licenses"], rtl::JsonParse(R"(["MIT", "Zlib"])"));
  // Move the new row up, then remove it again; blank all ecosystems; Add on a single empty row adds nothing.
  licences->grdItems->SetRow(2);
  licences->btnUpClick(nullptr);
  EXPECT_EQ(licences->grdItems->Cells(0, 1), " mit ");
  licences->btnRemoveClick(nullptr);
  EXPECT_EQ(licences->grdItems->RowCount(), 2);
  while (ecosystems->grdItems->RowCount() > 1) ecosystems->btnRemoveClick(nullptr);
  ecosystems->grdItems->SetCells(0, 0, "  ");
  ecosystems->btnAddClick(nullptr);
  EXPECT_EQ(ecosystems->grdItems->RowCount(), 1);
  scanner->rgGitScanMode->SetItemIndex(1);
  EXPECT_TRUE(FIde.Ide().OptionsDialogOK());
  const rtl::TJson config = Config();
  EXPECT_EQ(config["licenses"], rtl::JsonParse(R"(["MIT", "Zlib"])"));
  EXPECT_EQ(config["ecosystems"], rtl::TJson::array());
  EXPECT_EQ(config["peScanMethod"], "tdump");
  EXPECT_EQ(config["gitScanMode"], "active");
  // An empty list loads back as one empty row.
  FIde.Ide().OpenOptionsDialog();
  EXPECT_EQ(Page<zant::sbom::TfrmSbomEcosystemsFrame>()->grdItems->RowCount(), 1);
  FIde.Ide().OptionsDialogCancel();
}

// ---- the new-file command ---------------------------------------------------------------------------------

TEST_F(SbomOptionsPages, TheNewFileCommandWritesAValidSbomAndAsksBeforeReplacing) {
  // A name without extension gets ".cdx.json"; the file is opened in the IDE.
  auto answer = [&](const std::string& name, const std::string& confirm) {
    return Dialogs([] { zant::sbom::CreateNewSBOMFile(); },
                   [&](vcl::TCustomForm& form) {
                     if (auto* files = dynamic_cast<vcl::TFileDialogForm*>(&form)) {
                       EXPECT_EQ(form.Caption(), "Create new SBOM file");
                       // "No" at the question shows the file dialog again: then it is cancelled.
                       if (files->FileNameEdit->Text() == name) return (void)vcl::ClickButton(form, "Cancel");
                       files->FileNameEdit->SetText(name);
                       vcl::ClickButton(form, "Save");
                     } else {
                       vcl::ClickButton(form, confirm);
                     }
                   });
  };
  const std::string file = FDir / "Hand Made.cdx.json";
  EXPECT_TRUE(answer(FDir / "Hand Made", "Yes").empty());
  ASSERT_TRUE(rtl::FileExists(file));
  EXPECT_TRUE(FIde.Modules().Find(file));
  const rtl::TJson doc = rtl::JsonLoadFile(file);
  EXPECT_EQ(doc["metadata"]["component"]["name"], "Hand Made");
  EXPECT_EQ(ValidationErrors(doc), "");
  // Choosing it again asks first; "No" keeps the file as it is.
  const std::string serial = doc["serialNumber"];
  EXPECT_EQ(answer(file, "No"), (Lines{"Hand Made.cdx.json already exists.\nDo you want to replace it?"}));
  EXPECT_EQ(rtl::JsonLoadFile(file)["serialNumber"], serial);
  EXPECT_EQ(answer(file, "Yes").size(), 1u);
  EXPECT_NE(rtl::JsonLoadFile(file)["serialNumber"], serial);
  // A folder that does not exist is refused and the file dialog shows again; nothing is created.
  EXPECT_EQ(answer(FDir / "Missing/Sub/Other.cdx.json", "OK"),
            (Lines{FDir / "Missing/Sub" + "\nPath does not exist.\nCheck the path and try again."}));
  EXPECT_FALSE(rtl::DirectoryExists(FDir / "Missing"));
}

}  // namespace
