// Module SBOMs in a project's document: BOM-Links, merging with unique bom-refs and dependencies kept free of
// repeats, renaming references, and the decision between referencing and embedding during a generation.
#include "Tools.SBOMMerge.h"

#include <gtest/gtest.h>

#include "EngineTest.h"
#include "Project.h"
#include "SBOM.Validation.h"
#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "rtl/Files.h"
#include "rtl/Json.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

rtl::TJson Json(const char* text) { return rtl::JsonParse(text); }

// Each call parses the fixture file afresh, so a test can take keys out of its copy without
// changing what another test sees.
rtl::TJson ModuleFixture(const std::string& name) {
  return rtl::JsonParse(rtl::ReadFileText(std::string(SBOM_FIXTURES) + "/modules/" + name + ".cdx.json"));
}

// A project document as the writer leaves it before the modules come in.
rtl::TJson ProjectDocument() {
  // The library's bom-ref is libfoo while its name and purl say other. A module root that is also
  // called libfoo therefore clashes with it by bom-ref but never matches it by identity, which is
  // what forces the renaming to libfoo_2 in the tests below.
  return Json(R"({
    "bomFormat": "CycloneDX", "specVersion": "1.7", "version": 1,
    "metadata": {"component": {"type": "application", "name": "App", "bom-ref": "pkg:delphi/App@1", "purl": "pkg:delphi/App@1"}},
    "components": [{"type": "library", "bom-ref": "libfoo", "name": "other", "purl": "pkg:generic/other@1"}],
    "dependencies": [{"ref": "pkg:delphi/App@1", "dependsOn": ["libfoo"]}]
  })");
}

// Searches the top level only, so a component nested in another one is not found. The pointer
// leads into doc and holds only as long as doc is alive and its components stay unchanged.
const rtl::TJson* ComponentByRef(const rtl::TJson& doc, const std::string& ref) {
  for (const auto& c : doc["components"])
    if (JsonText(&c, "bom-ref") == ref) return &c;
  return nullptr;
}

// Returns the list of the first entry with this ref. An entry without dependsOn gives an empty
// list, while a ref that has no entry gives the marker text, so the two cases cannot be confused
// in a comparison.
std::vector<std::string> DependsOn(const rtl::TJson& doc, const std::string& ref) {
  for (const auto& d : doc["dependencies"])
    if (JsonText(&d, "ref") == ref) return d.value("dependsOn", rtl::TJson::array()).get<std::vector<std::string>>();
  return {"<no entry>"};
}

// Keeps findings of error severity only, as their texts. The tests compare the result with an
// empty list, so a failure prints the findings themselves and lesser ones do not count.
std::vector<std::string> CdxErrors(const rtl::TJson& doc) {
  TSBOMValidationResult result;
  ValidateCdx(result, &doc);
  std::vector<std::string> errors;
  for (const auto& f : result.Findings)
    if (f.Severity == fsError) errors.push_back(f.AsText());
  return errors;
}

