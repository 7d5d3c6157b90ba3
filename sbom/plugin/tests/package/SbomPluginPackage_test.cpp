// The SBOM satellite loaded by the real host package into the headless IDE, with the engine beside it: what it
// adds and takes away again, and the SBOM of a project compiled through the IDE's build.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "SBOM.Validation.h"
#include "Zant.Main.PluginInterfaceRegistry.h"
#include "ZantRecordingHost.h"
#include "ZantSatelliteTest.h"
#include "ZantPictures.h"
#include "ide/Builder.h"
#include "ide/EditWindow.h"
#include "ide/Modules.h"
#include "ide/Projects.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/ComCtrls.h"
#include "vcl/Grids.h"
#include "vcl/StdCtrls.h"

namespace {

using Lines = std::vector<std::string>;

// A null menu gives an empty list, so a menu entry that was never added shows up as a mismatch in
// the comparison instead of a crash. Separators are kept as "-".
Lines Captions(vcl::TMenuItem* menu) {
  Lines captions;
  for (int i = 0; menu && i < menu->Count(); ++i) captions.push_back(menu->Items(i)->Caption());
  return captions;
}

// Loading is left to the tests, so that a test can first take a personality or a service away from
// the IDE and see how the package starts without it.
class SbomPluginPackage : public zant::test::TSatelliteTest {
 protected:
  SbomPluginPackage() {
    // TEMP points into the test folder, and its directory is made below before the plugin is
    // installed.
    FEnv.Set("TEMP", FDir / "Temp");
    FEnv.Clear("BDS");
    rtl::ForceDirectories(FDir / "Temp");
    Install({ZANT_SBOM_PLUGIN});
    // The engine is linked beside the plugin and not passed to Install, because the plugin loads
    // it by itself. The log line checked in the tests names exactly this path. Creating the link
    // throws if the name is already taken.
    std::filesystem::create_symlink(SBOM_ENGINE_DLL, PluginFile("Zant_SBOM_Engine.dll"));
    FIde.Projects().Builder().SetShowProgress(false);
  }
  template <class I>
  rtl::IntfPtr<I> Service() {
    // The pointer stays null when the IDE does not offer the interface. The helpers below use the
    // result without a check, so the services they ask for have to be enabled.
    rtl::IntfPtr<I> service;
    rtl::Supports(ota::BorlandIDEServices, service);
    return service;
  }
  // The project folder's copy, opened in the IDE.
  rtl::IntfPtr<ota::IOTAProject> OpenFixture(const std::string& folder, const std::string& file) {
    // The build writes its output below the project folder, so the tests work on a copy and the
    // fixture stays as it was.
    std::filesystem::copy(std::string(ZANT_SBOMPLUGIN_FIXTURES) + "/" + folder, FDir / folder,
                          std::filesystem::copy_options::recursive);
    EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(FDir / (folder + "/" + file), false));
    // Messages queued by opening the project are handled before the active project is asked for.
    FIde.Pump();
    return Service<ota::IOTAModuleServices>()->GetActiveProject();
  }
  // The example group's copy opened, its application made the active project.
  rtl::IntfPtr<ota::IOTAProject> OpenExampleApp() {
    std::filesystem::copy(ZANT_EXAMPLES, FDir / "examples", std::filesystem::copy_options::recursive);
    EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(FDir / "examples/ZantDemoGroup.groupproj", false));
    FIde.Pump();
    rtl::IntfPtr<ota::IOTAProject> app;
    rtl::IntfPtr<ota::IOTAProjectGroup> group = Service<ota::IOTAModuleServices>()->GetMainProjectGroup();
    // The file name is compared by its end, because the path in front of it is the test folder's.
    // Without a group or a match, app stays null and the caller's assertion reports it.
    for (int i = 0; group && i < group->GetProjectCount(); ++i)
      if (rtl::EndsText("ZantDemo.dproj", group->GetProject(i)->GetFileName())) app = group->GetProject(i);
    if (app) group->SetActiveProject(app);
    return app;
  }
  // "Project Settings" from the suite menu with the SBOM setting ticked and OK; the dialog's caption.
  std::string SwitchSbomOn() {
    std::string caption;
    // The answer has to be in place before the menu click that brings up the dialog. If no dialog
    // appears, caption stays empty and the caller's comparison fails.
    auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      caption = form.Caption();
      auto* enabled = dynamic_cast<vcl::TCheckBox*>(form.FindComponent("chkEnabled"));
      if (enabled) enabled->SetChecked(true);
      vcl::ClickButton(form, "OK");
    });
    // Entry 3 is "Project Settings". Separators count as entries, so the list checked in the start
    // test gives the index: 0 is "New SBOM File...", 1 a separator, 2 "Project Info".
    if (vcl::TMenuItem* sbom = ZantMenuItem("SBOM")) sbom->Items(3)->Click();
    FIde.Pump();
    return caption;
  }
  static Lines FilterMasks(ide::TIde& ide, const std::string& personality) {
    // Group name and mask are joined into one text each, so a single comparison covers the names,
    // the masks, their order and the absence of further filters.
    Lines masks;
    for (const auto& group : ide.FileFilterGroups(personality))
      for (const auto& mask : group.Masks) masks.push_back(group.Name + ": " + mask);
    return masks;
  }
};

