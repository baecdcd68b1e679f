#pragma once
// One large row of the client list: a client (its uid and display name) or, as the last row, the
// button for a new client. A tap reports to the hub. Main thread only.
#include <string>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace OrvelConnect {

class ClientListItem : public engine::Behaviour {
 public:
  static constexpr float ROW_HEIGHT = 112.0f;

  // A row under the parent (the list's container), its tap bound.
  static ClientListItem* Build(engine::GameObject* parent);

  std::string clientId;
  std::string clientName;
  engine::Text* playerNameText = nullptr;
  bool isAddClientBtn = false;
  // The plus sign shown on the new-client row only.
  engine::GameObject* addIcon = nullptr;

  void Setup(const std::string& id, const std::string& playerName);
  void SetAsAddClientBtn();
  void OnClick();
};

}  // namespace OrvelConnect
