// The compile notifier on the headless IDE's builder: map options before, generation after a successful compile
// of a Delphi project whose SBOM setting is on, the skip lines, and the open SBOM file closed and reopened.
#include <filesystem>

#include "SbomPluginTest.h"
#include "Tool.ProjectSettings.Plugin.h"
#include "ide/Builder.h"
#include "rtl/Json.h"

namespace {

using namespace sbomplugintest;
using zant::sbom::TSBOMCompileNotifier;

// Keeps one compile notifier registered with the IDE for the length of a test. The tests build
// through it and then judge the project options, the files on disk, the open modules and the
// logged lines.
class CompileNotifier : public TSbomPluginTest {
 protected:
  CompileNotifier() {
    rtl::IntfPtr<ota::IOTACompileServices> compile = zant::plugin::IDEService<ota::IOTACompileServices>();
    // The counted pointer keeps the notifier alive on the fixture's side too, which lets a test
    // call it directly.
    FNotifier = new TSBOMCompileNotifier();
    FIndex = compile->AddNotifier(FNotifier);
  }
  ~CompileNotifier() override {
    // Runs before the base class is torn down. The service is tested first, since the lookup may
    // give nothing by then.
    if (rtl::IntfPtr<ota::IOTACompileServices> compile = zant::plugin::IDEService<ota::IOTACompileServices>())
      compile->RemoveNotifier(FIndex);
  }
  bool Build(const rtl::IntfPtr<ota::IOTAProject>& project) {
    // The result is that of the compile alone: a failed SBOM generation still gives true, as the
    // last test shows. The pump follows so that work queued by the build is done before the caller
    // checks.
    const bool ok = project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true);
    FIde.Pump();
    return ok;
  }
  rtl::IntfPtr<ota::IOTAModuleServices> Modules() { return zant::plugin::IDEService<ota::IOTAModuleServices>(); }
  void SetOption(const rtl::IntfPtr<ota::IOTAProject>& project, const std::string& name, const std::string& value) {
    project->GetProjectOptions()->SetOptionValue(name, value);
    // ASSERT needs a function returning void and leaves only this helper; the calling test goes on
    // after a failed save.
    ASSERT_TRUE(project->Save(false, true));
  }

  rtl::IntfPtr<ota::IOTACompileNotifier> FNotifier;
  int FIndex = -1;
};

TEST_F(CompileNotifier, ASuccessfulBuildWritesTheSbomAndItsDataFile) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project);
  ASSERT_TRUE(Build(project));
  // The map file was switched on before the compile.
  EXPECT_EQ(ota::OptionValueToString(project->GetProjectOptions()->GetOptionValue("MapFile")), "1");
  const std::string out = FDir / "Viewer/Win64/Release";
  EXPECT_TRUE(rtl::FileExists(out + "/Viewer.map"));
  // Asserted, not just expected, because the file is parsed below.
  ASSERT_TRUE(rtl::FileExists(out + "/Viewer.cdx.json")) << Joined(InfoLines());
  EXPECT_TRUE(rtl::FileExists(out + "/Viewer.exe.sbomdata"));
  const rtl::TJson sbom = rtl::JsonParse(rtl::ReadFileText(out + "/Viewer.cdx.json"));
  EXPECT_EQ(sbom["metadata"]["component"]["name"], "Acme Viewer");
  EXPECT_EQ(sbom["metadata"]["component"]["version"], "2.4.1.7");
  EXPECT_TRUE(LoggedPart("SBOM Engine DLL loaded: "));
  // Not open before and AutoOpen off: nothing is opened.
  EXPECT_FALSE(Modules()->FindModule(out + "/Viewer.cdx.json"));
}

TEST_F(CompileNotifier, SkipsWithALineWhatItDoesNotGenerate) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project);
  // The cast holds because the fixture's constructor put exactly this class into FNotifier.
  // Calling the notifier directly gives it results that a successful build would not produce.
  TSBOMCompileNotifier* notifier = static_cast<TSBOMCompileNotifier*>(FNotifier.get());
  notifier->ProjectCompileFinished(project, ota::crOTAFailed);
  notifier->ProjectCompileFinished(project, ota::crOTABackground);
  EXPECT_TRUE(Logged("SBOM generation skipped - compile result: failed"));
  EXPECT_TRUE(Logged("SBOM generation skipped - compile result: background"));

  // A project with the setting off: not a single line, before or after, and no map option.
  FMain->Clear();
  SetOption(project, "SBOM_Enabled", "False");
  ASSERT_TRUE(Build(project));
  EXPECT_TRUE(InfoLines().empty()) << Joined(InfoLines());
  // Still empty although the notifier was called above: the option is set before a compile, and
  // only for a project with the setting on.
  EXPECT_EQ(ota::OptionValueToString(project->GetProjectOptions()->GetOptionValue("MapFile")), "");
  EXPECT_FALSE(rtl::FileExists(FDir / "Viewer/Win64/Release/Viewer.cdx.json"));
}

