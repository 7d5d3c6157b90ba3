// The validator beside the official CycloneDX 1.7 schema: what the engine writes passes both, and what the schema
// rejects our rules reject too.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "Project.h"
#include "SBOM.Schema.h"
#include "SBOM.Validation.h"
#include "EngineTest.h"
#include "SbomTestSupport.h"
#include "Tools.LOG.h"
#include "Tools.NewFile.h"
#include "rtl/Files.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "win/CommandLine.h"
#include "win/Process.h"

using namespace zant::sbom;
using sbomtest::TLogLines;

namespace {

// file -> whether the official schema accepts it.
std::map<std::string, bool> SchemaVerdicts(const std::vector<std::string>& files, std::string& output) {
  std::map<std::string, bool> verdicts;
  std::string schemaDir = SBOM_SCHEMA_DIR;
  if (!rtl::DirectoryExists(schemaDir + "/node_modules")) {
    output = "node_modules missing: run npm ci in " + schemaDir;
    return verdicts;
  }
  std::vector<std::string> args = {schemaDir + "/validate.cjs"};
  args.insert(args.end(), files.begin(), files.end());
  win::TCaptureOptions options;
  options.WorkingDirectory = schemaDir;
  win::TProcessCapture run = win::RunProcessCapture(win::BuildCommandLine("node", args), 300000, options);
  output = run.Started ? run.Output : "node did not start: " + run.ErrorMessage;
  for (const auto& line : rtl::SplitString(output, "\n")) {
    std::string text = rtl::Trim(line);
    if (rtl::StartsStr("valid: ", text)) verdicts[text.substr(7)] = true;
    if (rtl::StartsStr("invalid: ", text)) verdicts[text.substr(9)] = false;
  }
  return verdicts;
}

TSBOMValidationResult Ours(const std::string& file, bool bsi) {
  rtl::TJson doc;
  TSBOMValidationResult r;
  if (rtl::JsonTryParse(rtl::ReadFileText(file), doc) && doc.is_object())
    ValidateSbom(r, &doc, bsi);
  else
    ValidateCdx(r, nullptr);
  return r;
}

std::string Findings(const TSBOMValidationResult& r) {
  std::string text;
  for (const auto& f : r.Findings) text += f.AsText() + "\n";
  return text;
}

class ValidationSchema : public sbomtest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    FEnv.Set("BDS", FDir.Path());
  }

  std::string Generate(const std::string& name, const std::function<void(TSBOMGenerationSettings&)>& change) {
    std::string dir = FDir / name;
    rtl::ForceDirectories(dir);
    std::string file = sbomtest::PrepareProject(dir, "App", "App");
    TSBOMGenerationSettings settings = ReadProjectSettings(file);
    change(settings);
    TProject project(file, true);
    project.AddExternalRef("vcs", "https://git.example/acme/app.git");
    project.AfterCompile("Win64", "Release", settings);
    EXPECT_TRUE(project.SBOMWritten()) << TLogLines::All();
    return project.SBOMFile();
  }
};

TEST_F(ValidationSchema, WhatTheEngineWritesPassesBoth) {
  std::string plain = Generate("plain", [](TSBOMGenerationSettings&) {});
  std::string bsi = Generate("bsi", [](TSBOMGenerationSettings& s) { s.BsiProfile = true; });
  std::string bare = Generate("bare", [](TSBOMGenerationSettings& s) {
    s = TSBOMGenerationSettings{};
    s.Enabled = true;
  });
  TSBOMNewFile minimal(FDir / "new/Minimal");
  minimal.Save();
  TSBOMNewFile full(FDir / "new/Full.cdx.json");
  full.SetComponentType("library");
  full.SetPurl("pkg:generic/acme/full@1.0");
  full.SetLicense("MIT");
  full.SetDescription("d");
  full.SetNamespace("acme");
  full.SetPublisher("Acme");
  full.SetCopyright("(c) Acme");
  full.Supplier().Name = "Acme";
  full.AddSupplierURL("https://acme.example");
  full.AddSupplierContact("Ann", "ann@acme.example");
  full.Manufacturer().Name = "Builder";
  full.AddExternalRef("website", "https://acme.example/full");
  full.Save();
  std::vector<std::string> files = {plain, bsi, bare, minimal.FilePath(), full.FilePath()};

  for (const auto& file : files) {
    TSBOMValidationResult r = Ours(file, false);
    EXPECT_EQ(r.CountOf(fsError), 0) << file << "\n" << Findings(r);
  }
  TSBOMValidationResult withBsi = Ours(bsi, true);
  EXPECT_EQ(withBsi.CountOf(fsError), 0) << Findings(withBsi);
  EXPECT_EQ(withBsi.Status, csCompliant) << Findings(withBsi);

  std::string output;
  auto verdicts = SchemaVerdicts(files, output);
  for (const auto& file : files) EXPECT_TRUE(verdicts.count(file) && verdicts[file]) << file << "\n" << output;
}

