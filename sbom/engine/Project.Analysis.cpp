// The base analysis steps and the process-wide set in use.
#include "Project.Analysis.h"

#include "Project.h"
#include "SBOM.Properties.h"
#include "Tools.PEScanner.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"

namespace zant::sbom {

// Supplies the base behaviour of the analysis steps and holds the one set that the pipeline calls.
// The base methods derive what they can from the project file's name, do nothing for the scans,
// and pass facts, properties and external modules on to free functions. The set starts as
// TPEScannerSteps and lives until SetAnalysisSteps replaces it.
bool TPathList::Contains(std::string_view path) const {
  for (const auto& item : FItems)
    if (rtl::SameText(item, path)) return true;
  return false;
}

bool TPathList::Add(const std::string& path) {
  if (Contains(path)) return false;
  FItems.push_back(path);
  return true;
}

TAnalysisSteps::~TAnalysisSteps() = default;

TProjectOutputInfo TAnalysisSteps::GetProjectOutputInfo(const std::string& projectFile) {
  TProjectOutputInfo info;
  info.OutputBaseName = rtl::ChangeFileExt(rtl::ExtractFileName(projectFile), "");
  // A ".dpk" makes a package with ".bpl"; other files keep the struct's ".exe" default, so
  // "Tool.dproj" yields "Tool.exe".
  if (rtl::SameText(rtl::ExtractFileExt(projectFile), ".dpk")) {
    info.AppType = "Package";
    info.IsPackage = true;
    info.OutputExt = ".bpl";
  }
  return info;
}

std::string TAnalysisSteps::GetOutputPath(const std::string& projectFile, const std::string&, const std::string&) {
  return rtl::ExtractFileDir(rtl::ExpandFileName(projectFile));
}

void TAnalysisSteps::GetAllSearchPaths(TPathList& paths, const std::string& projectFile, const std::string&,
                                       const std::string&) {
  std::string dir = rtl::ExtractFileDir(projectFile);
  // A bare file name has no folder part, and an empty entry is not added.
  if (!dir.empty()) paths.Add(dir);
}

void TAnalysisSteps::LoadFromMap(TProject&, const std::string&) {}
void TAnalysisSteps::ScanPackages(TProject&) {}
size_t TAnalysisSteps::PackageCount(const TProject&) { return 0; }
void TAnalysisSteps::ScanImports(TProject&, const std::string&) {}
void TAnalysisSteps::AddPackageComponents(const TProject&, rtl::TJson&, bool) {}
std::vector<std::string> TAnalysisSteps::PackagePurls(const TProject&) { return {}; }
void TAnalysisSteps::AddComponentFacts(rtl::TJson& component, const std::string& fileName,
                                       const std::string& effectiveLicense) {
  TSBOMComponentFacts facts = ComponentFactsFor(fileName);
  facts.EffectiveLicense = effectiveLicense;
  // The sbom:: prefix is needed: unqualified, the name would find this member instead of the free
  // function.
  sbom::AddComponentFacts(component, facts);
}

bool TAnalysisSteps::AddProperty(rtl::TJson& properties, const std::string& name, const std::string& value) {
  return sbom::AddProperty(&properties, name, value);
}

void TAnalysisSteps::IncludeExternalModules(TProject& project, rtl::TJson& document) {
  sbom::IncludeExternalModules(project, document);
}

namespace {
std::unique_ptr<TAnalysisSteps>& Steps() {
  static std::unique_ptr<TAnalysisSteps> steps = std::make_unique<TPEScannerSteps>();
  return steps;
}
}  // namespace

TAnalysisSteps& AnalysisSteps() { return *Steps(); }

void SetAnalysisSteps(std::unique_ptr<TAnalysisSteps> steps) {
  // Replacing the set destroys the old one, so references obtained earlier from AnalysisSteps
  // dangle. AfterCompile holds one for its whole run; swap only between generations.
  Steps() = steps ? std::move(steps) : std::make_unique<TPEScannerSteps>();
}

}  // namespace zant::sbom
