/*
 * A cloned tile takes its place from this tile's rectangle and shares its tap action, not its
 * picture.
 */
#include "screens/clinician/PrscViewDetailItem.h"

namespace OrvelConnect {

PrscViewDetailItem* PrscViewDetailItem::Clone(engine::GameObject* parent) const {
  PrscViewDetailItem* copy = Build(parent, tileRect());
  copy->onClick = onClick;
  return copy;
}

void PrscViewDetailItem::OnClick() {
  if (onClick) onClick();
}

}  // namespace OrvelConnect
