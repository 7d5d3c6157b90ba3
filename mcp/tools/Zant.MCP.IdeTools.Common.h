// What the IDE tools share: a JSON answer built on the main thread, the tail slice of a line list, and the
// text of an exception.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "Zant.MCP.HostContract.h"
#include "rtl/Interface.h"
#include "rtl/Json.h"
#include "toolsapi/ToolsAPI.h"

namespace zant::mcp {

// The exception's message.
std::string ExceptionText(const std::exception& AError);

// Runs ABody on the main thread with an empty answer object; the body fills it, or sets the error text (the
// answer is then dropped). An exception of the body drops the answer and becomes "Error: " + its message.
// Returns the compact JSON text, or ToolErrorResult of the error.
using TJsonBody = std::function<void(rtl::TJson& AJson, std::string& AError)>;
TMcpToolResult JsonOnMainThread(const TJsonBody& ABody);

// The newest lines of a list, oldest first: ALimit lines (0 = all) ending AOffset lines before the newest.
struct TTailSlice {
  int64_t Start = 0;
  int64_t End = 0;
  bool HasMore() const { return Start >= 1; }
  int64_t Count() const { return End - Start; }
};
TTailSlice TailSlice(int64_t ACount, int64_t ALimit, int64_t AOffset);
// The lines of the slice as a JSON array.
rtl::TJson SliceLines(const std::vector<std::string>& ALines, const TTailSlice& ASlice);

}  // namespace zant::mcp

namespace ota {
struct IOTAToDoServices;
}

namespace zant::mcp {

// Main thread. Opens the IDE's To-Do list window when none exists (the focus goes back to the form that had
// it), then has the To-Do services collect the list again.
void ShowIdeTodoList(const rtl::IntfPtr<ota::IOTAToDoServices>& AServices);

}  // namespace zant::mcp

namespace ota {
struct IOTAToDoItem;
}

namespace zant::mcp {

// The text tools over one To-Do item (main thread): the services, the list prepared, the index checked; then
// AAction's answer. Every refusal and exception becomes ErrorTextResult.
using TToDoItemAction = std::function<TMcpToolResult(const rtl::IntfPtr<ota::IOTAToDoItem>& AItem)>;
TMcpToolResult WithToDoItem(int32_t AIndex, const TToDoItemAction& AAction);

}  // namespace zant::mcp

namespace zant::mcp {

// The package listings' start (main thread): the package services, or nil with AError set to the tools' text.
rtl::IntfPtr<ota::IOTAPackageServices> PackageServicesOrError(std::string& AError);

}  // namespace zant::mcp
