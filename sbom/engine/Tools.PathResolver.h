// TPathResolver: the IDE's $(Name) macros, the IDE's and the project's search paths, and a project's output folder
// and output file name, read from the MSBuild files the IDE writes.
#pragma once

#include <string>
#include <vector>

#include "Project.Analysis.h"
#include "rtl/Xml.h"

namespace zant::sbom {

// Expanded texts stop growing at this length: a macro whose value names itself would otherwise double every pass.
inline constexpr size_t kMaxExpandedLength = 64 * 1024;

// Class-level operations only; nothing is cached but the environment macros, read once per load of the library.
// No operation raises: trouble ends in a log line and an empty, partial or default result.
class TPathResolver {
 public:
  TPathResolver() = delete;

  // Replaces the IDE's macros, then the project's (name=value entries, may be null), then those of
  // environment.proj and of the process environment; unknown ones vanish (logged).
  static std::string ExpandMacros(const std::string& S, const std::string& Platform, const std::string& Config,
                                  const std::string& ProjectDir,
                                  const std::vector<std::string>* AProjectMacros = nullptr);
  static TPathList GetIDEPaths(const std::string& Platform);
  static TPathList GetIDEBrowsingPaths(const std::string& Platform);

  static TPathList GetProjectPaths(const std::string& DprojFile, const std::string& Platform,
                                   const std::string& Config);
  static TPathList GetProjectBrowsingPaths(const std::string& DprojFile, const std::string& Platform,
                                           const std::string& Config);
  // Appends the project folder, the project's search and browsing paths and the IDE's browsing and library paths,
  // each folder once.
  static void GetAllSearchPaths(TPathList& slSearchPaths, const std::string& DprojFile, const std::string& Platform,
                                const std::string& Config);
  static std::string GetOutputPath(const std::string& DprojFile, const std::string& Platform,
                                   const std::string& Config);
  static TProjectOutputInfo GetProjectOutputInfo(const std::string& AProjectFile);

  // Forgets the environment macros, as unloading the library does.
  static void ResetEnvironmentMacros();

 private:
  using TDoc = rtl::TXmlDocument;

  static std::vector<std::string> ExpandAndSplit(const std::string& raw, const std::string& Platform,
                                                 const std::string& Config, const std::string& ProjectDir,
                                                 const std::vector<std::string>* AProjectMacros);
  static std::string GetIDEPackageOutputDir(const std::string& Platform);
  static TPathList GetIDECppPaths(const std::string& Platform, const std::vector<std::string>& names,
                                  const std::string& suffix);
  static TDoc ReadMSBuildFile(const std::string& fileName);
  static std::string GetEnvOptionsFile();
  static void LoadEnvironmentMacros();

  static std::string GetPropertyValue(const TDoc& doc, const std::vector<std::string>& conditions,
                                      const std::string& element);
  static std::string FindConfigKey(const TDoc& doc, const std::string& config);
  static std::string GetConfigCondition(const TDoc& doc, const std::string& Platform, const std::string& Config);
  static TPathList ReadInheritedPathList(const TDoc& doc, const std::string& element, const std::string& Platform,
                                         const std::string& Config, const std::string& ProjectDir,
                                         const std::vector<std::string>* AProjectMacros);
  static TPathList GetProjectPathList(const std::string& DprojFile, const std::string& Platform,
                                      const std::string& Config, bool browsing);
  static TPathList GetIDEPathList(const std::string& Platform, bool browsing);

  static std::string GetUnconditionalProperty(const TDoc& doc, const std::string& element);
  static std::vector<std::string> BuildCppConditions(const std::string& Platform, const std::string& key);
  static std::string GetCppProperty(const TDoc& doc, const std::string& element, const std::string& Platform,
                                    const std::string& key);
  static TPathList ReadCppInheritedPathList(const TDoc& doc, const std::string& element, const std::string& Platform,
                                            const std::string& key, const std::string& Config,
                                            const std::string& ProjectDir,
                                            const std::vector<std::string>& projectMacros);
  static std::vector<std::string> GetCppProjectMacros(const TDoc& doc);
  static std::string CppProjectTypeToAppType(const std::string& projectType);
  static std::string GetCppPlatformSuffix(const TDoc& doc, const std::string& Platform, const std::string& key);
  static std::string GetCppPackageOutputDir(const std::string& Platform, const std::string& suffix);
  static TProjectOutputInfo GetCppOutputInfo(const std::string& fileName);
  static std::string GetCppOutputPath(const std::string& fileName, const std::string& Platform,
                                      const std::string& Config);
  static void GetCppSearchPaths(TPathList& slSearchPaths, const std::string& fileName, const std::string& Platform,
                                const std::string& Config);
};

// The analysis steps backed by the resolver and the map reader: output identity and folder, search paths and the
// module list. The others stay those of the base class.
class TPathResolverSteps : public TAnalysisSteps {
 public:
  TProjectOutputInfo GetProjectOutputInfo(const std::string& projectFile) override;
  std::string GetOutputPath(const std::string& projectFile, const std::string& platform,
                            const std::string& config) override;
  void GetAllSearchPaths(TPathList& paths, const std::string& projectFile, const std::string& platform,
                         const std::string& config) override;
  void LoadFromMap(TProject& project, const std::string& mapFile) override;
};

}  // namespace zant::sbom
