// Validates a generated 10 000-component SBOM with the engine's validator and, when node and the schema packages
// are there, with ajv and the official CycloneDX 1.7 schema on the same file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Project.h"
#include "SBOM.Properties.h"
#include "SBOM.Validation.h"
#include "Tools.NewFile.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Json.h"
#include "win/CommandLine.h"
#include "win/Process.h"

using namespace zant::sbom;
using Clock = std::chrono::steady_clock;

namespace {

// Times the SBOM validator on one generated document. It is written to a temporary folder, then
// measured at three widening scopes: the CycloneDX checks on an already parsed document, reading
// and parsing included, and the BSI checks on top. Measure runs each scope as a lambda, and the
// error and finding counts that the lambdas store in main come from the last run. After that node
// runs ajv on the same file if it can, and the best times are compared. A missing peer or a missed
// goal only changes the printed text, as the exit code stays 0.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The shape the engine writes for libraries and packages, BSI properties included.
std::string GenerateDocument(int count) {
  TSBOMNewFile seed("/bench/Product");
  seed.SetPurl("pkg:generic/acme/product@1.0.0");
  seed.SetLicense("MIT");
  seed.Supplier().Name = "Acme";
  seed.AddSupplierURL("https://acme.example");
  seed.AddSupplierContact("Ann", "ann@acme.example");
  rtl::TJson doc = seed.BuildRoot();
  // The dependency entry built at the end uses this same string as its "ref", so the two must
  // change together.
  doc["metadata"]["component"]["bom-ref"] = "pkg:generic/acme/product@1.0.0";
  // A reference, so the pushes below land in doc itself. Its last use comes before "dependencies"
  // is assigned to doc.
  rtl::TJson& components = doc["components"];
  rtl::TJson dependsOn = rtl::TJson::array();
  // Filler digests with the length of real ones in hex: 32 bytes give 64 digits, 64 bytes give
  // 128.
  const std::string sha256(64, 'a'), sha512(128, 'b');
  for (int i = 0; i < count; ++i) {
    std::string name = "lib" + std::to_string(i) + ".dll";
    // The index makes each purl unique, which matters because it also serves as bom-ref and as
    // dependency target. For i = 51 the parts are vendor1, lib51 and 1.2.51.
    std::string purl = BuildPurl("generic", "vendor" + std::to_string(i % 50), "lib" + std::to_string(i), "1.2." + std::to_string(i));
    rtl::TJson c = rtl::TJson::object();
    c["type"] = "library";
    c["bom-ref"] = purl;
    c["name"] = name;
    c["version"] = "1.2." + std::to_string(i);
    c["publisher"] = "Vendor " + std::to_string(i % 50);
    c["purl"] = purl;
    c["supplier"] = {{"name", "Vendor"}, {"url", {"https://vendor.example"}}};
    c["licenses"] = rtl::TJson::array({{{"license", {{"id", "Apache-2.0"}}}}});
    c["hashes"] = rtl::TJson::array({{{"alg", "SHA-256"}, {"content", sha256}}, {{"alg", "SHA-512"}, {"content", sha512}}});
    TSBOMComponentFacts facts = ComponentFactsFor(name);
    // Matches the licence id put into "licenses" above, so the properties and the licence entry
    // agree.
    facts.EffectiveLicense = "Apache-2.0";
    AddComponentFacts(c, facts);
    // c is moved from here and must not be read afterwards; the dependency list takes the separate
    // purl string.
    components.push_back(std::move(c));
    dependsOn.push_back(purl);
  }
  // A flat graph: the product depends directly on each component, so dependsOn holds count
  // entries.
  doc["dependencies"] = rtl::TJson::array({{{"ref", "pkg:generic/acme/product@1.0.0"}, {"dependsOn", dependsOn}}});
  return rtl::JsonToString(doc, true);
}

struct TFigures {
  double Best = 1e300, Median = 0;
};

// Runs work and sorts the times, so the first is the best and the middle one the median; with 10
// runs that is index 5, the sixth fastest. Whatever work creates is also destroyed inside the
// timed span. runs must be at least 1, since front() needs an element.
template <typename F>
TFigures Measure(int runs, F work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    work();
    times.push_back(Ms(Clock::now() - t));
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured
  int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 10;
  // ajv checks "uniqueItems" by comparing items pairwise, so on large documents it gets few runs of its own.
  int peerRuns = argc > 3 ? std::atoi(argv[3]) : 2;
  std::string dir = rtl::CreateTempDir("sbom-validate-bench");
  std::string file = dir + "/Product.cdx.json";
  rtl::WriteFileAtomic(file, GenerateDocument(count));
  std::printf("document: %d components, %.1f MB\n", count, double(rtl::FileSize(file)) / 1e6);

  std::string text = rtl::ReadFileText(file);
  int errors = -1;
  size_t findings = 0;
  TFigures parse = Measure(runs, [&] { rtl::TJson doc = rtl::JsonParse(text); });
  // Parsed once outside the clock and shared by the runs below, so their figure holds validation
  // alone. The result object is new in each run, which keeps findings from adding up.
  rtl::TJson parsed = rtl::JsonParse(text);
  TFigures cdxOnly = Measure(runs, [&] {
    TSBOMValidationResult r;
    ValidateCdx(r, &parsed);
    errors = r.CountOf(fsError);
    findings = r.Findings.size();
  });
  std::printf("ours  CycloneDX checks only (parsed doc): best %8.1f ms  median %8.1f ms  (%d errors, %zu findings)\n",
              cdxOnly.Best, cdxOnly.Median, errors, findings);
  // This best time is the one set against ajv at the end, because both sides parse the file and
  // check CycloneDX without BSI.
  TFigures cdx = Measure(runs, [&] {
    rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(file));
    TSBOMValidationResult r;
    ValidateSbom(r, &doc, false);
    errors = r.CountOf(fsError);
  });
  std::printf("ours  read + parse + CycloneDX:          best %8.1f ms  median %8.1f ms  (%d errors; parse alone best %.1f ms)\n",
              cdx.Best, cdx.Median, errors, parse.Best);
  TFigures bsi = Measure(runs, [&] {
    rtl::TJson doc = rtl::JsonParse(rtl::ReadFileText(file));
    TSBOMValidationResult r;
    ValidateSbom(r, &doc, true);
    errors = r.CountOf(fsError);
  });
  std::printf("ours  read + parse + CycloneDX + BSI:    best %8.1f ms  median %8.1f ms  (%d errors)\n", bsi.Best,
              bsi.Median, errors);

