// Generated documents checked against the official CycloneDX 1.7 JSON schema (the npm validator in tests/schema).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Project.h"
#include "SBOM.DLLExports.h"
#include "Tools.ExternalModules.h"
#include "EngineTest.h"
#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Hash.h"
#include "rtl/Json.h"
#include "win/CommandLine.h"
#include "win/Environment.h"
#include "win/Process.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

// Packages and libraries as the analysis units report them.
class TRichSteps : public TAnalysisSteps {
 public:
  size_t PackageCount(const TProject&) override { return 1; }
  void ScanImports(TProject& project, const std::string&) override {
    // One library for each of four categories. Only libcrypto-3.dll names an existing file, the
    // fixture build output; the others have no path.
    project.DLLList() = sbomtest::DllList({
        {"kernel32.dll", "", "", "", "", "", dcWindows},
        {"borlndmm.dll", "", "37.0.1.2", "Embarcadero Technologies", "", "", dcDelphi},
        {"libcrypto-3.dll", SBOM_FIXTURE_APP, "3.1.0.0", "OpenSSL Project", "(c) OpenSSL", "OpenSSL", dcThirdParty},
        {"unknown.dll", "", "", "", "", "", dcUnknown},
    });
  }
  void AddPackageComponents(const TProject&, rtl::TJson& components, bool) override {
    // The bom-ref is the same string that PackagePurls returns, so a dependency built from that
    // list points at a component that exists in the document.
    components.push_back({{"type", "library"},
                          {"bom-ref", "pkg:github/acme/json-kit@1.2.0"},
                          {"name", "json-kit"},
                          {"version", "1.2.0"},
                          {"purl", "pkg:github/acme/json-kit@1.2.0"}});
  }
  std::vector<std::string> PackagePurls(const TProject&) override { return {"pkg:github/acme/json-kit@1.2.0"}; }
};

struct TValidatorRun {
  // Stays -1 when the validator could not be run, with the reason in Output. The tests expect 0 or
  // 1, so a missing node installation fails them instead of passing for a verdict.
  int ExitCode = -1;
  std::string Output;
};

TValidatorRun RunValidator(const std::vector<std::string>& files) {
  std::string schemaDir = SBOM_SCHEMA_DIR;
  if (!rtl::DirectoryExists(schemaDir + "/node_modules")) return {-1, "node_modules missing: run npm ci in " + schemaDir};
  // The script comes first, then the documents, so one node process checks them all and a single
  // exit code answers for the whole set.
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
    // Replaces a BDS value from the machine's own environment with the test's temporary folder, so
    // that an installed IDE does not influence the result. Derived fixtures and tests may set it
    // again; FEnv unwinds the settings in reverse.
    FEnv.Set("BDS", FDir.Path());
  }

  std::string Generate(const std::string& name, const std::function<void(TSBOMGenerationSettings&)>& change,
                       bool withRefs) {
    // The project is called App each time, so a folder per name keeps two documents of one test
    // from overwriting each other.
    std::string dir = FDir / name;
    rtl::ForceDirectories(dir);
    std::string file = sbomtest::PrepareProject(dir, "App", "App");
    TSBOMGenerationSettings settings = ReadProjectSettings(file);
    // The callback changes the settings after they were read from the project file, so its values
    // win over the keys stored there.
    change(settings);
    TProject project(file, true);
    // References have to be added before AfterCompile, which writes the document.
    if (withRefs) {
      project.AddExternalRef("vcs", "https://git.example/acme/app.git");
      project.AddExternalRef("website", "https://acme.example/app");
    }
    project.AfterCompile("Win64", "Release", settings);
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    // After a failure the caller still goes on with the returned path.
    EXPECT_TRUE(project.SBOMWritten()) << TLogLines::All();
    return project.SBOMFile();
  }

};