// The rows show the normalising: serial number and bom-ref are trimmed and the serial is
// lower-cased, a version of 0, a missing one or the string "3" becomes 1, and 2.7 is cut to 2. An
// empty bom-ref leaves out the # part. The last five serials (11 digits in the final group, a lost
// hyphen, the letter g, no urn: prefix, empty) give an empty link.
TEST(SBOMMerge, BomLinkOfTheModuleSerialNumberAndVersion) {
  struct {
    const char* Serial;
    const char* Version;  // JSON text of "version", nullptr for none
    const char* BomRef;
    const char* Link;
  } cases[] = {
      {"urn:uuid:3E671687-395B-41F5-A30F-A58921A69B79", "3", "libfoo",
       "urn:cdx:3e671687-395b-41f5-a30f-a58921a69b79/3#libfoo"},
      {" URN:UUID:3e671687-395b-41f5-a30f-a58921a69b79 ", "\"3\"", " root ",
       "urn:cdx:3e671687-395b-41f5-a30f-a58921a69b79/1#root"},
      {"urn:uuid:3e671687-395b-41f5-a30f-a58921a69b79", "0", "", "urn:cdx:3e671687-395b-41f5-a30f-a58921a69b79/1"},
      {"urn:uuid:3e671687-395b-41f5-a30f-a58921a69b79", "2.7", "", "urn:cdx:3e671687-395b-41f5-a30f-a58921a69b79/2"},
      {"urn:uuid:3e671687-395b-41f5-a30f-a58921a69b79", nullptr, "", "urn:cdx:3e671687-395b-41f5-a30f-a58921a69b79/1"},
      {"urn:uuid:3e671687-395b-41f5-a30f-a58921a69b7", "1", "x", ""},
      {"urn:uuid:3e671687395b-41f5-a30f-a58921a69b79", "1", "x", ""},
      {"urn:uuid:3e671687-395b-41f5-a30f-a58921a69b7g", "1", "x", ""},
      {"uuid:3e671687-395b-41f5-a30f-a58921a69b79", "1", "x", ""},
      {"", "1", "x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Serial);
    rtl::TJson module = {{"serialNumber", c.Serial}};
    // The version goes through the JSON parser so that one table can hold numbers and a quoted
    // string; with nullptr the key is really absent instead of null.
    if (c.Version) module["version"] = rtl::JsonParse(c.Version);
    EXPECT_EQ(BuildBomLink(module, c.BomRef), c.Link);
  }
  // The upper-case digits are accepted by BuildBomLink in the first row but not by IsUuid, so a
  // caller of IsUuid has to lower-case its text first.
  EXPECT_FALSE(IsUuid("3E671687-395B-41F5-A30F-A58921A69B79")) << "only the lower-cased form is a UUID here";
}

TEST(SBOMMerge, UniqueBomRefsCountUpFromTwo) {
  TBomRefSet set{"x"};
  // The call also adds its result to the set. That is why the same question gives x_3 next, and
  // why the free name y, returned unchanged, is in the set afterwards.
  EXPECT_EQ(UniqueBomRef("x", set), "x_2");
  EXPECT_EQ(UniqueBomRef("x", set), "x_3");
  EXPECT_EQ(UniqueBomRef("y", set), "y");
  EXPECT_EQ(set, (TBomRefSet{"x", "x_2", "x_3", "y"}));
}

TEST(SBOMMerge, MergingCopiesTheModuleWithUniqueBomRefsAndChainsItsDependencies) {
  rtl::TJson doc = ProjectDocument();
  // Three kinds of clash are built in: the root shares libfoo with the project, its supplier
  // repeats libfoo inside the root, and core holds a nested component that is also called core.
  // The string at the end of the list is an entry that is no component.
  rtl::TJson module = Json(R"({
    "serialNumber": "urn:uuid:3e671687-395b-41f5-a30f-a58921a69b79",
    "metadata": {"component": {"type": "library", "bom-ref": "libfoo", "name": "FooLib", "version": "2",
                               "purl": "pkg:generic/foolib@2", "supplier": {"bom-ref": "libfoo", "name": "Foo"}}},
    "components": [
      {"type": "library", "bom-ref": "core", "name": "core", "version": "2", "purl": "pkg:generic/core@2",
       "components": [{"type": "library", "bom-ref": "core", "name": "inner", "version": "2"}]},
      {"type": "library", "name": "loose", "version": "1"},
      {"type": "library", "name": "by-purl", "version": "1", "purl": "pkg:generic/by-purl@1"},
      "not an object"
    ],
    "dependencies": [{"ref": "libfoo", "dependsOn": ["ignored"]}]
  })");
  ASSERT_TRUE(MergeComponents(doc, module));
  const rtl::TJson& comps = doc["components"];
  // One component of the project plus the module root, core, loose and by-purl make five. The
  // nested inner stays inside core, and the string entry is skipped.
  ASSERT_EQ(comps.size(), 5u);
  EXPECT_EQ(comps[1]["name"], "FooLib");
  EXPECT_EQ(comps[1]["bom-ref"], "libfoo_2") << "the project already has libfoo";
  EXPECT_EQ(comps[1]["supplier"]["bom-ref"], "libfoo_3") << "nested bom-refs are made unique too";
  EXPECT_EQ(comps[2]["components"][0]["bom-ref"], "core_2");
  EXPECT_FALSE(comps[3].contains("bom-ref")) << "no bom-ref and no purl: copied as it is";
  EXPECT_EQ(comps[4]["bom-ref"], "pkg:generic/by-purl@1") << "a bom-ref made from the purl";
  EXPECT_EQ(DependsOn(doc, "pkg:delphi/App@1"), (std::vector<std::string>{"libfoo", "libfoo_2"}));
  // The module root depends on the module's top-level components that have a bom-ref. That leaves
  // out loose, which has nothing to be named by, and the nested core_2.
  EXPECT_EQ(DependsOn(doc, "libfoo_2"), (std::vector<std::string>{"core", "pkg:generic/by-purl@1"}));
  EXPECT_EQ(doc["dependencies"].size(), 2u) << "the module's own dependencies are not copied";
  EXPECT_EQ(CdxErrors(doc), std::vector<std::string>{});

  // The same module again finds everything by identity (purl, else name and version) and repeats nothing.
  const rtl::TJson before = doc;
  // True means that the module has a root to merge, not that something was added: this second run
  // succeeds and leaves the document equal to the copy taken before it.
  ASSERT_TRUE(MergeComponents(doc, module));
  EXPECT_EQ(doc, before);

  // A third module whose root is libfoo as well.
  rtl::TJson third =
      Json(R"({"metadata": {"component": {"type": "library", "bom-ref": "libfoo", "name": "Third", "version": "1"}}})");
  ASSERT_TRUE(MergeComponents(doc, third));
  // The number is 4 because the supplier's nested libfoo_3 counts as taken, just like the
  // components' own libfoo and libfoo_2.
  EXPECT_EQ(doc["components"].back()["bom-ref"], "libfoo_4");

  EXPECT_FALSE(MergeComponents(doc, Json(R"({"components": [{"name": "x"}]})"))) << "no module root";
}

