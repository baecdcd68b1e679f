/*
 * Fills the workout page with one tile per entry of NetworkManager's workout catalogue. Build
 * makes the scrolling container and a template tile; Prepare, run on each enable, clones the
 * template for every workout and then sets hasPrepared so that later visits add nothing.
 */
#include "screens/clinician/SelectWorkoutPage.h"

#include "data/NetworkManager.h"
#include "engine/ui/ScrollRect.h"
#include "screens/clinician/TileGrid.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/ShellLook.h"

namespace OrvelConnect {

SelectWorkoutPage* SelectWorkoutPage::Of(const engine::GameObject* page) {
  if (!page) return nullptr;
  auto found = page->GetComponentsInChildren<SelectWorkoutPage>(true);
  return found.empty() ? nullptr : found.front();
}

SelectWorkoutPage* SelectWorkoutPage::Build(engine::GameObject* page) {
  engine::GameObject* root = SetupWidgets::Element("SelectWorkoutContents", {0, 0, 1500, 860}, page);
  auto* view = root->AddComponent<SelectWorkoutPage>();
  SetupWidgets::Label(SetupWidgets::Element("description", {40, 10, 1400, 60}, root), "select-workout-desc",
                      32, engine::Color::white());
  // The tiles scroll when there are more than the page holds.
  // The view leaves room round the tiles for the chosen one's halo and the focus ring.
  engine::GameObject* scrollView = SetupWidgets::Element("itemsContainerView", {24, 64, 1452, 792}, root);
  view->itemsContainer = SetupWidgets::Element("itemsContainer", {16, 16, 1420, 760}, scrollView);
  auto* scroll = scrollView->AddComponent<engine::ScrollRect>();
  scroll->SetContent(view->itemsContainer);
  scroll->barOffset = 8;
  view->itemsContainer->AddComponent<TileGrid>()->spacing = 24;
  view->itemInstance = WorkoutGalleryItem::Build(view->itemsContainer, {0, 0, 320, 290});
  return view;
}

void SelectWorkoutPage::Prepare() {
  // The early returns leave hasPrepared false, so a visit made before the catalogue exists is
  // simply tried again on the next enable. A catalogue that is present but empty counts as
  // prepared.
  if (hasPrepared || !itemInstance) return;
  NetworkManager* accounts = NetworkManager::instance;
  if (!accounts || !accounts->workouts) return;
  for (const auto& [key, workout] : *accounts->workouts) itemInstance->Clone(itemsContainer)->Setup(workout);
  // The template is hidden only after the copying, because nothing here activates the clones. It
  // never receives a workout of its own.
  itemInstance->gameObject()->SetActive(false);
  hasPrepared = true;
}

}  // namespace OrvelConnect
