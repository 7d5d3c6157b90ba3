// The profile JSON form: the members written for a project and a group, caller data validated in full with one
// message per problem and applied only when there is none, and finding a project of the group from a text.
#include "Zant.Forgeplan.Json.h"

#include <gtest/gtest.h>

namespace {

using namespace zant::forgeplan;
using rtl::TJson;
using Lines = std::vector<std::string>;

// Checks the JSON form of build profiles in both directions, without an IDE or files. Settings are
// written to JSON and compared as exact text, and caller data is applied to settings and compared
// through the model's getters. Applying checks the data against an offer, the platforms,
// configurations or projects that exist, and takes over the offer's spelling. A refused call
// returns false, leaves its messages in Errors and must not touch the settings, so the failure
// tables pair each input with its full list of messages. The last test covers the lookup that
// turns a caller's text into a project of the group.
TJson J(const char* text) { return rtl::JsonParse(text); }

// The third value names the configuration that cannot be built on its own: a cell asking for
// "base" is refused with a message of its own instead of being called unknown.
const TProjectOffer kOffer{{"Win32", "Win64"}, {"Debug", "Release"}, "Base"};

// Each entry holds the path as a group profile stores it, the full path and the project's profile
// names. Tool has no profiles, and Lib lies outside the group's folder, so its stored path starts
// with two dots.
std::vector<TGroupProjectOffer> Offers() {
  return {{"App\\App.dproj", "/work/g/App/App.dproj", {"Debug", "Release"}},
          {"Tool\\Tool.dproj", "/work/g/Tool/Tool.dproj", {}},
          {"..\\Other\\Lib.dproj", "/work/Other/Lib.dproj", {"All"}}};
}

TEST(TProfileJson, ProjectMembersAreWrittenInTheirOrder) {
  TProjectSettings s;
  TProjectProfile* p = s.AddProfile("Release");
  p->SetCell("Win64", "Release", true);
  s.AddProfile("Debug");
  s.SetHasVersion(false);
  s.SetVersion({2, 0, 0, 7});
  TProfileJson json;
  TJson list = TJson::object();
  json.WriteProjectList(list, s, kOffer);
  json.WriteNotes(list, {"a note"});
  // Comparing the whole text pins the order of the members as well as their values.
  EXPECT_EQ(rtl::JsonToString(list),
            R"({"profiles":["Release","Debug"],"version":{"enabled":false,"value":"2.0.0.7","countBuild":"None",)"
            R"("disableIdeAutoInc":false},"available":{"platforms":["Win32","Win64"],"configs":["Debug","Release"]},)"
            R"("notes":["a note"]})");
  TJson one = TJson::object();
  json.WriteProjectProfile(one, s, *p, kOffer);
  EXPECT_EQ(rtl::JsonToString(one["cells"]), R"([{"platform":"Win64","config":"Release"}])");
}

TEST(TProfileJson, GroupMembersAreWrittenInTheirOrder) {
  TGroupSettings g;
  TGroupProfile* all = g.AddProfile("All");
  all->SetProfileFor("App\\App.dproj", "Release");
  g.SetVersionOverride(voFull);
  g.SetOverrideVersion({5, 1, 0, 41});
  TProfileJson json;
  TJson one = TJson::object();
  // Items lists the one project that has a profile here, while available lists all three, Tool
  // with an empty array. In the raw strings two backslashes are the JSON escape for one.
  json.WriteGroupProfile(one, g, *all, Offers());
  EXPECT_EQ(rtl::JsonToString(one),
            R"({"hotkey":"","items":[{"project":"App\\App.dproj","profile":"Release"}],)"
            R"("version":{"override":"Full","value":"5.1.0.41","overrideCountBuild":false,"countBuild":"None"},)"
            R"("available":{"projects":[{"project":"App\\App.dproj","profiles":["Debug","Release"]},)"
            R"({"project":"Tool\\Tool.dproj","profiles":[]},{"project":"..\\Other\\Lib.dproj","profiles":["All"]}]}})");
}

TEST(TProfileJson, ProjectDataChangesOnlyWhatItNames) {
  TProjectSettings s;
  s.AddProfile("Release")->SetCell("Win64", "Release", true);
  s.SetHasVersion(true);
  s.SetVersion({1, 0, 0, 0});
  s.SetCountBuild(cbPerRun);
  TProfileJson json;
  // A name that does not exist yet creates the profile, even from an empty object. An existing one
  // is found ignoring case, as "release" shows below.
  ASSERT_TRUE(json.ApplyProjectProfile(J("{}"), s, "New", kOffer));
  EXPECT_TRUE(s.FindProfile("New")->Cells().empty());
  EXPECT_EQ(s.CountBuild(), cbPerRun) << "the version options stay";
  ASSERT_TRUE(json.ApplyProjectProfile(J(R"({"version": {"value": "1.5"}})"), s, "release", kOffer));
  EXPECT_EQ(s.FindProfile("Release")->Cells().size(), 1u) << "no cells member: the cells stay";
  EXPECT_EQ(s.Version(), (TBuildVersion{1, 5, 0, 0}));
  // A cells member replaces the whole list: Win64/Release goes, and the two entries, equal apart
  // from case and blanks, become the single cell Win64/Debug.
  ASSERT_TRUE(json.ApplyProjectProfile(J(R"({"cells": [{"platform": "win64", "config": " debug "},
      {"platform": "WIN64", "config": "DEBUG"}]})"), s, "Release", kOffer));
  ASSERT_EQ(s.FindProfile("Release")->Cells().size(), 1u) << "duplicates collapse";
  EXPECT_EQ(s.FindProfile("Release")->Cells()[0].Platform, "Win64") << "written as the project writes it";
  EXPECT_EQ(s.FindProfile("Release")->Cells()[0].Config, "Debug");
  // An empty array clears the cells, whereas leaving the member out keeps them.
  ASSERT_TRUE(json.ApplyProjectProfile(J(R"({"cells": []})"), s, "Release", kOffer));
  EXPECT_TRUE(s.FindProfile("Release")->Cells().empty());
  // The stored once-per-run counting is reset silently, since the data does not name it. Naming
  // countBuild together with enabled false is an error, as the last case of the table for project
  // data shows.
  ASSERT_TRUE(json.ApplyProjectProfile(J(R"({"version": {"enabled": false}})"), s, "Release", kOffer));
  EXPECT_FALSE(s.HasVersion());
  EXPECT_EQ(s.CountBuild(), cbNone) << "a project without its own version never counts";
}

TEST(TProfileJson, AnAnswerSentBackUnchangedIsAcceptedAndChangesNothing) {
  TProjectSettings s;
  TProjectProfile* p = s.AddProfile("Release");
  p->SetCell("Win32", "Release", true);
  p->SetCell("Win64", "Release", true);
  s.SetHasVersion(true);
  s.SetVersion({3, 0, 1, 2});
  s.SetCountBuild(cbPerStep);
  TProfileJson json;
  // A caller may read a profile, edit the JSON and send it back whole. The members that only
  // describe the answer, such as available, notes and pendingSave, must therefore be accepted
  // without changing a setting.
  TJson answer = TJson::object();
  answer["scope"] = "project";
  answer["project"] = "/work/g/App/App.dproj";
  answer["profile"] = "Release";
  json.WriteProjectProfile(answer, s, *p, kOffer);
  json.WriteNotes(answer, {"a note"});
  answer["pendingSave"] = true;
  ASSERT_TRUE(json.ApplyProjectProfile(answer, s, "Release", kOffer)) << rtl::JsonToString(json.Errors());
  TJson again = TJson::object();
  json.WriteProjectProfile(again, s, *s.FindProfile("Release"), kOffer);
  EXPECT_EQ(again["cells"], answer["cells"]);
  EXPECT_EQ(again["version"], answer["version"]);
}

TEST(TProfileJson, EveryProblemOfProjectDataIsReportedAndNothingChanges) {
  struct Case {
    const char* Data;
    Lines Errors;
  };
  // Member names are case-sensitive, so "Cells" is unknown, while values are not: "perrun" is
  // recognised and reported as "PerRun". Checking goes on after a problem, so the cell for
  // Linux64/Gone gives one message for the platform and one for the configuration. Unknown members
  // are reported before the bad values of the same object. Numbers stop at 65535, which makes
  // "70000" as wrong as "1.x".
  const Case cases[] = {
      {R"({"Cells": []})",
       {"data: unknown member \"Cells\" (allowed: scope, project, profile, cells, version, available, notes, pendingSave)."}},
      {R"({"scope": "group", "profile": "Other"})",
       {"data.scope is \"group\", but the call addresses a project profile.",
        "data.profile \"Other\" differs from the addressed profile \"Release\" - a profile is renamed with its own call, "
        "not through data."}},
      {R"({"scope": 5, "profile": null})", {"data.scope must be a string.", "data.profile must be a string."}},
      {R"({"cells": {"platform": "Win32"}})", {"data.cells must be an array of {\"platform\", \"config\"} objects."}},
      {R"({"cells": ["Win32", {"platform": "Win32"}, {"platform": 1, "config": "Debug", "x": 0}]})",
       {"data.cells[0] must be an object with \"platform\" and \"config\".", "data.cells[1]: \"config\" is missing.",
        "data.cells[2]: unknown member \"x\" (allowed: platform, config).", "data.cells[2].platform must be a string."}},
      {R"({"cells": [{"platform": "Win32", "config": "base"}, {"platform": "Linux64", "config": "Gone"}]})",
       {"data.cells[0]: \"base\" is the common base of all configurations and is not built on its own (buildable: Debug, "
        "Release).",
        "data.cells[1]: platform \"Linux64\" is not enabled in the project (enabled: Win32, Win64).",
        "data.cells[1]: configuration \"Gone\" does not exist in the project (buildable: Debug, Release)."}},
      {R"({"version": "1.0"})", {"data.version must be an object."}},
      {R"({"version": {"enabled": "yes", "value": "1.x", "countBuild": "Daily", "disableIdeAutoInc": 0, "extra": 1}})",
       {"data.version: unknown member \"extra\" (allowed: enabled, value, countBuild, disableIdeAutoInc).",
        "data.version.enabled must be true or false.",
        "data.version.value \"1.x\" is not a version of the form Major.Minor.Release.Build (each part 0 to 65535).",
        "data.version.countBuild \"Daily\" is not valid (allowed: None, PerRun, PerStep).",
        "data.version.disableIdeAutoInc must be true or false."}},
      {R"({"version": {"value": "70000"}})",
       {"data.version.value \"70000\" is not a version of the form Major.Minor.Release.Build (each part 0 to 65535)."}},
      {R"({"version": {"value": "1.2.3.4.5"}})",
       {"data.version.value \"1.2.3.4.5\" is not a version of the form Major.Minor.Release.Build (each part 0 to 65535)."}},
      {R"({"version": {"enabled": false, "countBuild": "perrun"}})",
       {"data.version.countBuild \"PerRun\" needs a project version of its own (data.version.enabled = true)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data);
    // Fresh settings for each case, so a change that slipped through in one case cannot hide in or
    // spoil the next.
    TProjectSettings s;
    s.AddProfile("Release")->SetCell("Win64", "Release", true);
    s.SetHasVersion(true);
    s.SetVersion({1, 0, 0, 0});
    TProfileJson json;
    EXPECT_FALSE(json.ApplyProjectProfile(J(c.Data), s, "Release", kOffer));
    // The lists are compared whole, so a missing, additional or reordered message fails the case.
    EXPECT_EQ(json.Errors(), c.Errors);
    EXPECT_EQ(s.FindProfile("Release")->Cells().size(), 1u);
    EXPECT_EQ(s.Version(), (TBuildVersion{1, 0, 0, 0}));
  }
}

TEST(TProfileJson, GroupDataSetsHotkeyItemsAndTheOverride) {
  TGroupSettings g;
  g.AddProfile("All")->SetHotkey("F9");
  TProfileJson json;
  // The three projects are named in three ways: by bare name, by a path with forward slashes, and
  // by a full path that becomes /work/Other/Lib.dproj once the two dots are resolved. Only App
  // gets a profile, stored as "Release" in the offer's spelling.
  ASSERT_TRUE(json.ApplyGroupProfile(J(R"({"hotkey": " Ctrl+F9 ", "items": [
      {"project": "app", "profile": "release"}, {"project": "Tool/Tool.dproj", "profile": ""},
      {"project": "/work/g/../Other/Lib.dproj", "profile": null}],
      "version": {"override": "majorminor", "value": "3.1", "overrideCountBuild": true, "countBuild": "PerStep"}})"),
                                     g, "all", Offers()))
      << rtl::JsonToString(json.Errors());
  // The pointer is kept across the later calls, so applying data to an existing profile must
  // change it in place.
  TGroupProfile* all = g.FindProfile("All");
  EXPECT_EQ(all->Hotkey(), "Ctrl+F9");
  ASSERT_EQ(all->Items().size(), 1u) << "an empty or null profile leaves the project out";
  EXPECT_EQ(all->Items()[0].ProjectPath, "App\\App.dproj");
  EXPECT_EQ(all->Items()[0].ProfileName, "Release");
  EXPECT_EQ(g.VersionOverride(), voMajorMinor);
  EXPECT_EQ(g.OverrideVersion(), (TBuildVersion{3, 1, 0, 0}));
  EXPECT_EQ(g.CountBuild(), cbPerStep);
  ASSERT_TRUE(json.ApplyGroupProfile(J(R"({"hotkey": ""})"), g, "All", Offers()));
  EXPECT_EQ(all->Hotkey(), "");
  EXPECT_EQ(all->Items().size(), 1u) << "no items member: the items stay";
  // Switching the count override off also resets the stored mode from once per step to none,
  // although countBuild is not mentioned.
  ASSERT_TRUE(json.ApplyGroupProfile(J(R"({"version": {"overrideCountBuild": false}})"), g, "All", Offers()));
  EXPECT_EQ(g.CountBuild(), cbNone);
  ASSERT_TRUE(json.ApplyGroupProfile(J("{}"), g, "Fresh", Offers()));
  EXPECT_TRUE(g.FindProfile("Fresh")->Items().empty());
}

TEST(TProfileJson, EveryProblemOfGroupDataIsReportedAndNothingChanges) {
  struct Case {
    const char* Data;
    Lines Errors;
  };
  // "App\App.dproj" and "App.dproj" lead to the same project, so the second is a duplicate and is
  // reported under its stored path. A missing profile is an error, unlike an empty or null one,
  // which means none. Messages follow the order of the checks and not of the data: the hotkey
  // comes before the version although the input has it last.
  const Case cases[] = {
      {R"({"scope": "project", "items": 3})",
       {"data.scope is \"project\", but the call addresses a group profile.",
        "data.items must be an array of {\"project\", \"profile\"} objects."}},
      {R"({"items": [1, {"profile": "x"}, {"project": "App"}]})",
       {"data.items[0] must be an object with \"project\" and \"profile\".", "data.items[1]: \"project\" is missing.",
        "data.items[2]: \"profile\" is missing (use \"\" for none)."}},
      {R"({"items": [{"project": "App\\App.dproj", "profile": "Debug"}, {"project": "App.dproj", "profile": "Release"}]})",
       {"data.items[1]: project \"App\\App.dproj\" is listed more than once."}},
      {R"({"items": [{"project": "Gone", "profile": "x"}, {"project": "App", "profile": "Nope"},
          {"project": "Tool", "profile": "Debug"}]})",
       {"data.items[0]: project \"Gone\" is not part of the project group.",
        "data.items[1]: project \"App\\App.dproj\" has no profile \"Nope\" (profiles: Debug, Release).",
        "data.items[2]: project \"Tool\\Tool.dproj\" has no profile \"Debug\" (profiles: (none))."}},
      {R"({"version": {"override": "Half", "countBuild": "PerRun"}, "hotkey": 7})",
       {"data.hotkey must be a string.", "data.version.override \"Half\" is not valid (allowed: None, MajorMinor, "
                                         "MajorMinorRelease, Full).",
        "data.version.countBuild \"PerRun\" needs data.version.overrideCountBuild = true."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data);
    TGroupSettings g;
    // Tool offers no profiles, so "Old" is a leftover. A refused call must not tidy it away
    // either.
    g.AddProfile("All")->SetProfileFor("Tool\\Tool.dproj", "Old");
    TProfileJson json;
    EXPECT_FALSE(json.ApplyGroupProfile(J(c.Data), g, "All", Offers()));
    EXPECT_EQ(json.Errors(), c.Errors);
    EXPECT_EQ(g.FindProfile("All")->ProfileFor("Tool\\Tool.dproj"), "Old");
  }
}

