// Projects: their signing options, signing a project after a compile or on request, the compile notifier.
#include <filesystem>

#include "InksealTest.h"
#include "ProgressDriver.h"
#include "Zant.Inkseal.CompileNotifier.h"
#include "Zant.Inkseal.ProjectSettings.h"
#include "Zant.Inkseal.Settings.h"
#include "Zant.Inkseal.Signer.h"
#include "ide/Builder.h"
#include "ide/Projects.h"
#include "rtl/Strings.h"

namespace {

using namespace zant::inkseal;
using inksealtest::Lines;
using inksealtest::TInksealTest;
using inksealtest::TProgressDriver;

// Opens the sample group for each test and keeps two of its projects: Tool, with signing enabled
// for Release and ReleaseSetup, and Viewer, without any signing options. A signing source is set
// up only by the tests that call ConfigureSigning, and builds run through the IDE's builder so
// that registered notifiers are called.
class Projects : public TInksealTest {
 protected:
  Projects() {
    FGroup = OpenSigningGroup();
    FTool = Project(FGroup + "/Tool/Tool.dproj");
    FViewer = Project(FGroup + "/Apps/Viewer/Viewer.dproj");
    FIde.Projects().Builder().SetShowProgress(false);
  }
  // A machine that can sign: the certificate-file source with the fake signtool.
  std::string ConfigureSigning() {
    // The path of the fake tool is returned because Starts() needs it to find the recorded calls.
    TInksealSettings s = TInksealSettings::Defaults();
    s.Provider = cspCertificateFile;
    s.TokenCertFile = Touch(FDir / "certs/code.pfx");
    s.SignToolPath = FakeTool(FDir / "sdk", "out Successfully signed\\n\n");
    s.VerifyAfterSign = false;
    SaveInksealSettings(s);
    return s.SignToolPath;
  }
  void SetOption(const rtl::IntfPtr<ota::IOTAProject>& project, const std::string& key, const std::string& value) {
    project->GetProjectOptions()->SetOptionValue(key, value);
  }
  // ASSERT macros return from the function they stand in, so this helper must be void. A failure
  // leaves only the helper, and the calling test goes on.
  void Activate(const rtl::IntfPtr<ota::IOTAProject>& project, const std::string& configuration) {
    rtl::IntfPtr<ota::IOTAProjectOptionsConfigurations> configurations;
    ASSERT_TRUE(rtl::Supports(project->GetProjectOptions(), configurations));
    for (int i = 0; i < configurations->GetConfigurationCount(); ++i)
      if (configurations->GetConfiguration(i)->GetName() == configuration)
        configurations->SetActiveConfiguration(configurations->GetConfiguration(i));
    // An unknown name would leave the previous configuration active without an error, so the
    // result is checked here.
    ASSERT_EQ(configurations->GetActiveConfigurationName(), configuration);
  }
  bool Build(const rtl::IntfPtr<ota::IOTAProject>& project) {
    return project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true);
  }
  rtl::TManualClockScope FClock;
  std::string FGroup;
  rtl::IntfPtr<ota::IOTAProject> FTool, FViewer;
};

TEST_F(Projects, SigningOptionsOfAProject) {
  // Loading accepts a null project and gives defaults, so a failed lookup could pass unnoticed for
  // Viewer without this check.
  ASSERT_TRUE(FTool && FViewer);
  TInksealProjectSettings s = LoadProjectSigningSettings(FTool);
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.Description, "Signing Tool");
  EXPECT_EQ(s.Url, "https://example.com/tool");
  EXPECT_EQ(s.Configurations, "Release; ReleaseSetup");
  // A project without any of the four options, and no project at all.
  for (const auto& project : {FViewer, rtl::IntfPtr<ota::IOTAProject>()}) {
    s = LoadProjectSigningSettings(project);
    EXPECT_FALSE(s.Enabled);
    EXPECT_EQ(s.Description + s.Url, "");
    EXPECT_EQ(s.Configurations, "Release");
  }
  // Only the word true switches signing on, whatever its case and with a blank after it; "1" and
  // "yes" count as off.
  for (const auto& [stored, enabled] : {std::pair{"true", true}, {"TRUE ", true}, {"1", false}, {"yes", false}, {"", false}}) {
    SetOption(FViewer, "CodeSign_Enabled", stored);
    EXPECT_EQ(LoadProjectSigningSettings(FViewer).Enabled, enabled) << stored;
  }
  SetOption(FViewer, "CodeSign_Configurations", "  ");
  EXPECT_EQ(LoadProjectSigningSettings(FViewer).Configurations, "Release");  // blank reads back as Release
}

