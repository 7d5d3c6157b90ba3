// The UI loader and the trampolines behind the window's hooks.
#include "Zant.SmartSetup.UILoader.h"

#include "Zant.OTAHelper.Loc.h"
#include "Zant.Plugin.Base.h"
#include "Zant.SmartSetup.Errors.h"
#include "Zant.SmartSetup.UIRequest.h"
#include "form.SmartSetupProducts.h"
#include "rtl/Strings.h"
#include "vcl/Controls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace zant::smartsetup {

using plugin::Loc;
using plugin::LocFmt;

namespace {

// The handlers and their last answers, kept until the next call of the same hook.
TDetailsHandler GDetailsHandler;
// File-wide because the hooks are plain function pointers that cannot carry an object; all loaders
// share them and the handler set last wins.
TRequestHandler GRequestHandler;
// The window gets a bare pointer into this string, so the text must outlive the trampoline's
// return.
std::u16string GDetailsAnswer;
std::u16string GRequestAnswer;

// Registered after the four variables above are constructed, so at exit it runs before their
// destructors and releases what the handlers captured while all four still exist.
const bool GCleanup = [] {
  std::atexit([] {
    GDetailsHandler = nullptr;
    GRequestHandler = nullptr;
    GDetailsAnswer.clear();
    GRequestAnswer.clear();
  });
  return true;
}();

const char16_t* DetailsTrampoline(const char16_t* AProductId) {
  GDetailsAnswer.clear();
  // A null id reaches the handler as empty text.
  const std::string id = AProductId ? rtl::Utf16ToUtf8(AProductId) : std::string();
  if (GDetailsHandler) {
    try {
      GDetailsAnswer = rtl::Utf8ToUtf16(GDetailsHandler(id));
    } catch (...) {
      GDetailsAnswer.clear();
      plugin::PluginLogError(LocFmt("UI.MetaFailed", "The product details for %s could not be determined: %s", id,
                                    CurrentError().Message));
    }
  }
  return GDetailsAnswer.c_str();
}

const char16_t* RequestTrampoline(const char16_t* ARequest) {
  GRequestAnswer.clear();
  if (GRequestHandler) {
    try {
      GRequestAnswer = rtl::Utf8ToUtf16(GRequestHandler(ARequest ? rtl::Utf16ToUtf8(ARequest) : std::string()));
    } catch (...) {
      const TErrorInfo error = CurrentError();
      // The message goes to the log only: quotes or line breaks in it would break the JSON put
      // together by hand below.
      plugin::PluginLogError(LocFmt("UI.RequestFailed", "A request from the product window failed: %s", error.Message));
      // The class name goes in as it is: it is one of ours, never outside text.
      GRequestAnswer = rtl::Utf8ToUtf16("{\"ok\":false,\"message\":\"" + error.ClassName + "\"}");
    }
  }
  return GRequestAnswer.c_str();
}

// Drives the one product window through free functions and polls it: the window keeps its refresh
// requests, actions and errors until Tick takes them, every 400 ms while the timer runs.
class TSmartSetupUILoader : public rtl::TInterfacedObject<ISmartSetupUILoader> {
 public:
  TSmartSetupUILoader() {
    FTimer = new vcl::TTimer(nullptr);
    FTimer->SetEnabled(false);
    FTimer->SetInterval(400);
    FTimer->SetOnTimer(vcl::TNotifyEvent::Bind<&TSmartSetupUILoader::TimerFired>(this));
  }
  ~TSmartSetupUILoader() override {
    // A destructor must not throw, so an error while closing is swallowed and the timer is still
    // freed.
    try {
      Close();
    } catch (...) {
    }
    FTimer->SetOnTimer(nullptr);
    FTimer->Free();
  }

  bool Open(const std::string& ALanguage) override {
    // An open window is kept as it is; ALanguage has no effect then.
    if (IsOpen()) return true;
    // Both hooks are in place before the window opens, so it can already use them while opening.
    SetProductWindowDetailsHook(GDetailsHandler ? &DetailsTrampoline : nullptr);
    UiRequestHandler = GRequestHandler ? &RequestTrampoline : nullptr;
    ProductWindowOpen(ALanguage);
    const bool open = IsOpen();
    FTimer->SetEnabled(open);
    if (!open) plugin::PluginLogError(Loc("UI.OpenFailed", "The product window could not be opened."));
    return open;
  }

