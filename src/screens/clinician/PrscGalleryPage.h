#pragma once
// The gallery's tiles: one per prescription of the current player in the account manager's
// order, then the add button; a spinner without the add button while the list is absent. It
// fills itself when its page is shown and as soon as the list arrives. More tiles than the page
// holds are shown a page of rows at a time, with arrows between the pages; shown anew, the
// gallery opens at its last page, where the newest prescription and the add button are.
// Main thread only.
#include <functional>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Text.h"
#include "screens/clinician/PrscGalleryItem.h"

namespace OrvelConnect {

class PrscGalleryPage : public engine::Behaviour {
 public:
  engine::GameObject* itemsContainer = nullptr;
  std::vector<PrscGalleryItem*> itemsPool;
  engine::GameObject* loadingSpinner = nullptr;
  bool shown = false;
  engine::GameObject* AddBtn = nullptr;
  // The add button's action; the hub's OnCreateBtn unless replaced.
  std::function<void()> onAdd;
  // Tiles on one page (the add button takes the slot after the last prescription).
  static constexpr int TILES_PER_PAGE = 15;
  engine::GameObject* pagePrev = nullptr;
  engine::GameObject* pageNext = nullptr;
  engine::Text* pageText = nullptr;
  int shownPage = 0;

  static PrscGalleryPage* Build(engine::GameObject* page);
  static PrscGalleryPage* Of(const engine::GameObject* page);

  void ShowItems();
  void ShowLoading();
  int PageCount() const;
  // Shows the page of that index, kept within the pages there are.
  void ShowPage(int index);

  void OnEnable() override;
  void Start() override;
  void Update() override;

 private:
  void Refresh();
};

}  // namespace OrvelConnect