TEST_F(CycloneDxSchema, GeneratedDocumentsValidate) {
  SetAnalysisSteps(std::make_unique<TRichSteps>());
  std::string rich = Generate(
      "rich",
      [](TSBOMGenerationSettings& s) {
        // With NameFromFileInfo and VersionFromFileInfo off, the name and version given here are
        // used, and their spaces and special characters exercise the purl encoding checked below.
        s.NameFromFileInfo = false;
        s.ProjectName = "Fixture App+ (Ünïcode) #1";
        s.Namespace = "Acme Tools/Sub Unit";
        s.Ecosystem = "NuGet";
        s.ProjectVersion = "2.0 beta@1";
        s.VersionFromFileInfo = false;
      },
      true);
  // The stub steps serve the first document only; the bare one must not contain their package and
  // libraries.
  SetAnalysisSteps(nullptr);
  std::string bare = Generate(
      "bare",
      [](TSBOMGenerationSettings& s) {
        // Discards what was read from the project file, so the second document is generated from
        // default settings apart from the two lines below.
        s = TSBOMGenerationSettings{};
        s.Enabled = true;
        s.CompanyFromFileInfo = false;
      },
      false);
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(rich));
  // The json-kit package plus three of the four libraries: kernel32.dll is in the Windows category
  // and gets no component.
  ASSERT_EQ(doc["components"].size(), 4u);
  // In namespace and name a space turns into "_", while "+" becomes %2B, "#" %23 and "Ü" its two
  // UTF-8 bytes %C3%9C. The version keeps its space as %20 and its "@" as %40, so only the
  // separating "@" stays literal. The namespace's slash still divides segments, and the ecosystem
  // is lowercased.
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
    // The flags are captured by value because the returned lambda outlives the call to
    // withModules; references to its parameters would dangle.
    return [=](TSBOMGenerationSettings& s) {
      s.ExternalPackages = "FooLib;BarLib;NoSerial";
      s.ReferenceModuleSboms = reference;
      s.BsiProfile = bsi;
    };
  };
  std::string linked = Generate("linked", withModules(true, true), false);
  std::string embedded = Generate("embedded", withModules(false, false), false);
  // Schema validity alone would not show which way a module was taken in, so the log has to
  // confirm that FooLib was linked and not embedded.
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
  // The tree is copied before anything else is put below root, and its IDE folder then takes the
  // place of the BDS value from SetUp.
  FEnv.Set("BDS", sbomtest::CopyPackagesTree(root));
  SetPathOverrides("", root + "/virtual");
  rtl::ForceDirectories(root + "/libs2/Plain Lib");
  // This folder has the same last name as libs/Plain Lib but holds a different unit, which yields
  // the second package with an equal purl. It counts only because libs2/Plain Lib is also on the
  // search path below.
  sbomtest::WriteText(root + "/libs2/Plain Lib/Twin.pas", "unit Twin;");
  std::string project = sbomtest::WritePackagesProject(
      root, {"Main", "System", "IdGlobal", "JsonKit", "Acme.Core", "TMS.Core", "Described.Unit", "Plain", "Virt",
             "Twin", "App"},
      {"project", "ide/37.0/source/rtl/sys", "ide/37.0/source/indy10/Core", "CatalogRepository/JsonKit/2.1/Source",
       "libs/Acme/Source", "libs/TMSCore/Source/Win64", "libs/Described", "libs/Plain Lib/Source/Win64/Release",
       "libs/Virtualised/src", "libs2/Plain Lib"},
      {{"Enabled", "True"}, {"IncludeEvidence", "True"}, {"BsiProfile", "True"}, {"ManufacturerName", "Acme"}});
  TProject generation(project, true);
  // No settings are passed here, unlike in Generate, so the keys written into the .dproj decide
  // about evidence and the BSI profile.
  generation.AfterCompile("Win64", "Release");
  ASSERT_TRUE(generation.SBOMWritten()) << TLogLines::All();
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(generation.SBOMFile()));
  EXPECT_EQ(doc["components"].size(), 9u);
  TValidatorRun run = RunValidator({generation.SBOMFile()});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
}