  // The schema packages go from the tests' lock file into the build tree, never beside the sources.
  std::string packages = SCHEMA_PACKAGES;
  // Installs when npm's own marker inside node_modules is missing or its FileAge is below that of
  // the lock file, so a changed lock file leads to a new install.
  if (!rtl::FileExists(packages + "/node_modules/.package-lock.json") ||
      rtl::FileAge(packages + "/node_modules/.package-lock.json") < rtl::FileAge(packages + "/package-lock.json")) {
    const std::string cmd = "cd '" + packages + "' && npm ci --no-audit --no-fund --loglevel=error";
    if (std::system(cmd.c_str()) != 0) std::printf("peer  ajv: npm ci failed in %s\n", packages.c_str());
  }
  if (!rtl::DirectoryExists(packages + "/node_modules")) {
    std::printf("peer  ajv: skipped (no node_modules in %s)\n", packages.c_str());
  } else {
    win::TCaptureOptions options;
    win::TProcessCapture run = win::RunProcessCapture(
        win::BuildCommandLine("node", {AJV_SCRIPT, packages, file, std::to_string(peerRuns)}), 3600000, options);
    rtl::TJson peer;
    // The order matters: output is parsed only if the process started, and "error" is looked up
    // only in parsed output.
    if (!run.Started || !rtl::JsonTryParse(run.Output, peer) || peer.contains("error")) {
      std::printf("peer  ajv: skipped (node did not run: %s)\n", run.Started ? run.Output.c_str() : run.ErrorMessage.c_str());
    } else {
      double best = peer["bestMs"].get<double>(), median = peer["medianMs"].get<double>();
      std::printf("peer  ajv parse + official schema:       best %8.1f ms  median %8.1f ms  (valid: %s, %d runs; first call with "
                  "schema compile %.1f ms)\n",
                  best, median, peer["valid"].get<bool>() ? "yes" : "no", peerRuns, peer["firstMs"].get<double>());
      // Above 1 means ajv took longer: 900 ms against 300 ms gives 3.00 and "met".
      std::printf("ratio ajv / ours (CycloneDX, best): %.2f (goal: faster than ajv, above 1: %s)\n", best / cdx.Best,
                  best > cdx.Best ? "met" : "NOT met");
    }
  }
  // Removes the generated document only; the installed packages stay for the next run.
  rtl::RemoveDirTree(dir);
  return 0;
}
