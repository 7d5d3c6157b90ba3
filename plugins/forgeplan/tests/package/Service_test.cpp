// IForgeplanService as other satellites reach it through the host: listing, reading, writing, renaming and
// removing profiles, starting a run in the window and following it, and every refusal.
#include <gtest/gtest.h>

#include <thread>

#include "ForgeplanPackage.h"
#include "rtl/Files.h"
#include "vcl/Dialogs.h"

namespace forgeplanpkg {
namespace {

using rtl::TJson;

// Calls the service through the reference the probe got from the host, and compares its JSON
// answers with what the IDE's projects then hold. SetUp loads the satellite, opens the fixture
// group and fetches the service; the tests write profiles with Set, then read, change or run them.
// A refusal is an object with "error" and, where several problems are collected, "errors".
// Starting a run only queues its steps, so Finish has to pump the main loop before results can be
// checked.
class Service : public TForgeplanPackage {
 protected:
  void SetUp() override {
    Start();
    OpenGroup();
    FService = Forgeplan();
    // A fatal failure inside Start or OpenGroup leaves only that helper and SetUp goes on; gtest
    // still skips the test body afterwards.
    ASSERT_TRUE(FService);
  }
  void TearDown() override {
    // The service is implemented in the satellite's library, so the reference goes before the base
    // class tears down; releasing it after an unload would call code that is gone.
    FService = nullptr;
    TForgeplanPackage::TearDown();
  }
  // Runs until the window's run has ended; the final status.
  TJson Finish() {
    // The steps advance on the main loop, so waiting without pumping would hang. EXPECT rather
    // than ASSERT lets the last status be returned even when the wait fails, and the caller's
    // checks then show where the run stood.
    EXPECT_TRUE(FIde.PumpUntil([&] { return !Json(FService->GetBuildStatus())["running"].get<bool>(); }));
    return Json(FService->GetBuildStatus());
  }
  std::string Set(const char* project, const char* profile, const char* data) {
    return FService->SetBuildProfile(project, profile, data);
  }
  IntfPtr<IForgeplanService> FService;
};

TEST_F(Service, StatusBeforeAnyRun) {
  // Comparing the raw text pins the order of the members as well as their values. Run id 0 stands
  // for no run so far.
  EXPECT_EQ(FService->GetBuildStatus(),
            R"({"runId":0,"running":false,"steps":[],"summary":{"pending":0,"running":0,"succeeded":0,"failed":0,"notRun":0}})");
  EXPECT_EQ(FService->CancelBuild(), R"({"error":"No build run is active."})");
}

TEST_F(Service, AProfileIsWrittenReadAndListedForTheProject) {
  // Blanks around the name and lower-case platform and config are deliberate: the answer must show
  // the trimmed name and the project's own spelling, so "win64" comes back as "Win64".
  TJson set = Json(Set("App", " Release ", R"({"cells": [{"platform": "win64", "config": "release"}],
      "version": {"enabled": true, "value": "2.0.0.7", "countBuild": "PerRun"}})"));
  EXPECT_FALSE(set.contains("error")) << set.dump();
  EXPECT_EQ(set["scope"], "project");
  EXPECT_EQ(set["project"], Path("App/App.dproj"));
  EXPECT_EQ(set["profile"], "Release");
  EXPECT_EQ(rtl::JsonToString(set["cells"]), R"([{"platform":"Win64","config":"Release"}])");
  // The write changes only the project held by the IDE; it stays pending until the project is
  // saved, which is why Modified is checked at the end.
  EXPECT_EQ(set["pendingSave"], true);
  EXPECT_EQ(rtl::JsonToString(set["notes"]), "[]");
  const std::string expectedKeys = R"(["scope","project","profile","cells","version","available","notes","pendingSave"])";
  TJson keys = TJson::array();
  // The expected order is not alphabetical, so this also relies on TJson keeping members in the
  // order they were added.
  for (auto it = set.begin(); it != set.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(rtl::JsonToString(keys), expectedKeys);

  // Project and profile are both found regardless of letter case, and the project by file name as
  // well as by the bare "App" used above.
  TJson got = Json(FService->GetBuildProfile("app.dproj", "RELEASE"));
  EXPECT_EQ(got["version"]["countBuild"], "PerRun");
  // The answer goes back unchanged as data and is accepted.
  EXPECT_FALSE(Json(Set("App", "Release", rtl::JsonToString(got).c_str())).contains("error"));

  TJson list = Json(FService->ListBuildProfiles(Path("App/App.dproj")));
  EXPECT_EQ(rtl::JsonToString(list["profiles"]), R"(["Release"])");
  EXPECT_EQ(rtl::JsonToString(list["available"]), R"({"platforms":["Win32","Win64"],"configs":["Debug","Release"]})");
  EXPECT_TRUE(FIde.Projects().FindProject(Path("App/App.dproj"))->Modified()) << "written into the IDE's copy";
}

TEST_F(Service, DataWithSeveralProblemsIsRefusedOnceAndNothingIsWritten) {
  // The checks do not stop at the first problem: the unknown member, the platform and the config
  // are each reported, the last two for the same cells[0].
  EXPECT_EQ(Set("App", "Release", R"({"cells": [{"platform": "Linux64", "config": "Base"}], "Extra": 1})"),
            R"({"error":"Profile \"Release\" was not written.","errors":["data: unknown member \"Extra\" (allowed: scope, )"
            R"(project, profile, cells, version, available, notes, pendingSave).","data.cells[0]: platform \"Linux64\" is )"
            R"(not enabled in the project (enabled: Win32, Win64).","data.cells[0]: \"Base\" is the common base of all )"
            R"(configurations and is not built on its own (buildable: Debug, Release)."]})");
  EXPECT_FALSE(FIde.Projects().FindProject(Path("App/App.dproj"))->Modified());
  // Valid JSON of the wrong kind and text that does not parse get the same answer.
  EXPECT_EQ(Set("App", "Release", "[1, 2]"), R"({"error":"data must be a JSON object."})");
  EXPECT_EQ(Set("App", "Release", "{oops"), R"({"error":"data must be a JSON object."})");
  // The name is trimmed before it is checked, so blanks alone count as missing.
  EXPECT_EQ(Set("App", "  ", "{}"), R"({"error":"profile is required."})");
}

TEST_F(Service, GroupProfilesNameProfilesOfTheGroupsProjects) {
  Set("App", "Release", R"({"cells": [{"platform": "Win32", "config": "Release"}]})");
  // The project profile has to exist first: the item's "release" takes its spelling from there,
  // and "App" becomes the project's path relative to the group, with backslashes.
  TJson set = Json(Set("group", "All", R"({"hotkey": "F9", "items": [{"project": "App", "profile": "release"}]})"));
  EXPECT_EQ(set["scope"], "group");
  EXPECT_EQ(set["group"], Path("Group.groupproj"));
  EXPECT_EQ(rtl::JsonToString(set["items"]), R"([{"project":"App\\App.dproj","profile":"Release"}])");
  EXPECT_EQ(rtl::JsonToString(set["available"]["projects"][0]), R"({"project":"App\\App.dproj","profiles":["Release"]})");
  // Renaming the project profile leaves the group item stale, which the notes report.
  EXPECT_FALSE(Json(FService->RenameBuildProfile("App", "Release", "Final")).contains("error"));
  // The word for the group is trimmed and matched without regard to case, so " GROUP " here and
  // "group" above mean the same.
  TJson list = Json(FService->ListBuildProfiles(" GROUP "));
  EXPECT_EQ(rtl::JsonToString(list["notes"]), R"(["Group profile \"All\": project App\\App.dproj has no profile \"Release\"."])");
  // The counts follow from the steps above: "All" in the group, and "Final" as the single profile
  // of the single project that has one.
  EXPECT_EQ(Json(FService->GetConfigurationState()),
            Json(R"({"configured":true,"group":")" + Path("Group.groupproj") +
                 R"(","groupProfiles":1,"projectProfiles":1,"projectsWithProfiles":1})"));
}

