// Project signing settings as JSON: naming a project of the group, the answer, changes and their problems,
// and the services object that hands them on.
#include "Zant.Inkseal.ProjectConfig.h"

#include "InksealTest.h"
#include "ProgressDriver.h"
#include "Zant.Inkseal.ProjectSettings.h"
#include "Zant.Inkseal.Service.h"
#include "Zant.Inkseal.Settings.h"
#include "rtl/Strings.h"
#include "vcl/Dialogs.h"
#include "vcl/Windows.h"

namespace {

using namespace zant::inkseal;
using inksealtest::TInksealTest;

// Tests that call OpenSigningGroup work with Tool, which is set up for signing, and with two
// projects that are both named Viewer. The others run without an open group.
class ProjectConfig : public TInksealTest {
 protected:
  // Marks a refusal with "failure: " and returns it in place of the path, so a hit and a refusal
  // go through the same comparison.
  std::string Resolved(const std::string& text) {
    std::string failure;
    const auto project = ResolveGroupProject(text, failure);
    return project ? project->GetFileName() : "failure: " + failure;
  }
  static rtl::TJson Json(const std::string& text) { return rtl::JsonParse(text); }
};

TEST_F(ProjectConfig, WithoutAGroup) {
  EXPECT_EQ(Resolved("Tool"), "failure: No project group is open.");
  // No group is open here either, yet the answer asks for the project: a blank name is refused
  // before the group is looked for.
  EXPECT_EQ(Resolved("  "), "failure: project is required - a project of the open project group (name, file name, path "
                            "relative to the group or full path).");
  // The JSON functions hand the same refusal on as an object whose only member is the error.
  EXPECT_EQ(GetProjectConfig("Tool"), R"({"error":"No project group is open."})");
}

TEST_F(ProjectConfig, NamingAProjectOfTheGroup) {
  const std::string group = OpenSigningGroup();
  const std::string tool = group + "/Tool/Tool.dproj";
  // The extension may be missing, case and outer blanks do not matter, and either slash works. Dot
  // segments are resolved before the comparison, so ./Tool/../Tool/Tool.dproj becomes
  // Tool/Tool.dproj.
  for (const char* text : {"Tool", "tool.DPROJ", " Tool/Tool.dproj ", "Tool\\Tool.dproj", "./Tool/../Tool/Tool.dproj"})
    EXPECT_EQ(Resolved(text), tool) << text;
  EXPECT_EQ(Resolved(tool), tool);
  EXPECT_EQ(Resolved(group + "/Tool/./Tool.dproj"), tool);
  EXPECT_EQ(Resolved("Legacy\\Viewer\\Viewer.dproj"), group + "/Legacy/Viewer/Viewer.dproj");
  // A bare name must be unique in the group. The refusal lists the candidates as relative paths,
  // which can be passed as they are in the next call.
  EXPECT_EQ(Resolved("Viewer"), "failure: Project \"Viewer\" is ambiguous - pass the path: Apps/Viewer/Viewer.dproj, "
                                "Legacy/Viewer/Viewer.dproj");
  EXPECT_EQ(Resolved("Editor.dproj"), "failure: Project \"Editor.dproj\" is not in the open project group. Projects: Tool, "
                                      "Viewer, Viewer");
}

TEST_F(ProjectConfig, TheAnswer) {
  OpenSigningGroup();
  const rtl::TJson answer = Json(GetProjectConfig("Tool"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  // Comparing vectors fixes the order of the members as well as their presence. A plain read has
  // no pendingSave member.
  EXPECT_EQ(keys, (std::vector<std::string>{"project", "enabled", "description", "url", "configurations", "available",
                                             "canSign", "reason"}));
  EXPECT_EQ(answer["enabled"], true);
  EXPECT_EQ(answer["description"], "Signing Tool");
  // The project stores this as the single text "Release; ReleaseSetup"; the answer splits it at
  // the semicolon and drops the blank.
  EXPECT_EQ(answer["configurations"], rtl::TJson::array({"Release", "ReleaseSetup"}));
  EXPECT_EQ(answer["available"], rtl::TJson({{"configs", {"Debug", "Release", "ReleaseSetup"}}}));
  // This concerns the machine and not the project: signing is enabled for Tool, but no certificate
  // has been chosen in the settings.
  EXPECT_EQ(answer["canSign"], false);
  EXPECT_EQ(answer["reason"], "The certificate is missing for hardware token/HSM - please select it in the list (its SHA1 "
                              "thumbprint is stored).");
  EXPECT_EQ(GetProjectConfig("Tool").find('\n'), std::string::npos);  // compact
}

TEST_F(ProjectConfig, ChangesAreCheckedBeforeAnythingIsWritten) {
  OpenSigningGroup();
  // Answer is a std::string because one case builds its text at run time; the other cases use
  // literals.
  struct Case {
    const char* Changes;
    std::string Answer;
  };
  // A raw literal ends only where a parenthesis is directly followed by a quote. The one after
  // ReleaseSetup is followed by a full stop and so belongs to the text.
  const std::string base = R"("base" is the common base of all configurations and is not built on its own (buildable: Debug, Release, ReleaseSetup).)";
  // Problems are collected, not reported one at a time. A single problem is repeated in the error
  // text, while two or more give only their number there and the details in errors. For example,
  // the list with Release, 7, base and Nope yields three problems, as only Release is acceptable.
  // Input that is not a JSON object gets no errors list.
  const Case cases[] = {
      {"{}", R"({"error":"Nothing was changed: Nothing to change - give at least one of enabled, description, url, configurations.","errors":["Nothing to change - give at least one of enabled, description, url, configurations."]})"},
      {R"({"enabled": "yes", "color": 1})",
       R"({"error":"Nothing was changed - 2 problems, see \"errors\".","errors":["\"enabled\" must be true or false.","Unknown member \"color\" - allowed: enabled, description, url, configurations."]})"},
      {R"({"description": null, "url": 5})",
       R"({"error":"Nothing was changed - 2 problems, see \"errors\".","errors":["\"description\" must be text (\"\" clears it).","\"url\" must be text (\"\" clears it)."]})"},
      {R"({"configurations": "Release"})",
       R"({"error":"Nothing was changed: \"configurations\" must be a list of configuration names.","errors":["\"configurations\" must be a list of configuration names."]})"},
      {R"({"configurations": []})",
       R"({"error":"Nothing was changed: \"configurations\" must not be empty - the Inkseal would load an empty list as \"Release\" (ZANT/Zant_Inkseal#2). To switch signing off, set enabled=false.","errors":["\"configurations\" must not be empty - the Inkseal would load an empty list as \"Release\" (ZANT/Zant_Inkseal#2). To switch signing off, set enabled=false."]})"},
      {R"({"configurations": ["Release", 7, "base", "Nope"], "enabled": false})",
       rtl::JsonToString(rtl::TJson{{"error", "Nothing was changed - 3 problems, see \"errors\"."},
                                    {"errors", {"\"configurations\" must contain names (text) only.", base,
                                                "The project has no buildable configuration \"Nope\" (buildable: Debug, "
                                                "Release, ReleaseSetup)."}}})},
      {"[1]", R"({"error":"The changes must be a JSON object with at least one of enabled, description, url, configurations."})"},
      {"{not json", R"({"error":"The changes must be a JSON object with at least one of enabled, description, url, configurations."})"},
  };
  for (const Case& c : cases) EXPECT_EQ(SetProjectConfig("Tool", c.Changes), c.Answer) << c.Changes;
  // Nothing of it reached the project.
  const TInksealProjectSettings s = LoadProjectSigningSettings(Project(FDir / "Signing/Tool/Tool.dproj"));
  // One refused request carried a valid enabled=false next to its faulty names. The value is still
  // true, so a request is applied as a whole or not at all.
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.Configurations, "Release; ReleaseSetup");
  EXPECT_EQ(SetProjectConfig("Viewer", "{}"), GetProjectConfig("Viewer"));  // the ambiguity comes first
}

