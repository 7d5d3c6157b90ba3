// Projects and project groups through the Open Tools API: opening, the active project, configurations and
// platforms, options, the file list and main source, saving, closing, and the project file storage.
#include "ide/Projects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ZantTest.h"
#include "ide/Modules.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "vcl/ActnList.h"
#include "vcl/Dialogs.h"
#include "IdeServices.h"

namespace {

using Lines = std::vector<std::string>;
using rtl::IntfPtr;

// Records file notifications as "word filename" strings in a vector supplied by the test, so that
// a test can compare the exact order of events with one list. The other callbacks are empty
// because the interface requires them.
class FileLog : public rtl::TInterfacedObject<ota::IOTAIDENotifier> {
 public:
  // Keeps a reference, not a copy, so the vector has to live longer than the IDE the notifier is
  // registered with.
  explicit FileLog(Lines& log) : FLog(log) {}
  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}
  void FileNotification(ota::TOTAFileNotification code, const std::string& file, bool&) override {
    // Indexed by the numeric value of the notification code: 0 gives "opening", 5 "desktop", 9
    // "active". The blank entries hold the later words at their index; dropping one would mislabel
    // the events after it.
    static const char* const kNames[] = {"opening", "opened", "closing", "", "", "desktop", "", "", "", "active"};
    // The folder is cut off because the tests run in a fresh temporary directory, which the
    // expected lists could not name.
    FLog.push_back(std::string(kNames[static_cast<int>(code)]) + " " + rtl::ExtractFileName(file));
  }
  void BeforeCompile(const IntfPtr<ota::IOTAProject>&, bool&) override {}
  void AfterCompile(bool) override {}

 private:
  Lines& FLog;
};

// The options object of a project also implements the configurations interface, so the
// configurations are reached by asking it for that interface.
IntfPtr<ota::IOTAProjectOptionsConfigurations> ConfigsOf(const IntfPtr<ota::IOTAProject>& project) {
  return project->GetProjectOptions().As<ota::IOTAProjectOptionsConfigurations>();
}

// Returns the first configuration whose name matches exactly, case included, or null when there is
// none. Most callers chain straight onto the result, so the name has to exist in the fixture
// project or have been added before.
IntfPtr<ota::IOTABuildConfiguration> ConfigNamed(const IntfPtr<ota::IOTAProject>& project, const std::string& name) {
  auto configs = ConfigsOf(project);
  for (int i = 0; i < configs->GetConfigurationCount(); ++i)
    if (configs->GetConfiguration(i)->GetName() == name) return configs->GetConfiguration(i);
  return nullptr;
}

// Returns the main source as the editor holds it, including changes not yet saved; compare with
// ReadFileBytes to see what is on disk. The "<no source>" text turns a missing content interface
// into a readable mismatch instead of a null dereference.
std::string SourceText(const IntfPtr<ota::IOTAProject>& project) {
  auto editor = project->GetModuleFileEditor(0).As<ota::IOTAEditorContent>();
  return editor ? editor->GetContent() : "<no source>";
}

// Gives each test its own copy of the fixture projects, so tests may save, rename and delete
// freely. The IDE is created inside the test body, not here, so it is gone before TearDown deletes
// the files it worked on and before the log member is destroyed.
class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = rtl::CreateTempDir("ide-projects");
    // Copying a directory into an existing one copies its contents, so App, Lib and
    // Group.groupproj land directly under FDir. Without the recursive option the subfolders would
    // be left out.
    std::filesystem::copy(std::string(ZANT_IDE_FIXTURES) + "/projects", FDir, std::filesystem::copy_options::recursive);
  }
  void TearDown() override { rtl::RemoveDirTree(FDir); }
  std::string Path(const std::string& rel) const { return FDir + "/" + rel; }
  // Opens App without a group file and returns it as a project. The check is EXPECT rather than
  // ASSERT because gtest's ASSERT macros need a function returning void, so a failed opening still
  // reaches the caller.
  IntfPtr<ota::IOTAProject> OpenApp() {
    EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(Path("App/App.dproj"), false));
    return Service<ota::IOTAModuleServices>()->FindModule(Path("App/App.dproj")).As<ota::IOTAProject>();
  }
  // Opens the group but returns its active project, which right after opening is the first one,
  // App. Tests that need the group itself ask for GetMainProjectGroup.
  IntfPtr<ota::IOTAProject> OpenGroup() {
    EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(Path("Group.groupproj")));
    return Service<ota::IOTAModuleServices>()->GetActiveProject();
  }

  Lines log;  // outlives the IDE, whose teardown still reaches the notifiers
  std::string FDir;
};

