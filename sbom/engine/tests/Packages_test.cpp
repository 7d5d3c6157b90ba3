// Packages: the scan over a fixture tree, each metadata source, the folder rules, purls, components, data-file
// items and single-package SBOMs.
#include "Packages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTest.h"
#include "ModuleInfo.h"
#include "Project.h"
#include "SBOM.Validation.h"
#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

const char* TypeName(TSBOMPackageType type) {
  static const char* const kNames[] = {"ptUnknown", "ptProject",    "ptDelphi",     "ptGetIt",
                                       "ptGIT",     "ptSmartSetup", "ptCppRuntime", "ptWindowsImportLib"};
  return kNames[type];
}

const char* StatusName(TSBOMStatus status) {
  static const char* const kNames[] = {"ssNoSBOM", "ssHasSBOM", "ssVirtualSBOM"};
  return kNames[status];
}

std::string SegmentLine(const std::string& module) {
  return " 0001:00000000 00000010 C=CODE S=.text G=(none) M=" + module + " ACBP=A9\n";
}

// The packages' fixture tree, copied so that tests may add to it, with the IDE's package files put in place.
class PackagesTest : public sbomtest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    FRoot = FDir / "tree";
    FIde = sbomtest::CopyPackagesTree(FRoot);
    FEnv.Set("BDS", FIde);
    SetPathOverrides("", FRoot + "/virtual");
  }

  std::string At(const std::string& relative) const { return FRoot + "/" + relative; }
  std::string Relative(const std::string& path) const {
    return path.rfind(FRoot + "/", 0) == 0 ? path.substr(FRoot.size() + 1) : path;
  }
  std::string Write(const std::string& relative, const std::string& text) {
    rtl::ForceDirectories(rtl::ExtractFileDir(At(relative)));
    return sbomtest::WriteText(At(relative), text);
  }

  // A Delphi map naming the units in this order, read with the given folders of the tree as search paths.
  void LoadDelphiUnits(const std::vector<std::string>& units, const std::vector<std::string>& folders) {
    std::string map = "Detailed map of segments\n\n";
    for (const auto& unit : units) map += SegmentLine(unit);
    FModules.SearchPaths.Clear();
    for (const auto& folder : folders) FModules.SearchPaths.Add(At(folder));
    FModules.LoadFromMap(sbomtest::WriteText(FDir / "units.map", map), pkDelphi);
  }
  // A C++ linker map naming these files (absolute, or relative to the tree).
  void LoadCppFiles(const std::vector<std::string>& files) {
    std::string map = "Detailed map of segments\n\n";
    for (const auto& file : files) map += SegmentLine(file.front() == '/' ? file : At(file));
    FModules.LoadFromMap(sbomtest::WriteText(FDir / "files.map", map), pkCpp);
  }

  // One line per package: base path (relative to the tree), type, kind, name, version, status.
  std::vector<std::string> Rows(const TPackageList& list) const {
    std::vector<std::string> rows;
    for (const auto& p : list)
      rows.push_back(Relative(p->BasePath()) + " | " + TypeName(p->PackageType()) + " | " + p->Kind() + " | " +
                     p->PackageName() + " | " + p->Version() + " | " + StatusName(p->SBOMStatus()));
    return rows;
  }
  const TPackage* PackageOf(const std::string& module) const { return FModules.Find(module)->Package(); }
  const TPackage* ByBase(const TPackageList& list, const std::string& relative) const {
    for (const auto& p : list)
      if (p->BasePath() == At(relative)) return p.get();
    return nullptr;
  }

  std::string FRoot;
  std::string FIde;
  TModuleList FModules;
};

const std::vector<std::string> kTreeUnits = {
    "Main", "Helper", "System", "Vcl.Forms", "IdGlobal", "IdSSLOpenSSL", "PropEd", "Expert", "Vcl.Graphics",
    "JsonKit", "Acme.Core", "TMS.Core", "Described.Unit", "Plain", "Num", "Virt", "Stale", "App", "Ghost"};
const std::vector<std::string> kTreeFolders = {
    "project",
    "project/sub",
    "ide/37.0/source/rtl/sys",
    "ide/37.0/source/vcl",
    "ide/37.0/source/indy10/Core",
    "ide/37.0/source/indyimpl",
    "ide/37.0/source/property editors",
    "ide/37.0/source/experts",
    "ide/37.0/lib/win64/release",
    "CatalogRepository/JsonKit/2.1/Source",
    "libs/Acme/Source",
    "libs/TMSCore/Source/Win64",
    "libs/Described",
    "libs/Plain Lib/Source/Win64/Release",
    "libs/Numbered/1.2.3",
    "libs/Virtualised/src",
    "ide/37.0-old/lib/win64",
};

