// The console routines in process, with the fake engine compiled into the test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "SBOM.CLIUtils.h"
#include "rtl/Files.h"

using namespace zant::sbom::cli;

namespace {

// Table-driven checks of the console helpers, called directly: option lookup, usage detection,
// exit status, folder options, version texts and the log line writer. Where a helper prints,
// stdout is captured around the call and compared whole, so an extra or missing line fails the
// test. The engine version test steers the fake engine through two environment variables, a script
// to answer from and a call log to append to, and unsets both at its end.
TEST(GetOption, SyntaxPrefixesAndDefaults) {
  struct TRow {
    TParams Params;
    std::string Name, Default, Expected;
  };
  // A name matches as a prefix, so "-projects=a.dproj" gives "s=a.dproj". ":=" is dropped as a
  // pair, while "==" and "::" lose one character. The first match decides even when its value is
  // empty: "-platform=" before "-platform=Win64" yields the default.
  const std::vector<TRow> rows = {
      {{"-project=a.dproj"}, "project", "", "a.dproj"},
      {{"/PROJECT:a.dproj"}, "project", "", "a.dproj"},
      {{"-Project:=a.dproj"}, "project", "", "a.dproj"},
      {{"-project==a"}, "project", "", "=a"},
      {{"-project::a"}, "project", "", ":a"},
      {{"-projecta.dproj"}, "project", "", "a.dproj"},
      {{"-projects=a.dproj"}, "project", "", "s=a.dproj"},
      {{"-project"}, "project", "none", "none"},
      {{"-project="}, "project", "none", "none"},
      {{"-project:"}, "project", "none", "none"},
      {{"-project", "a.dproj"}, "project", "none", "none"},
      {{"project=a.dproj"}, "project", "none", "none"},
      {{"--project=a.dproj"}, "project", "none", "none"},
      {{"-proj=a.dproj"}, "project", "none", "none"},
      {{"-platform=", "-platform=Win64"}, "platform", "Win32", "Win32"},
      {{"-config=Debug", "-config=Release"}, "config", "", "Debug"},
      {{"-x", "-config= Debug "}, "config", "", " Debug "},
      {{}, "out", "", ""},
  };
  for (const TRow& row : rows) {
    std::string params;
    for (const std::string& p : row.Params) params += "[" + p + "]";
    EXPECT_EQ(GetOption(row.Params, row.Name, row.Default), row.Expected) << params << " " << row.Name;
  }
}

TEST(GetOption, UsageSwitchesAreWholeParameters) {
  struct TRow {
    TParams Params;
    bool Usage;
  };
  // No parameters at all ask for usage, but a single empty parameter does not.
  const std::vector<TRow> rows = {
      {{}, true},        {{"-help"}, true}, {{"/HELP"}, true},    {{"-h"}, true},          {{"/H"}, true},
      {{"-?"}, true},    {{"/?"}, true},    {{"-x", "-h"}, true}, {{"-hx"}, false},        {{"-helpme"}, false},
      {{"help"}, false}, {{"-h=1"}, false}, {{"--help"}, false},  {{"-project=a"}, false}, {{""}, false},
  };
  for (const TRow& row : rows) {
    std::string params;
    for (const std::string& p : row.Params) params += "[" + p + "]";
    EXPECT_EQ(WantsUsage(row.Params), row.Usage) << params;
  }
}

TEST(ExitStatus, NothingButZeroExitsZero) {
  struct TRow {
    int64_t Code;
    int Status;
  };
  // Positive codes above 255 are capped, since 256 cut to a byte would read as success. Negative
  // codes keep their low byte, -3 giving 256 - 3 = 253, except that a low byte of 0, as in -256,
  // becomes 255.
  const std::vector<TRow> rows = {{0, 0},     {1, 1},           {3, 3},      {255, 255},      {256, 255},
                                  {512, 255}, {INT32_MAX, 255}, {-1, 255},   {-3, 253},       {-6, 250},
                                  {-255, 1},  {-256, 255},      {-512, 255}, {INT32_MIN, 255}};
  for (const TRow& row : rows) EXPECT_EQ(ExitStatus(row.Code), row.Status) << row.Code;
}

TEST(CheckDirOption, FullPathAndTheMissingFolderMessage) {
  clitest::TTempDir dir;
  rtl::ForceDirectories(dir / "ext");

  std::string empty;
  EXPECT_TRUE(CheckDirOption("extmodules", empty));
  EXPECT_EQ(empty, "");

  // The argument is rewritten in place to the normalised path, and success prints nothing.
  std::string existing = dir / "ext/../ext/.";
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(CheckDirOption("extmodules", existing));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(existing, dir / "ext");

  std::string file = clitest::WriteText(dir / "file", "");
  // The message shows the normalised path, and an existing plain file is refused like a missing
  // folder.
  std::string missing = dir / "none/..//none";
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(CheckDirOption("vsbom", missing));
  EXPECT_FALSE(CheckDirOption("vsbom", file));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: -vsbom directory not found: " + dir / "none" +
                                                          "\nError: -vsbom directory not found: " + file + "\n");
}

TEST(GetEngineVersion, TextOrQuestionMark) {
  clitest::TTempDir dir;
  std::string script = dir / "script.json";
  std::string calls = dir / "calls.jsonl";
  ::setenv("ZANT_FAKE_ENGINE_SCRIPT", script.c_str(), 1);
  ::setenv("ZANT_FAKE_ENGINE_CALLS", calls.c_str(), 1);
  struct TRow {
    std::string Answer, Expected;
  };
  // Without "result" the fake returns the text's length, so a zero or negative result is what
  // leads to "?". In the last row it returns 80 but fits only 63 characters and a terminator into
  // the 64-unit buffer.
  const std::vector<TRow> rows = {
      {R"({"text": "1.2.3.4"})", "1.2.3.4"},
      {R"({"text": "0.0.0.0"})", "0.0.0.0"},
      {R"({"text": "1.2.3.4", "result": 0})", "?"},
      {R"({"text": "", "result": -3})", "?"},
      {R"({"text": ")" + std::string(80, '9') + R"("})", std::string(63, '9')},
  };
  for (const TRow& row : rows) {
    clitest::WriteText(script, R"({"SBOM_GetVersion": )" + row.Answer + "}");
    // The fake appends to this log, so a leftover line from the previous row would break the exact
    // comparison below.
    rtl::DeleteFile(calls);
    EXPECT_EQ(GetEngineVersion(), row.Expected) << row.Answer;
    EXPECT_EQ(clitest::ReadText(calls), "{\"call\":\"SBOM_GetVersion\",\"len\":64,\"zeroed\":true}\n");
  }
  ::unsetenv("ZANT_FAKE_ENGINE_SCRIPT");
  ::unsetenv("ZANT_FAKE_ENGINE_CALLS");
}

TEST(GetProgramVersion, QuestionMarkWithoutVersionResource) { EXPECT_EQ(GetProgramVersion(), "?"); }

TEST(ConsoleLog, OneUtf8LinePerMessage) {
  // An unpaired surrogate has no UTF-8 form and is expected as U+FFFD, the bytes EF BF BD.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  ::testing::internal::CaptureStdout();
  ConsoleLog(u"Prüfung läuft 𝄞");
  ConsoleLog(nullptr);
  ConsoleLog(lone);
  ConsoleLog(u"two\nparts");
  // The literal is split before "b" because a hex escape would otherwise take it as a further
  // digit.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Prüfung läuft 𝄞\n\na\xEF\xBF\xBD"
            "b\ntwo\nparts\n");
}

}  // namespace
