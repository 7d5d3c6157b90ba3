// The build manager window through the host: it follows the active project and group, starts runs from its
// buttons, shows their steps and state, refuses what cannot start, and keeps counting run ids.
#include <gtest/gtest.h>

#include "ForgeplanPackage.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Graphics.h"
#include "vcl/StdCtrls.h"

namespace forgeplanpkg {
namespace {

using namespace std::chrono_literals;
using rtl::TJson;

// Works the build manager window as a user would, opening it from the menu, clicking its buttons
// and reading its lists and labels, and checks it against the service. Most tests store profiles
// through the service first, start a run, and pump the main loop until the status says it has
// ended. A manual clock fixes the time where refreshes or durations matter. One test also draws
// the window into a picture, saved in the folder from ZANT_TEST_OUTPUT or, if that is unset or
// empty, in one below the temp folder.
std::string OutputDir() {
  const char* dir = std::getenv("ZANT_TEST_OUTPUT");
  std::string d = dir && *dir ? dir : rtl::GetTempDir() + "/forgeplan-test-output";
  rtl::ForceDirectories(d);
  return d;
}

// The class name hides the base's Window() in here and in the tests, so the method has to be
// called as TForgeplanPackage::Window().
class Window : public TForgeplanPackage {
 protected:
  void SetUp() override {
    Start();
    OpenGroup();
    FService = Forgeplan();
    ASSERT_TRUE(FService);
  }
  void TearDown() override {
    FService = nullptr;
    TForgeplanPackage::TearDown();
  }
  // Goes through the menu item rather than opening the form directly. The click's own result is
  // dropped; if no window came up, the caller gets nullptr and has to check for it.
  vcl::TCustomForm* Show() {
    ClickZantMenu("Forgeplan");
    return TForgeplanPackage::Window();
  }
  // Looks the control up afresh on each call, so no pointer outlives a window that was freed and
  // made again. The result is nullptr without a window, or when the name or the type does not
  // match.
  template <class T>
  T* Control(const std::string& name) {
    return Find<T>(TForgeplanPackage::Window(), name);
  }
  // One string per row, the caption followed by the sub-items, joined with " | ". Empty cells stay
  // visible: a waiting step with four empty columns ends in "waiting |  |  |  | ", so the expected
  // texts need those blanks exactly.
  Lines Rows(const std::string& list) {
    Lines rows;
    vcl::TListView* lv = Control<vcl::TListView>(list);
    for (int i = 0; i < lv->Items()->Count(); ++i) {
      std::string row = lv->Items()->Item(i)->Caption();
      for (int s = 0; s < lv->Items()->Item(i)->SubItems()->Count(); ++s) row += " | " + lv->Items()->Item(i)->SubItems()->Strings(s);
      rows.push_back(row);
    }
    return rows;
  }
  std::string Selected(const std::string& list) {
    vcl::TListItem* item = Control<vcl::TListView>(list)->Selected();
    return item ? item->Caption() : "";
  }
  bool Enabled(const std::string& name) { return Control<vcl::TControl>(name)->Enabled(); }
  // The builds advance on the main loop, so this pumps until the service reports no active run. On
  // failure ASSERT_TRUE leaves only this helper, and the test goes on.
  void WaitForTheRun() {
    ASSERT_TRUE(FIde.PumpUntil([&] { return !Json(FService->GetBuildStatus())["running"].get<bool>(); }));
  }
  IntfPtr<IForgeplanService> FService;
};

TEST_F(Window, ShowsTheProfilesOfTheActiveProjectAndOfTheGroup) {
  FService->SetBuildProfile("App", "Release", R"({"cells": [{"platform": "Win32", "config": "Release"},
      {"platform": "Win64", "config": "Release"}]})");
  FService->SetBuildProfile("App", "Debug", R"({"cells": [{"platform": "Win32", "config": "Debug"}]})");
  FService->SetBuildProfile("GROUP", "All", R"({"items": [{"project": "App", "profile": "Release"}]})");
  ASSERT_NE(Show(), nullptr);
  EXPECT_EQ(Control<vcl::TLabel>("lblProject")->Caption(), "Project: App.dproj");
  // The rows are in the order the profiles were written, not sorted by name, and each shows its
  // cells as platform/config.
  EXPECT_EQ(Rows("lvProjectProfiles"), (Lines{"Release | Win32/Release, Win64/Release", "Debug | Win32/Debug"}));
  EXPECT_EQ(Selected("lvProjectProfiles"), "Release") << "the first row is selected";
  EXPECT_EQ(Control<vcl::TLabel>("lblGroup")->Caption(), "Group: Group.groupproj");
  EXPECT_EQ(Rows("lvGroupProfiles"), (Lines{"All | App (Release)"}));
  EXPECT_TRUE(Enabled("btnProjectMake"));
  EXPECT_FALSE(Enabled("btnCancel"));
  // A change through the service reaches the open window at once.
  FService->SetBuildProfile("App", "Extra", "{}");
  // Nothing is pumped after the write, so the window has to be updated within the service call.
  EXPECT_EQ(Rows("lvProjectProfiles").size(), 3u);
}