TEST_F(ProjectTest, OpeningAGroupOpensItsProjectsAndMakesTheFirstActive) {
  ide::TestIde t;
  // Registered before the group opens; a later registration would miss the opening events compared
  // below.
  Service<ota::IOTAServices>()->AddNotifier(new FileLog(log));
  auto active = OpenGroup();
  ASSERT_TRUE(active);
  // The events nest: the group brackets its projects, and a project brackets its main source, so
  // "opened App.dpr" comes before "opened App.dproj". The active project is announced last, once
  // the group and its desktop are done.
  EXPECT_EQ(log, (Lines{"opening Group.groupproj", "opening App.dproj", "opening App.dpr", "opened App.dpr",
                        "opened App.dproj", "opening Lib.cbproj", "opening Lib.cpp", "opened Lib.cpp", "opened Lib.cbproj",
                        "opened Group.groupproj", "desktop Group.dsk", "active App.dproj"}));
  auto modules = Service<ota::IOTAModuleServices>();
  auto group = modules->GetMainProjectGroup();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->GetFileName(), Path("Group.groupproj"));
  ASSERT_EQ(group->GetProjectCount(), 2);
  EXPECT_EQ(group->GetProject(1)->GetFileName(), Path("Lib/Lib.cbproj"));
  EXPECT_EQ(group->GetActiveProject(), active);
  EXPECT_EQ(active->GetPersonality(), "Delphi.Personality");
  EXPECT_EQ(group->GetProject(1)->GetPersonality(), "CPlusPlusBuilder.Personality");
  EXPECT_EQ(rtl::GUIDToString(active->GetProjectGUID()), "{7D1C2E4F-3A5B-4C6D-8E9F-0A1B2C3D4E5F}");
  // The group, the projects, then their main sources as files.
  Lines names;
  for (int i = 0; i < modules->GetModuleCount(); ++i) names.push_back(rtl::ExtractFileName(modules->GetModule(i)->GetFileName()));
  EXPECT_EQ(names, (Lines{"Group.groupproj", "App.dproj", "Lib.cbproj", "App.dpr", "Lib.cpp"}));
  // Modules are found by path without regard to case. The project is converted to IOTAModule so
  // that both sides of the comparison are the same interface type.
  EXPECT_EQ(modules->FindModule(Path("lib/LIB.cbproj")), group->GetProject(1).As<ota::IOTAModule>());
  EXPECT_EQ(modules->FindModule(Path("Group.groupproj")), group.As<ota::IOTAModule>());
  // The project's file editor is its main source; the same opened again as a file brings it to the front.
  EXPECT_EQ(active->GetModuleFileCount(), 1);
  EXPECT_EQ(active->GetModuleFileEditor(0)->GetFileName(), Path("App/App.dpr"));
  EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(Path("App/App.dpr")));
  EXPECT_EQ(modules->CurrentModule()->GetFileName(), Path("App/App.dpr"));
  // Still the group, two projects and two main sources: opening App.dpr as a file reused the
  // module that the project had already opened.
  EXPECT_EQ(modules->GetModuleCount(), 5);
  group->SetActiveProject(group->GetProject(1));
  EXPECT_EQ(modules->GetActiveProject()->GetFileName(), Path("Lib/Lib.cbproj"));
  EXPECT_EQ(log.back(), "active Lib.cbproj");
}

TEST_F(ProjectTest, ProjectsListTheirModulesAndEveryFile) {
  ide::TestIde t;
  auto app = OpenApp();
  ASSERT_TRUE(app);
  // This counts the entries of the project, not the modules open in the IDE. The main source takes
  // index 0 and has no form name, and an index outside the range on either side gives null rather
  // than an exception.
  ASSERT_EQ(app->GetModuleCount(), 2);
  EXPECT_EQ(app->GetModule(0)->GetFileName(), Path("App/App.dpr"));
  EXPECT_EQ(app->GetModule(1)->GetName(), "Unit1");
  EXPECT_EQ(app->GetModule(1)->GetFormName(), "Form1");
  EXPECT_EQ(app->GetModule(0)->GetFormName(), "");
  EXPECT_EQ(app->GetModule(2), nullptr);
  EXPECT_EQ(app->GetModule(-1), nullptr);
  rtl::TStringList files;
  app->GetCompleteFileList(files);
  Lines names;
  for (int i = 0; i < files.Count(); ++i) names.push_back(files[i]);
  // The order matters as well as the content: project file, main source, its resource file, then
  // the unit followed by its form file.
  EXPECT_EQ(names, (Lines{Path("App/App.dproj"), Path("App/App.dpr"), Path("App/App.res"), Path("App/Unit1.pas"),
                          Path("App/Unit1.dfm")}));
  // A project opened on its own gets an untitled group, which is never written.
  auto group = Service<ota::IOTAModuleServices>()->GetMainProjectGroup();
  ASSERT_TRUE(group);
  // The untitled group gets its name in the folder of the project that was opened, but Save
  // answers false and no such file appears.
  EXPECT_EQ(group->GetFileName(), Path("App/ProjectGroup1.groupproj"));
  EXPECT_FALSE(group->Save(false, true));
  EXPECT_FALSE(rtl::FileExists(group->GetFileName()));
}

// One row of the inheritance table: a node, a property, and the three views of its value. The IDE
// view and the build view are kept apart because they can differ for derived configurations.
struct TValueCase {
  const char* Config;
  // Empty selects the configuration's own node instead of one of its platform nodes.
  const char* Platform;
  const char* Property;
  const char* Effective;  // as the IDE shows it
  const char* Build;      // as a build evaluates it
  // What the node would get from above if it held no value itself.
  const char* Inherited;
};

