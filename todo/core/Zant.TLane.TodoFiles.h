// The files of a project's todos: the ".todo" folder, "<id>.json" and "<id>.md", the todo object's values and
// the layout every writer uses. Shared by the todo satellite and the Kanban board library.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Json.h"

namespace zant::tlane {

// ---- folder, names and ids ------------------------------------------------------------------------------

inline constexpr std::string_view kTodoFolderName = ".todo";

// The todo folder of a project folder ("" for ""): the folder joined with ".todo".
std::string TodoFolderOf(std::string_view AProjectDir);

// A todo file by its name: "*.json" whose name without the extension is not empty, does not start with "_" and
// holds no "~" (reserved for the board settings and for editor back-ups). APath may carry a folder.
bool IsTodoFile(std::string_view APath);

// An id the store uses: not empty and only characters valid in a file name (no control characters, none of
// < > : " / \ | ? *). Every other id names no todo, so no id can reach a path outside the todo folder.
bool IsUsableTodoId(std::string_view AId);

// "<folder>/<id>.json" and "<folder>/<id>.md", or the existing file whose name differs from that only in letter
// case (the IDE's file system ignores case, and so do ids); "" for an id that is not usable.
std::string TodoFilePath(std::string_view ATodoDir, std::string_view AId);
std::string NotesFilePath(std::string_view ATodoDir, std::string_view AId);

// The names (with ".json") of the "*.json" files directly in the folder, reserved names included, sorted
// ordinally; none when the folder does not exist. Raises rtl::EInOutError when the folder cannot be read.
std::vector<std::string> ListJsonFiles(const std::string& ATodoDir);
// The same restricted to todo files whose name is a usable id.
std::vector<std::string> ListTodoFiles(const std::string& ATodoDir);
// "A0007.json" gives "A0007".
std::string TodoIdOfFile(std::string_view AFileName);

// The next free id: "A" and 1 + the highest number among the "*.json" names that start with "A" followed by a
// text that reads as an integer (at least four digits: A0001, A0042, A10000); A0001 for a missing folder.
std::string NextTodoId(const std::string& ATodoDir);

// ---- values ---------------------------------------------------------------------------------------------

// The eight statuses and four priorities in their order, and the texts that list them.
const std::vector<std::string>& TodoStatuses();
const std::vector<std::string>& TodoPriorities();
inline constexpr std::string_view kValidStatusesText = "open, tbd, in_progress, testing, done, cancelled, deferred, ext";
inline constexpr std::string_view kValidPrioritiesText = "critical, high, normal, low";

// The status / priority in lower case when AValue is one of them (ignoring case), else nothing.
std::optional<std::string> NormalizeStatus(std::string_view AValue);
std::optional<std::string> NormalizePriority(std::string_view AValue);
// "done" and "cancelled", ignoring case.
bool IsClosedStatus(std::string_view AStatus);

// The local time as 'yyyy-mm-dd"T"hh":"nn":"ss' (rtl::Clock's time).
std::string NowStamp();

// ---- the todo object ------------------------------------------------------------------------------------

// A member as text: the string, or "" when it is missing or not a string.
std::string MemberText(const rtl::TJson& ATodo, std::string_view AName);
// Replaces a member: removes it and appends it again, so a changed member moves to the end.
void ReplaceMember(rtl::TJson& ATodo, const std::string& AName, rtl::TJson AValue);
// After a status change from AOldStatus to the todo's current "status": an open status empties "completedAt";
// a closed one gets the current stamp unless it was closed before and already has one. The member is
// rewritten only when its value changes.
void ApplyCompletedAt(rtl::TJson& ATodo, std::string_view AOldStatus);

// ---- reading and writing --------------------------------------------------------------------------------

enum class TTodoReadResult {
  trOk,         // a JSON object
  trMissing,    // no such file
  trUnreadable, // the file exists but could not be read, or is not UTF-8 (AError says why)
  trNotObject,  // it does not parse, or parses to something other than an object
};

// Reads a todo file: UTF-8 with or without byte-order mark (a leading U+FEFF is dropped too), parsed as JSON.
TTodoReadResult ReadTodoFile(const std::string& APath, rtl::TJson& ATodo, std::string* AError = nullptr);

// The todo layout: two spaces per level, CR LF, one member or element per line, "name": value, no line break
// after the last "}". Strings escape the quotation mark, the backslash and the control characters; everything
// else is written as it is. Invalid UTF-8 is written as U+FFFD.
std::string FormatTodoJson(const rtl::TJson& AValue);
// Compact: no blanks or line breaks; characters below U+0020 and above U+007E as \uXXXX (upper-case hex).
std::string FormatCompactJson(const rtl::TJson& AValue);

// Writes the object to "<id>.json" in the folder (created when missing): byte-order mark, then
// FormatTodoJson, replacing the file atomically. Raises rtl::EInOutError for an id that is not usable and the
// file errors of rtl/Files.h when writing fails.
void SaveTodoJson(std::string_view AId, const rtl::TJson& ATodo, const std::string& ATodoDir);

// Writes a notes file: every line break (CR LF, CR, LF) as CR LF, UTF-8 with byte-order mark, atomically.
void WriteNotesFile(const std::string& APath, std::string_view AContent);
// The text of a file as UTF-8 without byte-order mark; nothing when it cannot be read.
std::optional<std::string> ReadUtf8File(const std::string& APath);

// The later of the last-write times of "<id>.json" and, when it exists, "<id>.md".
std::chrono::system_clock::time_point TodoModifiedTime(std::string_view AId, std::string_view ATodoDir);

}  // namespace zant::tlane
