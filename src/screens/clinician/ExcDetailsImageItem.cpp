#include "screens/clinician/ExcDetailsImageItem.h"

#include "engine/ui/Button.h"
#include "screens/clinician/ClinicianWidgets.h"
#include "screens/setup/SetupWidgets.h"

namespace OrvelConnect {

ExcDetailsImageItem* ExcDetailsImageItem::Build(engine::GameObject* parent, engine::Rect rect) {
  engine::GameObject* tile = SetupWidgets::Element("ExcDetailsImageItem", rect, parent);
  SetupWidgets::Card(tile);
  auto* item = tile->AddComponent<ExcDetailsImageItem>();
  item->rect_ = rect;
  engine::GameObject* picture = SetupWidgets::Element("Img", {8, 8, rect.width - 16, rect.height - 16}, tile);
  item->Img = picture->AddComponent<engine::Image>();
  item->Img->preserveAspect = true;
  item->Img->raycastTarget = false;
  item->fitter = picture->AddComponent<engine::AspectRatioFitter>();
  item->spinner = ClinicianWidgets::Spinner("spinner", {rect.width / 2 - 24, rect.height / 2 - 24, 48, 48}, tile);
  item->spinner->SetActive(true);
  picture->SetActive(false);
  tile->AddComponent<engine::Button>()->onClick.AddListener([item] { item->OnClick(); });
  return item;
}

void ExcDetailsImageItem::Setup(std::shared_ptr<engine::Texture2D> picture, Callback callback) {
  texture = std::move(picture);
  onClickCallback = std::move(callback);
  spinner->SetActive(true);
  Img->gameObject()->SetActive(false);
  if (!texture) return;
  Img->SetTexture(texture);
  Img->gameObject()->SetActive(true);
  spinner->SetActive(false);
  if (texture->height() > 0) {
    fitter->aspectRatio = static_cast<float>(texture->width()) / static_cast<float>(texture->height());
  }
}

void ExcDetailsImageItem::OnClick() {
  if (texture && onClickCallback) onClickCallback(texture);
}

}  // namespace OrvelConnect
