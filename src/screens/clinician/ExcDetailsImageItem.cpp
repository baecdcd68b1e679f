/*
 * Gives a tile its picture and tap action; a tap does nothing until both a picture and a callback
 * are set.
 */
#include "screens/clinician/ExcDetailsImageItem.h"

namespace OrvelConnect {

void ExcDetailsImageItem::Setup(std::shared_ptr<engine::Texture2D> picture, Callback callback) {
  texture = std::move(picture);
  onClickCallback = std::move(callback);
  ShowPicture(texture);
}

void ExcDetailsImageItem::OnClick() {
  if (texture && onClickCallback) onClickCallback(texture);
}

}  // namespace OrvelConnect
