// The build-profile and code-signing bridges over stand-in services: what reaches the service, how its answers
// and exceptions come back, and the waits that the end-to-end test cannot stage (a server that is not running).
#include <gtest/gtest.h>

#include <functional>

#include "McpHostStub.h"
#include "ToolFixture.h"
#include "Zant.Forgeplan.Intf.h"
#include "Zant.Inkseal.Intf.h"
#include "Zant.MCP.Main.Intf.h"
#include "Zant.MCP.Server.h"

namespace zant::mcp::test {
namespace {

// Gives the tools a current main whose server exists but is not running. The build data is empty
// and the notifications do nothing, because the bridge tests need nothing but the server's state.
class TServerOnlyMain : public rtl::TInterfacedObject<IMain> {
 public:
  // Points into this object, so the pointer is good only as long as the main object lives.
  TMCPServer* GetServer() override { return &FServer; }
  std::vector<TBuildMessage> GetBuildMessages() override { return {}; }
  std::string GetBuildLog() override { return {}; }
  void ClearBuildData() override {}
  void Shutdown() override {}
  void NotifyResourceUpdated(const std::string&) override {}

 private:
  TMCPServer FServer;  // never started
};

// Answers every operation with Answer (or raises what Raise throws) and records the calls.
class TFakeForgeplan : public rtl::TInterfacedObject<forgeplan::IForgeplanService> {
 public:
  // The default describes a run that is still going, the answer that would keep a waiting status
  // call reading again.
  std::string Answer = R"({"runId":3,"running":true})";
  // Empty means no exception. A test sets it to a function that throws, and Do calls it in place
  // of answering.
  std::function<void()> Raise;
  std::vector<std::string> Calls;

  std::string ListBuildProfiles(const std::string& p) override { return Do("list " + p); }
  std::string GetBuildProfile(const std::string& p, const std::string& n) override { return Do("get " + p + "|" + n); }
  std::string SetBuildProfile(const std::string& p, const std::string& n, const std::string& d) override {
    return Do("set " + p + "|" + n + "|" + d);
  }
  std::string RenameBuildProfile(const std::string& p, const std::string& n, const std::string& to) override {
    return Do("rename " + p + "|" + n + "|" + to);
  }
  std::string RemoveBuildProfile(const std::string& p, const std::string& n) override { return Do("remove " + p + "|" + n); }
  // The flag is recorded as a word, so the expected call reads "run App|CI|Make|stop" with true
  // and ends in "go on" with false.
  std::string ExecuteBuildProfile(const std::string& p, const std::string& n, const std::string& m, bool s) override {
    return Do("run " + p + "|" + n + "|" + m + "|" + (s ? "stop" : "go on"));
  }
  std::string GetBuildStatus() override { return Do("status"); }
  std::string CancelBuild() override { return Do("cancel"); }
  std::string GetConfigurationState() override { return Do("state"); }

 private:
  // Every operation goes through here. The call is recorded before Raise can throw, so failed
  // calls appear in Calls too. Joining the operation and its arguments in one string lets a single
  // comparison check which calls came, in which order and with what values.
  std::string Do(const std::string& ACall) {
    Calls.push_back(ACall);
    if (Raise) Raise();
    return Answer;
  }
};

// Offers both signing interfaces but no project settings. CanSign agrees, so the tool goes on to
// sign; SignFile would report a plain failure, while the unattended call throws. The exception's
// text in the answer therefore proves that the unattended way was taken.
class TFakeSigner : public rtl::TInterfacedObject<inkseal::IInksealService, inkseal::IInksealUnattended> {
 public:
  bool CanSign(std::string& AReason) override {
    AReason.clear();
    return true;
  }
  inkseal::TCodeSignOutcome SignFile(const std::string&, const std::string&, const std::string&) override {
    return inkseal::csoFailed;
  }
  inkseal::TCodeSignOutcome SignFileUnattended(const std::string&, const std::string&, const std::string&,
                                               std::string&) override {
    throw rtl::EInvalidOperation("the progress dialog could not open");
  }
};

class BridgeTools : public TToolFixture {
 protected:
  BridgeTools() {
    // The cast selects the service interface of the fake, the type under which the tools are to
    // find it.
    Host.Add(static_cast<forgeplan::IForgeplanService*>(Forgeplan.get()));
    SetCurrentMain(FMain);
  }
  // Runs before the members are destroyed, so the global main is cleared while FMain still exists
  // and never points at a dead object.
  ~BridgeTools() override { SetCurrentMain(nullptr); }

