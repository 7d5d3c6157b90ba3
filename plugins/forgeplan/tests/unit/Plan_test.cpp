// Build planning: the steps of a project or group profile with their versions, every problem found before
// anything is built, and the counted build numbers stored at once.
#include "Zant.Forgeplan.Plan.h"

#include "ForgeplanTest.h"
#include "ide/Debugger.h"

namespace forgeplantest {
namespace {

using namespace zant::forgeplan;

// Checks the build planner through its results only: a test stores profiles in the settings of the
// opened group or its projects, asks for a plan, and compares the step captions, the error list
// and the version read back from the store. Stored settings are the link between the two halves,
// so a profile must be saved before the planner is called. Planning is not read-only: a counted
// build number is written back by the planning call, before any step is built, and a later plan of
// the same profile would start from the new number.
Lines Captions(const TBuildPlan& plan) {
  Lines out;
  for (auto& s : plan.Steps()) out.push_back(s.Caption() + (s.Version.Apply ? " " + s.Version.Version.ToString() : ""));
  return out;
}

class Plan : public TForgeplanTest {
 protected:
  void SetUp() override {
    OpenGroup();
    // This folder is not the package output folder of Zant_Corehub, so its Release cell can be
    // planned. A host path inside that output folder would turn the cell into an error.
    FHost->HostPath = Path("ide/Zant_Corehub.bpl");
  }
  // Stores a profile with the cells ("Win32/Debug") in the project, with its version options.
  void ProjectProfile(const char* project, const char* name, const Lines& cells, bool hasVersion = false,
                      TBuildVersion version = {}, TCountBuild count = cbNone) {
    TProjectSettings s;
    FStore.LoadProject(Project(project), s);
    // An existing profile is reused, and cells are only ever switched on here. A second call with
    // an empty cell list therefore keeps the cells of the first call and changes just the version
    // options.
    TProjectProfile* p = s.FindProfile(name) ? s.FindProfile(name) : s.AddProfile(name);
    for (auto& c : cells) p->SetCell(c.substr(0, c.find('/')), c.substr(c.find('/') + 1), true);
    // The version options are replaced on each call, even when the caller leaves them out: the
    // defaults switch the project's own version off and its counting to cbNone.
    s.SetHasVersion(hasVersion);
    s.SetVersion(version);
    s.SetCountBuild(count);
    FStore.SaveProject(Project(project), s);
  }
  // Loads into a new settings object, so the result is what the planner stored and not a value
  // left over from ProjectProfile.
  TBuildVersion StoredVersion(const char* project) {
    TProjectSettings s;
    FStore.LoadProject(Project(project), s);
    return s.Version();
  }
  TBuildPlanner FPlanner;
  TSettingsStore FStore;
};

TEST_F(Plan, BuildNumbersCountOncePerRunOrOncePerStep) {
  struct Case {
    TCountBuild Count;
    Lines Steps;
    TBuildVersion Stored;
  };
  const Case cases[] = {
      {cbPerRun, {"App Win32/Debug 2.0.0.8", "App Win64/Debug 2.0.0.8"}, {2, 0, 0, 8}},
      {cbPerStep, {"App Win32/Debug 2.0.0.8", "App Win64/Debug 2.0.0.9"}, {2, 0, 0, 9}},
      {cbNone, {"App Win32/Debug 2.0.0.7", "App Win64/Debug 2.0.0.7"}, {2, 0, 0, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CountBuildText(c.Count));
    // Puts the counter back to 7 for each case. Without this the second case would start from the
    // 8 that the first plan stored.
    ProjectProfile("App.dproj", "Debug", {"Win32/Debug", "Win64/Debug"}, true, {2, 0, 0, 7}, c.Count);
    // The profile is stored as "Debug" but asked for as "debug": the lookup ignores case, while
    // the title keeps the spelling of the request.
    auto plan = FPlanner.PlanProject(Project("App.dproj"), "debug", bmMake);
    EXPECT_TRUE(plan->CanRun());
    EXPECT_EQ(plan->Title(), "debug");
    EXPECT_EQ(Captions(*plan), c.Steps);
    EXPECT_EQ(StoredVersion("App.dproj"), c.Stored);
  }
  // Clean applies no version and counts nothing.
  ProjectProfile("App.dproj", "Debug", {}, true, {2, 0, 0, 7}, cbPerStep);
  auto clean = FPlanner.PlanProject(Project("App.dproj"), "Debug", bmClean);
  EXPECT_EQ(Captions(*clean), (Lines{"App Win32/Debug", "App Win64/Debug"}));
  EXPECT_EQ(clean->Steps()[0].Mode, bmClean);
  EXPECT_EQ(StoredVersion("App.dproj"), (TBuildVersion{2, 0, 0, 7}));
}

TEST_F(Plan, AGroupOverridingAllFourPartsCountsWithItsOwnCounter) {
  // Win64 is listed first, and the expected captions keep that: within a project the steps follow
  // the order in which the cells were checked.
  ProjectProfile("App.dproj", "Release", {"Win64/Release", "Win32/Release"}, true, {2, 0, 0, 7}, cbPerStep);
  ProjectProfile("Tool.dproj", "Release", {"Win32/Release"});
  ProjectProfile("Zant_Corehub.dproj", "Release", {"Win64/Release"});
  TGroupSettings g;
  TGroupProfile* all = g.AddProfile("All");
  // The item order does not matter: steps follow the group's project order.
  all->SetProfileFor("Host\\Zant_Corehub.dproj", "Release");
  all->SetProfileFor("Tool\\Tool.dproj", "Release");
  all->SetProfileFor("App\\App.dproj", "Release");
  // A full override gives the group a build number to count on. With only major and minor
  // overridden, the count would need a project version of its own.
  g.SetVersionOverride(voFull);
  g.SetOverrideVersion({5, 1, 0, 41});
  g.SetOverrideCountBuild(true);
  g.SetCountBuild(cbPerRun);
  FStore.SaveGroup(Group(), g);
  auto plan = FPlanner.PlanGroup(Group(), "all", bmBuild);
  EXPECT_EQ(plan->Errors(), Lines{});
  EXPECT_EQ(Captions(*plan), (Lines{"App Win64/Release 5.1.0.42", "App Win32/Release 5.1.0.42",
                                    "Tool Win32/Release 5.1.0.42", "Zant_Corehub Win64/Release 5.1.0.42"}));
  TGroupSettings stored;
  FStore.LoadGroup(Group(), stored);
  EXPECT_EQ(stored.OverrideVersion(), (TBuildVersion{5, 1, 0, 42}));
  EXPECT_EQ(StoredVersion("App.dproj"), (TBuildVersion{2, 0, 0, 7})) << "the projects' own counters stay";
}

// The debugged program belongs to App while the plans are for Tool, so the refusal covers the
// whole IDE and not just the project being debugged. It is also the only error in the list, both
// for a project plan and for a group plan.
TEST_F(Plan, NothingIsPlannedWhileAProgramRunsUnderTheDebugger) {
  ProjectProfile("Tool.dproj", "Debug", {"Win32/Debug"});
  TGroupSettings g;
  g.AddProfile("All")->SetProfileFor("Tool\\Tool.dproj", "Debug");
  FStore.SaveGroup(Group(), g);
  ide::TDebugger& debugger = FIde.Ide().Debugger();
  debugger.SetStandInProgram(ZANT_FAKEPROG);
  ide::TDebugScript idle;
  idle.Statements.emplace_back().Idle = true;
  debugger.SetScript(Project("App.dproj")->GetFileName(), idle);
  Group()->SetActiveProject(Project("App.dproj"));
  // Asserted, because without a running program the refusals below would have no cause.
  ASSERT_TRUE(debugger.RunCommand());
  const Lines refused{"A program is running under the debugger - stop it before building."};
  EXPECT_EQ(FPlanner.PlanProject(Project("Tool.dproj"), "Debug", bmMake)->Errors(), refused);
  EXPECT_EQ(FPlanner.PlanGroup(Group(), "All", bmMake)->Errors(), refused);
  debugger.Shutdown();  // the program is ended
  EXPECT_TRUE(FPlanner.PlanProject(Project("Tool.dproj"), "Debug", bmMake)->CanRun());
}

TEST_F(Plan, EveryProblemIsReportedAtOnce) {
  // Four bad cells give six errors, since Android64 alone fails three checks: project support, SDK
  // and connection profile. The good cell stands last, so it is planned only if the planner goes
  // on after the bad ones.
  ProjectProfile("Tool.dproj", "Odd", {"Win32/Base", "Win32/Gone", "Win64/Release", "Android64/Release", "Win32/Release"});
  // A profile that exists but has no cells is an error of its own and not an empty plan without
  // errors.
  ProjectProfile("Tool.dproj", "Empty", {});
  auto plan = FPlanner.PlanProject(Project("Tool.dproj"), "Odd", bmMake);
  EXPECT_FALSE(plan->CanRun());
  EXPECT_EQ(plan->Errors(),
            (Lines{"Tool.dproj: \"Base\" is the common base of all configurations and is not built on its own.",
                   "Tool.dproj: configuration \"Gone\" does not exist.", "Tool.dproj: platform \"Win64\" is not enabled.",
                   "Tool.dproj: platform \"Android64\" is not supported by this project type.",
                   "Tool.dproj: no SDK is set up for platform \"Android64\" (Tools > Options > Deployment > SDK Manager).",
                   "Tool.dproj: no connection profile (PAServer) is set up for platform \"Android64\"."}));
  EXPECT_EQ(Captions(*plan), (Lines{"Tool Win32/Release"})) << "the good cell is still planned";
  EXPECT_EQ(FPlanner.PlanProject(Project("Tool.dproj"), "Empty", bmMake)->Errors(),
            (Lines{"Tool.dproj: profile \"Empty\" has no cells checked."}));
  EXPECT_EQ(FPlanner.PlanProject(Project("Tool.dproj"), "Nope", bmMake)->Errors(),
            (Lines{"Tool.dproj has no profile \"Nope\"."}));
  EXPECT_EQ(FPlanner.PlanGroup(Group(), "Nope", bmMake)->Errors(), (Lines{"The group has no profile \"Nope\"."}));
}

// Linux64 is enabled in Tool, so only the two remote requirements are open. They are met one at a
// time, and the error list shrinks from two to one to none.
TEST_F(Plan, RemotePlatformsNeedAnSdkAndAConnectionProfileAndWin64xIsLocal) {
  ProjectProfile("Tool.dproj", "Linux", {"Linux64/Release"});
  EXPECT_EQ(FPlanner.PlanProject(Project("Tool.dproj"), "Linux", bmMake)->Errors().size(), 2u);
  Service<ota::IOTAPlatformSDKServices>()->SetDefaultForPlatform("Linux64", "Ubuntu 24.04");
  EXPECT_EQ(FPlanner.PlanProject(Project("Tool.dproj"), "Linux", bmMake)->Errors(),
            (Lines{"Tool.dproj: no connection profile (PAServer) is set up for platform \"Linux64\"."}));
  Service<ota::IOTARemoteProfileServices>()->SetDefaultForPlatform("Linux64", "build-box");
  EXPECT_TRUE(FPlanner.PlanProject(Project("Tool.dproj"), "Linux", bmMake)->CanRun());
  // The default SDK set above no longer helps once the service is gone: a service that cannot be
  // reached counts as no SDK.
  FIde.Ide().SetServiceEnabled(ota::IOTAPlatformSDKServices::IID, false);
  EXPECT_FALSE(FPlanner.PlanProject(Project("Tool.dproj"), "Linux", bmMake)->CanRun()) << "no SDK services, no SDK";

  ProjectProfile("App.dproj", "X", {"Win64x/Release"});
  // Exactly one error is expected. An unsupported remote platform such as Android64 would add the
  // SDK and connection errors, so their absence shows that Win64x is treated as local.
  EXPECT_EQ(FPlanner.PlanProject(Project("App.dproj"), "X", bmMake)->Errors(),
            (Lines{"App.dproj: platform \"Win64x\" is not supported by this project type."}));
}

// Counting on from 65535 would give 65536, which no version part can hold. The step stays in the
// plan with its old number, but the error keeps the plan from running and the store is not
// changed.
TEST_F(Plan, ACounterAtTheLargestPartStopsThePlanAndStoresNothing) {
  ProjectProfile("App.dproj", "Debug", {"Win32/Debug"}, true, {1, 0, 0, 65535}, cbPerRun);
  auto plan = FPlanner.PlanProject(Project("App.dproj"), "Debug", bmMake);
  EXPECT_EQ(plan->Errors(), (Lines{"App.dproj: the build number would exceed 65535, the largest value of a version part. "
                                   "Set a new number in the project profile."}));
  EXPECT_EQ(Captions(*plan), (Lines{"App Win32/Debug 1.0.0.65535"})) << "no step was renumbered";
  EXPECT_EQ(StoredVersion("App.dproj"), (TBuildVersion{1, 0, 0, 65535}));

  // Switches the project's version off but keeps the Win32/Debug cell from above, so the group
  // override is the only source of a version in the second half.
  ProjectProfile("App.dproj", "Debug", {}, false);
  TGroupSettings g;
  g.AddProfile("All")->SetProfileFor("App\\App.dproj", "Debug");
  g.SetVersionOverride(voFull);
  g.SetOverrideVersion({1, 0, 0, 70000});
  FStore.SaveGroup(Group(), g);
  // Nothing counts here, yet the stored counter is already past the largest part.
  EXPECT_EQ(FPlanner.PlanGroup(Group(), "All", bmMake)->Errors(),
            (Lines{"The group build number would exceed 65535, the largest value of a version part. Set a new number "
                   "in the group profile."}));
}

TEST_F(Plan, ANewerSchemaBlocksCountingButNotBuilding) {
  ProjectProfile("App.dproj", "Debug", {"Win32/Debug"}, true, {1, 0, 0, 3}, cbPerRun);
  // Raised after the profile was saved, so the settings are complete and just carry a schema
  // number above the 1 that this code writes.
  Service<ota::IOTAProjectFileStorage>()->GetProjectStorageNode(Project("App.dproj"), "ZantForgeplan", false)
      .attribute("Version").set_value("2");
  auto plan = FPlanner.PlanProject(Project("App.dproj"), "Debug", bmMake);
  EXPECT_EQ(plan->Errors(), (Lines{"The Forgeplan settings in App.dproj were written by a newer Forgeplan (schema 2, "
                                   "this one writes 1) and are not overwritten."}));
  // Clean counts nothing and so has nothing to write back, which is why the newer schema does not
  // stop it.
  EXPECT_TRUE(FPlanner.PlanProject(Project("App.dproj"), "Debug", bmClean)->CanRun());
}

// Both bad entries are reported in one pass, and the valid App entry does not make the plan
// runnable: one error is enough to block it.
TEST_F(Plan, GroupProfilesNameOnlyProjectsOfTheGroup) {
  ProjectProfile("App.dproj", "Debug", {"Win32/Debug"});
  TGroupSettings g;
  TGroupProfile* all = g.AddProfile("All");
  all->SetProfileFor("App\\App.dproj", "Debug");
  all->SetProfileFor("Gone\\Gone.dproj", "Debug");
  all->SetProfileFor("Tool\\Tool.dproj", "Missing");
  g.AddProfile("None");
  FStore.SaveGroup(Group(), g);
  auto plan = FPlanner.PlanGroup(Group(), "All", bmMake);
  EXPECT_EQ(plan->Errors(), (Lines{"Project Gone\\Gone.dproj is not in the group.", "Tool.dproj has no profile \"Missing\"."}));
  EXPECT_FALSE(plan->CanRun());
  EXPECT_EQ(FPlanner.PlanGroup(Group(), "None", bmMake)->Errors(), (Lines{"Group profile \"None\" selects no project."}));
}

// The profile has two cells but the error appears once. The steps still get the group's 3.1, and
// with no project version to supply the last two parts they become 0, giving 3.1.0.0.
TEST_F(Plan, NothingToCountIsReportedOncePerProfile) {
  ProjectProfile("App.dproj", "Debug", {"Win32/Debug", "Win64/Debug"}, false, {}, cbNone);
  TGroupSettings g;
  g.AddProfile("All")->SetProfileFor("App\\App.dproj", "Debug");
  g.SetVersionOverride(voMajorMinor);
  g.SetOverrideVersion({3, 1, 0, 0});
  g.SetOverrideCountBuild(true);
  g.SetCountBuild(cbPerRun);
  FStore.SaveGroup(Group(), g);
  auto plan = FPlanner.PlanGroup(Group(), "All", bmMake);
  EXPECT_EQ(plan->Errors(), (Lines{"App.dproj: the build number is to be counted, but the project has no own version and "
                                   "the group does not set all four parts - there is nothing to count on."}));
  EXPECT_EQ(Captions(*plan), (Lines{"App Win32/Debug 3.1.0.0", "App Win64/Debug 3.1.0.0"}));
}

// Only the Debug cell is refused, because that configuration has no package output folder of its
// own. Release has one that differs from the host's folder, so its step stays in the plan.
TEST_F(Plan, TheHostPackageIsRefusedInThePlan) {
  ProjectProfile("Zant_Corehub.dproj", "Both", {"Win64/Debug", "Win64/Release"});
  auto plan = FPlanner.PlanProject(Project("Zant_Corehub.dproj"), "Both", bmBuild);
  ASSERT_EQ(plan->Errors().size(), 1u);
  EXPECT_NE(plan->Errors()[0].find("Win64/Debug not built - no package output folder of its own"), std::string::npos);
  EXPECT_EQ(Captions(*plan), (Lines{"Zant_Corehub Win64/Release"}));
}

TEST_F(Plan, FindOpenProjectLooksInTheMainGroupIgnoringCase) {
  EXPECT_EQ(FindOpenProject(Path("App/App.dproj")), Project("App.dproj"));
  EXPECT_EQ(FindOpenProject(Path("App/app.DPROJ")), Project("App.dproj"));
  EXPECT_EQ(FindOpenProject(Path("Gone/Gone.dproj")), nullptr);
}

}  // namespace
}  // namespace forgeplantest
