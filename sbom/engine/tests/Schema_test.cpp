// Generated documents checked against the official CycloneDX 1.7 JSON schema (the npm validator in tests/schema).
#include <gtest/gtest.h>

#include "Project.h"
#include "EngineTest.h"
#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "win/CommandLine.h"
#include "win/Process.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

// Packages and libraries as the analysis units report them.
class TRichSteps : public TAnalysisSteps {
 public:
  size_t PackageCount(const TProject&) override { return 1; }
  void ScanImports(TProject& project, const std::string&) override {
    project.DLLList() = sbomtest::DllList({
        {"kernel32.dll", "", "", "", "", "", dcWindows},
        {"borlndmm.dll", "", "37.0.1.2", "Embarcadero Technologies", "", "", dcDelphi},
        {"libcrypto-3.dll", SBOM_FIXTURE_APP, "3.1.0.0", "OpenSSL Project", "(c) OpenSSL", "OpenSSL", dcThirdParty},
        {"unknown.dll", "", "", "", "", "", dcUnknown},
    });
  }
  void AddPackageComponents(const TProject&, rtl::TJson& components, bool) override {
    components.push_back({{"type", "library"},
                          {"bom-ref", "pkg:github/acme/json-kit@1.2.0"},
                          {"name", "json-kit"},
                          {"version", "1.2.0"},
                          {"purl", "pkg:github/acme/json-kit@1.2.0"}});
  }
  std::vector<std::string> PackagePurls(const TProject&) override { return {"pkg:github/acme/json-kit@1.2.0"}; }
};

struct TValidatorRun {
  int ExitCode = -1;
  std::string Output;
};

TValidatorRun RunValidator(const std::vector<std::string>& files) {
  std::string schemaDir = SBOM_SCHEMA_DIR;
  if (!rtl::DirectoryExists(schemaDir + "/node_modules")) return {-1, "node_modules missing: run npm ci in " + schemaDir};
  std::vector<std::string> args = {schemaDir + "/validate.cjs"};
  args.insert(args.end(), files.begin(), files.end());
  win::TCaptureOptions options;
  options.WorkingDirectory = schemaDir;
  win::TProcessCapture run = win::RunProcessCapture(win::BuildCommandLine("node", args), 300000, options);
  if (!run.Started) return {-1, "node did not start: " + run.ErrorMessage};
  return {int(run.ExitCode), run.Output};
}

class CycloneDxSchema : public sbomtest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    FEnv.Set("BDS", FDir.Path());
  }

  std::string Generate(const std::string& name, const std::function<void(TSBOMGenerationSettings&)>& change,
                       bool withRefs) {
    std::string dir = FDir / name;
    rtl::ForceDirectories(dir);
    std::string file = sbomtest::PrepareProject(dir, "App", "App");
    TSBOMGenerationSettings settings = ReadProjectSettings(file);
    change(settings);
    TProject project(file, true);
    if (withRefs) {
      project.AddExternalRef("vcs", "https://git.example/acme/app.git");
      project.AddExternalRef("website", "https://acme.example/app");
    }
    project.AfterCompile("Win64", "Release", settings);
    EXPECT_TRUE(project.SBOMWritten()) << TLogLines::All();
    return project.SBOMFile();
  }

};

TEST_F(CycloneDxSchema, GeneratedDocumentsValidate) {
  SetAnalysisSteps(std::make_unique<TRichSteps>());
  std::string rich = Generate(
      "rich",
      [](TSBOMGenerationSettings& s) {
        s.NameFromFileInfo = false;
        s.ProjectName = "Fixture App+ (Ünïcode) #1";
        s.Namespace = "Acme Tools/Sub Unit";
        s.Ecosystem = "NuGet";
        s.ProjectVersion = "2.0 beta@1";
        s.VersionFromFileInfo = false;
      },
      true);
  SetAnalysisSteps(nullptr);
  std::string bare = Generate(
      "bare",
      [](TSBOMGenerationSettings& s) {
        s = TSBOMGenerationSettings{};
        s.Enabled = true;
        s.CompanyFromFileInfo = false;
      },
      false);
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(rich));
  ASSERT_EQ(doc["components"].size(), 4u);
  EXPECT_EQ(doc["metadata"]["component"]["purl"],
            "pkg:nuget/Acme_Tools/Sub_Unit/Fixture_App%2B_%28%C3%9Cn%C3%AFcode%29_%231@2.0%20beta%401");

  TValidatorRun run = RunValidator({rich, bare});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
}

