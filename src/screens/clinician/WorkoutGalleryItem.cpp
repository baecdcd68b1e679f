/*
 * Builds a tile's picture, title and button, fills them from a workout and hands that workout on
 * when the tile is tapped. Setup stores the workout that OnClick later passes, so it has to run
 * before a tap means anything.
 */
#include "screens/clinician/WorkoutGalleryItem.h"

#include "data/NetworkManager.h"
#include "engine/ui/Button.h"
#include "screens/clinician/PrscUIController.h"
#include "screens/setup/SetupWidgets.h"

namespace OrvelConnect {

WorkoutGalleryItem* WorkoutGalleryItem::Build(engine::GameObject* parent, engine::Rect rect) {
  engine::GameObject* tile = SetupWidgets::Element("WorkoutGalleryItem", rect, parent);
  SetupWidgets::Card(tile);
  auto* item = tile->AddComponent<WorkoutGalleryItem>();
  item->rect_ = rect;
  // For a 300 by 400 tile the picture is 280 by 280 and ends at y 290; the title runs from y 294
  // to 394.
  engine::GameObject* picture =
      SetupWidgets::Element("image", {10, 10, rect.width - 20, rect.height - 120}, tile);
  item->image = picture->AddComponent<engine::Image>();
  item->image->preserveAspect = true;
  item->image->raycastTarget = false;
  item->titleTxt = SetupWidgets::Label(
      SetupWidgets::Element("titleTxt", {8, rect.height - 106, rect.width - 16, 100}, tile), "", 28);
  tile->AddComponent<engine::Button>()->onClick.AddListener([item] { item->OnClick(); });
  return item;
}

// Rebuilds from the stored rectangle and takes over the handler but not the workout, so the copy
// needs a Setup of its own.
WorkoutGalleryItem* WorkoutGalleryItem::Clone(engine::GameObject* parent) const {
  WorkoutGalleryItem* copy = Build(parent, rect_);
  copy->onChosen = onChosen;
  return copy;
}

void WorkoutGalleryItem::Setup(const Workout& workout) {
  w = workout;
  // Hidden until a picture arrives; with no account manager or an empty picture, the tile shows
  // its name alone.
  image->gameObject()->SetActive(false);
  titleTxt->showKey = true;
  titleTxt->SetKey(w.name, true);
  NetworkManager* accounts = NetworkManager::instance;
  if (!accounts) return;
  std::weak_ptr<bool> alive = alive_;
  w.GetImage(
      [accounts](const std::string& url, PictureCallback done) { accounts->GetImage(url, std::move(done)); },
      [this, alive](Picture picture) {
        if (alive.expired() || !picture) return;
        image->SetTexture(picture);
        image->gameObject()->SetActive(true);
      });
}

void WorkoutGalleryItem::OnClick() {
  if (onChosen)
    onChosen(w);
  else if (PrscUIController::instance)
    PrscUIController::instance->OnSelectWorkout(w);
}

}  // namespace OrvelConnect
