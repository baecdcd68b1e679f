#pragma once
// One picture tile of the prescription view: the picture kept at its own shape, a spinner while
// it is missing; a tap opens the exercise details. Main thread only.
#include <functional>
#include <memory>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/AspectRatioFitter.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiTypes.h"

namespace OrvelConnect {

class PrscViewDetailItem : public engine::Behaviour {
 public:
  engine::Image* Img = nullptr;
  engine::AspectRatioFitter* fitter = nullptr;
  engine::GameObject* spinner = nullptr;
  std::function<void()> onClick;

  // A tile with its picture, fitter and spinner under `parent`.
  static PrscViewDetailItem* Build(engine::GameObject* parent, engine::Rect rect);
  // A copy of this tile at the end of `parent`, with the same tap action.
  PrscViewDetailItem* Clone(engine::GameObject* parent) const;

  // An absent picture (a failed download) leaves the spinner.
  void ShowImage(std::shared_ptr<engine::Texture2D> texture);
  void OnClick();

 private:
  engine::Rect rect_;
};

}  // namespace OrvelConnect