  void ShowModal() override {
    if (!IsOpen()) return;
    const int saved = FModalLevel;
    // The window's own modal level has to count as normal for Tick. Opened at level 0 this becomes
    // 1; a message box over the window raises the level to 2, and Tick waits.
    FModalLevel = vcl::Application->ModalLevel() + 1;
    try {
      ProductWindowShowModal();
    } catch (...) {
      // Restored on this path too, or later ticks would accept a level that is too high.
      FModalLevel = saved;
      FTimer->SetEnabled(false);
      throw;
    }
    FModalLevel = saved;
    FTimer->SetEnabled(false);
  }

  void ShowCatalog(const std::string& AInstalledJson, const std::string& ARemoteJson,
                   const std::string& AFetchedAt) override {
    // Calls for a window that is not open are dropped, not kept for later; the same holds for the
    // setters below up to SetFetching.
    if (IsOpen()) ProductWindowShowCatalog(AInstalledJson, ARemoteJson, AFetchedAt);
  }
  void ShowNotice(const std::string& AText) override {
    if (IsOpen()) ProductWindowShowNotice(AText);
  }
  void SetBusy(const std::string& AStep) override {
    if (IsOpen()) ProductWindowSetBusy(AStep);
  }
  void SetRestartPending(bool AValue) override {
    if (IsOpen()) ProductWindowSetRestartPending(AValue);
  }
  void SetFetching(bool AValue) override {
    if (IsOpen()) ProductWindowSetFetching(AValue);
  }
  void Close() override {
    FTimer->SetEnabled(false);
    ProductWindowClose();
  }
  bool IsOpen() override { return ProductWindowIsOpen(); }
  void SetOnRefreshRequested(TRefreshRequestedProc AProc) override { FOnRefreshRequested = std::move(AProc); }
  void SetOnActionRequested(TActionRequestedProc AProc) override { FOnActionRequested = std::move(AProc); }
  void SetDetailsHandler(TDetailsHandler AHandler) override {
    GDetailsHandler = std::move(AHandler);
    // Also takes effect while the window is open; an empty handler removes the hook.
    SetProductWindowDetailsHook(GDetailsHandler ? &DetailsTrampoline : nullptr);
  }
  void SetRequestHandler(TRequestHandler AHandler) override {
    GRequestHandler = std::move(AHandler);
    UiRequestHandler = GRequestHandler ? &RequestTrampoline : nullptr;
  }
  void SetOnTick(TTickProc AProc) override { FOnTick = std::move(AProc); }

  void Tick() override {
    if (!ProductWindowExists()) {
      FTimer->SetEnabled(false);
      return;
    }
    // Another modal dialog over the window, or an open menu (the stand-in has no mouse capture): later.
    if (vcl::Application->ModalLevel() > FModalLevel || !vcl::TPopupMenu::OpenMenus().empty()) return;
    try {
      std::string problem;
      // Taken before the IsOpen test, so a problem is also logged when the window still exists but
      // is no longer open.
      ProductWindowTakeException(problem);
      if (!problem.empty()) plugin::PluginLogError(LocFmt("UI.Exception", "The product window reported a problem: %s", problem));
      if (IsOpen()) {
        // The request is taken before the handler is tested, so without a handler it is used up
        // and does not fire later.
        if (ProductWindowTakeRefreshRequest() && FOnRefreshRequested) FOnRefreshRequested();
        std::string items;
        const int action = ProductWindowTakeAction(items);
        if (action != 0 && FOnActionRequested) FOnActionRequested(action, items);
        if (FOnTick) FOnTick();
      }
      // The user or one of the handlers above may have closed the window; Close then stops the
      // timer as well.
      if (!IsOpen()) Close();
    } catch (...) {
      const TErrorInfo error = CurrentError();
      plugin::PluginLogError(
          LocFmt("UI.TickFailed", "The product window stopped responding (%s): %s", error.ClassName, error.Message));
      // Errors from the handlers arrive here too. Closing stops the timer, so a lasting fault is
      // not logged again every 400 ms.
      Close();
    }
  }

 private:
  void TimerFired(vcl::TObject*) { Tick(); }

  vcl::TTimer* FTimer;
  int FModalLevel = 0;
  TRefreshRequestedProc FOnRefreshRequested;
  TActionRequestedProc FOnActionRequested;
  TTickProc FOnTick;
};

}  // namespace

rtl::IntfPtr<ISmartSetupUILoader> CreateSmartSetupUILoader() { return new TSmartSetupUILoader; }

}  // namespace zant::smartsetup
