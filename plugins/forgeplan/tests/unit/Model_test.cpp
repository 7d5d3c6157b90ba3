// The build profile model: version texts, cells, profiles and their names, group items, the version a group
// imposes and what one build step does with the version number.
#include "Zant.Forgeplan.Model.h"

#include <gtest/gtest.h>

#include "ZantTest.h"

namespace {

using namespace zant::forgeplan;

// Checks the profile model by itself, without dialogs or JSON. The first tests cover version
// numbers and the cells and names of profiles, where comparisons ignore case and surrounding
// blanks. The later ones follow a version through a build: ResolveVersion lays the group's
// override over a base version, and ComputeStepVersion combines project, group and the version
// found in the project into what one step applies and counts.
TEST(TBuildVersion, TryParseAcceptsOneToFourPartsAndNothingElse) {
  struct Case {
    const char* Text;
    bool Ok;
    TBuildVersion Expected;
  };
  const Case cases[] = {
      {"", false, {}},          {"   ", false, {}},          {"7", true, {7, 0, 0, 0}},
      {" 1 . 2 ", true, {1, 2, 0, 0}}, {"1.2.3.4", true, {1, 2, 3, 4}}, {"65535.0.0.65535", true, {65535, 0, 0, 65535}},
      {"1.2.3.4.5", false, {}}, {"1..2", false, {}},       {"1.x", false, {}},
      {"1.-2", false, {}},      {"65536", false, {}},      {"1.2.", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TBuildVersion v{9, 9, 9, 9};
    EXPECT_EQ(TBuildVersion::TryParse(c.Text, v), c.Ok);
    EXPECT_EQ(v, c.Expected) << "a failed parse leaves 0.0.0.0";
  }
  EXPECT_EQ((TBuildVersion{1, 2, 0, 0}).ToString(), "1.2.0.0");
}

TEST(TBuildVersion, FromFileFailsWithoutVersionResource) {
  zant::test::TTempDir dir;
  rtl::WriteFileAtomic(dir / "plain.exe", "no resources here");
  TBuildVersion v{1, 1, 1, 1};
  EXPECT_FALSE(TBuildVersion::FromFile(dir / "plain.exe", v));
  EXPECT_EQ(v, TBuildVersion{});
  EXPECT_FALSE(TBuildVersion::FromFile(dir / "missing.exe", v));
}

TEST(TProjectProfile, CellsMatchIgnoringCaseAndBlanksAndKeepTheirFirstSpelling) {
  TProjectProfile profile("  Release  ");
  EXPECT_EQ(profile.Name(), "Release");
  profile.SetCell(" Win64 ", "Release", true);
  // The second spelling finds the cell already there, and the first spelling stays.
  profile.SetCell("win64", " RELEASE ", true);
  ASSERT_EQ(profile.Cells().size(), 1u) << "checking it again adds nothing";
  EXPECT_EQ(profile.Cells()[0].Platform, "Win64");
  EXPECT_EQ(profile.Cells()[0].Config, "Release");
  EXPECT_TRUE(profile.HasCell("WIN64", "release"));
  profile.SetCell("Win32", "Debug", false);
  EXPECT_EQ(profile.Cells().size(), 1u) << "unchecking a cell it lacks changes nothing";
  profile.SetCell("WIN64", "RELEASE", false);
  EXPECT_TRUE(profile.Cells().empty());
}

TEST(TProjectSettings, ProfileNamesAreUniqueIgnoringCaseAndBlanks) {
  TProjectSettings s;
  s.AddProfile("Release");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { s.AddProfile("  release "); }),
            "A profile named \"release\" already exists.");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { s.AddProfile("  "); }), "A profile needs a name.");
  EXPECT_EQ(s.Profiles().size(), 1u);
  // The lookup returns the stored object itself, not a copy, so changes made through it reach the
  // settings.
  EXPECT_EQ(s.FindProfile(" RELEASE"), s.Profiles()[0].get());
  // Removing an unknown name is silently ignored, unlike adding a name that is taken.
  s.RemoveProfile("nothing");
  s.RemoveProfile("release");
  EXPECT_TRUE(s.Profiles().empty());

  TGroupSettings g;
  g.AddProfile("All");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { g.AddProfile("all"); }),
            "A group profile named \"all\" already exists.");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { g.AddProfile(""); }), "A group profile needs a name.");
}

TEST(TProjectSettings, EmptinessCountsEveryStoredOptionAndANewerSchemaIsReadOnly) {
  TProjectSettings s;
  EXPECT_TRUE(s.IsEmpty());
  s.SetDisableIdeAutoInc(true);
  EXPECT_FALSE(s.IsEmpty());
  // Clearing between the steps leaves one option set at a time, which proves that each alone makes
  // the settings count as not empty.
  s.Clear();
  s.SetCountBuild(cbPerRun);
  EXPECT_FALSE(s.IsEmpty());
  s.Clear();
  EXPECT_TRUE(s.CanSave());
  // The schema number alone decides here: nothing else has been set since Clear, and saving was
  // allowed one line earlier.
  s.SetSchemaVersion(2);
  EXPECT_FALSE(s.CanSave());

  TGroupSettings g;
  EXPECT_TRUE(g.IsEmpty());
  g.SetOverrideCountBuild(true);
  EXPECT_FALSE(g.IsEmpty());
  g.Clear();
  g.SetVersionOverride(voMajorMinor);
  EXPECT_FALSE(g.IsEmpty());
}

