// The package services: known packages with their components, install and uninstall, load and unload.
#include "ide/PackageServices.h"

#include <gtest/gtest.h>

#include <string>

#include "ZantTest.h"
#include "ide/TestIde.h"
#include "rtl/Files.h"
#include "rtl/Paths.h"

namespace {

using rtl::IntfPtr;

TEST(PackageServices, PackagesAreInstalledLoadedUnloadedAndUninstalled) {
  zant::test::TTempDir dir("ide-packages");
  // A copy, so that the IDE's package is not the test program's build output.
  const std::string copy = dir / "TestWizard.bpl";
  rtl::WriteFileAtomic(copy, rtl::ReadFileBytes(ZANT_TEST_WIZARD));
  ide::TestIde t;
  IntfPtr<ota::IOTAPackageServices210> packages;
  ASSERT_TRUE(rtl::Supports(ota::BorlandIDEServices, packages));
  IntfPtr<ota::IOTAPackageServices> plain;
  EXPECT_TRUE(rtl::Supports(ota::BorlandIDEServices, plain));
  EXPECT_EQ(packages->GetPackageCount(), 0);
  EXPECT_FALSE(packages->InstallPackage(dir / "Missing.bpl"));
  // A file that does not load says why, and is not listed.
  rtl::WriteFileAtomic(dir / "Broken.bpl", std::string("not a library"));
  try {
    packages->InstallPackage(dir / "Broken.bpl");
    ADD_FAILURE() << "a broken package installed";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EPackageError");
    EXPECT_EQ(std::string(e.what()).rfind("Can't load package " + (dir / "Broken.bpl") + ": ", 0), 0u) << e.what();
    EXPECT_GT(std::string(e.what()).size(), ("Can't load package " + (dir / "Broken.bpl") + ": ").size());
  }
  EXPECT_EQ(packages->GetPackageCount(), 0);
  ASSERT_TRUE(packages->InstallPackage(copy));
  EXPECT_FALSE(packages->InstallPackage(copy));  // known already
  ASSERT_EQ(packages->GetPackageCount(), 1);
  EXPECT_EQ(packages->GetPackageName(0), "TestWizard");
  EXPECT_EQ(packages->GetPackageName(1), "");
  ASSERT_EQ(packages->GetComponentCount(0), 2);
  EXPECT_EQ(packages->GetComponentName(0, 1), "TZantTestLabel");
  EXPECT_EQ(packages->GetComponentName(0, 2), "");
  auto info = packages->GetPackageInfo(0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetFileName(), copy);
  EXPECT_EQ(info->GetDescription(), "");  // the test package carries no version information
  EXPECT_TRUE(info->GetLoaded());
  EXPECT_NE(t.FindMenuItem("TestWizardMenu"), nullptr);
  // Unloaded, it stays in the list with its components; its wizard is gone.
  info->SetLoaded(false);
  EXPECT_FALSE(info->GetLoaded());
  EXPECT_EQ(t.FindMenuItem("TestWizardMenu"), nullptr);
  EXPECT_EQ(packages->GetPackageCount(), 1);
  EXPECT_EQ(packages->GetComponentCount(0), 2);
  info->SetLoaded(true);
  EXPECT_TRUE(info->GetLoaded());
  EXPECT_NE(t.FindMenuItem("TestWizardMenu"), nullptr);
  EXPECT_FALSE(packages->UninstallPackage(dir / "Other.bpl"));
  EXPECT_TRUE(packages->UninstallPackage(copy));
  EXPECT_EQ(packages->GetPackageCount(), 0);
  EXPECT_EQ(t.FindMenuItem("TestWizardMenu"), nullptr);
}

}  // namespace
