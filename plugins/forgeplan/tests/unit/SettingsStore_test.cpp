// Profile storage in the open projects' files through the IDE, and the checks of stored profiles against the
// projects of the group.
#include "Zant.Forgeplan.SettingsStore.h"

#include "ForgeplanTest.h"
#include "Zant.Forgeplan.SettingsXml.h"

namespace forgeplantest {
namespace {

using namespace zant::forgeplan;

// Runs a settings store against the test IDE, with a fresh project group opened before each test.
// Settings objects travel through the IDE's project file storage into a named XML section of an
// open project or group, and come back from there with a list of messages. The tests look at that
// section, at the modified flag and, once the project itself has been saved, at the file on disk.
// The later tests turn to the checks, which compare profiles with the configurations, platforms
// and projects that really exist and return one line per problem.
class Store : public TForgeplanTest {
 protected:
  void SetUp() override { OpenGroup(); }
  // The file name is relative to the test folder and must belong to an open project, because the
  // lookup result is dereferenced at once.
  bool Modified(const std::string& fileName) { return FIde.Projects().FindProject(Path(fileName))->Modified(); }
  // When there is no section the node is empty and converts to false; the checks for a removed
  // section depend on that.
  pugi::xml_node Section(const IntfPtr<ota::IOTAModule>& module) {
    return Service<ota::IOTAProjectFileStorage>()->GetProjectStorageNode(module, kSectionName, false);
  }
  TSettingsStore FStore;
};

TEST_F(Store, SettingsGoIntoTheProjectFileAndComeBackAfterReopening) {
  IntfPtr<ota::IOTAProject> app = Project("App.dproj");
  TProjectSettings s;
  // A project without a section is a normal case: no message, empty settings and schema 1.
  EXPECT_TRUE(FStore.LoadProject(app, s).empty());
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.SchemaVersion(), 1);
  s.AddProfile("Release")->SetCell("Win64", "Release", true);
  s.SetHasVersion(true);
  s.SetVersion({2, 0, 0, 7});
  s.SetCountBuild(cbPerRun);
  FStore.SaveProject(app, s);
  EXPECT_TRUE(Modified("App/App.dproj"));
  // The store works on the open project, so the project has to be saved before its file is read
  // from disk.
  ASSERT_TRUE(app->Save(false, false));
  EXPECT_NE(rtl::ReadFileText(Path("App/App.dproj")).find("<ZantForgeplan Version=\"1\">"), std::string::npos);

