#pragma once
// One exercise tile: the exercise picture, its title (the movement, or the joint label where the
// layout asks for it) and a halo while it is the chosen one. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/Exercise.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiTypes.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

class PlacementGalleryItem : public engine::Behaviour {
 public:
  std::optional<Exercise> exc;
  engine::Image* image = nullptr;
  engine::GameObject* halo = nullptr;
  TextTranslator* title = nullptr;
  bool useJointNameAsTitle = false;
  std::function<void(const std::string&)> selectionCallback;

  static PlacementGalleryItem* Build(engine::GameObject* parent, engine::Rect rect, bool useJointNameAsTitle);
  PlacementGalleryItem* Clone(engine::GameObject* parent) const;

  // The picture comes through the account manager's picture cache when there is one.
  void Setup(std::optional<Exercise> exercise, std::function<void(const std::string&)> callback);
  void OnSelect();
  void Deselect();
  void OnDestroy() override { *alive_ = false; }

  // The halo follows the tile wherever the page's grid puts it.
  void LateUpdate() override { PlaceHalo(); }

 private:
  void PlaceHalo();
  engine::Rect rect_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace OrvelConnect
