// Environment variables with Windows name rules, %NAME% expansion and known folders.
#include "win/Environment.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Checks variable lookup, %NAME% expansion and known folders against values that each test sets
// for itself. The environment belongs to the whole process, so each test makes its changes through
// a TEnvironmentScope. Lookup comes first because the other two build on it: expansion finds names
// in any letter case, and folders are taken from variables before any default applies.
TEST(Environment, NamesCompareIgnoringCaseAndExactMatchesWin) {
  wintest::TEnvironmentScope env;
  env.Set("Zant_Mixed", "mixed");
  env.Set("ZANT_EMPTY", "");
  EXPECT_EQ(win::GetEnvironmentVariable("ZANT_MIXED"), "mixed");
  EXPECT_EQ(win::GetEnvironmentVariable("zant_mixed"), "mixed");
  // Two variables now differ only in case. Each spelling must find its own value, so the search
  // that ignores case may only be a second step.
  env.Set("ZANT_MIXED", "exact");
  EXPECT_EQ(win::GetEnvironmentVariable("ZANT_MIXED"), "exact");
  EXPECT_EQ(win::GetEnvironmentVariable("Zant_Mixed"), "mixed");

  // The starting text shows that an empty variable counts as found and overwrites the value with
  // "".
  std::string value = "unchanged";
  EXPECT_TRUE(win::FindEnvironmentVariable("zant_empty", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(win::FindEnvironmentVariable("ZANT_NOT_SET_ANYWHERE", value));
  EXPECT_FALSE(win::FindEnvironmentVariable("", value));
  // An equals sign separates name from value in the environment, so no name can contain one.
  EXPECT_FALSE(win::FindEnvironmentVariable("A=B", value));
}

TEST(Environment, ExpandsPercentNames) {
  wintest::TEnvironmentScope env;
  env.Set("ZANT_ROOT", "/opt/studio");
  env.Set("ZANT_VER", "37.0");
  env.Clear("ZANT_UNSET");
  // An unknown name stays as written, and its closing percent sign can open the next name. In
  // "100% of %ZANT_VER%" the name " of " is unknown, so the scan goes on and still finds ZANT_VER.
  // In "%%ZANT_VER%" the first sign stays and the second opens the name, giving "%37.0".
  const std::pair<const char*, const char*> cases[] = {
      {"%ZANT_ROOT%\\bin", "/opt/studio\\bin"},
      {"%zant_root%/%ZANT_VER%", "/opt/studio/37.0"},
      {"%ZANT_UNSET%\\x", "%ZANT_UNSET%\\x"},
      {"100% of %ZANT_VER%", "100% of 37.0"},
      {"%%ZANT_VER%", "%37.0"},
      {"trailing %", "trailing %"},
      {"%%", "%%"},
      {"", ""},
  };
  for (const auto& [text, expanded] : cases) EXPECT_EQ(win::ExpandEnvironmentStrings(text), expanded) << text;
}

TEST(Environment, KnownFoldersComeFromTheEnvironmentFirst) {
  wintest::TEnvironmentScope env;
  env.Set("APPDATA", "/users/me/AppData/Roaming/");
  env.Set("LOCALAPPDATA", "/users/me/AppData/Local");
  env.Set("PROGRAMDATA", "/ProgramData");
  env.Set("TEMP", "/scratch/");
  env.Set("USERPROFILE", "/users/me");
  // The trailing slash of the variable is dropped here, while GetTempPath below returns its folder
  // with one.
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData), "/users/me/AppData/Roaming");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::LocalAppData), "/users/me/AppData/Local");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::ProgramData), "/ProgramData");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::Temp), "/scratch");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::Profile), "/users/me");
  EXPECT_EQ(win::GetTempPath(), "/scratch/");
}

TEST(Environment, KnownFoldersFallBackToTheXdgDefaults) {
  wintest::TEnvironmentScope env;
  // Each of these would win over the defaults if the machine running the test had it set.
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "TEMP", "TMPDIR", "USERPROFILE",
                           "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
    env.Clear(name);
  env.Set("HOME", "/home/tester");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData), "/home/tester/.config");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::LocalAppData), "/home/tester/.local/share");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::ProgramData), "/var/lib");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::Temp), "/tmp");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::Profile), "/home/tester");
  env.Set("XDG_CONFIG_HOME", "/xdg/config");
  // A relative XDG path doesn't count, so the local folder still comes from HOME.
  env.Set("XDG_DATA_HOME", "relative/is/ignored");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::RoamingAppData), "/xdg/config");
  EXPECT_EQ(win::GetKnownFolderPath(win::TKnownFolder::LocalAppData), "/home/tester/.local/share");
}

}  // namespace
