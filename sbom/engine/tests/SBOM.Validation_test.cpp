// The validator: CycloneDX and BSI findings on a table of documents, the result JSON, summary and the export.
#include "SBOM.Validation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>

#include "SBOM.DLLExports.h"
#include "SbomTestSupport.h"
#include "rtl/Clock.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

// Runs the CycloneDX and BSI validators on variations of one document and compares their findings.
// Each row of the two big tables gets a fresh BaseDocument, changes it, validates it and compares
// Seen with the expected list, so a missing, extra or reordered finding fails the row. Further
// tests cover the message texts, the combined run, the status and JSON of a result, the small JSON
// helpers and the timestamp. The last one calls the exported function, which needs the global
// SBOMValidateHook to be set.
const std::string kSha512(128, 'a');

rtl::TJson Prop(const char* name, const char* value) { return {{"name", name}, {"value", value}}; }

// Table rows change these entries by index: 0 is executable, 3 the file name and 4 the effective
// licence. Keep the order, or those rows change the wrong property.
rtl::TJson FileProps(const char* fileName, const char* licence) {
  return rtl::TJson::array({Prop("bsi:component:executable", "executable"), Prop("bsi:component:archive", "no archive"),
                            Prop("bsi:component:structured", "unstructured"), Prop("bsi:component:filename", fileName),
                            Prop("bsi:component:effectiveLicence", licence)});
}

// Clean under both profiles: every later case changes one thing.
rtl::TJson BaseDocument() {
  // The dependency entry names both bom-refs, the primary component as ref and lib.dll as its
  // target. A case that removes or renames one of them therefore also gets a CDX004 finding unless
  // it empties the dependency lists too.
  rtl::TJson doc = rtl::JsonParse(R"({
    "bomFormat": "CycloneDX", "specVersion": "1.7", "serialNumber": "urn:uuid:3e671687-395b-41f5-a30f-a58921a69b79",
    "version": 1,
    "metadata": {
      "timestamp": "2025-03-01T14:05:09Z", "lifecycles": [{"phase": "build"}],
      "tools": {"components": [{"type": "application", "name": "gen"}]},
      "manufacturer": {"name": "Acme", "contact": [{"name": "A", "email": "a@acme.example"}]},
      "component": {"type": "application", "name": "App", "version": "1.0", "bom-ref": "pkg:generic/app@1.0",
                    "purl": "pkg:generic/app@1.0", "manufacturer": {"name": "Acme", "url": ["https://acme.example"]},
                    "licenses": [{"license": {"name": "Proprietary", "acknowledgement": "declared"}}]}
    },
    "components": [
      {"type": "library", "name": "lib", "version": "2.0", "bom-ref": "lib.dll",
       "supplier": {"name": "L", "url": ["https://l.example"]}, "licenses": [{"expression": "MIT"}]}
    ],
    "dependencies": [{"ref": "pkg:generic/app@1.0", "dependsOn": ["lib.dll"]}]
  })");
  auto& main = doc["metadata"]["component"];
  // array() makes clear that the outer braces are a list with one hash object in it. The digest
  // has 128 hex digits, the length of a SHA-512 value.
  main["hashes"] = rtl::TJson::array({{{"alg", "SHA-512"}, {"content", kSha512}}});
  main["properties"] = FileProps("App.exe", "Proprietary");
  auto& lib = doc["components"][0];
  lib["hashes"] = rtl::TJson::array({{{"alg", "SHA-512"}, {"content", kSha512}}});
  lib["properties"] = FileProps("lib.dll", "MIT");
  return doc;
}