TEST_F(Projects, ConfigurationListsApply) {
  struct Case {
    const char* List;
    const char* Config;
    bool Applies;
  };
  // Entries are separated by semicolons only, so "Release Debug" is one name and does not match
  // Debug. Case, outer blanks and empty entries are ignored. A blank list applies to "Anything",
  // but that needs settings filled in directly, because loading turns a blank option into Release.
  for (const Case& c : {Case{"Release; Debug", "debug", true}, Case{"Release; Debug", " Release ", true},
                        Case{"Release", "Debug", false}, Case{"  ", "Anything", true}, Case{"Release;;Debug", "DEBUG", true},
                        Case{"Release Debug", "Debug", false}, Case{"Release;", "", true}}) {
    TInksealProjectSettings s;
    s.Configurations = c.List;
    EXPECT_EQ(s.AppliesToConfiguration(c.Config), c.Applies) << c.List << " / " << c.Config;
  }
}

TEST_F(Projects, SavingWritesTrimmedOptionsAndMarksTheProject) {
  TInksealProjectSettings s;
  s.Enabled = true;
  // Trimming removes the outer blanks only; the one inside the name has to stay.
  s.Description = "  Viewer Pro  ";
  s.Url = " https://example.com/viewer ";
  s.Configurations = " Debug;Release ";
  SaveProjectSigningSettings(FViewer, s);
  const TInksealProjectSettings r = LoadProjectSigningSettings(FViewer);
  EXPECT_TRUE(r.Enabled);
  EXPECT_EQ(r.Description, "Viewer Pro");
  EXPECT_EQ(r.Url, "https://example.com/viewer");
  EXPECT_EQ(r.Configurations, "Debug;Release");
  // Modified() is asked of the IDE's own class, so the interface is cast down first, and a failed
  // cast ends the test before the pointer is used.
  auto* viewer = dynamic_cast<ide::TProject*>(FViewer.get());
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->Modified());
  // Saving the settings changes the open project only; its own Save writes them to the file that
  // is read next.
  ASSERT_TRUE(FViewer->Save(false, false));
  const std::string file = rtl::ReadFileText(FViewer->GetFileName());
  EXPECT_NE(file.find("<CodeSign_Description>Viewer Pro</CodeSign_Description>"), std::string::npos) << file;
  EXPECT_NE(file.find("<CodeSign_Enabled>True</CodeSign_Enabled>"), std::string::npos) << file;
  // A null project is ignored without an exception or a log line.
  SaveProjectSigningSettings(nullptr, s);
  EXPECT_TRUE(Log().empty());
}

TEST_F(Projects, TargetAndConfigurations) {
  // The path contains the active configuration; with Debug active, the same project gives
  // Win32/Debug/Tool.exe.
  EXPECT_EQ(ProjectTargetFile(FTool), FGroup + "/Tool/Win32/Release/Tool.exe");
  EXPECT_EQ(ActiveConfigurationName(FTool), "Release");
  EXPECT_EQ(BuildableConfigurations(FTool), (Lines{"Debug", "Release", "ReleaseSetup"}));
  EXPECT_EQ(BuildableConfigurations(FViewer), (Lines{"Debug", "Release"}));
  // Both functions give an empty text for a null project, so joining them checks the two at once.
  EXPECT_EQ(ProjectTargetFile(nullptr) + ActiveConfigurationName(nullptr), "");
  EXPECT_TRUE(BuildableConfigurations(nullptr).empty());
}

TEST_F(Projects, SigningAProjectFollowsItsSettingsUnlessForced) {
  const std::string tool = ConfigureSigning();
  TProgressDriver driver;
  // No project at all is a failure, unlike a disabled project, which is merely skipped.
  EXPECT_EQ(SignProject(nullptr, false), csoFailed);
  EXPECT_EQ(SignProject(FViewer, false), csoSkipped);  // disabled: not a word
  EXPECT_TRUE(Log().empty());
  Activate(FTool, "Debug");
  EXPECT_EQ(SignProject(FTool, false), csoSkipped);
  // Unlike the disabled project, an enabled one leaves a debug line when its active configuration
  // is not in the list.
  EXPECT_EQ(Log(), (Lines{"[Inkseal] [Debug] Tool: configuration \"Debug\" is not set up for signing (Release; ReleaseSetup)"}));
  EXPECT_EQ(driver.Seen.Dialogs, 0);
  // Forced, the settings do not count; without built output there is nothing to sign.
  ClearLog();
  EXPECT_EQ(SignProject(FTool, true), csoTargetMissing);
  EXPECT_EQ(Log(), (Lines{"[Inkseal] [Error] Tool: target file not found: " + FGroup + "/Tool/Win32/Debug/Tool.exe"}));
  Touch(FGroup + "/Tool/Win32/Debug/Tool.exe", "MZ");
  EXPECT_EQ(SignProject(FTool, true), csoSigned);
  EXPECT_EQ(driver.Seen.Caption, "Code signing - Tool");
  // The project's description and URL go into the signature.
  const rtl::TJson args = Starts(tool)[0]["arguments"];
  // Counting from the end keeps the checks independent of the options in front. The last five
  // arguments are /d, the description, the switch for the URL, the URL and the target file.
  EXPECT_EQ(args[args.size() - 5], "/d");
  EXPECT_EQ(args[args.size() - 4], "Signing Tool");
  EXPECT_EQ(args[args.size() - 2], "https://example.com/tool");
  EXPECT_EQ(args.back(), FGroup + "/Tool/Win32/Debug/Tool.exe");
}

