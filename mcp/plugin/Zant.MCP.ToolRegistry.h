// The registry of the plug-in's MCP tools and the readers of the running call's arguments.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Zant.MCP.HostContract.h"
#include "Zant.MCP.App.WindowUtils.h"
#include "rtl/Cancellation.h"

namespace zant::mcp {

struct TMCPToolParam {
  std::string Name;
  std::string Description;
  TMcpParamType ParamType = mptString;
  bool Required = false;
  std::vector<std::string> EnumValues;  // empty: any value
};

// One tool as the clients see it, with its own work and the run-time rules the call path applies.
class TMCPToolDef {
 public:
  std::string Name;
  std::string Description;
  std::string Title;
  bool ReadOnly = false;
  bool Destructive = false;
  bool Idempotent = false;
  bool OpenWorld = false;
  // Reads or walks files on disk of any size (file_read, text_search): one call may take long, so that the calls
  // of such tools that may run at once are bounded as the open-world ones are.
  bool DiskHeavy = false;
  TMcpReturnType ReturnType = mrtString;
  TMcpToolFunc Func;
  TModalHandler ModalHandler;  // empty: windows that appear during the call are only logged
  bool RefuseIfDialogOpen = false;

  void AddParam(const std::string& AName, const std::string& ADescription, TMcpParamType AType, bool ARequired);
  void AddParam(const std::string& AName, const std::string& ADescription, TMcpParamType AType,
                const std::vector<std::string>& AEnumValues, bool ARequired);
  const std::vector<TMCPToolParam>& Params() const { return FParams; }
  std::vector<std::string> ParamNames() const;
  // Member names of the current thread's arguments that no parameter declares (exact case), in member order.
  std::vector<std::string> UnknownParams() const;
  // Required parameters that the current thread's arguments leave out or give as null, in declaration order. A
  // call without an arguments object lacks them all.
  std::vector<std::string> MissingParams() const;
  std::vector<std::string> RequiredParamNames() const;

 private:
  std::vector<TMCPToolParam> FParams;
};

// Filled while the plug-in registers its tools (one thread), read from any thread afterwards without a lock.
class TToolRegistry {
 public:
  TToolRegistry() = default;
  TToolRegistry(const TToolRegistry&) = delete;
  TToolRegistry& operator=(const TToolRegistry&) = delete;

  // A new, empty definition appended to the registry, which owns it; the caller fills it in.
  TMCPToolDef& Add();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TMCPToolDef& Items(int32_t AIndex) const { return *FItems.at(static_cast<size_t>(AIndex)); }
  // The definition of that tool name, nullptr when none.
  TMCPToolDef* Find(const std::string& AName) const;

 private:
  std::vector<std::unique_ptr<TMCPToolDef>> FItems;
};

// The module's one registry; definitions live as long as the module.
TToolRegistry& ToolRegistry();

// --- the arguments of the tool call running on this thread ------------------------------------------
// Replaces the thread's arguments; empty text or text that is not a JSON object leaves none.
void SetCallArgs(const std::string& AArgsJson);
void ClearCallArgs();
// Whether the thread has an arguments object (tests and the call path).
bool HasCallArgs();
// The cancellation of the tool call running on this thread (nullptr when the call cannot be cancelled), set by
// the call path for the span of the call. A tool that can stop its work sets a handler on it.
void SetCallCancellation(rtl::TCancellation* ACancellation);
rtl::TCancellation* CallCancellation();

inline constexpr int32_t MinInt = std::numeric_limits<int32_t>::min();
inline constexpr int32_t MaxInt = std::numeric_limits<int32_t>::max();

// The argument as text: ADefault when missing or null, JSON text for objects and arrays, else its value.
// An argument that names a file (IsPathParamName) holding NUL or another control character raises
// rtl::EArgumentException, so no tool acts on a path other than the one its text shows.
std::string GetParamStr(const std::string& AName, const std::string& ADefault = {});
// "file", "fileName", "filePath", "path", "sourcePath", "targetPath", "oldPath", "newPath", "project" and
// "package": the names every tool gives its arguments that name files, folders or projects.
bool IsPathParamName(const std::string& AName);
// The readers below raise rtl::EArgumentException with the message the agent sees.
// An empty argument gives ADefault without a range check.
int32_t GetParamInt(const std::string& AName, int32_t ADefault, int32_t AMin = MinInt, int32_t AMax = MaxInt);
int32_t RequireParamInt(const std::string& AName, int32_t AMin = MinInt, int32_t AMax = MaxInt);
// The argument as text; empty or blank raises the missing-value message, for values no tool can act on.
std::string RequireParamStr(const std::string& AName);
int64_t GetParamInt64(const std::string& AName, int64_t ADefault);
bool GetParamBool(const std::string& AName, bool ADefault);

}  // namespace zant::mcp
