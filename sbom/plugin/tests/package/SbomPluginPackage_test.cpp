// The SBOM satellite loaded by the real host package into the headless IDE, with the engine beside it: what it
// adds and takes away again, and the SBOM of a project compiled through the IDE's build.
#include <gtest/gtest.h>

#include <filesystem>

#include "SBOM.Validation.h"
#include "ZantSatelliteTest.h"
#include "ide/Builder.h"
#include "ide/Projects.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"
#include "vcl/Forms.h"

namespace {

using Lines = std::vector<std::string>;

Lines Captions(vcl::TMenuItem* menu) {
  Lines captions;
  for (int i = 0; menu && i < menu->Count(); ++i) captions.push_back(menu->Items(i)->Caption());
  return captions;
}

class SbomPluginPackage : public zant::test::TSatelliteTest {
 protected:
  SbomPluginPackage() {
    FEnv.Set("TEMP", FDir / "Temp");
    FEnv.Clear("BDS");
    rtl::ForceDirectories(FDir / "Temp");
    Install({ZANT_SBOM_PLUGIN});
    std::filesystem::create_symlink(SBOM_ENGINE_DLL, PluginFile("Zant_SBOM_Engine.dll"));
    FIde.Projects().Builder().SetShowProgress(false);
  }
  template <class I>
  rtl::IntfPtr<I> Service() {
    rtl::IntfPtr<I> service;
    rtl::Supports(ota::BorlandIDEServices, service);
    return service;
  }
  // The project folder's copy, opened in the IDE.
  rtl::IntfPtr<ota::IOTAProject> OpenFixture(const std::string& folder, const std::string& file) {
    std::filesystem::copy(std::string(ZANT_SBOMPLUGIN_FIXTURES) + "/" + folder, FDir / folder,
                          std::filesystem::copy_options::recursive);
    EXPECT_TRUE(Service<ota::IOTAActionServices>()->OpenProject(FDir / (folder + "/" + file), false));
    FIde.Pump();
    return Service<ota::IOTAModuleServices>()->GetActiveProject();
  }
  static Lines FilterMasks(ide::TIde& ide, const std::string& personality) {
    Lines masks;
    for (const auto& group : ide.FileFilterGroups(personality))
      for (const auto& mask : group.Masks) masks.push_back(group.Name + ": " + mask);
    return masks;
  }
};

TEST_F(SbomPluginPackage, StartsAndStopsWithEverythingItAdded) {
  EXPECT_TRUE(Boxes([&] { ASSERT_TRUE(Load()); }).empty());
  EXPECT_TRUE(Logged("[SBOM] [Info] SBOM plugin loaded"));
  // The engine is loaded on first use only.
  EXPECT_FALSE(Logged("[SBOM] [Info] SBOM Engine DLL loaded: " + PluginFile("Zant_SBOM_Engine.dll") + " (version 1.0.0.0)"));
  EXPECT_EQ(Captions(ZantMenuItem("SBOM")), (Lines{"Project Settings", "-", "Virtual SBOMs"}));
  EXPECT_EQ(FilterMasks(FIde.Ide(), "Delphi.Personality"), Lines{"SBOM Files: *.cdx.json"});
  EXPECT_EQ(FilterMasks(FIde.Ide(), "CPlusPlusBuilder.Personality"), Lines{"SBOM Files: *.cdx.json"});

  // The virtual SBOM window opens from the menu.
  ZantMenuItem("SBOM")->Items(2)->Click();
  FIde.Pump();
  EXPECT_TRUE(FIde.Ide().FindDockHost("ZantSBOMStaticEditor"));

  EXPECT_TRUE(Boxes([&] { Unload(); }).empty());
  EXPECT_EQ(ZantMenu(), nullptr);
  EXPECT_TRUE(FIde.Ide().FileFilterGroups("Delphi.Personality").empty());
  EXPECT_TRUE(FIde.Ide().FileFilterGroups("CPlusPlusBuilder.Personality").empty());
  EXPECT_FALSE(FIde.Ide().FindDockHost("ZantSBOMStaticEditor"));
  // The compile notifier went with it.
  rtl::IntfPtr<ota::IOTAProject> project = OpenFixture("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_FALSE(rtl::FileExists(FDir / "Viewer/Win64/Release/Viewer.cdx.json"));
}

TEST_F(SbomPluginPackage, WithoutTheCppPersonalityOnlyDelphiGetsTheFilter) {
  FIde.Ide().SetPersonalities({"Delphi.Personality"});
  ASSERT_TRUE(Load());
  EXPECT_EQ(FilterMasks(FIde.Ide(), "Delphi.Personality"), Lines{"SBOM Files: *.cdx.json"});
  FIde.Ide().SetPersonalities({"Delphi.Personality", "CPlusPlusBuilder.Personality"});
  EXPECT_TRUE(FIde.Ide().FileFilterGroups("CPlusPlusBuilder.Personality").empty());
  FIde.Ide().SetPersonalities({"Delphi.Personality"});
  Unload();
  EXPECT_TRUE(FIde.Ide().FileFilterGroups("Delphi.Personality").empty());
}

TEST_F(SbomPluginPackage, WithoutCompileServicesNoSbomIsGenerated) {
  FIde.Ide().SetServiceEnabled(ota::IOTACompileServices::IID, false);
  ASSERT_TRUE(Load());
  FIde.Ide().SetServiceEnabled(ota::IOTACompileServices::IID, true);
  rtl::IntfPtr<ota::IOTAProject> project = OpenFixture("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_FALSE(rtl::FileExists(FDir / "Viewer/Win64/Release/Viewer.cdx.json"));
  Unload();
}

TEST_F(SbomPluginPackage, TheIdesBuildWritesAValidSbomAndReopensTheOpenFile) {
  ASSERT_TRUE(Load());
  rtl::IntfPtr<ota::IOTAProject> project = OpenFixture("Viewer", "Viewer.dproj");
  ASSERT_TRUE(project);
  const std::string out = FDir / "Viewer/Win64/Release";
  ASSERT_TRUE(project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  FIde.Pump();
  const std::string sbom = out + "/Viewer.cdx.json";
  ASSERT_TRUE(rtl::FileExists(sbom));
  EXPECT_TRUE(rtl::FileExists(out + "/Viewer.exe.sbomdata"));
  EXPECT_TRUE(Logged("[SBOM] [Info] SBOM Engine DLL loaded: " + PluginFile("Zant_SBOM_Engine.dll") + " (version 1.0.0.0)"));
  // Valid for the project's own validator.
  const rtl::TJson document = rtl::JsonParse(rtl::ReadFileText(sbom));
  zant::sbom::TSBOMValidationResult result;
  zant::sbom::ValidateCdx(result, &document);
  EXPECT_EQ(result.CountOf(zant::sbom::fsError), 0) << result.Summary();
  EXPECT_NE(result.Status, zant::sbom::csNotCompliant);
  EXPECT_EQ(document["metadata"]["component"]["name"], "Acme Viewer");

  // Open in the IDE, the file is closed before the next generation and reopened after it.
  ASSERT_TRUE(Service<ota::IOTAActionServices>()->OpenFile(sbom));
  const std::string serial = document["serialNumber"];
  ASSERT_TRUE(project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false, true));
  EXPECT_TRUE(Logged("[SBOM] [Info] SBOM file closed before regeneration: " + sbom));
  ASSERT_TRUE(FIde.PumpUntil([&] { return Service<ota::IOTAModuleServices>()->FindModule(sbom) != nullptr; }));
  EXPECT_NE(rtl::JsonParse(rtl::ReadFileText(sbom))["serialNumber"], serial);
  Unload();
}

}  // namespace