TEST(TGroupProfile, ItemsAreOnePerProjectAndABlankProfileTakesItOut) {
  TGroupProfile p("All");
  p.SetProfileFor("App\\App.dproj", "Release");
  p.SetProfileFor("Tool\\Tool.dproj", "Debug");
  // Unlike a cell, an item takes over the new spelling of its path along with the new profile.
  p.SetProfileFor(" app\\APP.dproj ", " Debug ");
  ASSERT_EQ(p.Items().size(), 2u);
  EXPECT_EQ(p.Items()[0].ProjectPath, "app\\APP.dproj") << "replaced in place, keeping its position";
  EXPECT_EQ(p.Items()[0].ProfileName, "Debug");
  EXPECT_EQ(p.ProfileFor("APP\\app.DPROJ"), "Debug");
  p.SetProfileFor("Tool\\Tool.dproj", "  ");
  ASSERT_EQ(p.Items().size(), 1u);
  EXPECT_EQ(p.ProfileFor("Tool\\Tool.dproj"), "");
}

TEST(TGroupSettings, ResolveVersionTakesThePartsTheOverrideNames) {
  struct Case {
    TVersionOverride Mode;
    TBuildVersion Expected;
  };
  const Case cases[] = {{voNone, {1, 2, 3, 4}},
                        {voMajorMinor, {7, 8, 3, 4}},
                        {voMajorMinorRelease, {7, 8, 9, 4}},
                        {voFull, {7, 8, 9, 10}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(VersionOverrideText(c.Mode));
    TGroupSettings g;
    g.SetVersionOverride(c.Mode);
    g.SetOverrideVersion({7, 8, 9, 10});
    EXPECT_EQ(g.ResolveVersion({1, 2, 3, 4}), c.Expected);
  }
}

TEST(ComputeStepVersion, AppliesCountsAndNamesTheOwnerOfTheCounter) {
  const TBuildVersion node{4, 4, 4, 4};
  {
    TProjectSettings project;
    // Counting is asked for, but without a version to apply the step must report none.
    project.SetCountBuild(cbPerRun);
    project.SetDisableIdeAutoInc(true);
    TStepVersion v = ComputeStepVersion(project, nullptr, node);
    EXPECT_FALSE(v.Apply) << "no own version and no group: the step leaves the version alone";
    EXPECT_EQ(v.Count, cbNone);
    EXPECT_TRUE(v.DisableIdeAutoInc) << "copied whether or not the step applies";
  }
  {
    TProjectSettings project;
    project.SetHasVersion(true);
    project.SetVersion({2, 0, 0, 7});
    project.SetCountBuild(cbPerStep);
    TStepVersion v = ComputeStepVersion(project, nullptr, node);
    EXPECT_TRUE(v.Apply);
    EXPECT_EQ(v.Version, (TBuildVersion{2, 0, 0, 7}));
    EXPECT_EQ(v.Count, cbPerStep);
    EXPECT_EQ(v.Owner, coProject);
  }
  {
    // A group override of Major.Minor over a project without a version of its own: nothing to count on.
    TProjectSettings project;
    // The group does not override the counting, so the project's wish stands. The version becomes
    // 3.1 from the group and 4.4 from the node, but nobody owns a build number that could be
    // stored after counting, so the count falls back to none and Problem says why.
    project.SetCountBuild(cbPerRun);
    TGroupSettings group;
    group.SetVersionOverride(voMajorMinor);
    group.SetOverrideVersion({3, 1, 0, 0});
    TStepVersion v = ComputeStepVersion(project, &group, node);
    EXPECT_TRUE(v.Apply);
    EXPECT_EQ(v.Version, (TBuildVersion{3, 1, 4, 4}));
    EXPECT_EQ(v.Count, cbNone);
    EXPECT_EQ(v.Owner, coNone);
    EXPECT_EQ(v.Problem,
              "the build number is to be counted, but the project has no own version and the group does not set all "
              "four parts - there is nothing to count on.");
  }
  {
    // The group's full override owns the counter even when the project has a version of its own.
    TProjectSettings project;
    project.SetHasVersion(true);
    project.SetVersion({2, 0, 0, 7});
    project.SetCountBuild(cbPerRun);
    TGroupSettings group;
    // All four parts come from the group, so its 41 is the number to count on and the project's 7
    // plays no part. The group's once per step also replaces the project's once per run.
    group.SetVersionOverride(voFull);
    group.SetOverrideVersion({5, 1, 0, 41});
    group.SetOverrideCountBuild(true);
    group.SetCountBuild(cbPerStep);
    TStepVersion v = ComputeStepVersion(project, &group, node);
    EXPECT_EQ(v.Version, (TBuildVersion{5, 1, 0, 41}));
    EXPECT_EQ(v.Count, cbPerStep);
    EXPECT_EQ(v.Owner, coGroup);
    // A group that switches counting off does so for its projects.
    group.SetCountBuild(cbNone);
    // The count override is still on, so none is the group's decision and the project's once per
    // run does not come back.
    EXPECT_EQ(ComputeStepVersion(project, &group, node).Count, cbNone);
  }
}

}  // namespace
