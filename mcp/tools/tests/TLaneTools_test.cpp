// The todo bridge tools over a todo service of the test's own: which service operations each answer costs, in
// which order, and what the agent gets when the service fails in ways the real satellite rarely does.
#include <map>

#include "McpHostStub.h"
#include "TLaneServiceStub.h"
#include "ToolFixture.h"

namespace zant::mcp::test {
namespace {

class TScriptedTLane : public TTLaneServiceStub {
 public:
  std::vector<std::string> Calls;             // the operations in call order, with their main argument
  std::map<std::string, std::string> Todos;   // id -> the answer of GetTodo
  std::vector<std::string> Selected;
  std::string NotesAnswer = R"({"success":true})";
  bool NotesRaise = false;

  std::string AddTodo(const std::string& ATitle, const std::string&, const std::string&, const std::string&,
                      const std::string&) override {
    Calls.push_back("add:" + ATitle);
    Todos["A7"] = R"({"id":"A7","title":")" + ATitle + R"(","status":"open"})";
    return Todos["A7"];
  }
  std::string UpdateTodo(const std::string& AId, const std::string&, const std::string&, const std::string& AStatus,
                         const std::string&, const std::string&, const std::string&) override {
    Calls.push_back("update:" + AId + ":" + AStatus);
    if (AStatus == "someday") return R"({"error":"Invalid status: someday"})";
    if (AStatus == "locked") throw rtl::EInOutError("todo file locked");
    // The new answer holds just id and status, so its text changes, and with it the hash the tests
    // compare as the revision.
    Todos[AId] = R"({"id":")" + AId + R"(","status":")" + AStatus + R"("})";
    return Todos[AId];
  }
  std::string DeleteTodo(const std::string& AId) override {
    Calls.push_back("delete:" + AId);
    Todos.erase(AId);
    return R"({"deleted":")" + AId + R"("})";
  }
  // Leaves no trace in Calls, which is why the expected logs below name no reads.
  std::string GetTodo(const std::string& AId) override {
    if (AId == "boom") throw rtl::EInvalidOperation("disk gone");
    const auto it = Todos.find(AId);
    return it != Todos.end() ? it->second : R"({"error":"Todo not found: )" + AId + R"("})";
  }
  std::string SetNotes(const std::string& AId, const std::string& AContent) override {
    Calls.push_back("notes:" + AId + ":" + AContent);
    if (NotesRaise) throw rtl::EInOutError("notes file locked");
    return NotesAnswer;
  }
  std::string CheckModified() override { return "not json"; }
  void EnsureProjectDir() override { Calls.push_back("ensure"); }
  std::vector<std::string> GetSelectedIds() override { return Selected; }
  void ShowDockForm() override { Calls.push_back("show"); }
  std::string ProjectName() override { return "Demo"; }
  std::string ProjectDir() override { return "/p"; }
  std::string SetRelations(const std::string& AId, tlane::TTLaneRelationKind AKind,
                           const std::vector<std::string>& AIds) override {
    std::string ids;
    for (const std::string& id : AIds) ids += "<" + id + ">";
    Calls.push_back("relations:" + AId + ":" + std::to_string(static_cast<int>(AKind)) + ":" + ids);
    return Todos[AId];
  }
};

class TLaneTools : public TToolFixture {
 protected:
  TLaneTools() : FService(new TScriptedTLane) { FHost.Add(static_cast<tlane::ITLaneService*>(FService.get())); }

  TMcpToolResult Run(const std::string& ATool, rtl::TJson AArgs = rtl::TJson::object()) {
    AArgs["project"] = "Demo";
    FService->Calls.clear();
    return Call(ATool, AArgs);
  }
  std::vector<std::string>& Calls() { return FService->Calls; }