TEST(SBOMMerge, ReferencingAddsOneLinkComponentOrReusesTheOneThatIsThere) {
  rtl::TJson doc = ProjectDocument();
  rtl::TJson module = ModuleFixture("FooLib");
  ASSERT_TRUE(AddBomLinkComponent(doc, module));
  const rtl::TJson& link = doc["components"].back();
  // The keys are gathered by iteration, so the comparison pins their order as well as the set of
  // fields that a link component takes over from the module root.
  std::vector<std::string> keys;
  for (auto it = link.begin(); it != link.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "bom-ref", "name", "version", "publisher", "manufacturer",
                                            "supplier", "externalReferences"}));
  // Only the local name is made unique. The link's fragment below still ends in #libfoo, because
  // it has to name the component inside the module's own document.
  EXPECT_EQ(link["bom-ref"], "libfoo_2");
  EXPECT_FALSE(link.contains("purl"));
  EXPECT_EQ(link["supplier"]["bom-ref"], "foo-corp");
  EXPECT_EQ(link["externalReferences"],
            Json(R"([{"type": "bom", "url": "urn:cdx:3e671687-395b-41f5-a30f-a58921a69b79/3#libfoo"}])"));
  // The link component has an entry of its own with an empty list; without that entry the helper
  // would return its marker text.
  EXPECT_EQ(DependsOn(doc, "libfoo_2"), std::vector<std::string>{});
  EXPECT_EQ(DependsOn(doc, "pkg:delphi/App@1"), (std::vector<std::string>{"libfoo", "libfoo_2"}));
  EXPECT_EQ(CdxErrors(doc), std::vector<std::string>{});
  const rtl::TJson before = doc;

  // A component of the same purl that is already there is reused; it only gets a bom-ref and the dependency.
  rtl::TJson other = ProjectDocument();
  // This component has the module's purl but no bom-ref. A dependency needs something to point at,
  // so the purl becomes its bom-ref, and no externalReferences are added.
  other["components"].push_back({{"name", "FooLib"}, {"purl", "pkg:generic/foolib@2.0"}});
  ASSERT_TRUE(AddBomLinkComponent(other, module));
  EXPECT_EQ(other["components"].back(),
            Json(R"({"name": "FooLib", "purl": "pkg:generic/foolib@2.0", "bom-ref": "pkg:generic/foolib@2.0"})"));
  EXPECT_EQ(DependsOn(other, "pkg:delphi/App@1"), (std::vector<std::string>{"libfoo", "pkg:generic/foolib@2.0"}));

  // Works on a copy with both keys removed, as either one could identify the module root.
  rtl::TJson noKey = module;
  noKey["metadata"]["component"].erase("bom-ref");
  noKey["metadata"]["component"].erase("purl");
  EXPECT_FALSE(AddBomLinkComponent(doc, noKey)) << "neither bom-ref nor purl";
  EXPECT_FALSE(AddBomLinkComponent(doc, ModuleFixture("NoSerial")));
  EXPECT_FALSE(AddBomLinkComponent(doc, ModuleFixture("NoRoot")));
  // Three refused calls must leave no trace, since the generation goes on to embed a module in the
  // same document when it cannot reference it.
  EXPECT_EQ(doc, before);
}

TEST(SBOMMerge, RenamingReferencesKeepsEachDependsOnEntryOnce) {
  rtl::TJson doc = Json(R"({
    "components": [{"bom-ref": "old", "name": "a", "purl": "old"}, {"bom-ref": "b", "name": "b"}],
    "dependencies": [{"ref": "old", "dependsOn": ["b"]}, {"ref": "root", "dependsOn": ["old", "b", "new", "old"]}]
  })");
  // In root's list old, b, new, old becomes new, b, new, new, and keeping the first of each leaves
  // new, b. The purl that equals the old name is renamed too. The repeated and the empty name in
  // the list of old names do no harm.
  RenameReferences(&doc, {"old", "old", ""}, "new");
  EXPECT_EQ(doc["components"][0], Json(R"({"name": "a", "purl": "new", "bom-ref": "new"})"));
  EXPECT_EQ(doc["dependencies"],
            Json(R"([{"ref": "new", "dependsOn": ["b"]}, {"ref": "root", "dependsOn": ["new", "b"]}])"));
  rtl::TJson unchanged = doc;
  // Renaming a name to itself and renaming to an empty name both change nothing; the second would
  // otherwise leave component b with an empty bom-ref.
  RenameReferences(&doc, {"new"}, "new");
  RenameReferences(&doc, {"b"}, "");
  EXPECT_EQ(doc, unchanged);
}

