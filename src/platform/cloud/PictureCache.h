#pragma once
// The app's cache of downloaded pictures (exercise pictures, profile photos): a folder of its own
// below the user's cache folder, not the data folder, since everything in it can be fetched
// again. The folder is 0700 and each picture 0600. Its pictures are kept under a size cap: when a
// new one is stored, the ones used least recently go first. A picture's last use is its file's
// modification time, set again whenever the picture is read from the cache. Pictures arrive
// under a temporary name and are renamed into place, so a half-downloaded one is never used.
// Any thread; the state is the folder itself.

#include <cstdint>
#include <string>

namespace platform {

class PictureCache {
 public:
  static constexpr uint64_t DEFAULT_CAP_BYTES = 64ull << 20;

  // `folder` empty means $XDG_CACHE_HOME/orvel/pictures (or ~/.cache/orvel/pictures); it is
  // made, 0700, when missing.
  PictureCache(const std::string& folder, uint64_t capBytes);

  static std::string DefaultFolder();

  const std::string& folder() const { return mFolder; }
  uint64_t capBytes() const { return mCap; }
  // Where the picture named `name` (a plain file name) is kept.
  std::string PathFor(const std::string& name) const;
  // Whether the picture is cached; when it is, it counts as used now.
  bool Use(const std::string& name) const;
  // After `name` was stored: makes it 0600 and removes the pictures used least recently until the
  // rest fits under the cap. `name` itself stays, even when it alone is over the cap (it is about
  // to be shown); it goes at the next trim. Answers the bytes removed.
  uint64_t Stored(const std::string& name) const;
  // Removes the pictures used least recently until the rest fits under the cap; answers the
  // bytes removed.
  uint64_t Trim() const;
  // Earlier versions kept the pictures in the app's data folder. Those found at the top of
  // `folder` (files named as pictures are: .png, .jpg, .jpeg, .gif, .bmp, .webp, .svg) move into
  // the cache with their last use kept; one the cache already has, and a download an earlier
  // version left unfinished there, just go. Nothing else in `folder` is touched. The cache is
  // trimmed afterwards. Answers the pictures moved.
  size_t TakeOver(const std::string& folder) const;

 private:
  uint64_t TrimKeeping(const std::string& keep) const;

  std::string mFolder;
  uint64_t mCap;
};

}  // namespace platform
