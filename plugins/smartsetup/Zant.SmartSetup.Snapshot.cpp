// Snapshot files.
#include "Zant.SmartSetup.Snapshot.h"

#include <memory>

#include "Zant.SmartSetup.Errors.h"
#include "Zant.SmartSetup.ProductMeta.h"
#include "rtl/Files.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

namespace zant::smartsetup {

using yaml::TqxYamlMap;
using yaml::TqxYamlRec;
using yaml::TqxYamlSeq;

// Reads the products of a snapshot YAML file into entries and counts those not installed.
// ReadSnapshotFile checks that "products" exists and is a list, then has ReadSnapshotEntry turn
// each item into an entry; parsing errors end as text in ErrorText. CountMissing works on the
// finished entries and counts an id listed twice twice.
int32_t TSnapshotInfo::CountMissing(const std::vector<std::string>& AInstalledIds) const {
  int32_t missing = 0;
  for (const TSnapshotEntry& entry : Entries) {
    bool found = false;
    for (const std::string& id : AInstalledIds)
      if (rtl::SameText(entry.Id, rtl::Trim(id))) {
        found = true;
        break;
      }
    if (!found) ++missing;
  }
  return missing;
}

bool ReadSnapshotEntry(yaml::TqxYamlBase* AItem, TSnapshotEntry& AEntry) {
  auto* map = dynamic_cast<TqxYamlMap*>(AItem);
  if (!map) return false;
  // The item "acme.lib: {version: 1.2.0, server: main}" gives the id "acme.lib" with that version
  // and server; later pairs are ignored.
  for (const yaml::TqxYamlPair& pair : *map) {
    const std::string id = rtl::Trim(pair.Name);
    if (id.empty()) continue;
    // Reset only once an id is found, so a false result leaves AEntry untouched.
    AEntry = {};
    AEntry.Id = id;
    AEntry.Version = rtl::Trim(YamlScalarText(pair.Value["version"]));
    AEntry.Server = rtl::Trim(YamlScalarText(pair.Value["server"]));
    return true;
  }
  return false;
}

TSnapshotInfo ReadSnapshotFile(const std::string& AFileName) {
  TSnapshotInfo info;
  if (!rtl::FileExists(AFileName)) {
    info.ErrorText = rtl::Format("File not found: %s", AFileName);
    return info;
  }
  try {
    std::unique_ptr<TqxYamlMap> root(new TqxYamlMap(ReadYamlText(AFileName)));
    const TqxYamlRec products = root->GetChild("products");
    TqxYamlSeq* seq = nullptr;
    if (!products.Exists()) {
      info.ErrorText = "The file has no \"products\" section - it is probably not a tms snapshot.";
    } else if (!products.TryGet(seq)) {
      info.ErrorText = "\"products\" is not a list.";
    } else {
      for (yaml::TqxYamlBase* item : *seq) {
        TSnapshotEntry entry;
        // Unusable items are skipped silently; if all are, ErrorText stays empty and IsUsable is
        // still false.
        if (ReadSnapshotEntry(item, entry)) info.Entries.push_back(std::move(entry));
      }
    }
  } catch (...) {
    const TErrorInfo error = CurrentError();
    info.ErrorText = rtl::Format("%s: %s", error.ClassName, error.Message);
  }
  return info;
}

}  // namespace zant::smartsetup
