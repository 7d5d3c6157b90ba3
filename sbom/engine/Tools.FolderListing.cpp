// The folder listings of one generation, cached per thread while a scope is alive.
#include "Tools.FolderListing.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace zant::sbom {

namespace {

using TCache = std::unordered_map<std::string, std::shared_ptr<const TFolderListing>>;

// One generation's cache at a time, used by the thread that opened the scope only; a generation running beside it
// on another thread lists for itself. (No thread_local: the engine is a loadable module, and its thread-local
// storage would outlive an unload.)
std::mutex GLock;
TCache* GCache = nullptr;
std::thread::id GOwner;

TCache* OwnCache() {
  std::lock_guard<std::mutex> guard(GLock);
  return GCache && GOwner == std::this_thread::get_id() ? GCache : nullptr;
}

std::shared_ptr<const TFolderListing> ReadFolder(const std::string& folder) {
  auto listing = std::make_shared<TFolderListing>();
  if (folder.empty()) {
    listing->Error = std::make_error_code(std::errc::no_such_file_or_directory);
    return listing;
  }
  std::vector<std::pair<std::string, std::filesystem::file_type>> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // The listing's own type saves a stat per entry; only links are followed.
    std::error_code typeError;
    std::filesystem::file_type type = it->symlink_status(typeError).type();
    if (type == std::filesystem::file_type::symlink) type = it->status(typeError).type();
    found.emplace_back(it->path().filename().string(), type);
  }
  if (error) {
    listing->Error = error;
    return listing;
  }
  std::sort(found.begin(), found.end());
  listing->Names.reserve(found.size());
  listing->Types.reserve(found.size());
  for (auto& [name, type] : found) {
    listing->Names.push_back(std::move(name));
    listing->Types.push_back(type);
  }
  return listing;
}

}  // namespace

std::shared_ptr<const TFolderListing> ListFolder(const std::string& folder) {
  TCache* cache = OwnCache();
  if (!cache) return ReadFolder(folder);
  auto cached = cache->find(folder);
  if (cached != cache->end()) return cached->second;
  auto listing = ReadFolder(folder);
  cache->emplace(folder, listing);
  return listing;
}

TFolderListingScope::TFolderListingScope() {
  std::lock_guard<std::mutex> guard(GLock);
  if (GCache) return;
  FCache = std::make_unique<TCache>();
  GCache = FCache.get();
  GOwner = std::this_thread::get_id();
}

TFolderListingScope::~TFolderListingScope() {
  if (!FCache) return;
  std::lock_guard<std::mutex> guard(GLock);
  GCache = nullptr;
  GOwner = {};
}

}  // namespace zant::sbom
