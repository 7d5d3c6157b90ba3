// Helpers of the engine tests: temporary folders, project files with SBOM keys, log capture, environment scopes.
#pragma once

#include "ZantTest.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sbomtest {

using zant::test::TTempDir;

std::string WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);

// A .dproj whose base group carries the given SBOM_ keys (name without the prefix -> text), in this order.
std::string DprojText(const std::vector<std::pair<std::string, std::string>>& keys);

// Lines that reach the log callback; Install puts the callback in place through the given setter.
struct TLogLines {
  static std::vector<std::string>& Lines();
  static void Callback(const char16_t* text);
  static bool Contains(const std::string& part);
  static std::string All();
};

// Sets (or, with nullopt, removes) environment variables for a scope.
class TEnvScope {
 public:
  TEnvScope() = default;
  ~TEnvScope();
  TEnvScope(const TEnvScope&) = delete;
  TEnvScope& operator=(const TEnvScope&) = delete;
  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

std::u16string U16(const std::string& text);
std::string U8(const char16_t* text);

}  // namespace sbomtest

namespace sbomtest {
// Copies a fixture project (fixtures/projects/<fixture>.dproj) into dir as <name>.dproj with the fixture build
// output beside it as <name>.exe (unless withOutput is false); returns the project file.
std::string PrepareProject(const std::string& dir, const std::string& fixture, const std::string& name,
                           bool withOutput = true);
}  // namespace sbomtest

namespace sbomtest {
// The packages fixture tree (fixtures/packages) copied to root, with the IDE's package files put in place
// (bin/rtl370.bpl with version 2.4.6.8, bin/vcl370.bpl with 1.0.0.0); returns the IDE root, root + "/ide/37.0".
std::string CopyPackagesTree(const std::string& root);
// project/App.dproj in such a tree, with the SBOM keys, the given folders (relative to root) as its unit search
// path, the fixture build output as App.exe and a detailed map App.map naming the units in this order.
std::string WritePackagesProject(const std::string& root, const std::vector<std::string>& units,
                                 const std::vector<std::string>& folders,
                                 const std::vector<std::pair<std::string, std::string>>& keys);
}  // namespace sbomtest