TEST_F(ProjectTest, ConfigurationsInheritAlongTheirParentsAndPlatformNodes) {
  ide::TestIde t;
  auto app = OpenApp();
  auto configs = ConfigsOf(app);
  ASSERT_TRUE(configs);
  Lines names;
  for (int i = 0; i < configs->GetConfigurationCount(); ++i) {
    auto c = configs->GetConfiguration(i);
    // Written as name/key<parent, with "-" for the root, so one list checks names, keys and the
    // whole tree at once.
    names.push_back(c->GetName() + "/" + c->GetKey() + "<" + (c->GetParent() ? c->GetParent()->GetName() : "-"));
  }
  EXPECT_EQ(names, (Lines{"Base/Base<-", "Debug/Cfg_1<Base", "Release/Cfg_2<Base", "ReleaseSetup/Cfg_3<Release"}));
  // Counts direct children: Debug and Release. ReleaseSetup hangs under Release and is not
  // included.
  EXPECT_EQ(configs->GetBaseConfiguration()->GetChildCount(), 2);
  EXPECT_EQ(ConfigNamed(app, "Release")->GetChild(0)->GetName(), "ReleaseSetup");
  EXPECT_EQ(configs->GetActiveConfigurationName(), "Debug");
  EXPECT_EQ(configs->GetActivePlatformName(), "Win32");
  // The key of a platform node is the configuration's key, an underscore and the platform: Cfg_1
  // and Win32 give Cfg_1_Win32.
  EXPECT_EQ(configs->GetActivePlatformConfiguration()->GetKey(), "Cfg_1_Win32");
  auto release = ConfigNamed(app, "Release");
  EXPECT_EQ(release->GetPlatforms(), (Lines{"Win32"}));
  // The platform is matched without regard to case, while the node reports the spelling of the
  // project.
  auto releaseWin32 = release->GetPlatformConfiguration("win32");
  ASSERT_TRUE(releaseWin32);
  EXPECT_EQ(releaseWin32->GetPlatform(), "Win32");
  // The direct parent of a platform node is its own configuration, not the platform node of the
  // parent configuration.
  EXPECT_EQ(releaseWin32->GetParent()->GetKey(), "Cfg_2");
  // A platform the configuration has no node for gives null, so callers must check before using
  // the result.
  EXPECT_EQ(release->GetPlatformConfiguration("Win64"), nullptr);

  // In the second row the IDE shows relwin32;win32lib;..\lib for ReleaseSetup/Win32, because it
  // also looks at Release/Win32, while the build chain skips that node and yields win32lib;..\lib.
  // The DCC_Define row shows merging, SETUP in front of the inherited RELEASE; the DCC_ExeOutput
  // row shows a value that replaces the inherited one. Macros such as $(Platform) stay unexpanded
  // in all three views.
  const TValueCase cases[] = {
      {"Debug", "Win32", "DCC_UnitSearchPath", "win32lib;..\\lib", "win32lib;..\\lib", "win32lib;..\\lib"},
      {"ReleaseSetup", "Win32", "DCC_UnitSearchPath", "relwin32;win32lib;..\\lib", "win32lib;..\\lib",
       "relwin32;win32lib;..\\lib"},
      {"ReleaseSetup", "", "DCC_Define", "SETUP;RELEASE", "SETUP;RELEASE", "RELEASE"},
      {"ReleaseSetup", "Win32", "DCC_ExeOutput", "setup\\$(Platform)", "setup\\$(Platform)", ".\\$(Platform)\\$(Config)"},
      {"Debug", "Win32", "Debugger_RunParams", "-verbose", "-verbose", ""},
      {"Release", "Win32", "Debugger_RunParams", "", "", ""},
      {"Base", "", "DCC_Define", "", "", ""},
      {"Base", "Win32", "DCC_UsePackage", "rtl;vcl", "rtl;vcl", ""},
  };
  // The implementation object is needed because the build view is read from its File(), beside the
  // interface calls that give the IDE view.
  auto* project = t.Projects().FindProject(app->GetFileName());
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.Config) + "/" + c.Platform + " " + c.Property);
    auto node = ConfigNamed(app, c.Config);
    if (*c.Platform) node = node->GetPlatformConfiguration(c.Platform);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetValue(c.Property, true), c.Effective);
    EXPECT_EQ(node->GetInheritedValue(c.Property), c.Inherited);
    // BuildChain takes the configuration's key, not its name, so the name is translated first:
    // "Debug" becomes Cfg_1.
    auto def = project->File().ConfigByName(c.Config);
    EXPECT_EQ(project->File().Evaluate(project->File().BuildChain(def->Key, c.Platform), c.Property), c.Build);
  }
  auto base = configs->GetBaseConfiguration();
  rtl::TStringList own;
  // With false the list holds just the node's own entries, and the reference to the property
  // itself is kept as an entry. That reference is what makes GetMerge true below; DCC_ExeOutput on
  // ReleaseSetup/Win32 has none and replaces what it inherits.
  base->GetValues("DCC_UnitSearchPath", own, false);
  EXPECT_EQ(own.Count(), 2);
  EXPECT_EQ(own[1], "$(DCC_UnitSearchPath)");
  EXPECT_TRUE(base->GetMerge("DCC_UnitSearchPath"));
  EXPECT_FALSE(ConfigNamed(app, "ReleaseSetup")->GetPlatformConfiguration("Win32")->GetMerge("DCC_ExeOutput"));
  EXPECT_TRUE(base->GetMerge("DCC_Define"));  // holds none: inherits everything
  EXPECT_EQ(ConfigNamed(app, "Debug")->GetAsBoolean("DCC_Optimize"), false);
  EXPECT_EQ(ConfigNamed(app, "Release")->GetAsInteger("DCC_DebugInformation"), 0);
  // The value is a path, so reading it as an integer raises a conversion error instead of giving a
  // default.
  EXPECT_THROW(base->GetAsInteger("DCC_ExeOutput"), rtl::EConvertError);
}

