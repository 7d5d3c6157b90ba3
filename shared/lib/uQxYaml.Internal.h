// Helpers shared by the parts of the YAML library; not for its users.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "uQxYaml.h"

namespace zant::yaml::detail {

void AppendUtf8(std::string& AOut, char32_t ACode);

// Trimming removes the characters up to code 32 from both ends.
std::string_view Trim(std::string_view AText) noexcept;

// ISO 8601 text of a date: in UTC ending in "Z", or taken as local time with the local offset.
std::string DateTimeToIso(TqxYamlDateTime AValue, bool AUTC);
// Reads the ISO 8601 forms of rtl::TryISO8601ToDate (a text without zone is UTC) into UTC or local time; false when
// the text is no such date.
bool IsoToDateTime(std::string_view AText, bool AReturnUTC, TqxYamlDateTime& AResult);

// While one lives, the nodes made on this thread, and what they hold, come from one store for the document being
// read (a parse inside a parse uses the store already open); the store goes with the last of its nodes.
class TStoreScope {
 public:
  TStoreScope();
  ~TStoreScope();
  TStoreScope(const TStoreScope&) = delete;
  TStoreScope& operator=(const TStoreScope&) = delete;

 private:
  bool FOpened = false;
};

// Whether ANode is the node operator new has just taken from a store (asked once, by the node's constructor).
bool TakeNewInStore(const void* ANode) noexcept;

// Releases a record when leaving a scope, also by an exception.
struct TReleaseOnExit {
  TqxYamlRec& Rec;
  ~TReleaseOnExit() { Rec.ReleaseTemp(); }
};

[[noreturn]] void RaiseInvalidCast();
[[noreturn]] void RaiseNotFound();

// The kind the reader gives a plain scalar text (and its value when a float), without making a node.
TqxYamlType PlainScalarType(std::string_view AText, double* AFloat = nullptr) noexcept;

// Whether the emitter writes the string in quotes.
bool NeedsQuotes(std::string_view AText) noexcept;

// Direct access to a mapping's entries for the writers.
struct TAccess {
  static size_t Count(const TqxYamlMap& AMap) noexcept { return AMap.FChildren.size(); }
  static std::string_view Key(const TqxYamlMap& AMap, size_t AIndex) noexcept { return AMap.FChildren[AIndex].Key; }
  static const TqxYamlBase& Node(const TqxYamlMap& AMap, size_t AIndex) noexcept {
    return *AMap.FChildren[AIndex].Node;
  }
};

// Writers behind ToYamlString and ToYamlFlow, appending to one buffer.
void WriteBlock(const TqxYamlBase& ANode, int32_t AIndent, std::string& AOut);
void WriteFlow(const TqxYamlBase& ANode, std::string& AOut);

}  // namespace zant::yaml::detail
