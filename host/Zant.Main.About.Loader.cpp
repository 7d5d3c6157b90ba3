// Calling the About library.
#include "Zant.Main.About.Loader.h"

#include <string>

#include "Zant.Main.VersionInfo.h"
#include "Zant.OTAHelper.Loc.h"
#include "rtl/Paths.h"
#include "vcl/Dialogs.h"
#include "win/Modules.h"

namespace zant::host {

namespace {

void ErrorBox(const std::string& text) {
  vcl::Application->MessageBox(text, "Zant", vcl::MB_OK | vcl::MB_ICONERROR);
}

// Frees the library however the call ends.
struct TLibraryScope {
  win::HMODULE Module;
  ~TLibraryScope() { win::FreeLibrary(Module); }
};

}  // namespace

bool ShowZantAboutDialog(rtl::HWND AParent, const TZantAboutInfo& AInfo) {
  // A full path ties the load to the host's own folder instead of the system's DLL search order.
  const std::string path = rtl::IncludeTrailingPathDelimiter(rtl::ExtractFileDir(HostModuleFileName())) + "Velmora.dll";
  win::HMODULE module = win::LoadLibrary(path);
  if (!module) {
    // Read first, because the calls that build and show the message could overwrite the thread's
    // last error.
    const win::DWORD code = win::GetLastError();
    ErrorBox(plugin::Loc("About.LoadFailed", "Could not load the About DLL:") + "\r\n" + path + "\r\n\r\nWin32 error: " +
             std::to_string(code) + " (" + win::SysErrorMessage(code) + ")");
    return false;
  }
  // Created only once the module is known to be loaded; from here on each return frees it, after
  // the result has been computed.
  TLibraryScope scope{module};
  auto show = reinterpret_cast<TShowZantAboutDialog>(win::GetProcAddress(module, "ShowZantAboutDialog"));
  if (!show) {
    ErrorBox(plugin::LocFmt("About.ExportMissing", "Export \"%s\" not found in the About DLL.", "ShowZantAboutDialog"));
    return false;
  }
  // Caught before the library goes: the exception object's code may lie in it.
  try {
    // The result with all bits set is -1, so the test is for nonzero, not for 1.
    return show(AParent, &AInfo) != 0;
  } catch (...) {
    // Unlike the failures above, an exception from the dialog shows no error box.
    return false;
  }
}

}  // namespace zant::host