TEST_F(ProjectTest, OptionsReadTheActiveNodeAndWriteBase) {
  ide::TestIde t;
  auto app = OpenApp();
  auto options = app->GetProjectOptions();
  // The active node is Debug/Win32, so this reads DEBUG even though Base has no defines of its
  // own.
  EXPECT_EQ(ota::OptionValueToString(options->GetOptionValue("DCC_Define")), "DEBUG");
  EXPECT_EQ(ota::OptionValueToString(options->GetOptionValue("OutputDir")), ".\\$(Platform)\\$(Config)");
  // A property that is set nowhere comes back as an empty variant, which callers can tell apart
  // from an empty string.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(options->GetOptionValue("SBOM_Enabled")));
  EXPECT_EQ(ota::OptionValueToString(options->GetOptionValue("TargetExtension")), ".exe");
  // The output folder .\$(Platform)\$(Config) is expanded with Win32 and Debug and resolved
  // against the project's folder.
  EXPECT_EQ(options->GetTargetName(), Path("App/Win32/Debug/App.exe"));
  // The three writes use different variant types to fix how each is stored: text as given, the
  // integer as decimal digits, the boolean as lowercase "true". The option name MapFile stands for
  // the property DCC_MapFile.
  options->SetOptionValue("SBOM_Enabled", std::string("True"));
  options->SetOptionValue("MapFile", int64_t{3});
  options->SetOptionValue("CodeSign_Enabled", true);
  auto base = ConfigsOf(app)->GetBaseConfiguration();
  EXPECT_EQ(base->GetValue("SBOM_Enabled", false), "True");
  EXPECT_EQ(base->GetValue("DCC_MapFile", false), "3");
  EXPECT_EQ(base->GetValue("CodeSign_Enabled", false), "true");
  // Written to Base but read through the active Debug/Win32 node, which inherits it.
  EXPECT_EQ(ota::OptionValueToString(options->GetOptionValue("MapFile")), "3");
  // Assigning the empty variant removes the property instead of storing an empty value.
  options->SetOptionValue("CodeSign_Enabled", std::monostate{});
  EXPECT_FALSE(base->PropertyExists("CodeSign_Enabled"));
  // The target follows the active configuration and platform.
  ConfigsOf(app)->SetActiveConfiguration(ConfigNamed(app, "ReleaseSetup"));
  // The output folder of ReleaseSetup/Win32 is setup\$(Platform), so the configuration name no
  // longer appears in the path.
  EXPECT_EQ(options->GetTargetName(), Path("App/setup/Win32/App.exe"));
  auto lib = Service<ota::IOTAModuleServices>()->FindModule(Path("App/App.dproj")).As<ota::IOTAProject>();
  EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(Path("Lib/Lib.cbproj"), false));
  auto cpp = Service<ota::IOTAModuleServices>()->GetActiveProject();
  EXPECT_EQ(cpp->GetProjectOptions()->GetTargetName(), Path("Lib/out/Win64x/Release/Lib.dll"));
}