TEST_F(ProjectConfig, ASuccessfulChange) {
  const std::string group = OpenSigningGroup();
  // Names are matched without regard to case or outer blanks: "release" and " Release " both
  // become Release and are kept once, then "DEBUG" becomes Debug. The order of first mention
  // stays, which gives Release;Debug.
  const rtl::TJson answer = Json(SetProjectConfig(
      "Apps/Viewer/Viewer.dproj",
      R"({"configurations": ["release", " Release ", "DEBUG"], "enabled": true, "description": "  Viewer  ", "url": ""})"));
  EXPECT_EQ(answer["project"], group + "/Apps/Viewer/Viewer.dproj");
  EXPECT_EQ(answer["enabled"], true);
  EXPECT_EQ(answer["description"], "Viewer");
  // An empty text is a valid value that clears the field, whereas null is refused as not being
  // text.
  EXPECT_EQ(answer["url"], "");
  EXPECT_EQ(answer["configurations"], rtl::TJson::array({"Release", "Debug"}));  // as the project writes them, once
  // The change is in the open project but not yet in its file. Only the answer to a change says
  // so; the read below has no such member.
  EXPECT_EQ(answer["pendingSave"], true);
  const TInksealProjectSettings s = LoadProjectSigningSettings(Project(group + "/Apps/Viewer/Viewer.dproj"));
  EXPECT_EQ(s.Configurations, "Release;Debug");
  EXPECT_FALSE(Json(GetProjectConfig("Apps/Viewer/Viewer")).contains("pendingSave"));
}

