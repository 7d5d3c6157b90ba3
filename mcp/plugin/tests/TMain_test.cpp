// TMain against the headless IDE: the build messages and the build log of the last compile, the compile
// starts that clear them, and the compiler lines of the message view.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestLog.h"
#include "Zant.MCP.Main.h"
#include "Zant.MCP.Server.h"
#include "ZantTest.h"
#include "ide/Builder.h"
#include "ide/Projects.h"
#include "ide/TestIde.h"
#include "rtl/Json.h"

namespace zant::mcp {
namespace {

// Each case feeds one line to ParseBuildMessageLine. The severity word may be English or German
// and the tool name may be in either case, but MsgType comes back in English and lower case.
TEST(ParseBuildMessageLine, CompilerLinesOfBothLanguages) {
  struct TCase {
    const char* Line;
    bool Matches;
    TBuildMessage Expected;
  };
  const std::vector<TCase> cases = {
      {"[dcc64 Fehler] Unit1.pas(12): E2003 Undeklarierter Bezeichner: 'x'", true,
       {"error", "Unit1.pas", 12, 0, "E2003 Undeklarierter Bezeichner: 'x'"}},
      {"[DCC64 hint] Unit1.pas(7): H2164 Variable 'i' is declared but never used", true,
       {"hint", "Unit1.pas", 7, 0, "H2164 Variable 'i' is declared but never used"}},
      {"[dcc32 Fatal Error] C:\\src\\Main Form.pas(1): F1026 File not found: 'X.dcu'", true,
       {"error", "C:\\src\\Main Form.pas", 1, 0, "F1026 File not found: 'X.dcu'"}},
      {"[dcc32 Warnung] A.pas(3): W1000 Symbol 'X' ist veraltet", true, {"warning", "A.pas", 3, 0, "W1000 Symbol 'X' ist veraltet"}},
      {"[dcc32 Hinweis] A.pas(3): H2077 Wert nie verwendet", true, {"hint", "A.pas", 3, 0, "H2077 Wert nie verwendet"}},
      {"[bcc32c Error] A.cpp(3): E1 x", false, {}},
      {"Build started", false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    TBuildMessage m;
    ASSERT_EQ(ParseBuildMessageLine(c.Line, m), c.Matches);
    // After a failed match nothing is asserted about m, so callers should go by the return value
    // alone.
    if (!c.Matches) continue;
    EXPECT_EQ(m.MsgType, c.Expected.MsgType);
    EXPECT_EQ(m.FileName, c.Expected.FileName);
    EXPECT_EQ(m.Line, c.Expected.Line);
    // These lines carry a line number but no column, hence 0 in every matching case.
    EXPECT_EQ(m.Column, 0);
    EXPECT_EQ(m.Message, c.Expected.Message);
  }
}

// A limit of 0 means all messages, while 1 cuts the two entries to one. An empty file name and a
// zero position are still written out as members.
TEST(BuildMessagesToJson, MembersInOrderAndTheLimit) {
  const std::vector<TBuildMessage> messages = {{"error", "A.pas", 1, 2, "E1 a"}, {"hint", "", 0, 0, "H1 b"}};
  EXPECT_EQ(rtl::JsonToString(BuildMessagesToJson(messages, 0)),
            R"([{"type":"error","fileName":"A.pas","line":1,"column":2,"message":"E1 a"},)"
            R"({"type":"hint","fileName":"","line":0,"column":0,"message":"H1 b"}])");
  EXPECT_EQ(BuildMessagesToJson(messages, 1).size(), 1u);
}

class TMainTest : public ::testing::Test {
 protected:
  // The order matters: the project is copied so that editing its build script leaves the example
  // alone, the loader is swapped before TMain is created, and the project is already open when
  // TMain starts.
  TMainTest() {
    std::filesystem::copy(ZANT_EXAMPLES "/App", FDir.Path() + "/App", std::filesystem::copy_options::recursive);
    // The example's compile takes its time; here it need not.
    const std::string script = FDir.Path() + "/App/ZantDemo.build.json";
    rtl::TJson build = rtl::JsonLoadFile(script);
    build["compiles"][0]["durationMs"] = 0;
    rtl::JsonSaveFile(script, build);
    FOldLoader = SetTransportLoader(NoLibrary());
    FIde.Projects().Builder().SetShowProgress(false);
    EXPECT_TRUE(FIde.Projects().OpenProject(FDir.Path() + "/App/ZantDemo.dproj", true));
    FMain = rtl::IntfPtr<IMain>(new TMain());
  }
  // TMain is shut down and released while the substitute loader is still in place; only then does
  // the previous loader return for later tests.
  ~TMainTest() override {
    FMain->Shutdown();
    FMain = nullptr;
    SetTransportLoader(FOldLoader);
  }
  rtl::IntfPtr<ota::IOTAProject> Active() { return rtl::IntfPtr<ota::IOTAProject>(FIde.Projects().Active()); }
  // Starts from the default loader and replaces only the two lookups, so no library file is ever
  // found or loaded while the rest stays as it was.
  static TTransportLoader NoLibrary() {
    TTransportLoader l = DefaultTransportLoader();
    l.FileExists = [](const std::string&) { return false; };
    l.LoadLibrary = [](const std::string&) -> void* { return nullptr; };
    return l;
  }
  // Returns false when no project is active as well as when the build fails.
  bool Compile() {
    rtl::IntfPtr<ota::IOTAProject> project = Active();
    return project && project->GetProjectBuilder()->BuildProject(ota::cmOTAMake, false);
  }

  // Declared first so that it is built before the constructor body creates TMain and destroyed
  // last; it therefore catches the load line as well as the unload line.
  test::TLogCapture FLog;
  zant::test::TTempDir FDir{"mcpmain"};
  ide::TestIde FIde;
  TTransportLoader FOldLoader;
  rtl::IntfPtr<IMain> FMain;
};

TEST_F(TMainTest, CollectsTheMessagesAndTheLogOfTheLastCompile) {
  EXPECT_EQ(FLog.Count("info: Plugin loaded"), 1u);
  ASSERT_TRUE(Compile());
  const std::vector<TBuildMessage> messages = FMain->GetBuildMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].MsgType, "hint");
  EXPECT_EQ(messages[0].Line, 48);
  EXPECT_EQ(messages[0].Message, "H2164 Variable 'I' is declared but never used in 'TfrmMain.FormCreate'");
  EXPECT_NE(FMain->GetBuildLog().find("[dcc32 Hint] MainForm.pas(48): H2164 Variable 'I'"), std::string::npos)
      << FMain->GetBuildLog();
  EXPECT_EQ(FMain->GetBuildLog().substr(FMain->GetBuildLog().size() - 2), "\r\n");
  EXPECT_EQ(FLog.Count("info: Collected 1 compiler message(s) from the message model"), 1u);