TEST_F(Service, RenamingAndRemovingAnswerTheResult) {
  Set("App", "release", "{}");
  Set("App", "Debug", "{}");
  // The profile is found by "RELEASE" and must not count as a clash with itself, though the new
  // name differs from "release" only in case.
  TJson renamed = Json(FService->RenameBuildProfile("App", "RELEASE", " Release "));
  EXPECT_EQ(renamed["profile"], "Release") << "a change of letter case alone is allowed";
  EXPECT_EQ(renamed["pendingSave"], true);
  // Clashes are found regardless of case too; the message quotes the stored spelling, "Debug", not
  // the one passed in.
  EXPECT_EQ(FService->RenameBuildProfile("App", "Release", "debug"), R"({"error":"A profile named \"Debug\" already exists."})");
  // Release is still listed before Debug, so renaming keeps a profile's place in the order.
  EXPECT_EQ(FService->RenameBuildProfile("App", "Nope", "x"),
            R"({"error":"Project \"App.dproj\" has no profile \"Nope\" (profiles: Release, Debug)."})");
  EXPECT_EQ(FService->RenameBuildProfile("App", "Release", ""), R"({"error":"newName is required."})");
  TJson removed = Json(FService->RemoveBuildProfile("App", "release"));
  EXPECT_EQ(rtl::JsonToString(removed["profiles"]), R"(["Debug"])");
  EXPECT_EQ(removed["removed"], "Release");
  EXPECT_EQ(removed["pendingSave"], true);
  EXPECT_EQ(FService->RemoveBuildProfile("GROUP", "All"), R"({"error":"The project group has no profile \"All\" (profiles: (none))."})");
}

