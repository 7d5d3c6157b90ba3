// The code intelligence tools against the headless IDE with the Demo project: Error Insight positions and the
// severity filter, the probe's time-out and cancel on the IDE's manual clock, and the waiter's lifetime.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "ToolFixture.h"
#include "Zant.MCP.CodeIntel.Helper.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "ide/CodeInsight.h"
#include "rtl/Clock.h"
#include "rtl/Threads.h"
#include "toolsapi/CodeInsight.h"

namespace zant::mcp::test {
namespace {

using CodeIntelTools = TToolFixture;

TEST_F(CodeIntelTools, DiagnosticsAreOneBasedWithAnExclusiveEndAndFilteredBySeverity) {
  rtl::WriteFileAtomic(Path("Demo.build.json"), R"({"compiles": [{"messages": [
      {"kind": "warning", "file": "Helpers.pas", "line": 11, "column": 3, "text": "W1036 Variable 'Result' might not have been initialized"},
      {"kind": "error", "file": "Helpers.pas", "line": 9, "text": "E2065 Unsatisfied forward or external declaration"},
      {"kind": "info", "file": "Helpers.pas", "line": 1, "text": "not an Error Insight message"},
      {"kind": "hint", "file": "Main.pas", "line": 9, "column": 3, "text": "another unit's"}]}]})");
  Open("Helpers.pas");
  const rtl::TJson all = Json(Call("delphi_diagnostics", {{"file", "Helpers"}}));
  EXPECT_EQ(all["diagnostics"],
            rtl::JsonParse(R"([
      {"severity": "error", "severityCode": 1, "text": "E2065 Unsatisfied forward or external declaration",
       "startLine": 9, "startColumn": 1, "endLine": 9, "endColumn": 42},
      {"severity": "warning", "severityCode": 2, "text": "W1036 Variable 'Result' might not have been initialized",
       "startLine": 11, "startColumn": 3, "endLine": 11, "endColumn": 9}])"));
  struct TCase {
    const char* Severity;
    size_t Count;
  } cases[] = {{"  Warning ", 1}, {"ERROR", 1}, {"hint", 0}, {"all", 2}};
  for (const TCase& c : cases) {
    const rtl::TJson j = Json(Call("delphi_diagnostics", {{"file", Path("Helpers.pas")}, {"severity", c.Severity}}));
    EXPECT_EQ(j["count"], c.Count) << c.Severity;
    EXPECT_EQ(j["totalBeforeFilter"], 2) << c.Severity;
  }
  EXPECT_EQ(Json(Call("delphi_diagnostics", {{"file", "Helpers"}, {"severity", "errors"}}))["error"],
            "Parameter \"severity\" must be one of: all, error, warning, hint.");
}

TEST_F(CodeIntelTools, AProbeOfASilentFileTimesOutAndCancelsBothRequests) {
  rtl::TManualClockScope clock;
  rtl::WriteFileAtomic(Path("Demo.codeinsight.json"), R"({"silent": ["Helpers.pas"]})");
  Open("Helpers.pas");
  // The probe waits on a worker thread, as the call path runs it; the main thread serves its two steps.
  std::future<TMcpToolResult> probe = std::async(std::launch::async, [&] {
    return Call("delphi_codeintel_probe", {{"file", "Helpers.pas"}, {"line", 9}, {"character", 12}, {"timeout", 700}});
  });
  // Time moves only while the probe is unfinished: its waits end on the clock, however slow the machine.
  ASSERT_TRUE(Ide.PumpUntil([&] {
    if (probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
    rtl::Clock::Advance(std::chrono::milliseconds(100));
    return false;
  }));
  const rtl::TJson j = Json(probe.get());
  EXPECT_EQ(j["e3_asyncResults"], rtl::JsonParse(R"({"gotoDefinition": {"state": "timeout", "waitedMs": 700},
                                                     "hintText": {"state": "timeout", "waitedMs": 700}})"));
  auto* services = dynamic_cast<ide::TCodeInsightServices*>(plugin::IDEService<ota::IOTACodeInsightServices>().get());
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(services->Delphi().Cancelled(),
            (std::vector<int>{j["e3_async"]["gotoOperationId"].get<int>(), j["e3_async"]["hintOperationId"].get<int>()}));
  EXPECT_TRUE(services->Delphi().Pending().empty());
  EXPECT_FALSE(services->ContextView());
  EXPECT_EQ(j["e5_sideEffects"]["queryContextCleared"], true);
  // What the first step reported for the position: the routine's declaration, found synchronously too.
  EXPECT_EQ(j["e2_sync"]["hintText"], "function Twice(AValue: Integer): Integer - Helpers.pas (5)");
  EXPECT_EQ(j["e4_moduleInterfaces"]["previewResult"], true);
}

TEST(TCodeIntelWaiter, ACallbackAfterTheCallerLetGoStillFindsItsWaiter) {
  rtl::TManualClockScope clock;
  ota::TOTAGotoDefinitionCallBackEx late;
  {
    rtl::IntfPtr<ICodeIntelWaiter> waiter = NewCodeIntelWaiter();
    EXPECT_EQ(waiter->GetOperationId(), -1);
    waiter->Arm();
    late = waiter->GotoCallback();
  }
  late("Unit1.pas", 3, 4, false, "");  // the reference Arm took keeps it alive; this one releases it

  rtl::IntfPtr<ICodeIntelWaiter> waiter = NewCodeIntelWaiter();
  waiter->Arm();
  rtl::Clock::Advance(std::chrono::milliseconds(250));
  uint64_t caller = 0;
  std::thread([&] {
    caller = rtl::TThread::CurrentThreadId();
    waiter->HintCallback()("a hint", true, "why");
  }).join();
  EXPECT_TRUE(waiter->WaitSignaled(0));
  const TCodeIntelAsyncResult r = waiter->Snapshot();
  EXPECT_TRUE(r.Received);
  EXPECT_EQ(r.ElapsedMs, 250);
  EXPECT_EQ(r.ThreadId, caller);
  EXPECT_EQ(r.Hint, "a hint");
  EXPECT_TRUE(r.IsError);
  EXPECT_EQ(r.Message, "why");
  EXPECT_EQ(SeverityName(2), "warning");
  EXPECT_EQ(SeverityName(7), "unknown");
}

}  // namespace
}  // namespace zant::mcp::test
