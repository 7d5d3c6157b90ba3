// The validator beside the official CycloneDX 1.7 schema: what the engine writes passes both, and what the schema
// rejects our rules reject too.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "Project.h"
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
  };
  const std::set<std::string> schemaAccepts = {"spec_1_6", "duplicate_bom_ref", "dependency_on_a_ghost", "version_2_0",
                                               "external_primary"};
  std::vector<std::string> files;
  for (const auto& [name, change] : cases) {
    rtl::TJson doc = base;
    change(doc);
    files.push_back(sbomtest::WriteText(FDir / (std::string(name) + ".cdx.json"), rtl::JsonToString(doc, true)));
  }
  std::string output;
  auto verdicts = SchemaVerdicts(files, output);
  for (size_t i = 0; i < files.size(); ++i) {
    bool accepted = !schemaAccepts.count(cases[i].first);
    EXPECT_TRUE(verdicts.count(files[i]) && verdicts[files[i]] == !accepted)
        << cases[i].first << (accepted ? ": the official schema should reject it\n" : ": the schema should take it\n")
        << output;
    EXPECT_GE(Ours(files[i], false).CountOf(fsError), 1) << cases[i].first;
  }
}

}  // namespace
