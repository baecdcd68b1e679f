#pragma once
// The hub's page of the signed-in clinician's clients: one row per client in the account
// manager's order, then the new-client row; only a spinner while the list is loading. Rows are
// made as needed and reused. Main thread only.
#include <functional>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"

namespace OrvelConnect {

class ClientListItem;

class ClientList : public engine::Behaviour {
 public:
  engine::GameObject* itemsContainer = nullptr;
  std::vector<ClientListItem*> itemsPool;
  engine::GameObject* loadingSpinner = nullptr;
  bool shown = false;
  // Makes another row under the container, like the first.
  std::function<ClientListItem*(engine::GameObject* parent)> itemTemplate;

  void ShowList();
  void ShowLoading();

  void OnEnable() override;
  void Start() override;
  void Update() override;

 private:
  void Refresh();
};

}  // namespace OrvelConnect
