#include "screens/clinician/PrscGalleryPage.h"

#include "data/NetworkManager.h"
#include "engine/ui/Button.h"
#include "screens/clinician/ClinicianWidgets.h"
#include "screens/clinician/PrscUIController.h"
#include "screens/clinician/TileGrid.h"
#include "screens/setup/SetupWidgets.h"

namespace OrvelConnect {

namespace {

bool ListPresent() { return NetworkManager::instance && NetworkManager::instance->prescriptions.has_value(); }

}  // namespace

PrscGalleryPage* PrscGalleryPage::Of(const engine::GameObject* page) {
  if (!page) return nullptr;
  auto found = page->GetComponentsInChildren<PrscGalleryPage>(true);
  return found.empty() ? nullptr : found.front();
}

PrscGalleryPage* PrscGalleryPage::Build(engine::GameObject* page) {
  engine::GameObject* root = SetupWidgets::Element("PrscGalleryContents", {0, 0, 1500, 860}, page);
  auto* view = root->AddComponent<PrscGalleryPage>();
  // Rows of five tiles, three rows on the page; a title has room for three lines.
  view->itemsContainer = SetupWidgets::Element("itemsContainer", {40, 30, 1420, 800}, root);
  view->itemsContainer->AddComponent<TileGrid>()->spacing = 24;
  view->itemsPool.push_back(PrscGalleryItem::Build(view->itemsContainer, {0, 0, 260, 250}));
  engine::Button* add = SetupWidgets::Button("AddBtn", {0, 0, 260, 250}, view->itemsContainer, "new-goal-btn", true);
  add->onClick.AddListener([view] {
    if (view->onAdd) view->onAdd();
    else if (PrscUIController::instance) PrscUIController::instance->OnCreateBtn();
  });
  view->AddBtn = add->gameObject();
  view->loadingSpinner = ClinicianWidgets::Spinner("loadingSpinner", {700, 380, 100, 100}, root);
  return view;
}

void PrscGalleryPage::Refresh() {
  if (!AddBtn) return;  // not built yet
  if (ListPresent()) ShowItems();
  else ShowLoading();
}

void PrscGalleryPage::OnEnable() {
  shown = false;
  Refresh();
}

void PrscGalleryPage::Start() { Refresh(); }

void PrscGalleryPage::Update() {
  if (AddBtn && !shown && ListPresent()) ShowItems();
}

void PrscGalleryPage::ShowLoading() {
  for (PrscGalleryItem* tile : itemsPool) tile->gameObject()->SetActive(false);
  loadingSpinner->SetActive(true);
  AddBtn->SetActive(false);
}

void PrscGalleryPage::ShowItems() {
  if (!AddBtn || !ListPresent()) return;
  const auto& list = *NetworkManager::instance->prescriptions;
  shown = true;
  loadingSpinner->SetActive(false);
  while (itemsPool.size() < list.size()) itemsPool.push_back(itemsPool.front()->Clone(itemsContainer));
  AddBtn->SetActive(true);
  AddBtn->SetAsLastSibling();
  for (std::size_t i = 0; i < itemsPool.size(); ++i) {
    PrscGalleryItem* tile = itemsPool[i];
    const bool used = i < list.size();
    tile->gameObject()->SetActive(used);
    if (!used) continue;
    tile->id = list[i].first;
    tile->text->text = list[i].second.personalGoal;
    tile->LoadImage();
  }
}

}  // namespace OrvelConnect
