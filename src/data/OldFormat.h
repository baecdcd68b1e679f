#pragma once
// The preferences format older builds kept in the inter-app store: parallel arrays of game ids
// and, per game, keys and values by type. Read once, when a player has no synced preferences.

#include <cstdint>
#include <string>
#include <vector>

namespace OrvelConnect {

class OldFormatGame {
 public:
  std::vector<std::string> sk;  // text keys
  std::vector<std::string> sv;  // their values
  std::vector<std::string> ik;  // integer keys
  std::vector<int32_t> iv;
  std::vector<std::string> fk;  // float keys
  std::vector<float> fv;

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("sk", self.sk);
    visit("sv", self.sv);
    visit("ik", self.ik);
    visit("iv", self.iv);
    visit("fk", self.fk);
    visit("fv", self.fv);
  }
};

class OldFormat {
 public:
  std::vector<std::string> gn;    // game ids
  std::vector<OldFormatGame> gd;  // one per game id, by position

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("gn", self.gn);
    visit("gd", self.gd);
  }
};

}  // namespace OrvelConnect
