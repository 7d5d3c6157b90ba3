// The build manager satellite through the real host package: what it adds when it starts and takes away when
// it stops, in English and German.
#include <gtest/gtest.h>

#include "ForgeplanPackage.h"

namespace forgeplanpkg {
namespace {

// Takes the satellite through load, menu click, window and shutdown, and checks after each stage
// what the IDE holds. The tests see it from outside, through the log, the Zant menu, the docked
// window and the service the host hands out. Each test gets a fresh fixture and with it a new copy
// of the projects.
class Plugin : public TForgeplanPackage {};

TEST_F(Plugin, StartsWithMenuLogLineAndServiceAndTakesThemAway) {
  InstallForgeplan();
  // ASSERT_TRUE leaves only the lambda here, so a failed load is caught again by the fatal menu
  // and service checks below.
  EXPECT_TRUE(Boxes([&] { ASSERT_TRUE(Load()); }).empty());
  EXPECT_TRUE(Logged("[Forgeplan] [Info] Forgeplan loaded"));
  ASSERT_NE(ZantMenuItem("Forgeplan"), nullptr);
  ASSERT_TRUE(Forgeplan());
  EXPECT_EQ(Json(Forgeplan()->GetBuildStatus())["runId"], 0);

  ASSERT_TRUE(ClickZantMenu("Forgeplan"));
  vcl::TCustomForm* host = Window();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->Caption(), "Forgeplan");

  EXPECT_TRUE(Boxes([&] { Unload(); }).empty());
  EXPECT_EQ(ZantMenu(), nullptr);
  EXPECT_EQ(Window(), nullptr) << "the done hook unregistered the window";
}

TEST_F(Plugin, AfterShutdownTheServiceIsNoLongerFound) {
  Start();
  // The temporary reference ends with this statement, so the test itself does not keep the service
  // alive across the shutdown.
  EXPECT_TRUE(Forgeplan());
  // The satellite's own Shutdown, as the host calls it.
  void* module = dlopen(PluginFile("Zant_ForgeplanPlugin.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto shutdown = reinterpret_cast<void (*)()>(dlsym(module, "Shutdown"));
  ASSERT_NE(shutdown, nullptr);
  shutdown();
  dlclose(module);
  FIde.Pump();
  EXPECT_FALSE(Forgeplan());
  EXPECT_EQ(ZantMenuItem("Forgeplan"), nullptr);
  EXPECT_EQ(Window(), nullptr);
}

TEST_F(Plugin, AGermanIdeShowsTheGermanTexts) {
  // Must come before Start: Init sets up the UI language and fetches its texts while the satellite
  // loads.
  FIde.SetLanguage("de");
  Start();
  EXPECT_TRUE(Logged("[Forgeplan] [Info] Forgeplan geladen"));
  ASSERT_TRUE(ClickZantMenu("Forgeplan"));
  vcl::TCustomForm* host = Window();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(Find<vcl::TTabSheet>(host, "tsProject")->Caption(), "Aktuelles Projekt");
  EXPECT_EQ(Find<vcl::TLabel>(host, "lblProject")->Caption(), "Kein Projekt geoeffnet");
  EXPECT_EQ(Find<vcl::TCheckBox>(host, "chkStopOnError")->Caption(), "Beim ersten Fehler anhalten");
  EXPECT_EQ(Find<vcl::TListView>(host, "lvSteps")->Column(4)->Caption(), "F/W/H");
  EXPECT_EQ(Find<vcl::TLabel>(host, "lblRunState")->Caption(), "Noch kein Lauf");
}

}  // namespace
}  // namespace forgeplanpkg
