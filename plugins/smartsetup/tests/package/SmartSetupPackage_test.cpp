// Zant_SmartSetupPlugin.dll loaded by the real host package into the headless IDE: what it adds, the product
// window opened from the suite menu over a fake tms.exe, and a clean unload.
#include <fstream>

#include "ZantSatelliteTest.h"
#include "rtl/Json.h"
#include "vcl/ComCtrls.h"

namespace smartsetuptest {
namespace {

// Drives the built library from outside through menus, log and forms, so controls are found by
// component name rather than through the window's class.
class SmartSetupPackage : public zant::test::TSatelliteTest {
 protected:
  // Must run before Load: the settings written here turn on the refresh at start, which needs the
  // folder and both scripts straight away.
  void FakeTms() {
    rtl::ForceDirectories(FDir / "Smart Setup");
    // The link lets the fake program run under the name tms.exe, next to its script files.
    std::filesystem::create_symlink(ZANT_FAKEPROG, FDir / "Smart Setup/tms.exe");
    std::ofstream(FDir / "Smart Setup/tms.exe.list.script") << "out {\"tms.vcl.a\":\\s{\"version\":\\s\"1.0\"}}\n";
    std::ofstream(FDir / "Smart Setup/tms.exe.list-remote.script")
        << "out {\"tms.vcl.a\":\\s{\"version\":\\s\"1.1\",\\s\"name\":\\s\"Alpha\"}}\n";
    rtl::ForceDirectories(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools");
    std::ofstream(FDir / "AppData/Valdrik Systems/ZANT Delphi Tools/smartsetup.json")
        << rtl::JsonToString({{"folder", FDir / "Smart Setup"}, {"refreshOnStartup", true}, {"sbomAfterBuild", false}});
  }
  // Depth-first search, since FindComponent looks only at components owned directly. Gives null
  // for a null root or an unknown name.
  static vcl::TComponent* FindNamed(vcl::TComponent* root, const std::string& name) {
    if (!root) return nullptr;
    if (vcl::TComponent* found = root->FindComponent(name)) return found;
    for (int i = 0; i < root->ComponentCount(); ++i)
      if (vcl::TComponent* found = FindNamed(root->Components(i), name)) return found;
    return nullptr;
  }
};

TEST_F(SmartSetupPackage, StartsUnderTheHostAndOpensTheProductWindowFromTheSuiteMenu) {
  FakeTms();
  Install({ZANT_SMARTSETUP_PLUGIN});
  EXPECT_TRUE(Boxes([&] { ASSERT_TRUE(Load()); }).empty());
  EXPECT_TRUE(Logged("[SmartSetup] [Info] SmartSetup loaded."));
  EXPECT_NE(ZantMenuItem("TMS-SmartSetup"), nullptr);
  EXPECT_EQ(FIde.Ide().OptionsPagePaths(), (Lines{"Zant.SmartSetup"}));
  const Lines ids = FIde.Ide().WelcomePluginIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), "ValdrikSystems.WelcomePage.SmartSetup"), ids.end());
  ASSERT_TRUE(FIde.PumpUntil([&] { return Logged("[SmartSetup] [Info] > tms list-remote -json"); }))
      << "the refresh at start ran both commands";

  std::vector<std::string> rows;
  std::string status;
  // Registered before the click, because the window is handled while ClickZantMenu is still
  // running; rows and status are read right after it returns.
  auto answer = FIde.AnswerDialogs([&](vcl::TCustomForm& form) {
    if (form.Name() != "frmSmartSetupProducts") return;
    // The window shows the catalogue the start-up refresh fetched.
    FIde.PumpUntil([&] {
      auto* list = dynamic_cast<vcl::TListView*>(FindNamed(&form, "lvProducts"));
      return list && list->Items()->Count() == 1;
    });
    auto* list = dynamic_cast<vcl::TListView*>(FindNamed(&form, "lvProducts"));
    for (int i = 0; i < list->Items()->Count(); ++i) rows.push_back(list->Items()->Item(i)->Caption());
    status = dynamic_cast<vcl::TLabel*>(FindNamed(&form, "lblStatus"))->Caption();
    // Closing the form lets the menu click return.
    form.Close();
  });
  ASSERT_TRUE(ClickZantMenu("TMS-SmartSetup"));
  EXPECT_EQ(rows, (Lines{"a"}));
  // The first 22 characters end before the part about the age of the data, which varies from run
  // to run.
  EXPECT_EQ(status.substr(0, 22), "1 of 1 products shown ");
  // Unloading must show no message box, and the menu and the options page have to be gone
  // afterwards.
  EXPECT_TRUE(Boxes([&] { Unload(); }).empty());
  EXPECT_EQ(ZantMenu(), nullptr);
  EXPECT_TRUE(FIde.Ide().OptionsPagePaths().empty());
}

}  // namespace
}  // namespace smartsetuptest
