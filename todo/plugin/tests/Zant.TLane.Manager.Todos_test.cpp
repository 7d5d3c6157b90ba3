// The todo operations of the service on real files: answers, stored members, validation and notification.
#include <gtest/gtest.h>

#include "TLaneTest.h"

namespace tlanetest {
namespace {

using namespace zant::tlane;

class TodoOperations : public TTLaneTest {};


// The value appears in the message exactly as it was passed, without folding its case. The list is
// compared as text, so a new priority or another order in the service must be repeated here.
std::string PriorityError(const std::string& value) {
  return "Invalid priority: " + value + ". Valid values: critical, high, normal, low";
}
// Holds the list of valid statuses as literal text; the status filter of ListTodos has a longer
// message of its own, which starts with "all".
std::string StatusError(const std::string& value) {
  return "Invalid status: " + value + ". Valid values: open, tbd, in_progress, testing, done, cancelled, deferred, ext";
}

// Relies on the JSON object keeping its members in insertion order; the tests on member order
// would mean nothing with a sorted object.
std::vector<std::string> Keys(const rtl::TJson& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST_F(TodoOperations, EveryOperationAnswersNoActiveProjectWithoutOne) {
  // Must come before the first use of the service: once it has seen a project, it goes on
  // answering for that one after the IDE closes it.
  FProjectFile.clear();
  const std::string expected = "{\"error\":\"No active project\"}";
  ITLaneService& s = Service();
  // The calls are wrapped in lambdas so that they run in the loop, each under its own name in a
  // failure. Operations that return a JSON object are formatted first, so one expected text fits
  // them all.
  const std::vector<std::pair<const char*, std::function<std::string()>>> calls = {
      {"AddTodo", [&] { return s.AddTodo("t", "", "", "", ""); }},
      {"UpdateTodo", [&] { return s.UpdateTodo("A0001", "t", "", "", "", "", ""); }},
      {"ReplaceTodo", [&] { return s.ReplaceTodo("A0001", "t", "", "", "", "", ""); }},
      {"DeleteTodo", [&] { return s.DeleteTodo("A0001"); }},
      {"GetTodo", [&] { return s.GetTodo("A0001"); }},
      {"SetNotes", [&] { return s.SetNotes("A0001", "x"); }},
      {"ClearDone", [&] { return s.ClearDone(); }},
      {"CheckModified", [&] { return s.CheckModified(); }},
      {"SetRelations", [&] { return s.SetRelations("A0001", trkBlockedBy, {}); }},
      {"MoveTodo", [&] { return s.MoveTodo("A0001", "A0002", ""); }},
      {"RebalanceOrder", [&] { return s.RebalanceOrder(); }},
      {"ListTodos", [&] { return FormatCompactJson(s.ListTodos("", "")); }},
      {"GetTimestamps", [&] { return FormatCompactJson(s.GetTimestamps()); }},
      {"GetRelations", [&] { return FormatCompactJson(s.GetRelations("A0001")); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), expected) << name;
  // Kept out of the table because its answer differs: the three lists are still there, empty, and
  // the error is added behind them.
  EXPECT_EQ(FormatCompactJson(s.GetIncomingRelations("A0001")),
            "{\"blocked_by_others\":[],\"related_from_others\":[],\"duplicate_targets\":[],"
            "\"error\":\"No active project\"}");
  EXPECT_EQ(s.TodoDir(), "");
  EXPECT_EQ(s.ProjectDir(), "");
  EXPECT_EQ(s.ProjectName(), "");
  EXPECT_EQ(FNotified, 0);
  EXPECT_FALSE(rtl::DirectoryExists(FTodoDir));
}

TEST_F(TodoOperations, AddCreatesTheFolderTheFileAndKeysAfterAllOthers) {
  const rtl::TJson first = Answer(Service().AddTodo("First", "Text", "", "feature", "me"));
  // The exact order matters: the stored members come first, and the two that exist just in the
  // answer are appended at the end.
  EXPECT_EQ(Keys(first), (std::vector<std::string>{"id", "title", "description", "status", "priority", "category",
                                                    "owner", "createdAt", "updatedAt", "completedAt", "sort_key",
                                                    "project", "projectDir"}));
  EXPECT_EQ(first["id"], "A0001");
  EXPECT_EQ(first["status"], "open");
  EXPECT_EQ(first["priority"], "normal");
  // The first key lies in the middle of the range: "i" is digit 18 of 36, which leaves equal room
  // before and after it.
  EXPECT_EQ(first["sort_key"], "i");
  EXPECT_EQ(first["completedAt"], "");
  EXPECT_EQ(first["project"], "App");
  EXPECT_EQ(first["projectDir"], FDir / "App");
  // Date and time down to the second, without milliseconds, take 19 characters; two stamps made
  // within one second are therefore equal.
  EXPECT_EQ(std::string(first["createdAt"]).size(), 19u);
  rtl::TJson stored = Stored("A0001");
  EXPECT_FALSE(stored.contains("project")) << "the answer's extra members are never stored";
  EXPECT_EQ(stored["title"], "First");
  EXPECT_EQ(FNotified, 1);

  // Halfway from 18 to 36 is 27, the digit "r". The priority is accepted in capitals and stored in
  // lower case.
  EXPECT_EQ(Answer(Service().AddTodo("Second", "", "HIGH", "", ""))["sort_key"], "r");
  EXPECT_EQ(Stored("A0002")["priority"], "high");
  EXPECT_EQ(Service().AddTodo("Third", "", "urgent", "", ""), FormatCompactJson({{"error", PriorityError("urgent")}}));
  EXPECT_FALSE(rtl::FileExists(TodoPath("A0003")));
  // Two accepted calls, two notifications: the refused "urgent" counts for nothing and leaves no
  // file behind.
  EXPECT_EQ(FNotified, 2);
  EXPECT_EQ(Answer(Service().AddTodo("", "", "", "", ""))["title"], "") << "an empty title is stored as it is";
}

TEST_F(TodoOperations, AddRefusesWhenTheHighestKeyCannotBeFollowed) {
  WriteRaw("A0001.json", "{\"id\":\"A0001\",\"sort_key\":\"Zz\"}");
  EXPECT_EQ(ErrorOf(Service().AddTodo("x", "", "", "", "")),
            "AddTodo: Sort key \"Zz\" or \"\" contains characters outside 0-9/a-z - rebalance the order.");
  EXPECT_FALSE(rtl::FileExists(TodoPath("A0002")));
  EXPECT_EQ(FNotified, 0);
}

TEST_F(TodoOperations, UpdateChangesOnlyWhatIsGivenAndAppliesTheCompletedAtRule) {
  const std::string id = Add("Fix it");
  const std::string stamp0 = Stored(id)["updatedAt"];
  rtl::Clock::Advance(std::chrono::seconds(3));
  // Empty arguments mean "leave as it is", and the status is folded to lower case. Going from open
  // to done sets completedAt.
  rtl::TJson done = Answer(Service().UpdateTodo(id, "", "", "Done", "", "", ""));
  EXPECT_EQ(done["status"], "done");
  EXPECT_EQ(done["title"], "Fix it");
  const std::string completed = done["completedAt"];
  EXPECT_FALSE(completed.empty());
  EXPECT_NE(done["updatedAt"], stamp0);
  rtl::Clock::Advance(std::chrono::seconds(3));
  EXPECT_EQ(Answer(Service().UpdateTodo(id, "", "", "cancelled", "", "", ""))["completedAt"], completed);
  EXPECT_EQ(Answer(Service().UpdateTodo(id, "", "", "open", "", "", ""))["completedAt"], "");

  rtl::TJson changed = Answer(Service().UpdateTodo(id, "New title", "Desc", "", "low", "bugfix", "anna"));
  EXPECT_EQ(changed["title"], "New title");
  EXPECT_EQ(changed["description"], "Desc");
  EXPECT_EQ(changed["priority"], "low");
  EXPECT_EQ(changed["category"], "bugfix");
  EXPECT_EQ(changed["owner"], "anna");
  const std::vector<std::string> keys = Keys(Stored(id));
  // A changed member is removed and appended again, so the last six are the five given here plus
  // updatedAt. The status was not passed and stays further up.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 6, keys.end()),
            (std::vector<std::string>{"title", "description", "priority", "category", "owner", "updatedAt"}))
      << "changed members move to the end in the order of the steps";

  const int before = FNotified;
  rtl::Clock::Advance(std::chrono::seconds(3));
  // Read from the file after the clock was moved but before the update, so it still holds the
  // earlier time.
  const std::string oldStamp = Stored(id)["updatedAt"];
  Service().UpdateTodo(id, "", "", "", "", "", "");
  EXPECT_NE(Stored(id)["updatedAt"], oldStamp) << "an update of nothing still rewrites updatedAt";
  EXPECT_EQ(FNotified, before + 1);
}

TEST_F(TodoOperations, UpdateRefusalsWriteNothing) {
  const std::string id = Add("Keep");
  // "medium" is not among the valid priorities and can only get in through a file written by hand;
  // it is needed for the third case and for the last check of this test.
  WriteTodo("A0002", {{"id", "A0002"}, {"title", "Own priority"}, {"priority", "medium"}, {"status", "open"}});
  const int before = FNotified;
  struct TCase {
    std::string id, status, priority, error;
  };
  // A stored priority of its own is matched exactly: "MEDIUM" is refused even though "medium" is
  // what A0002 holds. An id with a path in it is answered like any id that does not exist.
  const std::vector<TCase> cases = {
      {id, "closed", "", StatusError("closed")},
      {id, "", "urgent", PriorityError("urgent")},
      {"A0002", "", "MEDIUM", PriorityError("MEDIUM")},
      {"A0099", "done", "", "Todo not found: A0099"},
      {"../App/App", "done", "", "Todo not found: ../App/App"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string file = rtl::ReadFileBytes(TodoPath(id));
    // The title is valid in each case and passed along with the bad value; if the service wrote
    // before it had checked everything, "Changed" would show up in the file.
    EXPECT_EQ(ErrorOf(Service().UpdateTodo(c.id, "Changed", "", c.status, c.priority, "", "")), c.error);
    EXPECT_EQ(rtl::ReadFileBytes(TodoPath(id)), file);
  }
  EXPECT_EQ(FNotified, before);
  EXPECT_EQ(Answer(Service().UpdateTodo("A0002", "", "", "", "medium", "", ""))["priority"], "medium")
      << "a priority of its own survives being written back unchanged";
}

TEST_F(TodoOperations, ReplaceSetsEveryFieldAndKeepsAStatusNotOffered) {
  WriteTodo("A0001", {{"id", "A0001"}, {"title", "Old"}, {"description", "Old text"}, {"status", "ext"},
                      {"priority", "high"}, {"category", "c"}, {"owner", "o"}, {"completedAt", ""}});
  // Here an empty text is a value and clears the field, in contrast to UpdateTodo. The status is
  // the exception and keeps what is stored.
  rtl::TJson replaced = Answer(Service().ReplaceTodo("A0001", "New", "", "", "critical", "", ""));
  EXPECT_EQ(replaced["title"], "New");
  EXPECT_EQ(replaced["description"], "");
  EXPECT_EQ(replaced["category"], "");
  EXPECT_EQ(replaced["owner"], "");
  EXPECT_EQ(replaced["status"], "ext") << "an empty status keeps the stored one";
  EXPECT_EQ(replaced["priority"], "critical");

  // An empty priority is refused because the stored one is now "critical"; nothing is kept
  // silently as it is for the status.
  EXPECT_EQ(ErrorOf(Service().ReplaceTodo("A0001", "New", "", "", "", "", "")), PriorityError(""))
      << "the message names the empty value";
  EXPECT_EQ(ErrorOf(Service().ReplaceTodo("A0001", "New", "", "bogus", "high", "", "")), StatusError("bogus"));

  rtl::TJson closed = Answer(Service().ReplaceTodo("A0001", "New", "", "DONE", "high", "", ""));
  EXPECT_EQ(closed["status"], "done");
  EXPECT_FALSE(std::string(closed["completedAt"]).empty());
  EXPECT_EQ(Answer(Service().ReplaceTodo("A0001", "New", "", "open", "high", "", ""))["completedAt"], "")
      << "a reopened todo loses its stamp";

  // With no stored priority the empty one changes nothing, so the check that refused it above lets
  // it pass.
  WriteTodo("A0002", {{"id", "A0002"}, {"title", "No priority"}});
  EXPECT_EQ(Answer(Service().ReplaceTodo("A0002", "t", "", "", "", "", ""))["priority"], "")
      << "an empty priority is accepted when the stored one is empty too";
}

TEST_F(TodoOperations, DeleteTakesTheNotesAlongAndNamesOnlyTheTodoFolder) {
  const std::string id = Add("Gone");
  Service().SetNotes(id, "notes");
  rtl::WriteFileAtomic(FDir / "App/App.json", "{}");
  EXPECT_EQ(Service().DeleteTodo(id), "{\"deleted\":\"A0001\",\"project\":\"App\"}");
  EXPECT_FALSE(rtl::FileExists(TodoPath(id)));
  EXPECT_FALSE(rtl::FileExists(FTodoDir + "/A0001.md"));
  // The file is gone after the first call, so deleting again is an error and not a silent success.
  EXPECT_EQ(ErrorOf(Service().DeleteTodo(id)), "Todo not found: A0001");
  EXPECT_EQ(ErrorOf(Service().DeleteTodo("../App")), "Todo not found: ../App");
  EXPECT_TRUE(rtl::FileExists(FDir / "App/App.json")) << "an id never reaches outside the todo folder";
}

TEST_F(TodoOperations, NotesAreStoredWithCrLfAndReturnedByGetTodo) {
  const std::string id = Add("With notes");
  const std::string updated = Stored(id)["updatedAt"];
  rtl::Clock::Advance(std::chrono::seconds(2));
  EXPECT_EQ(Service().SetNotes(id, "# Notes\nline two\n"), "{\"success\":true,\"id\":\"A0001\",\"project\":\"App\"}");
  // The file starts with the three bytes of the UTF-8 byte order mark, and each LF becomes CRLF.
  // GetTodo gives the text back without the mark but with the CRLF.
  EXPECT_EQ(rtl::ReadFileBytes(FTodoDir + "/A0001.md"), "\xEF\xBB\xBF# Notes\r\nline two\r\n");
  EXPECT_EQ(Stored(id)["updatedAt"], updated) << "notes leave updatedAt alone";
  rtl::TJson todo = Answer(Service().GetTodo(id));
  EXPECT_EQ(todo["notes"], "# Notes\r\nline two\r\n");
  // The notes are inserted ahead of the project members, which stay last in the answer.
  EXPECT_EQ(Keys(todo).back(), "projectDir");
  // Without a notes file the member is left out altogether; callers must not expect an empty text.
  EXPECT_FALSE(Answer(Service().GetTodo(Add("No notes"))).contains("notes"));
  EXPECT_EQ(ErrorOf(Service().SetNotes("A0099", "x")), "Todo not found: A0099");
  EXPECT_EQ(ErrorOf(Service().GetTodo("A0099")), "Todo not found: A0099");
}

TEST_F(TodoOperations, ATodoThatIsNoReadableObjectCountsAsMissing) {
  WriteRaw("A0001.json", "[\"not an object\"]");
  // The bytes FC and DF are not valid UTF-8, so reading this file fails. The array in A0001 is
  // well-formed JSON of the wrong type.
  WriteRaw("A0002.json", "{\"title\":\"Gr\xFC\xDF\"}");
  EXPECT_EQ(ErrorOf(Service().GetTodo("A0001")), "Todo not found: A0001");
  EXPECT_EQ(ErrorOf(Service().GetTodo("A0002")), "Todo not found: A0002");
  // Both files count as missing, but just the one that could not be read is logged; the array is
  // passed over without an entry.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_TRUE(Errors()[0].starts_with("[TLane] [Error] LoadTodoJson failed for A0002: ")) << Errors()[0];
}

TEST_F(TodoOperations, ListFiltersByStatusAndCategory) {
  WriteTodo("A0001", {{"id", "A0001"}, {"status", "open"}, {"category", "bugfix"}});
  WriteTodo("A0002", {{"id", "A0002"}, {"status", "done"}, {"category", "feature"}});
  WriteTodo("A0003", {{"id", "A0003"}, {"status", "Open"}});
  WriteRaw("_kanban.json", "{\"status\":\"open\"}");
  WriteRaw("A0004~.json", "{\"status\":\"open\"}");
  WriteRaw("A0005.json", "[1]");
  auto ids = [](const rtl::TJson& list) {
    std::vector<std::string> result;
    for (const auto& item : list["items"]) result.push_back(item["id"]);
    return result;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(ids(Service().ListTodos("", "")), (Ids{"A0001", "A0002", "A0003"}));
  // The status filter is trimmed and compared without case, and "all" means the same as an empty
  // filter.
  EXPECT_EQ(ids(Service().ListTodos("  ALL ", "")), (Ids{"A0001", "A0002", "A0003"}));
  EXPECT_EQ(ids(Service().ListTodos("open", "")), (Ids{"A0001", "A0003"}));
  EXPECT_EQ(ids(Service().ListTodos("", "Bugfix")), (Ids{"A0001"}));
  EXPECT_EQ(ids(Service().ListTodos("", " bugfix")), (Ids{})) << "the category filter is used untrimmed";
  rtl::TJson list = Service().ListTodos("", "");
  EXPECT_EQ(list["project"], "App");
  EXPECT_EQ(list["projectDir"], FDir / "App");
  // The project members stand once beside the list and are not repeated in its items.
  EXPECT_FALSE(list["items"][0].contains("project"));
  // The message quotes the filter after trimming, without the blanks around "closed".
  EXPECT_EQ(FormatCompactJson(Service().ListTodos(" closed ", "")),
            "{\"error\":\"Invalid status filter: closed. Valid values: all, open, tbd, in_progress, testing, done, "
            "cancelled, deferred, ext (or none for all items)\"}");
}

TEST_F(TodoOperations, ListCreatesAMissingTodoFolder) {
  // Listing is not purely a read: callers must expect it to make the folder on disk.
  rtl::TJson list = Service().ListTodos("", "");
  EXPECT_TRUE(list["items"].empty());
  EXPECT_TRUE(rtl::DirectoryExists(FTodoDir));
}

TEST_F(TodoOperations, ClearDoneDeletesClosedTodosAndNotifiesOnlyWhenItDid) {
  // Called before the folder exists, which gives a count of 0 and no error.
  EXPECT_EQ(Service().ClearDone(), "{\"cleared\":0,\"project\":\"App\"}");
  WriteTodo("A0001", {{"id", "A0001"}, {"status", "open"}});
  EXPECT_EQ(Service().ClearDone(), "{\"cleared\":0,\"project\":\"App\"}");
  EXPECT_EQ(FNotified, 0);
  // The capital letter shows that the stored status is compared without case here as well.
  WriteTodo("A0002", {{"id", "A0002"}, {"status", "Done"}});
  WriteTodo("A0003", {{"id", "A0003"}, {"status", "cancelled"}});
  rtl::WriteFileAtomic(FTodoDir + "/A0003.md", "x");
  EXPECT_EQ(Service().ClearDone(), "{\"cleared\":2,\"project\":\"App\"}");
  EXPECT_EQ(FNotified, 1);
  EXPECT_TRUE(rtl::FileExists(TodoPath("A0001")));
  EXPECT_FALSE(rtl::FileExists(TodoPath("A0002")));
  EXPECT_FALSE(rtl::FileExists(FTodoDir + "/A0003.md"));
}

TEST_F(TodoOperations, CheckModifiedReportsChangesSinceTheLastCall) {
  // Each call also makes the present state the new baseline, so the order and number of calls in
  // this test are part of what it checks.
  auto check = [&] { return Answer(Service().CheckModified()); };
  const std::string a1 = Add("one"), a2 = Add("two"), a3 = Add("three");
  // The first call has nothing to compare with. It records the three files and reports no change,
  // even though they are all new.
  rtl::TJson first = check();
  EXPECT_EQ(first["baseline"], "created");
  EXPECT_EQ(first["modified"], false);
  EXPECT_TRUE(first["changedIds"].empty());
  EXPECT_EQ(first["project"], "App");
  rtl::TJson second = check();
  EXPECT_EQ(second["baseline"], "existing");
  EXPECT_EQ(second["modified"], false);

  // Another program touches A0003, writes a note of A0001 and deletes A0002; the service deletes nothing.
  auto later = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5);
  // The time is set by hand, five seconds ahead, so that the change does not depend on how finely
  // the file system keeps times.
  std::filesystem::last_write_time(TodoPath(a3), later);
  rtl::WriteFileAtomic(FTodoDir + "/A0001.md", "note");
  std::filesystem::last_write_time(FTodoDir + "/A0001.md", later);
  std::filesystem::remove(TodoPath(a2));
  rtl::TJson third = check();
  EXPECT_EQ(third["modified"], true);
  EXPECT_EQ(third["changedIds"], rtl::TJson::array({"A0001", "A0003", "A0002"}));
  EXPECT_EQ(check()["modified"], false);

  // DeleteTodo also takes the id out of the baseline; without that the next check would report it
  // just as it did A0002.
  Service().DeleteTodo(a1);
  EXPECT_EQ(check()["changedIds"], rtl::TJson::array()) << "a todo the service deleted is not reported";
  EXPECT_EQ(FormatCompactJson(first).find("\n"), std::string::npos);
}

TEST_F(TodoOperations, TimestampsGiveEachTodoFilesLocalTimeWithMilliseconds) {
  Add("one");
  WriteRaw("_kanban.json", "{}");
  rtl::TJson stamps = Service().GetTimestamps();
  ASSERT_EQ(stamps["items"].size(), 1u);
  EXPECT_EQ(stamps["items"][0]["id"], "A0001");
  const std::string modified = stamps["items"][0]["modified"];
  // 10 characters of date, the "T", 8 of time, the point and 3 digits of milliseconds make 23.
  EXPECT_EQ(modified.size(), 23u) << modified;
  EXPECT_EQ(modified[10], 'T');
  EXPECT_EQ(modified[19], '.');
  EXPECT_EQ(stamps["project"], "App");
}

}  // namespace
}  // namespace tlanetest
