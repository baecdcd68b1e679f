#pragma once
// The one factory of alert dialogs: a shared dialog (a message for it while it is shown is
// dropped) and throw-away extra dialogs that stack, the later on top; the update dialog; and the
// clinician's push message. Dialogs are children of the manager's object, so they survive scene
// changes and stand over every screen. Main thread only; the account manager's two callbacks may
// arrive on any thread and are handed to the main loop.
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Behaviour.h"
#include "shell/AlertBox.h"

namespace engine {
class GameObject;
}

namespace OrvelConnect {

class AlertBoxManager : public engine::Behaviour {
 public:
  using Action = AlertBox::Action;
  using DialogTemplate = std::function<engine::GameObject*(engine::GameObject* parent)>;

  static constexpr std::string_view CLINICIAN_MESSAGE_TITLE_PHRASE = "clinician-message-title";
  static constexpr int CLINICIAN_TITLE_SIZE = 21;

  static AlertBoxManager* Instance;

  // The manager on its own object kept across scene changes, with the dialog template of the
  // app's look and the update dialog.
  static AlertBoxManager* Create();
  // The app's dialog: a dimmed screen, a light card with the message, the three fixed buttons and
  // a row for custom buttons.
  static engine::GameObject* BuildDialog(engine::GameObject* parent);
  static engine::GameObject* BuildUpdateDialogue(engine::GameObject* parent);

  DialogTemplate alertBoxTemplate;
  AlertBox* _alertBox = nullptr;
  std::string appStoreLink;
  engine::GameObject* updateDialogue = nullptr;

  // OK without an action; the alert sound only when sfx.
  void CreateAlertBox(const std::string& message, bool createExtraBox, bool sfx = true);
  // OK that runs the action.
  void CreateAlertBox(const std::string& message, Action action, bool createExtraBox);
  template <class F>
  requires(std::is_invocable_v<F&> && !std::is_same_v<std::decay_t<F>, bool> &&
           !std::is_same_v<std::decay_t<F>, Action>) void CreateAlertBox(const std::string& message,
                                                                         F&& action, bool createExtraBox) {
    CreateAlertBox(message, Action(std::forward<F>(action)), createExtraBox);
  }
  // Yes and no.
  void CreateAlertBox(const std::string& message, Action confirmAction, Action cancelAction,
                      bool createExtraBox);
  // Custom buttons, in order.
  void CreateAlertBox(const std::string& message, const std::vector<AlertBox::AlertBoxButton>& buttons,
                      bool createExtraBox);

  // A new extra dialog, or the shared one when it is free; nullptr when the shared one is shown.
  AlertBox* GetAlertBox(bool createNewBox);
  AlertBox* CreateNewAlertBoxObject();
  // Bound to the update dialog's button.
  void OpenAppStore();

  // The forced-update request and the clinician's message, as the account manager delivers them.
  void ShowUpdateDialogue(const std::string& storeLink);
  void ShowClinicianMessage(const std::string& message);

  void Awake() override;
  void Start() override;
  // An account manager made after this one still gets the two callbacks.
  void Update() override;
  void OnDestroy() override;

 private:
  void InstallCallbacks();
  const void* wiredAccount_ = nullptr;
};

}  // namespace OrvelConnect