// A whole generation through the export: a project (dproj and map) in the packages tree whose build output is a
// mingw-w64 PE file importing libraries that lie in a fake Windows, IDE, output and PATH layout, claimed by a
// virtual SBOM and by an external module.
class EndToEnd : public CycloneDxSchema {
 protected:
  void SetUp() override {
    CycloneDxSchema::SetUp();
    // A skip in SetUp also keeps the test body from running, so the tests never see a half-built
    // tree.
    if (std::string(SBOM_PE_FIXTURES).empty()) GTEST_SKIP() << "mingw-w64 cross compilers are missing";
    FRoot = FDir / "tree";
    FEnv.Set("BDS", sbomtest::CopyPackagesTree(FRoot));
    auto pe = [](const std::string& name) { return std::string(SBOM_PE_FIXTURES) + "/x64/" + name; };
    for (const char* folder : {"Windows/System32", "ide/37.0/bin64", "path", "modules"})
      rtl::ForceDirectories(FRoot + "/" + folder);
    sbomtest::CopyFile(pe("kernel32.dll"), FRoot + "/Windows/System32/kernel32.dll");
    sbomtest::CopyFile(pe("msvcrt.dll"), FRoot + "/Windows/System32/msvcrt.dll");
    sbomtest::CopyFile(pe("borlndmm.dll"), FRoot + "/ide/37.0/bin64/borlndmm.dll");
    sbomtest::CopyFile(pe("borlndmm.dll"), FRoot + "/ide/37.0/bin/rtl370.bpl");
    // Lies in no other folder of the layout, so it can be found only through PATH.
    sbomtest::CopyFile(pe("Beta.dll"), FRoot + "/path/Beta.dll");
    FProject = sbomtest::WritePackagesProject(
        FRoot, {"Main", "System", "Vcl.Forms", "IdGlobal", "JsonKit", "Acme.Core", "TMS.Core", "Plain", "Virt", "Gone",
                "App"},
        {"project", "ide/37.0/source/rtl/sys", "ide/37.0/source/vcl", "ide/37.0/source/indy10/Core",
         "CatalogRepository/JsonKit/2.1/Source", "libs/Acme/Source", "libs/TMSCore/Source/Win64",
         "libs/Plain Lib/Source/Win64/Release", "libs/Virtualised/src"},
        {{"Enabled", "True"}, {"IncludeEvidence", "True"}, {"ManufacturerName", "Acme Tools GmbH"},
         {"ManufacturerURLs", "https://acme.example"}, {"License", "MIT"}});
    // The build output goes to a folder of its own, given the Windows way.
    std::string dproj = sbomtest::ReadText(FProject);
    std::string group = "<PropertyGroup Condition=\"'$(Base)'!=''\">\r\n";
    // Relative to the project folder, so ..\out means FRoot/out. Files read with ReadText keep
    // their \r\n, which the search for the group line needs.
    dproj.insert(dproj.find(group) + group.size(), "    <DCC_ExeOutput>..\\out</DCC_ExeOutput>\r\n");
    sbomtest::WriteText(FProject, dproj);
    rtl::ForceDirectories(FRoot + "/out");
    sbomtest::CopyFile(FRoot + "/project/App.map", FRoot + "/out/App.map");
    // With map and executable gone from the project folder, a generation succeeds only if it
    // follows DCC_ExeOutput.
    rtl::DeleteFile(FRoot + "/project/App.map");
    rtl::DeleteFile(FRoot + "/project/App.exe");
    for (const char* dll : {"App.exe", "Alpha.dll", "Gamma.dll", "Helper.dll"})
      sbomtest::CopyFile(pe(dll), FRoot + "/out/" + dll);
    // The component entry Alpha.dll is what ties the imported library to this SBOM, while the name
    // in the metadata, Alpha Suite, is the one the library's component carries in the generated
    // document.
    sbomtest::WriteText(FRoot + "/virtual/alpha-suite.cdx.json",
                        R"({"bomFormat": "CycloneDX", "specVersion": "1.7", "version": 1,)"
                        R"( "metadata": {"component": {"type": "library", "name": "Alpha Suite"}},)"
                        R"( "components": [{"type": "library", "name": "Alpha.dll"}]})");
    sbomtest::CopyFile(std::string(SBOM_FIXTURES) + "/modules/FooLib.cdx.json", FRoot + "/modules/FooLib.cdx.json");
    // Assigns Gamma.dll to FooLib. Helper.dll, copied to the same output folder, is claimed by
    // nobody and so counts as the project's own library.
    WriteModuleMeta(FRoot + "/modules/FooLib.meta.json", "FooLib", {"Gamma.dll"});
    FEnv.Set("WINDIR", FRoot + "/Windows");
    // The real PATH is kept before it is replaced, because node has to be found on it later. The
    // replacement holds one folder only, so libraries installed on the machine cannot be picked
    // up.
    FPath = win::GetEnvironmentVariable("PATH");
    FEnv.Set("PATH", FRoot + "/path");
    SBOM_SetPaths(sbomtest::U16(FRoot + "/modules").c_str(), sbomtest::U16(FRoot + "/virtual").c_str());
  }

