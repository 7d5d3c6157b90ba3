// The four exports of the Kanban board library Zant_TLaneKanban.dll, as the todo satellite binds them.
#pragma once

#include <cstdint>

#include "rtl/MainLoop.h"

namespace zant::tlane {

// Texts are zero-terminated UTF-16, owned by the caller and copied at once by the callee.
extern "C" {
// Asks the todo satellite to open its editor for the todo; returns when the editor was closed.
using TKanbanEditCallback = void (*)(const char16_t* ATodoId);
using TInitDialogProc = void (*)(rtl::HWND AParentHwnd, TKanbanEditCallback AEditCallback,
                                 const char16_t* ALanguageTag);
using TShowDataProc = void (*)(const char16_t* AProjectName, const char16_t* ATodoDir);
using TDoneDialogProc = void (*)();
// Non-zero while the board window is open.
using TCheckAktivProc = int32_t (*)();
}

inline constexpr const char* kKanbanLibraryName = "Zant_TLaneKanban.dll";

}  // namespace zant::tlane
