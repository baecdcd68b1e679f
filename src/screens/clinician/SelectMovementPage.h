#pragma once
// The movement page's tiles: one per exercise the hub's movement page holds (of the chosen joint
// and side, or of the chosen workout), the chosen one highlighted, and the next button that hands
// the choice to the hub. The tiles follow the hub page's list whenever it changes; a choice stays
// while the list does. Main thread only.
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "screens/clinician/PlacementGalleryItem.h"
#include "screens/clinician/SelectMovement.h"

namespace OrvelConnect {

class SelectMovementPage : public engine::Behaviour {
 public:
  engine::GameObject* galleryItemsContainer = nullptr;
  std::vector<PlacementGalleryItem*> galleryItemsPool;
  // The hub's page whose list and choice these tiles show.
  SelectMovement* movement = nullptr;

  // Builds the tiles' row inside the page of `hubPage`.
  static SelectMovementPage* Build(SelectMovement* hubPage);
  static SelectMovementPage* Of(const engine::GameObject* page);

  // Fills the tiles with the hub page's exercises when they are not the ones shown.
  void Refresh();
  // With an exercise chosen, the hub's OnSelectMovement; otherwise "select-movement-alert".
  void OnNext();

  void OnEnable() override { Refresh(); }
  void Update() override { Refresh(); }

 private:
  std::vector<std::string> shownIds_;
  bool filled_ = false;
};

}  // namespace OrvelConnect