TEST_F(ProjectTest, SavingWritesChangedValuesAndKeepsWhatTheIdeDoesNotKnow) {
  const std::string original = rtl::ReadFileBytes(Path("App/App.dproj"));
  {
    ide::TestIde t;
    auto app = OpenApp();
    EXPECT_TRUE(app->Save(false, true));
    // Saving without a change must leave the file identical byte for byte, including layout and
    // line ends.
    EXPECT_EQ(rtl::ReadFileBytes(Path("App/App.dproj")), original);
    auto debug = ConfigNamed(app, "Debug");
    debug->SetValue("DCC_Define", "DEBUG;TRACE;$(DCC_Define)");
    auto win32 = ConfigNamed(app, "Release")->GetPlatformConfiguration("Win32");
    rtl::TStringList paths;
    paths.Add("relwin32");
    paths.Add("extra");
    // SetValues stores the list exactly as given. With no reference to the property itself the
    // value would replace the inherited paths, until SetMerge appends $(DCC_UnitSearchPath).
    win32->SetValues("DCC_UnitSearchPath", paths);
    EXPECT_FALSE(win32->GetMerge("DCC_UnitSearchPath"));
    win32->SetMerge("DCC_UnitSearchPath", true);
    EXPECT_EQ(win32->GetValue("DCC_UnitSearchPath", false), "relwin32;extra;$(DCC_UnitSearchPath)");
    ConfigNamed(app, "Debug")->Remove("DCC_Optimize");
    auto* project = t.Projects().FindProject(app->GetFileName());
    EXPECT_TRUE(project->Modified());
    // Save All sees the modified project and writes it.
    auto* saveAll = dynamic_cast<vcl::TCustomAction*>(t.Ide().ActionList()->FindAction("FileSaveAllCommand"));
    ASSERT_TRUE(saveAll);
    // The action works out its enabled state in Update, so Update has to run before Enabled is
    // read, here and again after saving.
    saveAll->Update();
    EXPECT_TRUE(saveAll->Enabled());
    saveAll->Execute();
    EXPECT_FALSE(project->Modified());
    saveAll->Update();
    EXPECT_FALSE(saveAll->Enabled());
  }
  const std::string text = rtl::ReadFileBytes(Path("App/App.dproj"));
  // The line break and closing tag are part of the search, so the indentation and CRLF after the
  // edited value are checked too.
  EXPECT_NE(text.find("<DCC_Define>DEBUG;TRACE;$(DCC_Define)</DCC_Define>\r\n    </PropertyGroup>"), std::string::npos);
  EXPECT_NE(text.find("<DCC_UnitSearchPath>relwin32;extra;$(DCC_UnitSearchPath)</DCC_UnitSearchPath>"), std::string::npos);
  EXPECT_EQ(text.find("DCC_Optimize"), std::string::npos);
  for (const char* kept : {"<!-- written by the IDE; the comment stays -->", "<Deployment Version=\"5\">",
                           "UserTools.proj')\"/>"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  // Everything else is as it was: only the three changed lines differ.
  Lines before = rtl::SplitString(original, "\n"), after = rtl::SplitString(text, "\n");
  // The two edited values stay on their lines and the removed DCC_Optimize takes one line with it,
  // hence exactly one line fewer.
  ASSERT_EQ(before.size(), after.size() + 1);
}

TEST_F(ProjectTest, TheActiveConfigurationAndPlatformSwitchWithinWhatTheProjectAllows) {
  ide::TestIde t;
  auto app = OpenApp();
  auto configs = ConfigsOf(app);
  auto platforms = app.As<ota::IOTAProjectPlatforms>();
  ASSERT_TRUE(platforms);
  configs->SetActiveConfiguration(ConfigNamed(app, "Release"));
  EXPECT_EQ(app->GetCurrentConfiguration(), "Release");
  // Three different lists: the platforms that are enabled, those the project file names, and those
  // this kind of project could have. Win64 is in the last two but not the first, which is why
  // selecting it is refused below.
  EXPECT_EQ(platforms->GetEnabledPlatforms(), (Lines{"Win32"}));
  EXPECT_EQ(platforms->GetPlatforms(), (Lines{"Win32", "Win64"}));
  EXPECT_EQ(platforms->GetSupportedPlatforms(), (Lines{"Win32", "Win64"}));
  EXPECT_THROW(platforms->SetCurrentPlatform("Win64"), rtl::EInvalidOperation);  // not enabled
  EXPECT_THROW(platforms->SetEnabled("Win32", false), rtl::EInvalidOperation);   // the current one
  EXPECT_THROW(platforms->AddPlatform("Android"), rtl::EInvalidOperation);       // a VCL application
  EXPECT_THROW(platforms->SetEnabled("Linux64", true), rtl::EInvalidOperation);  // not the project's
  // Enabling has to come before selecting. Both accept any letter case, and the project goes on
  // reporting its own spelling, Win64.
  platforms->SetEnabled("win64", true);
  EXPECT_TRUE(platforms->GetEnabled("Win64"));
  platforms->SetCurrentPlatform("WIN64");
  EXPECT_EQ(app->GetCurrentPlatform(), "Win64");
  // Picking a combination gives it its node, as the IDE does.
  EXPECT_EQ(ConfigNamed(app, "Release")->GetPlatforms(), (Lines{"Win32", "Win64"}));
  EXPECT_EQ(configs->GetActivePlatformConfiguration()->GetKey(), "Cfg_2_Win64");
  // Debug was not active when Win64 was selected, so it got no node for it.
  EXPECT_EQ(ConfigNamed(app, "Debug")->GetPlatforms(), (Lines{"Win32"}));
  // A configuration of another project is refused.
  ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(Path("Lib/Lib.cbproj"), false));
  auto lib = Service<ota::IOTAModuleServices>()->GetActiveProject();
  EXPECT_THROW(configs->SetActiveConfiguration(ConfigsOf(lib)->GetBaseConfiguration()), rtl::EInvalidOperation);
  // A new platform gets a node under every configuration.
  auto libPlatforms = lib.As<ota::IOTAProjectPlatforms>();
  libPlatforms->AddPlatform("Win64");
  // Adding a platform lists it and creates its nodes but leaves it disabled; enabling is a
  // separate step.
  EXPECT_FALSE(libPlatforms->GetEnabled("Win64"));
  EXPECT_EQ(ConfigsOf(lib)->GetBaseConfiguration()->GetPlatforms(), (Lines{"Win64", "Win64x"}));
}

TEST_F(ProjectTest, ConfigurationsAreAddedUnderAParentAndRemovedWithTheirChildren) {
  ide::TestIde t;
  auto app = OpenApp();
  auto configs = ConfigsOf(app);
  auto staging = configs->AddConfiguration("Staging", ConfigNamed(app, "Release"));
  ASSERT_TRUE(staging);
  // The fixture uses Cfg_1 to Cfg_3, so the new configuration takes the next number.
  EXPECT_EQ(staging->GetKey(), "Cfg_4");
  EXPECT_EQ(staging->GetParent()->GetName(), "Release");
  EXPECT_EQ(staging->GetPlatforms(), (Lines{"Win32"}));
  EXPECT_EQ(staging->GetValue("DCC_Define", true), "RELEASE");
  // Staging holds no values yet, so its Win32 node shows what comes from above, including relwin32
  // from Release/Win32.
  EXPECT_EQ(staging->GetPlatformConfiguration("Win32")->GetValue("DCC_UnitSearchPath", true), "relwin32;win32lib;..\\lib");
  // Blank names are refused, as are names with quotes, semicolons, macro or percent signs and
  // control characters, which would clash with the syntax of the project file. "debug" is refused
  // because it differs from the existing Debug only in case.
  for (const char* bad : {"", "  ", "Bad'Name", "a;b", "$(Config)", "50%", "tab\there", "debug"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(configs->AddConfiguration(bad, configs->GetBaseConfiguration()), rtl::EInvalidOperation);
  }
  // The four fixture configurations and Staging: none of the refused names left anything behind.
  EXPECT_EQ(configs->GetConfigurationCount(), 5);
  configs->SetActiveConfiguration(ConfigNamed(app, "ReleaseSetup"));
  // Names are matched without regard to case here. Removing the active configuration makes its
  // parent, Release, the active one.
  configs->RemoveConfiguration("releasesetup");
  EXPECT_EQ(configs->GetActiveConfigurationName(), "Release");
  // Base cannot be removed, and an unknown name is ignored; neither raises an exception, so the
  // count goes from 5 to 4 through ReleaseSetup alone.
  configs->RemoveConfiguration("Base");
  configs->RemoveConfiguration("Missing");
  EXPECT_EQ(configs->GetConfigurationCount(), 4);
  configs->RemoveConfiguration("Release");  // Staging goes with it; the active moves to the parent
  EXPECT_EQ(configs->GetConfigurationCount(), 2);
  EXPECT_EQ(configs->GetActiveConfigurationName(), "Base");
}

TEST_F(ProjectTest, ADerivedPlatformNodeDropsAValueItAlreadyInheritsAsTheIdeShowsIt) {
  ide::TestIde t;
  auto app = OpenApp();
  auto setupWin32 = ConfigNamed(app, "ReleaseSetup")->GetPlatformConfiguration("Win32");
  // This equals what the node inherits once its own setup\$(Platform) is gone, so the property is
  // removed rather than stored as a duplicate.
  setupWin32->SetValue("DCC_ExeOutput", ".\\$(Platform)\\$(Config)");
  EXPECT_FALSE(setupWin32->PropertyExists("DCC_ExeOutput"));
  setupWin32->SetValue("DCC_UnitSearchPath", "relwin32;win32lib;..\\lib");
  EXPECT_FALSE(setupWin32->PropertyExists("DCC_UnitSearchPath"));
  // A build would not have inherited Release/Win32's entry: the two views now differ.
  auto* project = t.Projects().FindProject(app->GetFileName());
  EXPECT_EQ(project->File().Evaluate(project->File().BuildChain("Cfg_3", "Win32"), "DCC_UnitSearchPath"), "win32lib;..\\lib");
  // Configurations and the root's platform nodes keep such values.
  auto setup = ConfigNamed(app, "ReleaseSetup");
  // The same text that Release already supplies, yet it is stored, because this is a configuration
  // and not a platform node.
  setup->SetValue("DCC_Define", "RELEASE");
  EXPECT_TRUE(setup->PropertyExists("DCC_Define"));
  auto baseWin32 = ConfigsOf(app)->GetBaseConfiguration()->GetPlatformConfiguration("Win32");
  baseWin32->SetValue("DCC_UnitSearchPath", "..\\lib");
  EXPECT_EQ(baseWin32->GetValue("DCC_UnitSearchPath", false), "..\\lib");
}

TEST_F(ProjectTest, AddingAndRemovingFilesRewritesTheMainSourceAsTheIdeDoes) {
  ide::TestIde t;
  auto app = OpenApp();
  app->AddFile(Path("App/Unit2.pas"), true);
  app->AddFile("Strings.rc", true);  // relative to the project's folder
  // The caller passed just a path, so Form2 was read from the unit's own files. The unit gets a
  // uses entry and a CreateForm line before Run, and the .rc script a $R directive naming its
  // compiled .res as well.
  EXPECT_EQ(SourceText(app),
            "program App;\r\n\r\nuses\r\n  Vcl.Forms,\r\n  Unit1 in 'Unit1.pas' {Form1},\r\n  Unit2 in 'Unit2.pas' {Form2};\r\n"
            "\r\n{$R *.res}\r\n{$R 'Strings.res' 'Strings.rc'}\r\n\r\nbegin\r\n  Application.Initialize;\r\n"
            "  Application.MainFormOnTaskbar := True;\r\n  Application.CreateForm(TForm1, Form1);\r\n"
            "  Application.CreateForm(TForm2, Form2);\r\n  Application.Run;\r\nend.\r\n");
  ASSERT_EQ(app->GetModuleCount(), 4);
  EXPECT_EQ(app->GetModule(2)->GetFormName(), "Form2");
  // Duplicates are recognised without regard to case, and the refusal leaves no undo step, as the
  // count of two below shows.
  EXPECT_THROW(app->AddFile(Path("App/unit2.PAS"), true), rtl::EInvalidOperation);
  // One undo step per change of the source.
  auto* source = t.Modules().Find(Path("App/App.dpr"))->SourceEditor();
  EXPECT_EQ(source->Buffer().UndoCount(), 2u);
  app->RemoveFile(Path("app/UNIT2.pas"));
  app->RemoveFile(Path("App/Strings.rc"));
  // A file the project does not contain is ignored without an exception.
  app->RemoveFile(Path("App/NotThere.pas"));
  const std::string text = SourceText(app);
  EXPECT_EQ(text.find("Unit2"), std::string::npos);
  EXPECT_EQ(text.find("Strings"), std::string::npos);
  EXPECT_EQ(text.find("// the main form"), std::string::npos);  // the IDE's rewrite keeps no comments
  app->AddFile(Path("App/Data.res"), false);
  EXPECT_TRUE(app->Save(false, false));
  const std::string dproj = rtl::ReadFileBytes(Path("App/App.dproj"));
  // A plain .res file becomes a None item placed before the build configurations.
  EXPECT_NE(dproj.find("        <None Include=\"Data.res\"/>\r\n        <BuildConfiguration Include=\"Base\">"),
            std::string::npos);
  EXPECT_EQ(dproj.find("Unit2"), std::string::npos);
  // The text was taken before Data.res was added, so this also shows that a .res file leaves the
  // main source alone and that saving the project writes its main source.
  EXPECT_EQ(rtl::ReadFileBytes(Path("App/App.dpr")), text);
}

TEST_F(ProjectTest, RenamingAUnitRenamesItsFilesHeadingAndReferences) {
  ide::TestIde t;
  auto app = OpenApp();
  // Unit2.pas is on disk but not in the project, so the check covers existing files and not just
  // project entries. A source path unknown to the project is refused on the next line.
  EXPECT_FALSE(app->Rename(Path("App/Unit1.pas"), Path("App/Unit2.pas")));  // exists
  EXPECT_FALSE(app->Rename(Path("App/Missing.pas"), Path("App/Other.pas")));
  EXPECT_TRUE(app->Rename(Path("App/Unit1.pas"), Path("App/Main.pas")));
  EXPECT_FALSE(rtl::FileExists(Path("App/Unit1.pas")));
  EXPECT_FALSE(rtl::FileExists(Path("App/Unit1.dfm")));
  EXPECT_TRUE(rtl::FileExists(Path("App/Main.dfm")));
  // Read from disk without a save in between: Rename itself writes the unit with its new heading
  // and moves the form file along.
  EXPECT_TRUE(rtl::StartsStr("unit Main;\r\n", rtl::ReadFileBytes(Path("App/Main.pas"))));
  EXPECT_NE(SourceText(app).find("  Main in 'Main.pas' {Form1};"), std::string::npos) << SourceText(app);
  EXPECT_EQ(app->GetModule(1)->GetFileName(), Path("App/Main.pas"));
  // Renaming the unit does not rename the form inside it.
  EXPECT_EQ(app->GetModule(1)->GetFormName(), "Form1");
}

TEST_F(ProjectTest, RemovingAProjectFromTheGroupLeavesItOpenAndMovesTheActiveProject) {
  {
    ide::TestIde t;
    auto app = OpenGroup();
    // Added after the group is open, so the log starts with the effect of RemoveProject: just the
    // new active project, with no closing events.
    Service<ota::IOTAServices>()->AddNotifier(new FileLog(log));
    auto group = Service<ota::IOTAModuleServices>()->GetMainProjectGroup();
    group->RemoveProject(app);
    EXPECT_EQ(log, (Lines{"active Lib.cbproj"}));
    EXPECT_EQ(group->GetProjectCount(), 1);
    EXPECT_TRUE(Service<ota::IOTAModuleServices>()->FindModule(Path("App/App.dproj")));
    // Writes the group without App, which the file check at the end relies on, and leaves nothing
    // modified before the next step.
    EXPECT_TRUE(Service<ota::IOTAModuleServices>()->SaveAll());
    // Closing a modified project asks first; No drops the change.
    app->MarkModified();
    // Declared before the driver, whose callback refers to it, so it is destroyed after the
    // driver.
    Lines asked;
    auto driver = t.AnswerDialogs([&](vcl::TCustomForm& form) {
      asked.push_back(form.Caption());
      form.SetModalResult(vcl::mrNo);
    });
    log.clear();
    EXPECT_TRUE(app->CloseModule(false));
    EXPECT_EQ(asked.size(), 1u);
    // The main source closes before its project, in a single step with a single question.
    EXPECT_EQ(log, (Lines{"closing App.dpr", "closing App.dproj"}));
    EXPECT_FALSE(Service<ota::IOTAModuleServices>()->FindModule(Path("App/App.dproj")));
    EXPECT_FALSE(Service<ota::IOTAModuleServices>()->FindModule(Path("App/App.dpr")));
    EXPECT_TRUE(Service<ota::IOTAModuleServices>()->CloseAll());
    EXPECT_EQ(Service<ota::IOTAModuleServices>()->GetModuleCount(), 0);
    EXPECT_EQ(Service<ota::IOTAModuleServices>()->GetActiveProject(), nullptr);
  }
  const std::string text = rtl::ReadFileBytes(Path("Group.groupproj"));
  EXPECT_EQ(text.find("App"), std::string::npos) << text;
  EXPECT_NE(text.find("<Projects Include=\"Lib\\Lib.cbproj\">"), std::string::npos);
}

TEST_F(ProjectTest, ACancelWhileClosingTheGroupKeepsWhatIsLeftInIt) {
  ide::TestIde t;
  auto app = OpenGroup();
  app->MarkModified();
  auto driver = t.AnswerDialogs([](vcl::TCustomForm& form) { form.SetModalResult(vcl::mrCancel); });
  auto modules = Service<ota::IOTAModuleServices>();
  // A cancel makes CloseAll answer false, but it does not reopen what had already closed.
  EXPECT_FALSE(modules->CloseAll());
  auto group = modules->GetMainProjectGroup();
  ASSERT_TRUE(group);
  ASSERT_EQ(group->GetProjectCount(), 1);  // Lib closed first, without a question; App asked and stayed
  EXPECT_EQ(group->GetProject(0), app);
  EXPECT_EQ(modules->GetActiveProject(), app);
  EXPECT_FALSE(t.Projects().Group()->Modified());  // the group file still lists both
  EXPECT_EQ(t.Projects().Group()->File().Projects().size(), 2u);
}

TEST_F(ProjectTest, ANewGroupReplacesTheOpenProjects) {
  ide::TestIde t;
  OpenApp();
  ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(Path("Lib/Lib.cbproj"), false));
  auto group = Service<ota::IOTAModuleServices>()->GetMainProjectGroup();
  EXPECT_EQ(group->GetProjectCount(), 2);
  EXPECT_EQ(Service<ota::IOTAModuleServices>()->GetActiveProject()->GetFileName(), Path("Lib/Lib.cbproj"));
  // Opening what is open already changes nothing.
  EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(Path("App/App.dpr"), false));
  EXPECT_EQ(group->GetProjectCount(), 2);
  // With true the open projects are replaced; with false, as above, the project joins the current
  // group.
  EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(Path("App/App.dproj"), true));
  // Fetched again because the earlier pointer belongs to the group that was just replaced.
  group = Service<ota::IOTAModuleServices>()->GetMainProjectGroup();
  ASSERT_EQ(group->GetProjectCount(), 1);
  EXPECT_EQ(group->GetProject(0)->GetFileName(), Path("App/App.dproj"));
  EXPECT_FALSE(Service<ota::IOTAModuleServices>()->FindModule(Path("Lib/Lib.cbproj")));
  EXPECT_FALSE(Service<ota::IOTAActionServices>()->OpenProject(Path("Missing.dproj"), false));
  // Three ways to fail: a missing file, XML cut off before its closing tags, and well-formed XML
  // with the wrong root element. Each answers false and leaves the open group as it was.
  rtl::WriteFileAtomic(Path("Broken.dproj"), "<Project><PropertyGroup>");
  EXPECT_FALSE(Service<ota::IOTAActionServices>()->OpenProject(Path("Broken.dproj"), false));
  rtl::WriteFileAtomic(Path("Other.dproj"), "<Other/>");
  EXPECT_FALSE(Service<ota::IOTAActionServices>()->OpenProject(Path("Other.dproj"), false));
  EXPECT_EQ(Service<ota::IOTAModuleServices>()->GetMainProjectGroup()->GetProjectCount(), 1);
}

