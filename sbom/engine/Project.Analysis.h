// The analysis steps of a generation that the pipeline calls through one interface: output identity and folder,
// search paths, map file, packages, imports, package components, BSI properties, external modules.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Tools.global.h"
#include "rtl/Json.h"

namespace zant::sbom {

class TProject;

struct TProjectOutputInfo {
  std::string AppType;
  bool IsPackage = false;
  std::string OutputExt = ".exe";
  std::string DllSuffix;
  std::string OutputBaseName;
  std::string OutputFileName() const { return OutputBaseName + OutputExt; }
};

// A ";"-style folder list: each folder once, compared ignoring case, at its first place.
class TPathList {
 public:
  bool Add(const std::string& path);  // false when it was there already
  bool Contains(std::string_view path) const;
  void Clear() { FItems.clear(); }
  size_t Count() const { return FItems.size(); }
  const std::vector<std::string>& Items() const { return FItems; }

 private:
  std::vector<std::string> FItems;
};

// Each step in its own virtual; the base class finds nothing and writes nothing, so a generation without the
// analysis units still yields a correct document for what is known.
class TAnalysisSteps {
 public:
  virtual ~TAnalysisSteps();

  // Output kind and base name: without project-file analysis an application named after the project.
  virtual TProjectOutputInfo GetProjectOutputInfo(const std::string& projectFile);
  // Output folder: the project's folder.
  virtual std::string GetOutputPath(const std::string& projectFile, const std::string& platform,
                                    const std::string& config);
  // Appends the search folders: the project's folder.
  virtual void GetAllSearchPaths(TPathList& paths, const std::string& projectFile, const std::string& platform,
                                 const std::string& config);
  virtual void LoadFromMap(TProject& project, const std::string& mapFile);
  virtual void ScanPackages(TProject& project);
  virtual size_t PackageCount(const TProject& project);
  virtual void ScanImports(TProject& project, const std::string& platform);
  // The package components (bom-ref = purl) and, in the same order, their purls for "dependsOn".
  virtual void AddPackageComponents(const TProject& project, rtl::TJson& components, bool withEvidence);
  virtual std::vector<std::string> PackagePurls(const TProject& project);
  // BSI component properties of a file, through the property table.
  virtual void AddComponentFacts(rtl::TJson& component, const std::string& fileName,
                                 const std::string& effectiveLicense);
  // Appends {"name", "value"} when the property table allows it (see SBOM.Properties).
  virtual bool AddProperty(rtl::TJson& properties, const std::string& name, const std::string& value);
  // External module SBOMs referenced or embedded (see Tools.SBOMMerge).
  virtual void IncludeExternalModules(TProject& project, rtl::TJson& document);
};

TAnalysisSteps& AnalysisSteps();
// Installs the steps of the analysis units (nullptr: the default steps, path resolution, the map reader, the
// package scan and the import scan).
void SetAnalysisSteps(std::unique_ptr<TAnalysisSteps> steps);

}  // namespace zant::sbom
