// Todo files: which names are todos, id numbering, the written layout byte for byte, reading, the completedAt rule.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Zant.TLane.TodoFiles.h"
#include "ZantTest.h"
#include "rtl/Clock.h"
#include "rtl/Files.h"

namespace {

using namespace zant::tlane;
using zant::test::TTempDir;
using Names = std::vector<std::string>;

void Touch(const std::string& path, const std::string& bytes = "{}") { rtl::WriteFileAtomic(path, bytes); }

TEST(TodoFiles, WhichNamesAreTodoFiles) {
  struct TCase {
    const char* path;
    bool todo;
  };
  const TCase cases[] = {
      {"A0001.json", true},  {"/p/.todo/a0005.json", true}, {"notes.json", true},  {"_kanban.json", false},
      {"_draft.json", false}, {"A0003~.json", false},       {"~A0003.json", false}, {".json", false},
      {"A0001.md", false},   {"A0001.json.bak", false},     {"A0001.JSON", false},  {"x.y.json", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTodoFile(c.path), c.todo) << c.path;
}

TEST(TodoFiles, OnlyUsableIdsGiveAPath) {
  // ".." is usable because the extension is appended to it: the result "...json" is an ordinary
  // file name inside the folder. It takes a separator, as in "../x", to leave the folder.
  for (const char* id : {"A0001", "a0005", "Neues Todo", "..", "ä-1"}) {
    EXPECT_TRUE(IsUsableTodoId(id)) << id;
    EXPECT_EQ(TodoFilePath("/p/.todo", id), std::string("/p/.todo/") + id + ".json");
  }
  for (const char* id : {"", "../x", "a/b", "a\\b", "a:b", "a*", "a?", "a|b", "a\"b", "<a>", "a\tb", "x\ny"}) {
    EXPECT_FALSE(IsUsableTodoId(id)) << id;
    EXPECT_EQ(TodoFilePath("/p/.todo", id), "") << id;
    EXPECT_EQ(NotesFilePath("/p/.todo", id), "") << id;
  }
  EXPECT_EQ(TodoFolderOf("/work/App"), "/work/App/.todo");
  EXPECT_EQ(TodoFolderOf("/"), "/.todo");
  EXPECT_EQ(TodoFolderOf(""), "");
}

TEST(TodoFiles, AnIdNamesTheExistingFileWhateverItsLetterCase) {
  TTempDir dir;
  Touch(dir / "A0001.json");
  Touch(dir / "A0001.MD");
  EXPECT_EQ(TodoFilePath(dir.Path(), "a0001"), dir / "A0001.json");
  // The extension is matched without regard to case too, and the path returned carries the
  // spelling found on disk.
  EXPECT_EQ(NotesFilePath(dir.Path(), "a0001"), dir / "A0001.MD");
  EXPECT_EQ(TodoFilePath(dir.Path(), "A0002"), dir / "A0002.json") << "a new file gets the id as it is";
}

TEST(TodoFiles, NextIdFollowsTheHighestANumberedName) {
  TTempDir dir;
  EXPECT_EQ(NextTodoId(dir / "missing"), "A0001");
  EXPECT_EQ(NextTodoId(dir.Path()), "A0001");
  for (const char* name : {"A0001.json", "A0007.json", "_kanban.json", "a0005.json", "A12x.json", "A0003~.json",
                           "A0009.md", "B0020.json", "A.json"})
    Touch(dir / name);
  EXPECT_EQ(NextTodoId(dir.Path()), "A0008");
  rtl::DeleteFile(dir / "A0007.json");
  EXPECT_EQ(NextTodoId(dir.Path()), "A0002");
  Touch(dir / "A9999.json", "[1]");  // not a todo object, still numbered
  // Four digits are a minimum width, so the number simply grows to five.
  EXPECT_EQ(NextTodoId(dir.Path()), "A10000");
  Touch(dir / "A10000.json");
  EXPECT_EQ(NextTodoId(dir.Path()), "A10001");
  // This is the largest signed 32-bit number, so the next id needs a wider type.
  Touch(dir / "A2147483647.json");
  EXPECT_EQ(NextTodoId(dir.Path()), "A2147483648") << "the number after the largest one does not wrap around";
}

TEST(TodoFiles, ListingIsSortedAndKeepsOnlyJsonFiles) {
  TTempDir dir;
  for (const char* name : {"b.json", "A0002.json", "_kanban.json", "A0001.json", "A0001.md", "A0003~.json"})
    Touch(dir / name);
  // A folder whose name ends in ".json" must not be listed as a file.
  rtl::ForceDirectories(dir / "sub.json");
  // Ordinal order compares character codes: upper-case letters come before "_", and "_" before
  // lower-case letters.
  EXPECT_EQ(ListJsonFiles(dir.Path()), (Names{"A0001.json", "A0002.json", "A0003~.json", "_kanban.json", "b.json"}));
  EXPECT_EQ(ListTodoFiles(dir.Path()), (Names{"A0001.json", "A0002.json", "b.json"}));
  EXPECT_TRUE(ListTodoFiles(dir / "missing").empty());
  EXPECT_EQ(TodoIdOfFile("A0002.json"), "A0002");
}

TEST(TodoFiles, TemporariesLeftByACrashMidWriteAreIgnoredAndGoWithTheNextWrite) {
  TTempDir dir;
  // What a writer that died before its rename leaves: the temporary of a new todo A0009 and of a note.
  const std::string todoLeft = dir / ".A0009.json.k3j5h2g9qa12.tmp", notesLeft = dir / ".A0001.md.x0x0x0x0x07.tmp";
  Touch(todoLeft, "{\"id\":\"A0009\"}");
  Touch(notesLeft, "half a note");
  EXPECT_TRUE(ListJsonFiles(dir.Path()).empty());
  EXPECT_EQ(NextTodoId(dir.Path()), "A0001") << "readers see no todo in them";

  // Five minutes are taken off the write times so that both temporaries look abandoned when the
  // next write cleans the folder.
  for (const std::string& path : {todoLeft, notesLeft})
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  // The save is for A0001, yet the temporary of A0009 goes as well: the cleaning covers the
  // folder, not just the file being written.
  SaveTodoJson("A0001", rtl::JsonParse(R"({"id":"A0001"})"), dir.Path());
  EXPECT_FALSE(rtl::FileExists(todoLeft));
  EXPECT_FALSE(rtl::FileExists(notesLeft));
  EXPECT_EQ(ListJsonFiles(dir.Path()), (Names{"A0001.json"}));

  Touch(todoLeft);
  std::filesystem::last_write_time(todoLeft, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  WriteNotesFile(dir / "A0001.md", "notes");
  EXPECT_FALSE(rtl::FileExists(todoLeft)) << "the notes writer cleans the folder too";
}

TEST(TodoFiles, TheWrittenLayoutByteForByte) {
  TTempDir dir;
  rtl::TJson todo = rtl::TJson::object();
  todo["id"] = "A0001";
  // A hex escape takes in every hex digit that follows it, so the blank after \x07 is needed to
  // end it.
  todo["title"] = "Quote \" slash \\ / tab\tline\nfeed\r ff\f bs\b bell\x07 Grüße";
  todo["blocked_by"] = rtl::TJson::array();
  todo["relates_to"] = rtl::TJson::array({"A0002", "A0003"});
  todo["duplicate_of"] = nullptr;
  todo["extra"] = {{"n", 3}, {"ok", true}, {"inner", rtl::TJson::object()}};
  SaveTodoJson("A0001", todo, dir / ".todo");
  const std::string bytes = rtl::ReadFileBytes(dir / ".todo/A0001.json");
  const std::string expected =
      "\xEF\xBB\xBF{\r\n"
      "  \"id\": \"A0001\",\r\n"
      "  \"title\": \"Quote \\\" slash \\\\ / tab\\tline\\nfeed\\r ff\\f bs\\b bell\\u0007 Grüße\",\r\n"
      "  \"blocked_by\": [\r\n"
      "  ],\r\n"
      "  \"relates_to\": [\r\n"
      "    \"A0002\",\r\n"
      "    \"A0003\"\r\n"
      "  ],\r\n"
      "  \"duplicate_of\": null,\r\n"
      "  \"extra\": {\r\n"
      "    \"n\": 3,\r\n"
      "    \"ok\": true,\r\n"
      "    \"inner\": {\r\n"
      "    }\r\n"
      "  }\r\n"
      "}";
  EXPECT_EQ(bytes, expected);
  rtl::TJson back;
  ASSERT_EQ(ReadTodoFile(dir / ".todo/A0001.json", back), TTodoReadResult::trOk);
  EXPECT_EQ(back, todo) << "everything written reads back, control characters included";
  EXPECT_THROW(SaveTodoJson("../A0001", todo, dir / ".todo"), rtl::EInOutError);
  // This is where "../A0001" would have landed, so the refusal must come before anything is
  // written.
  EXPECT_FALSE(rtl::FileExists(dir / "A0001.json"));
}

TEST(TodoFiles, CompactAnswersEscapeEverythingOutsidePrintableAscii) {
  rtl::TJson answer = {{"error", "Todo not found: Ä\"\\\n"}, {"n", 0}, {"ok", true}, {"a", {"x", nullptr}}};
  EXPECT_EQ(FormatCompactJson(answer), "{\"error\":\"Todo not found: \\u00C4\\\"\\\\\\u000A\",\"n\":0,\"ok\":true,"
                                       "\"a\":[\"x\",null]}");
  // A character above U+FFFF needs a surrogate pair. U+1F600 less 0x10000 is 0xF600: its upper ten
  // bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
  EXPECT_EQ(FormatCompactJson({{"e", "\xF0\x9F\x98\x80"}}), "{\"e\":\"\\uD83D\\uDE00\"}");
  rtl::TJson parsed = rtl::JsonParse(FormatCompactJson(answer));
  EXPECT_EQ(parsed, answer);
}

TEST(TodoFiles, ReadingTellsMissingUnreadableAndNonObjectsApart) {
  TTempDir dir;
  Touch(dir / "ok.json", "\xEF\xBB\xBF{\"id\":\"ok\"}");
  Touch(dir / "array.json", "[1,2]");
  Touch(dir / "broken.json", "{\"id\":");
  // The bytes FC and DF are Latin-1 letters but not valid UTF-8, so the file counts as unreadable
  // and never gets as far as the JSON parser.
  Touch(dir / "latin1.json", "{\"title\":\"Gr\xFC\xDF\"}");
  rtl::TJson todo;
  std::string error;
  EXPECT_EQ(ReadTodoFile(dir / "ok.json", todo), TTodoReadResult::trOk);
  EXPECT_EQ(MemberText(todo, "id"), "ok");
  EXPECT_EQ(ReadTodoFile(dir / "array.json", todo), TTodoReadResult::trNotObject);
  EXPECT_EQ(ReadTodoFile(dir / "broken.json", todo), TTodoReadResult::trNotObject);
  EXPECT_EQ(ReadTodoFile(dir / "latin1.json", todo, &error), TTodoReadResult::trUnreadable);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadTodoFile(dir / "none.json", todo), TTodoReadResult::trMissing);
  EXPECT_EQ(ReadTodoFile("", todo), TTodoReadResult::trMissing);
  EXPECT_EQ(MemberText(rtl::TJson{{"n", 5}}, "n"), "") << "a member that is no string reads as empty";
}

TEST(TodoFiles, NotesAreWrittenWithCrLfAndAByteOrderMark) {
  TTempDir dir;
  // All three kinds of line break are mixed here. A CR LF pair counts as one break, and the text's
  // final break is kept without another being added.
  WriteNotesFile(dir / "A0001.md", "one\ntwo\r\nthree\rfour\n");
  EXPECT_EQ(rtl::ReadFileBytes(dir / "A0001.md"), "\xEF\xBB\xBFone\r\ntwo\r\nthree\r\nfour\r\n");
  EXPECT_EQ(ReadUtf8File(dir / "A0001.md"), "one\r\ntwo\r\nthree\r\nfour\r\n");
  WriteNotesFile(dir / "A0002.md", "");
  EXPECT_EQ(rtl::ReadFileBytes(dir / "A0002.md"), "\xEF\xBB\xBF");
  EXPECT_FALSE(ReadUtf8File(dir / "none.md").has_value());
}

TEST(TodoFiles, CompletedAtFollowsTheStatusChanges) {
  rtl::TManualClockScope clock;
  rtl::TJson todo = {{"status", "open"}, {"completedAt", ""}, {"title", "t"}};
  // The old status must be read before ReplaceMember overwrites it, because ApplyCompletedAt finds
  // only the new one in the object.
  auto setStatus = [&](const std::string& status) {
    const std::string old = MemberText(todo, "status");
    ReplaceMember(todo, "status", status);
    ApplyCompletedAt(todo, old);
  };
  setStatus("done");
  const std::string first = MemberText(todo, "completedAt");
  EXPECT_FALSE(first.empty());
  // Ten characters of date, the "T" at index 10 and eight characters of time make 19.
  EXPECT_EQ(first.size(), 19u) << first;
  EXPECT_EQ(first[10], 'T');
  // Without this step a fresh stamp would equal the first one, and the checks below could not tell
  // a kept stamp from a new one.
  rtl::Clock::Advance(std::chrono::seconds(5));
  setStatus("cancelled");
  EXPECT_EQ(MemberText(todo, "completedAt"), first) << "closed to closed keeps the first stamp";
  EXPECT_EQ(todo.back(), "cancelled") << "an unchanged completedAt keeps its place";
  setStatus("open");
  EXPECT_EQ(MemberText(todo, "completedAt"), "");
  todo["completedAt"] = "";
  setStatus("done");
  EXPECT_NE(MemberText(todo, "completedAt"), first) << "a closed todo without a stamp gets a new one";
  // "status" and "completedAt" have both been removed and appended again, which leaves the
  // untouched "title" in front.
  EXPECT_EQ(todo.items().begin().key(), "title") << "changed members move to the end";
}

TEST(TodoFiles, StatusesAndPrioritiesIgnoreCase) {
  EXPECT_EQ(NormalizeStatus("In_Progress"), "in_progress");
  EXPECT_EQ(NormalizeStatus("closed"), std::nullopt);
  EXPECT_EQ(NormalizePriority("HIGH"), "high");
  EXPECT_EQ(NormalizePriority("urgent"), std::nullopt);
  EXPECT_TRUE(IsClosedStatus("Done"));
  EXPECT_TRUE(IsClosedStatus("CANCELLED"));
  EXPECT_FALSE(IsClosedStatus("deferred"));
}

}  // namespace
