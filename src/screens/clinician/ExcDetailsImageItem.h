#pragma once
// One picture tile of the exercise details: a spinner until the picture is there; a tap on a
// tile with a picture enlarges it. Main thread only.
#include <functional>
#include <memory>

#include "screens/clinician/PictureTile.h"

namespace OrvelConnect {

class ExcDetailsImageItem : public PictureTile {
 public:
  using Callback = std::function<void(std::shared_ptr<engine::Texture2D>)>;

  std::shared_ptr<engine::Texture2D> texture;
  Callback onClickCallback;

  static ExcDetailsImageItem* Build(engine::GameObject* parent, engine::Rect rect) {
    return BuildAs<ExcDetailsImageItem>("ExcDetailsImageItem", parent, rect);
  }
  ExcDetailsImageItem* Clone(engine::GameObject* parent) const { return Build(parent, tileRect()); }

  void Setup(std::shared_ptr<engine::Texture2D> picture, Callback callback);
  void OnClick();
};

}  // namespace OrvelConnect
