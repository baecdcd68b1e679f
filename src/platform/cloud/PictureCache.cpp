#include "platform/cloud/PictureCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

PictureCache::PictureCache(const std::string& folder, uint64_t capBytes)
    : mFolder(folder.empty() ? DefaultFolder() : folder), mCap(capBytes) {
  std::error_code ignored;
  fs::create_directories(mFolder, ignored);
  fs::permissions(mFolder, fs::perms::owner_all, ignored);
}

std::string PictureCache::DefaultFolder() {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = fs::path(home) / ".cache";
  } else {
    base = fs::temp_directory_path();
  }
  return (base / "orvel" / "pictures").string();
}

std::string PictureCache::PathFor(const std::string& name) const {
  return (fs::path(mFolder) / name).string();
}

bool PictureCache::Use(const std::string& name) const {
  const std::string path = PathFor(name);
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return false;
  fs::last_write_time(path, fs::file_time_type::clock::now(), error);
  return true;
}

uint64_t PictureCache::Stored(const std::string& name) const {
  std::error_code error;
  fs::permissions(PathFor(name), fs::perms::owner_read | fs::perms::owner_write, error);
  // Oldest use first. A temporary file of a download under way is not a picture yet; one older
  // than an hour was left by a download that never ended (the app was killed) and goes first.
  const fs::file_time_type stale = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<std::tuple<fs::file_time_type, uint64_t, fs::path>> pictures;
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(mFolder, error)) {
    std::error_code one;
    if (!entry.is_regular_file(one)) continue;
    const uint64_t size = entry.file_size(one);
    if (one) continue;
    fs::file_time_type used = entry.last_write_time(one);
    if (one) continue;
    if (entry.path().filename().string().find(".part-") != std::string::npos) {
      if (used > stale) continue;
      used = fs::file_time_type::min();
    }
    total += size;
    if (entry.path().filename() == name) continue;
    pictures.emplace_back(used, size, entry.path());
  }
  std::sort(pictures.begin(), pictures.end());
  uint64_t removed = 0;
  for (const auto& [used, size, path] : pictures) {
    if (total <= mCap) break;
    std::error_code one;
    if (fs::remove(path, one)) {
      total -= size;
      removed += size;
    }
  }
  return removed;
}

}  // namespace platform
