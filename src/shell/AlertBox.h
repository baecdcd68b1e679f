#pragma once
// One alert dialog: a message (with "<Size=N>" runs) and either an OK button, a yes/no pair or a
// row of custom buttons made at run time; each button runs its action, closes the dialog and
// asks for the click. A temporary (extra) dialog is destroyed when it closes, the shared one is
// hidden. Made and owned by AlertBoxManager. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/Texture2D.h"

namespace engine {
class GameObject;
}

class AlertBox : public engine::Behaviour {
 public:
  using Action = std::function<void()>;
  // Builds one custom button (a Button with a Text label somewhere below it) under the parent.
  using ButtonTemplate = std::function<engine::GameObject*(engine::GameObject* parent)>;

  class AlertBoxButton {
   public:
    AlertBoxButton(std::string name, Action action, bool destructive = false)
        : ButtonName(std::move(name)), ButtonAction(std::move(action)), Destructive(destructive) {}
    std::string ButtonName;
    Action ButtonAction;
    // Drawn red with a white label: the action removes something for good.
    bool Destructive = false;
  };

  int fontSize = 36;
  std::shared_ptr<engine::Sprite> buttonImage;
  ButtonTemplate buttonTemplate;
  engine::GameObject* buttonObjectHolder = nullptr;
  engine::Text* alertText = nullptr;
  engine::Button* yesButton = nullptr;
  engine::Button* noButton = nullptr;
  engine::Button* okButton = nullptr;
  Action yesAction;
  Action noAction;
  Action okAction;
  bool isTemporary = false;

  void SetPreconfiguredButtonVisibility(bool isYesButtonVisisble, bool isNoButtonVisisble,
                                        bool isOkButtonVisisble);
  void SetNoActionDialogue(const std::string& message);
  void SetSingleActionDialogue(const std::string& message, Action action);
  void SetChoiceActionDialogue(const std::string& message, Action yes, Action no);
  void SetCustomActionDialogue(const std::string& message, const std::vector<AlertBoxButton>& buttons);

  void OnYesBtn();
  void OnNoAction();
  void OnOkAction();
  void CloseAlertBox();

  // Shows the dialog above every other dialog.
  void Show();
  bool IsShown() const;

  // Binds the fixed buttons to their handlers; the dialog's template calls it once it has set
  // the buttons.
  void BindFixedButtons();

 private:
  void Press(const Action& action);
  bool bound_ = false;
};