TEST_F(PackagesTest, ScanOfTheFixtureTree) {
  LoadDelphiUnits(kTreeUnits, kTreeFolders);
  TPackageList list;
  list.Scan(FModules, At("project"), pkDelphi);

  EXPECT_EQ(Rows(list), (std::vector<std::string>{
                            "project | ptProject | project | App |  | ssNoSBOM",
                            "ide/37.0/source/rtl | ptDelphi | delphi.rtl | Delphi RTL | 2.4.6.8 | ssNoSBOM",
                            "ide/37.0/source/vcl | ptDelphi | delphi.vcl | Delphi VCL | 1.0.0.0 | ssNoSBOM",
                            "ide/37.0/source/indy | ptDelphi | delphi.indy | Delphi Indy | 2.4.6.8 | ssNoSBOM",
                            "ide/37.0/source/property editors | ptDelphi | delphi.propertyeditors | "
                            "Delphi Property Editors | 2.4.6.8 | ssNoSBOM",
                            "ide/37.0/source/experts | ptDelphi | delphi.experts | Delphi Experts | 2.4.6.8 | ssNoSBOM",
                            "ide/37.0/lib | ptDelphi | delphi.lib | Delphi Library | 2.4.6.8 | ssNoSBOM",
                            "CatalogRepository/JsonKit/2.1 | ptGetIt | getit | JsonKit | 2.1 | ssNoSBOM",
                            "libs/Acme | ptUnknown | generic | acme-core | 3.4.5 | ssNoSBOM",
                            "libs/TMSCore | ptSmartSetup | smartsetup | tms.core | 1.2.3 | ssNoSBOM",
                            "libs/Described | ptUnknown | nuget | Described Kit | 5.0.1 | ssHasSBOM",
                            "libs/Plain Lib | ptUnknown | misc | Plain Lib |  | ssNoSBOM",
                            "libs/Numbered | ptUnknown | misc | Numbered |  | ssNoSBOM",
                            "libs/Virtualised | ptUnknown | github | Virtualised Library | 0.9 | ssVirtualSBOM",
                            // A sibling of the IDE root is not inside it, so its lib folder is no IDE library.
                            "ide/37.0-old | ptUnknown | misc | 37.0-old |  | ssNoSBOM",
                        }))
      << TLogLines::All();

  // A unit of a sub-folder joins the project package found on the way up; both Indy folders make one package.
  EXPECT_EQ(PackageOf("Helper"), PackageOf("Main"));
  EXPECT_EQ(PackageOf("IdSSLOpenSSL"), PackageOf("IdGlobal"));
  EXPECT_EQ(PackageOf("Ghost"), nullptr);
  EXPECT_EQ(rtl::JsonToString(FModules.Find("Helper")->ToJson()),
            R"({"moduleName":"Helper","filePath":")" + At("project/sub/Helper.pas") +
                R"(","found":true,"packageName":"App","packageType":1})");
  EXPECT_EQ(rtl::JsonToString(FModules.Find("Ghost")->ToJson()),
            R"({"moduleName":"Ghost","filePath":"","found":false})");
  EXPECT_TRUE(TLogLines::Contains("PackageList scan complete: 15 packages"));
  EXPECT_TRUE(
      TLogLines::Contains("PackageList: 1 module(s) without resolved file path - not in the SBOM: Ghost"));
  EXPECT_TRUE(TLogLines::Contains("Fallback package: Plain Lib at " + At("libs/Plain Lib")));
  EXPECT_TRUE(TLogLines::Contains("SBOM file found: " + At("libs/Described/Described.cdx.json")));
  EXPECT_TRUE(TLogLines::Contains("Virtual SBOM found by name: " + At("virtual/VIRTUALISED.cdx.json")));

  struct {
    const char* Base;
    const char* Purl;
  } purls[] = {
      {"project", "pkg:generic/App"},
      {"ide/37.0/source/rtl", "pkg:radstudio/delphi/rtl@2.4.6.8"},
      {"ide/37.0/source/property editors", "pkg:radstudio/delphi/property_editors@2.4.6.8"},
      {"ide/37.0/lib", "pkg:radstudio/delphi/lib@2.4.6.8"},
      {"CatalogRepository/JsonKit/2.1", "pkg:getit/JsonKit@2.1"},
      {"libs/Acme", "pkg:generic/acme/acme-core@3.4.5"},
      {"libs/TMSCore", "pkg:smartsetup/tms.core@1.2.3"},
      {"libs/Described", "pkg:nuget/described/Described.Kit@5.0.1"},
      {"libs/Plain Lib", "pkg:generic/Plain_Lib"},
      {"libs/Virtualised", "pkg:github/virt/virtualised@0.9"},
  };
  for (const auto& c : purls) {
    const TPackage* p = ByBase(list, c.Base);
    ASSERT_NE(p, nullptr) << c.Base;
    EXPECT_EQ(p->Purl(), c.Purl) << c.Base;
  }

  const TPackage* rtlPackage = ByBase(list, "ide/37.0/source/rtl");
  EXPECT_EQ(rtlPackage->Publisher(), "Embarcadero Technologies");
  EXPECT_EQ(rtlPackage->License(), "Proprietary");
  const TPackage* tms = ByBase(list, "libs/TMSCore");
  EXPECT_EQ(tms->Description(), "Core units of the TMS products");
  EXPECT_EQ(tms->Copyright(), "tmssoftware.com");
  EXPECT_EQ(tms->Publisher(), "tmssoftware.com");
  EXPECT_EQ(tms->License(), "Commercial");
  EXPECT_EQ(rtl::JsonToString(rtl::TJson(tms->ToJson()["externalRefs"])),
            R"([{"type":"website","url":"https://www.tmssoftware.com/core"},)"
            R"({"type":"documentation","url":"https://doc.tmssoftware.com/core"}])");
  const TPackage* acme = ByBase(list, "libs/Acme");
  EXPECT_EQ(acme->Namespace(), "acme");
  EXPECT_EQ(acme->License(), "MIT");
  EXPECT_EQ(acme->Publisher(), "Acme Tools GmbH");
  const TPackage* described = ByBase(list, "libs/Described");
  EXPECT_EQ(described->License(), "Apache-2.0");  // the id wins over the name
  EXPECT_EQ(described->Namespace(), "described");
  EXPECT_EQ(rtl::JsonToString(described->Supplier().ToJson()),
            R"({"name":"Described Ltd","url":["https://described.example"],)"
            R"("contact":[{"name":"Desk","email":"desk@described.example"}]})");
  ASSERT_EQ(described->ExternalRefs().size(), 1u);  // the reference without a URL is dropped
  EXPECT_EQ(described->ExternalRefs()[0].URL, "https://github.com/described/kit");
  EXPECT_EQ(ByBase(list, "libs/Virtualised")->License(), "BSD-3-Clause");
}