  THostStub FHost;
  rtl::IntfPtr<TScriptedTLane> FService;
};

using Calls_t = std::vector<std::string>;

TEST_F(TLaneTools, AddSetsAnotherStatusInASecondStepAndTakesTheTodoBackWhenItIsRefused) {
  TMcpToolResult r = Run("tlane_add", {{"title", "t"}, {"status", " OPEN "}});
  EXPECT_FALSE(r.IsError) << r.Text;
  EXPECT_EQ(Calls(), (Calls_t{"show", "add:t"}));
  EXPECT_EQ(Json(r)["revision"], Sha256Text(FService->Todos["A7"]));

  r = Run("tlane_add", {{"title", "t"}, {"status", "testing"}});
  EXPECT_EQ(Calls(), (Calls_t{"show", "add:t", "update:A7:testing"}));
  EXPECT_EQ(Json(r)["status"], "testing");
  EXPECT_EQ(Json(r)["revision"], Sha256Text(FService->Todos["A7"]));

  r = Run("tlane_add", {{"title", "t"}, {"status", "someday"}});
  EXPECT_TRUE(r.IsError);
  EXPECT_EQ(r.Text, R"({"error":"Invalid status: someday"})");
  EXPECT_EQ(Calls(), (Calls_t{"show", "add:t", "update:A7:someday", "delete:A7"}));
  EXPECT_TRUE(FService->Todos.empty());

  // A follow-up that raises takes the todo back too; the exception is the answer.
  r = Run("tlane_add", {{"title", "t"}, {"status", "locked"}});
  EXPECT_TRUE(r.IsError);
  EXPECT_NE(r.Text.find("todo file locked"), std::string::npos) << r.Text;
  EXPECT_EQ(Calls(), (Calls_t{"show", "add:t", "update:A7:locked", "delete:A7"}));
  EXPECT_TRUE(FService->Todos.empty());
}

TEST_F(TLaneTools, AddKeepsTheTodoWhenItsNotesCannotBeWrittenAndSaysWhy) {
  struct TCase {
    bool Raise;
    const char* Answer;
    const char* NoteError;
  };
  for (const TCase& c : {TCase{false, R"({"error":"disk full"})", "disk full"},
                         TCase{true, "", "notes file locked"}}) {
    SCOPED_TRACE(c.NoteError);
    FService->NotesRaise = c.Raise;
    FService->NotesAnswer = c.Answer;
    const TMcpToolResult r = Run("tlane_add", {{"title", "t"}, {"note", "a\nb\rc"}});
    EXPECT_FALSE(r.IsError) << r.Text;
    // A lone line feed and a lone carriage return each reach the service as a CR LF pair. No
    // delete follows the failed notes, unlike after a refused status.
    EXPECT_EQ(Calls(), (Calls_t{"show", "add:t", "notes:A7:a\r\nb\r\nc"}));
    const rtl::TJson answer = Json(r);
    EXPECT_EQ(answer["noteError"], c.NoteError);
    EXPECT_EQ(answer["id"], "A7");
    EXPECT_TRUE(answer.contains("revision"));
    EXPECT_EQ(FService->Todos.count("A7"), 1u);
  }
}

TEST_F(TLaneTools, AStaleRevisionStopsEveryWriterBeforeTheWindowOrTheService) {
  FService->Todos["A1"] = R"({"id":"A1","title":"x"})";
  const std::string current = Sha256Text(FService->Todos["A1"]);
  const rtl::TJson tools[] = {
      {{"tool", "tlane_update"}, {"title", "y"}},
      {{"tool", "tlane_delete"}},
      {{"tool", "tlane_set_notes"}, {"content", "n"}},
      {{"tool", "tlane_set_relations"}, {"kind", "relates_to"}, {"ids", ""}},
  };
  for (rtl::TJson args : tools) {
    const std::string tool = args["tool"].get<std::string>();
    SCOPED_TRACE(tool);
    args.erase("tool");
    args["id"] = "A1";
    args["expectedRevision"] = "0123456789abcdef";
    TMcpToolResult r = Run(tool, args);
    EXPECT_TRUE(r.IsError);
    EXPECT_EQ(Json(r)["currentRevision"], current);
    // An empty log shows that the revision is compared before the window is shown and before
    // anything is written.
    EXPECT_EQ(Calls(), Calls_t{});
    // The current revision in capitals passes.
    args["expectedRevision"] = " " + rtl::UpperCase(current) + " ";
    r = Run(tool, args);
    EXPECT_FALSE(r.IsError) << r.Text;
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front(), "show");
    FService->Todos["A1"] = R"({"id":"A1","title":"x"})";
  }
}

TEST_F(TLaneTools, RelationIdsAreSplitAtCommasAndTheKindIsReadIgnoringCase) {
  FService->Todos["A1"] = R"({"id":"A1"})";
  struct TCase {
    const char* Kind;
    const char* Ids;
    const char* Call;
  };
  // Ids are trimmed, empty pieces are dropped, and order and duplicates are kept, so the first
  // text gives A2, A3, A2. The number in the log is the enum value of the kind. Square brackets
  // are no list syntax here: they arrive as one id.
  for (const TCase& c : {TCase{"Blocked_By", " A2 , ,A3,,A2 ", "relations:A1:0:<A2><A3><A2>"},
                         TCase{"RELATES_TO", "", "relations:A1:1:"},
                         TCase{"duplicate_of", "[]", "relations:A1:2:<[]>"}}) {
    SCOPED_TRACE(c.Ids);
    const TMcpToolResult r = Run("tlane_set_relations", {{"id", "A1"}, {"kind", c.Kind}, {"ids", c.Ids}});
    EXPECT_FALSE(r.IsError) << r.Text;
    EXPECT_EQ(Calls(), (Calls_t{"show", c.Call}));
  }
  const TMcpToolResult r = Run("tlane_set_relations", {{"id", "A1"}, {"kind", " parent "}, {"ids", "A2"}});
  EXPECT_EQ(r.Text, R"({"error":"Invalid kind: \" parent \". Valid values: blocked_by, relates_to, duplicate_of"})");
  // The kind is checked before the window is shown, and the message quotes it with its blanks.
  EXPECT_EQ(Calls(), Calls_t{});
}

