// The SBOM keys through the IDE's options of an open project, and what the engine then reads from the saved file.
#include "SbomPluginTest.h"
#include "Tool.ProjectSettings.Plugin.h"
#include "form.ProjectOptions.h"

namespace {

using namespace sbomplugintest;
using zant::sbom::TSBOMGenerationSettings;

class ProjectSettings : public TSbomPluginTest {};

TEST_F(ProjectSettings, AProjectWithoutKeysLoadsTheDefaultsAndNoProjectToo) {
  rtl::IntfPtr<ota::IOTAProject> project = OpenProject("Gauge", "Gauge.cbproj");
  ASSERT_TRUE(project);
  project->GetProjectOptions()->SetOptionValue("SBOM_Enabled", std::monostate{});
  for (const rtl::IntfPtr<ota::IOTAProject>& p : {project, rtl::IntfPtr<ota::IOTAProject>()}) {
    TSBOMGenerationSettings s;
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
  ASSERT_TRUE(project->Save(false, true));
  const std::string text = rtl::ReadFileText(project->GetFileName());
  int keys = 0;
  for (size_t at = text.find("<SBOM_"); at != std::string::npos; at = text.find("<SBOM_", at + 1)) ++keys;
  EXPECT_EQ(keys, 26);
  EXPECT_NE(text.find("<SBOM_NameFromFileInfo>True</SBOM_NameFromFileInfo>"), std::string::npos);
  EXPECT_EQ(ElementText(text, "SBOM_ProjectName"), "");
  // The engine reads the same values from the saved file.
  const TSBOMGenerationSettings read = zant::sbom::ReadProjectSettings(project->GetFileName());
  EXPECT_TRUE(read.Enabled);
  EXPECT_EQ(read.OutputDir, "sbom");
  EXPECT_EQ(read.SupplierContacts, "Ann=ann@acme.example;Sales=");
}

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
  zant::sbom::TSBOMSupplier out{"Acme", {"https://a.example", "https://b.example"}, {{"Ann", "ann@x"}, {"Sales", ""}}};
  zant::sbom::SupplierToSettings(out, name, urls, contacts);
  EXPECT_EQ(name, "Acme");
  EXPECT_EQ(urls, "https://a.example;https://b.example");
  EXPECT_EQ(contacts, "Ann=ann@x;Sales=");
}

}  // namespace