TEST_F(SbomPluginPackage, StartsAndStopsWithEverythingItAdded) {
  // Boxes returns the texts of the message boxes shown while the lambda runs, so an empty list
  // means the package loaded without a message to the user.
  EXPECT_TRUE(Boxes([&] { ASSERT_TRUE(Load()); }).empty());
  EXPECT_TRUE(Logged("[SBOM] [Info] SBOM plugin loaded"));
  // The engine is loaded on first use only.
  EXPECT_FALSE(Logged("[SBOM] [Info] SBOM Engine DLL loaded: " + PluginFile("Zant_SBOM_Engine.dll") + " (version 1.0.0.0)"));
  // The order matters beyond the looks of the menu: the tests click these entries by position, so
  // an entry added in the middle shifts the indices they use.
  EXPECT_EQ(Captions(ZantMenuItem("SBOM")), (Lines{"New SBOM File...", "-", "Project Info", "Project Settings", "-",
                                                  "Virtual SBOMs", "External Modules"}));
  for (const char* page : {"Zant.SBOM.Licenses", "Zant.SBOM.Ecosystems", "Zant.SBOM.External Reference Types",
                           "Zant.SBOM.Scanner"}) {
    const Lines pages = FIde.Ide().OptionsPagePaths();
    EXPECT_NE(std::find(pages.begin(), pages.end(), page), pages.end()) << page;
  }
  EXPECT_EQ(FIde.Ide().EditorSubViewCount(), 1u);
  EXPECT_EQ(FilterMasks(FIde.Ide(), "Delphi.Personality"), Lines{"SBOM Files: *.cdx.json"});
  EXPECT_EQ(FilterMasks(FIde.Ide(), "CPlusPlusBuilder.Personality"), Lines{"SBOM Files: *.cdx.json"});

  // The three windows open from the menu.
  for (int item : {2, 5, 6}) ZantMenuItem("SBOM")->Items(item)->Click();
  FIde.Pump();
  // The clicked entries 2, 5 and 6 are "Project Info", "Virtual SBOMs" and "External Modules". The
  // windows are looked up by dock identifier, which does not depend on their captions.
  for (const char* id : {"ZantSBOMProjectEditor", "ZantSBOMStaticEditor", "ZantSBOMExternalModulesEditor"})
    EXPECT_TRUE(FIde.Ide().FindDockHost(id)) << id;

  // The three windows are still open here, so this also covers unloading with windows on screen.
  // Their dock hosts have to be gone afterwards.
  EXPECT_TRUE(Boxes([&] { Unload(); }).empty());
  EXPECT_EQ(ZantMenu(), nullptr);
  EXPECT_TRUE(FIde.Ide().FileFilterGroups("Delphi.Personality").empty());
  EXPECT_TRUE(FIde.Ide().FileFilterGroups("CPlusPlusBuilder.Personality").empty());
  for (const char* id : {"ZantSBOMProjectEditor", "ZantSBOMStaticEditor", "ZantSBOMExternalModulesEditor"})
    EXPECT_FALSE(FIde.Ide().FindDockHost(id)) << id;
  EXPECT_EQ(FIde.Ide().EditorSubViewCount(), 0u);
  // The list is read again after unloading and searched by prefix, so a leftover page would be
  // found even if it is not among the four names above.
  const Lines pagesAfter = FIde.Ide().OptionsPagePaths();
  EXPECT_TRUE(std::none_of(pagesAfter.begin(), pagesAfter.end(),
                           [](const std::string& p) { return p.rfind("Zant.SBOM.", 0) == 0; }));
  // The compile notifier went with it.
  rtl::IntfPtr<ota::IOTAProject> project = OpenFixture("Viewer", "Viewer.dproj");
  // The build has to succeed, otherwise the missing file would prove nothing. With the package
  // loaded, the same project and the same call do write Viewer.cdx.json, as a later test shows.
  ASSERT_TRUE(project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_FALSE(rtl::FileExists(FDir / "Viewer/Win64/Release/Viewer.cdx.json"));
}

TEST_F(SbomPluginPackage, WithoutTheCppPersonalityOnlyDelphiGetsTheFilter) {
  // The personalities are set before Load, since the package decides while loading which of them
  // get its file filter.
  FIde.Ide().SetPersonalities({"Delphi.Personality"});
  ASSERT_TRUE(Load());
  EXPECT_EQ(FilterMasks(FIde.Ide(), "Delphi.Personality"), Lines{"SBOM Files: *.cdx.json"});
  // The C++ personality comes back just for this query: its filter list is still empty, so the
  // package did not add one later. The set is then restored, and Unload meets the same
  // personalities as Load did.
  FIde.Ide().SetPersonalities({"Delphi.Personality", "CPlusPlusBuilder.Personality"});
  EXPECT_TRUE(FIde.Ide().FileFilterGroups("CPlusPlusBuilder.Personality").empty());
  FIde.Ide().SetPersonalities({"Delphi.Personality"});
  Unload();
  EXPECT_TRUE(FIde.Ide().FileFilterGroups("Delphi.Personality").empty());
}

TEST_F(SbomPluginPackage, WithoutCompileServicesNoSbomIsGenerated) {
  // The service is away during Load alone and is back before the build. That no SBOM appears shows
  // that the plugin takes the service at its start and does not ask for it again.
  FIde.Ide().SetServiceEnabled(ota::IOTACompileServices::IID, false);
  ASSERT_TRUE(Load());
  FIde.Ide().SetServiceEnabled(ota::IOTACompileServices::IID, true);
  rtl::IntfPtr<ota::IOTAProject> project = OpenFixture("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_FALSE(rtl::FileExists(FDir / "Viewer/Win64/Release/Viewer.cdx.json"));
  Unload();
}

TEST_F(SbomPluginPackage, TheIdesBuildWritesAValidSbomAndReopensTheOpenFile) {
  ASSERT_TRUE(Load());
  rtl::IntfPtr<ota::IOTAProject> project = OpenFixture("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project);
  const std::string out = FDir / "Viewer/Win64/Release";
  ASSERT_TRUE(project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  FIde.Pump();
  const std::string sbom = out + "/Viewer.cdx.json";
  ASSERT_TRUE(rtl::FileExists(sbom));
  EXPECT_TRUE(rtl::FileExists(out + "/Viewer.exe.sbomdata"));
  // The build is the first use of the engine. The start test finds this same line missing after
  // Load, so the two together fix the moment of loading.
  EXPECT_TRUE(Logged("[SBOM] [Info] SBOM Engine DLL loaded: " + PluginFile("Zant_SBOM_Engine.dll") + " (version 1.0.0.0)"));
  // Valid for the project's own validator.
  const rtl::TJson document = rtl::JsonParse(rtl::ReadFileText(sbom));
  zant::sbom::TSBOMValidationResult result;
  // The file is parsed from disk and checked as a reader would get it. Findings of the error level
  // have to be zero, and the summary is printed if there are some.
  zant::sbom::ValidateCdx(result, &document);
  EXPECT_EQ(result.CountOf(zant::sbom::fsError), 0) << result.Summary();
  EXPECT_NE(result.Status, zant::sbom::csNotCompliant);
  // The expected name differs from the project file's name, Viewer, so a name simply taken from
  // the file would fail here.
  EXPECT_EQ(document["metadata"]["component"]["name"], "Acme Viewer");

  // Open in the IDE, the file is closed before the next generation and reopened after it.
  ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(sbom));
  // The serial number is kept before the second build overwrites the file. A different number
  // afterwards proves that the SBOM was written anew and not just opened again.
  const std::string serial = document["serialNumber"];
  ASSERT_TRUE(project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_TRUE(Logged("[SBOM] [Info] SBOM file closed before regeneration: " + sbom));
  // Reopening may come after BuildProject has returned, so messages are run until the module is
  // found. The wait also keeps the following read from coming too early.
  ASSERT_TRUE(FIde.PumpUntil([&] { return Service<ota::IOTAModuleServices>()->FindModule(sbom) != nullptr; }));
  EXPECT_NE(rtl::JsonParse(rtl::ReadFileText(sbom))["serialNumber"], serial);
  Unload();
}

TEST_F(SbomPluginPackage, TheExampleGroupsApplicationGetsItsSbomOnceTheSettingsDialogSwitchedItOn) {
  ASSERT_TRUE(Load());
  rtl::IntfPtr<ota::IOTAProject> app = OpenExampleApp();
  ASSERT_TRUE(app);
  // The caption names the project, which shows that the dialog worked on the project made active
  // in OpenExampleApp and not on another one of the group.
  EXPECT_EQ(SwitchSbomOn(), "SBOM Settings - ZantDemo.dproj");
  // OK has to bring the setting into the project file on disk. It is checked before the build, so
  // a failure here is told apart from a failure in the generation.
  EXPECT_NE(rtl::ReadFileText(app->GetFileName()).find("<SBOM_Enabled>True</SBOM_Enabled>"), std::string::npos);

  ASSERT_TRUE(app->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  FIde.Pump();
  const std::string out = FDir / "examples/App/Win32/Debug";
  ASSERT_TRUE(rtl::FileExists(out + "/ZantDemo.cdx.json"));
  EXPECT_TRUE(rtl::FileExists(out + "/ZantDemo.exe.sbomdata"));
  const rtl::TJson document = rtl::JsonParse(rtl::ReadFileText(out + "/ZantDemo.cdx.json"));
  zant::sbom::TSBOMValidationResult result;
  zant::sbom::ValidateCdx(result, &document);
  EXPECT_EQ(result.CountOf(zant::sbom::fsError), 0) << result.Summary();
  EXPECT_EQ(document["metadata"]["component"]["name"], "ZantDemo");
  // The data file lists the units of the map file the build wrote.
  EXPECT_NE(rtl::ReadFileText(out + "/ZantDemo.exe.sbomdata").find("MainForm"), std::string::npos);

  // "Project Info": the window over the build's data file, with its packages and units.
  ZantMenuItem("SBOM")->Items(2)->Click();
  FIde.Pump();
  vcl::TCustomForm* info = FIde.Ide().FindDockHost("ZantSBOMProjectEditor");
  ASSERT_TRUE(info);
  // FindComponent looks at the components a form or frame owns itself. The controls belong to the
  // frame, so the frame is found first and they are found through it.
  vcl::TComponent* infoFrame = info->FindComponent("frmEditorDPKFrame");
  ASSERT_TRUE(infoFrame);
  auto* projectName = dynamic_cast<vcl::TLabel*>(infoFrame->FindComponent("lblProjectName"));
  ASSERT_TRUE(projectName);
  // rfind with position 0 tests the beginning of the text, so what follows the opening bracket is
  // left open.
  EXPECT_EQ(projectName->Caption().rfind("Project: ZantDemo (", 0), 0u) << projectName->Caption();
  auto* packages = dynamic_cast<vcl::TListView*>(infoFrame->FindComponent("lvPackages"));
  ASSERT_TRUE(packages && packages->Items()->Count() > 0);
  // SubItems starts with the second column, as the first one is the item's own caption. The count
  // asserted above makes Item(0) valid.
  EXPECT_EQ(packages->Items()->Item(0)->SubItems()->Strings(0).empty(), false);
  dynamic_cast<vcl::TPageControl*>(infoFrame->FindComponent("pgcMain"))->SetActivePageIndex(1);
  // Setting the page index in code does not raise OnChange in the VCL, so the handler is called by
  // hand to do what a user's click on the tab would.
  dynamic_cast<vcl::TPageControl*>(infoFrame->FindComponent("pgcMain"))->OnChange(nullptr);
  auto* units = dynamic_cast<vcl::TListView*>(infoFrame->FindComponent("lvModules"));
  // The position of the unit in the list is not part of the check: every row is looked at, and one
  // match is enough.
  bool mainForm = false;
  for (int i = 0; i < units->Items()->Count(); ++i) mainForm |= units->Items()->Item(i)->SubItems()->Strings(0) == "MainForm";
  EXPECT_TRUE(mainForm);
  zant::test::RenderPicture(info, "example-project-window.png");

  // Its "SBOM" button opens the generated file, which gets the SBOM Editor tab.
  const std::string sbomFile = out + "/ZantDemo.cdx.json";
  dynamic_cast<vcl::TButton*>(infoFrame->FindComponent("btnOpenSBOM"))->Click();
  FIde.Pump();
  ide::TModule* module = FIde.Modules().Find(sbomFile);
  ASSERT_TRUE(module);
  module->SourceEditor()->SwitchToView("ZantSBOMEditorSubView");
  FIde.Pump();
  const int tab = FIde.Modules().EditWindow()->FindView(*module, "ZantSBOMEditorSubView");
  // A missing view would give a negative index, which the cast to size_t below turns into a huge
  // one. The assertion therefore has to come before the access.
  ASSERT_GE(tab, 0);
  vcl::TCustomFrame* editor = module->Tabs()[static_cast<size_t>(tab)].Frame;
  ASSERT_TRUE(editor);
  // The lookups down to the report button go through this lambda and the frame found above, so the
  // editor tab has to stay alive until then.
  auto control = [&](const char* name) { return editor->FindComponent(name); };
  // Metadata and the component edited through the controls reach the buffer at once.
  dynamic_cast<vcl::TEdit*>(control("edtVersion"))->SetText("1.2.3");
  dynamic_cast<vcl::TEdit*>(control("edtCopyright"))->SetText("(c) Zant Demo Makers");
  auto* grid = dynamic_cast<vcl::TStringGrid*>(control("grdExtRefs"));
  // Cells are addressed by column and then row. Row 0 holds the headings, so the first reference
  // is row 1, with its type in column 0 and its address in column 1.
  grid->SetCells(0, 1, "website");
  grid->SetCells(1, 1, "https://zant.example");
  dynamic_cast<vcl::TEdit*>(control("edtCopyright"))->SetText("(c) Zant Demo Makers 2025");
  rtl::TJson buffer = rtl::JsonParse(module->SourceEditor()->Buffer().Text());
  EXPECT_EQ(buffer["metadata"]["component"]["version"], "1.2.3");
  // The purl was not typed anywhere: it follows the version field, so 1.2.3 ends up behind the @.
  EXPECT_EQ(buffer["metadata"]["component"]["purl"], "pkg:delphi/ZantDemo@1.2.3");

  // The revision check: text typed into the buffer meanwhile is not overwritten.
  {
    // The writer lives in this block alone and is released before the buffer is read again.
    rtl::IntfPtr<ota::IOTAEditWriter> writer = module->SourceEditor()->CreateUndoableWriter();
    const std::string text = module->SourceEditor()->Buffer().Text();
    // The quotes belong to the search text, so the purl, where @ stands before the number, does
    // not match. Five characters and two quotes make the 7 used below; CopyTo and DeleteTo both
    // take positions counted from the start of the buffer.
    const size_t at = text.find("\"1.2.3\"");
    writer->CopyTo(static_cast<int>(at));
    writer->DeleteTo(static_cast<int>(at + 7));
    writer->Insert("\"1.2.4\"");
  }
  const std::string typed = module->SourceEditor()->Buffer().Text();
  // The controls still hold the state from before the typed change, so the name edit is refused
  // with one box. The buffer then has to equal the typed text, and the version field shows 1.2.4
  // because the controls were filled from the buffer again.
  const Lines refused = Boxes([&] { dynamic_cast<vcl::TEdit*>(control("edtName"))->SetText("ZantDemo Edited"); });
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("ZantDemo.cdx.json was changed in the code editor"), std::string::npos) << refused[0];
  EXPECT_EQ(module->SourceEditor()->Buffer().Text(), typed);
  EXPECT_EQ(dynamic_cast<vcl::TEdit*>(control("edtVersion"))->Text(), "1.2.4");

  // An external module made in its window, and a virtual SBOM, added as components.
  std::filesystem::create_directories(FDir / "AppData/Valdrik Systems/ZANT SBOM/VirtualSBOM");
  // The file is put straight into the folder of the virtual SBOMs, without their window, and has
  // to be there before the pick dialog below is opened.
  std::filesystem::copy_file(std::string(ZANT_SBOMPLUGIN_FIXTURES) + "/VirtualSBOM/Alpha.cdx.json",
                             FDir / "AppData/Valdrik Systems/ZANT SBOM/VirtualSBOM/Alpha.cdx.json");
  ZantMenuItem("SBOM")->Items(6)->Click();
  FIde.Pump();
  vcl::TCustomForm* modules = FIde.Ide().FindDockHost("ZantSBOMExternalModulesEditor");
  ASSERT_TRUE(modules);
  vcl::TComponent* modulesFrame = modules->FindComponent("frmExternalModulesFrame");
  {
    // One handler answers the whole chain. The first input box gets "Demo Ext", then the module
    // dialog gets its version, and its add button opens a second input box while the handler is
    // still running; that one is told apart by its caption and gets demoext.dll.
    auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      if (auto* input = dynamic_cast<vcl::TInputQueryForm*>(&form)) {
        input->Edit(0)->SetText(input->Caption() == "Add file" ? "demoext.dll" : "Demo Ext");
        vcl::ClickButton(form, "OK");
      } else if (form.FindComponent("btnAddFile")) {
        dynamic_cast<vcl::TEdit*>(form.FindComponent("edtVersion"))->SetText("4.0");
        dynamic_cast<vcl::TButton*>(form.FindComponent("btnAddFile"))->Click();
        vcl::ClickButton(form, "OK");
      } else {
        vcl::ClickButton(form, "OK");
      }
    });
    dynamic_cast<vcl::TMenuItem*>(modulesFrame->FindComponent("miAdd"))->Click();
    FIde.Pump();
  }
  EXPECT_EQ(dynamic_cast<vcl::TListView*>(modulesFrame->FindComponent("lvModules"))->Items()->Count(), 1);
  zant::test::RenderPicture(modules, "example-external-modules.png");
  // The external modules window was used last, so the SBOM module and its editor tab are brought
  // to the front again before the frame's own menu items are clicked.
  module->Show();
  module->SourceEditor()->SwitchToView("ZantSBOMEditorSubView");
  FIde.Pump();
  for (const char* item : {"miAddFromExternal", "miAddFromVirtual"}) {
    auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      // Row 0 is enough: the external list holds just the module made above. Dialogs without a
      // pick list are simply confirmed.
      if (auto* list = dynamic_cast<vcl::TListView*>(form.FindComponent("lvPick"))) list->SetItemIndex(0);
      vcl::ClickButton(form, "OK");
    });
    dynamic_cast<vcl::TMenuItem*>(control(item))->Click();
    FIde.Pump();
  }
  buffer = rtl::JsonParse(module->SourceEditor()->Buffer().Text());
  std::string names;
  // The semicolon closes each name, so "Demo Ext;" would not be found in a longer name such as
  // "Demo Ext 2;". A component without a name adds an empty one.
  for (const rtl::TJson& c : buffer["components"]) names += c.value("name", "") + ";";
  EXPECT_NE(names.find("Demo Ext;"), std::string::npos) << names;
  EXPECT_NE(names.find("Alpha Grid;"), std::string::npos) << names;
  dynamic_cast<vcl::TPageControl*>(control("pgcMain"))->SetActivePageIndex(0);
  zant::test::RenderPicture(FIde.Modules().EditWindow(), "example-sbom-editor.png");

  // Saved with the tab shown: a new serial number, and the file validates.
  const std::string serialBefore = buffer["serialNumber"];
  // The old serial number comes from the buffer as it was after the last edit, so a different one
  // on disk was given by the saving itself.
  ASSERT_TRUE(module->Save(false, true));
  const rtl::TJson saved = rtl::JsonParse(rtl::ReadFileText(sbomFile));
  EXPECT_NE(saved["serialNumber"], serialBefore);
  // The version typed in the code editor has outlived the later changes made through the controls
  // and menus.
  EXPECT_EQ(saved["metadata"]["component"]["version"], "1.2.4");
  zant::sbom::TSBOMValidationResult edited;
  zant::sbom::ValidateCdx(edited, &saved);
  EXPECT_EQ(edited.CountOf(zant::sbom::fsError), 0) << edited.Summary();

  // The PDF report of the saved file, through the engine.
  dynamic_cast<vcl::TButton*>(control("btnGenerateReport"))->Click();
  EXPECT_TRUE(Logged("[SBOM] [Info] Generate Report: Done"));
  // The report lies beside the SBOM, with .pdf in place of .json: ZantDemo.cdx.json gives
  // ZantDemo.cdx.pdf.
  EXPECT_TRUE(rtl::FileExists(out + "/ZantDemo.cdx.pdf"));

  // "New SBOM File..." writes a file that validates and opens it.
  const std::string handMade = FDir / "examples/HandMade.cdx.json";
  {
    // The name is entered without an extension, while the file expected below is
    // HandMade.cdx.json, so the ending has to be added on the way.
    auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      if (auto* files = dynamic_cast<vcl::TFileDialogForm*>(&form)) files->FileNameEdit->SetText(FDir / "examples/HandMade");
      vcl::ClickButton(form, "Save");
    });
    ZantMenuItem("SBOM")->Items(0)->Click();
    FIde.Pump();
  }
  ASSERT_TRUE(rtl::FileExists(handMade));
  EXPECT_TRUE(FIde.Modules().Find(handMade));
  const rtl::TJson fresh = rtl::JsonParse(rtl::ReadFileText(handMade));
  zant::sbom::TSBOMValidationResult freshResult;
  // Nothing was filled in by hand, so the new file has to be free of errors as it is created.
  zant::sbom::ValidateCdx(freshResult, &fresh);
  EXPECT_EQ(freshResult.CountOf(zant::sbom::fsError), 0) << freshResult.Summary();
  Unload();
}

