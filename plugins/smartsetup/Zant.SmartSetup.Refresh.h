// Fetching the catalogue on a worker thread: the current snapshot, one worker at a time, and subscribers told
// on the main thread whenever the snapshot changes. A failed refresh keeps the last good catalogue.
#pragma once

#include <functional>
#include <string>

#include "Zant.SmartSetup.Model.h"
#include "rtl/DateTime.h"

namespace zant::smartsetup {

enum class TCatalogState { csNever, csFetching, csReady, csFailed };
using enum TCatalogState;

struct TCatalogSnapshot {
  TCatalogState State = csNever;
  rtl::IntfPtr<ISmartSetupCatalog> Catalog;
  TCatalogCounts Counts;
  rtl::TDateTime FetchedAt = 0;  // local time of the last good refresh
  std::string ErrorText;         // empty unless csFailed
  std::string InstalledJson;
  std::string RemoteJson;
  bool EncodingFlawed = false;
  bool HasCatalog() const { return static_cast<bool>(Catalog); }
};

using TCatalogChangedProc = std::function<void(const TCatalogSnapshot& ASnapshot)>;

struct ISmartSetupRefresher : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{7B2D4F60-9A81-4C35-B0E7-4D16C8F29A5E}");
  // One entry per owner (an identity only): a second call replaces the handler. Either empty: ignored.
  virtual void Subscribe(const void* AOwner, TCatalogChangedProc AHandler) = 0;
  virtual void Unsubscribe(const void* AOwner) = 0;
  // Starts a refresh in that folder unless a worker exists (running or not yet reaped). Main thread.
  virtual void Start(const std::string& AFolder) = 0;
  // Stops a running refresh; a fetching snapshot becomes csFailed "The refresh was cancelled.". Main thread.
  virtual void Cancel() = 0;
  virtual bool IsRunning() = 0;
  virtual TCatalogSnapshot GetSnapshot() = 0;
};

rtl::IntfPtr<ISmartSetupRefresher> CreateSmartSetupRefresher();

// The message that carries a new snapshot to the main thread.
inline constexpr unsigned kCatalogChangedMessage = 0x8000 + 1;  // WM_APP + 1

}  // namespace zant::smartsetup