TEST_F(ProjectConfig, RefusedWhileAModalDialogOrACaptureIsActive) {
  OpenSigningGroup();
  // Declared outside the inner block so that the answer outlives the dialog and can be checked
  // afterwards.
  std::string during;
  {
    auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
      // This runs while ShowMessage is still in its modal loop, which is the very state that must
      // be refused.
      during = SetProjectConfig("Tool", R"({"enabled": false})");
      vcl::ClickButton(form, "OK");
    });
    vcl::ShowMessage("Busy");
  }
  const std::string refusal = R"({"error":"A modal IDE dialog is open - an open Inkseal project dialog would overwrite the change when it closes. Close it and try again."})";
  EXPECT_EQ(during, refusal);
  // A held mouse capture counts like an open dialog and gets the same refusal.
  vcl::SetCapture(FIde.Ide().MainForm()->Handle());
  EXPECT_EQ(SetProjectConfig("Tool", R"({"enabled": false})"), refusal);
  vcl::ReleaseCapture();
  EXPECT_TRUE(LoadProjectSigningSettings(Project(FDir / "Signing/Tool/Tool.dproj")).Enabled);
  // The same request goes through once the capture is released, so the refusals came from the
  // state of the IDE and not from the request.
  EXPECT_EQ(Json(SetProjectConfig("Tool", R"({"enabled": false})"))["enabled"], false);
}

TEST_F(ProjectConfig, ServiceObjectAnswersAllThreeInterfaces) {
  rtl::TManualClockScope clock;
  rtl::IntfPtr<IInksealService> service = CreateInksealService();
  rtl::IntfPtr<IInksealUnattended> unattended;
  rtl::IntfPtr<IInksealProjectConfig> config;
  rtl::IntfPtr<IInksealService> back;
  // The queries form a chain from service to unattended to config and back, so each interface is
  // reached from another one and not always from the first.
  ASSERT_TRUE(rtl::Supports(service, unattended));
  ASSERT_TRUE(rtl::Supports(unattended, config));
  ASSERT_TRUE(rtl::Supports(config, back));
  EXPECT_EQ(back.get(), service.get());
  // Interface pointers to one object can differ in address, since each base may have its own place
  // in it. Casting both to the class makes them comparable.
  EXPECT_EQ(static_cast<TInksealService*>(back.get()), static_cast<TInksealService*>(config.get()));

  // Counts the progress dialogs from here on: the unattended calls must show none, the attended
  // one exactly one.
  inksealtest::TProgressDriver driver;
  std::string reason;
  EXPECT_FALSE(service->CanSign(reason));
  // The target does not exist either, but the configuration is checked first. The same call
  // reports the missing target once signing is set up.
  EXPECT_EQ(unattended->SignFileUnattended(FDir / "none.exe", "", "", reason), csoNotConfigured);
  EXPECT_EQ(reason, "The certificate is missing for hardware token/HSM - please select it in the list (its SHA1 thumbprint "
                    "is stored).");
  TInksealSettings s = TInksealSettings::Defaults();
  s.Provider = cspCertificateFile;
  s.TokenCertFile = Touch(FDir / "code.pfx");
  s.SignToolPath = FakeTool(FDir / "sdk", "out signed\\n\n");
  s.VerifyAfterSign = false;
  SaveInksealSettings(s);
  // The service was created before these settings were saved and still sees them, so they are not
  // fixed at its creation.
  EXPECT_TRUE(service->CanSign(reason));
  // The text of the earlier refusal was still in the variable; a successful check clears it.
  EXPECT_EQ(reason, "");
  EXPECT_EQ(unattended->SignFileUnattended(FDir / "none.exe", "", "", reason), csoTargetMissing);
  EXPECT_EQ(driver.Seen.Dialogs, 0);
  // The trailing underscore is needed because signed is a C++ keyword.
  const TCodeSignOutcome signed_ = service->SignFile(Touch(FDir / "App.exe", "MZ"), "", "");
  EXPECT_EQ(static_cast<int>(signed_), 0);
  EXPECT_EQ(driver.Seen.Dialogs, 1);
  EXPECT_EQ(config->GetProjectConfig("Tool"), R"({"error":"No project group is open."})");
}

}  // namespace
