/*
 * Builds a prescription tile, finds its picture and reports taps. The tile is keyed by its id,
 * which must be set before LoadImage looks it up in the account manager's prescriptions; the
 * picture then arrives through a callback and goes to ShowImage. A tap passes the same id to the
 * tile's own handler or to the page controller.
 */
#include "screens/clinician/PrscGalleryItem.h"

#include "data/NetworkManager.h"
#include "engine/ui/Button.h"
#include "screens/clinician/PrscUIController.h"
#include "screens/setup/SetupWidgets.h"

namespace OrvelConnect {

PrscGalleryItem* PrscGalleryItem::Build(engine::GameObject* parent, engine::Rect rect) {
  engine::GameObject* tile = SetupWidgets::Element("PrscGalleryItem", rect, parent);
  SetupWidgets::Card(tile);
  auto* item = tile->AddComponent<PrscGalleryItem>();
  item->rect_ = rect;
  // The picture keeps its shape inside its frame above the title.
  const engine::Rect box{10, 10, rect.width - 20, rect.height - 120};
  engine::GameObject* frame = SetupWidgets::Element("imageFrame", box, tile);
  engine::GameObject* picture = SetupWidgets::Element("image", {0, 0, box.width, box.height}, frame);
  item->image = picture->AddComponent<engine::Image>();
  item->image->preserveAspect = true;
  item->image->raycastTarget = false;
  item->fitter = picture->AddComponent<engine::AspectRatioFitter>();
  item->text = SetupWidgets::Text(
      SetupWidgets::Element("text", {8, rect.height - 106, rect.width - 16, 100}, tile), 28);
  tile->AddComponent<engine::Button>()->onClick.AddListener([item] { item->OnClick(); });
  picture->SetActive(false);
  return item;
}

// The copy gets the size and tap handler but not the id or picture; the caller sets the id and
// then calls LoadImage.
PrscGalleryItem* PrscGalleryItem::Clone(engine::GameObject* parent) const {
  PrscGalleryItem* copy = Build(parent, rect_);
  copy->onChosen = onChosen;
  return copy;
}

void PrscGalleryItem::LoadImage() {
  // Hidden first, so a reused tile does not keep showing the previous prescription's picture if
  // the lookup or download yields nothing.
  image->gameObject()->SetActive(false);
  NetworkManager* accounts = NetworkManager::instance;
  if (!accounts || !accounts->prescriptions) return;
  for (const auto& [key, prescription] : *accounts->prescriptions) {
    if (key != id) continue;
    std::weak_ptr<bool> alive = alive_;
    const std::string wanted = id;
    // Workouts or exercises that are not loaded are passed as empty lists, so the call can be made
    // in any loading state.
    prescription.GetImages(
        accounts->workouts.value_or(std::vector<std::pair<std::string, Workout>>{}),
        accounts->exercises.value_or(std::vector<std::pair<std::string, Exercise>>{}),
        [accounts](const std::string& url, PictureCallback done) {
          accounts->GetImage(url, std::move(done));
        },
        [this, alive, wanted](std::vector<Picture> pictures) {
          // A tile reused for another prescription meanwhile keeps its own picture.
          if (alive.expired() || pictures.empty() || id != wanted) return;
          // A prescription can yield several pictures; the tile shows the first.
          ShowImage(pictures.front());
        });
    return;
  }
}

void PrscGalleryItem::ShowImage(std::shared_ptr<engine::Texture2D> texture) {
  if (!texture) return;
  // The ratio is width over height, so 400 x 200 gives 2; a zero height would divide by zero and
  // is skipped.
  if (texture->height() > 0) {
    fitter->aspectRatio = static_cast<float>(texture->width()) / static_cast<float>(texture->height());
  }
  image->gameObject()->SetActive(true);
  image->SetTexture(texture);
}

// The tile's own handler takes precedence, and the controller is asked only when none is set. With
// neither, a tap has no effect.
void PrscGalleryItem::OnClick() {
  if (onChosen)
    onChosen(id);
  else if (PrscUIController::instance)
    PrscUIController::instance->OnSelectPrsc(id);
}

}  // namespace OrvelConnect
