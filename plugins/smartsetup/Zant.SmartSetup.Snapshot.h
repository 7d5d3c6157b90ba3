// Reading a snapshot file that "tms snapshot" wrote, to tell the user before a restore what it lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uQxYaml.h"

namespace zant::smartsetup {

struct TSnapshotEntry {
  std::string Id;
  std::string Version;
  std::string Server;
};

struct TSnapshotInfo {
  std::vector<TSnapshotEntry> Entries;
  std::string ErrorText;  // empty when the file was read
  bool IsUsable() const { return ErrorText.empty() && !Entries.empty(); }
  // Entries whose id is none of the given ones (those trimmed, compared ignoring ASCII case).
  int32_t CountMissing(const std::vector<std::string>& AInstalledIds) const;
};

// Never raises: every failure is in ErrorText (entries read before an error stay).
TSnapshotInfo ReadSnapshotFile(const std::string& AFileName);
// An item of "products": a mapping whose first entry with a non-blank key names the product.
bool ReadSnapshotEntry(yaml::TqxYamlBase* AItem, TSnapshotEntry& AEntry);

}  // namespace zant::smartsetup
