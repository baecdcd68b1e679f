#pragma once
// The gallery's tiles: one per prescription of the current player in the account manager's
// order, then the add button; a spinner without the add button while the list is absent. It
// fills itself when its page is shown and as soon as the list arrives. Main thread only.
#include <functional>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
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

  static PrscGalleryPage* Build(engine::GameObject* page);
  static PrscGalleryPage* Of(const engine::GameObject* page);

  void ShowItems();
  void ShowLoading();

  void OnEnable() override;
  void Start() override;
  void Update() override;

 private:
  void Refresh();
};

}  // namespace OrvelConnect
