// The UI loader: opens the product window, shows it modally, feeds it, and polls it on a 400-ms timer for what
// the user asked for, handing that to the plug-in's callbacks; it also binds the window's two hooks (details
// and UI requests) to the plug-in's handlers. Main thread.
#pragma once

#include <functional>
#include <string>

#include "rtl/Interface.h"

namespace zant::smartsetup {

using TRefreshRequestedProc = std::function<void()>;
using TActionRequestedProc = std::function<void(int AActionId, const std::string& AItems)>;
using TTickProc = std::function<void()>;
using TDetailsHandler = std::function<std::string(const std::string& AProductId)>;
using TRequestHandler = std::function<std::string(const std::string& ARequest)>;

struct ISmartSetupUILoader : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{3C6F8B27-5D14-4A93-8E70-6B2D9F14C085}");
  // True when the window is (or now is) open; the timer runs while it is.
  virtual bool Open(const std::string& ALanguage) = 0;
  // Returns when the user closed the window; the timer stops.
  virtual void ShowModal() = 0;
  virtual void ShowCatalog(const std::string& AInstalledJson, const std::string& ARemoteJson,
                           const std::string& AFetchedAt) = 0;
  virtual void ShowNotice(const std::string& AText) = 0;
  virtual void SetBusy(const std::string& AStep) = 0;
  virtual void SetRestartPending(bool AValue) = 0;
  virtual void SetFetching(bool AValue) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  virtual void SetOnRefreshRequested(TRefreshRequestedProc AProc) = 0;
  virtual void SetOnActionRequested(TActionRequestedProc AProc) = 0;
  virtual void SetDetailsHandler(TDetailsHandler AHandler) = 0;
  virtual void SetRequestHandler(TRequestHandler AHandler) = 0;
  virtual void SetOnTick(TTickProc AProc) = 0;
  // One tick of the timer, as the timer runs it (tests).
  virtual void Tick() = 0;
};

rtl::IntfPtr<ISmartSetupUILoader> CreateSmartSetupUILoader();

}  // namespace zant::smartsetup
