// Tool definitions, the registry and the per-thread arguments of the running call.
#include "Zant.MCP.ToolRegistry.h"

#include <memory>

#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/ModuleTls.h"
#include "rtl/Strings.h"

namespace zant::mcp {

// Holds each tool's declared parameters and answers questions about the arguments of the call
// running on the calling thread. SetCallArgs parses the call's JSON into a thread-local object;
// UnknownParams, MissingParams and the GetParam and RequireParam readers all look at that one
// object, so they must run on the thread that set it, before ClearCallArgs. The typed readers take
// their text through GetParamStr, which gives them one treatment of missing, null and path values,
// and then trim and convert it. A value that cannot be used leaves as rtl::EArgumentException.
void TMCPToolDef::AddParam(const std::string& AName, const std::string& ADescription, TMcpParamType AType,
                           bool ARequired) {
  AddParam(AName, ADescription, AType, {}, ARequired);
}

void TMCPToolDef::AddParam(const std::string& AName, const std::string& ADescription, TMcpParamType AType,
                           const std::vector<std::string>& AEnumValues, bool ARequired) {
  FParams.push_back(TMCPToolParam{AName, ADescription, AType, ARequired, AEnumValues});
}

std::vector<std::string> TMCPToolDef::ParamNames() const {
  std::vector<std::string> names;
  names.reserve(FParams.size());
  for (const auto& p : FParams) names.push_back(p.Name);
  return names;
}

namespace {

// Null means that the call brought no arguments object, which is not the same as an empty one:
// after "{}" HasCallArgs is true, though the readers give their defaults in both cases.
thread_local std::unique_ptr<rtl::TJson> tCallArgs ZANT_MODULE_TLS;
// Not owned: whoever sets it has to set nullptr again before the object dies, or CallCancellation
// would hand out a dangling pointer on this thread.
thread_local rtl::TCancellation* tCallCancellation ZANT_MODULE_TLS = nullptr;

const rtl::TJson* CallArgs() { return tCallArgs.get(); }

}  // namespace

void SetCallCancellation(rtl::TCancellation* ACancellation) { tCallCancellation = ACancellation; }
rtl::TCancellation* CallCancellation() { return tCallCancellation; }

std::vector<std::string> TMCPToolDef::UnknownParams() const {
  std::vector<std::string> unknown;
  const rtl::TJson* args = CallArgs();
  if (!args) return unknown;
  // Only top-level members are compared; names inside a nested object or array are not looked at.
  for (const auto& item : args->items()) {
    bool declared = false;
    for (const auto& p : FParams) {
      if (p.Name == item.key()) {
        declared = true;
        break;
      }
    }
    if (!declared) unknown.push_back(item.key());
  }
  return unknown;
}

std::vector<std::string> TMCPToolDef::MissingParams() const {
  std::vector<std::string> missing;
  const rtl::TJson* args = CallArgs();
  for (const auto& p : FParams) {
    if (!p.Required) continue;
    // Without arguments this is a default iterator that must not be compared or dereferenced; the
    // test of args on the next line comes first and keeps it untouched.
    const auto it = args ? args->find(p.Name) : rtl::TJson::const_iterator();
    if (!args || it == args->end() || it->is_null()) missing.push_back(p.Name);
  }
  return missing;
}

std::vector<std::string> TMCPToolDef::RequiredParamNames() const {
  std::vector<std::string> names;
  for (const auto& p : FParams)
    if (p.Required) names.push_back(p.Name);
  return names;
}

TMCPToolDef& TToolRegistry::Add() {
  // The vector holds pointers, so its growth moves only those: references returned here and
  // pointers from Find stay valid across later calls of Add.
  FItems.push_back(std::make_unique<TMCPToolDef>());
  return *FItems.back();
}

TMCPToolDef* TToolRegistry::Find(const std::string& AName) const {
  // Exact case, in order of registration. Add does not look for duplicates, so of two definitions
  // with one name the first is found.
  for (const auto& def : FItems)
    if (def->Name == AName) return def.get();
  return nullptr;
}

TToolRegistry& ToolRegistry() {
  static TToolRegistry registry;
  return registry;
}

void SetCallArgs(const std::string& AArgsJson) {
  // Dropped before parsing, so that text which fails to parse, or a JSON value such as [1], cannot
  // leave the previous call's arguments in place.
  tCallArgs.reset();
  if (AArgsJson.empty()) return;
  rtl::TJson parsed;
  if (rtl::JsonTryParse(AArgsJson, parsed) && parsed.is_object())
    tCallArgs = std::make_unique<rtl::TJson>(std::move(parsed));
}

void ClearCallArgs() { tCallArgs.reset(); }

bool HasCallArgs() { return tCallArgs != nullptr; }

bool IsPathParamName(const std::string& AName) {
  static const char* const kNames[] = {"file",     "fileName", "filePath", "path",    "sourcePath",
                                       "targetPath", "oldPath", "newPath",  "project", "package"};
  for (const char* name : kNames)
    if (AName == name) return true;
  return false;
}

namespace {

// No path holds NUL (the system would read the name only up to it) nor, as Windows has it, another control
// character: such a path names another file than the text shows, or none.
void CheckPathText(const std::string& AName, const std::string& AText) {
  // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there and count as a
  // control character. A tab is reported as U+0009.
  for (char c : AText)
    if (static_cast<unsigned char>(c) < 0x20)
      throw rtl::EArgumentException(rtl::Format(
          "Invalid value for \"%s\": a path cannot hold the character U+%.4X - nothing was done.", AName,
          static_cast<unsigned>(static_cast<unsigned char>(c))));
}

}  // namespace

std::string GetParamStr(const std::string& AName, const std::string& ADefault) {
  const rtl::TJson* args = CallArgs();
  if (!args) return ADefault;
  auto it = args->find(AName);
  if (it == args->end() || it->is_null()) return ADefault;
  // A JSON number or boolean becomes its text, so 42 and "42" reach the typed readers alike.
  std::string text = it->is_string() ? it->get<std::string>() : rtl::JsonToString(*it);
  // Checks only what the call supplied; ADefault has been returned by now without this check.
  if (IsPathParamName(AName)) CheckPathText(AName, text);
  return text;
}

namespace {

std::string TrimmedParam(const std::string& AName) { return rtl::Trim(GetParamStr(AName)); }

[[noreturn]] void RaiseNotWhole(const std::string& AName, const std::string& AText) {
  throw rtl::EArgumentException(
      rtl::Format("Invalid value for \"%s\": \"%s\" - expected a whole number.", AName, AText));
}

[[noreturn]] void RaiseMissing(const std::string& AName) {
  throw rtl::EArgumentException(rtl::Format("Missing value for \"%s\" - this parameter is required.", AName));
}

std::string RangeText(int32_t AMin, int32_t AMax) {
  // CheckedInt comes here only when at least one bound is set, so an open lower bound implies a
  // real upper one. A range of 1 to MaxInt reads "at least 1".
  if (AMin == MinInt) return rtl::Format("at most %d", AMax);
  if (AMax == MaxInt) return rtl::Format("at least %d", AMin);
  return rtl::Format("between %d and %d", AMin, AMax);
}

int32_t CheckedInt(const std::string& AName, const std::string& AText, int32_t AMin, int32_t AMax) {
  int32_t value = 0;
  if (!rtl::TryStrToInt(AText, value)) RaiseNotWhole(AName, AText);
  if ((AMin != MinInt || AMax != MaxInt) && (value < AMin || value > AMax))
    throw rtl::EArgumentException(
        rtl::Format("Invalid value for \"%s\": %d - must be %s.", AName, value, RangeText(AMin, AMax)));
  return value;
}

}  // namespace

int32_t GetParamInt(const std::string& AName, int32_t ADefault, int32_t AMin, int32_t AMax) {
  const std::string text = TrimmedParam(AName);
  if (text.empty()) return ADefault;
  return CheckedInt(AName, text, AMin, AMax);
}

int32_t RequireParamInt(const std::string& AName, int32_t AMin, int32_t AMax) {
  const std::string text = TrimmedParam(AName);
  if (text.empty()) RaiseMissing(AName);
  return CheckedInt(AName, text, AMin, AMax);
}

std::string RequireParamStr(const std::string& AName) {
  std::string text = GetParamStr(AName);
  // Blankness is judged on a trimmed copy, but the text goes back untrimmed: spaces around a real
  // value are kept.
  if (rtl::Trim(text).empty()) RaiseMissing(AName);
  return text;
}

int64_t GetParamInt64(const std::string& AName, int64_t ADefault) {
  const std::string text = TrimmedParam(AName);
  if (text.empty()) return ADefault;
  int64_t value = 0;
  if (!rtl::TryStrToInt64(text, value)) RaiseNotWhole(AName, text);
  return value;
}

bool GetParamBool(const std::string& AName, bool ADefault) {
  const std::string text = TrimmedParam(AName);
  // Lower case serves the comparison only, so " Yes " counts as true; the error message quotes the
  // trimmed text in its own case.
  const std::string lower = rtl::LowerCase(text);
  if (lower.empty()) return ADefault;
  if (lower == "true" || lower == "1" || lower == "yes") return true;
  if (lower == "false" || lower == "0" || lower == "no") return false;
  throw rtl::EArgumentException(
      rtl::Format("Invalid value for \"%s\": \"%s\" - expected true or false.", AName, text));
}

}  // namespace zant::mcp