// The generation's decision: referenced or embedded as the settings and the module's BSI status say.
class TModuleSteps : public TAnalysisSteps {
 public:
  // What the scan will claim to have found. It is empty unless a test fills it, so modules then
  // come in through the package list alone.
  TDLLList Dlls;
  // Copies the prepared list instead of looking at the binary, so the list is still there for a
  // second generation in the same test.
  void ScanImports(TProject& project, const std::string&) override { project.DLLList() = Dlls; }
};

class IncludeExternalModulesTest : public sbomtest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    // Clears the variable so that a value set on the machine running the tests cannot influence
    // the generation.
    FEnv.Set("BDS", std::nullopt);
    auto steps = std::make_unique<TModuleSteps>();
    // The plain pointer has to be taken before the move, which leaves steps empty.
    // SetAnalysisSteps receives the ownership; FSteps only lets a test fill Dlls later.
    FSteps = steps.get();
    SetAnalysisSteps(std::move(steps));
    // The modules are copied to the test's own folder, so a test can put an unreadable entry there
    // without touching the fixtures.
    FModules = FDir / "modules";
    rtl::ForceDirectories(FModules);
    for (const char* name : {"BarLib.cdx.json", "FooLib.cdx.json", "FooLib.meta.json", "NoRoot.cdx.json",
                             "NoSerial.cdx.json"})
      sbomtest::CopyFile(std::string(SBOM_FIXTURES) + "/modules/" + name, FModules + "/" + name);
    SetPathOverrides(FModules, "");
  }

  // Runs a whole generation on a newly prepared project and returns the SBOM parsed from the
  // written file, so the tests judge what is on disk and not a document in memory.
  rtl::TJson Generate(const std::string& packages, bool reference, bool bsi) {
    std::string file = sbomtest::PrepareProject(FDir.Path(), "App", "App");
    TSBOMGenerationSettings settings = ReadProjectSettings(file);
    settings.ExternalPackages = packages;
    settings.ReferenceModuleSboms = reference;
    settings.BsiProfile = bsi;
    // Emptied after the settings are read and before the project runs, so the log afterwards holds
    // the lines of this run alone even when a test generates several times.
    TLogLines::Lines().clear();
    TProject project(file, true);
    project.AfterCompile("Win32", "Release", settings);
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // with the whole log and the function carries on.
    EXPECT_TRUE(project.SBOMWritten()) << TLogLines::All();
    return rtl::JsonParse(rtl::ReadFileText(project.SBOMFile()));
  }

  TModuleSteps* FSteps = nullptr;
  std::string FModules;
};