TEST_F(Service, TheProjectArgumentNamesTheGroupOrOneOfItsProjects) {
  EXPECT_EQ(FService->ListBuildProfiles(""),
            R"({"error":"project is required: a project of the open project group, or \"GROUP\" for the group itself."})");
  // The projects are listed with paths relative to the group, in a form that tells apart projects
  // of the same file name.
  EXPECT_EQ(FService->ListBuildProfiles("Elsewhere.dproj"),
            R"({"error":"Project \"Elsewhere.dproj\" is not part of the open project group (projects: App\\App.dproj, )"
            R"(Tool\\Tool.dproj, Host\\Zant_Corehub.dproj)."})");
  EXPECT_EQ(Json(FService->ListBuildProfiles("Tool/Tool.dproj"))["project"], Path("Tool/Tool.dproj"));
  // Without a group, the calls differ: listing profiles is refused, while the configuration state
  // still answers, with a null group and zero counts.
  ASSERT_TRUE(FIde.Projects().CloseAll(true));
  EXPECT_EQ(FService->ListBuildProfiles("GROUP"), R"({"error":"No project group is open in the IDE."})");
  EXPECT_EQ(FService->GetConfigurationState(),
            R"({"configured":false,"group":null,"groupProfiles":0,"projectProfiles":0,"projectsWithProfiles":0})");
}

