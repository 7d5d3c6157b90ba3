// Folder listings shared by the steps of one generation: the unit file index, the package anchors and each
// package's own folder look at the same folders, and each is listed once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace zant::sbom {

struct TFolderListing {
  std::error_code Error;                           // set when the folder could not be listed (entries then empty)
  std::vector<std::string> Names;                  // sorted byte-wise
  std::vector<std::filesystem::file_type> Types;  // per name; links followed, not_found for a broken one
};

// The folder's entries: from the cache of the scope alive on this thread, else listed now. Never raises.
std::shared_ptr<const TFolderListing> ListFolder(const std::string& folder);

// Keeps each folder's first listing until it ends; scopes nest, the outermost one holds the cache. What the
// generation itself writes is not seen through it, so only its inputs are read this way.
class TFolderListingScope {
 public:
  TFolderListingScope();
  ~TFolderListingScope();
  TFolderListingScope(const TFolderListingScope&) = delete;
  TFolderListingScope& operator=(const TFolderListingScope&) = delete;

 private:
  std::unique_ptr<std::unordered_map<std::string, std::shared_ptr<const TFolderListing>>> FCache;
};

}  // namespace zant::sbom
