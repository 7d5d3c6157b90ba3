// Helpers of the platform/win tests: temporary folders and environment changes undone at the end of a test.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZantTest.h"
#include "rtl/Files.h"

namespace wintest {

using zant::test::TEnvironmentScope;
using zant::test::TTempDir;

// A folder standing in for the user's profile: APPDATA, LOCALAPPDATA and PROGRAMDATA point into it.
class TUserProfile {
 public:
  TUserProfile() {
    FEnv.Set("APPDATA", FDir / "AppData/Roaming");
    FEnv.Set("LOCALAPPDATA", FDir / "AppData/Local");
    FEnv.Set("PROGRAMDATA", FDir / "ProgramData");
  }
  std::string operator/(const std::string& name) const { return FDir / name; }
  TEnvironmentScope& Env() { return FEnv; }

 private:
  TTempDir FDir{"win-profile"};
  TEnvironmentScope FEnv;
};

}  // namespace wintest