TEST_F(Window, FollowsTheActiveProjectWithinASecondKeepingTheSelectedProfile) {
  // With the clock standing still, the window's periodic check cannot run by chance before the
  // test moves the time on.
  rtl::TManualClockScope clock;
  FService->SetBuildProfile("App", "Debug", "{}");
  FService->SetBuildProfile("App", "Release", "{}");
  FService->SetBuildProfile("Tool", "Nightly", "{}");
  FService->SetBuildProfile("Tool", "Release", "{}");
  ASSERT_NE(Show(), nullptr);
  // Picks the second row, because the first is selected by default: if the choice were lost on the
  // switch, Nightly would be selected afterwards.
  Control<vcl::TListView>("lvProjectProfiles")->Items()->Item(1)->SetSelected(true);
  FIde.Projects().SetActive(FIde.Projects().FindProject(Path("Tool/Tool.dproj")));
  // Changing the active project does not notify the window; it still shows the old one until its
  // next check.
  EXPECT_EQ(Control<vcl::TLabel>("lblProject")->Caption(), "Project: App.dproj");
  rtl::MainLoop::AdvanceAndPump(1000ms);
  EXPECT_EQ(Control<vcl::TLabel>("lblProject")->Caption(), "Project: Tool.dproj");
  EXPECT_EQ(Selected("lvProjectProfiles"), "Release");
  // Profiles of the new project with stale cells show as notes.
  IdeService<ota::IOTAProjectFileStorage>()
      ->GetProjectStorageNode(FIde.Projects().FindProject(Path("Tool/Tool.dproj")), "ZantForgeplan", false)
      .child("Profile")
      .append_child("Cell")
      .append_attribute("Platform")
      .set_value("Win64");
  // The cell was added directly to the storage node, past the service, so the test asks for the
  // refresh itself. That cell has a Platform but no Config, which produces the single note; the
  // caption gives just the count, the hint the text.
  Control<vcl::TButton>("btnRefresh")->Click();
  vcl::TLabel* label = Control<vcl::TLabel>("lblProject");
  EXPECT_EQ(label->Caption(), "Project: Tool.dproj - 1 note(s), see tooltip");
  EXPECT_EQ(label->Hint(), "- Profile \"Nightly\": cell without Platform or Config ignored.");
}

