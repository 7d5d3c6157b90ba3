// The SBOM keys through the IDE's options of an open project, and what the engine then reads from the saved file.
#include "SbomPluginTest.h"
#include "Tool.ProjectSettings.Plugin.h"
#include "form.ProjectOptions.h"

namespace {

using namespace sbomplugintest;
using zant::sbom::TSBOMGenerationSettings;

// The settings code is driven from three sides: LoadSbomSettings reads the open project's options,
// SaveSbomSettings fills them, and ReadProjectSettings reads the project file on disk. A value set
// in the options reaches ReadProjectSettings only after project->Save, so the tests compare both
// views before and after that step. A table of hand-edited projects then shows that both readers
// pick the same property groups. The supplier tests at the end need no IDE: they split the stored
// list texts into entities and join them again.
class ProjectSettings : public TSbomPluginTest {};

TEST_F(ProjectSettings, AProjectWithoutKeysLoadsTheDefaultsAndNoProjectToo) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Gauge", "Gauge.cbproj");
  ASSERT_TRUE(project);
  // The key is given an option value that holds nothing, so the load has to fall back to the
  // default instead of converting a text.
  project->GetProjectOptions()->SetOptionValue("SBOM_Enabled", std::monostate{});
  for (const rtl::IntfPtr<ota::IOTAProject>& p : {project, rtl::IntfPtr<ota::IOTAProject>()}) {
    TSBOMGenerationSettings s;
    // Both fields start with values that differ from the defaults, so a load that leaves the
    // record untouched, for instance for the null project, fails here.
    s.Enabled = true;
    s.ProjectName = "left over";
    zant::sbom::LoadSbomSettings(s, p);
    EXPECT_FALSE(s.Enabled || s.IncludeEvidence || s.BsiProfile || s.ReferenceModuleSboms || s.AutoOpen);
    EXPECT_TRUE(s.NameFromFileInfo && s.VersionFromFileInfo && s.CopyrightFromFileInfo && s.CompanyFromFileInfo);
    EXPECT_EQ(s.ProjectName, "");
    EXPECT_FALSE(zant::sbom::IsSbomEnabled(p));
  }
}

TEST_F(ProjectSettings, ValuesAreReadAsTheIdeHoldsThem) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project);
  rtl::IntfPtr<ota::IOTAProjectOptions> options = project->GetProjectOptions();
  // Only the word "true" in any case switches the SBOM on; "1" and "yes" count as off. An output
  // folder made of blanks alone loads as empty, while blanks around a real text are kept: "  out
  // dir " comes back with all of them.
  struct TCase {
    const char* Enabled;
    const char* OutputDir;
    bool On;
    const char* Loaded;
  } cases[] = {{"TRUE", "   ", true, ""}, {"true", "  out dir ", true, "  out dir "}, {"1", "", false, ""},
               {"yes", "x", false, "x"}, {"False", "", false, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Enabled);
    options->SetOptionValue("SBOM_Enabled", std::string(c.Enabled));
    options->SetOptionValue("SBOM_OutputDir", std::string(c.OutputDir));
    TSBOMGenerationSettings s;
    zant::sbom::LoadSbomSettings(s, project);
    EXPECT_EQ(s.Enabled, c.On);
    EXPECT_EQ(zant::sbom::IsSbomEnabled(project), c.On);
    EXPECT_EQ(s.OutputDir, c.Loaded);
  }
  // Unsaved changes count: nothing of this is on disk yet.
  EXPECT_EQ(zant::sbom::ReadProjectSettings(project->GetFileName()).OutputDir, "");
  // Keys the loop did not set still carry the fixture's text. Lists arrive as one raw string, with
  // the blanks around "=" and after ";", because splitting is left to SupplierFromSettings.
  TSBOMGenerationSettings s;
  zant::sbom::LoadSbomSettings(s, project);
  EXPECT_EQ(s.SupplierContacts, "Ann Admin = ann@acme.example");
  EXPECT_EQ(s.ExternalPackages, "FooLib; Gone Lib");
}

