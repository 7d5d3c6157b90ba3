// Console routines shared by Invenca and Tallyprint.
#include "SBOM.CLIUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SBOM.DLLImport.h"
#include "rtl/Exception.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Modules.h"
#include "win/VersionInfo.h"

namespace zant::sbom::cli {

namespace {

// Looks up option values in the parameter list, collects version texts and writes the console
// lines. The parameters stay plain strings that each lookup scans again from the start, so no
// parsed state is kept. Texts go to the engine as UTF-16 through Wide, and its answers come back
// through BufferText, which stops at the first null. ConsoleLog has the engine's callback
// signature and prints through WriteLn, the same route the programs' own lines take.
bool IsSwitchChar(char c) { return c == '-' || c == '/'; }

constexpr int32_t kVersionBufferLen = 64;

}  // namespace

TParams ParamsFromArgv(int argc, const char* const* argv) {
  TParams params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  return params;
}

std::string GetOption(const TParams& params, std::string_view name, std::string_view def) {
  for (const std::string& param : params) {
    if (param.empty() || !IsSwitchChar(param.front())) continue;
    std::string_view body = std::string_view(param).substr(1);
    if (body.size() < name.size() || !rtl::SameText(body.substr(0, name.size()), name)) continue;
    std::string_view value = body.substr(name.size());
    // The colon is tested before the equals sign, so "-config:=Debug" gives "Debug", while
    // "-config=:Debug" keeps the colon and gives ":Debug".
    if (!value.empty() && value.front() == ':') value.remove_prefix(1);
    if (!value.empty() && value.front() == '=') value.remove_prefix(1);
    // The first match ends the search even with an empty value: "-platform=" followed by
    // "-platform=Win64" gives def.
    return std::string(value.empty() ? def : value);
  }
  return std::string(def);
}

bool FindSwitch(const TParams& params, std::string_view name) {
  return std::any_of(params.begin(), params.end(), [&](const std::string& param) {
    return !param.empty() && IsSwitchChar(param.front()) && rtl::SameText(std::string_view(param).substr(1), name);
  });
}

bool WantsUsage(const TParams& params) {
  return params.empty() || FindSwitch(params, "help") || FindSwitch(params, "h") || FindSwitch(params, "?");
}

std::string GetEngineVersion() {
  std::u16string buffer(kVersionBufferLen, u'\0');
  if (SBOM_GetVersion(buffer.data(), kVersionBufferLen) < 1) return "?";
  return BufferText(buffer);
}

std::string GetProgramVersion() {
  try {
    std::string file = win::GetModuleFileName(nullptr);
    if (file.empty()) return "?";
    win::DWORD handle = 0;
    win::DWORD size = win::GetFileVersionInfoSize(file, &handle);
    if (size == 0) return "?";
    std::string block(size, '\0');
    if (!win::GetFileVersionInfo(file, handle, size, block.data())) return "?";
    const void* fixedPtr = nullptr;
    win::UINT len = 0;
    // fixedPtr points into block, so block has to outlive the copy below; a value shorter than the
    // structure is refused before the copy reads it.
    if (!win::VerQueryValue(block.data(), "\\", &fixedPtr, &len, block.size()) || len < sizeof(win::VS_FIXEDFILEINFO))
      return "?";
    win::VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, fixedPtr, sizeof fixed);
    return rtl::Format("%d.%d.%d.%d", fixed.dwFileVersionMS >> 16, fixed.dwFileVersionMS & 0xFFFF,
                       fixed.dwFileVersionLS >> 16, fixed.dwFileVersionLS & 0xFFFF);
  } catch (...) {
    // A failure here must not keep the usage text from being printed, so it ends as "?".
    return "?";
  }
}

void ConsoleLog(const char16_t* AMessage) noexcept {
  // Called from inside the engine: nothing may leave here.
  try {
    WriteLn(AMessage ? rtl::Utf16ToUtf8(AMessage) : std::string());
  } catch (...) {
  }
}

bool CheckDirOption(std::string_view name, std::string& value) {
  if (value.empty()) return true;
  value = FullPath(value);
  if (rtl::DirectoryExists(value)) return true;
  WriteLn("Error: -" + std::string(name) + " directory not found: " + value);
  return false;
}

std::string FullPath(std::string_view path) {
  // A path that begins with the delimiter does not depend on the current folder, so it skips this
  // test.
  if (!path.empty() && path.front() != rtl::PathDelim && rtl::GetCurrentDir().empty())
    throw rtl::EInOutError("Cannot expand \"" + std::string(path) +
                           "\" to a full path: the current folder is not available");
  return rtl::ExpandFileName(path);
}

void WriteLn(std::string_view line) {
  if (!line.empty()) std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int ExitStatus(int64_t code) {
  if (code == 0) return 0;
  if (code > 0) return int(std::min<int64_t>(code, 255));
  int low = int(uint64_t(code) & 0xFF);
  // -256 has a low byte of 0 and would read as success, so it becomes 255.
  return low == 0 ? 255 : low;
}

std::u16string Wide(std::string_view text) { return rtl::Utf8ToUtf16(text); }

std::string BufferText(const std::u16string& buffer) {
  return rtl::Utf16ToUtf8(std::u16string_view(buffer).substr(0, buffer.find(u'\0')));
}

}  // namespace zant::sbom::cli
