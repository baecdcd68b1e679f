#include "data/RoundJournal.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace OrvelConnect {
namespace {

class RoundJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-journal-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    folder = RoundJournal::Folder(root);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  static RoundJournal::Header Header(const std::string& key) {
    RoundJournal::Header header;
    header.roundKey = key;
    header.uid = "uid-1";
    header.clinicianAccount = true;
    header.prescriptionId = "p1";
    header.prescriptionJson = R"({"totalReps":3,"personalGoal":"tab\there, line\nthere"})";
    header.sessionJson = R"({"difficulty":"easy"})";
    header.gameName = "game";
    return header;
  }

  // A journal of three flushes: header, then (two lines, result) three times.
  std::string WriteThreeFlushes(const std::string& key) {
    RoundJournal journal;
    EXPECT_TRUE(journal.Open(folder, Header(key)));
    for (int second = 1; second <= 3; ++second) {
      journal.AppendSample("\n" + std::to_string(second) + ".0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3");
      journal.AppendSample(std::to_string(second) + ".5, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3");
      journal.SetResult(second, second * 2, 0);
      EXPECT_TRUE(journal.Flush());
    }
    const std::string file = folder + "/" + key + ".journal";
    journal.Close();
    return file;
  }

  static std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static void Rewrite(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  static int64_t Size(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  }
  // The records of a journal file, without the zeroed room after them.
  static std::string Records(const std::string& file) {
    const std::string whole = Bytes(file);
    return whole.substr(0, whole.find('\0'));
  }

  std::string root;
  std::string folder;
};

TEST_F(RoundJournalTest, WhatWasFlushedReadsBackWithTheLastResult) {
  const std::string file = WriteThreeFlushes("round-1");
  const auto contents = RoundJournal::Read(file);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->header.roundKey, "round-1");
  EXPECT_EQ(contents->header.uid, "uid-1");
  EXPECT_TRUE(contents->header.clinicianAccount);
  EXPECT_EQ(contents->header.prescriptionJson, Header("x").prescriptionJson)
      << "text with tabs and breaks survives";
  ASSERT_EQ(contents->samples.size(), 6u);
  EXPECT_EQ(contents->samples[0], "1.0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3") << "without its leading line break";
  EXPECT_TRUE(contents->hasResult);
  EXPECT_EQ(contents->time, 3);
  EXPECT_EQ(contents->reps, 6);

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Earlier versions appended the same records without the room after them: such a journal,
  // left by a kill before the app was updated, reads back the same.
  Rewrite(file, Records(file));
  const auto earlier = RoundJournal::Read(file);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->header.prescriptionJson, contents->header.prescriptionJson);
  EXPECT_EQ(earlier->samples, contents->samples);
  EXPECT_EQ(earlier->time, 3);
  EXPECT_EQ(earlier->reps, 6);
}

TEST_F(RoundJournalTest, FlushesWriteOverTheRoomAndTheFileGrowsOnlyWhenTheRoomIsFull) {
  RoundJournal journal;
  ASSERT_TRUE(journal.Open(folder, Header("long")));
  const std::string file = folder + "/long.journal";
  EXPECT_EQ(Size(file), RoundJournal::ROOM) << "the room is on the disk from the start";
  const std::string line = "12.34, 0.9659258, 0, 0.258819, 0, 1, 0, 0, 0, 3, 3";
  // Flushes of ten seconds of play each (a hundred lines and the result) until the records have
  // passed the room.
  int second = 0;
  std::vector<int64_t> sizes;
  while (static_cast<int64_t>(Records(file).size()) <= RoundJournal::ROOM + 1000) {
    second += 10;
    for (int i = 0; i < 100; ++i) journal.AppendSample(line);
    journal.SetResult(second, second / 4, second / 8);
    ASSERT_TRUE(journal.Flush());
    sizes.push_back(Size(file));
  }
  // The size changed once, when a flush passed the room: by one more room, zeros after the records.
  const auto grown = std::find(sizes.begin(), sizes.end(), 2 * RoundJournal::ROOM);
  ASSERT_NE(grown, sizes.end());
  EXPECT_NE(grown, sizes.begin());
  EXPECT_TRUE(std::all_of(sizes.begin(), grown, [](int64_t size) { return size == RoundJournal::ROOM; }));
  EXPECT_TRUE(std::all_of(grown, sizes.end(), [](int64_t size) { return size == 2 * RoundJournal::ROOM; }));
  const std::string whole = Bytes(file);
  const std::string records = Records(file);
  EXPECT_EQ(whole.find_first_not_of('\0', records.size()), std::string::npos) << "zeros after the records";
  journal.Close();
  const auto contents = RoundJournal::Read(file);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->samples.size(), static_cast<size_t>(10 * second));
  EXPECT_EQ(contents->time, second);
  EXPECT_EQ(contents->reps, second / 4);
  EXPECT_EQ(contents->score, second / 8);
}