TEST_F(Projects, CompileNotifierSignsAfterASuccessfulCompileOnly) {
  ConfigureSigning();
  int switches = 0;
  rtl::IntfPtr<TInksealCompileNotifier> notifier = new TInksealCompileNotifier([&] { ++switches; });
  // The index is needed to remove the notifier again; otherwise the builder would keep one whose
  // callback refers to a local variable of this test.
  const int index = FIde.Projects().Builder().AddNotifier(notifier);
  TProgressDriver driver;

  EXPECT_TRUE(Build(FViewer));  // not enabled: no dialog, no line
  EXPECT_EQ(driver.Seen.Dialogs, 0);
  EXPECT_TRUE(Log().empty());

  EXPECT_TRUE(Build(FTool));  // Release is listed: signed right after the compile
  EXPECT_EQ(driver.Seen.Dialogs, 1);
  EXPECT_TRUE(rtl::StartsStr("[Inkseal] [Info] Tool: signing " + FGroup + "/Tool/Win32/Release/Tool.exe", Log().front()));

  // This file makes the next compile fail. The dialog count then stays at 1 and the log empty, so
  // a failed compile is not even reported as skipped.
  rtl::WriteFileAtomic(FGroup + "/Tool/Tool.build.json", R"({"compiles": [{"success": false}]})");
  ClearLog();
  EXPECT_FALSE(Build(FTool));
  EXPECT_EQ(driver.Seen.Dialogs, 1);
  EXPECT_TRUE(Log().empty());

  Activate(FTool, "Debug");
  // Without the file the compile succeeds again, which leaves the unlisted configuration as the
  // only reason for not signing.
  std::filesystem::remove(FGroup + "/Tool/Tool.build.json");
  EXPECT_TRUE(Build(FTool));
  EXPECT_EQ(driver.Seen.Dialogs, 1);
  EXPECT_EQ(Log(), (Lines{"[Inkseal] [Debug] Tool: configuration \"Debug\" is not set up for signing (Release; ReleaseSetup)"}));
  // The local reference keeps the notifier alive after its removal, so it can be called directly
  // below.
  FIde.Projects().Builder().RemoveNotifier(index);

  // The IDE notifier's part: the active-project switch, and only that.
  bool cancel = false;
  notifier->FileNotification(ota::ofnFileOpened, "x", cancel);
  EXPECT_EQ(switches, 0);
  notifier->FileNotification(ota::ofnActiveProjectChanged, "x", cancel);
  EXPECT_EQ(switches, 1);
  // The flag is passed by reference and could stop the IDE's operation, so the notifier must leave
  // it alone.
  EXPECT_FALSE(cancel);
}

TEST_F(Projects, ProjectSwitchThatRaisesIsLogged) {
  rtl::IntfPtr<TInksealCompileNotifier> raising =
      new TInksealCompileNotifier([] { throw rtl::EInvalidOperation("menu is gone"); });
  bool cancel = false;
  raising->FileNotification(ota::ofnActiveProjectChanged, "", cancel);
  // The exception must not escape into the IDE that sends the notification; it ends as one log
  // line with its class and message.
  EXPECT_EQ(Log(), (Lines{"[Inkseal] [Error] Could not process the project switch (EInvalidOperation): menu is gone"}));
  // An empty callback is allowed, and the project switch then passes without effect.
  rtl::IntfPtr<TInksealCompileNotifier> none = new TInksealCompileNotifier({});
  none->FileNotification(ota::ofnActiveProjectChanged, "", cancel);
  // Both interfaces are answered by the one object.
  rtl::IntfPtr<ota::IOTAIDENotifier> ide;
  rtl::IntfPtr<ota::IOTAIDENotifier80> ide80;
  rtl::IntfPtr<ota::IOTACompileNotifier> compile;
  // The last query starts from the IDE notifier interface and not from the object, so one
  // interface must lead to the other.
  EXPECT_TRUE(rtl::Supports(none, ide) && rtl::Supports(none, ide80) && rtl::Supports(ide, compile));
}

}  // namespace
