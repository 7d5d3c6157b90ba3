// The plug-in's client of the engine library Zant_SBOM_Engine.dll: loaded from the plug-in's own folder on use and
// unloaded after every generation or report, so a rebuilt engine file takes effect at the next call.
#pragma once

#include <cstdint>
#include <string>

#include "Tools.LOG.h"
#include "win/Types.h"

namespace zant::sbom {

// The client's own code: the library is not loaded and cannot be loaded; no call was made.
inline constexpr int32_t kEngineNotLoaded = -100;

class TSBOMEngine {
 public:
  // Tries to load the library beside the plug-in at once.
  TSBOMEngine();
  // The same with the library at ADllPath.
  explicit TSBOMEngine(std::string ADllPath);
  // Unloads.
  ~TSBOMEngine();
  TSBOMEngine(const TSBOMEngine&) = delete;
  TSBOMEngine& operator=(const TSBOMEngine&) = delete;

  // Loads when not loaded; true when the library with all four entries is there.
  bool IsLoaded();
  // Handed to the engine now when it is loaded, and at every later load.
  void SetLogCallback(TSBOMLogCallback ACallback);
  // The engine's version; "" when it cannot be loaded. Leaves it loaded.
  std::string GetVersion();
  // The engine's result code (0 success), or kEngineNotLoaded. AOutputFile is the written SBOM on success, else
  // "". Unloads afterwards, also when the call raises (the exception goes on to the caller).
  int32_t GenerateFromProject(const std::string& AProjectFile, const std::string& APlatform, const std::string& AConfig,
                              std::string& AOutputFile);
  // The engine's result code, or kEngineNotLoaded; an empty AOutputFile lets the engine write the PDF beside the
  // SBOM file. Unloads afterwards.
  int32_t GenerateReport(const std::string& ASBOMFile, const std::string& AOutputFile);

  const std::string& DllPath() const { return FDllPath; }

 private:
  using TGenerate = int32_t (*)(const char16_t*, const char16_t*, const char16_t*, char16_t*, int32_t);
  using TReport = int32_t (*)(const char16_t*, const char16_t*);
  using TSetLog = void (*)(TSBOMLogCallback);
  using TVersion = int32_t (*)(char16_t*, int32_t);

  void Load();
  void Unload();

  win::HMODULE FHandle = nullptr;
  std::string FDllPath;
  bool FNotFoundLogged = false;
  TSBOMLogCallback FStickyCallback = nullptr;
  TGenerate FGenerate = nullptr;
  TReport FReport = nullptr;
  TSetLog FSetLog = nullptr;
  TVersion FVersion = nullptr;
};

// The one client of the plug-in, created on first use (which loads the library); freed when the module unloads.
TSBOMEngine& SBOMEngine();
// Frees the client (and so unloads the library) now; the next SBOMEngine() creates a new one. For the module's
// end and for tests.
void FreeSBOMEngine();

// The report command of the SBOM editor: the engine's result code for the SBOM file's PDF report, so that a
// failed report is never shown as done. The editor calls it through GenerateReportHook.
using TGenerateReportHook = int32_t (*)(const std::string& ASBOMFile);
extern TGenerateReportHook GenerateReportHook;
// GenerateReport of the client with an empty output name; kEngineNotLoaded when the library cannot be loaded.
int32_t EngineReportHook(const std::string& ASBOMFile);

}  // namespace zant::sbom
