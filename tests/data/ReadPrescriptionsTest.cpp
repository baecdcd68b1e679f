/*
 * Builds 60 prescriptions as JSON and sends them through text, ParseAnswer and a DataSnapshot into
 * ReadPrescriptions. While building, it notes which keys should come out and which messages should
 * be reported, then compares both lists with the result, order included.
 */
#include "data/FirebaseConnect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/RecordJson.h"
#include "platform/cloud/AnswerParser.h"

namespace OrvelConnect {
namespace {

// A read of prescriptions/<uid> large enough to be shared among threads (over a hundred
// thousand day entries), with children that are left out or fail in between: what comes out,
// and the failures reported, are in child order all the same.
TEST(ReadPrescriptionsTest, ALargeReadKeepsChildOrderAndSkipsAsASmallOneDoes) {
  const int64_t now = 1766440000;
  Json all = Json::object();
  std::vector<std::string> expected;
  std::vector<std::string> expectedSkips;
  // Of each ten nodes, two are dropped silently (3 and 5), two are dropped with a message (7 and
  // 9) and six survive, which makes 36 results and 12 messages.
  for (int p = 0; p < 60; ++p) {
    char key[8];
    // The zero padding makes text order equal number order (p002 before p010), so the expected
    // lists can be filled as the loop runs.
    std::snprintf(key, sizeof key, "p%03d", p);
    Json node = RecordToJson(Prescription::CreateDefaultPrescription("u", "c"));
    node["dailyGoal"] = p;
    Json activity = Json::object();
    for (int d = 0; d < 700; ++d) {
      // Gives 700 distinct keys, not real dates: the last, d = 699, is day 28 of month 25, the
      // entry checked further down.
      activity[std::to_string(d % 28 + 1) + "_" + std::to_string(d / 28 + 1) + "_2025"] = d;
    }
    node["dailyActivity"] = activity;
    node["dailyReps"] = activity;
    node["dailySessions"] = activity;
    // Only the scores of the game asked for may come out, so each result holds one high score.
    node["highScores"]["game"]["easy"] = {{"score", p}, {"timeStamp", 5}};
    node["highScores"]["other"]["hard"] = {{"score", 1}, {"timeStamp", 5}};
    const std::string name = key;
    if (p % 10 == 3) {
      node.erase("expiration");  // not a prescription
    } else if (p % 10 == 5) {
      node["expiration"] = now - 1;  // expired
    } else if (p % 10 == 7) {
      // Overwrites an entry that exists already. One bad value in a map drops the whole
      // prescription, and the message gives its path.
      node["dailyReps"]["2_2_2025"] = "many";
      expectedSkips.push_back(name + ": dailyReps/2_2_2025: expected a number");
    } else if (p % 10 == 9) {
      node["dailyGoal"] = "high";
      expectedSkips.push_back(name + ": field \"dailyGoal\": expected a number");
    } else {
      expected.push_back(name);
    }
    all[key] = std::move(node);
  }
  Json tree;
  ASSERT_TRUE(platform::ParseAnswer(all.dump(), tree));
  const platform::DataSnapshot snapshot("u", std::move(tree));
  std::vector<std::string> skips;
  const auto list = FirebaseConnect::ReadPrescriptions(snapshot, "game", now,
                                                       [&](const std::string& why) { skips.push_back(why); });
  std::vector<std::string> keys;
  for (const auto& [key, prsc] : list) {
    keys.push_back(key);
    // Ties each record to its own key: p012 must carry the goal 12, so results swapped between
    // threads would show.
    EXPECT_EQ(prsc.dailyGoal, std::stoi(key.substr(1))) << key;
    EXPECT_EQ(prsc.dailyActivity.size(), 700u) << key;
    EXPECT_EQ(prsc.dailySessions.at("28_25_2025"), 699) << key;
    ASSERT_EQ(prsc.highScores.size(), 1u) << key;
    EXPECT_EQ(prsc.highScores.at("easy").score, prsc.dailyGoal) << key;
  }
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(skips, expectedSkips);
}

}  // namespace
}  // namespace OrvelConnect
