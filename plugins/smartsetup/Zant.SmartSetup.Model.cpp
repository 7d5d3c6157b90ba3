// The product catalogue.
#include "Zant.SmartSetup.Model.h"

#include <algorithm>
#include <map>

#include "rtl/Format.h"
#include "rtl/Json.h"
#include "rtl/Strings.h"

namespace zant::smartsetup {

// Products are kept in a map by exact id and filled from two JSON texts, first the remote list,
// then the installed one merged over it. Status is not stored but worked out from the merged
// fields on each call, so it cannot go stale. The selection lives in the same product records, so
// a reload drops it unless it is copied over from another catalogue. The version comparison behind
// the status stands on its own and needs no catalogue.
TProductStatus TProductInfo::Status() const {
  if (!Installed) return psNotInstalled;
  // Installed but without a remote version, there is nothing to compare with, so neither "up to
  // date" nor "update available" is claimed.
  if (RemoteVersion.empty()) return psUnknown;
  // A blank installed version counts as 0, so against a remote "1.0" it gives psUpdateAvailable.
  return CompareVersions(InstalledVersion, RemoteVersion) < 0 ? psUpdateAvailable : psUpToDate;
}

std::string TProductInfo::GroupPath() const {
  const size_t dot = Id.rfind('.');
  return dot == std::string::npos ? std::string() : Id.substr(0, dot);
}

std::string TProductInfo::LeafId() const {
  const size_t dot = Id.rfind('.');
  return dot == std::string::npos ? Id : Id.substr(dot + 1);
}

namespace {

// Empty parts are kept: "1..2" gives "1", "" and "2". Blank text gives no parts at all, not one
// empty part.
std::vector<std::string> SplitVersion(const std::string& AText) {
  const std::string text = rtl::Trim(AText);
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// A member's value as text: strings as they are, other values in their JSON form; null and missing give the
// default.
std::string MemberText(const rtl::TJson& AObject, const char* AName, const std::string& ADefault = {}) {
  if (!AObject.is_object()) return ADefault;
  auto it = AObject.find(AName);
  if (it == AObject.end() || it->is_null()) return ADefault;
  if (it->is_string()) return it->get<std::string>();
  // A number or a nested list is thus kept as its JSON text instead of raising.
  return it->dump();
}

bool MemberFlag(const rtl::TJson& AObject, const char* AName) { return rtl::JsonGetBool(AObject, AName, false); }

// The member as an object; missing gives null; any other kind raises the invalid cast.
const rtl::TJson* MemberObject(const rtl::TJson& AObject, const char* AName) {
  if (!AObject.is_object()) return nullptr;
  auto it = AObject.find(AName);
  if (it == AObject.end()) return nullptr;
  // A JSON null ends here too, unlike in MemberText, where null counts as missing.
  if (!it->is_object()) throw rtl::EInvalidCast(rtl::Format("Invalid class typecast: \"%s\" is not an object", AName));
  return &*it;
}

// Nothing for blank text; the object otherwise; raises for anything else.
bool ParseCatalogJson(const std::string& AText, const char* AWhat, rtl::TJson& AOut) {
  const std::string trimmed = rtl::Trim(AText);
  if (trimmed.empty()) return false;
  std::string error;
  // The message quotes at most the first 200 characters, since the text can be a tool's whole
  // output.
  if (!rtl::JsonTryParse(AText, AOut, &error))
    throw EProductCatalogError(rtl::Format("%s is not valid JSON: %s", AWhat, rtl::LeftStr(trimmed, 200)));
  if (!AOut.is_object()) throw EProductCatalogError(rtl::Format("%s is not a JSON object.", AWhat));
  return true;
}

// Ids equal except for letter case are ordered by exact comparison, so that sorting gives the same
// order each time.
bool IdLess(const std::string& A, const std::string& B) {
  const int c = rtl::CompareText(A, B);
  return c != 0 ? c < 0 : A < B;
}

// Lookups use the exact id, so letter case matters there, although the sorted lists ignore it.
class TSmartSetupCatalog : public rtl::TInterfacedObject<ISmartSetupCatalog> {
 public:
  void LoadFromJson(const std::string& AListJson, const std::string& AListRemoteJson) override {
    rtl::TJson remote, installed;
    const bool hasRemote = ParseCatalogJson(AListRemoteJson, "list-remote output", remote);
    const bool hasInstalled = ParseCatalogJson(AListJson, "list output", installed);
    // Both texts are parsed before this point, so a parse error leaves the old content in place.
    FProducts.clear();
    // The remote list has to come first: ReadInstalled fills name and server only where they are
    // still empty.
    if (hasRemote) ReadRemote(remote);
    if (hasInstalled) ReadInstalled(installed);
  }

  bool TryGetProduct(const std::string& AId, TProductInfo& AInfo) override {
    auto it = FProducts.find(AId);
    if (it == FProducts.end()) return false;
    // The caller gets a copy; changing its Selected does not reach the catalogue, which is what
    // SetSelected is for.
    AInfo = it->second;
    return true;
  }

  std::vector<TProductInfo> All() override {
    std::vector<TProductInfo> all;
    all.reserve(FProducts.size());
    for (const auto& [id, info] : FProducts) all.push_back(info);
    // The map's own order is by exact text, with capitals before small letters, hence the second
    // sort.
    std::sort(all.begin(), all.end(), [](const TProductInfo& a, const TProductInfo& b) { return IdLess(a.Id, b.Id); });
    return all;
  }

  TCatalogCounts Counts() override {
    TCatalogCounts counts;
    for (const auto& [id, p] : FProducts) {
      ++counts.Total;
      if (p.Installed) ++counts.Installed;
      // Status gives psUpdateAvailable for installed products only, so Updatable is never above
      // Installed.
      if (p.Status() == psUpdateAvailable) ++counts.Updatable;
      if (p.Pinned) ++counts.Pinned;
    }
    return counts;
  }

  std::vector<std::string> Servers() override {
    std::vector<std::string> servers;
    for (const auto& [id, p] : FProducts)
      if (!p.Server.empty() && std::find(servers.begin(), servers.end(), p.Server) == servers.end())
        servers.push_back(p.Server);
    std::sort(servers.begin(), servers.end(), IdLess);
    return servers;
  }

  void SetSelected(const std::string& AId, bool AValue) override {
    auto it = FProducts.find(AId);
    if (it != FProducts.end() && it->second.Selected != AValue) it->second.Selected = AValue;
  }

  bool IsSelected(const std::string& AId) override {
    auto it = FProducts.find(AId);
    return it != FProducts.end() && it->second.Selected;
  }

  std::vector<std::string> SelectedIds() override {
    std::vector<std::string> ids;
    for (const auto& [id, p] : FProducts)
      if (p.Selected) ids.push_back(id);
    std::sort(ids.begin(), ids.end(), IdLess);
    return ids;
  }

  void ClearSelection() override {
    for (auto& [id, p] : FProducts) p.Selected = false;
  }

  // This adds to the selection already made here and does not clear it first. If AOther has "a"
  // and "b" selected and only "a" exists here, "a" is selected and the result is 1. A null AOther
  // gives 0.
  int32_t CopySelectionFrom(const rtl::IntfPtr<ISmartSetupCatalog>& AOther) override {
    if (!AOther) return 0;
    int32_t missing = 0;
    for (const std::string& id : AOther->SelectedIds()) {
      auto it = FProducts.find(id);
      if (it == FProducts.end()) ++missing;
      else it->second.Selected = true;
    }
    return missing;
  }

 private:
  // Returns a copy, or a fresh record carrying just the id. The readers change that copy and write
  // it back at the end, so an exception halfway through a product leaves its stored record as it
  // was.
  TProductInfo Stored(const std::string& AId) {
    auto it = FProducts.find(AId);
    if (it != FProducts.end()) return it->second;
    TProductInfo info;
    info.Id = AId;
    return info;
  }

  void ReadRemote(const rtl::TJson& AJson) {
    for (auto it = AJson.begin(); it != AJson.end(); ++it) {
      const rtl::TJson& v = it.value();
      TProductInfo p = Stored(it.key());
      p.Available = true;
      p.RemoteVersion = MemberText(v, "version");
      p.VersionType = MemberText(v, "version_type", p.VersionType);
      p.Name = MemberText(v, "name", p.Name);
      p.LicenseStatus = MemberText(v, "license_status");
      p.VendorId = MemberText(v, "vendor_id");
      p.Server = MemberText(v, "server", p.Server);
      p.Description = MemberText(v, "description");
      p.Url = MemberText(v, "url");
      // The key is taken from p.Id before the move assignment runs, so the moved-from p is not
      // read.
      FProducts[p.Id] = std::move(p);
    }
  }

  void ReadInstalled(const rtl::TJson& AJson) {
    for (auto it = AJson.begin(); it != AJson.end(); ++it) {
      const rtl::TJson& v = it.value();
      TProductInfo p = Stored(it.key());
      p.Installed = true;
      p.InstalledVersion = MemberText(v, "version");
      // Here the installed value wins and the remote one is the fallback, the reverse of name and
      // server below.
      p.VersionType = MemberText(v, "version_type", p.VersionType);
      if (p.Name.empty()) p.Name = MemberText(v, "name");
      if (p.Server.empty()) p.Server = MemberText(v, "server");
      p.Pinned = MemberFlag(v, "pinned");
      p.Ides.clear();
      // A product without "ides" is still installed and simply has an empty list.
      if (const rtl::TJson* ides = MemberObject(v, "ides")) {
        for (auto ide = ides->begin(); ide != ides->end(); ++ide) {
          TProductIde entry;
          entry.Name = ide.key();
          if (const rtl::TJson* platforms = MemberObject(ide.value(), "platforms")) {
            for (auto pl = platforms->begin(); pl != platforms->end(); ++pl) {
              TProductPlatform platform;
              platform.Name = pl.key();
              platform.Built = MemberFlag(pl.value(), "built");
              platform.Registered = MemberFlag(pl.value(), "registered");
              platform.RegisteredItems = MemberText(pl.value(), "registered_items");
              entry.Platforms.push_back(std::move(platform));
            }
          }
          p.Ides.push_back(std::move(entry));
        }
      }
      FProducts[p.Id] = std::move(p);
    }
  }

  // The key equals the Id of the record it leads to; both readers store under p.Id.
  std::map<std::string, TProductInfo> FProducts;
};

}  // namespace

rtl::IntfPtr<ISmartSetupCatalog> CreateSmartSetupCatalog() { return new TSmartSetupCatalog; }

// The result is -1, 0 or 1, decided by the first pair of parts that differs. The choice between
// number and text is made anew for each pair: in "1.x" against "1.3" the first parts are equal
// numbers, then "x" sorts after "3" as text, giving 1.
int32_t CompareVersions(const std::string& A, const std::string& B) {
  const std::vector<std::string> a = SplitVersion(A), b = SplitVersion(B);
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string pa = i < a.size() ? a[i] : "0";
    const std::string pb = i < b.size() ? b[i] : "0";
    int64_t na = 0, nb = 0;
    if (rtl::TryStrToInt64(pa, na) && rtl::TryStrToInt64(pb, nb)) {
      // Equal numbers go on to the next part even when written differently, so "1.02" equals
      // "1.2".
      if (na != nb) return na < nb ? -1 : 1;
      continue;
    }
    const int c = pa.compare(pb);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace zant::smartsetup
