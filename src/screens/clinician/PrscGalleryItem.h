#pragma once
// One prescription tile of the gallery: the first picture of the prescription and its title; a
// tap selects the prescription. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/AspectRatioFitter.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTypes.h"

namespace OrvelConnect {

class PrscGalleryItem : public engine::Behaviour {
 public:
  std::string id;
  engine::Image* image = nullptr;
  engine::AspectRatioFitter* fitter = nullptr;
  engine::Text* text = nullptr;
  // Told the key when the tile is tapped; the hub's OnSelectPrsc unless replaced.
  std::function<void(const std::string&)> onChosen;

  static PrscGalleryItem* Build(engine::GameObject* parent, engine::Rect rect);
  PrscGalleryItem* Clone(engine::GameObject* parent) const;

  void LoadImage();
  void ShowImage(std::shared_ptr<engine::Texture2D> texture);
  void OnClick();
  void OnDestroy() override { *alive_ = false; }

 private:
  engine::Rect rect_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace OrvelConnect
