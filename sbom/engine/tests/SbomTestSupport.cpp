// Helpers of the engine tests.
#include "SbomTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "rtl/Files.h"
#include "rtl/Strings.h"

namespace sbomtest {

// Opened in binary mode, so the \r\n in project texts lands on disk unchanged. The stream creates
// no folders: with the parent folder missing, this throws. Returning the path lets a caller write
// and name a file in one expression.
std::string WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

// A file that cannot be opened reads as empty text, just like an empty file, so CopyFile then
// leaves an empty target.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void CopyFile(const std::string& from, const std::string& to) { WriteText(to, ReadText(from)); }

std::string DprojText(const std::vector<std::pair<std::string, std::string>>& keys) {
  // WritePackagesProject searches for the second group's opening line character for character,
  // \r\n included; change both together.
  std::string text =
      "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\r\n"
      "  <PropertyGroup>\r\n    <AppType>Application</AppType>\r\n  </PropertyGroup>\r\n"
      "  <PropertyGroup Condition=\"'$(Base)'!=''\">\r\n";
  // The pair {"Enabled", "True"} becomes <SBOM_Enabled>True</SBOM_Enabled>. Values go in
  // unescaped, so they must already be valid XML text.
  for (const auto& [name, value] : keys) text += "    <SBOM_" + name + ">" + value + "</SBOM_" + name + ">\r\n";
  text += "  </PropertyGroup>\r\n</Project>\r\n";
  return text;
}

// One list for the whole process, made on first use. It is handed out by reference, so a caller
// can also clear it.
std::vector<std::string>& TLogLines::Lines() {
  static std::vector<std::string> lines;
  return lines;
}

void TLogLines::Callback(const char16_t* text) { Lines().push_back(U8(text)); }

bool TLogLines::Contains(const std::string& part) {
  for (const auto& line : Lines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

std::string TLogLines::All() {
  std::string all;
  for (const auto& line : Lines()) all += line + "\n";
  return all;
}

TEnvScope::~TEnvScope() {
  // Undoing in reverse matters when a variable was set twice: with PATH saved first as the real
  // value and then as the fake one, the real one is restored last.
  for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
    if (it->second)
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      ::unsetenv(it->first.c_str());
  }
}

void TEnvScope::Set(const std::string& name, const std::optional<std::string>& value) {
  const char* old = std::getenv(name.c_str());
  // The old value is copied before setenv runs, which may invalidate the pointer from getenv.
  // nullopt keeps "was not set" apart from "was empty".
  FSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

std::u16string U16(const std::string& text) { return rtl::Utf8ToUtf16(text); }
// The null check comes first because a string view must not be built from a null pointer.
std::string U8(const char16_t* text) { return text ? rtl::Utf16ToUtf8(std::u16string_view(text)) : std::string(); }

}  // namespace sbomtest

namespace sbomtest {
std::string PrepareProject(const std::string& dir, const std::string& fixture, const std::string& name,
                           bool withOutput) {
  std::string project = dir + "/" + name + ".dproj";
  CopyFile(std::string(SBOM_FIXTURES) + "/projects/" + fixture + ".dproj", project);
  if (withOutput) CopyFile(SBOM_FIXTURE_APP, dir + "/" + name + ".exe");
  return project;
}
}  // namespace sbomtest

namespace sbomtest {
std::string CopyPackagesTree(const std::string& root) {
  // Without an overwrite option the copy throws on a file that already exists, so root has to be
  // fresh.
  std::filesystem::copy(std::string(SBOM_FIXTURES) + "/packages", root, std::filesystem::copy_options::recursive);
  std::string ide = root + "/ide/37.0";
  CopyFile(SBOM_FIXTURE_APP, ide + "/bin/rtl370.bpl");
  CopyFile(SBOM_FIXTURE_DESCRIBED, ide + "/bin/vcl370.bpl");
  return ide;
}

std::string WritePackagesProject(const std::string& root, const std::vector<std::string>& units,
                                 const std::vector<std::string>& folders,
                                 const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string searchPath;
  for (const auto& folder : folders) searchPath += root + "/" + folder + ";";
  std::string text = DprojText(keys);
  std::string group = "<PropertyGroup Condition=\"'$(Base)'!=''\">\r\n";
  // Goes in directly after the group's opening line, ahead of the SBOM_ keys.
  text.insert(text.find(group) + group.size(), "    <DCC_UnitSearchPath>" + searchPath + "</DCC_UnitSearchPath>\r\n");
  std::string project = WriteText(root + "/project/App.dproj", text);
  CopyFile(SBOM_FIXTURE_APP, root + "/project/App.exe");
  std::string map = "Detailed map of segments\n\n";
  // Units differ only in the name after M=; segment, offset and length are the same for each.
  for (const auto& unit : units) map += " 0001:00000000 00000010 C=CODE S=.text G=(none) M=" + unit + " ACBP=A9\n";
  WriteText(root + "/project/App.map", map);
  return project;
}
}  // namespace sbomtest