TEST_F(PackagesTest, TwoScansGiveTheSameList) {
  auto scanOnce = [&] {
    TModuleList modules;
    std::string map = "Detailed map of segments\n\n";
    for (const auto& unit : kTreeUnits) map += SegmentLine(unit);
    for (const auto& folder : kTreeFolders) modules.SearchPaths.Add(At(folder));
    modules.LoadFromMap(sbomtest::WriteText(FDir / "again.map", map), pkDelphi);
    TPackageList list;
    list.Scan(modules, At("project"), pkDelphi);
    rtl::TJson all = rtl::TJson::array();
    for (const auto& p : list) all.push_back(p->ToJson());
    for (const auto& m : modules) all.push_back(m->ToJson());
    return rtl::JsonToString(all, true);
  };
  std::string first = scanOnce();
  EXPECT_EQ(scanOnce(), first);
}

// The project's own package is made only by a module of the project folder; an anchor package that a sub-folder's
// module made first keeps what its folder says.
TEST_F(PackagesTest, ProjectPackageAndAnAnchoredProjectFolder) {
  Write("project/App.cdx.json", R"({"metadata": {"component": {"name": "Shipped App", "version": "9"}}})");
  struct {
    std::vector<std::string> Units;
    std::string Row;
  } cases[] = {
      {{"Main", "Helper", "App"}, "project | ptProject | project | App | 9 | ssHasSBOM"},
      {{"Helper", "Main", "App"}, "project | ptUnknown |  | Shipped App | 9 | ssHasSBOM"},
  };
  for (const auto& c : cases) {
    LoadDelphiUnits(c.Units, {"project", "project/sub"});
    TPackageList list;
    list.Scan(FModules, At("project") + "/", pkDelphi);
    EXPECT_EQ(Rows(list), std::vector<std::string>{c.Row}) << c.Units[0];
    EXPECT_EQ(PackageOf("Helper"), PackageOf("Main"));
  }
}

TEST_F(PackagesTest, CppProjectPlacesRunTimeAndImportLibraries) {
  rtl::ForceDirectories(FIde + "/bin64");
  sbomtest::CopyFile(SBOM_FIXTURE_DESCRIBED, FIde + "/bin64/cc64370.dll");
  Write("project/main.cpp", "int main() {}");
  LoadCppFiles({"project/Win64/Debug/main.o", "ide/37.0/lib/win64/release/cw64mt.a",
                "ide/37.0/lib/Win64/Release/C0W64.O", "ide/37.0/lib/win64/release/import64.a",
                "ide/37.0/lib/win64/release/psdk/kernel32.a", "ide/37.0/lib/win64/release/vclx.a",
                "ide/37.0/lib/win64/release/other.a", "ide/37.0/lib/win64/release/rtl.a"});
  TPackageList list;
  list.Scan(FModules, At("project"), pkCpp);
  EXPECT_EQ(Rows(list),
            (std::vector<std::string>{
                "project | ptProject | project | project |  | ssNoSBOM",
                "ide/37.0/lib/win64/release/crtl | ptCppRuntime | cppb.crtl | C++Builder Runtime Library | 1.0.0.0 | "
                "ssNoSBOM",
                "ide/37.0/lib/win64/release/psdk | ptWindowsImportLib | cppb.psdk | Windows SDK Import Libraries |  | "
                "ssNoSBOM",
                "ide/37.0/source/vcl | ptDelphi | delphi.vcl | Delphi VCL | 1.0.0.0 | ssNoSBOM",
                "ide/37.0/lib | ptDelphi | delphi.lib | Delphi Library | 2.4.6.8 | ssNoSBOM",
                "ide/37.0/source/rtl | ptDelphi | delphi.rtl | Delphi RTL | 2.4.6.8 | ssNoSBOM",
            }))
      << TLogLines::All();
  EXPECT_EQ(PackageOf(At("ide/37.0/lib/win64/release/import64.a")),
            PackageOf(At("ide/37.0/lib/win64/release/psdk/kernel32.a")));
  EXPECT_EQ(ByBase(list, "ide/37.0/lib/win64/release/crtl")->Purl(), "pkg:radstudio/cppb/crtl@1.0.0.0");
  EXPECT_EQ(ByBase(list, "ide/37.0/lib/win64/release/psdk")->Purl(), "pkg:radstudio/cppb/psdk");

  // The project package and the import libraries are no components.
  rtl::TJson doc = {{"components", rtl::TJson::array()}};
  list.SBOMJsonAddComponents(doc, false, nullptr);
  std::vector<std::string> names;
  for (const auto& c : doc["components"]) names.push_back(c["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"C++Builder Runtime Library", "Delphi VCL", "Delphi Library",
                                             "Delphi RTL"}));
}

