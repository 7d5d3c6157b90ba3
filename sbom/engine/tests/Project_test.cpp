// The generation pipeline and the CycloneDX document: member order, organisations, purls, libraries, version
// resource, SBOM location, and failures that must not stop or fake a generation.
#include "Project.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "SBOM.DLLExports.h"
#include "EngineTest.h"
#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Hash.h"
#include "rtl/RegEx.h"
#include "rtl/Strings.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

// The fixture tests prepare a project in a temporary folder, run TProject::AfterCompile on it and
// then check the written JSON, the project's own accessors and the captured log lines. ProjectTest
// installs TFakeSteps, so that packages, libraries and output names come from the test, while
// DataFileTest leaves the engine's own steps in place and reads the .sbomdata file beside the
// output. Steps, settings and input files have to be ready before AfterCompile, because that one
// call does the whole generation. The plain TEST cases need no project, as they check the naming
// and purl functions directly.
std::vector<std::string> Keys(const rtl::TJson& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Steps that report what a test gives them, standing in for the analysis units.
class TFakeSteps : public TAnalysisSteps {
 public:
  // Replaces the whole record when set, so a test that fills it must give the base name as well as
  // the extension.
  std::optional<TProjectOutputInfo> OutputInfo;
  TDLLList Dlls;
  std::vector<std::pair<std::string, std::string>> Packages;  // purl, name
  bool RaiseInImports = false;

  TProjectOutputInfo GetProjectOutputInfo(const std::string& projectFile) override {
    // Without a record from the test the base class answers, so the other tests still work with
    // the names the project file leads to.
    return OutputInfo ? *OutputInfo : TAnalysisSteps::GetProjectOutputInfo(projectFile);
  }
  size_t PackageCount(const TProject&) override { return Packages.size(); }
  void ScanImports(TProject& project, const std::string&) override {
    if (RaiseInImports) throw rtl::EInOutError("import table damaged");
    // The assignment replaces the project's whole list, so the libraries in the document are
    // exactly those the test gave.
    project.DLLList() = Dlls;
  }
  // The purl doubles as bom-ref. PackagePurls returns the same strings, and this is what makes the
  // references under dependsOn resolve to components.
  void AddPackageComponents(const TProject&, rtl::TJson& components, bool) override {
    for (const auto& [purl, name] : Packages)
      components.push_back({{"type", "library"}, {"name", name}, {"bom-ref", purl}, {"purl", purl}});
  }
  std::vector<std::string> PackagePurls(const TProject&) override {
    std::vector<std::string> purls;
    for (const auto& package : Packages) purls.push_back(package.first);
    return purls;
  }
};

class ProjectTest : public sbomtest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    // Unset, so that results do not depend on the variables of the machine that runs the tests.
    FEnv.Set("BDS", std::nullopt);
    auto steps = std::make_unique<TFakeSteps>();
    // The raw pointer is taken before the move, which leaves steps empty. It does not own the
    // object and is good only while these steps stay installed.
    FSteps = steps.get();
    SetAnalysisSteps(std::move(steps));
  }
  void TearDown() override {
    // The hook is a global. Left bound, a report function from one test would also run in the
    // generations of the tests after it.
    SBOMReportHook = nullptr;
    TEngineTest::TearDown();
  }
  // Runs a generation of the fixture project with settings changed by the test; returns the document.
  rtl::TJson Generate(const std::function<void(TSBOMGenerationSettings&)>& change = {}, bool withOutput = true) {
    std::string file = sbomtest::PrepareProject(FDir.Path(), "App", "App", withOutput);
    // The settings are read from the project file, changed in memory and handed to AfterCompile,
    // so the file on disk keeps its own values.
    TSBOMGenerationSettings settings = ReadProjectSettings(file);
    if (change) change(settings);
    TProject project(file, true);
    project.AfterCompile("Win64", "Debug", settings);
    // A fatal ASSERT is not possible in a function that returns a value. After a failure here the
    // helper goes on to the read below, and the log in the message tells the cause.
    EXPECT_TRUE(project.SBOMWritten()) << TLogLines::All();
    // The project dies with this function, so its SBOM path is kept for the checks a test makes
    // afterwards.
    FSbomFile = project.SBOMFile();
    return rtl::JsonParse(rtl::ReadFileText(FSbomFile));
  }

  TFakeSteps* FSteps = nullptr;
  std::string FSbomFile;
};

