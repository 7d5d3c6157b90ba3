// Helpers of the engine tests: temporary folders, project files with SBOM keys, log capture, environment scopes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sbomtest {

// A fresh folder, removed with everything in it at the end of the scope.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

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