TEST_F(CompileNotifier, CppBuilderProjectsGetTheirMapOptionsOnceAndNoSbom) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Gauge", "Gauge.cbproj");
  ASSERT_TRUE(project);
  ASSERT_TRUE(Build(project));
  // The second build finds the map options already set and logs nothing about them, while the skip
  // line comes with each build: one map line and two skip lines in the end.
  ASSERT_TRUE(Build(project));
  int mapLines = 0, skipLines = 0;
  for (const std::string& line : InfoLines()) {
    // Each comparison adds 0 or 1, so only lines equal to the whole text count.
    mapLines += line == "MAP options set for C++Builder (Release/Win64x): ILINK_MapFileType=DetailedSegments, "
                        "ILINK_GenerateMapFile=true";
    skipLines += line == "SBOM generation skipped - CPlusPlusBuilder.Personality projects are not enabled yet in the "
                         "engine (SBOM_ERR_UNSUPPORTED_PROJECT): " + project->GetFileName();
  }
  EXPECT_EQ(mapLines, 1) << Joined(InfoLines());
  EXPECT_EQ(skipLines, 2);
  rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configs;
  ASSERT_TRUE(rtl::Supports(project->GetProjectOptions(), configs));
  // The options are read from the configuration of the active platform, the one the log line names
  // as Release/Win64x.
  rtl::IntfPtr<ota::IOTABuildConfiguration> node = configs->GetActivePlatformConfiguration();
  EXPECT_EQ(node->GetValue("ILINK_MapFileType", true), "DetailedSegments");
  EXPECT_EQ(node->GetValue("ILINK_GenerateMapFile", true), "true");
  // The project is turned away before the engine is loaded, so no load line may appear.
  EXPECT_FALSE(LoggedPart("SBOM Engine DLL loaded"));
}

TEST_F(CompileNotifier, AnOpenSbomFileIsClosedBeforeAndReopenedAfter) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project);
  // An output folder with blanks around it: the file in the folder without them is the one closed.
  SetOption(project, "SBOM_OutputDir", "  " + FDir / "Sboms" + "  ");
  const std::string sbom = FDir / "Sboms/Viewer.cdx.json";
  rtl::ForceDirectories(FDir / "Sboms");
  // The "old" key marks the planted file. The engine's file does not have it, so its absence
  // further down proves that the file was rewritten.
  rtl::WriteFileAtomic(sbom, R"({"bomFormat": "CycloneDX", "old": true})");
  rtl::IntfPtr<ota::IOTAActionServices> actions = zant::plugin::IDEService<ota::IOTAActionServices>();
  ASSERT_TRUE(actions->OpenFile(sbom));
  ASSERT_TRUE(Build(project));
  EXPECT_TRUE(Logged("SBOM file closed before regeneration: " + sbom));
  // Reopening goes through the message loop and may not be finished when Build returns. The module
  // is used right after, hence the assert.
  ASSERT_TRUE(FIde.PumpUntil([&] { return Modules()->FindModule(sbom) != nullptr; }));
  // The editor shows the new file.
  rtl::IntfPtr<ota::IOTASourceEditor> editor = zant::plugin::FindSourceEditor(Modules()->FindModule(sbom));
  ASSERT_TRUE(editor);
  EXPECT_EQ(rtl::JsonParse(rtl::ReadFileText(sbom)).count("old"), 0u);
  EXPECT_FALSE(editor->GetModified());
}