TEST_F(Window, TheButtonsStartARunAndWaitForItsEnd) {
  rtl::TManualClockScope clock;  // builds take no time: no duration is shown
  FService->SetBuildProfile("App", "Release", R"({"cells": [{"platform": "Win32", "config": "Release"},
      {"platform": "Win64", "config": "Release"}]})");
  ASSERT_NE(Show(), nullptr);
  Control<vcl::TButton>("btnProjectBuild")->Click();
  EXPECT_TRUE(Json(FService->GetBuildStatus())["running"].get<bool>());
  // Editing is locked along with starting, so profiles cannot change under the run.
  for (const char* name : {"btnProjectClean", "btnProjectMake", "btnProjectBuild", "btnProjectEdit", "btnGroupEdit"})
    EXPECT_FALSE(Enabled(name)) << name;
  EXPECT_TRUE(Enabled("btnCancel"));
  // The click returns with the steps only queued: both rows wait, with no duration, counts,
  // version or message.
  EXPECT_EQ(Rows("lvSteps"), (Lines{"App Win32/Release | Build | waiting |  |  |  | ", "App Win64/Release | Build | waiting |  |  |  | "}));
  WaitForTheRun();
  EXPECT_FALSE(Enabled("btnCancel"));
  EXPECT_TRUE(Enabled("btnProjectMake"));
  const Lines rows = Rows("lvSteps");
  ASSERT_EQ(rows.size(), 2u);
  // The profile sets no version, yet the column shows one once the file is built. The duration
  // stays empty because the clock did not move.
  EXPECT_EQ(rows[1], "App Win64/Release | Build | OK |  | 0/0/0 | 1.0.0.0 | ");
  EXPECT_EQ(Control<vcl::TLabel>("lblRunState")->Caption(), "Release: 2 OK, 0 failed, 0 not run");
  EXPECT_EQ(Json(FService->GetBuildStatus())["stopOnError"], true) << "the box is ticked at start";
}

TEST_F(Window, APlanThatCannotStartShowsItsProblems) {
  FService->SetBuildProfile("App", "Empty", "{}");
  ASSERT_NE(Show(), nullptr);
  // The problems come up in a message box during the click; Boxes collects its text. The line
  // breaks are part of what is compared.
  Lines boxes = Boxes([&] { Control<vcl::TButton>("btnProjectMake")->Click(); });
  EXPECT_EQ(boxes, (Lines{"The run cannot start:\r\nApp.dproj: profile \"Empty\" has no cells checked."}));
  EXPECT_EQ(Control<vcl::TLabel>("lblRunState")->Caption(), "No run yet");
  EXPECT_EQ(Json(FService->GetBuildStatus())["runId"], 0);
}

TEST_F(Window, TheStateLineCountsTheStepBeingBuilt) {
  FService->SetBuildProfile("App", "All", R"({"cells": [{"platform": "Win32", "config": "Debug"},
      {"platform": "Win64", "config": "Debug"}, {"platform": "Win32", "config": "Release"},
      {"platform": "Win64", "config": "Release"}]})");
  FService->SetBuildProfile("Tool", "Release", R"({"cells": [{"platform": "Win32", "config": "Release"}]})");
  FService->SetBuildProfile("GROUP", "Five", R"({"items": [{"project": "App", "profile": "All"},
      {"project": "Tool", "profile": "Release"}]})");
  ASSERT_NE(Show(), nullptr);
  // The fixture turns progress dialogs off. This test needs them, as each one gives it a moment to
  // read the state line while a step is being built.
  FIde.Projects().Builder().SetShowProgress(true);
  Lines seen;
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    if (form.ClassName() == "TProgressForm") seen.push_back(Control<vcl::TLabel>("lblRunState")->Caption());
  });
  Control<vcl::TButton>("btnGroupMake")->Click();
  WaitForTheRun();
  // One dialog per step: four cells of App and one of Tool. seen counts from 0 and the label from
  // 1, so seen[2] belongs to step 3.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[2], "Five: step 3 of 5");
  EXPECT_EQ(Control<vcl::TLabel>("lblRunState")->Caption(), "Five: 5 OK, 0 failed, 0 not run");
}

TEST_F(Window, RunIdsKeepCountingWhenTheWindowIsMadeAgain) {
  FService->SetBuildProfile("App", "Debug", R"({"cells": [{"platform": "Win32", "config": "Debug"}]})");
  EXPECT_EQ(Json(FService->ExecuteBuildProfile("App", "Debug", "Make", true))["runId"], 1);
  WaitForTheRun();
  // The run has ended by now, so the window is not freed in the middle of a build.
  TForgeplanPackage::Window()->Free();
  FIde.Pump();
  EXPECT_EQ(Json(FService->GetBuildStatus())["runId"], 0) << "no window, no run";
  ASSERT_NE(Show(), nullptr);
  EXPECT_EQ(Json(FService->GetBuildStatus())["runId"], 0) << "a new window has not started a run";
  // The status goes away with the window but the counter does not: the next run gets 2, so a
  // caller holding id 1 cannot mistake the new run for its own.
  EXPECT_EQ(Json(FService->ExecuteBuildProfile("App", "Debug", "Make", true))["runId"], 2);
  WaitForTheRun();
}