TEST_F(IncludeExternalModulesTest, SettingsAndBsiStatusDecideBetweenLinkAndCopy) {
  // The table below depends on FooLib passing the BSI check and BarLib failing it. These asserts
  // stop the test at once if a changed fixture no longer does so.
  TSBOMValidationResult status;
  rtl::TJson foo = ModuleFixture("FooLib");
  ValidateBsi(status, &foo);
  ASSERT_NE(status.Status, csNotCompliant) << "the conformant fixture";
  rtl::TJson bar = ModuleFixture("BarLib");
  ValidateBsi(status, &bar);
  ASSERT_EQ(status.Status, csNotCompliant) << "the fixture that is not";

  enum TOutcome { oLinked, oMerged, oAbsent };
  struct {
    // Names are separated by semicolons. The last row shows that blanks around a name, empty
    // entries and letter case do not matter, and that an unknown name is logged in lower case.
    const char* Packages;
    bool Reference;
    // Matters for a module that is not conformant while Reference is on: with the profile on it is
    // embedded, with it off it is linked and a note is logged.
    bool Bsi;
    std::vector<std::pair<const char*, TOutcome>> Modules;  // root bom-ref in the project's document
    // The complete list in logged order, which is not the order of Packages: for FooLib;BarLib the
    // lines about BarLib come first.
    std::vector<std::string> Lines;
  } cases[] = {
      {"FooLib", false, false, {{"libfoo", oMerged}}, {"[ExternalModules] merged components from FooLib"}},
      {"FooLib;BarLib", true, true, {{"libfoo", oLinked}, {"libbar", oMerged}},
       {"[ExternalModules] BarLib is not TR-03183-2 conformant - referencing it would make this SBOM non-conformant "
        "too (TR 5.1); embedding instead",
        "[ExternalModules] merged components from BarLib", "[ExternalModules] referenced FooLib by BOM-Link"}},
      {"BarLib", true, false, {{"libbar", oLinked}},
       {"[ExternalModules] note: BarLib is not TR-03183-2 conformant; referencing it anyway (BSI profile is off)",
        "[ExternalModules] referenced BarLib by BOM-Link"}},
      {"NoSerial", true, false, {{"libnoserial", oMerged}},
       {"[ExternalModules] note: NoSerial is not TR-03183-2 conformant; referencing it anyway (BSI profile is off)",
        "[ExternalModules] NoSerial has no usable serialNumber - embedding instead of referencing",
        "[ExternalModules] merged components from NoSerial"}},
      {"NoRoot", true, false, {{"orphan", oAbsent}},
       {"[ExternalModules] note: NoRoot is not TR-03183-2 conformant; referencing it anyway (BSI profile is off)",
        "[ExternalModules] NoRoot has no usable serialNumber - embedding instead of referencing"}},
      {" FOOLIB ; ;barlib;Missing", false, false, {{"libfoo", oMerged}, {"libbar", oMerged}},
       {"[ExternalModules] merged components from BarLib", "[ExternalModules] merged components from FooLib",
        "[ExternalModules] linked package not found in ExternalModules dir: missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Packages);
    rtl::TJson doc = Generate(c.Packages, c.Reference, c.Bsi);
    std::vector<std::string> lines;
    // Keeps the lines that begin with the tag, as rfind from position 0 can match only there.
    // Other output of the generation does not affect the comparison.
    for (const auto& line : TLogLines::Lines())
      if (line.rfind("[ExternalModules]", 0) == 0) lines.push_back(line);
    EXPECT_EQ(lines, c.Lines);
    for (const auto& [ref, outcome] : c.Modules) {
      SCOPED_TRACE(ref);
      const rtl::TJson* component = ComponentByRef(doc, ref);
      // Reached by the NoRoot row. Without a serial number it falls back to embedding, which fails
      // too for want of a root, so no merged line is logged and no component may have the name
      // orphan.
      if (outcome == oAbsent) {
        for (const auto& comp : doc["components"]) EXPECT_NE(comp["name"], ref);
        continue;
      }
      ASSERT_NE(component, nullptr);
      // The two outcomes are told apart by their fields: a link component has externalReferences
      // and no purl, a merged copy has the purl and no externalReferences.
      EXPECT_EQ(component->contains("externalReferences"), outcome == oLinked);
      EXPECT_EQ(component->contains("purl"), outcome == oMerged);
      const std::vector<std::string> rootDeps = DependsOn(doc, doc["metadata"]["component"]["bom-ref"]);
      // Counts instead of searching, so a module listed twice among the root's dependencies fails
      // as well as one that is not listed.
      EXPECT_EQ(std::count(rootDeps.begin(), rootDeps.end(), ref), 1);
    }
    EXPECT_EQ(CdxErrors(doc), std::vector<std::string>{});
  }
}

TEST_F(IncludeExternalModulesTest, ModulesOfOneDocumentShareComponentsAndKeepTheirRefsApart) {
  // BarLib brings foo-core, which FooLib has too: the copy is made once and both roots depend on it.
  FSteps->Dlls = sbomtest::DllList({{"foolib.dll", "", "", "", "", "FooLib", dcExternalModule},
                                    {"bar.dll", "", "", "", "", "BarLib", dcExternalModule}});
  // BarLib is asked for twice, as a package and through its DLL, while FooLib comes in through its
  // DLL alone.
  rtl::TJson doc = Generate("barlib", false, false);
  EXPECT_EQ(DependsOn(doc, "libbar"), (std::vector<std::string>{"libbar-util", "libfoo-core"}));
  EXPECT_EQ(DependsOn(doc, "libfoo"), (std::vector<std::string>{"libfoo-core"}));
  int cores = 0;
  for (const auto& c : doc["components"]) cores += c["name"] == "foo-core";
  EXPECT_EQ(cores, 1);
  EXPECT_EQ(CdxErrors(doc), std::vector<std::string>{});
  EXPECT_FALSE(TLogLines::Contains("linked package not found")) << TLogLines::All();
}

TEST_F(IncludeExternalModulesTest, NothingAskedForLeavesTheFolderUnread) {
  // A folder named like a module SBOM cannot be read: listing the catalogue logs it.
  rtl::ForceDirectories(FModules + "/Unreadable.cdx.json");
  // No package is named and the DLL list is empty, so the unreadable folder must not show up in
  // the log even though referencing is switched on.
  Generate("", true, true);
  EXPECT_FALSE(TLogLines::Contains("ExternalModules")) << TLogLines::All();
  // One requested name is enough to have the whole catalogue listed. The unreadable entry is then
  // logged, and FooLib is still referenced.
  Generate("FooLib", true, true);
  EXPECT_TRUE(TLogLines::Contains("ExternalModules cdx parse error (" + FModules + "/Unreadable.cdx.json)"))
      << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains("[ExternalModules] referenced FooLib by BOM-Link"));
}

}  // namespace
