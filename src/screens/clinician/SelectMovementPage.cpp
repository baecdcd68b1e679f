/*
 * Shows the hub page's exercises as tiles and passes the chosen one on. Refresh runs on enable and
 * on each update, compares the hub page's exercise ids with those last shown, and refills a
 * reusable pool of tiles only when they differ. The choice itself lives in the hub page's
 * selectedExc: a tile's callback writes it, Refresh reads it to restore the highlight, and OnNext
 * sends it to PrscUIController or raises an alert when it is empty.
 */
#include "screens/clinician/SelectMovementPage.h"

#include "engine/ui/Button.h"
#include "engine/ui/ScrollRect.h"
#include "screens/clinician/PrscUIController.h"
#include "screens/clinician/TileGrid.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/AlertBoxManager.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

SelectMovementPage* SelectMovementPage::Of(const engine::GameObject* page) {
  if (!page) return nullptr;
  auto found = page->GetComponentsInChildren<SelectMovementPage>(true);
  return found.empty() ? nullptr : found.front();
}

SelectMovementPage* SelectMovementPage::Build(SelectMovement* hubPage) {
  engine::GameObject* root =
      SetupWidgets::Element("SelectMovementContents", {0, 0, 1500, 860}, hubPage->gameObject());
  auto* view = root->AddComponent<SelectMovementPage>();
  view->movement = hubPage;
  SetupWidgets::Label(SetupWidgets::Element("description", {40, 10, 1400, 60}, root), "select-movement-desc",
                      32, engine::Color::white());
  // Rows of four tiles, two rows on the page (a joint and side has at most eight exercises).
  // The tiles scroll when there are more than the page holds.
  // The view leaves room round the tiles for the chosen one's halo and the focus ring.
  engine::GameObject* scrollView =
      SetupWidgets::Element("galleryItemsContainerView", {24, 64, 1452, 692}, root);
  view->galleryItemsContainer =
      SetupWidgets::Element("galleryItemsContainer", {16, 16, 1420, 660}, scrollView);
  auto* scroll = scrollView->AddComponent<engine::ScrollRect>();
  scroll->SetContent(view->galleryItemsContainer);
  scroll->barOffset = 8;
  view->galleryItemsContainer->AddComponent<TileGrid>()->spacing = 24;
  // This first tile is also the template that Refresh clones through front(), so the pool must
  // never be emptied. It stays hidden until a list needs it.
  view->galleryItemsPool.push_back(
      PlacementGalleryItem::Build(view->galleryItemsContainer, {0, 0, 320, 290}, false));
  view->galleryItemsPool.front()->gameObject()->SetActive(false);
  engine::Button* next = SetupWidgets::Button("next", {1160, 764, 300, 96}, root, "next-btn", true);
  next->onClick.AddListener([view] { view->OnNext(); });
  return view;
}

void SelectMovementPage::Refresh() {
  if (!movement) return;
  std::vector<std::string> ids;
  for (const Exercise& exercise : movement->exercises) ids.push_back(exercise.id);
  // An empty list equals the initial shownIds_, so filled_ makes sure the first pass still runs.
  // Only ids and their order are compared: an exercise whose other data changes under the same id
  // does not refill the tiles.
  if (filled_ && ids == shownIds_) {
    // The hub page starts a new choice with the same list: no tile stays highlighted.
    if (movement->selectedExc.empty())
      for (PlacementGalleryItem* tile : galleryItemsPool) tile->Deselect();
    return;
  }
  filled_ = true;
  shownIds_ = ids;
  // Clearing comes before cloning, so neither reused tiles nor copies of the first one carry over
  // a highlight from the old list.
  for (PlacementGalleryItem* tile : galleryItemsPool) {
    tile->Deselect();
    tile->gameObject()->SetActive(false);
  }
  // The pool grows but never shrinks. Going from 3 tiles to 8 exercises adds 5 clones; a later
  // list of 2 hides the other 6 and keeps them for reuse.
  while (galleryItemsPool.size() < ids.size()) {
    galleryItemsPool.push_back(galleryItemsPool.front()->Clone(galleryItemsContainer));
  }
  for (std::size_t i = 0; i < galleryItemsPool.size(); ++i) {
    PlacementGalleryItem* tile = galleryItemsPool[i];
    const bool shown = i < ids.size();
    tile->gameObject()->SetActive(shown);
    if (!shown) continue;
    tile->Setup(movement->exercises[i], [this](const std::string& key) {
      movement->selectedExc = key;
      for (PlacementGalleryItem* other : galleryItemsPool) {
        // The loop covers the whole pool, including hidden tiles that may have no exercise yet,
        // hence the check on exc before its id is read.
        if (!other->exc || other->exc->id != key) other->Deselect();
      }
    });
    // A choice that is also in the new list gets its halo back directly, without going through the
    // tap callback.
    if (tile->exc && tile->exc->id == movement->selectedExc) tile->halo->SetActive(true);
  }
}

void SelectMovementPage::OnNext() {
  if (!movement || movement->selectedExc.empty()) {
    if (AlertBoxManager::Instance) {
      AlertBoxManager::Instance->CreateAlertBox(
          TranslationManager::instance
              ? TranslationManager::instance->Translate("select-movement-alert", true)
              : std::string("select-movement-alert"),
          true);
    }
    return;
  }
  if (PrscUIController::instance) PrscUIController::instance->OnSelectMovement(movement->selectedExc);
}

}  // namespace OrvelConnect