TEST_F(ProjectTest, DocumentMembersComeInTheirFixedOrder) {
  // One package and one library are enough to show that package references come before library
  // references in the dependsOn list checked below.
  FSteps->Packages = {{"pkg:github/acme/json@1.0", "json"}};
  FSteps->Dlls = sbomtest::DllList({{"zlib1.dll", "", "", "", "", "", dcUnknown}});
  rtl::TJson doc = Generate();
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"bomFormat", "specVersion", "version", "serialNumber", "metadata",
                                                 "components", "dependencies"}));
  EXPECT_EQ(Keys(doc["metadata"]), (std::vector<std::string>{"timestamp", "lifecycles", "tools", "manufacturer",
                                                             "supplier", "component", "properties"}));
  EXPECT_EQ(Keys(doc["metadata"]["component"]),
            (std::vector<std::string>{"type", "name", "version", "description", "group", "licenses", "publisher",
                                      "manufacturer", "supplier", "copyright", "bom-ref", "purl", "hashes"}));
  EXPECT_EQ(doc["bomFormat"], "CycloneDX");
  EXPECT_EQ(doc["specVersion"], "1.7");
  EXPECT_EQ(doc["version"], 1);
  // The pattern accepts a random UUID in lower case: the third group starts with the version digit
  // 4, the fourth with the variant digit 8, 9, a or b.
  EXPECT_TRUE(rtl::TRegEx::IsMatch(doc["serialNumber"].get<std::string>(),
                                   "^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  // UTC in whole seconds; a local offset or a fraction of a second would fail the pattern.
  EXPECT_TRUE(rtl::TRegEx::IsMatch(doc["metadata"]["timestamp"].get<std::string>(),
                                   "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
  // Comparing the dumped text, here and below, checks the order of the members along with their
  // values.
  EXPECT_EQ(doc["metadata"]["lifecycles"].dump(), R"([{"phase":"build"}])");
  EXPECT_EQ(doc["metadata"]["tools"].dump(),
            R"({"components":[{"type":"application","name":"ZANT SBOM Plugin","publisher":"Valdrik Systems"},)"
            R"({"type":"application","name":"Delphi","publisher":"Embarcadero Technologies"}]})");
  EXPECT_EQ(doc["metadata"]["manufacturer"].dump(),
            R"({"name":"Valdrik Systems","url":["https://valdrik.example"],)"
            R"("contact":[{"name":"Build Team","email":"build@valdrik.example"}]})");
  EXPECT_EQ(doc["metadata"]["supplier"].dump(),
            R"({"name":"Acme Tools GmbH","url":["https://acme.example","https://acme.example/support"],)"
            R"("contact":[{"name":"Ann Admin","email":"ann@acme.example"},{"name":"Sales"}]})");
  EXPECT_EQ(doc["metadata"]["properties"].dump(), R"([{"name":"delphi.framework","value":"Delphi"}])");

  const rtl::TJson& main = doc["metadata"]["component"];
  EXPECT_EQ(main["type"], "application");
  EXPECT_EQ(main["name"], "Fixture App");
  EXPECT_EQ(main["version"], "2.4.6.8");
  EXPECT_EQ(main["group"], "Acme Tools");
  EXPECT_EQ(main["licenses"].dump(), R"([{"license":{"name":"MPL-2.0","acknowledgement":"declared"}}])");
  // Inside the component the manufacturer is the supplier of the product. It differs on purpose
  // from metadata.manufacturer above, which names the party that authors the SBOM.
  EXPECT_EQ(main["manufacturer"], doc["metadata"]["supplier"]);
  EXPECT_EQ(main["supplier"], doc["metadata"]["supplier"]);
  EXPECT_EQ(main["copyright"], "(c) 2025 Acme Tools GmbH");
  // Spaces in group and name become underscores in the purl: "Acme Tools" and "Fixture App" give
  // Acme_Tools/Fixture_App, while the name member keeps its space.
  EXPECT_EQ(main["purl"], "pkg:delphi/Acme_Tools/Fixture_App@2.4.6.8");
  EXPECT_EQ(main["bom-ref"], main["purl"]);
  std::string exe = FDir / "App.exe";
  // The expected hashes are computed from the output file itself, so a rebuilt fixture needs no
  // new constants here. SHA-256 has to come before SHA-512.
  EXPECT_EQ(main["hashes"].dump(), rtl::TJson::array({{{"alg", "SHA-256"}, {"content", rtl::HashFileSHA256(exe)}},
                                                      {{"alg", "SHA-512"}, {"content", rtl::HashFileSHA512(exe)}}})
                                       .dump());

  // The product is the sole entry: packages and libraries appear as its direct dependencies and
  // get no entries of their own. A library without a purl is referenced by its file name.
  EXPECT_EQ(doc["dependencies"].dump(),
            R"([{"ref":"pkg:delphi/Acme_Tools/Fixture_App@2.4.6.8","dependsOn":["pkg:github/acme/json@1.0","zlib1.dll"]}])");
  EXPECT_TRUE(TLogLines::Contains("SBOM written: " + FSbomFile));
  EXPECT_TRUE(TLogLines::Contains("VersionInfo: Fixture App v2.4.6.8"));
  // The slash binds tighter than the plus, so the path is joined first and then appended to the
  // text.
  EXPECT_TRUE(TLogLines::Contains("MapFile: " + FDir / "App.map"));
  EXPECT_TRUE(TLogLines::Contains("PackageList rebuilt: 1 packages"));
  EXPECT_TRUE(TLogLines::Contains("Create TProject (Delphi): " + FDir / "App.dproj"));
  std::string text = sbomtest::ReadText(FSbomFile);
  // Searching backwards from position 0 can match at the very start alone. A byte order mark would
  // push the brace away from there, and the result would no longer be 0.
  EXPECT_EQ(text.rfind("{\n  \"bomFormat\": \"CycloneDX\",\n", 0), 0u) << "UTF-8 without BOM, indented by two";
}

TEST_F(ProjectTest, LibrariesAreListedByCategoryInComponentsAndDependencies) {
  FSteps->Dlls = sbomtest::DllList({
      {"kernel32.dll", "", "", "", "", "", dcWindows},
      {"rtl370.bpl", "", "", "", "", "", dcDelphi},
      {"borlndmm.dll", "", "", "", "", "", dcDelphi},
      {"App.Helper.dll", "", "", "", "", "", dcProject},
      {"libcrypto.dll", "", "3.1.0.0", "OpenSSL Project", "(c) OpenSSL", "OpenSSL", dcThirdParty},
      {"module.dll", "", "", "", "", "Module", dcExternalModule},
      {"VCL370.BPL", "", "", "", "", "", dcDelphi},
      {"found.dll", FDir / "App.exe", "", "", "", "", dcUnknown},
  });
  rtl::TJson doc = Generate();
  std::vector<std::string> refs;
  for (const auto& component : doc["components"]) refs.push_back(component["bom-ref"]);
  // Three of the eight survive, in the order they were given; dependsOn must list the same three
  // in the same order.
  EXPECT_EQ(refs, (std::vector<std::string>{"borlndmm.dll", "libcrypto.dll", "found.dll"}));
  EXPECT_EQ(doc["dependencies"][0]["dependsOn"], rtl::TJson(refs));
  // The product name becomes the component's name, while the bom-ref stays the file name. No path
  // was given for this library, so it has no hashes.
  EXPECT_EQ(doc["components"][1].dump(),
            R"({"type":"library","bom-ref":"libcrypto.dll","name":"OpenSSL","version":"3.1.0.0",)"
            R"("publisher":"OpenSSL Project","copyright":"(c) OpenSSL"})");
  EXPECT_EQ(Keys(doc["components"][2]), (std::vector<std::string>{"type", "bom-ref", "name", "hashes"}));
  EXPECT_EQ(doc["components"][2]["name"], "found.dll");
}

TEST_F(ProjectTest, OrganisationsFallBackToTheCompanyOfTheVersionResource) {
  // ManufacturerURLs is left alone here, so the first run can show a manufacturer that has a URL
  // and no name.
  auto clearOrganisations = [](TSBOMGenerationSettings& s) {
    s.SupplierName = s.SupplierURLs = s.SupplierContacts = "";
    s.ManufacturerName = s.ManufacturerContacts = "";
  };
  rtl::TJson doc = Generate(clearOrganisations);
  EXPECT_EQ(doc["metadata"]["supplier"].dump(), R"({"name":"Acme Tools GmbH"})");
  EXPECT_EQ(doc["metadata"]["component"]["manufacturer"].dump(), R"({"name":"Acme Tools GmbH"})");
  // The company of the version resource stands in for the supplier but not for the SBOM's author,
  // so no name turns up here.
  EXPECT_EQ(doc["metadata"]["manufacturer"].dump(), R"({"url":["https://valdrik.example"]})");

  // With the company taken neither from the resource nor from a setting, no source is left. The
  // members must then be absent, not present as empty objects.
  rtl::TJson bare = Generate([&](TSBOMGenerationSettings& s) {
    clearOrganisations(s);
    s.ManufacturerURLs = "";
    s.CompanyFromFileInfo = false;
    s.CompanyName = "";
  });
  EXPECT_FALSE(bare["metadata"].contains("supplier"));
  EXPECT_FALSE(bare["metadata"].contains("manufacturer"));
  EXPECT_FALSE(bare["metadata"]["component"].contains("manufacturer"));
  EXPECT_FALSE(bare["metadata"]["component"].contains("supplier"));
  EXPECT_TRUE(TLogLines::Contains("[SBOM] Warning: metadata.manufacturer (SBOM author / NTIA \"Author of SBOM Data\") "
                                  "is empty - set it under \"Manufacturer\" in the project SBOM."));
}

TEST_F(ProjectTest, SettingsOverrideTheVersionResource) {
  struct {
    const char* Name;
    std::function<void(TSBOMGenerationSettings&)> Change;
    std::string ProductName;
    std::optional<std::string> Version;
    std::optional<std::string> Copyright;
  } cases[] = {
      {"resource wins", [](TSBOMGenerationSettings& s) { s.ProjectName = "Ignored"; }, "Fixture App", "2.4.6.8",
       "(c) 2025 Acme Tools GmbH"},
      {"setting names the product",
       [](TSBOMGenerationSettings& s) {
         // The setting counts only with this flag off; the first case sets a ProjectName with the
         // flag as it was and still gets the resource's name.
         s.NameFromFileInfo = false;
         s.ProjectName = "Shipped Name";
       },
       "Shipped Name", "2.4.6.8", "(c) 2025 Acme Tools GmbH"},
      {"empty name setting keeps the resource's",
       [](TSBOMGenerationSettings& s) { s.NameFromFileInfo = false; }, "Fixture App", "2.4.6.8",
       "(c) 2025 Acme Tools GmbH"},
      {"empty version setting clears the version",
       [](TSBOMGenerationSettings& s) {
         s.VersionFromFileInfo = false;
         s.CopyrightFromFileInfo = false;
         s.Copyright = "(c) set";
       },
       "Fixture App", std::nullopt, "(c) set"},
  };
  for (const auto& c : cases) {
    // The component is copied out of the temporary document; a reference would dangle once this
    // statement ends.
    rtl::TJson main = Generate(c.Change)["metadata"]["component"];
    EXPECT_EQ(main["name"], c.ProductName) << c.Name;
    EXPECT_EQ(main.contains("version") ? std::optional<std::string>(main["version"]) : std::nullopt, c.Version)
        << c.Name;
    EXPECT_EQ(main.contains("copyright") ? std::optional<std::string>(main["copyright"]) : std::nullopt,
              c.Copyright)
        << c.Name;
  }
}

TEST_F(ProjectTest, OutputWithoutVersionResourceOrMissingKeepsTheProjectName) {
  std::string file = sbomtest::PrepareProject(FDir.Path(), "App", "App", false);
  // The file exists but holds plain text, so the version resource is missing while the output is
  // still there to be hashed.
  sbomtest::WriteText(FDir / "App.exe", "not a module");
  TProject plain(file, true);
  plain.AfterCompile("Win32", "Release");
  EXPECT_TRUE(TLogLines::Contains("VersionInfo: no version resource in " + FDir / "App.exe")) << TLogLines::All();
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(plain.SBOMFile()));
  EXPECT_EQ(doc["metadata"]["component"]["name"], "App");
  EXPECT_FALSE(doc["metadata"]["component"].contains("version"));
  // Without a version the purl ends after the name, with no trailing @. The namespace is still
  // there, so it does not depend on the version resource.
  EXPECT_EQ(doc["metadata"]["component"]["purl"], "pkg:delphi/Acme_Tools/App");

  // Now the output itself is gone. The generation still writes an SBOM, and without a file to hash
  // the hashes member is left out.
  rtl::DeleteFile(FDir / "App.exe");
  TProject missing(file, true);
  missing.AfterCompile("Win32", "Release");
  EXPECT_TRUE(TLogLines::Contains("VersionInfo: file not found: " + FDir / "App.exe"));
  doc = rtl::JsonParse(rtl::ReadFileText(missing.SBOMFile()));
  EXPECT_FALSE(doc["metadata"]["component"].contains("hashes"));
}

TEST_F(ProjectTest, ProductNameFallsBackToTheFileDescriptionAndPresentEmptyTextsClear) {
  std::string file = sbomtest::PrepareProject(FDir.Path(), "App", "App", false);
  sbomtest::CopyFile(SBOM_FIXTURE_DESCRIBED, FDir / "App.exe");
  TProject project(file, true);
  project.AfterCompile("Win32", "Release");
  EXPECT_EQ(project.Metadata().ProjectName, "Described App");
  EXPECT_EQ(project.Metadata().ProjectVersion, "1.0.0.0");
  EXPECT_EQ(project.Metadata().CompanyName, "");
  EXPECT_EQ(project.Metadata().Copyright, "");
  EXPECT_TRUE(TLogLines::Contains("VersionInfo: Described App v1.0.0.0")) << TLogLines::All();
}

TEST_F(ProjectTest, ComponentTypeFollowsTheOutputExtension) {
  // The upper-case .EXE shows that the extension is compared without regard to case.
  for (const auto& [ext, type] : std::vector<std::pair<std::string, std::string>>{
           {".EXE", "application"}, {".exe", "application"}, {".dll", "library"}, {".bpl", "library"}}) {
    TProjectOutputInfo info;
    info.OutputExt = ext;
    info.OutputBaseName = "App";
    FSteps->OutputInfo = info;
    EXPECT_EQ(Generate()["metadata"]["component"]["type"], type) << ext;
  }
}

TEST(ProjectOutput, EachPlatformGetsTheNameItsLinkerWrites) {
  struct Case {
    const char* Platform;
    const char* Ext;
    const char* Expected;
  };
  // On Linux an .exe loses its extension and both library kinds become lib*.so; Android gives
  // libApp.so even for .exe. On macOS a package gets the prefix bpl where a plain library gets
  // lib.
  const Case cases[] = {
      {"Win32", ".exe", "App.exe"},       {"Win64", ".bpl", "App.bpl"},          {"Linux64", ".exe", "App"},
      {"Linux64", ".dll", "libApp.so"},   {"Linux64", ".bpl", "libApp.so"},      {"Android", ".dll", "libApp.so"},
      {"Android64", ".exe", "libApp.so"}, {"OSX64", ".exe", "App"},              {"OSXARM64", ".dll", "libApp.dylib"},
      {"OSXARM64", ".bpl", "bplApp.dylib"}, {"iOSDevice64", ".exe", "App"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlatformOutputFileName("App", c.Ext, c.Platform), c.Expected) << c.Platform << " " << c.Ext;
}

TEST_F(ProjectTest, ALinuxBuildIsReadUnderItsOwnNameAndAMissingOutputFolderIsSaidPlainly) {
  std::string file = sbomtest::PrepareProject(FDir.Path(), "App", "App", false);
  TProjectOutputInfo info;
  info.OutputExt = ".dll";
  info.OutputBaseName = "App";
  FSteps->OutputInfo = info;
  TProject project(file, true);
  project.AfterCompile("Linux64", "Release");
  EXPECT_EQ(project.OutputFile(), FDir / "libApp.so");
  EXPECT_TRUE(TLogLines::Contains("Output file not found: " + FDir / "libApp.so")) << TLogLines::All();
  // A missing output file is logged and does not stop the run: the data file is still written,
  // under the name the output would have had.
  EXPECT_TRUE(rtl::FileExists(FDir / "libApp.so.sbomdata"));

  // The default steps put the output into the project's folder; one that is gone stops the generation.
  class TMissingOutput : public TFakeSteps {
   public:
    // Whatever platform and configuration are asked for, the answer is the folder the test chose.
    std::string GetOutputPath(const std::string&, const std::string&, const std::string&) override { return Folder; }
    std::string Folder;
  };
  auto steps = std::make_unique<TMissingOutput>();
  // This folder is not created, which sets the case apart from the one above, where the folder
  // existed and just the file was missing.
  steps->Folder = FDir / "Linux64/Release";
  // These steps take the place of the fixture's own, so FSteps must not be used from here on.
  SetAnalysisSteps(std::move(steps));
  TProject missing(file, true);
  // The message has to be compared as well as the type, hence the try block; ADD_FAILURE covers
  // the case that nothing is thrown.
  try {
    missing.AfterCompile("Linux64", "Release");
    ADD_FAILURE() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "The output folder for Linux64 Release does not exist: " + FDir / "Linux64/Release" +
                                         " - build the project for that platform and configuration first; nothing "
                                         "was written");
  }
}

TEST(ProjectPurl, PartsArePercentEncodedSoEveryPurlIsValid) {
  // A space becomes an underscore in namespace and name but %20 in the version. A slash separates
  // namespace parts, with empty parts dropped, so "/Acme//" gives Acme, whereas in a name it is
  // encoded as %2F. Other letters are encoded by UTF-8 byte: ü gives %C3%BC. An empty ecosystem
  // means delphi, "my eco!" loses its space and mark, and "1st", starting with a digit, falls back
  // to generic.
  struct {
    const char* Ecosystem;
    const char* Namespace;
    const char* Name;
    const char* Version;
    const char* Purl;
  } cases[] = {
      {"", "Acme Tools", "My App", "1.2.3.4", "pkg:delphi/Acme_Tools/My_App@1.2.3.4"},
      {"NuGet", "", "App", "", "pkg:nuget/App"},
      {"", "Acme/Sub Unit", "App", "1.0", "pkg:delphi/Acme/Sub_Unit/App@1.0"},
      {"", "/Acme//", "App", "", "pkg:delphi/Acme/App"},
      {"", "", "C++ Tool/Kit", "1.0 beta+1", "pkg:delphi/C%2B%2B_Tool%2FKit@1.0%20beta%2B1"},
      {"", "Müller & Söhne", "App?#@", "2.0@rc", "pkg:delphi/M%C3%BCller_%26_S%C3%B6hne/App%3F%23%40@2.0%40rc"},
      {"my eco!", "", "App", "", "pkg:myeco/App"},
      {"1st", "", "App", "", "pkg:generic/App"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildPurl(c.Ecosystem, c.Namespace, c.Name, c.Version), c.Purl) << c.Purl;
}

TEST_F(ProjectTest, ARelativeSbomFolderLiesInTheProjectFolder) {
  std::string elsewhere = FDir / "elsewhere";
  rtl::ForceDirectories(elsewhere);
  // The generation does not create a missing SBOM folder, so the target has to exist beforehand.
  rtl::ForceDirectories(FDir / "out/sbom");
  std::string oldDir = rtl::GetCurrentDir();
  // The current directory is moved away from the project, so a path resolved against it would end
  // up in elsewhere, and the last check of this part would notice.
  ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
  // The backslash is the Windows separator as a project may store it; the result below has it as a
  // forward slash.
  Generate([](TSBOMGenerationSettings& s) { s.OutputDir = "out\\sbom"; });
  // The current directory belongs to the whole process, so it is put back before the other checks
  // and the following tests.
  ASSERT_EQ(::chdir(oldDir.c_str()), 0);
  EXPECT_EQ(FSbomFile, FDir / "out/sbom/App.cdx.json");
  EXPECT_TRUE(rtl::FileExists(FSbomFile));
  EXPECT_FALSE(rtl::DirectoryExists(elsewhere + "/out"));

  // An absolute folder is taken as it stands and is not joined to the project folder.
  Generate([&](TSBOMGenerationSettings& s) { s.OutputDir = elsewhere; });
  EXPECT_EQ(FSbomFile, elsewhere + "/App.cdx.json");
}

// Puts the file name into its message, so the log shows which path the report was given.
void RaisingReport(const std::string& file) { throw rtl::EInOutError("no PDF for " + file); }

TEST_F(ProjectTest, AFailedSbomWriteIsLoggedAndTheReportStillRuns) {
  std::string file = sbomtest::PrepareProject(FDir.Path(), "App", "App");
  TSBOMGenerationSettings settings = ReadProjectSettings(file);
  // The folder does not exist, and that is what makes the write fail.
  settings.OutputDir = FDir / "missing";
  SBOMReportHook = RaisingReport;
  TProject project(file, true);
  project.AfterCompile("Win32", "Release", settings);
  EXPECT_FALSE(project.SBOMWritten());
  EXPECT_FALSE(rtl::DirectoryExists(FDir / "missing")) << "no folder is created";
  EXPECT_TRUE(TLogLines::Contains("SBOM write failed: ")) << TLogLines::All();
  // This line proves two things: the report was called with the planned path although no SBOM was
  // written, and its exception was caught inside AfterCompile.
  EXPECT_TRUE(TLogLines::Contains("SBOM report failed: no PDF for " + FDir / "missing/App.cdx.json"));
}

TEST_F(ProjectTest, MapFileFallsBackToTheProjectName) {
  std::string file = sbomtest::PrepareProject(FDir.Path(), "App", "My App");
  TProjectOutputInfo info;
  // The output name and the project name "My App" differ, so the two candidate map files can be
  // told apart.
  info.OutputBaseName = "MyApp";
  FSteps->OutputInfo = info;
  TProject project(file, true);
  project.AfterCompile("Win32", "Release");
  // Neither map exists yet, and the path built from the output name is returned. The calls below
  // show that the disk is looked at anew: an existing map under the project name wins over a
  // missing one, and the output name wins when both exist.
  EXPECT_EQ(project.MapFile(), FDir / "MyApp.map");
  sbomtest::WriteText(FDir / "My App.map", "");
  EXPECT_EQ(project.MapFile(), FDir / "My App.map");
  sbomtest::WriteText(FDir / "MyApp.map", "");
  EXPECT_EQ(project.MapFile(), FDir / "MyApp.map");
}

TEST_F(ProjectTest, TwoBuildsDifferInSerialNumber) {
  // Both runs use the same project and settings, so the difference has to come from the serial
  // number being made anew.
  rtl::TJson first = Generate();
  rtl::TJson second = Generate();
  EXPECT_NE(first["serialNumber"], second["serialNumber"]);
}

// The data file, written by the real analysis steps for the fixture project, its map and its build output.
class DataFileTest : public sbomtest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    FEnv.Set("BDS", std::nullopt);
    // WINDIR points at a folder that is not created and PATH is empty, so no library of the host
    // can turn up in the results.
    FEnv.Set("WINDIR", FDir / "nowindows");
    FEnv.Set("PATH", "");
  }
  // Generates the fixture project with the map beside it and Main.pas as its only unit on disk.
  std::string Generate(const std::string& fixture, bool expectWritten = true) {
    // Whatever the fixture, the project is stored as App, so the file names below hold for "Off"
    // too.
    std::string file = sbomtest::PrepareProject(FDir.Path(), fixture, "App");
    sbomtest::CopyFile(std::string(SBOM_FIXTURES) + "/maps/Delphi.map", FDir / "App.map");
    sbomtest::WriteText(FDir / "Main.pas", "unit Main;");
    TProject project(file, true);
    project.AfterCompile("Win32", "Release");
    FSbomFile = project.SBOMFile();
    std::string data = project.OutputFile() + ".sbomdata";
    // Comparing with expectWritten lets one check serve both ways: the line must be there after a
    // success and must be missing after a refused write.
    EXPECT_EQ(TLogLines::Contains("Data file written: " + data), expectWritten) << TLogLines::All();
    return data;
  }
  std::string FSbomFile;
};

TEST_F(DataFileTest, IsWrittenBesideTheOutputWithItsMembersInOrder) {
  std::string file = Generate("App");
  EXPECT_EQ(file, FDir / "App.exe.sbomdata");
  std::string text = rtl::ReadFileBytes(file);
  EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n", 0), 0u) << "UTF-8 without BOM, indented by two";
  rtl::TJson data = rtl::JsonParse(text);
  EXPECT_EQ(Keys(data), (std::vector<std::string>{"version", "timestamp", "sbomEnabled", "outputFile", "sbomFile",
                                                  "metadata", "packages", "modules", "dlls"}));
  rtl::TJson sbom = rtl::JsonParse(rtl::ReadFileText(FSbomFile));
  // One moment is taken for both files, so they can be matched to the same generation.
  EXPECT_EQ(data["timestamp"], sbom["metadata"]["timestamp"]);
  EXPECT_EQ(data["sbomEnabled"], true);
  EXPECT_EQ(data["outputFile"], FDir / "App.exe");
  EXPECT_EQ(data["sbomFile"], FDir / "App.cdx.json");
  EXPECT_EQ(data["metadata"].dump(),
            R"({"projectName":"Fixture App","projectVersion":"2.4.6.8","companyName":"Acme Tools GmbH",)"
            R"("copyright":"(c) 2025 Acme Tools GmbH"})");
  // The count and the positions follow from the fixture map. Of its units Main, at index 4, has a
  // source file on disk, while System at index 0 is listed as not found.
  ASSERT_EQ(data["modules"].size(), 6u);
  EXPECT_EQ(data["modules"][0].dump(), R"({"moduleName":"System","filePath":"","found":false})")
      << "a unit without a file and without a package";
  EXPECT_EQ(data["modules"][4]["moduleName"], "Main");
  EXPECT_EQ(data["modules"][4]["filePath"], FDir / "Main.pas");
  EXPECT_EQ(data["modules"][4]["found"], true);
  EXPECT_TRUE(data["dlls"].is_array());
  EXPECT_FALSE(rtl::FileExists(file + ".tmp"));
}

// Written member by member, the file is still exactly what the indented JSON of its tree would be.
TEST_F(DataFileTest, TheWrittenFileIsTheIndentedJsonOfItsContent) {
  for (const char* fixture : {"App", "Off"}) {
    const std::string text = rtl::ReadFileBytes(Generate(fixture));
    EXPECT_EQ(rtl::JsonToString(rtl::JsonParse(text), true), text) << fixture;
  }
  // A project without settings, map or output is the edge case for the separators: the empty lists
  // must stay on one line as [], with the commas and the closing brace still right.
  TProject empty(sbomtest::WriteText(FDir / "Empty.dproj", "<Project/>"), true);
  empty.AfterCompile("Win32", "Release");
  const std::string text = rtl::ReadFileBytes(empty.OutputFile() + ".sbomdata");
  EXPECT_EQ(rtl::JsonToString(rtl::JsonParse(text), true), text);
  EXPECT_NE(text.find("\"packages\": [],\n  \"modules\": [],\n  \"dlls\": []\n}"), std::string::npos) << text;
}

TEST_F(DataFileTest, ASettingThatIsOffStillWritesItWithTheSbomNameItWouldHaveUsed) {
  rtl::TJson data = rtl::JsonParse(rtl::ReadFileText(Generate("Off")));
  EXPECT_EQ(data["sbomEnabled"], false);
  EXPECT_EQ(data["sbomFile"], FDir / "App.cdx.json");
  EXPECT_FALSE(rtl::FileExists(FDir / "App.cdx.json"));
}

TEST_F(DataFileTest, AReadOnlyDataFileIsKeptWholeAndNoTemporaryIsLeft) {
  // The old content is different from anything a run would write, so the comparison below shows
  // that the file was not touched at all.
  sbomtest::WriteText(FDir / "App.exe.sbomdata", "{\"old\": true}");
  ::chmod((FDir / "App.exe.sbomdata").c_str(), 0444);
  std::string file = Generate("App", false);
  // On POSIX the folder's permissions govern a rename, and a 0444 target alone would not prevent
  // it. The refusal has to come from a check of the file itself; 5 is the Windows code for access
  // denied.
  EXPECT_TRUE(TLogLines::Contains("Data file NOT written (Win32 error 5): " + file)) << TLogLines::All();
  EXPECT_EQ(sbomtest::ReadText(file), "{\"old\": true}");
  EXPECT_FALSE(rtl::FileExists(file + ".tmp"));
  EXPECT_TRUE(rtl::FileExists(FSbomFile)) << "a failed move is only logged; the generation goes on";
}

TEST_F(DataFileTest, AMissingOutputFolderEndsTheGenerationBeforeTheSbom) {
  // The fixture is rewritten so that its output folder is one that does not exist, which here goes
  // through the real path lookup of the default steps.
  std::string file = sbomtest::WriteText(FDir / "App.dproj", rtl::StringReplace(sbomtest::ReadText(
      std::string(SBOM_FIXTURES) + "/projects/App.dproj"), "<DCC_ExeOutput>.</DCC_ExeOutput>",
      "<DCC_ExeOutput>missing</DCC_ExeOutput>", rtl::rfReplaceAll));
  TProject project(file, true);
  EXPECT_THROW(project.AfterCompile("Win32", "Release"), rtl::Exception);
  // The SBOM path can still be asked for after the exception, and nothing may exist there.
  EXPECT_FALSE(rtl::FileExists(project.SBOMFile()));
  EXPECT_FALSE(TLogLines::Contains("SBOM written")) << TLogLines::All();
}

TEST_F(DataFileTest, ACrashsTemporariesAreRemovedByTheNextWriterOfTheFolder) {
  // The first name is the one this run writes through itself, so it has to be gone whatever its
  // age. The other two belong to other outputs and differ in age alone.
  const std::string own = sbomtest::WriteText(FDir / "App.exe.sbomdata.tmp", "{\"half\":");
  const std::string stale = sbomtest::WriteText(FDir / "Other.exe.sbomdata.tmp", "{\"half\":");
  const std::string busy = sbomtest::WriteText(FDir / "Busy.dll.sbomdata.tmp", "{\"half\":");
  // Set back by an hour, the file counts as left behind; Busy.dll's keeps its fresh time and has
  // to survive.
  std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  std::string file = Generate("App");
  EXPECT_FALSE(rtl::FileExists(own));
  EXPECT_FALSE(rtl::FileExists(stale));
  EXPECT_TRUE(rtl::FileExists(busy)) << "a fresh one may belong to a generation still writing into the folder";
  EXPECT_TRUE(TLogLines::Contains("Data file: removed the temporary file a crash left: " + stale)) << TLogLines::All();
  EXPECT_EQ(rtl::JsonParse(rtl::ReadFileText(file))["version"], 1);
}

TEST_F(DataFileTest, AProjectFileThatDoesNotParseWritesNothing) {
  // The map is in place, so the damaged project file is the one reason for the generation to stop.
  sbomtest::CopyFile(std::string(SBOM_FIXTURES) + "/maps/Delphi.map", FDir / "App.map");
  std::string file = sbomtest::WriteText(FDir / "App.dproj", "<Project><PropertyGroup>");
  TProject project(file, true);
  try {
    project.AfterCompile("Win32", "Release");
    ADD_FAILURE() << "no exception";
  } catch (const rtl::Exception& e) {
    // Just the start is compared, as the parser's own details follow after it.
    EXPECT_TRUE(std::string(e.what()).starts_with("The project file cannot be read, nothing was written: Invalid XML"))
        << e.what();
  }
  EXPECT_FALSE(rtl::FileExists(FDir / "App.exe.sbomdata"));
  EXPECT_FALSE(rtl::FileExists(project.SBOMFile()));
}

}  // namespace
