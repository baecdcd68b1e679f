#pragma once
// One picture tile of the prescription view: the picture kept at its own shape, a spinner while
// it is missing; a tap opens the exercise details. Main thread only.
#include <functional>
#include <memory>

#include "screens/clinician/PictureTile.h"

namespace OrvelConnect {

class PrscViewDetailItem : public PictureTile {
 public:
  std::function<void()> onClick;

  // A tile with its picture, fitter and spinner under `parent`.
  static PrscViewDetailItem* Build(engine::GameObject* parent, engine::Rect rect) {
    return BuildAs<PrscViewDetailItem>("PrscViewDetailItem", parent, rect);
  }
  // A copy of this tile at the end of `parent`, with the same tap action.
  PrscViewDetailItem* Clone(engine::GameObject* parent) const;

  // An absent picture (a failed download) leaves the spinner.
  void ShowImage(std::shared_ptr<engine::Texture2D> texture) { ShowPicture(texture); }
  void OnClick();
};

}  // namespace OrvelConnect