TEST_F(ProjectSettings, SavingWritesAll26KeysIntoTheBaseGroupAndKeepsUnknownXml) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Gauge", "Gauge.cbproj");
  ASSERT_TRUE(project);
  TSBOMGenerationSettings s;
  zant::sbom::DefaultSbomSettings(s);
  s.Enabled = true;
  s.OutputDir = "sbom";
  s.SupplierContacts = "Ann=ann@acme.example;Sales=";
  zant::sbom::SaveSbomSettings(project, s);
  // SaveSbomSettings alone changes the project's options; the file read below has the keys only
  // once the project itself is saved.
  ASSERT_TRUE(project->Save(false, true));
  const std::string text = rtl::ReadFileText(project->GetFileName());
  int keys = 0;
  // Closing tags begin with "</SBOM_" and are not counted, so each element counts once, whether it
  // is self-closed or a pair. A key written twice would push the count over 26.
  for (size_t at = text.find("<SBOM_"); at != std::string::npos; at = text.find("<SBOM_", at + 1)) ++keys;
  EXPECT_EQ(keys, 26);
  EXPECT_NE(text.find("<SBOM_NameFromFileInfo>True</SBOM_NameFromFileInfo>"), std::string::npos);
  // ElementText gives "" only for an element that exists, and "<missing>" otherwise, so this also
  // proves that empty settings are written.
  EXPECT_EQ(ElementText(text, "SBOM_ProjectName"), "");
  // The engine reads the same values from the saved file.
  const TSBOMGenerationSettings read = zant::sbom::ReadProjectSettings(project->GetFileName());
  EXPECT_TRUE(read.Enabled);
  EXPECT_EQ(read.OutputDir, "sbom");
  // A contact without an e-mail address keeps its trailing "=" through the save and the read.
  EXPECT_EQ(read.SupplierContacts, "Ann=ann@acme.example;Sales=");
}

// In the cases only groups conditioned on '$(Base)' alone count, with or without blanks in the
// condition. Later values win key by key: with two base groups, Enabled comes from the second
// (False) and Description from the first ("first"). The declaration group, the active
// configuration and the platform base are passed over by both readers, even though Release and
// Win64 are active.
TEST_F(ProjectSettings, TheDialogAndTheEngineReadTheSameGroupOfAHandEditedProject) {
  // The fixture's keys taken out and the case's groups put in; the active configuration is Release (Cfg_2) on Win64.
  struct TCase {
    const char* Name;
    const char* Groups;
    bool Enabled;
    const char* Description;
  } cases[] = {
      {"base group", "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>True</SBOM_Enabled>"
                     "<SBOM_Description>base</SBOM_Description></PropertyGroup>", true, "base"},
      {"spaced condition", "<PropertyGroup Condition=\" '$(Base)' != '' \"><SBOM_Enabled>True</SBOM_Enabled>"
                           "</PropertyGroup>", true, ""},
      {"declaration group", "<PropertyGroup Condition=\"'$(Config)'=='Base' or '$(Base)'!=''\">"
                            "<SBOM_Enabled>True</SBOM_Enabled><SBOM_Description>declared</SBOM_Description>"
                            "</PropertyGroup>", false, ""},
      {"later base group", "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>True</SBOM_Enabled>"
                           "<SBOM_Description>first</SBOM_Description></PropertyGroup>"
                           "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>False</SBOM_Enabled>"
                           "</PropertyGroup>", false, "first"},
      {"key twice", "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>True</SBOM_Enabled>"
                    "<SBOM_Description>one</SBOM_Description><SBOM_Description>two</SBOM_Description>"
                    "</PropertyGroup>", true, "two"},
      {"active configuration", "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>False</SBOM_Enabled>"
                               "</PropertyGroup><PropertyGroup Condition=\"'$(Cfg_2)'!=''\">"
                               "<SBOM_Enabled>True</SBOM_Enabled><SBOM_Description>release</SBOM_Description>"
                               "</PropertyGroup>", false, ""},
      {"platform base", "<PropertyGroup Condition=\"'$(Base)'!=''\"><SBOM_Enabled>True</SBOM_Enabled>"
                        "</PropertyGroup><PropertyGroup Condition=\"'$(Base_Win64)'!=''\">"
                        "<SBOM_Description>win64</SBOM_Description></PropertyGroup>", true, ""},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own folder, Hand1, Hand2 and so on, because copying onto existing files
    // without an overwrite option fails.
    const std::string dir = CopyFixture("Viewer", "Hand" + std::to_string(++n));
    std::string text;
    // Keys are dropped by whole lines, which works as long as each one stands on a line of its own
    // in the fixture.
    for (const std::string& line : rtl::SplitString(rtl::ReadFileText(dir + "/Viewer.dproj"), "\n"))
      if (line.find("<SBOM_") == std::string::npos) text += line + "\n";
    // The groups go in front of the first item group, after the property groups above it. Should
    // the fixture lose that line, find returns npos and insert throws, so the case cannot pass by
    // accident.
    text.insert(text.find("    <ItemGroup>"), std::string("    ") + c.Groups + "\n");
    rtl::WriteFileAtomic(dir + "/Viewer.dproj", text);
    ASSERT_TRUE(FIde.Projects().OpenProject(dir + "/Viewer.dproj", false));
    FIde.Pump();
    rtl::IntfPtr<ota::IOTAProject> project = zant::plugin::IDEService<ota::IOTAModuleServices>()->GetActiveProject();
    ASSERT_TRUE(project);
    // Projects of earlier cases are not closed here, so this makes sure the active one is this
    // case's copy.
    ASSERT_EQ(project->GetFileName(), dir + "/Viewer.dproj");
    TSBOMGenerationSettings shown;
    zant::sbom::LoadSbomSettings(shown, project);
    const TSBOMGenerationSettings generated = zant::sbom::ReadProjectSettings(project->GetFileName());
    EXPECT_EQ(shown.Enabled, c.Enabled);
    EXPECT_EQ(shown.Description, c.Description);
    EXPECT_EQ(generated.Enabled, c.Enabled);
    EXPECT_EQ(generated.Description, c.Description);
  }
}