// No real host package takes part here: the library is opened directly and driven through its two
// exported functions, with a host that writes down what is logged.
TEST(SbomPluginWithoutSuiteMenu, StartsWithoutTheMenuAndSaysSo) {
  ide::TestIde ide;
  // Its AddMenuItem answers nothing, as a host without a suite menu.
  rtl::IntfPtr<zant::test::TRecordingMainFunctions> host(new zant::test::TRecordingMainFunctions);
  zant::host::TPluginInterfaceRegistry registry;
  registry.Add(ota::BorlandIDEServices);
  // The cast picks the interface the registry is to hand out. The smart pointer keeps the host
  // alive beyond dlclose, so that its log can still be read.
  registry.Add(static_cast<zant::plugin::IZantMainFunctions*>(host.get()));
  // RTLD_NOW resolves the symbols at once, so a missing one fails here with a message from dlerror
  // and not in the middle of a call.
  void* module = dlopen(ZANT_SBOM_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using TInit = void (*)(const zant::plugin::TGetInterface&);
  using TShutdown = void (*)();
  // dlsym looks for the plain, unmangled name and gives null if it is not exported. Nothing checks
  // the signature, so TInit and TShutdown have to match the plugin's functions exactly.
  auto init = reinterpret_cast<TInit>(dlsym(module, "InitPlugin"));
  auto shutdown = reinterpret_cast<TShutdown>(dlsym(module, "Shutdown"));
  ASSERT_TRUE(init && shutdown);
  {
    // An error box would mean Init failed.
    auto boxes = ide.AnswerDialogs([](vcl::TCustomForm& form) {
      ADD_FAILURE() << "unexpected dialog " << form.Caption();
      // The failure is recorded and the dialog closed, so the test goes on to the end and does not
      // hang in a modal loop.
      form.SetModalResult(vcl::mrCancel);
    });
    init(registry.GetInterfaceFunc());
    ide.Pump();
    shutdown();
    // Messages left by the shutdown have to run while the library is still mapped. After dlclose,
    // a call into its code would crash.
    ide.Pump();
  }
  dlclose(module);
  // The whole log is compared in order: the missing menu costs one warning, and the plugin still
  // starts and stops normally.
  EXPECT_EQ(host->Log(), (Lines{"[SBOM] [Warning] The host offers no suite menu - the SBOM menu is left out",
                              "[SBOM] [Info] SBOM plugin loaded", "[SBOM] [Info] SBOM plugin unloaded"}));
}

}  // namespace