  // A second compile starts empty and collects again.
  ASSERT_TRUE(Compile());
  // Still 1 rather than 2, because the start of the second compile dropped the first hint.
  EXPECT_EQ(FMain->GetBuildMessages().size(), 1u);
}

TEST_F(TMainTest, CodeInsightCompilesLeaveTheLastBuildsMessages) {
  ASSERT_TRUE(Compile());
  rtl::IntfPtr<ota::IOTAIDENotifier50> notifier;
  // The notifier interface is taken from TMain itself, so the compile starts below can be
  // announced by hand without a real compile.
  ASSERT_TRUE(rtl::Supports<ota::IOTAIDENotifier50>(FMain.get(), notifier));
  bool cancel = false;
  // The second argument marks a Code Insight compile: with true the earlier hint stays, with false
  // the messages and the log are both cleared.
  notifier->BeforeCompile(Active(), true, cancel);
  EXPECT_EQ(FMain->GetBuildMessages().size(), 1u);
  notifier->BeforeCompile(Active(), false, cancel);
  EXPECT_TRUE(FMain->GetBuildMessages().empty());
  EXPECT_EQ(FMain->GetBuildLog(), "");
}

// The second call must neither fail nor log again. The fixture's destructor then makes a third
// one.
TEST_F(TMainTest, ShutdownLogsOnceAndDropsTheServer) {
  EXPECT_NE(FMain->GetServer(), nullptr);
  FMain->Shutdown();
  FMain->Shutdown();
  EXPECT_EQ(FMain->GetServer(), nullptr);
  EXPECT_EQ(FLog.Count("info: Plugin unloaded"), 1u);
}

}  // namespace
}  // namespace zant::mcp