// Values typed into the settings that CycloneDX cannot hold are left out, each with a line naming its setting.
TEST_F(ValidationSchema, InvalidValuesOfTheSettingsAreLeftOut) {
  std::string file = Generate("typed", [](TSBOMGenerationSettings& s) {
    s.SupplierURLs = "https://acme.example; https://acme .example/x";
    s.ManufacturerName = "Audit";
    s.ManufacturerContacts = "Auditor=audit at example.org;Ann=ann@acme.example;=not-an-address";
  });
  EXPECT_TRUE(TLogLines::Contains(
      "[SBOM] SBOM_SupplierURLs: \"https://acme .example/x\" is not a valid URL - left out of the SBOM"))
      << TLogLines::All();
  EXPECT_TRUE(TLogLines::Contains(
      "[SBOM] SBOM_ManufacturerContacts: \"audit at example.org\" is not an e-mail address - left out of the SBOM"));
  rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(file));
  EXPECT_EQ(doc["metadata"]["supplier"]["url"].dump(), R"(["https://acme.example"])");
  EXPECT_EQ(doc["metadata"]["manufacturer"]["contact"].dump(),
            R"([{"name":"Auditor"},{"name":"Ann","email":"ann@acme.example"}])");
  TSBOMValidationResult r = Ours(file, false);
  EXPECT_EQ(r.CountOf(fsError), 0) << Findings(r);
  std::string output;
  auto verdicts = SchemaVerdicts({file}, output);
  EXPECT_TRUE(verdicts.count(file) && verdicts[file]) << output;
}