TEST_F(Window, AFinishedRunWithAFailureIsShownAndRendered) {
  rtl::TManualClockScope clock;
  // The scripted failure carries one error and one warning, which end up as 1/1/0 in the row of
  // the failed step.
  ide::TScriptedCompile failing;
  failing.Success = false;
  failing.DurationMs = 800;
  failing.Messages = {{ota::otamkError, "Unit1.pas", 12, 0, "E2003 Undeclared identifier: 'x'"},
                      {ota::otamkWarn, "Unit1.pas", 3, 0, "W1000 Symbol 'Foo' is deprecated"}};
  FIde.Projects().Builder().SetScript(Path("Tool/Tool.dproj"), ide::TBuildScript{{failing}});
  ide::TScriptedCompile slow;
  slow.DurationMs = 1200;
  FIde.Projects().Builder().SetScript(Path("App/App.dproj"), ide::TBuildScript{{slow}});
  // Each compile takes its time on the clock while its progress dialog is up; a failed one waits for OK.
  FIde.Projects().Builder().SetShowProgress(true);
  // Serves both states of the progress dialog: while compiling it moves the clock, and once the OK
  // button shows after a failure it clicks it, as the run would otherwise wait there. Other forms
  // are left alone.
  auto progress = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    auto* dialog = dynamic_cast<ide::TProgressForm*>(&form);
    if (!dialog) return;
    if (dialog->OKButton()->Visible()) vcl::ClickButton(form, "OK");
    else rtl::MainLoop::AdvanceAndPump(1200ms);
  });
  FService->SetBuildProfile("App", "Release", R"({"cells": [{"platform": "Win32", "config": "Release"},
      {"platform": "Win64", "config": "Release"}], "version": {"enabled": true, "value": "2.4.0.17", "countBuild": "PerRun"}})");
  // The second cell is there to be skipped: Win32/Release fails first, and the run is started with
  // stop on error.
  FService->SetBuildProfile("Tool", "Release", R"({"cells": [{"platform": "Win32", "config": "Release"},
      {"platform": "Win32", "config": "Debug"}]})");
  FService->SetBuildProfile("GROUP", "Release all", R"({"items": [{"project": "App", "profile": "Release"},
      {"project": "Tool", "profile": "Release"}]})");
  vcl::TCustomForm* host = Show();
  ASSERT_NE(host, nullptr);
  TJson started = Json(FService->ExecuteBuildProfile("GROUP", "Release all", "Build", true));
  ASSERT_FALSE(started.contains("error")) << started.dump();
  WaitForTheRun();
  const Lines rows = Rows("lvSteps");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "App Win32/Release | Build | OK | 1.2 s | 0/0/0 | 2.4.0.18 | ");
  EXPECT_EQ(rows[2], "Tool Win32/Release | Build | FAILED | 1.2 s | 1/1/0 |  | The compiler reported 1 error(s) - see the Messages window.");
  EXPECT_EQ(rows[3], "Tool Win32/Debug | Build | not run |  |  |  | Not run - the run stopped after an error.");
  // The three counts add up to the four steps planned.
  EXPECT_EQ(Control<vcl::TLabel>("lblRunState")->Caption(), "Release all: 2 OK, 1 failed, 1 not run");
  // Brings the group page to the front so that the picture shows the profile that was run.
  Find<vcl::TPageControl>(host, "pgcProfiles")->SetActivePage(Find<vcl::TTabSheet>(host, "tsGroup"));

  host->SetBounds(0, 0, 900, 560);
  // Created after SetBounds, so the bitmap takes the window's new size.
  vcl::TBitmap bmp(host->Width(), host->Height());
  {
    vcl::TRasterCanvas canvas(&bmp);
    host->PaintTo(canvas, 0, 0);
  }
  const std::string file = OutputDir() + "/forgeplan-window.png";
  // The test only asks that the picture exists; its content is not compared with anything.
  bmp.SaveToFile(file);
  EXPECT_TRUE(rtl::FileExists(file));
}

}  // namespace
}  // namespace forgeplanpkg