  // One generation; returns the SBOM file the export names.
  std::string Run() {
    // Zeroed, so the result reads as an empty string if the export writes nothing.
    char16_t out[1024] = {};
    EXPECT_EQ(SBOM_GenerateFromProject(sbomtest::U16(FProject).c_str(), u"Win64", u"Release", out, 1024), 0)
        << TLogLines::All();
    return sbomtest::U8(out);
  }

  static const rtl::TJson* Component(const rtl::TJson& doc, const std::string& bomRef) {
    // The returned pointer refers into doc, which must outlive it; nullptr means no such
    // component. A component without a bom-ref compares as an empty string instead of raising an
    // error.
    for (const auto& component : doc["components"])
      if (component.value("bom-ref", "") == bomRef) return &component;
    return nullptr;
  }

  std::string FRoot, FProject, FPath;
};

TEST_F(EndToEnd, AGenerationDescribesPackagesAndLibrariesAndWritesTheDataFile) {
  std::string sbomFile = Run();
  EXPECT_EQ(sbomFile, FRoot + "/out/App.cdx.json");
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(sbomFile));
  const rtl::TJson& main = doc["metadata"]["component"];
  EXPECT_EQ(main["name"], "PE Fixture App") << "the name of the PE output's version resource";
  EXPECT_EQ(main["version"], "3.1.4.1");
  EXPECT_EQ(main["purl"], "pkg:delphi/PE_Fixture_App@3.1.4.1");
  // Hashing the file in out shows that the main component describes the redirected build output.
  EXPECT_EQ(main["hashes"][0]["content"], rtl::HashFileSHA256(FRoot + "/out/App.exe"));

  // Packages: the IDE's libraries (the RTL's version from a PE file), GetIt, packageinfo.json, Smart Setup, a
  // folder with a virtual SBOM; not the project's own folder.
  const rtl::TJson* rtlPackage = Component(doc, "pkg:radstudio/delphi/rtl@37.0.1.2");
  ASSERT_TRUE(rtlPackage) << doc["components"].dump(2);
  EXPECT_EQ((*rtlPackage)["name"], "Delphi RTL");
  EXPECT_EQ((*rtlPackage)["evidence"]["occurrences"][0]["location"],
            FRoot + "/ide/37.0/source/rtl/sys/System.pas");
  for (const char* purl : {"pkg:getit/JsonKit@2.1", "pkg:generic/acme/acme-core@3.4.5"})
    EXPECT_TRUE(Component(doc, purl)) << purl << "\n" << doc["components"].dump(2);

  // Libraries: the IDE vendor's from bin64, the virtual SBOM's, the one found on the PATH; the Windows, project
  // and external-module libraries are left out, the module's own components are embedded instead.
  const rtl::TJson* borlndmm = Component(doc, "borlndmm.dll");
  ASSERT_TRUE(borlndmm);
  EXPECT_EQ((*borlndmm)["publisher"], "Embarcadero Technologies");
  EXPECT_EQ((*borlndmm)["version"], "37.0.1.2");
  // Hashes are read by position: entry 0 was compared as SHA-256 above, entry 1 is SHA-512.
  EXPECT_EQ((*borlndmm)["hashes"][1]["content"], rtl::HashFileSHA512(FRoot + "/ide/37.0/bin64/borlndmm.dll"));
  ASSERT_TRUE(Component(doc, "Alpha.dll"));
  EXPECT_EQ((*Component(doc, "Alpha.dll"))["name"], "Alpha Suite");
  ASSERT_TRUE(Component(doc, "Beta.dll"));
  EXPECT_EQ((*Component(doc, "Beta.dll"))["publisher"], "Beta Werke AG");
  // These are the spellings of the import names. Looking for kernel32.dll, as the file is called,
  // would succeed without proving anything.
  for (const char* left : {"KERNEL32.dll", "msvcrt.dll", "Helper.dll", "Gamma.dll"})
    EXPECT_FALSE(Component(doc, left)) << left;
  EXPECT_TRUE(Component(doc, "libfoo")) << "the external module's root, embedded";
  EXPECT_TRUE(TLogLines::Contains("[ExternalModules] matched Gamma.dll -> FooLib"));
  EXPECT_TRUE(TLogLines::Contains("[DLL] Helper.dll is in the output folder"));

  std::vector<std::string> dependsOn = doc["dependencies"][0]["dependsOn"];
  EXPECT_EQ(doc["dependencies"][0]["ref"], main["purl"]);
  for (const char* ref : {"pkg:radstudio/delphi/rtl@37.0.1.2", "borlndmm.dll", "Alpha.dll", "Beta.dll", "libfoo"})
    EXPECT_NE(std::find(dependsOn.begin(), dependsOn.end(), ref), dependsOn.end()) << ref;

  rtl::TJson data = rtl::JsonParse(rtl::ReadFileText(FRoot + "/out/App.exe.sbomdata"));
  // The three libraries are borlndmm.dll, Alpha.dll and Beta.dll. The document leaves out the
  // project's own package but the data file lists it, hence the + 1: 12 components would mean 12 -
  // 3 - 3 + 1 = 7 packages.
  EXPECT_EQ(data["packages"].size(), rtl::TJson(doc["components"]).size() - 3 /* libraries */ - 3 /* module */ + 1)
      << "every package, the project's own one included";
  EXPECT_EQ(data["dlls"].size(), 7u);
  std::map<std::string, int> categories;
  // Keyed by name, so a library listed twice would collapse into one entry; the count of 7 checked
  // before rules that out.
  for (const auto& dll : data["dlls"]) categories[dll["dllName"]] = dll["category"];
  EXPECT_EQ(categories, (std::map<std::string, int>{{"KERNEL32.dll", dcWindows}, {"msvcrt.dll", dcWindows},
                                                    {"Alpha.dll", dcThirdParty}, {"Gamma.dll", dcExternalModule},
                                                    {"Helper.dll", dcProject}, {"borlndmm.dll", dcDelphi},
                                                    {"Beta.dll", dcUnknown}}));
  // Depends on the order of the list: the delay-loaded import is expected as its last entry.
  EXPECT_EQ(data["dlls"][6]["delayed"], true);
  // One for each of the eleven unit names SetUp wrote into the map.
  EXPECT_EQ(data["modules"].size(), 11u);

  FEnv.Set("PATH", FPath);  // node is found on the real one
  TValidatorRun run = RunValidator({sbomFile});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
}