TEST_F(PackagesTest, UnresolvedSummaryNamesTwentyFiveSorted) {
  for (int count : {25, 26}) {
    std::vector<std::string> units;
    for (int i = count; i >= 1; --i) units.push_back(rtl::Format("u%.2d", i));
    LoadDelphiUnits(units, {});
    TLogLines::Lines().clear();
    TPackageList list;
    list.Scan(FModules, At("project"), pkDelphi);
    std::string names;
    for (int i = 1; i <= 25; ++i) names += rtl::Format(i == 1 ? "u%.2d" : ", u%.2d", i);
    std::string suffix = count == 26 ? ", ... (1 more)" : "";
    EXPECT_TRUE(TLogLines::Contains(rtl::Format(
        "PackageList: %d module(s) without resolved file path - not in the SBOM: %s%s", count, names, suffix)))
        << TLogLines::All();
    EXPECT_EQ(list.Count(), 0u);
  }
}

// A whole generation with the default analysis: the packages become components in scan order, "dependsOn" names
// their bom-refs, evidence and BSI properties follow the settings, and the document has no validation error.
TEST_F(PackagesTest, GenerationListsPackageComponents) {
  Write("libs2/Plain Lib/Twin.pas", "unit Twin;");
  std::vector<std::string> folders = kTreeFolders;
  folders.push_back("libs2/Plain Lib");
  std::vector<std::string> units = kTreeUnits;
  units.push_back("Twin");
  std::string project = sbomtest::WritePackagesProject(
      FRoot, units, folders,
      {{"Enabled", "True"}, {"IncludeEvidence", "True"}, {"BsiProfile", "True"}, {"ManufacturerName", "Acme"}});
  TProject generation(project, false);
  generation.AfterCompile("Win64", "Release");
  ASSERT_TRUE(generation.SBOMWritten()) << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains("PackageList rebuilt: 16 packages"));
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(generation.SBOMFile()));

  std::vector<std::string> refs;
  for (const auto& c : doc["components"]) refs.push_back(c["bom-ref"]);
  EXPECT_EQ(refs, (std::vector<std::string>{
                      "pkg:radstudio/delphi/rtl@2.4.6.8", "pkg:radstudio/delphi/vcl@1.0.0.0",
                      "pkg:radstudio/delphi/indy@2.4.6.8", "pkg:radstudio/delphi/property_editors@2.4.6.8",
                      "pkg:radstudio/delphi/experts@2.4.6.8", "pkg:radstudio/delphi/lib@2.4.6.8",
                      "pkg:getit/JsonKit@2.1", "pkg:generic/acme/acme-core@3.4.5", "pkg:smartsetup/tms.core@1.2.3",
                      "pkg:nuget/described/Described.Kit@5.0.1", "pkg:generic/Plain_Lib", "pkg:generic/Numbered",
                      "pkg:github/virt/virtualised@0.9", "pkg:generic/37.0-old", "pkg:generic/Plain_Lib#2"}));
  EXPECT_EQ(doc["dependencies"][0]["dependsOn"], rtl::TJson(refs));
  const rtl::TJson& indy = doc["components"][2];
  EXPECT_EQ(rtl::JsonToString(indy["evidence"]),
            R"({"occurrences":[{"location":")" + At("ide/37.0/source/indy10/Core/IdGlobal.pas") +
                R"("},{"location":")" + At("ide/37.0/source/indyimpl/IdSSLOpenSSL.pas") + R"("}]})");
  EXPECT_EQ(rtl::JsonToString(indy["properties"]),
            R"([{"name":"bsi:component:effectiveLicence","value":"Proprietary"}])");
  EXPECT_FALSE(doc["components"][10].contains("properties"));  // a package without licence

  TSBOMValidationResult result;
  ValidateSbom(result, &doc, false);
  EXPECT_EQ(result.CountOf(fsError), 0) << rtl::JsonToString(result.ToJson(), true);
}

TEST(PackageFolderRules, NoiseNames) {
  for (const char* name : {"1.2.3", "12", "0", "Win64x", "SOURCE", "release", "trial", "inc", "packages"})
    EXPECT_TRUE(IsNoiseFolderName(name)) << name;
  for (const char* name : {"1.2.3a", ".5", "1..2", "1.", "beta", "", "win64y", "v1.2", "Sources2"})
    EXPECT_FALSE(IsNoiseFolderName(name)) << name;
}

