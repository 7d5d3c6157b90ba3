// The product catalogue: the installed products ("tms list -json -detailed") and those the servers offer
// ("tms list-remote -json") merged per product id, with the window's selection and the status of each product.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Interface.h"

namespace zant::smartsetup {

struct TProductPlatform {
  std::string Name;
  bool Built = false;
  bool Registered = false;
  std::string RegisteredItems;
};

struct TProductIde {
  std::string Name;
  std::vector<TProductPlatform> Platforms;
};

enum class TProductStatus { psNotInstalled, psUpToDate, psUpdateAvailable, psUnknown };
using enum TProductStatus;

struct TProductInfo {
  std::string Id;
  std::string Name;
  std::string InstalledVersion;
  std::string RemoteVersion;
  std::string VersionType;
  std::string LicenseStatus;
  std::string VendorId;
  std::string Server;
  std::string Description;
  std::string Url;
  bool Pinned = false;
  bool Installed = false;
  bool Available = false;
  std::vector<TProductIde> Ides;
  bool Selected = false;

  TProductStatus Status() const;
  // The id up to its last "." (empty without one), and what follows it (the whole id without one).
  std::string GroupPath() const;
  std::string LeafId() const;
};

struct TCatalogCounts {
  int32_t Total = 0;
  int32_t Installed = 0;
  int32_t Updatable = 0;
  int32_t Pinned = 0;
  bool operator==(const TCatalogCounts&) const = default;
};

RTL_EXCEPTION(EProductCatalogError, rtl::Exception);

// Filled by one thread, then only read (and its selection changed) on the main thread; no lock.
struct ISmartSetupCatalog : rtl::IInterface {
  RTL_INTERFACE(rtl::IInterface, "{0C4E7A91-6B53-4F18-8D22-9E5A3F70C6B4}");
  // Replaces the whole content. Text that is not a JSON object raises EProductCatalogError and changes
  // nothing; an "ides" or "platforms" member of the wrong kind raises EInvalidCast after the content was
  // cleared. Blank text contributes nothing.
  virtual void LoadFromJson(const std::string& AListJson, const std::string& AListRemoteJson) = 0;
  virtual bool TryGetProduct(const std::string& AId, TProductInfo& AInfo) = 0;
  // Sorted by id ignoring ASCII case.
  virtual std::vector<TProductInfo> All() = 0;
  virtual TCatalogCounts Counts() = 0;
  // The non-empty server names once each (exact comparison), sorted ignoring case.
  virtual std::vector<std::string> Servers() = 0;
  // Unknown ids are ignored.
  virtual void SetSelected(const std::string& AId, bool AValue) = 0;
  virtual bool IsSelected(const std::string& AId) = 0;
  virtual std::vector<std::string> SelectedIds() = 0;
  virtual void ClearSelection() = 0;
  // Selects here what AOther has selected; returns how many of those ids do not exist here.
  virtual int32_t CopySelectionFrom(const rtl::IntfPtr<ISmartSetupCatalog>& AOther) = 0;
};

rtl::IntfPtr<ISmartSetupCatalog> CreateSmartSetupCatalog();

// Version texts part by part at "."; parts that are both integers compare as numbers, others as text.
// Missing parts count as "0", so 1.2 equals 1.2.0 and 1.10 is newer than 1.9.
int32_t CompareVersions(const std::string& A, const std::string& B);

}  // namespace zant::smartsetup