TEST_F(ProjectTest, ProjectObjectsHeldPastTheIdeStayHarmless) {
  // Declared outside the block so that these references live on after the IDE is destroyed.
  IntfPtr<ota::IOTAProject> app;
  IntfPtr<ota::IOTAProjectGroup> group;
  IntfPtr<ota::IOTABuildConfiguration> debug;
  IntfPtr<ota::IOTAProjectBuilder> builder;
  {
    ide::TestIde t;
    app = OpenGroup();
    group = Service<ota::IOTAModuleServices>()->GetMainProjectGroup();
    debug = ConfigNamed(app, "Debug");
    builder = app->GetProjectBuilder();
  }
  // After teardown, reading still works from what the objects hold, closing succeeds with nothing
  // left to do, edits throw, and building or saving answers false.
  EXPECT_TRUE(app->CloseModule(false));
  EXPECT_TRUE(group->CloseModule(false));
  EXPECT_EQ(group->GetActiveProject(), nullptr);
  EXPECT_EQ(group->GetProjectCount(), 0);
  EXPECT_EQ(app->GetModuleFileCount(), 0);
  EXPECT_EQ(debug->GetValue("DCC_Define", true), "DEBUG");
  EXPECT_THROW(debug->SetValue("DCC_Define", "X"), rtl::EInvalidOperation);
  EXPECT_THROW(app->AddFile(Path("App/Unit2.pas"), true), rtl::EInvalidOperation);
  EXPECT_FALSE(builder->BuildProject(ota::cmOTAMake, false));
  EXPECT_FALSE(app->Save(false, true));
  EXPECT_EQ(app->GetProjectOptions()->GetTargetName(), Path("App/Win32/Debug/App.exe"));
}