TEST_F(ValidationSchema, WhatTheSchemaRejectsOurRulesReject) {
  TSBOMNewFile seed(FDir / "seed");
  seed.SetPurl("pkg:generic/seed@1");
  seed.Supplier().Name = "S";
  seed.SetLicense("MIT");
  const rtl::TJson base = seed.BuildRoot();
  auto comp = [](rtl::TJson& d) -> rtl::TJson& { return d["metadata"]["component"]; };
  const std::vector<std::pair<const char*, std::function<void(rtl::TJson&)>>> cases = {
      {"version_text", [](rtl::TJson& d) { d["version"] = "1"; }},
      {"version_zero", [](rtl::TJson& d) { d["version"] = 0; }},
      {"no_spec", [](rtl::TJson& d) { d.erase("specVersion"); }},
      {"bomformat", [](rtl::TJson& d) { d["bomFormat"] = "SPDX"; }},
      {"serial_upper", [](rtl::TJson& d) { d["serialNumber"] = "urn:uuid:ABCDEF00-0000-0000-0000-000000000000"; }},
      {"unknown_member", [](rtl::TJson& d) { d["x-note"] = "n"; }},
      {"component_type", [&](rtl::TJson& d) { comp(d)["type"] = "program"; }},
      {"component_no_name", [&](rtl::TJson& d) { comp(d).erase("name"); }},
      {"component_unknown", [&](rtl::TJson& d) { comp(d)["vendor"] = "v"; }},
      {"scope", [&](rtl::TJson& d) { comp(d)["scope"] = "mandatory"; }},
      {"hash_alg", [&](rtl::TJson& d) { comp(d)["hashes"] = rtl::JsonParse(R"([{"alg": "sha-256", "content": "00"}])"); }},
      {"hash_content", [&](rtl::TJson& d) {
         comp(d)["hashes"] = rtl::TJson::array({{{"alg", "SHA-256"}, {"content", std::string(63, 'a')}}});
       }},
      {"license_both", [&](rtl::TJson& d) { comp(d)["licenses"][0]["license"]["id"] = "MIT"; }},
      {"license_neither", [&](rtl::TJson& d) { comp(d)["licenses"][0]["license"].erase("name"); }},
      {"license_entry_empty", [&](rtl::TJson& d) { comp(d)["licenses"][0] = rtl::TJson::object(); }},
      {"acknowledgement", [&](rtl::TJson& d) { comp(d)["licenses"][0]["license"]["acknowledgement"] = "assumed"; }},
      {"external_ref_type", [&](rtl::TJson& d) {
         comp(d)["externalReferences"] = rtl::JsonParse(R"([{"type": "homepage", "url": "https://x.example"}])");
       }},
      {"external_ref_no_url", [&](rtl::TJson& d) { comp(d)["externalReferences"] = rtl::JsonParse(R"([{"type": "vcs"}])"); }},
      {"lifecycle_phase", [](rtl::TJson& d) { d["metadata"]["lifecycles"][0]["phase"] = "shipping"; }},
      {"tools_string", [](rtl::TJson& d) { d["metadata"]["tools"] = "gen"; }},
      {"metadata_unknown", [](rtl::TJson& d) { d["metadata"]["author"] = "me"; }},
      {"supplier_string", [&](rtl::TJson& d) { comp(d)["supplier"] = "S"; }},
      {"contact_unknown", [&](rtl::TJson& d) { comp(d)["supplier"]["contact"] = rtl::JsonParse(R"([{"fax": "1"}])"); }},
      {"property_value_number", [](rtl::TJson& d) { d["properties"] = rtl::JsonParse(R"([{"name": "n", "value": 1}])"); }},
      {"property_no_name", [](rtl::TJson& d) { d["properties"] = rtl::JsonParse(R"([{"value": "v"}])"); }},
      {"components_not_objects", [](rtl::TJson& d) { d["components"] = {1, 2}; }},
      {"dependency_no_ref", [](rtl::TJson& d) { d["dependencies"] = rtl::JsonParse(R"([{"dependsOn": []}])"); }},
      {"version_and_range", [&](rtl::TJson& d) { comp(d)["versionRange"] = "vers:generic/>=1"; }},
      {"is_external_text", [&](rtl::TJson& d) { comp(d)["isExternal"] = "yes"; }},
      {"array_document", [](rtl::TJson& d) { d = rtl::TJson::array({1}); }},
      // Beyond what a JSON schema can say: the schema takes these, our rules do not.
      {"spec_1_6", [](rtl::TJson& d) { d["specVersion"] = "1.6"; }},
      {"duplicate_bom_ref", [](rtl::TJson& d) {
         d["components"] = rtl::JsonParse(
             R"([{"type": "file", "name": "a", "bom-ref": "x"}, {"type": "file", "name": "b", "bom-ref": "x"}])");
       }},
      {"dependency_on_a_ghost", [](rtl::TJson& d) { d["dependencies"] = rtl::JsonParse(R"([{"ref": "ghost"}])"); }},
      {"version_2_0", [](rtl::TJson& d) { d["version"] = 2.0; }},
      {"external_primary", [&](rtl::TJson& d) { comp(d)["isExternal"] = true; }},
      {"empty_name", [&](rtl::TJson& d) { comp(d)["name"] = ""; }},
      {"empty_property_name", [](rtl::TJson& d) { d["properties"] = rtl::JsonParse(R"([{"name": "", "value": "v"}])"); }},
      {"empty_reference_url", [&](rtl::TJson& d) {
         comp(d)["externalReferences"] = rtl::JsonParse(R"([{"type": "website", "url": ""}])");
       }},
      {"empty_license_name", [&](rtl::TJson& d) { comp(d)["licenses"][0]["license"]["name"] = ""; }},
      // The official checker leaves "iri-reference" unchecked; the schema asks for one, and a blank is none.
      {"url_with_a_blank", [&](rtl::TJson& d) { comp(d)["supplier"]["url"] = {"https://acme .example"}; }},
      // Rejected by the schema only, found by its check inside the validator.
      {"timestamp_not_a_date_time", [](rtl::TJson& d) { d["metadata"]["timestamp"] = "yesterday"; }},
      {"timestamp_without_zone", [](rtl::TJson& d) { d["metadata"]["timestamp"] = "2025-03-01T14:05:09"; }},
      {"contact_email", [&](rtl::TJson& d) {
         comp(d)["supplier"]["contact"] = rtl::JsonParse(R"([{"name": "Auditor", "email": "audit at example.org"}])");
       }},
      {"duplicate_depends_on", [](rtl::TJson& d) {
         d["components"] = rtl::JsonParse(R"([{"type": "file", "name": "a", "bom-ref": "a"},
                                               {"type": "file", "name": "b", "bom-ref": "b"}])");
         d["dependencies"] = rtl::JsonParse(R"([{"ref": "a", "dependsOn": ["b", "b"]}])");
       }},
      {"duplicate_identical_components", [](rtl::TJson& d) {
         d["components"] = rtl::JsonParse(R"([{"type": "file", "name": "a"}, {"name": "a", "type": "file"}])");
       }},
      {"empty_bom_ref", [](rtl::TJson& d) {
         d["components"] = rtl::JsonParse(R"([{"type": "file", "name": "a", "bom-ref": ""}])");
       }},
      {"license_id_not_spdx", [&](rtl::TJson& d) { comp(d)["licenses"][0]["license"] = {{"id", "NotALicense"}}; }},
      {"issue_type", [&](rtl::TJson& d) {
         comp(d)["pedigree"] = rtl::JsonParse(R"({"patches": [{"type": "backport", "resolves": [{"type": "flaw"}]}]})");
       }},
      {"patch_type", [&](rtl::TJson& d) { comp(d)["pedigree"] = rtl::JsonParse(R"({"patches": [{"type": "hotfix"}]})"); }},
      {"license_encoding", [&](rtl::TJson& d) {
         comp(d)["licenses"][0]["license"]["text"] = {{"content", "TUlU"}, {"encoding", "base32"}};
       }},
      {"service_without_name", [](rtl::TJson& d) { d["services"] = rtl::JsonParse(R"([{"bom-ref": "svc"}])"); }},
      {"service_unknown_member", [](rtl::TJson& d) { d["services"] = rtl::JsonParse(R"([{"name": "api", "port": 1}])"); }},
      {"swid_without_tag_id", [&](rtl::TJson& d) { comp(d)["swid"] = {{"name", "seed"}}; }},
      {"pedigree_ancestors_text", [&](rtl::TJson& d) { comp(d)["pedigree"] = {{"ancestors", "seed 0.9"}}; }},
      {"vulnerability_severity", [](rtl::TJson& d) {
         d["vulnerabilities"] = rtl::JsonParse(R"([{"id": "CVE-1", "ratings": [{"severity": "urgent"}]}])");
       }},
      {"nested_component_hash", [&](rtl::TJson& d) {
         comp(d)["components"] = rtl::JsonParse(
             R"([{"type": "file", "name": "n", "hashes": [{"alg": "SHA-256", "content": "xyz"}]}])");
       }},
      // Taken by both.
      {"ok_timestamp_with_offset", [](rtl::TJson& d) { d["metadata"]["timestamp"] = "2025-03-01T14:05:09.5+01:00"; }},
      {"ok_email", [&](rtl::TJson& d) {
         comp(d)["supplier"]["contact"] = rtl::JsonParse(R"([{"name": "A", "email": "a.b+sbom@acme.example"}])");
       }},
      {"ok_spdx_id", [&](rtl::TJson& d) { comp(d)["licenses"][0]["license"] = {{"id", "Apache-2.0"}}; }},
      {"ok_service", [](rtl::TJson& d) {
         d["services"] = rtl::JsonParse(R"([{"bom-ref": "svc", "name": "api", "endpoints": ["https://api.example/v1"]}])");
       }},
      {"ok_pedigree", [&](rtl::TJson& d) {
         comp(d)["pedigree"] = rtl::JsonParse(
             R"({"patches": [{"type": "backport", "resolves": [{"type": "security", "id": "CVE-1"}]}]})");
       }},
      {"ok_swid", [&](rtl::TJson& d) { comp(d)["swid"] = {{"tagId", "acme-seed-1"}, {"name", "seed"}}; }},
      {"ok_dependencies", [](rtl::TJson& d) {
         d["components"] = rtl::JsonParse(R"([{"type": "file", "name": "a", "bom-ref": "a"},
                                               {"type": "file", "name": "b", "bom-ref": "b"}])");
         d["dependencies"] = rtl::JsonParse(R"([{"ref": "a", "dependsOn": ["b"]}])");
       }},
      {"ok_license_text", [&](rtl::TJson& d) {
         comp(d)["licenses"][0]["license"]["text"] = {{"content", "TUlU"}, {"encoding", "base64"}};
       }},
  };
  // Rules of CycloneDX that ask more than the official schema (their texts say so), and documents both take.
  const std::set<std::string> schemaAccepts = {"spec_1_6",   "duplicate_bom_ref", "dependency_on_a_ghost",
                                               "version_2_0", "external_primary", "empty_name",
                                               "url_with_a_blank", "empty_property_name", "empty_reference_url",
                                               "empty_license_name"};
  const std::set<std::string> bothAccept = {"ok_timestamp_with_offset", "ok_email",   "ok_spdx_id",
                                            "ok_service",               "ok_pedigree", "ok_swid",
                                            "ok_dependencies",          "ok_license_text"};
  std::vector<std::string> files;
  for (const auto& [name, change] : cases) {
    rtl::TJson doc = base;
    change(doc);
    files.push_back(sbomtest::WriteText(FDir / (std::string(name) + ".cdx.json"), rtl::JsonToString(doc, true)));
  }
  std::string output;
  auto verdicts = SchemaVerdicts(files, output);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = cases[i].first;
    const bool schemaTakesIt = schemaAccepts.count(name) || bothAccept.count(name);
    EXPECT_TRUE(verdicts.count(files[i]) && verdicts[files[i]] == schemaTakesIt)
        << name << (schemaTakesIt ? ": the schema should take it\n" : ": the official schema should reject it\n")
        << output;
    TSBOMValidationResult ours = Ours(files[i], false);
    if (bothAccept.count(name)) {
      EXPECT_EQ(ours.CountOf(fsError), 0) << name << "\n" << Findings(ours);
    } else {
      EXPECT_GE(ours.CountOf(fsError), 1) << name;
    }
    if (schemaAccepts.count(name)) {
      for (const auto& f : ours.Findings) {
        if (f.Severity != fsError) continue;
        EXPECT_NE(f.Message.find("stricter than the official schema"), std::string::npos) << name << ": " << f.AsText();
      }
    }
  }
}

// The schemas the engine carries are the CycloneDX publication, byte for byte. The npm library ships the same
// files under ".SNAPSHOT" names and refers to them so; apart from that its copies are the published ones.
TEST(VendoredSchemas, AreThePublishedText) {
  const std::string published = std::string(SBOM_SCHEMA_DIR) + "/node_modules/@cyclonedx/cyclonedx-library/res/schema/";
  ASSERT_TRUE(rtl::DirectoryExists(published)) << "node_modules missing: run npm ci in " << SBOM_SCHEMA_DIR;
  for (const TSchemaText& schema : BuiltInSchemaTexts()) {
    std::string name = schema.Name;
    std::string snapshotName = rtl::StringReplace(name, ".schema.json", ".SNAPSHOT.schema.json", 0);
    std::string text = rtl::ReadFileText(published + snapshotName);
    text = rtl::StringReplace(text, ".SNAPSHOT.schema.json", ".schema.json", rtl::rfReplaceAll);
    EXPECT_TRUE(text == schema.Text) << name << " differs from the published " << snapshotName;
  }
}

}  // namespace