TEST(PackageFolderRules, IdeLibraryBasePaths) {
  const std::string root = "/ide/37.0";
  struct {
    const char* Folder;
    const char* Base;
  } cases[] = {
      {"/ide/37.0/source/rtl/common", "/ide/37.0/source/rtl"},
      {"/ide/37.0/Source/RTL", "/ide/37.0/Source/RTL"},  // cut in the case it has
      {"/ide/37.0/source/rtlx/a", "/ide/37.0/source/rtlx/a"},
      {"/ide/37.0/source/data/ado", "/ide/37.0/source/data"},
      {"/ide/37.0/source/Property Editors/x", "/ide/37.0/source/Property Editors"},
      {"/ide/37.0/source/indy10/System", "/ide/37.0/source/indy"},
      {"/ide/37.0/source/IndyImpl", "/ide/37.0/source/indy"},
      {"/ide/37.0/source/indy/Core", "/ide/37.0/source/indy"},
      {"/ide/37.0/lib/win32/debug", "/ide/37.0/lib"},
      {"/ide/37.0/lib", "/ide/37.0/lib"},
      {"/ide/37.0/bin", "/ide/37.0/bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(IdeLibraryBasePath(c.Folder, root), c.Base) << c.Folder;
}

TEST(PackageFolderRules, CppLibraryBasePaths) {
  const std::string root = "/ide/37.0";
  struct {
    const char* File;
    const char* Base;
  } cases[] = {
      {"/ide/37.0/lib/win64/release/psdk/kernel32.a", "/ide/37.0/lib/win64/release/psdk"},
      {"/ide/37.0/lib/win64/release/import64.a", "/ide/37.0/lib/win64/release/psdk"},
      {"/ide/37.0/lib/win32/release/import32.lib", "/ide/37.0/lib/win32/release/psdk"},
      {"/ide/37.0/lib/win64/release/c0w64.o", "/ide/37.0/lib/win64/release/crtl"},
      {"/ide/37.0/lib/Win32/Release/C0W32.OBJ", "/ide/37.0/lib/win32/release/crtl"},
      {"/ide/37.0/lib/win64/release/c0w64.a", ""},  // c0 only for object files
      {"/ide/37.0/lib/win64/release/cw64mt.a", "/ide/37.0/lib/win64/release/crtl"},
      {"/ide/37.0/lib/win32/release/cp32mti.lib", "/ide/37.0/lib/win32/release/crtl"},
      {"/ide/37.0/lib/win32/release/vcllink.lib", "/ide/37.0/lib/win32/release/crtl"},
      {"/ide/37.0/lib/win64/release/vclx.a", "/ide/37.0/source/vcl"},
      {"/ide/37.0/lib/win64/release/rtl.a", "/ide/37.0/source/rtl"},
      {"/ide/37.0/lib/win64/release/rtlx.a", ""},  // "rtl" is an exact row
      {"/ide/37.0/lib/win64/release/xmlrtl.bpi", "/ide/37.0/source/xml"},
      {"/ide/37.0/lib/win64/release/bindcomp.lib", "/ide/37.0/source/databinding"},
      {"/ide/37.0/lib/win64/release/vclx.obj", ""},
      {"/ide/37.0/lib/other.a", ""},  // directly in lib, not below it
      {"/ide/37.0-old/lib/win64/cw64mt.a", ""},
      {"/elsewhere/cw64mt.a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CppLibraryBasePath(c.File, root), c.Base) << c.File;
  EXPECT_EQ(CppLibraryBasePath("/ide/37.0/lib/win64/release/cw64mt.a", ""), "");
}

// Each metadata source on a folder of its own: what it gives, and what a damaged file leaves.
TEST_F(PackagesTest, EachSourceClassifiesItsFolder) {
  const std::string cdx = R"({"metadata": {"component": )";
  struct {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Files;  // relative to the package folder
    std::string Row;                                          // type | kind | name | version | status
    std::string Purl;
    std::string License;
    std::string Log;  // a line part the log must hold, empty for none
  } cases[] = {
      {"sbom without component", {{"x.cdx.json", R"({"bomFormat": "CycloneDX"})"}}, "ptUnknown |  |  |  | ssHasSBOM",
       "pkg:generic/", "", "SBOM file found, but no metadata.component: "},
      {"first of two sboms",
       {{"b.cdx.json", cdx + R"({"name": "B"}}})"}, {"A.cdx.json", cdx + R"({"name": "A"}}})"}},
       "ptUnknown |  | A |  | ssHasSBOM", "pkg:generic/A", "", "SBOM file found: "},
      {"expression licence and purl without slash",
       {{"x.cdx.json", cdx + R"({"name": "X", "licenses": [{"expression": "MIT OR GPL-2.0-only"}],
                                  "purl": "pkg:nothing"}}})"}},
       "ptUnknown |  | X |  | ssHasSBOM", "pkg:nothing", "", ""},
      {"licence name and a purl that is none",
       {{"x.cdx.json", cdx + R"({"name": "X Y", "version": 2, "licenses": [{"license": {"name": "Mine"}}],
                                  "purl": "npm:x"}}})"}},
       "ptUnknown |  | X Y | 2 | ssHasSBOM", "pkg:generic/X_Y@2", "Mine", ""},
      {"sbom that does not parse",
       {{"x.cdx.json", "{"}, {"packageinfo.json", R"({"name": "Fallen"})"}},
       "ptUnknown |  |  |  | ssHasSBOM", "pkg:generic/", "", "SBOM file found, but no metadata.component: "},
      {"packageinfo with name only", {{"packageinfo.json", R"({"id": "", "name": "Foo", "version": 1.5})"}},
       "ptUnknown | generic | Foo | 1.5 | ssNoSBOM", "pkg:generic/Foo@1.5", "", ""},
      {"packageinfo without names", {{"packageinfo.json", R"({"version": "1", "license": "MIT"})"}},
       "ptUnknown | generic | pkg | 1 | ssNoSBOM", "pkg:generic/pkg@1", "MIT", ""},
      {"packageinfo that does not parse", {{"packageinfo.json", "{ \"id\": "}},
       "ptUnknown | misc | pkg |  | ssNoSBOM", "pkg:generic/pkg", "",
       "packageinfo.json ignored (not a JSON object) - the package is classified without it"},
      {"packageinfo that is an array", {{"packageinfo.json", "[]"}, {"tmsbuild.yaml", "application:\n  id: t\n"}},
       "ptSmartSetup | smartsetup | t |  | ssNoSBOM", "pkg:smartsetup/t", "", "packageinfo.json ignored"},
      {"tmsbuild without application", {{"tmsbuild.yaml", "packages:\n  - A\n"}},
       "ptSmartSetup | smartsetup | pkg |  | ssNoSBOM", "pkg:smartsetup/pkg", "", ""},
      {"version file with a plain first line",
       {{"tmsbuild.yaml", "application:\n  id: t\n  version file: v/VERSION\n"}, {"v/version", "1.2.3\nnext\n"}},
       "ptSmartSetup | smartsetup | t | 1.2.3 | ssNoSBOM", "pkg:smartsetup/t@1.2.3", "", ""},
      {"version file with an empty first line",
       {{"tmsbuild.yaml", "application:\n  id: t\n  version file: v.txt\n"}, {"v.txt", "\nversion: 1.2.3\n"}},
       "ptSmartSetup | smartsetup | t |  | ssNoSBOM", "pkg:smartsetup/t", "", ""},
      {"version file written the Windows way",
       {{"tmsbuild.yaml", "application:\n  id: t\n  version file: 'sub\\ver.txt'\n"}, {"sub/ver.txt", "v: 7\n"}},
       "ptSmartSetup | smartsetup | t | 7 | ssNoSBOM", "pkg:smartsetup/t@7", "", ""},
      {"version file outside the package",
       {{"tmsbuild.yaml", "application:\n  id: t\n  version file: ../outside.txt\n"}},
       "ptSmartSetup | smartsetup | t |  | ssNoSBOM", "pkg:smartsetup/t", "",
       "the version file lies outside the package folder"},
      {"absolute version file",
       {{"tmsbuild.yaml", "application:\n  id: t\n  version file: /etc/hostname\n"}},
       "ptSmartSetup | smartsetup | t |  | ssNoSBOM", "pkg:smartsetup/t", "",
       "the version file lies outside the package folder"},
      {"yaml members that are no strings",
       {{"tmsbuild.yaml", "application:\n  id: 12\n  license: [MIT]\n  copyright: true\n"}},
       "ptSmartSetup | smartsetup | pkg |  | ssNoSBOM", "pkg:smartsetup/pkg", "", ""},
      {"tmsbuild that does not parse", {{"tmsbuild.yaml", "application: {id ] x}\n"}},
       "ptUnknown | misc | pkg |  | ssNoSBOM", "pkg:generic/pkg", "", "tmsbuild.yaml ignored ("},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string base = "cases/" + std::to_string(++n) + "/pkg";
    rtl::ForceDirectories(At(base));
    for (const auto& [file, text] : c.Files) Write(base + "/" + file, text);
    sbomtest::WriteText(At("cases/" + std::to_string(n) + "/outside.txt"), "9.9.9\n");
    TLogLines::Lines().clear();
    TPackage p(At(base), nullptr);
    EXPECT_EQ(std::string(TypeName(p.PackageType())) + " | " + p.Kind() + " | " + p.PackageName() + " | " +
                  p.Version() + " | " + StatusName(p.SBOMStatus()),
              c.Row)
        << c.Name << "\n" << TLogLines::All();
    EXPECT_EQ(p.Purl(), c.Purl) << c.Name;
    EXPECT_EQ(p.License(), c.License) << c.Name;
    if (!c.Log.empty()) {
      EXPECT_TRUE(TLogLines::Contains(c.Log)) << c.Name << "\n" << TLogLines::All();
    }
  }

  // Rules 1 to 21 look at the path alone, wherever it is.
  TPackage data(At("libs/Vendor/source/data"), nullptr);
  EXPECT_EQ(data.PackageType(), ptDelphi);
  EXPECT_EQ(data.Kind(), "delphi.data");
  EXPECT_EQ(data.Version(), "2.4.6.8");  // dbrtl370.bpl is missing, so rtl370.bpl
  EXPECT_EQ(data.Purl(), "pkg:radstudio/delphi/data@2.4.6.8");
}

