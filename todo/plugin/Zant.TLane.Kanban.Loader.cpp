// The Kanban board library's loader and controller.
#include "Zant.TLane.Kanban.Loader.h"

#include "Zant.OTAHelper.Loc.h"
#include "Zant.OTAHelper.UILanguage.h"
#include "Zant.Plugin.Base.h"
#include "Zant.TLane.Lookup.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Paths.h"
#include "rtl/Strings.h"
#include "win/Modules.h"

namespace zant::tlane {
namespace {

TKanbanController* GController = nullptr;

// Unit finalisation: the process is going, so the library is left alone.
struct TUnitLifetime {
  // Abandon has to come before delete: it clears FDLL, so the Unload in the controller's
  // destructor finds nothing to call or free.
  ~TUnitLifetime() {
    if (GController) {
      GController->Abandon();
      delete GController;
      GController = nullptr;
    }
  }
} GUnitLifetime;

// RTL exceptions carry their own class name; for others typeid gives the dynamic type, since
// std::exception is polymorphic.
std::string ExceptionClass(const std::exception& e) {
  if (auto* rtlError = dynamic_cast<const rtl::Exception*>(&e)) return rtlError->ClassName();
  return plugin::detail::ShortTypeName(typeid(e));
}

}  // namespace

// A null or empty id is ignored. ShowEditor waits for the main thread, so the board's call returns
// only after the editor call has finished there.
extern "C" void KanbanEditCallback(const char16_t* ATodoId) {
  try {
    if (!ATodoId || !*ATodoId) return;
    const std::string id = rtl::Utf16ToUtf8(ATodoId);
    rtl::IntfPtr<ITLaneService> service;
    if (TryGetTLaneService(service)) {
      service->ShowEditor(id);
    } else {
      plugin::PluginLogError(
          plugin::Loc("Kanban.NoServiceEdit", "Kanban.Loader: ITLaneService not available in the edit callback"));
    }
  } catch (const std::exception& e) {
    // The board calls this from its window: nothing may return into it as an exception.
    plugin::PluginLogError(std::string("Kanban.Loader: edit callback raised ") + ExceptionClass(e) + ": " + e.what());
  } catch (...) {
  }
}

TKanbanController::~TKanbanController() { Unload(); }

bool TKanbanController::LoadKanbanLibrary() {
  // The full path is built from this module's own location, so the library is not searched for
  // elsewhere.
  const std::string folder = rtl::ExtractFilePath(win::GetModuleFileName(win::HInstance()));
  const std::string path = folder + kKanbanLibraryName;
  if (!rtl::FileExists(path)) {
    plugin::PluginLogError(plugin::LocFmt("Kanban.DllNotFound", "Kanban.Loader: %s not found", path));
    return false;
  }
  win::HMODULE module = win::LoadLibrary(path);
  if (!module) {
    plugin::PluginLogError(rtl::Format("Kanban.Loader: LoadLibrary(%s) -> error %d", path,
                                       static_cast<int>(win::GetLastError())));
    return false;
  }
  // Set only after a successful load; from here on Show refuses a second board and Unload has work
  // to do.
  FDLL = module;
  plugin::PluginLogDebug("Kanban.Loader: " + path + " loaded");
  return true;
}

bool TKanbanController::ResolveKanbanExports() {
  bool ok = true;
  // A missing export does not end the binding: the remaining names are still tried, so one run
  // logs every missing one.
  auto bind = [&](const char* name, auto& target) {
    target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(win::GetProcAddress(FDLL, name));
    if (!target) {
      plugin::PluginLogError(std::string("Kanban.Loader: GetProcAddress(") + name + ") -> nil");
      ok = false;
    }
  };
  bind("InitDialog", FApi.Init);
  bind("ShowData", FApi.ShowData);
  bind("DoneDialog", FApi.Done);
  bind("CheckAktiv", FApi.Aktiv);
  return ok;
}

void TKanbanController::Show(const std::string& ATodoDir, const std::string& AProjectName, rtl::HWND AParentHwnd) {
  if (FDLL) {
    plugin::PluginLogInfo("Kanban.Loader: Kanban schon offen - ignoring");
    return;
  }
  // When the load fails, the exports are not looked up. When an export is missing, the library is
  // already loaded, and FinalizeKanban frees it so that a later Show can try again.
  if (!LoadKanbanLibrary() || !ResolveKanbanExports()) {
    FinalizeKanban();
    return;
  }
  plugin::PluginLogDebug(rtl::Format("Kanban.Loader: Show(project=\"%s\", todoDir=\"%s\", hwnd=%d)", AProjectName,
                                     ATodoDir, static_cast<int64_t>(reinterpret_cast<intptr_t>(AParentHwnd))));
  // The exception may come from the library: it is only described inside the handler, and the library is
  // freed once the exception object is gone.
  std::string failure;
  try {
    const std::u16string language = plugin::IsGermanUI() ? u"de" : u"en";
    FApi.Init(AParentHwnd, &KanbanEditCallback, language.c_str());
    const std::u16string project = rtl::Utf8ToUtf16(AProjectName), todoDir = rtl::Utf8ToUtf16(ATodoDir);
    FApi.ShowData(project.c_str(), todoDir.c_str());
  } catch (const std::exception& e) {
    failure = "Kanban.Loader: Show raised " + ExceptionClass(e) + ": " + e.what();
  } catch (...) {
    failure = "Kanban.Loader: Show raised Exception: ";
  }
  if (!failure.empty()) {
    plugin::PluginLogError(failure);
    FinalizeKanban();
    return;
  }
  // The timer has no owner, so StopTimer must free it. At 250 ms, a closed board or a waiting
  // change is noticed about a quarter of a second later at most, as long as the message loop runs.
  FPollTimer = new vcl::TTimer(nullptr);
  FPollTimer->SetInterval(250);
  FPollTimer->SetOnTimer(vcl::TNotifyEvent::Bind<&TKanbanController::PollTick>(this));
  FPollTimer->SetEnabled(true);
  // Zero means not registered.
  if (FCbHandle == 0) {
    rtl::IntfPtr<ITLaneService> service;
    if (TryGetTLaneService(service)) {
      rtl::IntfPtr<IKanbanRefreshSignal> signal(new TKanbanRefreshSignal);
      // The callback only sets a flag, so it may run on any thread, while the board is called from
      // the timer tick. Five changes between two ticks lead to one refresh.
      FRefreshSignal = signal;
      // The closure keeps its own reference: a change during an unload only touches the signal.
      FCbHandle = service->RegisterCallback([signal] { signal->Signal(); });
      FCbService = service;
    } else {
      plugin::PluginLogError(plugin::Loc("Kanban.NoServiceRefresh",
                                         "Kanban.Loader: ITLaneService unavailable - refresh notifications off"));
    }
  }
}

void TKanbanController::PollTick(vcl::TObject*) {
  if (!FApi.Aktiv) {
    if (FPollTimer) FPollTimer->SetEnabled(false);
    return;
  }
  if (!FApi.Aktiv()) {
    plugin::PluginLogDebug("Kanban.Loader: poll-tick saw CheckAktiv=False, finalizing");
    FinalizeKanban();
    // FinalizeKanban has emptied FApi and freed the library, so the tick must not go on to
    // ShowData.
    return;
  }
  // The flag is cleared before the data is read, so a change arriving during the refresh stays
  // pending for the next tick. Folder and project are asked for again, so the board follows the
  // service's current project and not the one given to Show.
  if (FRefreshSignal && FRefreshSignal->TakePending()) {
    std::string todoDir, project;
    rtl::IntfPtr<ITLaneService> service;
    if (TryGetTLaneService(service)) {
      todoDir = service->TodoDir();
      project = service->ProjectName();
    }
    const std::u16string project16 = rtl::Utf8ToUtf16(project), todoDir16 = rtl::Utf8ToUtf16(todoDir);
    if (FApi.ShowData) FApi.ShowData(project16.c_str(), todoDir16.c_str());
  }
}

void TKanbanController::StopTimer() {
  if (!FPollTimer) return;
  FPollTimer->SetEnabled(false);
  vcl::TTimer* timer = FPollTimer;
  // The field is cleared before Free, so nothing can reach the timer through it while it is being
  // destroyed.
  FPollTimer = nullptr;
  timer->Free();
}

// The order matters: first the sources of new work end (registration, timer), then the library's
// own shutdown runs while its code is still mapped, then it is freed. The exports are cleared
// last, as they would point into unmapped memory.
void TKanbanController::FinalizeKanban() {
  FRefreshSignal = nullptr;
  if (FCbHandle != 0 && FCbService) FCbService->UnregisterCallback(FCbHandle);
  FCbHandle = 0;
  FCbService = nullptr;
  StopTimer();
  if (FApi.Done) {
    try {
      FApi.Done();
    } catch (const std::exception& e) {
      plugin::PluginLogError("Kanban.Loader: DoneDialog raised " + ExceptionClass(e) + ": " + e.what());
    }
  }
  if (FDLL) {
    plugin::PluginLogDebug("Kanban.Loader: FreeLibrary(Zant_TLaneKanban.dll)");
    win::FreeLibrary(FDLL);
    FDLL = nullptr;
  }
  FApi = {};
}

void TKanbanController::Unload() {
  if (FDLL) FinalizeKanban();
}

void TKanbanController::Abandon() {
  // The service may be gone already: the registration is only forgotten.
  FRefreshSignal = nullptr;
  FCbHandle = 0;
  FCbService = nullptr;
  // The timer was created here and not by the library, so it is freed even now.
  StopTimer();
  FDLL = nullptr;
  FApi = {};
}

void ShowKanban(const std::string& ATodoDir, const std::string& AProjectName, rtl::HWND AParentHwnd) {
  if (!GController) GController = new TKanbanController();
  GController->Show(ATodoDir, AProjectName, AParentHwnd);
}

void ShutdownKanban() {
  if (!GController) return;
  TKanbanController* controller = GController;
  // Cleared before the unload, so KanbanController returns null during it and the unit's
  // finalisation finds nothing left to delete.
  GController = nullptr;
  controller->Unload();
  delete controller;
}

TKanbanController* KanbanController() { return GController; }

}  // namespace zant::tlane
