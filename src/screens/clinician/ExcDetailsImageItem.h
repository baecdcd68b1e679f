#pragma once
// One picture tile of the exercise details: a spinner until the picture is there; a tap on a
// tile with a picture enlarges it. Main thread only.
#include <functional>
#include <memory>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/AspectRatioFitter.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiTypes.h"

namespace OrvelConnect {

class ExcDetailsImageItem : public engine::Behaviour {
 public:
  using Callback = std::function<void(std::shared_ptr<engine::Texture2D>)>;

  engine::Image* Img = nullptr;
  engine::AspectRatioFitter* fitter = nullptr;
  engine::GameObject* spinner = nullptr;
  std::shared_ptr<engine::Texture2D> texture;
  Callback onClickCallback;

  static ExcDetailsImageItem* Build(engine::GameObject* parent, engine::Rect rect);
  ExcDetailsImageItem* Clone(engine::GameObject* parent) const { return Build(parent, rect_); }

  void Setup(std::shared_ptr<engine::Texture2D> picture, Callback callback);
  void OnClick();

 private:
  engine::Rect rect_;
};

}  // namespace OrvelConnect
