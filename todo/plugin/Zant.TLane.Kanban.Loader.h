// Loads the Kanban board library beside the satellite when the user opens the board, keeps it fed with the
// todos' changes, notices when the board was closed and unloads the library again.
#pragma once

#include <atomic>
#include <string>

#include "Zant.TLane.Intf.h"
#include "Zant.TLane.Kanban.Contract.h"
#include "vcl/ExtCtrls.h"
#include "win/Types.h"

namespace zant::tlane {

struct TKanbanExports {
  TInitDialogProc Init = nullptr;
  TShowDataProc ShowData = nullptr;
  TDoneDialogProc Done = nullptr;
  TCheckAktivProc Aktiv = nullptr;
};

// A change waiting for the board: set on any thread, taken on the main thread.
struct IKanbanRefreshSignal : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{74D2DC88-AD5F-4877-9B7F-54A2F0F67679}");
  virtual void Signal() = 0;
  // Whether a change was pending, clearing it in the same step.
  virtual bool TakePending() = 0;
};

class TKanbanRefreshSignal : public rtl::TInterfacedObject<IKanbanRefreshSignal> {
 public:
  void Signal() override { FPending.exchange(1); }
  bool TakePending() override { return FPending.exchange(0) == 1; }

 private:
  std::atomic<int32_t> FPending{0};
};

// Main thread only.
class TKanbanController : public vcl::TObject {
 public:
  ~TKanbanController() override;
  void Show(const std::string& ATodoDir, const std::string& AProjectName, rtl::HWND AParentHwnd);
  // The full unload when a library is loaded.
  void Unload();
  // Forgets the library and its exports without calling or freeing it (the process is going).
  void Abandon();
  bool Loaded() const { return FDLL != nullptr; }
  void PollTick(vcl::TObject* Sender);

 private:
  bool LoadKanbanLibrary();
  bool ResolveKanbanExports();
  void FinalizeKanban();
  void StopTimer();

  win::HMODULE FDLL = nullptr;
  TKanbanExports FApi;
  vcl::TTimer* FPollTimer = nullptr;
  TTodosChangedHandle FCbHandle = 0;
  rtl::IntfPtr<ITLaneService> FCbService;  // the service FCbHandle belongs to
  rtl::IntfPtr<IKanbanRefreshSignal> FRefreshSignal;
};

// Opens the board for the folder and project (creating the controller on first use).
void ShowKanban(const std::string& ATodoDir, const std::string& AProjectName, rtl::HWND AParentHwnd);
// Closes the board, unloads the library and frees the controller.
void ShutdownKanban();
// The controller while one exists (tests).
TKanbanController* KanbanController();

// What the board calls to open the satellite's editor for a todo.
extern "C" void KanbanEditCallback(const char16_t* ATodoId);

}  // namespace zant::tlane