TEST_F(TLaneTools, TheSelectionCountsEverySelectedIdAndKeepsTheServiceAnswers) {
  TMcpToolResult r = Run("tlane_get_selected");
  EXPECT_EQ(r.Text, R"({"error":"No todo selected in the Tasklane window"})");
  EXPECT_EQ(Calls(), Calls_t{});

  FService->Todos["A1"] = R"({"id":"A1"})";
  FService->Todos["A2"] = "garbage";
  FService->Todos["A3"] = R"({"id":"A3"})";
  FService->Selected = {"A1", "A2", "gone", "A3"};
  r = Run("tlane_get_selected");
  EXPECT_FALSE(r.IsError) << r.Text;
  // Four ids are selected but three items come back: the answer for A2 is no JSON object and is
  // left out, while the error object for the unknown id stays in its place.
  EXPECT_EQ(r.Text, R"({"project":"Demo","projectDir":"/p","selectedCount":4,"items":[{"id":"A1"},)"
                    R"({"error":"Todo not found: gone"},{"id":"A3"}]})");
  EXPECT_EQ(Calls(), (Calls_t{"ensure", "show"}));

  FService->Selected = {"A1", "boom"};
  r = Run("tlane_get_selected");
  // One raising read gives up the whole answer, A1 included.
  EXPECT_EQ(r.Text, R"({"error":"Error: disk gone"})");
}

TEST_F(TLaneTools, AServiceAnswerThatIsNoJsonObjectIsAnError) {
  const TMcpToolResult r = Run("tlane_check_modified");
  EXPECT_TRUE(r.IsError);
  EXPECT_EQ(r.Text, R"({"error":"The TLane service returned no JSON object: not json"})");
}

}  // namespace
}  // namespace zant::mcp::test
