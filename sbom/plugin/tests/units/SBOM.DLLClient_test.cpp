// The engine client against the built engine library: loading from a given place, logging of a missing, broken or
// incomplete library, unloading after every generation or report, and the result codes passed through.
#include <dlfcn.h>

#include <filesystem>

#include "SbomPluginTest.h"

namespace {

using namespace sbomplugintest;
using zant::sbom::TSBOMEngine;

class EngineClient : public TSbomPluginTest {
 protected:
  std::string EnginePath() { return FDir / "Plugins/Zant_SBOM_Engine.dll"; }
  void PlaceEngine(const std::string& from = SBOM_ENGINE_DLL) {
    rtl::ForceDirectories(FDir / "Plugins");
    std::filesystem::copy_file(from, EnginePath(), std::filesystem::copy_options::overwrite_existing);
  }
  int Count(const std::string& part) {
    int n = 0;
    for (const std::string& line : InfoLines()) n += line.find(part) != std::string::npos;
    return n;
  }
  static bool EngineLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }
};

TEST_F(EngineClient, MissingLibraryIsLoggedOnceUntilItLoads) {
  TSBOMEngine engine(EnginePath());
  std::string output = "stale";
  EXPECT_EQ(engine.GenerateFromProject("x.dproj", "Win32", "Debug", output), zant::sbom::kEngineNotLoaded);
  EXPECT_EQ(output, "");
  EXPECT_EQ(engine.GenerateReport("x.cdx.json", ""), zant::sbom::kEngineNotLoaded);
  EXPECT_FALSE(engine.IsLoaded());
  EXPECT_EQ(engine.GetVersion(), "");
  EXPECT_EQ(Count("SBOM Engine DLL not found: " + EnginePath()), 1);

  PlaceEngine();
  ASSERT_TRUE(engine.IsLoaded());
  EXPECT_EQ(engine.GetVersion(), "1.0.0.0");
  EXPECT_TRUE(Logged("SBOM Engine DLL loaded: " + EnginePath() + " (version 1.0.0.0)"));
  // Loaded and then missing again: the text comes once more.
  std::filesystem::remove(EnginePath());
  engine.GenerateReport("x.cdx.json", "");
  EXPECT_FALSE(engine.IsLoaded());
  EXPECT_EQ(Count("SBOM Engine DLL not found: "), 2);
}

TEST_F(EngineClient, BrokenOrIncompleteLibrariesAreRefusedAtEveryAttempt) {
  rtl::ForceDirectories(FDir / "Plugins");
  rtl::WriteFileAtomic(EnginePath(), "not a library");
  {
    TSBOMEngine engine(EnginePath());
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_FALSE(engine.IsLoaded());
    // Creating the client tries once, and so does every later call.
    EXPECT_EQ(Count("LoadLibrary failed for " + EnginePath() + ": "), 3);
  }
  // A loadable module without the engine's exports.
  PlaceEngine(SBOM_FIXTURE_APP);
  TSBOMEngine engine(EnginePath());
  EXPECT_FALSE(engine.IsLoaded());
  EXPECT_EQ(Count("SBOM Engine DLL is missing exports. Aborting."), 2);
  EXPECT_FALSE(EngineLoaded(EnginePath()));
}

TEST_F(EngineClient, GenerationUnloadsAndAReplacedLibraryIsUsedNextTime) {
  PlaceEngine();
  const std::string project = CopyFixture("Viewer") + "/Viewer.dproj";
  rtl::ForceDirectories(FDir / "Viewer/Win64/Release");
  std::filesystem::copy_file(SBOM_FIXTURE_APP, FDir / "Viewer/Win64/Release/Viewer.exe");
  TSBOMEngine engine(EnginePath());
  ASSERT_TRUE(engine.IsLoaded());
  EXPECT_TRUE(EngineLoaded(EnginePath()));
  std::string output;
  ASSERT_EQ(engine.GenerateFromProject(project, "Win64", "Release", output), 0);
  EXPECT_EQ(output, FDir / "Viewer/Win64/Release/Viewer.cdx.json");
  EXPECT_TRUE(rtl::FileExists(output));
  EXPECT_FALSE(EngineLoaded(EnginePath()));
  // The engine's own lines reached the log through the sticky callback.
  EXPECT_TRUE(LoggedPart("Viewer.cdx.json"));

  // Replaced between two calls, the new file is loaded: here one that cannot be.
  rtl::WriteFileAtomic(EnginePath(), "replaced");
  EXPECT_EQ(engine.GenerateFromProject(project, "Win64", "Release", output), zant::sbom::kEngineNotLoaded);
  EXPECT_TRUE(LoggedPart("LoadLibrary failed for "));
  PlaceEngine();
  // A failed generation leaves the output empty, whatever the engine put in its buffer.
  output = "stale";
  EXPECT_LT(engine.GenerateFromProject(FDir / "Missing.dproj", "Win64", "Release", output), 0);
  EXPECT_EQ(output, "");
  EXPECT_FALSE(EngineLoaded(EnginePath()));
}

TEST_F(EngineClient, ReportWithoutOutputNameGoesBesideTheSbomAndItsCodeIsReturned) {
  PlaceEngine();
  const std::string project = CopyFixture("Viewer") + "/Viewer.dproj";
  rtl::ForceDirectories(FDir / "Viewer/Win64/Release");
  std::filesystem::copy_file(SBOM_FIXTURE_APP, FDir / "Viewer/Win64/Release/Viewer.exe");
  TSBOMEngine engine(EnginePath());
  std::string sbom;
  ASSERT_EQ(engine.GenerateFromProject(project, "Win64", "Release", sbom), 0);
  const std::string pdf = FDir / "Viewer/Win64/Release/Viewer.cdx.pdf";
  std::filesystem::remove(pdf);
  EXPECT_EQ(engine.GenerateReport(sbom, ""), 0);
  EXPECT_TRUE(rtl::FileExists(pdf));
  EXPECT_FALSE(EngineLoaded(EnginePath()));
  EXPECT_NE(engine.GenerateReport(FDir / "Missing.cdx.json", ""), 0);
  EXPECT_EQ(engine.GenerateReport(sbom, FDir / "Report.pdf"), 0);
  EXPECT_TRUE(rtl::FileExists(FDir / "Report.pdf"));
}

TEST_F(EngineClient, TheEditorsReportHookAnswersTheResultCode) {
  // The plug-in's own client looks beside the code, here the test program, where the build put the engine.
  ASSERT_EQ(zant::sbom::GenerateReportHook, &zant::sbom::EngineReportHook);
  EXPECT_NE(zant::sbom::GenerateReportHook(FDir / "Missing.cdx.json"), 0);
  zant::sbom::FreeSBOMEngine();
  const std::string beside = rtl::ExtractFileDir(zant::sbom::SBOMEngine().DllPath()) + "/Zant_SBOM_Engine.dll";
  EXPECT_EQ(zant::sbom::SBOMEngine().DllPath(), beside);
}

}  // namespace