// Puts the process into a folder and back.
struct TWorkingFolder {
  // The old folder is saved before the change. The target must exist, or current_path throws and
  // the process stays where it was.
  explicit TWorkingFolder(const std::string& dir) : Old(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  // The working folder belongs to the whole process, so it is restored even when a failed ASSERT
  // leaves the test early.
  ~TWorkingFolder() { std::filesystem::current_path(Old); }
  std::filesystem::path Old;
};

TEST_F(CompileNotifier, ARelativeSbomFolderIsTheProjectsAsForTheEngine) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project);
  rtl::IntfPtr<ota::IOTAActionServices> actions = zant::plugin::IDEService<ota::IOTAActionServices>();
  // A file of the same relative name under the IDE's working folder is not the project's: it stays open.
  rtl::ForceDirectories(FDir / "Work/sbom");
  TWorkingFolder work(FDir / "Work");
  // This is where "sbom" would lead if it were resolved against the working folder:
  // Work/sbom/Viewer.cdx.json instead of Viewer/sbom/Viewer.cdx.json.
  const std::string decoy = FDir / "Work/sbom/Viewer.cdx.json";
  rtl::WriteFileAtomic(decoy, "{}");
  ASSERT_TRUE(actions->OpenFile(decoy));
  // Each pair is the setting as typed and the folder expected under the project. The second one
  // checks that a backslash separates folders: out\sbom becomes Viewer/out/sbom.
  const std::pair<const char*, const char*> folders[] = {{"sbom", "sbom"}, {"out\\sbom", "out/sbom"}};
  for (const auto& [setting, folder] : folders) {
    SCOPED_TRACE(setting);
    SetOption(project, "SBOM_OutputDir", setting);
    const std::string sbom = FDir / "Viewer/" + folder + "/Viewer.cdx.json";
    rtl::ForceDirectories(rtl::ExtractFileDir(sbom));
    rtl::WriteFileAtomic(sbom, R"({"bomFormat": "CycloneDX", "old": true})");
    ASSERT_TRUE(actions->OpenFile(sbom));
    // Cleared in each round, so the lines checked or printed below come from this build only.
    FMain->Clear();
    ASSERT_TRUE(Build(project));
    EXPECT_TRUE(Logged("SBOM file closed before regeneration: " + sbom)) << Joined(InfoLines());
    EXPECT_EQ(rtl::JsonParse(rtl::ReadFileText(sbom)).count("old"), 0u);
    ASSERT_TRUE(FIde.PumpUntil([&] { return Modules()->FindModule(sbom) != nullptr; }));
  }
  // Checked after both rounds, so neither build closed the decoy.
  EXPECT_TRUE(Modules()->FindModule(decoy));
}

TEST_F(CompileNotifier, AnSbomFileWithUnsavedEditsIsNotClosed) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project);
  const std::string sbom = FDir / "Viewer/Win64/Release/Viewer.cdx.json";
  rtl::ForceDirectories(FDir / "Viewer/Win64/Release");
  rtl::WriteFileAtomic(sbom, "{}");
  rtl::IntfPtr<ota::IOTAActionServices> actions = zant::plugin::IDEService<ota::IOTAActionServices>();
  ASSERT_TRUE(actions->OpenFile(sbom));
  rtl::IntfPtr<ota::IOTAModule> module = Modules()->FindModule(sbom);
  rtl::IntfPtr<ota::IOTAEditorContent> content;
  ASSERT_TRUE(rtl::Supports(zant::plugin::FindSourceEditor(module), content));
  // Changes only the editor's text; the file on disk stays "{}" until the engine writes it. That
  // difference is what the last two checks rely on.
  content->SetContent("{\"edited\": true}");
  ASSERT_TRUE(Build(project));
  EXPECT_TRUE(Logged("SBOM file has unsaved changes - left open during regeneration: " + sbom));
  EXPECT_FALSE(LoggedPart("SBOM file closed before regeneration"));
  // The edits are still in the editor; the engine wrote the file on disk.
  module = Modules()->FindModule(sbom);
  ASSERT_TRUE(module);
  EXPECT_EQ(content->GetContent(), "{\"edited\": true}");
  // The planted "{}" has no metadata, so finding it proves that the engine wrote the file despite
  // the open editor.
  EXPECT_TRUE(rtl::JsonParse(rtl::ReadFileText(sbom)).contains("metadata"));
}

TEST_F(CompileNotifier, AutoOpenOpensTheNewFileAndAFailedGenerationLeavesItClosed) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project);
  SetOption(project, "SBOM_AutoOpen", "True");
  const std::string sbom = FDir / "Viewer/Win64/Release/Viewer.cdx.json";
  ASSERT_TRUE(Build(project));
  // Nothing in this test opened the file, so its module can only come from the AutoOpen setting.
  ASSERT_TRUE(FIde.PumpUntil([&] { return Modules()->FindModule(sbom) != nullptr; }));

  // An output folder that cannot be made: the engine fails, the file it closed stays closed.
  rtl::WriteFileAtomic(FDir / "Blocker", "");
  SetOption(project, "SBOM_OutputDir", FDir / "Blocker/sub");
  // The file from the first build is closed by hand, so the second build starts without an open
  // SBOM file.
  ASSERT_TRUE(Modules()->FindModule(sbom)->CloseModule(true));
  // Blocker is a file, so no folder can be made below it. The compile itself still succeeds, and
  // only the generation fails.
  ASSERT_TRUE(Build(project));
  EXPECT_TRUE(LoggedPart("SBOM generation failed (code "));
  // Gives a late opening one more chance to happen before the check that there is none. AutoOpen
  // is still on here.
  FIde.Pump();
  EXPECT_FALSE(Modules()->FindModule(FDir / "Blocker/sub/Viewer.cdx.json"));
}

}  // namespace