TEST_F(PackagesTest, UnreadableMetadataFileIsSkipped) {
  Write("unreadable/pkg/x.pas", "");
  // A file that exists but cannot be read (reading it fails with EIO).
  std::filesystem::create_symlink("/proc/self/mem", At("unreadable/pkg/packageinfo.json"));
  TPackage p(At("unreadable/pkg"), nullptr);
  EXPECT_EQ(p.Kind(), "misc");
  EXPECT_TRUE(TLogLines::Contains("packageinfo.json ignored (")) << TLogLines::All();
}

TEST_F(PackagesTest, VersionFileLinkedOutOfThePackageIsRefused) {
  Write("linked/pkg/tmsbuild.yaml", "application:\n  id: t\n  version file: v.txt\n");
  Write("linked/secret.txt", "4.5.6\n");
  std::filesystem::create_symlink(At("linked/secret.txt"), At("linked/pkg/v.txt"));
  TPackage p(At("linked/pkg"), nullptr);
  EXPECT_EQ(p.Version(), "");
  EXPECT_TRUE(TLogLines::Contains("the version file lies outside the package folder")) << TLogLines::All();
}

TEST_F(PackagesTest, CppRunTimeVersionByPlatform) {
  rtl::ForceDirectories(FIde + "/bin64");
  sbomtest::CopyFile(SBOM_FIXTURE_DESCRIBED, FIde + "/bin64/cc64370mt.dll");
  sbomtest::CopyFile(SBOM_FIXTURE_DESCRIBED, FIde + "/bin/cc32c370.dll");
  struct {
    const char* Base;
    const char* Version;
  } cases[] = {
      {"/lib/win64x/release/crtl", "1.0.0.0"},  // the 64-bit compiler's library first
      {"/lib/win32c/release/crtl", "1.0.0.0"},
      {"/lib/win32/release/crtl", "2.4.6.8"},   // no cc32 library: rtl370.bpl
      {"/lib/win32/release/psdk", ""},
  };
  for (const auto& c : cases) {
    TPackage p(FIde + c.Base, nullptr);
    EXPECT_EQ(p.Version(), c.Version) << c.Base;
    EXPECT_EQ(p.Publisher(), "Embarcadero Technologies") << c.Base;
  }
  // Without an IDE root neither the run time nor the IDE library rules apply.
  ResetGlobalState();
  FEnv.Set("BDS", std::nullopt);
  TPackage lib(FIde + "/lib/win64/release/crtl", nullptr);
  EXPECT_EQ(lib.Kind(), "misc");
}

