#pragma once
// One best score of a prescription for one difficulty. Plain data; no locks.

#include <cstdint>

namespace OrvelConnect {

class Score {
 public:
  int32_t score = 0;
  int64_t timeStamp = 0;  // Unix seconds when it was set

  Score() = default;
  Score(int32_t score_, int64_t timeStamp_) : score(score_), timeStamp(timeStamp_) {}

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("score", self.score);
    visit("timeStamp", self.timeStamp);
  }
};

}  // namespace OrvelConnect
