/*
 * Builds a row of the client list and switches it between its two roles, a client or the
 * new-client button. Both roles share the same objects, and isAddClientBtn decides which hub call
 * a tap makes. A built row has no role content until Setup or SetAsAddClientBtn fills it.
 */
#include "screens/clinician/ClientListItem.h"

#include "engine/Log.h"
#include "engine/ui/Image.h"
#include "screens/clinician/PrscUIController.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

using W = SetupWidgets;

ClientListItem* ClientListItem::Build(engine::GameObject* parent) {
  engine::GameObject* row = W::Element("ClientRow", {0, 0, 1200, ROW_HEIGHT}, parent);
  W::Card(row);
  auto* button = row->AddComponent<engine::Button>();
  auto* item = row->AddComponent<ClientListItem>();
  button->onClick.AddListener([item] { item->OnClick(); });
  item->addIcon = W::Element("AddIcon", {32, 24, 64, 64}, row);
  auto* plus = item->addIcon->AddComponent<engine::Image>();
  plus->sprite = engine::Sprite::Shape("plus");
  plus->color = ShellLook::ACCENT;
  // The icon lies over the row's button, so it must not catch the pointer itself.
  plus->raycastTarget = false;
  item->addIcon->SetActive(false);
  engine::GameObject* label = W::Element("Name", {128, 0, 1040, ROW_HEIGHT}, row);
  item->playerNameText =
      W::Text(label, ShellLook::BODY_TEXT + 4, ShellLook::INK, engine::TextAnchor::MiddleLeft);
  return item;
}

// Undoes everything SetAsAddClientBtn changes, so a reused row can go back to showing a client.
void ClientListItem::Setup(const std::string& id, const std::string& playerName) {
  clientId = id;
  clientName = playerName;
  if (playerNameText) playerNameText->text = playerName;
  isAddClientBtn = false;
  if (addIcon) addIcon->SetActive(false);
}

// clientId and clientName keep their former values here; OnClick tests the flag first, so they are
// not used in this role.
void ClientListItem::SetAsAddClientBtn() {
  if (playerNameText) {
    playerNameText->text = TranslationManager::instance
                               ? TranslationManager::instance->Translate("new-client-btn", true)
                               : "new-client-btn";
  }
  isAddClientBtn = true;
  if (addIcon) addIcon->SetActive(true);
}

void ClientListItem::OnClick() {
  PrscUIController* hub = PrscUIController::instance;
  if (!hub) {
    engine::Log::Warning("ClientListItem: no hub to report to");
    return;
  }
  if (isAddClientBtn) {
    hub->SetState(PrscUIController::States::CLIENT_REGISTER);
  } else {
    hub->OnSelectClient(clientId, clientName);
  }
}

}  // namespace OrvelConnect