namespace forgeplanpkg {
namespace {

TEST_F(Window, EditProfilesOpensTheDialogAndSavesItsChanges) {
  ASSERT_NE(Show(), nullptr);
  Lines seen;
  // Called for both dialogs, the second from within the first: clicking btnAdd opens the name
  // query, which re-enters this handler and is answered before that click returns. Hence the order
  // of captions in seen, the profile dialog first.
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    seen.push_back(form.Caption());
    if (auto* query = dynamic_cast<vcl::TInputQueryForm*>(&form)) {
      query->Edit(0)->SetText("Nightly");
      vcl::ClickButton(form, "OK");
      return;
    }
    Find<vcl::TButton>(&form, "btnAdd")->Click();
    auto* grid = Find<vcl::TScrollBox>(&form, "sbxMatrix");
    for (int i = 0; i < grid->ControlCount(); ++i)
      if (auto* box = dynamic_cast<vcl::TCheckBox*>(grid->Controls(i)); box && box->Tag() == 1)  // Win64 / Debug
        box->SetChecked(true);
    // Pressed only after the query is closed and the box is ticked; OK is what writes the new
    // profile to the project.
    vcl::ClickButton(form, "OK");
  });
  Control<vcl::TButton>("btnProjectEdit")->Click();
  // The dialog has closed by the time the click returns, so the list and the service can be
  // checked without pumping.
  EXPECT_EQ(seen, (Lines{"Build profiles of App.dproj", "New profile"}));
  EXPECT_EQ(Rows("lvProjectProfiles"), (Lines{"Nightly | Win64/Debug"}));
  EXPECT_EQ(Json(FService->GetBuildProfile("App", "Nightly"))["cells"][0]["platform"], "Win64");
  EXPECT_TRUE(FIde.Projects().FindProject(Path("App/App.dproj"))->Modified());
}

TEST_F(Window, TheLoadedHostPackageIsNeverRebuiltIntoItsOwnFolder) {
  // The host reports the package it was loaded from; Release/Win64 of the host's project would go there.
  IntfPtr<ota::IOTAProject> host = FIde.Projects().FindProject(Path("Host/Zant_Corehub.dproj"));
  // Points the package output of Release/Win64 at the test's own folder, where the host package
  // was loaded from, to create the conflict.
  auto configs = host->GetProjectOptions().As<ota::IOTAProjectOptionsConfigurations>();
  for (int i = 0; i < configs->GetConfigurationCount(); ++i)
    if (configs->GetConfiguration(i)->GetName() == "Release")
      configs->GetConfiguration(i)->GetPlatformConfiguration("Win64")->SetValue("DCC_BplOutput", FDir.Path());
  // Storing such a profile is allowed; the folder is checked when a run is to start.
  FService->SetBuildProfile("Zant_Corehub", "Release", R"({"cells": [{"platform": "Win64", "config": "Release"}]})");
  TJson refused = Json(FService->ExecuteBuildProfile("Zant_Corehub", "Release", "Build", true));
  ASSERT_EQ(refused["error"], "Profile \"Release\" cannot start.") << refused.dump();
  EXPECT_EQ(refused["errors"][0],
            "Zant_Corehub.dproj: Win64/Release would be built into the folder of the loaded host package " + PackageFile() +
                " - relinking it under the running IDE crashes the IDE. Only a configuration with its own package output "
                "folder (DCC_BplOutput) can be built here.");
  // No build messages at all: the refusal came before any compile, not after a failed one.
  EXPECT_TRUE(FIde.MessageLines("Build").empty());
}

}  // namespace
}  // namespace forgeplanpkg