TEST_F(PackagesTest, VirtualSBOMsByNameThenByPurl) {
  Write("virtual/by-purl.cdx.json",
        R"({"metadata": {"component": {"name": "By Purl", "purl": "pkg:getit/Kit@0"}}})");
  Write("virtual/Empty.cdx.json", R"({"metadata": {}})");
  Write("CatalogRepository/Kit/3.0/Kit.pas", "unit Kit;");
  Write("libs/Empty/Empty.pas", "unit Empty;");
  TPackage byPurl(At("CatalogRepository/Kit/3.0"), nullptr);
  EXPECT_EQ(byPurl.SBOMStatus(), ssVirtualSBOM);
  EXPECT_EQ(byPurl.PackageName(), "By Purl");
  EXPECT_EQ(byPurl.PackageType(), ptGetIt);  // the type stays
  EXPECT_EQ(byPurl.Version(), "");           // cleared: the virtual SBOM names none
  EXPECT_TRUE(TLogLines::Contains("Virtual SBOM found by PURL: " + At("virtual/by-purl.cdx.json")));

  TPackage empty(At("libs/Empty"), nullptr);
  EXPECT_EQ(empty.SBOMStatus(), ssNoSBOM);
  EXPECT_EQ(empty.PackageName(), "Empty");
  EXPECT_TRUE(TLogLines::Contains("Virtual SBOM ignored, no metadata.component: " + At("virtual/Empty.cdx.json")));
}

TEST_F(PackagesTest, ComponentObject) {
  Write("libs/Full/packageinfo.json",
        R"({"id": "Full Kit", "version": "1.0", "license": "MIT", "publisher": "Pub", "namespace": "ns"})");
  TPackage p(At("libs/Full"), nullptr);
  p.SetDescription("Desc");
  p.SetCopyright("(c) Pub");
  p.AddSupplierURL("https://pub.example");
  p.AddSupplierContact("Desk", "");
  p.AddExternalRef("vcs", "https://git.example/full");
  rtl::TJson doc = {{"components", rtl::TJson::array()}};
  p.SBOMJsonAddPackage(doc, true, nullptr);
  EXPECT_EQ(rtl::JsonToString(doc["components"][0]),
            R"({"type":"library","bom-ref":"pkg:generic/ns/Full_Kit@1.0","name":"Full Kit","version":"1.0",)"
            R"("description":"Desc","purl":"pkg:generic/ns/Full_Kit@1.0","copyright":"(c) Pub",)"
            R"("licenses":[{"license":{"name":"MIT","acknowledgement":"declared"}}],"publisher":"Pub",)"
            R"("supplier":{"url":["https://pub.example"],"contact":[{"name":"Desk"}]},)"
            R"("externalReferences":[{"type":"vcs","url":"https://git.example/full"}],)"
            R"("properties":[{"name":"bsi:component:effectiveLicence","value":"MIT"}]})");

  // Without licence the BSI profile adds nothing; without a components array nothing is added.
  Write("libs/Bare/x.pas", "");
  TPackage bare(At("libs/Bare"), nullptr);
  doc = {{"components", rtl::TJson::array()}};
  bare.SBOMJsonAddPackage(doc, true, nullptr);
  EXPECT_EQ(rtl::JsonToString(doc["components"][0]),
            R"({"type":"library","bom-ref":"pkg:generic/Bare","name":"Bare","purl":"pkg:generic/Bare"})");
  rtl::TJson noArray = {{"components", "x"}};
  bare.SBOMJsonAddPackage(noArray, false, nullptr);
  EXPECT_EQ(noArray["components"], "x");

  EXPECT_EQ(rtl::JsonToString(bare.ToJson()),
            R"({"basePath":")" + At("libs/Bare") +
                R"(","packageType":0,"sbomStatus":0,"packageName":"Bare","version":"","kind":"misc",)"
                R"("description":"","copyright":"","namespace":"","license":"","publisher":"",)"
                R"("purl":"pkg:generic/Bare"})");
  EXPECT_EQ(rtl::JsonToString(rtl::TJson(p.ToJson()["supplier"])),
            R"({"url":["https://pub.example"],"contact":[{"name":"Desk"}]})");
}

