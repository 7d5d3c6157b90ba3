// The session tools on an ended program: the stop closes the session the IDE still keeps and says so.
#include <gtest/gtest.h>

#include "ToolFixture.h"
#include "ide/Builder.h"
#include "ide/Debugger.h"

namespace zant::mcp::test {
namespace {

using DebuggerTools = TToolFixture;

TEST_F(DebuggerTools, StopClosesTheSessionOfAProgramThatHasEnded) {
  Ide.Projects().Builder().SetShowProgress(false);
  ide::TDebugger& debugger = Ide.Ide().Debugger();
  debugger.SetStandInProgram(ZANT_FAKEPROG);
  ide::TDebugScript script;
  script.Statements.emplace_back().File = "Main.pas";
  // Ten minutes is far longer than the test runs, so it is the stop that closes the session and
  // not this delay.
  script.CloseSessionMs = 600000;  // the IDE keeps the ended session
  debugger.SetScript(Path("Demo.dproj"), script);
  ASSERT_TRUE(debugger.RunCommand());
  rtl::IntfPtr<ota::IOTADebuggerServices> services;
  ASSERT_TRUE(rtl::Supports(ota::BorlandIDEServices, services));
  rtl::IntfPtr<ota::IOTAProcess> process = services->GetCurrentProcess();
  // Without this wait the stop could meet a running process and take another path than the one for
  // an ended program.
  ASSERT_TRUE(Ide.PumpUntil([&] { return process->GetProcessState() == ota::psTerminated; }));
  TMcpToolResult r = Call("ide_stop_application");
  EXPECT_FALSE(r.IsError) << r.Text;
  EXPECT_EQ(rtl::JsonParse(r.Text),
            (rtl::TJson{{"success", true}, {"action", "closedEndedSession"},
                        {"note", "The process (Demo.exe, psTerminated) had already ended; its debug session was still "
                                 "open and has been closed."}}));
  // The same services object now has no current process, which is why the second stop answers with
  // an error.
  EXPECT_EQ(services->GetCurrentProcess(), nullptr);
  EXPECT_EQ(rtl::JsonParse(Call("ide_stop_application").Text)["error"], "No application is currently running");
}

}  // namespace
}  // namespace zant::mcp::test
