// A stand-in for the Kanban board library with the four exports: it writes every call as one line to the file
// that ZANT_FAKE_KANBAN_LOG names (the file outlives the library's unloads), and lets the test close the board
// and ask for the editor. ZANT_FAKE_KANBAN_RAISE=init makes InitDialog raise.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Zant.TLane.Kanban.Contract.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Platform.h"
#include "rtl/Strings.h"

namespace {

zant::tlane::TKanbanEditCallback GEdit = nullptr;
bool GOpen = false;
bool GClosed = false;

void Record(const std::string& ALine) {
  if (const char* log = std::getenv("ZANT_FAKE_KANBAN_LOG")) std::ofstream(log, std::ios::app) << ALine << "\n";
}

std::string Text(const char16_t* AText) { return AText ? rtl::Utf16ToUtf8(AText) : "<nil>"; }

struct TLifetime {
  TLifetime() { Record("loaded"); }
  ~TLifetime() { Record("unloaded"); }
} GLifetime;

}  // namespace

extern "C" ZANT_EXPORT void InitDialog(rtl::HWND AParentHwnd, zant::tlane::TKanbanEditCallback AEditCallback,
                                       const char16_t* ALanguageTag) {
  Record(rtl::Format("InitDialog(%s, %s)", AParentHwnd ? "owner" : "nil", Text(ALanguageTag)));
  if (const char* raise = std::getenv("ZANT_FAKE_KANBAN_RAISE"); raise && std::string(raise) == "init")
    throw rtl::EInvalidOperation("The board cannot open");
  GEdit = AEditCallback;
  GOpen = true;
  GClosed = false;
}

extern "C" ZANT_EXPORT void ShowData(const char16_t* AProjectName, const char16_t* ATodoDir) {
  Record("ShowData(" + Text(AProjectName) + ", " + Text(ATodoDir) + ")");
}

extern "C" ZANT_EXPORT void DoneDialog() {
  Record("DoneDialog");
  GOpen = false;
  GEdit = nullptr;
}

#ifndef FAKE_KANBAN_WITHOUT_CHECKAKTIV
extern "C" ZANT_EXPORT int32_t CheckAktiv() { return GClosed ? 0 : -1; }
#endif

// ---- what the test does as the user of the board ----

// The user closes the board window.
extern "C" ZANT_EXPORT void FakeKanbanClose() { GClosed = true; }

// The user double-clicks a card: the board asks the satellite for its editor.
extern "C" ZANT_EXPORT void FakeKanbanEdit(const char16_t* ATodoId) {
  if (GEdit) GEdit(ATodoId);
}
