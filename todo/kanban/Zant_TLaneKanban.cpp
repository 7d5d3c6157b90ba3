// The library's four exports. Each catches everything: the caller is another module, and a failure while the
// board opens ends in the closed flag, which makes the loader unload the library at its next poll.
#include <cstdint>
#include <exception>

#include "Zant.CompLib.MdHint.h"
#include "Zant.OTAHelper.Loc.h"
#include "Zant.TLaneKanban.Form.h"
#include "rtl/Exception.h"
#include "rtl/Platform.h"
#include "rtl/Strings.h"
#include "win/DebugOutput.h"

using namespace zant::tlane;
using namespace zant::tlane::kanban;

namespace {

void TraceFailure(const char* AExport) {
  std::string what = "unknown exception";
  try {
    throw;
  } catch (const rtl::Exception& e) {
    what = std::string(e.ClassName()) + ": " + e.what();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  win::OutputDebugString(std::string("[Kanban] ") + AExport + " failed: " + what);
}

}  // namespace

extern "C" ZANT_EXPORT void InitDialog(rtl::HWND AParentHwnd, TKanbanEditCallback AEditCallback,
                                       const char16_t* ALanguageTag) {
  TKanbanLibraryState& state = LibraryState();
  try {
    if (state.BoardWindow) return;
    state.ParentWindow = AParentHwnd;
    state.EditCallback = AEditCallback;
    state.Closed = false;
    // Only the bare tag: "de-DE" gives English.
    zant::plugin::SetGermanUI(ALanguageTag && rtl::SameText(rtl::Utf16ToUtf8(ALanguageTag), "de"));
    state.BoardWindow = vcl::CreateForm<TfrmMain>(nullptr);
    state.BoardWindow->Show();
  } catch (...) {
    TraceFailure("InitDialog");
    state.Closed = true;
  }
}

extern "C" ZANT_EXPORT void ShowData(const char16_t* AProjectName, const char16_t* ATodoDir) {
  try {
    TfrmMain* window = LibraryState().BoardWindow;
    if (!window) return;
    if (ATodoDir) window->SetTodoDir(rtl::Utf16ToUtf8(ATodoDir));
    if (AProjectName) window->SetProjectName(rtl::Utf16ToUtf8(AProjectName));
    window->Prepare();
  } catch (...) {
    TraceFailure("ShowData");
  }
}

extern "C" ZANT_EXPORT void DoneDialog() {
  try {
    TKanbanLibraryState& state = LibraryState();
    TfrmMain* window = state.BoardWindow;
    state.BoardWindow = nullptr;
    if (window) window->Free();
    zant::complib::FreeMdHint();
  } catch (...) {
    TraceFailure("DoneDialog");
  }
}

extern "C" ZANT_EXPORT int32_t CheckAktiv() { return LibraryState().Closed ? 0 : -1; }