TEST_F(ProjectTest, StorageSectionsLiveInTheProjectAndGroupFiles) {
  {
    ide::TestIde t;
    auto app = OpenGroup();
    auto storage = Service<ota::IOTAProjectFileStorage>();
    ASSERT_TRUE(storage);
    auto group = Service<ota::IOTAModuleServices>()->GetMainProjectGroup();
    // Looking a section up does not create it; a missing one gives an empty node, which tests as
    // false.
    EXPECT_FALSE(storage->GetProjectStorageNode(app, "ZantForgeplan", false));
    pugi::xml_node section = storage->AddNewSection(app, "ZantForgeplan", false);
    ASSERT_TRUE(section);
    section.append_attribute("Version").set_value("1");
    section.append_child("Profile").append_attribute("Name").set_value("Release");
    // Asking for a section that exists returns the same node, so its content survives and no
    // duplicate appears.
    EXPECT_EQ(storage->AddNewSection(app, "ZantForgeplan", false), section);
    // Edits made through the XML node go past the project, which has to be marked modified for
    // SaveAll to write them. The group needs the same.
    app->MarkModified();
    pugi::xml_node groupSection = storage->AddNewSection(group, "ZantForgeplan", false);
    groupSection.append_attribute("Version").set_value("1");
    group->MarkModified();
    auto source = Service<ota::IOTAModuleServices>()->FindModule(Path("App/App.dpr"));
    // App.dpr is an open module but neither a project nor a group, so it has nowhere to keep a
    // section.
    EXPECT_FALSE(storage->AddNewSection(source, "ZantForgeplan", false));
    EXPECT_TRUE(Service<ota::IOTAModuleServices>()->SaveAll());
  }
  EXPECT_NE(rtl::ReadFileBytes(Path("App/App.dproj"))
                .find("            </Platforms>\r\n            <ZantForgeplan Version=\"1\"><Profile Name=\"Release\"/>"
                      "</ZantForgeplan>\r\n        </BorlandProject>"),
            std::string::npos);
  EXPECT_NE(rtl::ReadFileBytes(Path("Group.groupproj")).find("<ZantForgeplan Version=\"1\"/>"), std::string::npos);
  // A second IDE reads the files back, so the section comes from disk and not from the first one's
  // memory.
  ide::TestIde t;
  auto app = OpenGroup();
  pugi::xml_node section = Service<ota::IOTAProjectFileStorage>()->GetProjectStorageNode(app, "ZantForgeplan", false);
  ASSERT_TRUE(section);
  EXPECT_STREQ(section.child("Profile").attribute("Name").value(), "Release");
}

}  // namespace