TEST_F(Service, ARunStartsInTheWindowAndIsFollowedToItsEnd) {
  Set("App", "Release", R"({"cells": [{"platform": "Win32", "config": "Release"}, {"platform": "Win64", "config": "Release"}],
      "version": {"enabled": true, "value": "2.0.0.7", "countBuild": "PerStep"}})");
  EXPECT_EQ(Window(), nullptr);
  // The call returns before anything is built, so both steps are still pending. The mode is
  // trimmed and normalized to "Build", while the title keeps the caller's spelling, "release".
  TJson started = Json(FService->ExecuteBuildProfile("App", "release", " build ", false));
  ASSERT_FALSE(started.contains("error")) << started.dump();
  ASSERT_NE(Window(), nullptr) << "the window opened for the run";
  EXPECT_EQ(started["runId"], 1);
  EXPECT_EQ(started["running"], true);
  EXPECT_EQ(started["title"], "release");
  EXPECT_EQ(started["stopOnError"], false);
  EXPECT_EQ(started["summary"]["pending"], 2);
  // Results not known yet are null, but "targetFile" is left out altogether; readers must test for
  // that member before using it.
  EXPECT_EQ(rtl::JsonToString(started["steps"][0]),
            R"({"index":0,"caption":"App Win32/Release","project":")" + Path("App/App.dproj") +
                R"(","platform":"Win32","config":"Release","mode":"Build","state":"pending","plannedVersion":"2.0.0.8",)"
                R"("durationMs":null,"errors":null,"warnings":null,"hints":null,"fileVersion":null,"message":""})");
  // While it runs, changes and starts are refused; reading and cancelling are not.
  EXPECT_EQ(FService->ExecuteBuildProfile("App", "Release", "Make", false),
            R"({"error":"A build run is active (runId 1) - wait for it to finish or cancel it first."})");
  EXPECT_EQ(FService->SetBuildProfile("App", "Release", "{}"),
            R"({"error":"A build run is active (runId 1) - wait for it to finish or cancel it first."})");
  EXPECT_FALSE(Json(FService->GetBuildStatus()).contains("error"));

  // Up to here nothing has pumped the loop, which is what kept the run active for the refusals
  // above.
  TJson done = Finish();
  EXPECT_EQ(done["runId"], 1) << "the finished run stays readable";
  EXPECT_EQ(done["summary"]["succeeded"], 2);
  TJson step = done["steps"][1];
  EXPECT_EQ(step["state"], "succeeded");
  EXPECT_EQ(step["plannedVersion"], "2.0.0.9");
  EXPECT_EQ(step["fileVersion"], "2.0.0.9");
  EXPECT_EQ(step["errors"], 0);
  EXPECT_TRUE(step["durationMs"].is_number());
  EXPECT_EQ(step["targetFile"], Path("App/Win64/Release/App.exe"));
  EXPECT_EQ(Json(FService->GetBuildProfile("App", "Release"))["version"]["value"], "2.0.0.9") << "the counter moved";

  // A clean run takes the next run id but plans no version, as it builds no file to stamp.
  TJson second = Json(FService->ExecuteBuildProfile("App", "Release", "Clean", true));
  EXPECT_EQ(second["runId"], 2);
  EXPECT_EQ(second["steps"][0]["plannedVersion"], nullptr);
  EXPECT_EQ(Finish()["summary"]["succeeded"], 2);
}

TEST_F(Service, ACancelEndsTheRunAfterTheBuildingStep) {
  Set("App", "All", R"({"cells": [{"platform": "Win32", "config": "Debug"}, {"platform": "Win64", "config": "Debug"},
      {"platform": "Win32", "config": "Release"}]})");
  FService->ExecuteBuildProfile("App", "All", "Make", true);
  // Nothing is pumped between start and cancel, so no step has begun and all three end as notRun.
  // The cancel only sets a request; "running" turns false when the loop gets to it in Finish.
  TJson cancelled = Json(FService->CancelBuild());
  EXPECT_EQ(cancelled["running"], true) << "only asked";
  TJson done = Finish();
  EXPECT_EQ(done["summary"]["notRun"], 3);
  EXPECT_EQ(done["steps"][2]["state"], "notRun");
  EXPECT_EQ(done["steps"][2]["message"], "Not run - the run was cancelled.");
  EXPECT_EQ(done["steps"][2]["durationMs"], nullptr);
  EXPECT_FALSE(done["steps"][2].contains("targetFile"));
}