  THostStub Host;
  rtl::IntfPtr<TFakeForgeplan> Forgeplan{new TFakeForgeplan};
  rtl::IntfPtr<IMain> FMain{new TServerOnlyMain};
};

// Project, profile, new name and mode lose their outer spaces. The data of buildprofile_set keeps
// them, as the service gets it exactly as the caller wrote it.
TEST_F(BridgeTools, ArgumentsReachTheServiceTrimmedAndDataAsSent) {
  Forgeplan->Answer = R"({"ok":true})";
  EXPECT_EQ(Call("buildprofile_list", {{"project", " GROUP "}}).Text, R"({"ok":true})");
  Call("buildprofile_set", {{"project", "App"}, {"profile", " CI "}, {"data", " {\"cells\": []} "}});
  Call("buildprofile_rename", {{"project", "App"}, {"profile", "CI"}, {"newName", " Nightly "}});
  Call("buildprofile_run", {{"project", "App"}, {"profile", "CI"}, {"mode", " Make "}});
  // The call above leaves stopOnError out and is recorded as "stop", so stopping is the default;
  // only an explicit false gives "go on".
  Call("buildprofile_run", {{"project", "App"}, {"profile", "CI"}, {"mode", "Build"}, {"stopOnError", false}});
  EXPECT_EQ(Forgeplan->Calls, (std::vector<std::string>{"list GROUP", "set App|CI| {\"cells\": []} ",
                                                         "rename App|CI|Nightly", "run App|CI|Make|stop",
                                                         "run App|CI|Build|go on"}));
}

TEST_F(BridgeTools, ServiceAnswersAndFailuresBecomeResults) {
  struct TCase {
    const char* Name;
    std::string Answer;
    std::function<void()> Raise;
    bool IsError;
    std::string Text;
  };
  // The service's JSON is passed through unchanged, and an "error" member marks the result as an
  // error. "[1]" is valid JSON but not an object, so it is wrapped in an error that quotes it. An
  // exception becomes an error with its class name and message.
  const std::vector<TCase> cases = {
      {"object", R"({"profiles":[]})", nullptr, false, R"({"profiles":[]})"},
      {"refusal", R"({"error":"No build run is active."})", nullptr, true, R"({"error":"No build run is active."})"},
      {"no object", "[1]", nullptr, true, R"({"error":"The Forgeplan service returned no JSON object: [1]"})"},
      {"exception", "", [] { throw rtl::EInvalidOperation("stale frame"); }, true,
       R"({"error":"EInvalidOperation: stale frame"})"},
  };
  for (const TCase& c : cases) {
    Forgeplan->Answer = c.Answer;
    // Assigned for each row, also when it is null, so that the throwing function of one row does
    // not stay for the next.
    Forgeplan->Raise = c.Raise;
    const TMcpToolResult r = Call("buildprofile_cancel");
    EXPECT_EQ(r.IsError, c.IsError) << c.Name;
    EXPECT_EQ(r.Text, c.Text) << c.Name;
  }
}

TEST_F(BridgeTools, AWaitReadsOnceWhenTheServerIsNotRunning) {
  // The run goes on and the wait could last half an hour; a stopped server ends it at the first read.
  const TMcpToolResult r = Call("buildprofile_status", {{"waitSeconds", 1800}});
  EXPECT_FALSE(r.IsError) << r.Text;
  EXPECT_EQ(r.Text, R"({"runId":3,"running":true})");
  // A single entry proves a single read: the answer still says running, so a loop that went on
  // would have recorded "status" again.
  EXPECT_EQ(Forgeplan->Calls, std::vector<std::string>{"status"});
  Forgeplan->Calls.clear();
  // The wait is also accepted as text with spaces around it. A started run is followed by the
  // status read of the wait, which again ends after one.
  Call("buildprofile_run", {{"project", "App"}, {"profile", "CI"}, {"mode", "Make"}, {"waitSeconds", "  30 "}});
  EXPECT_EQ(Forgeplan->Calls, (std::vector<std::string>{"run App|CI|Make|stop", "status"}));
  // A refused start is answered without a wait.
  Forgeplan->Calls.clear();
  Forgeplan->Answer = R"({"error":"Profile \"CI\" cannot start.","errors":["no SDK"]})";
  EXPECT_TRUE(Call("buildprofile_run", {{"project", "App"}, {"profile", "CI"}, {"mode", "Make"}, {"waitSeconds", 30}}).IsError);
  // No "status" follows the run, although 30 seconds were asked for: there is no run to wait for.
  EXPECT_EQ(Forgeplan->Calls, std::vector<std::string>{"run App|CI|Make|stop"});
}

TEST_F(BridgeTools, AnExceptionWhileSigningIsTheOutcomeFailed) {
  rtl::IntfPtr<TFakeSigner> signer{new TFakeSigner};
  Host.Add(static_cast<inkseal::IInksealService*>(signer.get()));
  const TMcpToolResult r = Call("inkseal_sign_file", {{"filePath", Path("Demo.dproj")}});
  // The tool call itself succeeded; that signing failed is told by "outcome" and "signed" in the
  // answer.
  EXPECT_FALSE(r.IsError) << r.Text;
  EXPECT_EQ(Json(r), (rtl::TJson{{"outcome", "failed"},
                                 {"signed", false},
                                 {"filePath", Path("Demo.dproj")},
                                 {"reason", "EInvalidOperation: the progress dialog could not open"},
                                 {"hint", "The full signtool output is in the \"Zant\" tab of the IDE message window."}}));
  // This signer has no project settings: it is older than the server.
  EXPECT_EQ(Json(Call("inkseal_get_config", {{"project", "Demo"}}))["error"],
            "The loaded Zant Inkseal plugin does not offer project settings yet - it is older than this MCP server. "
            "Rebuild and reload the Inkseal plugin.");
}

}  // namespace
}  // namespace zant::mcp::test
