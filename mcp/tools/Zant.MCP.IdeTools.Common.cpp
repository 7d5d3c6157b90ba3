// The IDE tools' shared pieces.
#include "Zant.MCP.IdeTools.Common.h"

#include <algorithm>

#include "Zant.MCP.Tools.Helper.h"
#include "Zant.MCP.Tools.Waiter.h"
#include "Zant.OTAHelper.IDEServices.h"
#include "rtl/Exception.h"
#include "toolsapi/ToDo.h"
#include "vcl/Forms.h"

namespace zant::mcp {

// Gives the IDE tools common ways to run work on the main thread and turn its outcome, exceptions
// included, into a tool result. JsonOnMainThread and WithToDoItem wrap a caller's action this way,
// the first for JSON answers, the second for one To-Do item. The slice functions only compute and
// touch no IDE object.
std::string ExceptionText(const std::exception& AError) {
  if (const auto* e = dynamic_cast<const rtl::Exception*>(&AError)) return e->Message();
  return AError.what();
}

TMcpToolResult JsonOnMainThread(const TJsonBody& ABody) {
  rtl::TJson json = rtl::TJson::object();
  std::string error;
  bool ok = false;
  RunOnMainThread([&] {
    try {
      ABody(json, error);
      ok = error.empty();
    } catch (const std::exception& e) {
      error = "Error: " + ExceptionText(e);
    }
    // A placeholder: the real outcome travels in the captured locals, which are read once the call
    // has returned.
    return TMcpToolResult();
  });
  if (!ok) return ToolErrorResult(error);
  return TMcpToolResult(rtl::JsonToString(json));
}

TTailSlice TailSlice(int64_t ACount, int64_t ALimit, int64_t AOffset) {
  TTailSlice s;
  // With 100 lines, a limit of 10 and an offset of 5 the slice is [85, 95). An offset beyond the
  // list clamps End to 0 and gives an empty slice.
  s.End = std::clamp<int64_t>(ACount - AOffset, 0, ACount);
  s.Start = ALimit == 0 ? 0 : std::max<int64_t>(s.End - ALimit, 0);
  return s;
}

rtl::TJson SliceLines(const std::vector<std::string>& ALines, const TTailSlice& ASlice) {
  rtl::TJson lines = rtl::TJson::array();
  for (int64_t i = ASlice.Start; i < ASlice.End; ++i) lines.push_back(ALines[static_cast<size_t>(i)]);
  return lines;
}

void ShowIdeTodoList(const rtl::IntfPtr<ota::IOTAToDoServices>& AServices) {
  if (!FindFormByClassName("TToDoListWindow")) {
    // The active form must be noted before the action runs, because opening the list may take the
    // focus.
    vcl::TCustomForm* active = vcl::Screen ? vcl::Screen->ActiveForm() : nullptr;
    ExecuteIdeAction("ViewToDoListCommand");
    try {
      if (active && active->CanFocus()) active->SetFocus();
    } catch (const std::exception&) {
      // The focus is a courtesy; the list is what the caller needs.
    }
  }
  if (AServices) AServices->UpdateList();
}

TMcpToolResult WithToDoItem(int32_t AIndex, const TToDoItemAction& AAction) {
  return RunOnMainThread([&] {
    try {
      auto services = plugin::IDEService<ota::IOTAToDoServices>();
      if (!services) return ErrorTextResult("Error: IOTAToDoServices not available");
      // The list is refreshed before it is counted, so AIndex is checked against the current
      // items.
      ShowIdeTodoList(services);
      const int count = services->GetItemCount();
      if (AIndex >= count) return ErrorTextResult("Error: Index out of range. ItemCount: " + std::to_string(count));
      auto item = services->GetItem(AIndex);
      if (!item) return ErrorTextResult("Error: Item is nil");
      return AAction(item);
    } catch (const std::exception& e) {
      return ErrorTextResult("Error: " + ExceptionText(e));
    }
  });
}

rtl::IntfPtr<ota::IOTAPackageServices> PackageServicesOrError(std::string& AError) {
  auto services = plugin::IDEService<ota::IOTAPackageServices>();
  if (!services) AError = "Error: IOTAPackageServices not available";
  return services;
}

}  // namespace zant::mcp