TEST_F(Service, APlanThatCannotRunIsRefusedWithItsProblems) {
  // A profile without cells can be stored, since it may be filled in later; only starting it is
  // refused.
  Set("Tool", "Odd", "{}");
  EXPECT_EQ(FService->ExecuteBuildProfile("Tool", "Odd", "Make", false),
            R"({"error":"Profile \"Odd\" cannot start.","errors":["Tool.dproj: profile \"Odd\" has no cells checked."]})");
  // The empty profile name goes unmentioned because the mode is checked before it.
  EXPECT_EQ(FService->ExecuteBuildProfile("Tool", "", "rebuild", false),
            R"({"error":"mode \"rebuild\" is not valid (allowed: Clean, Make, Build)."})");
  EXPECT_EQ(FService->ExecuteBuildProfile("Tool", "Gone", "Make", false),
            R"({"error":"Profile \"Gone\" cannot start.","errors":["Tool.dproj has no profile \"Gone\"."]})");
  // Refused starts use up no run id.
  EXPECT_EQ(Json(FService->GetBuildStatus())["runId"], 0);
}

TEST_F(Service, ChangesAreRefusedWhileTheIdeShowsAModalDialog) {
  std::string answer;
  auto* dialog = vcl::CreateForm<vcl::TForm>(vcl::Application);
  {
    // The handler runs inside ShowModal, so the service is called while the dialog really is
    // modal. Setting the modal result is what ends ShowModal; without it the test would not
    // return.
    vcl::TDialogDriverScope driver([&](vcl::TCustomForm& form) {
      answer = FService->SetBuildProfile("App", "Release", "{}");
      form.SetModalResult(vcl::mrOk);
    });
    dialog->ShowModal();
  }
  dialog->Free();
  EXPECT_EQ(answer, R"({"error":"The IDE is showing a modal dialog or tracking the mouse - try again once it is closed."})");
  EXPECT_FALSE(Json(FService->ListBuildProfiles("App"))["profiles"].size());
}

TEST_F(Service, ACallFromAnotherThreadIsRefusedAndDoesNothing) {
  std::string answer;
  // The main thread sits in join and pumps nothing, so the refusal has to come from the worker
  // thread itself; handing the call over to the main thread and waiting would deadlock. The join
  // also makes it sound to read answer afterwards.
  std::thread worker([&] { answer = FService->SetBuildProfile("App", "Release", "{}"); });
  worker.join();
  EXPECT_EQ(answer, R"({"error":"The Forgeplan service must be called in the main thread."})");
  EXPECT_EQ(Json(FService->ListBuildProfiles("App"))["profiles"].size(), 0u);
}

TEST_F(Service, SettingsOfANewerSchemaAreShownButNotOverwritten) {
  // The first write creates the section; its version is then raised directly in the project's
  // storage, past the service, to stand for settings saved by a later schema.
  Set("Tool", "Release", "{}");
  IdeService<ota::IOTAProjectFileStorage>()
      ->GetProjectStorageNode(FIde.Projects().FindProject(Path("Tool/Tool.dproj")), "ZantForgeplan", false)
      .attribute("Version")
      .set_value("3");
  TJson list = Json(FService->ListBuildProfiles("Tool"));
  EXPECT_EQ(rtl::JsonToString(list["profiles"]), R"(["Release"])");
  EXPECT_EQ(list["notes"][0], "Section written by a newer Forgeplan (schema 3, this one knows 1) - shown read-only, it "
                              "will not be overwritten.");
  // Removing is a write as well: saving the section back in schema 1 could lose what schema 3 put
  // there.
  EXPECT_EQ(FService->RemoveBuildProfile("Tool", "Release"),
            R"({"error":"The Forgeplan settings in Tool.dproj were written by a newer Forgeplan (schema 3, this one writes )"
            R"(1) and are not overwritten."})");
}

}  // namespace
}  // namespace forgeplanpkg
