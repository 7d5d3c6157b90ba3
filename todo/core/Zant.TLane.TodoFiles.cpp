// Todo files: names, ids, values, reading and the one layout every writer uses.
#include "Zant.TLane.TodoFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "rtl/DateTime.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Paths.h"

namespace zant::tlane {
namespace {

constexpr std::string_view kJsonExt = ".json";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Call only after HasJsonExt said yes: for a name shorter than the extension the subtraction would
// wrap around.
std::string_view StemOf(std::string_view AFileName) {
  return AFileName.substr(0, AFileName.size() - kJsonExt.size());
}

// Case matters here: "A0001.JSON" does not count.
bool HasJsonExt(std::string_view AFileName) {
  return AFileName.size() >= kJsonExt.size() && AFileName.substr(AFileName.size() - kJsonExt.size()) == kJsonExt;
}

std::string FileNameOf(std::string_view APath) {
  const size_t slash = APath.rfind('/');
  return std::string(slash == std::string_view::npos ? APath : APath.substr(slash + 1));
}

// Gives the spelling of the list, not the caller's: "Open" becomes "open". Without a match the
// result is nullopt.
std::optional<std::string> Normalized(std::string_view AValue, const std::vector<std::string>& AValues) {
  for (const std::string& value : AValues)
    if (rtl::SameText(value, AValue)) return value;
  return std::nullopt;
}

// ---- writers ----

void AppendHex4(std::string& AOut, unsigned AUnit) {
  static const char* const kHex = "0123456789ABCDEF";
  AOut += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) AOut += kHex[(AUnit >> shift) & 0xF];
}

void AppendPrettyString(std::string& AOut, const std::string& AText) {
  // Invalid UTF-8 takes a round trip through UTF-16 so that the output is valid text; valid text
  // is used unchanged.
  const std::string fixed = rtl::IsValidUtf8(AText) ? AText : rtl::Utf16ToUtf8(rtl::Utf8ToUtf16(AText));
  AOut += '"';
  // Unsigned, because bytes of multi-byte characters are 0x80 and above: as negative values they
  // would pass the test for control characters below.
  for (unsigned char c : fixed) {
    switch (c) {
      case '"': AOut += "\\\""; break;
      case '\\': AOut += "\\\\"; break;
      case '\b': AOut += "\\b"; break;
      case '\t': AOut += "\\t"; break;
      case '\n': AOut += "\\n"; break;
      case '\f': AOut += "\\f"; break;
      case '\r': AOut += "\\r"; break;
      default:
        // Other control characters would make the file unreadable for every JSON reader.
        if (c < 0x20) AppendHex4(AOut, c);
        else AOut += static_cast<char>(c);
    }
  }
  AOut += '"';
}

void AppendCompactString(std::string& AOut, const std::string& AText) {
  AOut += '"';
  for (char16_t unit : rtl::Utf8ToUtf16(AText)) {
    if (unit == u'"') AOut += "\\\"";
    else if (unit == u'\\') AOut += "\\\\";
    else if (unit < 0x20 || unit > 0x7E) AppendHex4(AOut, unit);
    else AOut += static_cast<char>(unit);
  }
  AOut += '"';
}

void AppendScalar(std::string& AOut, const rtl::TJson& AValue) {
  if (AValue.is_null()) AOut += "null";
  else if (AValue.is_boolean()) AOut += AValue.get<bool>() ? "true" : "false";
  else AOut += AValue.dump();  // numbers
}

// Writes no indent before its own first line, since that continues the line of the key or follows
// the indent the caller wrote. ALevel is the depth of the closing bracket, two spaces per level;
// members sit one level deeper. An empty object or array still takes two lines.
void AppendPretty(std::string& AOut, const rtl::TJson& AValue, int ALevel) {
  const std::string indent(static_cast<size_t>(ALevel) * 2, ' ');
  const std::string inner(static_cast<size_t>(ALevel + 1) * 2, ' ');
  if (AValue.is_object()) {
    AOut += "{\r\n";
    size_t i = 0;
    for (auto it = AValue.begin(); it != AValue.end(); ++it, ++i) {
      AOut += inner;
      AppendPrettyString(AOut, it.key());
      AOut += ": ";
      AppendPretty(AOut, it.value(), ALevel + 1);
      if (i + 1 < AValue.size()) AOut += ',';
      AOut += "\r\n";
    }
    AOut += indent + "}";
  } else if (AValue.is_array()) {
    AOut += "[\r\n";
    for (size_t i = 0; i < AValue.size(); ++i) {
      AOut += inner;
      AppendPretty(AOut, AValue[i], ALevel + 1);
      if (i + 1 < AValue.size()) AOut += ',';
      AOut += "\r\n";
    }
    AOut += indent + "]";
  } else if (AValue.is_string()) {
    AppendPrettyString(AOut, AValue.get_ref<const std::string&>());
  } else {
    AppendScalar(AOut, AValue);
  }
}

void AppendCompact(std::string& AOut, const rtl::TJson& AValue) {
  if (AValue.is_object()) {
    AOut += '{';
    bool first = true;
    for (auto it = AValue.begin(); it != AValue.end(); ++it) {
      if (!first) AOut += ',';
      first = false;
      AppendCompactString(AOut, it.key());
      AOut += ':';
      AppendCompact(AOut, it.value());
    }
    AOut += '}';
  } else if (AValue.is_array()) {
    AOut += '[';
    for (size_t i = 0; i < AValue.size(); ++i) {
      if (i) AOut += ',';
      AppendCompact(AOut, AValue[i]);
    }
    AOut += ']';
  } else if (AValue.is_string()) {
    AppendCompactString(AOut, AValue.get_ref<const std::string&>());
  } else {
    AppendScalar(AOut, AValue);
  }
}

std::string ToCrLf(std::string_view AText) {
  std::string out;
  out.reserve(AText.size() + AText.size() / 16);
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '\r') {
      out += "\r\n";
      // Skips the second half of an existing CR LF pair, which would otherwise yield two line
      // ends. A lone CR or LF also becomes one CR LF.
      if (i + 1 < AText.size() && AText[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// ---- folder, names and ids ----

std::string TodoFolderOf(std::string_view AProjectDir) {
  // An empty result stands for "no project"; ListJsonFiles answers it with an empty list.
  if (AProjectDir.empty()) return {};
  return rtl::IncludeTrailingPathDelimiter(AProjectDir) + std::string(kTodoFolderName);
}

bool IsTodoFile(std::string_view APath) {
  const std::string name = FileNameOf(APath);
  if (!HasJsonExt(name)) return false;
  const std::string_view stem = StemOf(name);
  return !stem.empty() && stem.front() != '_' && stem.find('~') == std::string_view::npos;
}

bool IsUsableTodoId(std::string_view AId) {
  if (AId.empty()) return false;
  for (unsigned char c : AId) {
    if (c < 0x20) return false;
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

namespace {

// The IDE's file system ignores letter case: an existing file whose name differs only in case is that file.
std::string ResolvedPath(std::string_view ATodoDir, std::string_view AId, std::string_view AExt) {
  if (!IsUsableTodoId(AId)) return {};
  std::string path = rtl::IncludeTrailingPathDelimiter(ATodoDir) + std::string(AId) + std::string(AExt);
  if (rtl::FileExists(path)) return path;
  std::string found = win::FindFileIgnoringCase(path);
  // With no match the path keeps the caller's spelling, so a new file is created under exactly
  // that name.
  return found.empty() || !rtl::FileExists(found) ? path : found;
}

}  // namespace

std::string TodoFilePath(std::string_view ATodoDir, std::string_view AId) {
  return ResolvedPath(ATodoDir, AId, kJsonExt);
}

std::string NotesFilePath(std::string_view ATodoDir, std::string_view AId) { return ResolvedPath(ATodoDir, AId, ".md"); }

std::vector<std::string> ListJsonFiles(const std::string& ATodoDir) {
  std::vector<std::string> names;
  if (ATodoDir.empty() || !rtl::DirectoryExists(ATodoDir)) return names;
  std::error_code error;
  std::filesystem::directory_iterator it(ATodoDir, error), end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code kindError;
    // An entry that is no regular file, or whose kind cannot be determined, is skipped without
    // failing the listing.
    if (!it->is_regular_file(kindError)) continue;
    std::string name = it->path().filename().string();
    if (HasJsonExt(name)) names.push_back(std::move(name));
  }
  // Covers both opening the folder and stepping through it. Raising matters because a partial list
  // would let NextTodoId hand out an id already in use.
  if (error) throw rtl::EInOutError(rtl::Format("Cannot list \"%s\": %s", ATodoDir, error.message()));
  // Directory order differs between file systems; every reader sees the same order this way.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListTodoFiles(const std::string& ATodoDir) {
  std::vector<std::string> names = ListJsonFiles(ATodoDir);
  // A name that is no usable id (possible on this file system, never on the IDE's) cannot be loaded either.
  std::erase_if(names, [](const std::string& name) { return !IsTodoFile(name) || !IsUsableTodoId(StemOf(name)); });
  return names;
}

std::string TodoIdOfFile(std::string_view AFileName) {
  const std::string name = FileNameOf(AFileName);
  return HasJsonExt(name) ? std::string(StemOf(name)) : name;
}

std::string NextTodoId(const std::string& ATodoDir) {
  // Starting from 0 keeps ids positive whatever numbers the names hold.
  int64_t highest = 0;
  for (const std::string& name : ListJsonFiles(ATodoDir)) {
    const std::string_view stem = StemOf(name);
    int32_t number = 0;
    // The number is read as 32 bits; names whose rest does not parse are ignored.
    if (stem.size() >= 2 && stem[0] == 'A' && rtl::TryStrToInt(stem.substr(1), number) && number > highest)
      highest = number;
  }
  // Gaps are not refilled: A0001 and A0003 lead to A0004. Four digits are the minimum, so A9999 is
  // followed by A10000. The sum is 64-bit and cannot overflow.
  return rtl::Format("A%.4d", highest + 1);
}

// ---- values ----

const std::vector<std::string>& TodoStatuses() {
  static const std::vector<std::string> statuses = {"open", "tbd", "in_progress", "testing",
                                                    "done", "cancelled", "deferred", "ext"};
  return statuses;
}

const std::vector<std::string>& TodoPriorities() {
  static const std::vector<std::string> priorities = {"critical", "high", "normal", "low"};
  return priorities;
}

std::optional<std::string> NormalizeStatus(std::string_view AValue) { return Normalized(AValue, TodoStatuses()); }

std::optional<std::string> NormalizePriority(std::string_view AValue) { return Normalized(AValue, TodoPriorities()); }

// Ignores case, so it also works on a status that has not been through NormalizeStatus.
bool IsClosedStatus(std::string_view AStatus) {
  return rtl::SameText(AStatus, "done") || rtl::SameText(AStatus, "cancelled");
}

// The quoted parts are literals, so "T" and ":" are not taken as format characters. Minutes are
// "nn" because "mm" is the month.
std::string NowStamp() { return rtl::FormatDateTime("yyyy-mm-dd\"T\"hh\":\"nn\":\"ss", rtl::Now()); }

// ---- the todo object ----

std::string MemberText(const rtl::TJson& ATodo, std::string_view AName) { return rtl::JsonGetStr(ATodo, AName); }

void ReplaceMember(rtl::TJson& ATodo, const std::string& AName, rtl::TJson AValue) {
  // Erasing first adds the member anew instead of overwriting it in place; in an object that keeps
  // insertion order it moves to the end.
  ATodo.erase(AName);
  ATodo[AName] = std::move(AValue);
}

// Call after the new status is in ATodo, passing the previous one. From "open" to "done" stamps
// the current time, "done" to "cancelled" keeps an existing stamp, and any status that is not
// closed empties it.
void ApplyCompletedAt(rtl::TJson& ATodo, std::string_view AOldStatus) {
  const std::string current = MemberText(ATodo, "completedAt");
  std::string wanted = current;
  if (!IsClosedStatus(MemberText(ATodo, "status"))) wanted.clear();
  else if (!IsClosedStatus(AOldStatus) || current.empty()) wanted = NowStamp();
  const bool present = ATodo.contains("completedAt") && ATodo["completedAt"].is_string();
  // An unchanged text member is left alone, so it is not moved; a missing or non-text one is
  // written even when the value is empty.
  if (!present || wanted != current) ReplaceMember(ATodo, "completedAt", wanted);
}

// ---- reading and writing ----

TTodoReadResult ReadTodoFile(const std::string& APath, rtl::TJson& ATodo, std::string* AError) {
  // ATodo changes only on trOk, and AError, which may be null, is set only for trUnreadable. A
  // file that vanishes between this test and the read still counts as missing, through the first
  // catch below.
  if (APath.empty() || !rtl::FileExists(APath)) return TTodoReadResult::trMissing;
  std::string text;
  try {
    text = rtl::ReadFileBytes(APath);
  } catch (const rtl::EFileNotFoundException&) {
    return TTodoReadResult::trMissing;
  } catch (const std::exception& e) {
    if (AError) *AError = e.what();
    return TTodoReadResult::trUnreadable;
  }
  if (text.starts_with(kBom)) text.erase(0, kBom.size());
  if (!rtl::IsValidUtf8(text)) {
    if (AError) *AError = "No mapping for the Unicode character exists in the target multi-byte code page";
    return TTodoReadResult::trUnreadable;
  }
  // Drops a second byte order mark, in case the text began with two.
  if (text.starts_with(kBom)) text.erase(0, kBom.size());
  rtl::TJson value;
  if (!rtl::JsonTryParse(text, value) || !value.is_object()) return TTodoReadResult::trNotObject;
  ATodo = std::move(value);
  return TTodoReadResult::trOk;
}

std::string FormatTodoJson(const rtl::TJson& AValue) {
  std::string out;
  AppendPretty(out, AValue, 0);
  return out;
}

std::string FormatCompactJson(const rtl::TJson& AValue) {
  std::string out;
  AppendCompact(out, AValue);
  return out;
}

void SaveTodoJson(std::string_view AId, const rtl::TJson& ATodo, const std::string& ATodoDir) {
  // Resolved first, so an unusable id raises before any folder is created. A file whose name
  // differs only in case is the one overwritten.
  const std::string path = TodoFilePath(ATodoDir, AId);
  if (path.empty()) throw rtl::EInOutError(rtl::Format("Invalid todo id \"%s\"", AId));
  if (!rtl::ForceDirectories(ATodoDir))
    throw rtl::EInOutError(rtl::Format("Cannot create the folder \"%s\"", ATodoDir));
  rtl::WriteTextFileAtomic(path, FormatTodoJson(ATodo), true);
  // What a writer that died mid-write left here goes with the next write.
  rtl::RemoveStaleTempFiles(ATodoDir);
}

// Unlike SaveTodoJson, it neither creates the folder nor rejects an empty path, which is what
// NotesFilePath returns for an unusable id.
void WriteNotesFile(const std::string& APath, std::string_view AContent) {
  rtl::WriteTextFileAtomic(APath, ToCrLf(AContent), true);
  rtl::RemoveStaleTempFiles(rtl::ExtractFileDir(APath));
}

// Every failure gives nullopt, while an empty file gives an empty string. The bytes are not
// checked for valid UTF-8, as ReadTodoFile does.
std::optional<std::string> ReadUtf8File(const std::string& APath) {
  if (APath.empty()) return std::nullopt;
  try {
    std::string text = rtl::ReadFileBytes(APath);
    if (text.starts_with(kBom)) text.erase(0, kBom.size());
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::chrono::system_clock::time_point TodoModifiedTime(std::string_view AId, std::string_view ATodoDir) {
  auto stamp = rtl::FileLastWriteTime(TodoFilePath(ATodoDir, AId));
  const std::string notes = NotesFilePath(ATodoDir, AId);
  if (!notes.empty() && rtl::FileExists(notes)) stamp = std::max(stamp, rtl::FileLastWriteTime(notes));
  return stamp;
}

}  // namespace zant::tlane
