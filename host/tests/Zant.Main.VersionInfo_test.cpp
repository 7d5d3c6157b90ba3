// Tests of reading version resources from module files.
#include "Zant.Main.VersionInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zant::host {
namespace {

TEST(GetZantVersionInfo, ReadsTheFirstTranslationAndTheFixedVersion) {
  const std::string dir = std::string(ZANT_HOST_FIXTURES) + "/satellites/";
  struct Case {
    std::string file;
    TZantVersionInfo want;
  };
  const std::vector<Case> cases = {
      {dir + "Zant_TestAlpha.dll",
       {"Zant Test Alpha", "1.2.3.4", "Valdrik Systems Alpha", "(c) Alpha", "Zant Test Alpha",
        "The first test satellite"}},
      // No fixed file information: the "FileVersion" string, trimmed; the second translation is never read.
      {dir + "Zant_TestGamma.dll", {"Zant Test Gamma", "3.1-beta", "Valdrik Systems", "", "", "Ohne Symbol"}},
      {dir + "Zant_TestNoShutdown.dll", {}},  // no version resource
      {dir + "Missing.dll", {}},
      {dir + "../velmora", {}},  // a folder
      {"", {}},                  // this program, which has none
  };
  for (const auto& c : cases) EXPECT_EQ(GetZantVersionInfo(c.file), c.want) << c.file;
  EXPECT_FALSE(HostModuleFileName().empty());
}

}  // namespace
}  // namespace zant::host
