// The engine client.
#include "SBOM.DLLClient.h"

#include <functional>
#include <memory>

#include "rtl/Files.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Errors.h"
#include "win/Modules.h"

namespace zant::sbom {
namespace {

// Loads the SBOM engine DLL on demand and wraps its exported C functions in std::string calls.
// Each generation or report call loads the DLL if needed and unloads it on the way out, so the
// library is not held between runs. The log callback is kept in the client and set again at each
// load. One shared instance is created on first use and lives until FreeSBOMEngine.
constexpr const char* kEngineFileName = "Zant_SBOM_Engine.dll";
constexpr int32_t kOutputChars = 1024;
constexpr int32_t kVersionChars = 64;

// The engine's lines go to the plug-in's own log, which the plug-in object routes to the host.
void DefaultEngineLogCallback(const char16_t* AText) {
  if (AText) LogLine(rtl::Utf16ToUtf8(AText));
}

// The folder of the module this code is compiled into.
std::string EngineDllPath() {
  return rtl::CombinePath(rtl::ExtractFileDir(win::GetModuleFileName(win::HInstance())), kEngineFileName);
}

// The buffer's text up to its first NUL, at most its length.
std::string BufferText(const char16_t* ABuffer, int32_t ALength) {
  int32_t n = 0;
  while (n < ALength && ABuffer[n] != 0) ++n;
  return rtl::Utf16ToUtf8(std::u16string_view(ABuffer, static_cast<size_t>(n)));
}

// Runs its action when the scope is left, by return or by exception.
struct TScopeExit {
  std::function<void()> Action;
  ~TScopeExit() { Action(); }
};

std::unique_ptr<TSBOMEngine>& Instance() {
  static std::unique_ptr<TSBOMEngine> instance;
  return instance;
}

}  // namespace

TGenerateReportHook GenerateReportHook = &EngineReportHook;

TSBOMEngine::TSBOMEngine() : TSBOMEngine(EngineDllPath()) {}

// The callback is set before Load, which passes it to the engine. A failed load does not throw;
// IsLoaded tries again later.
TSBOMEngine::TSBOMEngine(std::string ADllPath) : FDllPath(std::move(ADllPath)), FStickyCallback(&DefaultEngineLogCallback) {
  Load();
}

TSBOMEngine::~TSBOMEngine() { Unload(); }

void TSBOMEngine::Load() {
  if (FHandle) return;
  if (!rtl::FileExists(FDllPath)) {
    // Logged once, as IsLoaded retries on each call; a successful load resets the flag.
    if (!FNotFoundLogged) {
      LogLine("SBOM Engine DLL not found: " + FDllPath);
      FNotFoundLogged = true;
    }
    return;
  }
  win::HMODULE handle = win::LoadLibrary(FDllPath);
  if (!handle) {
    LogLine("LoadLibrary failed for " + FDllPath + ": " + win::SysErrorMessage(win::GetLastError()));
    return;
  }
  FHandle = handle;
  FGenerate = reinterpret_cast<TGenerate>(win::GetProcAddress(handle, "SBOM_GenerateFromProject"));
  FReport = reinterpret_cast<TReport>(win::GetProcAddress(handle, "SBOM_GenerateReport"));
  FSetLog = reinterpret_cast<TSetLog>(win::GetProcAddress(handle, "SBOM_SetLogCallback"));
  FVersion = reinterpret_cast<TVersion>(win::GetProcAddress(handle, "SBOM_GetVersion"));
  // All four exports or none: after a partial match the DLL is released again, so a set FHandle
  // outside Load means that every function pointer is usable.
  if (!FGenerate || !FReport || !FSetLog || !FVersion) {
    LogLine("SBOM Engine DLL is missing exports. Aborting.");
    Unload();
    return;
  }
  FNotFoundLogged = false;
  // GetVersion calls IsLoaded, which does not enter Load again because FHandle and FGenerate are
  // already set.
  LogLine("SBOM Engine DLL loaded: " + FDllPath + " (version " + GetVersion() + ")");
  if (FStickyCallback) FSetLog(FStickyCallback);
}

// The pointers are cleared along with the handle, since they would point into unmapped code. A
// second call does nothing.
void TSBOMEngine::Unload() {
  if (!FHandle) return;
  FGenerate = nullptr;
  FReport = nullptr;
  FSetLog = nullptr;
  FVersion = nullptr;
  win::FreeLibrary(FHandle);
  FHandle = nullptr;
}

// More than a query: it loads the DLL when it is not loaded, and leaves it loaded.
bool TSBOMEngine::IsLoaded() {
  if (!FHandle) Load();
  return FHandle && FGenerate;
}

// Works without a loaded DLL too; the callback then takes effect at the next load.
void TSBOMEngine::SetLogCallback(TSBOMLogCallback ACallback) {
  FStickyCallback = ACallback;
  if (FHandle && FSetLog) FSetLog(ACallback);
}

std::string TSBOMEngine::GetVersion() {
  if (!IsLoaded()) return "";
  char16_t buffer[kVersionChars] = {};
  // The size is passed in characters, not bytes.
  FVersion(buffer, kVersionChars);
  return BufferText(buffer, kVersionChars);
}

int32_t TSBOMEngine::GenerateFromProject(const std::string& AProjectFile, const std::string& APlatform,
                                         const std::string& AConfig, std::string& AOutputFile) {
  AOutputFile.clear();
  if (!IsLoaded()) return kEngineNotLoaded;
  // Unloads on every way out from here, including an exception from the string conversions.
  TScopeExit unload{[this] { Unload(); }};
  char16_t buffer[kOutputChars] = {};
  const std::u16string project = rtl::Utf8ToUtf16(AProjectFile), platform = rtl::Utf8ToUtf16(APlatform),
                       config = rtl::Utf8ToUtf16(AConfig);
  const int32_t code = FGenerate(project.c_str(), platform.c_str(), config.c_str(), buffer, kOutputChars);
  // The output name is read just on code 0; after a failure AOutputFile stays empty.
  if (code == 0) AOutputFile = BufferText(buffer, kOutputChars);
  return code;
}

int32_t TSBOMEngine::GenerateReport(const std::string& ASBOMFile, const std::string& AOutputFile) {
  if (!IsLoaded()) return kEngineNotLoaded;
  TScopeExit unload{[this] { Unload(); }};
  const std::u16string sbom = rtl::Utf8ToUtf16(ASBOMFile), output = rtl::Utf8ToUtf16(AOutputFile);
  // An empty output name reaches the engine as a null pointer, not as an empty string.
  return FReport(sbom.c_str(), AOutputFile.empty() ? nullptr : output.c_str());
}

TSBOMEngine& SBOMEngine() {
  std::unique_ptr<TSBOMEngine>& instance = Instance();
  if (!instance) instance = std::make_unique<TSBOMEngine>();
  return *instance;
}

// Destroying the instance unloads the DLL. A later SBOMEngine call creates a new client, which
// starts with the default log callback again.
void FreeSBOMEngine() { Instance().reset(); }

int32_t EngineReportHook(const std::string& ASBOMFile) {
  TSBOMEngine& engine = SBOMEngine();
  if (!engine.IsLoaded()) return kEngineNotLoaded;
  return engine.GenerateReport(ASBOMFile, "");
}

}  // namespace zant::sbom