// The parts of a finding that the tables compare. Message, component reference and suggestion are
// left out and checked in tests of their own, so a change of wording does not touch the tables.
struct TExpect {
  std::string Rule;
  TSBOMFindingSeverity Severity;
  std::string Location;
  std::string Field;
  bool operator==(const TExpect&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print readable lists
// when two vectors differ.
std::ostream& operator<<(std::ostream& os, const TExpect& e) {
  return os << e.Rule << "/" << SeverityText(e.Severity) << " " << e.Location << " [" << e.Field << "]";
}

// Keeps the findings in the order the validator added them, which makes that order part of each
// expectation.
std::vector<TExpect> Seen(const TSBOMValidationResult& r) {
  std::vector<TExpect> seen;
  for (const auto& f : r.Findings) seen.push_back({f.RuleId, f.Severity, f.Location, f.Field});
  return seen;
}

// Change edits the document in place through its reference; Expected lists the findings in order
// and is empty when the changed document must still pass.
struct TCase {
  const char* Name;
  std::function<void(rtl::TJson&)> Change;
  std::vector<TExpect> Expected;
};

constexpr auto E = fsError;
constexpr auto W = fsWarning;
constexpr auto I = fsInfo;

// Returns a reference into the document, so an assignment through it changes the document under
// test.
rtl::TJson& Lib(rtl::TJson& d) { return d["components"][0]; }
rtl::TJson& Main(rtl::TJson& d) { return d["metadata"]["component"]; }

TEST(SBOMValidation, CycloneDxFindingsOnATableOfDocuments) {
  // Neighbouring rows show where one rule ends and the next begins. Version 2.0 and \"1\" have the
  // wrong kind (CDX009), while 0 and -3 are integers out of range (CDX006). A hash value is
  // checked for hex digits and a permitted length but not against its algorithm, so 64 digits pass
  // under SHA-512 and 63 do not.
  const std::vector<TCase> cases = {
      {"clean", [](rtl::TJson&) {}, {}},
      {"no serial number", [](rtl::TJson& d) { d.erase("serialNumber"); }, {}},
      {"serial number in upper case",
       [](rtl::TJson& d) { d["serialNumber"] = "urn:uuid:3E671687-395B-41F5-A30F-A58921A69B79"; },
       {{"CDX003", E, "$", "serialNumber"}}},
      {"spec version 1.6", [](rtl::TJson& d) { d["specVersion"] = "1.6"; }, {{"CDX005", E, "$", "specVersion"}}},
      {"spec version missing", [](rtl::TJson& d) { d.erase("specVersion"); }, {{"CDX001", E, "$", "specVersion"}}},
      {"bomFormat in lower case", [](rtl::TJson& d) { d["bomFormat"] = "cyclonedx"; },
       {{"CDX002", E, "$", "bomFormat"}}},
      {"version 2.0", [](rtl::TJson& d) { d["version"] = 2.0; }, {{"CDX009", E, "$", "version"}}},
      {"version 0", [](rtl::TJson& d) { d["version"] = 0; }, {{"CDX006", E, "$", "version"}}},
      {"version -3", [](rtl::TJson& d) { d["version"] = -3; }, {{"CDX006", E, "$", "version"}}},
      {"version as text", [](rtl::TJson& d) { d["version"] = "1"; }, {{"CDX009", E, "$", "version"}}},
      {"unknown top-level member", [](rtl::TJson& d) { d["extra"] = 1; }, {{"CDX008", E, "$", "extra"}}},
      {"type with a capital letter", [](rtl::TJson& d) { Lib(d)["type"] = "Library"; },
       {{"CDX002", E, "$.components[0]", "type"}}},
      {"hash algorithm in lower case", [](rtl::TJson& d) { Lib(d)["hashes"][0]["alg"] = "sha-512"; },
       {{"CDX002", E, "$.components[0].hashes[0]", "alg"}}},
      {"64 hex digits under SHA-512", [](rtl::TJson& d) { Lib(d)["hashes"][0]["content"] = std::string(64, 'F'); },
       {}},
      {"63 hex digits", [](rtl::TJson& d) { Lib(d)["hashes"][0]["content"] = std::string(63, 'f'); },
       {{"CDX003", E, "$.components[0].hashes[0]", "content"}}},
      {"hash without either", [](rtl::TJson& d) { Lib(d)["hashes"][0] = rtl::TJson::object(); },
       {{"CDX001", E, "$.components[0].hashes[0]", "alg"}, {"CDX001", E, "$.components[0].hashes[0]", "content"}}},
      {"component member x-note", [](rtl::TJson& d) { Lib(d)["x-note"] = "n"; },
       {{"CDX008", E, "$.components[0]", "x-note"}}},
      {"external and excluded", [](rtl::TJson& d) {
         // The two members contradict each other, and the single finding is placed on isExternal,
         // not on scope.
         Lib(d)["isExternal"] = true;
         Lib(d)["scope"] = "excluded";
       },
       {{"CDX006", E, "$.components[0]", "isExternal"}}},
      {"versionRange without isExternal", [](rtl::TJson& d) {
         // With version gone, the one rule still broken is that versionRange needs isExternal. The
         // next row keeps version and gets two findings on versionRange, one for each rule.
         Lib(d).erase("version");
         Lib(d)["versionRange"] = "vers:generic/>=1";
       },
       {{"CDX006", E, "$.components[0]", "versionRange"}}},
      {"versionRange beside version", [](rtl::TJson& d) { Lib(d)["versionRange"] = "vers:generic/>=1"; },
       {{"CDX006", E, "$.components[0]", "versionRange"}, {"CDX006", E, "$.components[0]", "versionRange"}}},
      {"external primary component", [](rtl::TJson& d) { Main(d)["isExternal"] = true; },
       {{"CDX006", E, "$.metadata.component", "isExternal"}}},
      {"data on a library", [](rtl::TJson& d) { Lib(d)["data"] = rtl::TJson::array(); },
       {{"CDX006", E, "$.components[0]", "data"}}},
      {"scope unknown", [](rtl::TJson& d) { Lib(d)["scope"] = "mandatory"; },
       {{"CDX002", E, "$.components[0]", "scope"}}},
      {"purl with a blank", [](rtl::TJson& d) { Lib(d)["purl"] = "pkg:generic/a b"; },
       {{"CDX003", E, "$.components[0]", "purl"}}},
      {"licence with id and name",
       [](rtl::TJson& d) { Main(d)["licenses"][0]["license"]["id"] = "MIT"; },
       {{"CDX006", E, "$.metadata.component.licenses[0].license", "id/name"}}},
      {"licence with neither, bad acknowledgement",
       [](rtl::TJson& d) { Main(d)["licenses"][0]["license"] = {{"acknowledgement", "assumed"}}; },
       {{"CDX006", E, "$.metadata.component.licenses[0].license", "id/name"},
        {"CDX002", E, "$.metadata.component.licenses[0].license", "acknowledgement"}}},
      {"licences entry without license or expression", [](rtl::TJson& d) { Lib(d)["licenses"][0] = {{"x", 1}}; },
       {{"CDX006", E, "$.components[0].licenses[0]", ""}, {"CDX008", E, "$.components[0].licenses[0]", "x"}}},
      {"blank licence expression", [](rtl::TJson& d) { Lib(d)["licenses"][0]["expression"] = "  "; },
       {{"CDX001", E, "$.components[0].licenses[0]", "expression"}}},
      {"tools as an array", [](rtl::TJson& d) { d["metadata"]["tools"] = rtl::TJson::array({{{"x", 1}}}); },
       {{"CDX006", W, "$.metadata", "tools"}, {"CDX008", E, "$.metadata.tools[0]", "x"}}},
      {"tools as a string", [](rtl::TJson& d) { d["metadata"]["tools"] = "gen"; },
       {{"CDX009", E, "$.metadata", "tools"}}},
      {"tool component without a type", [](rtl::TJson& d) { d["metadata"]["tools"]["components"][0].erase("type"); },
       {{"CDX001", E, "$.metadata.tools.components[0]", "type"}}},
      {"deprecated manufacture", [](rtl::TJson& d) { d["metadata"]["manufacture"] = {{"name", "M"}}; },
       {{"CDX006", W, "$.metadata", "manufacture"}}},
      {"lifecycles", [](rtl::TJson& d) {
         // Entry 0 has an unknown phase, entry 1 is valid as a named lifecycle, entry 2 is empty
         // and entry 3 is no object. Entry 4 has both forms, and with a phase present its name
         // counts as an unknown member.
         d["metadata"]["lifecycles"] = rtl::JsonParse(
             R"([{"phase": "shipping"}, {"name": "x", "description": "y"}, {}, 3, {"name": "n", "phase": "build"}])");
       },
       {{"CDX002", E, "$.metadata.lifecycles[0]", "phase"},
        {"CDX001", E, "$.metadata.lifecycles[2]", "phase"},
        {"CDX009", E, "$.metadata.lifecycles[3]", ""},
        {"CDX008", E, "$.metadata.lifecycles[4]", "name"}}},
      {"contact with a fax number",
       [](rtl::TJson& d) { d["metadata"]["manufacturer"]["contact"][0]["fax"] = "1"; },
       {{"CDX008", E, "$.metadata.manufacturer.contact[0]", "fax"}}},
      {"address member of the wrong kind",
       [](rtl::TJson& d) { Lib(d)["supplier"]["address"] = {{"country", 49}}; },
       {{"CDX009", E, "$.components[0].supplier.address", "country"}}},
      {"supplier as a string", [](rtl::TJson& d) { Lib(d)["supplier"] = "L"; },
       {{"CDX009", E, "$.components[0]", "supplier"}}},
      {"property without a name", [](rtl::TJson& d) { d["properties"] = rtl::JsonParse(R"([{"value": "v"}, 1])"); },
       {{"CDX001", E, "$.properties[0]", "name"}, {"CDX009", E, "$.properties[1]", ""}}},
      {"non-object component", [](rtl::TJson& d) { d["components"].push_back("x"); },
       {{"CDX009", E, "$.components[1]", ""}}},
      {"same bom-ref twice", [](rtl::TJson& d) { d["components"].push_back(Lib(d)); },
       {{"CDX007", E, "$.components[1]", "bom-ref"}, {"CDX006", E, "$", "components"}}},
      {"bom-ref with the BOM-Link prefix", [](rtl::TJson& d) {
         // The location repeats \".components[0]\" for each level of nesting. The reserved prefix
         // yields a warning, not an error.
         Lib(d)["components"] = rtl::JsonParse(R"([{"type": "file", "name": "n", "bom-ref": "urn:cdx:n"}])");
       },
       {{"CDX003", W, "$.components[0].components[0]", "bom-ref"}}},
      {"dependency on a nested bom-ref and on a ghost", [](rtl::TJson& d) {
         // No finding is expected for \"inner\", which shows that bom-refs of nested components
         // are valid dependency targets too.
         Lib(d)["components"] = rtl::JsonParse(R"([{"type": "file", "name": "n", "bom-ref": "inner"}])");
         // The indexes in the findings are positions in this list: 0 resolves and 1 does not. The
         // number 5 at 2 is reported as an unresolved reference, whereas the object at 3 is
         // reported as a wrong kind.
         d["dependencies"][0]["dependsOn"] = {"inner", "ghost", 5, rtl::TJson::object()};
       },
       {{"CDX004", E, "$.dependencies[0].dependsOn[1]", ""},
        {"CDX004", E, "$.dependencies[0].dependsOn[2]", ""},
        {"CDX009", E, "$.dependencies[0].dependsOn[3]", ""}}},
      {"dependency entries", [](rtl::TJson& d) {
         // The base document already has entry 0, so the three pushed here become entries 1 to 3.
         // This one lacks its ref; the empty dependsOn is no problem.
         d["dependencies"].push_back({{"dependsOn", rtl::TJson::array()}});
         // One entry, three findings in a fixed order: the unknown member, the unresolved ref,
         // then provides. There lib.dll at index 0 resolves and ghost at index 1 does not.
         d["dependencies"].push_back({{"ref", "nobody"}, {"provides", {"lib.dll", "ghost"}}, {"x", 1}});
         d["dependencies"].push_back(7);
       },
       {{"CDX001", E, "$.dependencies[1]", "ref"},
        {"CDX008", E, "$.dependencies[2]", "x"},
        {"CDX004", E, "$.dependencies[2]", "ref"},
        {"CDX004", E, "$.dependencies[2].provides[1]", ""},
        {"CDX009", E, "$.dependencies[3]", ""}}},
      {"component without bom-ref", [](rtl::TJson& d) {
         Lib(d).erase("bom-ref");
         // Without this the dependency on lib.dll would point nowhere and add a CDX004 error to
         // the warning the row is about.
         d["dependencies"][0]["dependsOn"] = rtl::TJson::array();
       },
       {{"CDX001", W, "$.components[0]", "bom-ref"}}},
      {"primary component without bom-ref", [](rtl::TJson& d) {
         Main(d).erase("bom-ref");
         // The base entry's ref names the primary component, so the whole list has to go here, not
         // just dependsOn.
         d["dependencies"] = rtl::TJson::array();
       },
       {{"CDX001", W, "$.metadata.component", "bom-ref"}}},
      {"the order of one component's findings", [](rtl::TJson& d) {
         // Replaces the component as a whole. The unknown member is reported first, then type,
         // name, purl and bom-ref, whatever the order in the object. The dependency finding comes
         // last: it is a consequence of the lost bom-ref and belongs to a later part of the
         // document.
         Lib(d) = {{"x", 1}, {"type", "foo"}, {"purl", "npm:left-pad"}};
       },
       {{"CDX008", E, "$.components[0]", "x"},
        {"CDX002", E, "$.components[0]", "type"},
        {"CDX001", E, "$.components[0]", "name"},
        {"CDX003", E, "$.components[0]", "purl"},
        {"CDX001", W, "$.components[0]", "bom-ref"},
        {"CDX004", E, "$.dependencies[0].dependsOn[0]", ""}}},
      {"external reference", [](rtl::TJson& d) {
         // The first entry has a type that is not accepted and no url; the second has no type and
         // a hash without content. Its algorithm MD5 is accepted and gives no finding.
         d["externalReferences"] = rtl::JsonParse(R"([{"type": "homepage"}, {"url": "u", "hashes": [{"alg": "MD5"}]}])");
       },
       {{"CDX002", E, "$.externalReferences[0]", "type"},
        {"CDX001", E, "$.externalReferences[0]", "url"},
        {"CDX001", E, "$.externalReferences[1]", "type"},
        {"CDX001", E, "$.externalReferences[1].hashes[0]", "content"}}},
  };
  for (const auto& c : cases) {
    // Built anew for every row, so no change can leak into the next one.
    rtl::TJson doc = BaseDocument();
    c.Change(doc);
    TSBOMValidationResult r;
    ValidateCdx(r, &doc);
    EXPECT_EQ(Seen(r), c.Expected) << c.Name;
  }
}

TEST(SBOMValidation, CycloneDxMessagesAndColumns) {
  rtl::TJson doc = BaseDocument();
  // The value has 34 characters, some of them not hex. The message expected below quotes only a
  // leading part of it, which is why no z appears there.
  Lib(doc)["hashes"][0]["content"] = std::string(30, '0') + "zzzz";
  doc["components"].push_back(Lib(doc));
  // The copy must not repeat the bad hash, which would add a finding. Being different from the
  // original, it also avoids the CDX006 finding on \"components\" that the table row with an exact
  // copy expects, so two findings remain.
  doc["components"][1].erase("hashes");
  TSBOMValidationResult r;
  ValidateCdx(r, &doc);
  ASSERT_EQ(r.Findings.size(), 2u);
  EXPECT_EQ(r.Findings[0].Message,
            "\"000000000000000000000000\" is not a valid hash value (hex digits, 32/40/64/96/128 characters).");
  EXPECT_EQ(r.Findings[0].BomRef, "lib.dll");
  EXPECT_EQ(r.Findings[0].Reference, "CycloneDX 1.7 (bom-1.7.schema.json)");
  EXPECT_EQ(r.Findings[1].Message,
            "bom-ref \"lib.dll\" is already used at $.components[0] - every bom-ref must be unique within the BOM (a "
            "CycloneDX rule stricter than the official schema).");

  doc = BaseDocument();
  doc["specVersion"] = "1.6";
  Lib(doc).erase("bom-ref");
  Lib(doc).erase("purl");
  Lib(doc)["x-note"] = 1;
  // r is reused from the document before. Validating starts the result afresh, as the later checks
  // for exactly one finding show.
  ValidateCdx(r, &doc);
  // At least three, because the dependency on the removed bom-ref adds a finding that this test
  // does not look at.
  ASSERT_GE(r.Findings.size(), 3u);
  EXPECT_EQ(r.Findings[0].Message,
            "The document states CycloneDX 1.6; required is 1.7 (a CycloneDX rule stricter than the official schema).");
  EXPECT_FALSE(r.Findings[0].Suggestion.empty());
  EXPECT_EQ(r.Findings[1].Message, "\"x-note\" is not a field of component in CycloneDX 1.7.");
  EXPECT_EQ(r.Findings[1].Suggestion, "Own information belongs in \"properties\".");
  EXPECT_EQ(r.Findings[1].BomRef, "lib") << "without bom-ref and purl the name names the component";
  EXPECT_EQ(r.Findings[2].BomRef, "lib");
  EXPECT_EQ(r.Status, csNotCompliant);

  doc = BaseDocument();
  // The value equals 2, so it is the written form with a fraction that is refused, and the message
  // says so.
  doc["version"] = 2.0;
  ValidateCdx(r, &doc);
  ASSERT_EQ(r.Findings.size(), 1u);
  EXPECT_EQ(r.Findings[0].Message,
            "\"version\" must be an integer. It is written with a fraction (a CycloneDX rule stricter than the official "
            "schema).");

  doc = BaseDocument();
  Lib(doc).erase("bom-ref");
  // With the dangling dependency out of the way the missing bom-ref is the only finding. It is a
  // warning, so the status stays below NotCompliant.
  doc["dependencies"] = rtl::TJson::array();
  ValidateCdx(r, &doc);
  EXPECT_EQ(r.Status, csCompliantWithWarnings);
  EXPECT_EQ(r.Findings.at(0).BomRef, "lib");

  // A null document is a permitted input and gives one CDX001 finding at the root.
  ValidateCdx(r, nullptr);
  ASSERT_EQ(r.Findings.size(), 1u);
  EXPECT_EQ(r.Findings[0].RuleId, "CDX001");
  EXPECT_EQ(r.Findings[0].Message, "Not a readable JSON document.");
  EXPECT_EQ(r.Findings[0].Location, "$");
}

TEST(SBOMValidation, BsiFindingsOnATableOfDocuments) {
  // Only the BSI rules run here: the last row breaks several CycloneDX rules and still expects no
  // finding. Where metadata is missing altogether, its component is reported as well, under the
  // path it would have had.
  const std::vector<TCase> cases = {
      {"clean", [](rtl::TJson&) {}, {}},
      {"no metadata", [](rtl::TJson& d) { d.erase("metadata"); },
       {{"BSI001", E, "$", "metadata"}, {"BSI001", E, "$.metadata", "component"}}},
      {"no timestamp", [](rtl::TJson& d) { d["metadata"].erase("timestamp"); },
       {{"BSI001", E, "$.metadata", "timestamp"}}},
      {"the manufacturer decides, not the supplier", [](rtl::TJson& d) {
         // The manufacturer has just a phone number, which is not enough. The supplier has an
         // e-mail address but is not consulted while a manufacturer is present.
         d["metadata"]["manufacturer"] = {{"name", "Acme"}, {"contact", {{{"phone", "1"}}}}};
         d["metadata"]["supplier"] = {{"contact", {{{"email", "s@x.example"}}}}};
       },
       {{"BSI001", E, "$.metadata", "manufacturer"}}},
      {"a url list of empty strings counts", [](rtl::TJson& d) { d["metadata"]["manufacturer"] = {{"url", {""}}}; },
       {}},
      {"supplier array form", [](rtl::TJson& d) {
         // With no manufacturer the supplier is used instead. It is accepted even as an array and
         // with its url as plain text rather than a list.
         d["metadata"].erase("manufacturer");
         d["metadata"]["supplier"] = rtl::TJson::array({{{"url", "https://x.example"}}});
       },
       {}},
      {"statically linked component", [](rtl::TJson& d) {
         Lib(d).erase("hashes");
         // Without hashes, and with other properties but none about a file, the component is not
         // treated as a file. The missing hash is then an info finding, and the executable,
         // archive and structured properties are not demanded.
         Lib(d)["properties"] = rtl::TJson::array({Prop("bsi:component:effectiveLicence", "MIT")});
       },
       {{"BSI001", I, "$.components[0]", "hashes"}}},
      {"logical component without any property", [](rtl::TJson& d) {
         Lib(d).erase("hashes");
         // The effective licence is required even of a component that has no file, so this row
         // adds an error to the info finding above.
         Lib(d).erase("properties");
       },
       {{"BSI001", I, "$.components[0]", "hashes"},
        {"BSI001", E, "$.components[0]", "bsi:component:effectiveLicence"}}},
      {"SHA-256 only", [](rtl::TJson& d) {
         // Any hash makes the component count as a file, even one that is not SHA-512. The hash
         // finding is then an error and the three file properties become mandatory, although the
         // property list is the same as in the statically linked row.
         Lib(d)["hashes"] = rtl::TJson::array({{{"alg", "sha-256"}, {"content", std::string(64, 'a')}}});
         Lib(d)["properties"] = rtl::TJson::array({Prop("bsi:component:effectiveLicence", "MIT")});
       },
       {{"BSI001", E, "$.components[0]", "hashes"},
        {"BSI001", E, "$.components[0]", "bsi:component:executable"},
        {"BSI001", E, "$.components[0]", "bsi:component:archive"},
        {"BSI001", E, "$.components[0]", "bsi:component:structured"}}},
      {"hash algorithm ignoring case", [](rtl::TJson& d) { Lib(d)["hashes"][0]["alg"] = "sha-512"; }, {}},
      {"component basics missing", [](rtl::TJson& d) {
         // The base component names only a supplier. With that gone, one finding covers both ways
         // of naming the party responsible, under the joint field \"manufacturer/supplier\".
         for (const char* key : {"name", "version", "supplier", "licenses"}) Lib(d).erase(key);
       },
       {{"BSI001", E, "$.components[0]", "name"},
        {"BSI001", E, "$.components[0]", "version"},
        {"BSI001", E, "$.components[0]", "manufacturer/supplier"},
        {"BSI001", E, "$.components[0]", "licenses"}}},
      {"licenses as an object", [](rtl::TJson& d) { Lib(d)["licenses"] = {{"expression", "MIT"}}; },
       {{"BSI001", E, "$.components[0]", "licenses"}}},
      {"executable twice", [](rtl::TJson& d) { Lib(d)["properties"].push_back(Prop("bsi:component:executable", "x")); },
       {{"BSI002", E, "$.components[0]", "bsi:component:executable"}}},
      {"Executable with a capital letter",
       [](rtl::TJson& d) { Lib(d)["properties"][0]["value"] = "Executable"; },
       {{"BSI003", E, "$.components[0]", "bsi:component:executable"}}},
      {"blank effective licence", [](rtl::TJson& d) { Lib(d)["properties"][4]["value"] = "   "; },
       {{"BSI005", E, "$.components[0]", "bsi:component:effectiveLicence"}}},
      {"deprecated, undefined and differently written names", [](rtl::TJson& d) {
         // Entry 3 is the file name. Written in other letters it still counts as the same
         // property, so no finding is expected for it.
         Lib(d)["properties"][3]["name"] = "BSI:Component:FileName";
         Lib(d)["properties"].push_back(Prop("bsi:component:associatedLicences", "MIT"));
         Lib(d)["properties"].push_back(Prop("bsi:component:foo", "1"));
         // Names outside the bsi: namespace are left alone, and so is the entry below that is not
         // an object. That leaves two warnings, for the deprecated and for the undefined name.
         Lib(d)["properties"].push_back(Prop("delphi.framework", "37.0"));
         Lib(d)["properties"].push_back("not an object");
       },
       {{"BSI006", W, "$.components[0]", "bsi:component:associatedLicences"},
        {"BSI006", W, "$.components[0]", "bsi:component:foo"}}},
      {"properties as an object", [](rtl::TJson& d) {
         // Anything but an array reads as no properties at all. The primary component still has
         // its hash, so the three file properties and the licence are all reported as missing.
         Main(d)["properties"] = {{"name", "bsi:component:executable"}};
       },
       {{"BSI001", E, "$.metadata.component", "bsi:component:executable"},
        {"BSI001", E, "$.metadata.component", "bsi:component:archive"},
        {"BSI001", E, "$.metadata.component", "bsi:component:structured"},
        {"BSI001", E, "$.metadata.component", "bsi:component:effectiveLicence"}}},
      {"CycloneDX problems alone", [](rtl::TJson& d) {
         d["x"] = 1;
         // These changes are what CDX008, CDX005 and CDX009 report in the other table. Here they
         // must neither add a finding nor stop the BSI checks.
         d["specVersion"] = "1.4";
         d["components"].push_back(5);
       },
       {}},
  };
  for (const auto& c : cases) {
    rtl::TJson doc = BaseDocument();
    c.Change(doc);
    TSBOMValidationResult r;
    ValidateBsi(r, &doc);
    EXPECT_EQ(Seen(r), c.Expected) << c.Name;
    // The expected status is derived from the counts: errors outrank warnings, and a row with
    // nothing but info findings is still compliant.
    EXPECT_EQ(r.Status, r.CountOf(fsError) ? csNotCompliant : r.CountOf(fsWarning) ? csCompliantWithWarnings
                                                                                   : csCompliant)
        << c.Name;
  }
}

TEST(SBOMValidation, BsiMessagesAndReferences) {
  rtl::TJson doc = BaseDocument();
  // The component now states the same property twice with the same value. That gives one finding
  // with the count in its message, not one per entry.
  Lib(doc)["properties"].push_back(Prop("bsi:component:executable", "executable"));
  Lib(doc)["properties"].push_back(Prop("bsi:component:associatedLicences", "MIT"));
  TSBOMValidationResult r;
  ValidateBsi(r, &doc);
  ASSERT_EQ(r.Findings.size(), 2u);
  EXPECT_EQ(r.Findings[0].Message, "\"bsi:component:executable\" occurs 2 times, at most once is allowed.");
  EXPECT_EQ(r.Findings[0].Reference, "BSI TR-03183-2 v2.1.0, Taxonomie 0.1.2");
  EXPECT_EQ(r.Findings[0].BomRef, "lib.dll");
  // The deprecated property refers to v2.0.0 and the one above to v2.1.0, so the reference depends
  // on the property and not on the profile alone.
  EXPECT_EQ(r.Findings[1].Reference, "BSI TR-03183-2 v2.0.0, Taxonomie 0.1.2");
  EXPECT_EQ(r.Findings[1].Suggestion, "Replace it with its successor property.");
  EXPECT_EQ(r.Status, csNotCompliant);
  EXPECT_EQ(r.ProfileName, "BSI TR-03183-2");
  EXPECT_EQ(r.TaxonomyVersion, "0.1.2");

  ValidateBsi(r, nullptr);
  ASSERT_EQ(r.Findings.size(), 1u);
  EXPECT_EQ(r.Findings[0].Message, "No readable CycloneDX document was passed in.");
  // This finding belongs to no property, so its reference names the guideline without a taxonomy
  // version.
  EXPECT_EQ(r.Findings[0].Reference, "BSI TR-03183-2 v2.1.0");
}

TEST(SBOMValidation, BothProfilesInOneResult) {
  rtl::TJson doc = BaseDocument();
  doc["x"] = 1;
  Lib(doc)["properties"].push_back(Prop("bsi:component:foo", "1"));
  TSBOMValidationResult r;
  // With true both profiles report into one result, the CycloneDX findings first, and the summary
  // joins both names and versions.
  ValidateSbom(r, &doc, true);
  EXPECT_EQ(Seen(r), (std::vector<TExpect>{{"CDX008", E, "$", "x"}, {"BSI006", W, "$.components[0]", "bsi:component:foo"}}));
  EXPECT_EQ(r.Status, csNotCompliant);
  EXPECT_EQ(r.Summary(), "NotCompliant (1 error(s), 1 warning(s)) - CycloneDX + BSI TR-03183-2 1.7 / v2.1.0, taxonomy 0.1.2");
  // The same document and the same result object, now without BSI: the BSI006 warning disappears,
  // the error stays, and the taxonomy is shown as \"-\".
  ValidateSbom(r, &doc, false);
  EXPECT_EQ(r.Summary(), "NotCompliant (1 error(s), 0 warning(s)) - CycloneDX 1.7, taxonomy -");
}

TEST(SBOMValidation, StatusJsonSummaryAndText) {
  TSBOMValidationResult r;
  r.ProfileName = "CycloneDX";
  r.ProfileVersion = "1.7";
  r.TaxonomyVersion = "-";
  // The result is filled by hand in this test, so the status is computed again after each Add
  // before it is checked.
  r.ComputeStatus();
  EXPECT_EQ(r.Summary(), "Compliant (0 error(s), 0 warning(s)) - CycloneDX 1.7, taxonomy -");
  EXPECT_EQ(r.ToJson()["findings"], rtl::TJson::array());
  // The text arguments are, in order, rule, component reference, location, field, message,
  // reference and suggestion. Being all strings, they can be swapped without a compile error; the
  // JSON expected below shows where each one ends up.
  r.Add(fsInfo, "BSI001", "", "", "", "m", "", "");
  r.ComputeStatus();
  EXPECT_EQ(r.Status, csCompliant) << "info findings count for nothing";
  // Empty parts of a finding are left out of its JSON instead of being written as empty strings.
  EXPECT_EQ(r.Findings[0].ToJson(), (rtl::TJson{{"severity", "info"}, {"ruleId", "BSI001"}, {"message", "m"}}));
  EXPECT_EQ(rtl::JsonToString(r.Findings[0].ToJson()), R"({"severity":"info","ruleId":"BSI001","message":"m"})");
  r.Add(fsWarning, "CDX001", "b", "$.x", "f", "w", "ref", "s");
  r.ComputeStatus();
  EXPECT_EQ(r.Status, csCompliantWithWarnings);
  r.Add(fsError, "CDX002", "", "", "field", "e", "", "");
  r.ComputeStatus();
  EXPECT_EQ(r.Status, csNotCompliant);
  EXPECT_EQ(r.Summary(), "NotCompliant (1 error(s), 1 warning(s)) - CycloneDX 1.7, taxonomy -");
  // Comparing the text fixes the order of the members too. Unlike the parts of a finding, the
  // empty timestamp of the result is written, so readers can count on that member.
  EXPECT_EQ(rtl::JsonToString(r.ToJson()),
            R"({"status":"NotCompliant","profile":"CycloneDX","profileVersion":"1.7","taxonomyVersion":"-",)"
            R"("timestamp":"","findings":[{"severity":"info","ruleId":"BSI001","message":"m"},)"
            R"({"severity":"warning","ruleId":"CDX001","bomRef":"b","location":"$.x","field":"f","message":"w",)"
            R"("reference":"ref","suggestion":"s"},{"severity":"error","ruleId":"CDX002","field":"field","message":"e"}]})");
  // With neither location nor field the parentheses are dropped. With only a field the slash
  // remains, as in \"(/field)\" two lines down.
  EXPECT_EQ(r.Findings[0].AsText(), "[INFO] BSI001: m");
  EXPECT_EQ(r.Findings[1].AsText(), "[WARNING] CDX001: w ($.x/f)");
  EXPECT_EQ(r.Findings[2].AsText(), "[ERROR] CDX002: e (/field)");
}

TEST(SBOMValidation, MemberTextAndComponentRef) {
  rtl::TJson v = rtl::JsonParse(R"({"s": "t", "e": "", "n": 12, "f": 1.5, "b": false, "z": null, "o": {}, "a": [1]})");
  struct {
    const char* Key;
    const char* Text;
  } cases[] = {{"s", "t"}, {"e", ""}, {"n", "12"}, {"f", "1.5"}, {"b", "false"}, {"z", "null"},
               {"o", ""},  {"a", ""}, {"missing", ""}};
  // Numbers, booleans and null become their JSON text. An object, an array and a missing member
  // give empty text, so a caller cannot tell these from an empty string.
  for (const auto& c : cases) EXPECT_EQ(MemberText(v, c.Key), c.Text) << c.Key;
  EXPECT_EQ(MemberText(rtl::TJson::array(), "s"), "");
  // The order is bom-ref, purl, name. An empty bom-ref counts as missing, and so does one that is
  // an object, as the next line shows.
  EXPECT_EQ(ComponentRef(rtl::JsonParse(R"({"bom-ref": "", "purl": "p", "name": "n"})")), "p");
  EXPECT_EQ(ComponentRef(rtl::JsonParse(R"({"bom-ref": {}, "name": "n"})")), "n");
  // The member exists but is an object, so the result is null just as it would be for a missing
  // one.
  EXPECT_EQ(ArrayMember(v, "o"), nullptr);
  EXPECT_NE(ArrayMember(v, "a"), nullptr);
  TCdxKind kind;
  EXPECT_TRUE(FindCdxField("component", "bom-ref", kind));
  EXPECT_EQ(kind, ckString);
  // A failed lookup still sets kind, to ckAny, so the ckString of the call before does not
  // survive.
  EXPECT_FALSE(FindCdxField("Component", "bom-ref", kind)) << "owners compare exactly";
  EXPECT_EQ(kind, ckAny);
  // 1e2 equals 100 but is written as a floating-point number, so it matches ckNumber and not
  // ckInteger.
  EXPECT_FALSE(MatchesKind(rtl::JsonParse("1e2"), ckInteger));
  EXPECT_TRUE(MatchesKind(rtl::JsonParse("-7"), ckInteger));
  EXPECT_TRUE(MatchesKind(rtl::JsonParse("1e2"), ckNumber));
}

TEST(SBOMValidation, TimestampIsUtcWhateverTheLocalZone) {
  sbomtest::TEnvScope env;
  // POSIX zone strings count hours west of UTC as positive, so -1 means one hour east.
  env.Set("TZ", "XXX-1");  // one hour east of UTC
  tzset();
  {
    // 00:30 local on 1 January is 23:30 UTC on the day before.
    rtl::TManualClockScope clock(rtl::Clock::SystemTime(std::chrono::seconds(1735687800)));
    TSBOMValidationResult r;
    ValidateCdx(r, nullptr);
    // 2025 begins in UTC at second 1735689600, and the clock stands 1800 seconds earlier. If local
    // time slipped in, the text would show 00:30 on 1 January, with another day and year.
    EXPECT_EQ(r.Timestamp, "2024-12-31T23:30:00Z");
    rtl::TJson doc = BaseDocument();
    ValidateSbom(r, &doc, true);
    EXPECT_EQ(r.Timestamp, "2024-12-31T23:30:00Z");
  }
  env.Set("TZ", std::nullopt);
  // The C library keeps its own copy of the zone, so it has to read the variable again or later
  // tests in this process could still run in the test zone.
  tzset();
}

// Sets up the global state behind the exported function. The hook and the log callback are
// process-wide, so TearDown puts the hook back and removes the callback. The captured lines are
// static as well and are cleared before each test.
class SBOMValidationExport : public ::testing::Test {
 protected:
  void SetUp() override {
    TLogLines::Lines().clear();
    SetLogCallback(TLogLines::Callback);
    // Saved before it is overwritten, so that TearDown can restore whatever was installed.
    FSaved = SBOMValidateHook;
    SBOMValidateHook = ValidateDocument;
  }
  void TearDown() override {
    SBOMValidateHook = FSaved;
    SetLogCallback(nullptr);
  }
  sbomtest::TTempDir FDir;
  TSBOMValidateHook FSaved = nullptr;
};

TEST_F(SBOMValidationExport, ReturnsErrorCountAndTheResultJson) {
  rtl::TJson doc = BaseDocument();
  doc["x"] = 1;
  // Gives one breach per profile: the unknown member x is a CycloneDX error and the capital letter
  // a BSI003 error. Together they are the 2 returned below.
  Lib(doc)["properties"][0]["value"] = "Executable";
  std::string file = sbomtest::WriteText(FDir / "App.cdx.json", rtl::JsonToString(doc, true));
  std::u16string name = sbomtest::U16(file);
  std::vector<char16_t> out(8192);
  // The profile name is accepted with blanks around it and in any case. The return value is the
  // number of errors, while the details go into the buffer as JSON.
  EXPECT_EQ(SBOM_ValidateFile(name.c_str(), u" BSI ", out.data(), int32_t(out.size())), 2);
  rtl::TJson json = rtl::JsonParse(sbomtest::U8(out.data()));
  EXPECT_EQ(json["status"], "NotCompliant");
  EXPECT_EQ(json["profile"], "CycloneDX + BSI TR-03183-2");
  ASSERT_EQ(json["findings"].size(), 2u);
  EXPECT_EQ(json["findings"][1]["ruleId"], "BSI003");
  // The log line names the file without its folder, so it stays the same wherever the temporary
  // directory is.
  EXPECT_EQ(TLogLines::Lines().back(),
            "SBOM_ValidateFile: App.cdx.json -> NotCompliant (2 error(s), 0 warning(s)) - CycloneDX + BSI "
            "TR-03183-2 1.7 / v2.1.0, taxonomy 0.1.2");
  // Under CycloneDX alone the BSI003 error is not counted. A null buffer of size 0 is permitted
  // for a caller who wants just the number.
  EXPECT_EQ(SBOM_ValidateFile(name.c_str(), u"cyclonedx", nullptr, 0), 1);

  // This is valid JSON, but its root is an array and not an object, so it is treated like an
  // unreadable document even though BSI was asked for.
  std::string array = sbomtest::WriteText(FDir / "b.json", "[1]");
  std::u16string arrayName = sbomtest::U16(array);
  EXPECT_EQ(SBOM_ValidateFile(arrayName.c_str(), u"bsi", out.data(), int32_t(out.size())), 1);
  json = rtl::JsonParse(sbomtest::U8(out.data()));
  EXPECT_EQ(json["profile"], "CycloneDX") << "no document: the CycloneDX finding alone";
  EXPECT_EQ(json["findings"][0]["message"], "Not a readable JSON document.");
}

}  // namespace