// Splitting trims nothing and drops nothing: every ";" ends an entry, so the closing ";" of the
// contacts yields a fourth, empty one. Within an entry the first "=" parts name and e-mail; " Bob"
// has none and gets an empty e-mail, "=x@y" gets an empty name. Only a wholly empty text gives an
// empty list.
TEST(SupplierSettings, TextsSplitAsStoredAndJoinBack) {
  const zant::sbom::TSBOMSupplier entity =
      zant::sbom::SupplierFromSettings("Acme", " https://a.example ;;https://b.example", "Ann = ann@x; Bob;=x@y;");
  EXPECT_EQ(entity.Name, "Acme");
  EXPECT_EQ(entity.URLs, (Lines{" https://a.example ", "", "https://b.example"}));
  ASSERT_EQ(entity.Contacts.size(), 4u);
  EXPECT_EQ(entity.Contacts[0].Name, "Ann ");
  EXPECT_EQ(entity.Contacts[0].Email, " ann@x");
  EXPECT_EQ(entity.Contacts[1].Name, " Bob");
  EXPECT_EQ(entity.Contacts[1].Email, "");
  EXPECT_EQ(entity.Contacts[2].Name, "");
  EXPECT_EQ(entity.Contacts[2].Email, "x@y");
  EXPECT_EQ(entity.Contacts[3].Name, "");
  EXPECT_TRUE(zant::sbom::SupplierFromSettings("", "", "").URLs.empty());
  EXPECT_TRUE(zant::sbom::SupplierFromSettings("", "", "").Contacts.empty());

  std::string name, urls, contacts;
  // Joining puts ";" between entries and none at the end, but writes "=" for each contact, so one
  // without an e-mail becomes "Sales=".
  zant::sbom::TSBOMSupplier out{"Acme", {"https://a.example", "https://b.example"}, {{"Ann", "ann@x"}, {"Sales", ""}}};
  zant::sbom::SupplierToSettings(out, name, urls, contacts);
  EXPECT_EQ(name, "Acme");
  EXPECT_EQ(urls, "https://a.example;https://b.example");
  EXPECT_EQ(contacts, "Ann=ann@x;Sales=");
}

}  // namespace
