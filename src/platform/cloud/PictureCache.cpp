/*
 * Keeps a folder of picture files under a byte cap, with each file's modification time standing
 * for its last use, so no index is kept beside the files. Use renews that time, Stored and Trim go
 * through TrimKeeping, which deletes the oldest files first, and TakeOver moves pictures in from
 * another folder and then trims. A caller writes a picture to PathFor's path itself and calls
 * Stored afterwards. A file that cannot be read or removed is passed over without a report.
 */
#include "platform/cloud/PictureCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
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
  // A variable that is set but empty counts as unset; otherwise the cache would land in a path
  // relative to the working directory.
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
  // A failure to set the time is ignored: the picture can still be used and merely looks older to
  // the next trim.
  fs::last_write_time(path, fs::file_time_type::clock::now(), error);
  return true;
}

uint64_t PictureCache::Stored(const std::string& name) const {
  std::error_code error;
  fs::permissions(PathFor(name), fs::perms::owner_read | fs::perms::owner_write, error);
  return TrimKeeping(name);
}

uint64_t PictureCache::Trim() const { return TrimKeeping(""); }

// Sums the sizes first, then deletes from the oldest use on until the total is within the cap.
// With a cap of 100 and files of 40, 30 and 50, oldest first, the total is 120; deleting the 40
// leaves 80 and the other two stay.
uint64_t PictureCache::TrimKeeping(const std::string& name) const {
  std::error_code error;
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
    // The kept picture's size counts although it is no candidate for removal, so the others make
    // room for it.
    total += size;
    if (!name.empty() && entry.path().filename() == name) continue;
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

namespace {

bool IsPictureName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  static const char* const kinds[] = {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp", ".svg"};
  return std::any_of(std::begin(kinds), std::end(kinds),
                     [&](const char* kind) { return name.substr(dot) == kind; });
}

// A download's temporary file: the picture's name, ".part-" and 16 hexadecimal digits.
bool IsUnfinishedPicture(const std::string& name) {
  const size_t at = name.rfind(".part-");
  // For "a.png.part-0123456789abcdef" the marker is at 5 and the name has 27 characters, which
  // leaves the 22 asked for here.
  if (at == std::string::npos || name.size() - at != 6 + 16) return false;
  return IsPictureName(name.substr(0, at)) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at) + 6, name.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

size_t PictureCache::TakeOver(const std::string& folder) const {
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error) || fs::equivalent(folder, mFolder, error)) return 0;
  // Paths are gathered before anything is moved or removed, since changes to a folder may or may
  // not show in an iteration under way.
  std::vector<fs::path> pictures, unfinished;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code one;
    if (!entry.is_regular_file(one) || entry.is_symlink(one)) continue;
    const std::string name = entry.path().filename().string();
    if (IsPictureName(name)) pictures.push_back(entry.path());
    if (IsUnfinishedPicture(name)) unfinished.push_back(entry.path());
  }
  for (const fs::path& path : unfinished) fs::remove(path, error);
  size_t moved = 0;
  for (const fs::path& path : pictures) {
    const fs::path target = PathFor(path.filename().string());
    std::error_code one;
    if (fs::exists(target, one)) {
      fs::remove(path, one);
      continue;
    }
    // Read before the move, because a copied file would otherwise start with a fresh time and look
    // just used.
    const fs::file_time_type used = fs::last_write_time(path, one);
    fs::rename(path, target, one);
    if (one) {
      // Another file system: copied, then the original goes.
      one.clear();
      if (!fs::copy_file(path, target, one) || one) {
        fs::remove(target, one);
        continue;
      }
      fs::last_write_time(target, used, one);
      fs::remove(path, one);
    }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, one);
    ++moved;
  }
  Trim();
  return moved;
}

}  // namespace platform