TEST_F(RoundJournalTest, ATornOrGarbledTailIsIgnoredAtEveryCut) {
  const std::string file = WriteThreeFlushes("round-2");
  const std::string whole = Records(file);
  // Where each flush ended: the result lines end them.
  std::vector<size_t> flushEnds;
  for (size_t at = whole.find("\nR"); at != std::string::npos; at = whole.find("\nR", at + 1)) {
    flushEnds.push_back(whole.find('\n', at + 1) + 1);
  }
  ASSERT_EQ(flushEnds.size(), 3u);
  const size_t headerEnd = whole.find('\n') + 1;
  // Cut where the file ends (a journal appended by an earlier version) and where the records
  // end in the room, zeros after them (a flush torn while it wrote over the room).
  const std::string zeros(4096, '\0');
  for (size_t cut = headerEnd; cut <= whole.size(); ++cut) {
    for (const std::string& tail : {std::string(), zeros}) {
      // A new file each time: replacing a file's bytes makes the file system write it out.
      const std::string cutFile = folder + "/cut-" + std::to_string(cut) + "-" + std::to_string(tail.size());
      Rewrite(cutFile, whole.substr(0, cut) + tail);
      const auto contents = RoundJournal::Read(cutFile);
      std::filesystem::remove(cutFile);
      ASSERT_TRUE(contents) << "cut at " << cut;
      int expectedTime = 0;
      for (size_t i = 0; i < flushEnds.size(); ++i)
        expectedTime = cut >= flushEnds[i] ? static_cast<int>(i) + 1 : expectedTime;
      EXPECT_EQ(contents->time, expectedTime) << "cut at " << cut << ", " << tail.size() << " zeros after";
      EXPECT_EQ(contents->hasResult, expectedTime > 0) << "cut at " << cut;
    }
  }
  // One flipped byte in the second flush: the first flush stands, nothing after the damage.
  std::string garbled = whole;
  garbled[flushEnds[0] + 3] ^= 0x20;
  Rewrite(file, garbled);
  const auto contents = RoundJournal::Read(file);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->time, 1);
  EXPECT_EQ(contents->samples.size(), 2u);
  // A header cut short or garbled makes no round.
  Rewrite(file, whole.substr(0, headerEnd - 1));
  EXPECT_FALSE(RoundJournal::Read(file));
}

TEST_F(RoundJournalTest, DiscardRemovesCloseKeepsAndReadAllFindsWhatIsKept) {
  RoundJournal kept;
  ASSERT_TRUE(kept.Open(folder, Header("kept")));
  kept.SetResult(5, 1, 0);
  kept.Close();
  RoundJournal gone;
  ASSERT_TRUE(gone.Open(folder, Header("gone")));
  gone.Discard();
  std::ofstream(folder + "/stray.journal") << "not a journal\n";
  const auto all = RoundJournal::ReadAll(folder);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].header.roundKey, "kept");
  EXPECT_EQ(all[0].time, 5) << "Close flushes what was gathered";
  RoundJournal bad;
  EXPECT_FALSE(bad.Open(folder, Header("../escape")));
}

}  // namespace
}  // namespace OrvelConnect