TEST_F(CycloneDxSchema, DocumentsWithReferencedAndEmbeddedModulesValidate) {
  std::string modules = FDir / "modules";
  rtl::ForceDirectories(modules);
  for (const char* name : {"BarLib", "FooLib", "NoSerial"})
    sbomtest::CopyFile(std::string(SBOM_FIXTURES) + "/modules/" + name + ".cdx.json",
                       modules + "/" + name + ".cdx.json");
  SetPathOverrides(modules, "");
  auto withModules = [](bool reference, bool bsi) {
    return [=](TSBOMGenerationSettings& s) {
      s.ExternalPackages = "FooLib;BarLib;NoSerial";
      s.ReferenceModuleSboms = reference;
      s.BsiProfile = bsi;
    };
  };
  std::string linked = Generate("linked", withModules(true, true), false);
  std::string embedded = Generate("embedded", withModules(false, false), false);
  EXPECT_TRUE(TLogLines::Contains("[ExternalModules] referenced FooLib by BOM-Link")) << TLogLines::All();
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(embedded));
  EXPECT_GE(doc["components"].size(), 6u);
  TValidatorRun run = RunValidator({linked, embedded});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
}

// Package components of every source, with evidence, suppliers, references and BSI properties, and a second
// package of the same purl.
TEST_F(CycloneDxSchema, PackageComponentsValidate) {
  std::string root = FDir / "tree";
  FEnv.Set("BDS", sbomtest::CopyPackagesTree(root));
  SetPathOverrides("", root + "/virtual");
  rtl::ForceDirectories(root + "/libs2/Plain Lib");
  sbomtest::WriteText(root + "/libs2/Plain Lib/Twin.pas", "unit Twin;");
  std::string project = sbomtest::WritePackagesProject(
      root, {"Main", "System", "IdGlobal", "JsonKit", "Acme.Core", "TMS.Core", "Described.Unit", "Plain", "Virt",
             "Twin", "App"},
      {"project", "ide/37.0/source/rtl/sys", "ide/37.0/source/indy10/Core", "CatalogRepository/JsonKit/2.1/Source",
       "libs/Acme/Source", "libs/TMSCore/Source/Win64", "libs/Described", "libs/Plain Lib/Source/Win64/Release",
       "libs/Virtualised/src", "libs2/Plain Lib"},
      {{"Enabled", "True"}, {"IncludeEvidence", "True"}, {"BsiProfile", "True"}, {"ManufacturerName", "Acme"}});
  TProject generation(project, true);
  generation.AfterCompile("Win64", "Release");
  ASSERT_TRUE(generation.SBOMWritten()) << TLogLines::All();
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(generation.SBOMFile()));
  EXPECT_EQ(doc["components"].size(), 9u);
  TValidatorRun run = RunValidator({generation.SBOMFile()});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
}

TEST_F(CycloneDxSchema, TheValidatorRejectsADocumentOutsideTheSchema) {
  std::string file = Generate("broken", [](TSBOMGenerationSettings&) {}, false);
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(file));
  doc["version"] = "1";
  doc["metadata"]["component"]["type"] = "program";
  sbomtest::WriteText(file, rtl::JsonToString(doc, true));
  TValidatorRun run = RunValidator({file});
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_NE(run.Output.find("/version"), std::string::npos) << run.Output;
}

}  // namespace
