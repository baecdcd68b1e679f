#pragma once
// One entry of the exercise catalogue (exercises/<key>) and its instruction items. Plain data;
// the two maps are created empty and are not part of the JSON.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class Texture2D;
}

namespace OrvelConnect {

using Picture = std::shared_ptr<engine::Texture2D>;
using PictureCallback = std::function<void(Picture)>;
// How records ask the account manager's picture cache for the picture at an address; the
// callback gets the picture or nothing, now or later.
using PictureSource = std::function<void(const std::string& url, PictureCallback callback)>;

class Instruction {
 public:
  std::string type;
  std::string url;
  std::string comment;

  Instruction() = default;
  Instruction(std::string type_, std::string url_, std::string comment_);

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("type", self.type);
    visit("url", self.url);
    visit("comment", self.comment);
  }

  // The item's picture once fetched; not part of the JSON.
  const std::shared_ptr<engine::Texture2D>& Picture() const { return picture; }
  void Picture(std::shared_ptr<engine::Texture2D> value) { picture = std::move(value); }

 private:
  std::shared_ptr<engine::Texture2D> picture;
};

class Exercise {
 public:
  std::string id;
  bool isPublic = false;
  std::string movement;         // translation key
  std::string devicePlacement;  // translation key
  std::string joint;            // a Joints member name
  std::string side;             // a Sides member name
  std::string exerciseImageUrl;
  std::map<std::string, bool> games;
  std::vector<Instruction> instructions;
  std::map<std::string, std::string> exerciseUrls;

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("id", self.id);
    visit("isPublic", self.isPublic);
    visit("movement", self.movement);
    visit("devicePlacement", self.devicePlacement);
    visit("joint", self.joint);
    visit("side", self.side);
    visit("exerciseImageUrl", self.exerciseImageUrl);
    visit("instructions", self.instructions);
  }

  // "Left Knee", "Right Fingers", "Neck": the side is left out for the neck and the back.
  std::string GetJointName() const;
  // Asks `source` for the exercise picture when there is an address; otherwise does nothing.
  void GetExerciseImageTexture(const PictureSource& source, PictureCallback callback) const;
};

class Workout {
 public:
  std::string id;
  std::string name;
  std::string imageUrl;
  std::string exercises;  // exercise keys separated by blanks and/or commas

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("id", self.id);
    visit("name", self.name);
    visit("imageUrl", self.imageUrl);
    visit("exercises", self.exercises);
  }

  // The catalogue's exercises the workout names, in catalogue order (a key named twice is listed
  // twice). Only keys below 20 and 40 count. A piece that is not a whole number fails the whole
  // list: it comes back empty, with a log line.
  std::vector<Exercise> GetExercises(const std::vector<std::pair<std::string, Exercise>>& catalogue) const;
  // Asks `source` for the workout picture when there is an address; otherwise does nothing.
  void GetImage(const PictureSource& source, PictureCallback callback) const;
};

}  // namespace OrvelConnect
