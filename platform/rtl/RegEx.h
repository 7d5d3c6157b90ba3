// Regular expressions over PCRE2 in UTF-8 mode with a TRegEx-like interface and a process-wide pattern cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

RTL_EXCEPTION(ERegularExpressionError, Exception);

// A set of options, combined with |.
enum TRegExOption : uint32_t {
  roNone = 0,
  roIgnoreCase = 1u << 0,          // ASCII and Unicode simple case folding
  roMultiLine = 1u << 1,           // ^ and $ at every line start/end
  roExplicitCapture = 1u << 2,     // plain (...) does not capture; only named groups do
  roCompiled = 1u << 3,            // accepted for compatibility; patterns are always JIT-compiled when possible
  roSingleLine = 1u << 4,          // . matches line breaks too
  roIgnorePatternSpace = 1u << 5,  // white space and # comments in the pattern are ignored
  roNotEmpty = 1u << 6,            // an empty string never counts as a match
  roUnicodeProperties = 1u << 7,   // \w, \d, \b and POSIX classes follow Unicode properties instead of ASCII
};
using TRegExOptions = uint32_t;

namespace regex_detail {
struct TCompiled;
struct TSubject;
}  // namespace regex_detail

// One capture group of a match. Index is 1-based and Length counted in UTF-16 code units, as the system counts
// characters; ByteOffset (0-based) and ByteLength address the UTF-8 text. A group that did not take part has
// Success() false, an empty Value and Index 0.
class TGroup {
 public:
  bool Success() const { return FSuccess; }
  const std::string& Value() const { return FValue; }
  size_t Index() const { return FIndex; }
  size_t Length() const { return FLength; }
  size_t ByteOffset() const { return FByteOffset; }
  size_t ByteLength() const { return FValue.size(); }

 private:
  friend class TMatch;
  bool FSuccess = false;
  std::string FValue;
  size_t FIndex = 0;
  size_t FLength = 0;
  size_t FByteOffset = 0;
};

// Groups of a match: number 0 is the whole match, Count() includes it.
class TGroupCollection {
 public:
  size_t Count() const { return FGroups.size(); }
  // Raises ERegularExpressionError for a number or name the pattern does not have.
  const TGroup& operator[](size_t number) const;
  const TGroup& operator[](std::string_view name) const;
  bool TryGetNamedGroup(std::string_view name, TGroup& group) const;
  auto begin() const { return FGroups.begin(); }
  auto end() const { return FGroups.end(); }

 private:
  friend class TMatch;
  std::vector<TGroup> FGroups;
  std::shared_ptr<const regex_detail::TCompiled> FPattern;
};

class TMatch {
 public:
  TMatch() = default;

  bool Success() const { return FGroups.Count() > 0 && FGroups.FGroups[0].Success(); }
  const std::string& Value() const;
  size_t Index() const;
  size_t Length() const;
  size_t ByteOffset() const;
  size_t ByteLength() const;
  const TGroupCollection& Groups() const { return FGroups; }
  // The next match after this one in the same input (an empty match moves on by one character); a failed match
  // when there is none.
  TMatch NextMatch() const;

 private:
  friend class TRegEx;
  static TMatch Search(const std::shared_ptr<const regex_detail::TCompiled>& pattern,
                       const std::shared_ptr<const regex_detail::TSubject>& subject, size_t startByte,
                       bool afterEmptyMatch);
  TGroupCollection FGroups;
  std::shared_ptr<const regex_detail::TSubject> FSubject;
  size_t FEndByte = 0;
};

using TMatchCollection = std::vector<TMatch>;
using TMatchEvaluator = std::function<std::string(const TMatch&)>;

// A compiled pattern. Line breaks are LF, CR or CR LF. Invalid UTF-8 in the input never matches but does not raise.
// Compiled patterns are shared through a bounded process-wide cache; a TRegEx may be used from several threads.
class TRegEx {
 public:
  // Raises ERegularExpressionError "Error in regular expression at offset N: <PCRE2 message>" for a bad pattern.
  explicit TRegEx(std::string_view pattern, TRegExOptions options = roNone);

  bool IsMatch(const std::string& input) const;
  // As IsMatch, for many short inputs in a row (the lines of a file): the input is matched where it lies and the
  // thread's match data is reused.
  bool IsMatchIn(std::string_view input) const;
  TMatch Match(const std::string& input) const;
  TMatchCollection Matches(const std::string& input) const;
  // Replacement text: $0 or $& the match, $1..$99 a group, ${name} or ${12} a group, $$ a dollar sign. A group that
  // did not take part gives ""; a reference to a group the pattern lacks stays as written. count < 0 replaces all.
  std::string Replace(const std::string& input, std::string_view replacement, int count = -1) const;
  std::string Replace(const std::string& input, const TMatchEvaluator& evaluator, int count = -1) const;
  // The parts between matches, empty ones included; count > 0 gives at most count parts, the last holding the rest.
  std::vector<std::string> Split(const std::string& input, int count = 0) const;

  static bool IsMatch(const std::string& input, std::string_view pattern, TRegExOptions options = roNone);
  static TMatch Match(const std::string& input, std::string_view pattern, TRegExOptions options = roNone);
  static TMatchCollection Matches(const std::string& input, std::string_view pattern, TRegExOptions options = roNone);
  static std::string Replace(const std::string& input, std::string_view pattern, std::string_view replacement,
                             TRegExOptions options = roNone);
  static std::string Replace(const std::string& input, std::string_view pattern, const TMatchEvaluator& evaluator,
                             TRegExOptions options = roNone);
  static std::vector<std::string> Split(const std::string& input, std::string_view pattern,
                                        TRegExOptions options = roNone);
  // The text with every character that has a meaning in a pattern escaped, so it matches literally.
  static std::string Escape(std::string_view text);

  // Cache figures for tests and diagnostics.
  static size_t CacheSize();
  static constexpr size_t kCacheCapacity = 256;

 private:
  std::shared_ptr<const regex_detail::TCompiled> FPattern;
};

}  // namespace rtl
ZANT_PLATFORM_END