TEST_F(PackagesTest, EvidenceListsWhereTheModulesWereFound) {
  Write("libs/Arch/a.lib", "");
  Write("libs/Arch/Unit1.obj", "");
  LoadCppFiles({"libs/Arch/a.lib|b.obj", "libs/Arch/a.lib|A.obj", "libs/Arch/A.LIB|b.OBJ", "libs/Arch/Unit1.obj"});
  TPackageList list;
  list.Scan(FModules, At("project"), pkCpp);
  ASSERT_EQ(list.Count(), 1u) << TLogLines::All();
  rtl::TJson doc = {{"components", rtl::TJson::array()}};
  list.SBOMJsonAddComponents(doc, false, &FModules);
  EXPECT_EQ(rtl::JsonToString(doc["components"][0]["evidence"]),
            R"({"occurrences":[{"location":")" + At("libs/Arch/a.lib|A.obj") + R"("},{"location":")" +
                At("libs/Arch/a.lib|b.obj") + R"("},{"location":")" + At("libs/Arch/Unit1.obj") + R"("}]})");
  doc = {{"components", rtl::TJson::array()}};
  list.SBOMJsonAddComponents(doc, false, nullptr);
  EXPECT_FALSE(doc["components"][0].contains("evidence"));
}

// Two fallback folders of the same name give the same purl; their bom-refs still differ, as do those of a package
// whose purl equals the main component's.
TEST_F(PackagesTest, EveryBomRefStaysUnique) {
  Write("a/Dup/x.pas", "unit x;");
  Write("b/Dup/y.pas", "unit y;");
  Write("c/Dup/z.pas", "unit z;");
  LoadDelphiUnits({"x", "y", "z"}, {"a/Dup", "b/Dup", "c/Dup"});
  TPackageList list;
  list.Scan(FModules, At("project"), pkDelphi);
  ASSERT_EQ(list.Count(), 3u);
  rtl::TJson doc = {{"metadata", {{"component", {{"bom-ref", "pkg:generic/Dup"}}}}},
                    {"components", rtl::TJson::array({{{"bom-ref", "pkg:generic/Dup#2"}}})}};
  list.SBOMJsonAddComponents(doc, false, nullptr);
  std::vector<std::string> refs, purls;
  for (const auto& c : doc["components"]) {
    refs.push_back(c["bom-ref"]);
    if (c.contains("purl")) purls.push_back(c["purl"]);
  }
  EXPECT_EQ(refs, (std::vector<std::string>{"pkg:generic/Dup#2", "pkg:generic/Dup#3", "pkg:generic/Dup#4",
                                            "pkg:generic/Dup#5"}));
  EXPECT_EQ(purls, std::vector<std::string>(3, "pkg:generic/Dup"));
  EXPECT_EQ(list.ComponentBomRefs({}), (std::vector<std::string>{"pkg:generic/Dup", "pkg:generic/Dup#2",
                                                                 "pkg:generic/Dup#3"}));
}

TEST_F(PackagesTest, SinglePackageSBOMs) {
  Write("libs/Solo/packageinfo.json", R"({"id": "../../Escape/Solo", "version": "2.0", "license": "MIT"})");
  TPackage p(At("libs/Solo"), nullptr);
  ASSERT_EQ(p.PackageName(), "../../Escape/Solo");

  p.CreatePackageSBOM(true);
  std::string virtualFile = At("virtual/.._.._Escape_Solo.cdx.json");
  ASSERT_TRUE(rtl::FileExists(virtualFile)) << TLogLines::All();
  EXPECT_FALSE(rtl::DirectoryExists(At("Escape")));
  rtl::TJson component = rtl::JsonParse(rtl::ReadFileText(virtualFile))["metadata"]["component"];
  EXPECT_EQ(component["name"], "../../Escape/Solo");
  EXPECT_EQ(component["type"], "library");
  EXPECT_EQ(component["purl"], p.Purl());

  p.CreatePackageSBOM(false);
  std::string ownFile = At("libs/Solo/Solo.cdx.json");
  ASSERT_TRUE(rtl::FileExists(ownFile));
  TPackage again(At("libs/Solo"), nullptr);
  EXPECT_EQ(again.SBOMStatus(), ssHasSBOM);
  EXPECT_EQ(again.Version(), "2.0");

  for (const char* name : {"..", ".", ""}) {
    Write("libs/Odd/packageinfo.json", std::string(R"({"id": ")") + name + R"("})");
    TPackage odd(At("libs/Odd"), nullptr);
    odd.CreatePackageSBOM(true);
  }
  EXPECT_TRUE(rtl::FileExists(At("virtual/_...cdx.json")));
  EXPECT_TRUE(rtl::FileExists(At("virtual/_..cdx.json")));
  EXPECT_TRUE(rtl::FileExists(At("virtual/Odd.cdx.json")));  // an empty id names the package after its folder
}

TEST_F(PackagesTest, MatchNeedsADelimiterAfterTheBase) {
  Write("libs/Foo/x.pas", "");
  TPackage p(At("libs/Foo"), nullptr);
  EXPECT_TRUE(p.Match(At("libs/Foo/x.pas")));
  EXPECT_TRUE(p.Match(At("LIBS/FOO/sub/y.pas")));
  EXPECT_FALSE(p.Match(At("libs/Foo")));
  EXPECT_FALSE(p.Match(At("libs/Foobar/x.pas")));
}

}  // namespace
