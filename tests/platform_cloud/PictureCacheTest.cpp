#include "platform/cloud/PictureCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

class PictureCacheTest : public ::testing::Test {
 protected:
  // A picture of `bytes` bytes whose last use was `ago` before now.
  void Put(const std::string& name, size_t bytes, seconds ago) {
    const fs::path path = fs::path(cache.folder()) / name;
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'p');
    fs::last_write_time(path, fs::file_time_type::clock::now() - ago);
  }
  std::set<std::string> Kept() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(cache.folder())) names.insert(entry.path().filename());
    return names;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777u : 0u;
  }

  PictureCache cache{(fs::path(std::getenv("XDG_CACHE_HOME")) / "cap-test").string(), 1000};
};

TEST_F(PictureCacheTest, TheFolderIsTheUsersCacheNotTheDataFolderAndPrivate) {
  const std::string cacheHome = std::getenv("XDG_CACHE_HOME");
  EXPECT_EQ(PictureCache::DefaultFolder(), cacheHome + "/orvel/pictures");
  const PictureCache standard("", PictureCache::DEFAULT_CAP_BYTES);
  EXPECT_EQ(standard.folder(), cacheHome + "/orvel/pictures");
  EXPECT_EQ(Mode(standard.folder()), 0700u);
  std::ofstream(standard.PathFor("1.png")) << "png";
  ::chmod(standard.PathFor("1.png").c_str(), 0644);
  standard.Stored("1.png");
  EXPECT_EQ(Mode(standard.PathFor("1.png")), 0600u);
  EXPECT_TRUE(standard.Use("1.png"));
  EXPECT_FALSE(standard.Use("2.png"));
}

TEST_F(PictureCacheTest, ACapKeepsThePicturesUsedMostRecently) {
  Put("a.png", 400, seconds(300));
  Put("b.png", 400, seconds(200));
  Put("c.png", 400, seconds(100));
  ASSERT_TRUE(cache.Use("a.png"));  // read again: now the most recent
  Put("d.png", 400, seconds(50));
  EXPECT_EQ(cache.Stored("d.png"), 800u);
  EXPECT_EQ(Kept(), (std::set<std::string>{"a.png", "d.png"}));

  // One picture over the cap on its own stays while it is shown, and goes at the next store.
  Put("e.png", 2000, seconds(10));
  EXPECT_EQ(cache.Stored("e.png"), 800u);
  EXPECT_EQ(Kept(), (std::set<std::string>{"e.png"}));
  Put("f.png", 100, seconds(5));
  EXPECT_EQ(cache.Stored("f.png"), 2000u);
  EXPECT_EQ(Kept(), (std::set<std::string>{"f.png"}));

  // A download under way is left alone; one a killed app left an hour ago goes first.
  Put("g.png.part-0000000000000001", 900, seconds(1));
  Put("h.png.part-0000000000000002", 900, seconds(7200));
  Put("i.png", 800, seconds(0));
  EXPECT_EQ(cache.Stored("i.png"), 900u);
  EXPECT_EQ(Kept(), (std::set<std::string>{"f.png", "g.png.part-0000000000000001", "i.png"}));
}

TEST_F(PictureCacheTest, PicturesAnEarlierVersionKeptInTheDataFolderMoveIntoTheCache) {
  for (const auto& entry : fs::directory_iterator(cache.folder())) fs::remove_all(entry.path());
  const fs::path data = fs::path(std::getenv("XDG_DATA_HOME")) / "take-over";
  fs::create_directories(data / "rounds");
  auto file = [&data](const std::string& name, const std::string& bytes, seconds ago) {
    std::ofstream(data / name, std::ios::binary) << bytes;
    ::chmod((data / name).c_str(), 0644);
    fs::last_write_time(data / name, fs::file_time_type::clock::now() - ago);
  };
  // The app's own files, a file of someone else's, and what an earlier version downloaded.
  const std::set<std::string> own = {"device-id", "cloud-writes-default.sqlite",
                                     "cloud-writes-default.sqlite-wal", "notes.txt", "rounds"};
  file("device-id", "id", seconds(0));
  file("cloud-writes-default.sqlite", "db", seconds(0));
  file("cloud-writes-default.sqlite-wal", "wal", seconds(0));
  file("notes.txt", "mine", seconds(0));
  file("knee.PNG", std::string(400, 'k'), seconds(500));
  file("default.png", std::string(300, 'd'), seconds(50));
  file("hip.jpeg", std::string(300, 'h'), seconds(5));
  file("elbow.png", "old copy", seconds(5));
  file("hip.jpeg.part-00000000000000ab", "half", seconds(9000));
  Put("elbow.png", 100, seconds(1));  // the cache has it already

  EXPECT_EQ(cache.TakeOver(data.string()), 3u);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(data)) left.insert(entry.path().filename());
  EXPECT_EQ(left, own) << "only the app's own files (and what is not a picture) stay";
  // 1100 bytes with the picture that was there, over the cap of 1000: the one used longest ago
  // goes.
  EXPECT_EQ(Kept(), (std::set<std::string>{"elbow.png", "default.png", "hip.jpeg"}));
  EXPECT_EQ(Mode(cache.PathFor("hip.jpeg")), 0600u);
  EXPECT_EQ(fs::file_size(cache.PathFor("elbow.png")), 100u) << "the cache's own copy wins";
  EXPECT_LT(fs::last_write_time(cache.PathFor("default.png")), fs::file_time_type::clock::now() - seconds(40))
      << "a moved picture keeps its last use";

  // A second start finds nothing to move; the cache's own folder is never taken over.
  EXPECT_EQ(cache.TakeOver(data.string()), 0u);
  EXPECT_EQ(cache.TakeOver(cache.folder()), 0u);
  EXPECT_EQ(Kept(), (std::set<std::string>{"elbow.png", "default.png", "hip.jpeg"}));
}

}  // namespace
}  // namespace platform
