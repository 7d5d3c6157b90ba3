// The satellite loader through the real package: which files are loaded, in which order they start and stop,
// and what is read from their version resources and icons.
#include <gtest/gtest.h>

#include "HostPackage.h"

namespace hosttest {
namespace {

using zant::plugin::IZantPluginService;
using zant::plugin::TZantModuleInfo;

const Lines kAll = {"Zant_TestAlpha.dll",      "Zant_TestBeta.dll",    "Zant_TestBroken.dll",
                    "Zant_TestGamma.dll",      "Zant_TestNoShutdown.dll", "Zant_TestSupport.dll",
                    "Zant_TestUnloadable.dll"};

class Loader : public THostPackage {};

TEST_F(Loader, OnlySatellitesStartAndTheyStopBeforeAnyLibraryIsFreed) {
  Install(kAll);
  ASSERT_TRUE(Load());
  // The support library is never loaded (its constructor would write "Support load"); the library without
  // Shutdown is loaded and freed without being started; the raising one is shut down once and freed, and
  // loading goes on with the next file; the one the system cannot load runs no code at all.
  EXPECT_EQ(Journal(), (Lines{"Alpha load", "Alpha init", "Beta load", "Beta init", "Beta sees 1 plugin(s)",
                              "Broken load", "Broken init", "Broken shutdown", "Broken unload", "Gamma load",
                              "Gamma init", "NoShutdown load", "NoShutdown unload"}));
  ClearJournal();

  // Gamma's Shutdown raises: the others are still stopped, and every library is freed.
  Unload();
  EXPECT_EQ(Journal(), (Lines{"Gamma shutdown", "Beta shutdown", "Alpha shutdown", "Gamma unload", "Beta unload",
                              "Alpha unload"}));
}

TEST_F(Loader, ListsEachSatelliteWithItsVersionResourceInLoadOrder) {
  Install(kAll);
  ASSERT_TRUE(Load());
  auto service = Service<IZantPluginService>();
  ASSERT_TRUE(service);
  const zant::plugin::TZantPluginServiceInfo infos = service->GetPluginInfos();
  const std::vector<TZantModuleInfo> want = {
      {"Zant Test Alpha", "1.2.3.4", "Valdrik Systems Alpha", "(c) Alpha", "Zant Test Alpha",
       "The first test satellite", PluginFile("Zant_TestAlpha.dll")},
      {"Zant Test Beta", "2.0.0.7", "https://beta.example", "(c) Beta", "Zant Test Beta", "",
       PluginFile("Zant_TestBeta.dll")},
      // No fixed file information: the trimmed "FileVersion" string; several translations: the first only.
      {"Zant Test Gamma", "3.1-beta", "Valdrik Systems", "", "", "Ohne Symbol", PluginFile("Zant_TestGamma.dll")},
  };
  ASSERT_EQ(infos.Plugins.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(infos.Plugins[i], want[i]) << i;

  const TZantModuleInfo host = infos.Host;
  EXPECT_EQ(host.Name, "ZANT Corehub");
  EXPECT_EQ(host.Version, "1.0.0.0");
  EXPECT_EQ(host.Company, "Valdrik Systems");
  EXPECT_EQ(host.Copyright, "(c) Valdrik Systems");
  EXPECT_EQ(host.Description, "ZANT Corehub");
  EXPECT_EQ(host.Comments, "Plugin host of the Zant tool suite");
  EXPECT_EQ(host.FilePath, PackageFile());
}

TEST_F(Loader, MissingPluginFolderLoadsNothing) {
  ASSERT_TRUE(Load());
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(ZantLines(), (Lines{"[Zant] [Info] Zant_Corehub 1.0.0.0 started with 0 plugin(s)"}));
}

TEST_F(Loader, StartLineListsTheLoadedSatellites) {
  Install({"Zant_TestAlpha.dll", "Zant_TestGamma.dll", "Zant_TestSupport.dll"});
  ASSERT_TRUE(Load());
  EXPECT_EQ(ZantLines(), (Lines{"[Alpha] [Info] started", "[Gamma] [Info] started",
                                "[Zant] [Info] Zant_Corehub 1.0.0.0 started with 2 plugin(s)",
                                "[Zant] [Info] Plugin loaded: Zant Test Alpha 1.2.3.4 (" +
                                    PluginFile("Zant_TestAlpha.dll") + ")",
                                "[Zant] [Info] Plugin loaded: Zant Test Gamma 3.1-beta (" +
                                    PluginFile("Zant_TestGamma.dll") + ")"}));
}

TEST_F(Loader, ASatelliteThatCannotStartIsNamedWithItsReasonWhileSupportLibrariesStaySilent) {
  Install({"Zant_TestAlpha.dll", "Zant_TestBroken.dll", "Zant_TestNoShutdown.dll", "Zant_TestSupport.dll",
           "Zant_TestUnloadable.dll"});
  ASSERT_TRUE(Load());
  const Lines lines = ZantLines();
  ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "[Alpha] [Info] started");
  EXPECT_EQ(lines[1], "[Zant] [Warning] Plugin not loaded: " + PluginFile("Zant_TestBroken.dll") +
                          " (InitPlugin raised: Broken cannot start)");
  EXPECT_EQ(lines[2], "[Zant] [Warning] Plugin not loaded: " + PluginFile("Zant_TestNoShutdown.dll") +
                          " (no \"Shutdown\" export)");
  // The system loader's own words.
  const std::string unloadable = "[Zant] [Warning] Plugin not loaded: " + PluginFile("Zant_TestUnloadable.dll") + " (";
  EXPECT_EQ(lines[3].rfind(unloadable, 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find("undefined symbol: ZantTestSymbolNobodyDefines"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4], "[Zant] [Info] Zant_Corehub 1.0.0.0 started with 1 plugin(s)");
  EXPECT_EQ(lines[5].rfind("[Zant] [Info] Plugin loaded: Zant Test Alpha", 0), 0u) << lines[5];
}

}  // namespace
}  // namespace hosttest
