/*
 * Fills, shows and closes one dialog. A Set...Dialogue call chooses the visible buttons, the
 * message and the actions, and Show brings the dialog to the front. A fixed button goes through
 * its handler to Press, while custom buttons carry their own listeners; both ways end in
 * CloseAlertBox. BindFixedButtons must have run before the fixed buttons react.
 */
#include "shell/AlertBox.h"

#include <utility>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutGroup.h"
#include "shell/OrvelAudioManager.h"
#include "shell/ShellLook.h"

namespace {

void SetShown(engine::Button* button, bool shown) {
  if (button) button->gameObject()->SetActive(shown);
}

// Places a row of buttons now: a dialog opened in this frame is drawn with its buttons side by
// side from its first frame, not piled up where the row has not placed them yet.
void LayOutRow(engine::GameObject* row) {
  if (auto* layout = row ? row->GetComponent<engine::LayoutGroup>() : nullptr) layout->Apply();
}

// An action that fails is logged; the dialog still closes.
void Run(const AlertBox::Action& action) {
  // Calling an empty std::function would throw, so a button without an action simply closes the
  // dialog.
  if (!action) return;
  try {
    action();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("Alert dialog action failed: ") + e.what());
  }
}

}  // namespace

// Call it after the button pointers are set: the flag lets only the first call bind, so a button
// assigned later stays without a handler. Binding twice would run each action twice per press.
void AlertBox::BindFixedButtons() {
  if (bound_) return;
  bound_ = true;
  if (yesButton) yesButton->onClick.AddListener([this] { OnYesBtn(); });
  if (noButton) noButton->onClick.AddListener([this] { OnNoAction(); });
  if (okButton) okButton->onClick.AddListener([this] { OnOkAction(); });
}

void AlertBox::SetPreconfiguredButtonVisibility(bool isYesButtonVisisble, bool isNoButtonVisisble,
                                                bool isOkButtonVisisble) {
  SetShown(yesButton, isYesButtonVisisble);
  SetShown(noButton, isNoButtonVisisble);
  SetShown(okButton, isOkButtonVisisble);
  // The rows are laid out only after all three visibilities are set, so that the placing reflects
  // the final choice.
  for (engine::Button* button : {yesButton, noButton, okButton})
    if (button) LayOutRow(button->gameObject()->parent());
}

void AlertBox::SetNoActionDialogue(const std::string& message) {
  SetPreconfiguredButtonVisibility(false, false, true);
  if (alertText) alertText->text = message;
  // Drops the action of an earlier message, which OK would otherwise run again on a reused dialog.
  okAction = nullptr;
}

void AlertBox::SetSingleActionDialogue(const std::string& message, Action action) {
  // Must come before the assignment below, since it clears okAction.
  SetNoActionDialogue(message);
  okAction = std::move(action);
}

void AlertBox::SetChoiceActionDialogue(const std::string& message, Action yes, Action no) {
  if (alertText) alertText->text = message;
  SetPreconfiguredButtonVisibility(true, true, false);
  yesAction = std::move(yes);
  noAction = std::move(no);
}

void AlertBox::SetCustomActionDialogue(const std::string& message,
                                       const std::vector<AlertBoxButton>& buttons) {
  SetPreconfiguredButtonVisibility(false, false, false);
  if (alertText) alertText->text = message;
  // The message is already set at this point, but the dialog is left without any button.
  if (!buttonTemplate || !buttonObjectHolder) {
    engine::Log::Error("Alert dialog: no template for custom buttons");
    return;
  }
  // Found in a pass of its own, because a safe button may stand before the destructive one in the
  // list and still has to know of it.
  bool anyDestructive = false;
  for (const AlertBoxButton& entry : buttons) anyDestructive = anyDestructive || entry.Destructive;
  for (const AlertBoxButton& entry : buttons) {
    engine::GameObject* clone = buttonTemplate(buttonObjectHolder);
    if (!clone) continue;
    clone->SetActive(true);
    auto* image = clone->GetComponentInChildren<engine::Image>(true);
    if (image && buttonImage) image->sprite = buttonImage;
    if (image && entry.Destructive) image->color = OrvelConnect::ShellLook::DANGER;
    if (auto* label = clone->GetComponentInChildren<engine::Text>(true)) {
      label->fontSize = fontSize;
      label->text = entry.ButtonName;
      if (entry.Destructive) label->color = engine::Color::white();
    }
    auto* button = clone->GetComponentInChildren<engine::Button>(true);
    if (!button) continue;
    // Beside a destructive choice, Escape takes the safe one.
    button->cancel = !entry.Destructive && anyDestructive;
    // A copy for the listener to own, as the caller's list may be gone by the time the button is
    // pressed.
    Action action = entry.ButtonAction;
    button->onClick.AddListener([action] {
      Run(action);
      OrvelConnect::OrvelAudioManager::Click();
    });
    button->onClick.AddListener([this] {
      CloseAlertBox();
      OrvelConnect::OrvelAudioManager::Click();
    });
  }
  LayOutRow(buttonObjectHolder);
}

// The action runs while the dialog is still open; because Run catches standard exceptions, a
// failing action doesn't keep it from closing.
void AlertBox::Press(const Action& action) {
  Run(action);
  CloseAlertBox();
  OrvelConnect::OrvelAudioManager::Click();
}

void AlertBox::OnYesBtn() { Press(yesAction); }
void AlertBox::OnNoAction() { Press(noAction); }
void AlertBox::OnOkAction() { Press(okAction); }

void AlertBox::CloseAlertBox() {
  // Hidden at once, so that nothing of it is drawn or pressed for the rest of the frame.
  gameObject()->SetActive(false);
  // The shared dialog is only hidden and keeps its message and actions until the next
  // Set...Dialogue call replaces them.
  if (isTemporary) engine::GameObject::Destroy(gameObject());
}

void AlertBox::Show() {
  gameObject()->SetAsLastSibling();
  gameObject()->SetActive(true);
}

// A closed temporary dialog that still waits for its destruction counts as not shown.
bool AlertBox::IsShown() const {
  return gameObject() && gameObject()->activeSelf() && !gameObject()->isDestroyPending();
}