TEST_F(EndToEnd, TwoRunsDifferOnlyInSerialNumberAndTimestamp) {
  // Takes its document by value, so the erased fields are missing only from the copy.
  auto strip = [](rtl::TJson doc) {
    doc.erase("serialNumber");
    doc["metadata"].erase("timestamp");
    return doc;
  };
  std::string sbomFile = Run();
  rtl::TJson first = rtl::JsonParse(rtl::ReadFileText(sbomFile));
  rtl::TJson firstData = rtl::JsonParse(rtl::ReadFileText(FRoot + "/out/App.exe.sbomdata"));
  // Writes to the same paths again, so both files of the first run must be in memory by now.
  Run();
  rtl::TJson second = rtl::JsonParse(rtl::ReadFileText(sbomFile));
  rtl::TJson secondData = rtl::JsonParse(rtl::ReadFileText(FRoot + "/out/App.exe.sbomdata"));
  EXPECT_NE(first["serialNumber"], second["serialNumber"]);
  EXPECT_EQ(strip(first).dump(2), strip(second).dump(2));
  firstData.erase("timestamp");
  secondData.erase("timestamp");
  EXPECT_EQ(firstData.dump(2), secondData.dump(2));
}

TEST_F(CycloneDxSchema, TheValidatorRejectsADocumentOutsideTheSchema) {
  std::string file = Generate("broken", [](TSBOMGenerationSettings&) {}, false);
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(file));
  // Two deliberate violations: version must be a number, not a string, and "program" is not a
  // component type of the schema. The test shows that an exit code of 0 elsewhere really stands
  // for a check that can fail.
  doc["version"] = "1";
  doc["metadata"]["component"]["type"] = "program";
  sbomtest::WriteText(file, rtl::JsonToString(doc, true));
  TValidatorRun run = RunValidator({file});
  // Exactly 1, since -1 would mean that the validator never ran.
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_NE(run.Output.find("/version"), std::string::npos) << run.Output;
}

}  // namespace
