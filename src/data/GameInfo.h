#pragma once
// What the cloud knows about one game, as stored at games/<game id>. Plain data.

#include <string>

namespace OrvelConnect {

class GameInfo {
 public:
  std::string gameName;
  std::string developer;
  std::string description;
  std::string androidLink;  // store id on Android
  std::string iosLink;      // store id on the other platform
  std::string howToLink;
  std::string videoUrl;

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("gameName", self.gameName);
    visit("developer", self.developer);
    visit("description", self.description);
    visit("androidLink", self.androidLink);
    visit("iosLink", self.iosLink);
    visit("howToLink", self.howToLink);
    visit("videoUrl", self.videoUrl);
  }
};

}  // namespace OrvelConnect