  // Closing and reopening makes the second load come from the file instead of the project object
  // still in memory. The project is looked up again because app belongs to the closed group.
  ASSERT_TRUE(FIde.Projects().CloseAll(true));
  OpenGroup();
  TProjectSettings back;
  EXPECT_TRUE(FStore.LoadProject(Project("App.dproj"), back).empty());
  ASSERT_EQ(back.Profiles().size(), 1u);
  EXPECT_TRUE(back.Profiles()[0]->HasCell("Win64", "Release"));
  EXPECT_EQ(back.Version(), (TBuildVersion{2, 0, 0, 7}));
  EXPECT_EQ(back.CountBuild(), cbPerRun);
}

TEST_F(Store, EmptySettingsRemoveTheSectionAndLeaveAFileWithoutOneAlone) {
  IntfPtr<ota::IOTAProject> app = Project("App.dproj");
  // Taken before anything is stored, as the baseline for the comparison after the section has come
  // and gone.
  const std::string original = rtl::ReadFileText(Path("App/App.dproj"));
  TProjectSettings empty;
  FStore.SaveProject(app, empty);
  EXPECT_FALSE(Modified("App/App.dproj")) << "nothing to store, nothing stored";

  TProjectSettings s;
  // One flag is enough to make the settings count as not empty, so a section is written.
  s.SetDisableIdeAutoInc(true);
  FStore.SaveProject(app, s);
  ASSERT_TRUE(app->Save(false, false));
  EXPECT_TRUE(Section(app));
  FStore.SaveProject(app, empty);
  EXPECT_FALSE(Section(app));
  EXPECT_TRUE(Modified("App/App.dproj"));
  ASSERT_TRUE(app->Save(false, false));
  // The whole text is compared, so a leftover empty parent element or changed white space would
  // fail here too.
  EXPECT_EQ(rtl::ReadFileText(Path("App/App.dproj")), original) << "the file is as it was before the section came";

  TGroupSettings group;
  group.SetOverrideCountBuild(true);
  FStore.SaveGroup(Group(), group);
  EXPECT_TRUE(Section(Group()));
  FStore.SaveGroup(Group(), TGroupSettings());
  EXPECT_FALSE(Section(Group()));
}

TEST_F(Store, ASectionOfANewerSchemaIsReadButNeverOverwritten) {
  IntfPtr<ota::IOTAProject> tool = Project("Tool.dproj");
  // The section is built by hand because the store itself writes schema 1.
  pugi::xml_node section = Service<ota::IOTAProjectFileStorage>()->AddNewSection(tool, kSectionName, false);
  section.append_attribute("Version").set_value("2");
  section.append_child("Profile").append_attribute("Name").set_value("Release");
  TProjectSettings s;
  const Lines messages = FStore.LoadProject(tool, s);
  // The newer schema gives a message, not an exception: the profile is still read, and only saving
  // is barred through CanSave.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(s.Profiles().size(), 1u);
  EXPECT_FALSE(s.CanSave());
  const std::string newer =
      "The Forgeplan settings in Tool.dproj were written by a newer Forgeplan (schema 2, this one writes 1) and are not "
      "overwritten.";
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { FStore.SaveProject(tool, s); }), newer);
  // WriteBlocker returns the text that SaveProject raises. With true as second argument the same
  // schema 2 blocks nothing.
  EXPECT_EQ(FStore.WriteBlocker(tool, false, 2), newer);
  EXPECT_EQ(FStore.WriteBlocker(tool, true, 2), "");
  // The same refusal now comes in German, so the text is chosen when the error is raised.
  zant::plugin::SetGermanUI(true);
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { FStore.SaveProject(tool, s); }),
            "Die Forgeplan-Einstellungen in Tool.dproj stammen von einem neueren Forgeplan (Schema 2, dieser schreibt 1) "
            "und werden nicht ueberschrieben.");
  // The refused saves must have left the section as it was, schema number included.
  EXPECT_EQ(std::string(section.attribute("Version").value()), "2");
}

TEST_F(Store, SavingRewritesTheWholeSectionFromWhatWasRead) {
  IntfPtr<ota::IOTAProject> app = Project("App.dproj");
  // This section has no Version attribute. That alone causes no message; only the unknown element
  // does.
  pugi::xml_node section = Service<ota::IOTAProjectFileStorage>()->AddNewSection(app, kSectionName, false);
  section.append_child("Profile").append_attribute("Name").set_value("Release");
  section.append_child("Extra");
  TProjectSettings s;
  EXPECT_EQ(FStore.LoadProject(app, s), (Lines{"Unknown element <Extra> ignored."}));
  // The settings object has no place for unknown elements, so Extra is lost on saving while the
  // profile survives.
  FStore.SaveProject(app, s);
  EXPECT_FALSE(Section(app).child("Extra"));
  EXPECT_TRUE(Section(app).child("Profile"));
}

TEST_F(Store, WithoutTheIdesFileStorageNothingIsLoadedOrSaved) {
  FIde.Ide().SetServiceEnabled(ota::IOTAProjectFileStorage::IID, false);
  TProjectSettings s;
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { FStore.LoadProject(Project("App.dproj"), s); }),
            "The IDE does not offer project file storage.");
  // With a profile in it the object is not empty, so there is something to store when the save
  // fails.
  s.AddProfile("Release");
  EXPECT_EQ(zant::test::MessageOf<EForgeplanError>([&] { FStore.SaveProject(Project("App.dproj"), s); }),
            "The IDE does not offer project file storage.");
}

