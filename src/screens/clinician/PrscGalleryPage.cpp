/*
 * Keeps a grid of prescription tiles in step with the account's prescription list. Enabling the
 * page marks it unfilled and asks for the last page; if the list is still absent, Update polls for
 * it and fills the grid once. ShowItems binds tile i to list entry i for the whole list, and
 * ShowPage then only switches on the slice for one page, so paging rebinds nothing. The pool grows
 * but does not shrink, so it can be longer than the list.
 */
#include "screens/clinician/PrscGalleryPage.h"

#include <algorithm>

#include "data/NetworkManager.h"
#include "engine/ui/Button.h"
#include "screens/clinician/ClinicianWidgets.h"
#include "screens/clinician/PrscUIController.h"
#include "screens/clinician/TileGrid.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/OrvelAudioManager.h"
#include "shell/ShellLook.h"

namespace OrvelConnect {

namespace {

// An empty list still counts as present: the gallery then shows the add button alone, not the
// spinner.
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
  // Rows of five tiles, three rows on a page; a title has room for three lines. The page arrows
  // below them.
  view->itemsContainer = SetupWidgets::Element("itemsContainer", {40, 16, 1420, 738}, root);
  view->itemsContainer->AddComponent<TileGrid>()->spacing = 24;
  // This first tile is also the template that ShowItems clones, so the pool must not be empty once
  // the page is built.
  view->itemsPool.push_back(PrscGalleryItem::Build(view->itemsContainer, {0, 0, 260, 230}));
  engine::Button* add =
      SetupWidgets::Button("AddBtn", {0, 0, 260, 230}, view->itemsContainer, "new-goal-btn", true);
  // onAdd is looked up at the tap, so it can be replaced at any time after the build.
  add->onClick.AddListener([view] {
    if (view->onAdd)
      view->onAdd();
    else if (PrscUIController::instance)
      PrscUIController::instance->OnCreateBtn();
  });
  view->AddBtn = add->gameObject();
  view->loadingSpinner = ClinicianWidgets::Spinner("loadingSpinner", {700, 380, 100, 100}, root);
  engine::Button* prev = ClinicianWidgets::IconButton("pagePrev", {568, 778, 96, 80}, root, "arrow-left");
  prev->onClick.AddListener([view] {
    view->ShowPage(view->shownPage - 1);
    OrvelAudioManager::Click();
  });
  engine::Button* next = ClinicianWidgets::IconButton("pageNext", {836, 778, 96, 80}, root, "arrow-right");
  next->onClick.AddListener([view] {
    view->ShowPage(view->shownPage + 1);
    OrvelAudioManager::Click();
  });
  view->pagePrev = prev->gameObject();
  view->pageNext = next->gameObject();
  view->pageText = SetupWidgets::Text(SetupWidgets::Element("pageText", {688, 778, 124, 80}, root),
                                      ShellLook::BODY_TEXT, engine::Color::white());
  view->pagePrev->SetActive(false);
  view->pageNext->SetActive(false);
  view->pageText->gameObject()->SetActive(false);
  return view;
}

void PrscGalleryPage::Refresh() {
  if (!AddBtn) return;  // not built yet
  if (ListPresent())
    ShowItems();
  else
    ShowLoading();
}

void PrscGalleryPage::OnEnable() {
  shown = false;
  // A request rather than an index: ShowItems turns it into a real page once the number of
  // prescriptions is known.
  shownPage = -1;  // the last page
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
  pagePrev->SetActive(false);
  pageNext->SetActive(false);
  pageText->gameObject()->SetActive(false);
}

void PrscGalleryPage::ShowItems() {
  if (!AddBtn || !ListPresent()) return;
  const auto& list = *NetworkManager::instance->prescriptions;
  shown = true;
  loadingSpinner->SetActive(false);
  while (itemsPool.size() < list.size()) itemsPool.push_back(itemsPool.front()->Clone(itemsContainer));
  AddBtn->SetActive(true);
  // Newly cloned tiles join the container after the add button, so it is moved back to the end
  // each time.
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
  ShowPage(shownPage < 0 ? PageCount() - 1 : shownPage);
}

int PrscGalleryPage::PageCount() const {
  const int count = ListPresent() ? static_cast<int>(NetworkManager::instance->prescriptions->size()) : 0;
  // With 14 prescriptions the add button fills slot 15 and one page is enough; with 15 the
  // division gives 1 and the button stands alone on a second page.
  return count / TILES_PER_PAGE + 1;  // the add button's slot included
}

void PrscGalleryPage::ShowPage(int index) {
  if (!AddBtn || !ListPresent()) return;
  const int pages = PageCount();
  // The arrows pass shownPage - 1 or + 1 unchecked, so the limits are kept here. PageCount is at
  // least 1, so the upper bound is never below 0.
  shownPage = std::clamp(index, 0, pages - 1);
  const auto count = NetworkManager::instance->prescriptions->size();
  const auto first = static_cast<std::size_t>(shownPage) * TILES_PER_PAGE;
  const auto end = first + TILES_PER_PAGE;
  // With 20 prescriptions and page 1, first is 15 and end 30: tiles 15 to 19 show, and the add
  // button takes slot 20.
  for (std::size_t i = 0; i < itemsPool.size(); ++i)
    itemsPool[i]->gameObject()->SetActive(i < count && i >= first && i < end);
  AddBtn->SetActive(count >= first && count < end);
  const bool paged = pages > 1;
  pagePrev->SetActive(paged);
  pageNext->SetActive(paged);
  pageText->gameObject()->SetActive(paged);
  pagePrev->GetComponent<engine::Button>()->interactable = shownPage > 0;
  pageNext->GetComponent<engine::Button>()->interactable = shownPage < pages - 1;
  pageText->text = std::to_string(shownPage + 1) + " / " + std::to_string(pages);
}

}  // namespace OrvelConnect