TEST(MatchGroupProject, FindsByPathFullPathFileNameOrName) {
  struct Case {
    const char* Text;
    TGroupProjectMatch Result;
    int Index;
  };
  // Blanks around the text, case and the kind of slash do not matter. A text without a folder may
  // match a file name with or without its extension, but one with a folder must match a path:
  // "Sub\App.dproj" is not found although App.dproj exists.
  const Case cases[] = {
      {"App\\App.dproj", gmFound, 0},     {" app/app.DPROJ ", gmFound, 0},   {"/work/g/Tool/Tool.dproj", gmFound, 1},
      {"\\work\\g\\Tool\\Tool.dproj", gmFound, 1}, {"/work/g/App/../Tool/Tool.dproj", gmFound, 1},
      {"Lib", gmFound, 2},                {"lib.dproj", gmFound, 2},         {"..\\Other\\Lib.dproj", gmFound, 2},
      {"Nope", gmNotFound, -1},           {"", gmNotFound, -1},              {"Sub\\App.dproj", gmNotFound, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // 99 is no possible result, so the check below proves that the index is written even on
    // failure, as -1.
    int index = 99;
    EXPECT_EQ(MatchGroupProject(c.Text, Offers(), index), c.Result);
    EXPECT_EQ(index, c.Index);
  }
  // With a second App.dproj in another folder the bare name fits two projects, and neither is
  // picked. The path still decides, and gives index 3 because the copy follows the three offers.
  std::vector<TGroupProjectOffer> twice = Offers();
  twice.push_back({"Copy\\App.dproj", "/work/g/Copy/App.dproj", {}});
  int index = 99;
  EXPECT_EQ(MatchGroupProject("App", twice, index), gmAmbiguous);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(MatchGroupProject("Copy\\App.dproj", twice, index), gmFound) << "its path still names it";
  EXPECT_EQ(index, 3);
}

}  // namespace