TEST_F(Store, GroupItemsNameProjectsRelativeToTheGroupFile) {
  IntfPtr<ota::IOTAProjectGroup> group = Group();
  EXPECT_EQ(FStore.RelativeProjectPath(group, Project("App.dproj")), "App\\App.dproj");
  EXPECT_EQ(FStore.RelativeProjectPath(group, Project("Zant_Corehub.dproj")), "Host\\Zant_Corehub.dproj");
  struct Case {
    const char* Path;
    const char* Found;
  };
  // Case, outer blanks and forward slashes do not matter, and ".." is resolved. A bare "App.dproj"
  // finds nothing, because the project lies in a subfolder of the group's folder.
  const Case cases[] = {
      {"App\\App.dproj", "App.dproj"},       {"app\\APP.DPROJ", "App.dproj"}, {" Tool/Tool.dproj ", "Tool.dproj"},
      {"Host\\..\\App\\App.dproj", "App.dproj"}, {"Gone\\Gone.dproj", ""},      {"App.dproj", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    IntfPtr<ota::IOTAProject> found = FStore.FindGroupProject(group, c.Path);
    // A project that was not found becomes an empty string, which is what an empty Found stands
    // for.
    EXPECT_EQ(found ? rtl::ExtractFileName(found->GetFileName()) : std::string(), c.Found);
  }
  EXPECT_FALSE(FStore.FindGroupProject(group, Path("App/App.dproj"))) << "a full path is no relative path";
}

TEST_F(Store, StaleCellsAreListedConfigurationFirst) {
  TProjectSettings s;
  TProjectProfile* p = s.AddProfile("Odd");
  p->SetCell("Win32", "Base", true);
  p->SetCell("Win64", "Gone", true);
  // The one valid cell; it must not produce a line.
  p->SetCell("Win32", "Release", true);
  p->SetCell("Android", "Debug", true);
  // Win64/Gone is wrong twice and gets two lines, configuration before platform. Android/Debug
  // gets only the line about the unsupported platform, not a second one about it not being
  // enabled.
  EXPECT_EQ(FStore.CheckProject(Project("Tool.dproj"), s),
            (Lines{
                "Profile \"Odd\": \"Base\" is the common base of all configurations and is not built on its own (cell Win32/Base).",
                "Profile \"Odd\": configuration \"Gone\" does not exist (cell Win64/Gone).",
                "Profile \"Odd\": platform \"Win64\" is not enabled in the project (cell Win64/Gone).",
                "Profile \"Odd\": the project does not support platform \"Android\" (cell Android/Debug).",
            }));
  EXPECT_TRUE(FStore.CheckProject(Project("Tool.dproj"), TProjectSettings()).empty());
}

TEST_F(Store, StaleGroupItemsAreListedAndTheOthersStillChecked) {
  TProjectSettings app;
  app.AddProfile("Release");
  // The group check looks up profile names in the settings stored with each project, so these must
  // be stored first. Tool gets none and therefore lacks "Release".
  FStore.SaveProject(Project("App.dproj"), app);
  TGroupSettings g;
  TGroupProfile* all = g.AddProfile("All");
  all->SetProfileFor("Gone\\Gone.dproj", "Release");
  all->SetProfileFor("App\\App.dproj", "Debug");
  all->SetProfileFor("Tool\\Tool.dproj", "Release");
  // Profile names match regardless of case: "release" finds the stored "Release", so "Fine" adds
  // no line.
  g.AddProfile("Fine")->SetProfileFor("App\\App.dproj", "release");
  EXPECT_EQ(FStore.CheckGroup(Group(), g), (Lines{
                                               "Group profile \"All\": project Gone\\Gone.dproj is not in the group.",
                                               "Group profile \"All\": project App\\App.dproj has no profile \"Debug\".",
                                               "Group profile \"All\": project Tool\\Tool.dproj has no profile \"Release\".",
                                           }));
  EXPECT_TRUE(FStore.CheckGroup(Group(), TGroupSettings()).empty());
}

}  // namespace
}  // namespace forgeplantest
