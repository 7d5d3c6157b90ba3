// JSON over nlohmann::ordered_json (member order kept): parsing with positioned errors, output, files, typed getters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rtl/Exception.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

using TJson = nlohmann::ordered_json;

// Bad JSON text. Line and Column are 1-based (Column counts characters of the line), Position is the 1-based byte
// position of the character where parsing stopped (one past the end when the text ended too early).
class EJsonError : public Exception {
 public:
  explicit EJsonError(std::string message = {}, size_t line = 0, size_t column = 0, size_t position = 0)
      : Exception(std::move(message)), FLine(line), FColumn(column), FPosition(position) {}
  const char* ClassName() const noexcept override { return "EJsonError"; }
  size_t Line() const noexcept { return FLine; }
  size_t Column() const noexcept { return FColumn; }
  size_t Position() const noexcept { return FPosition; }

 private:
  size_t FLine;
  size_t FColumn;
  size_t FPosition;
};

// Nesting deeper than this is refused: output and copies of a DOM recurse once per level.
constexpr size_t kJsonMaxDepth = 1000;

// Parses one JSON value (a leading UTF-8 BOM is skipped, trailing white space allowed). Raises EJsonError
// "Invalid JSON at line L, column C (position P): <reason>" on bad text, trailing garbage or excessive nesting.
// A string's escape of a lone UTF-16 surrogate ("\ud800" without its pair), valid JSON that names no character, is
// read as U+FFFD, as a UTF-8 encoder writes such a half.
TJson JsonParse(std::string_view text);
// As JsonParse without raising; on failure returns false, leaves out untouched and puts the message in error.
bool JsonTryParse(std::string_view text, TJson& out, std::string* error = nullptr);

// Reads a JSON file in UTF-8 (with or without BOM) or UTF-16 with BOM. Read failures raise the file errors of
// rtl/Files.h; bad content raises EJsonError whose message starts with "Invalid JSON in \"<path>\"".
TJson JsonLoadFile(const std::string& path);

// Compact, or indented with two spaces and LF line breaks; UTF-8 without BOM, non-ASCII characters unescaped.
// Invalid UTF-8 inside strings becomes U+FFFD instead of raising.
std::string JsonToString(const TJson& value, bool indented = false);
// Appends s as a JSON string exactly as the compact JsonToString writes it, without building a JSON value. Room for
// reserveAfter more bytes is reserved with it, so that what the caller appends next needs no new buffer.
void JsonAppendString(std::string& out, std::string_view s, size_t reserveAfter = 0);
// Whether text is a JSON object exactly as the compact JsonToString writes what JsonParse makes of it, so that
// JsonToString(JsonParse(text)) == text: no white space, strings escaped as JsonAppendString escapes them (and
// well-formed UTF-8), numbers as written back, no key twice in one object, nesting within kJsonMaxDepth. Checks in one
// pass without building a value; anything else (other JSON, or not JSON at all) gives false.
bool JsonIsCompactObject(std::string_view text);
// The code that wrote an object text in that form says so on the calling thread, so that a later reader on the same
// thread (the MCP transport, which sends such an answer as it is) need not check it again. Only the text at exactly
// that address and of that size counts, and only once: a copied, changed or other text is checked as any other.
void JsonVouchCompact(std::string_view text);
// Whether text is the one vouched for on this thread; the vouch is used up either way.
bool JsonTakeVouch(std::string_view text);
// Writes JsonToString(value, indented) atomically (see WriteFileAtomic).
void JsonSaveFile(const std::string& path, const TJson& value, bool indented = true);

// Members of an object by key; each returns def when obj is not an object, the key is missing or the member has
// another type. None of them raises.
std::string JsonGetStr(const TJson& obj, std::string_view key, const std::string& def = {});
// Integers, and floating-point numbers with a whole value inside the range of int64_t.
int64_t JsonGetInt(const TJson& obj, std::string_view key, int64_t def = 0);
double JsonGetFloat(const TJson& obj, std::string_view key, double def = 0.0);
bool JsonGetBool(const TJson& obj, std::string_view key, bool def = false);
// The member when it is an array / object, else a shared empty one.
const TJson& JsonGetArray(const TJson& obj, std::string_view key);
const TJson& JsonGetObject(const TJson& obj, std::string_view key);

}  // namespace rtl
ZANT_PLATFORM_END
