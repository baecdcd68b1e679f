#pragma once
// One workout tile: the workout's picture and name; a tap chooses the workout. Main thread only.
#include <functional>
#include <memory>

#include "data/Exercise.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiTypes.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

class WorkoutGalleryItem : public engine::Behaviour {
 public:
  Workout w;
  engine::Image* image = nullptr;
  TextTranslator* titleTxt = nullptr;
  // Told the workout when the tile is tapped; the hub's OnSelectWorkout unless replaced.
  std::function<void(const Workout&)> onChosen;

  static WorkoutGalleryItem* Build(engine::GameObject* parent, engine::Rect rect);
  WorkoutGalleryItem* Clone(engine::GameObject* parent) const;

  // The picture comes through the account manager's picture cache when there is one.
  void Setup(const Workout& workout);
  void OnClick();
  void OnDestroy() override { *alive_ = false; }

 private:
  engine::Rect rect_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace OrvelConnect
