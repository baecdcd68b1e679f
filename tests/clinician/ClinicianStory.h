#pragma once
// The clinician side as a user meets it: the account story (a seeded orvel-cloud with a
// clinician, simulated sensors, the account manager) plus the shell's kept managers, the real
// clinician and setup scenes, and an empty game scene. Scenes start from "0LoginScene". The
// helpers type and tap through the headless UI driver and step frames while cloud answers are
// on their way (bounded in real time).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/AccountStory.h"
#include "engine/Audio.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/ui/InputField.h"
#include "engine/ui/UiDriver.h"
#include "screens/clinician/ClinicianScenes.h"
#include "screens/clinician/LoginScript.h"
#include "screens/clinician/PrscUIController.h"
#include "screens/setup/SetupScenes.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/ShellLink.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect::testing {

class ClinicianStory : public AccountStory {
 public:
  ClinicianStory() : audio(&engine::Audio::UseHeadless()) {
    ShellLink::instance() = ShellLink{};
    TranslationManager::SetAssetFolder(std::string(ORVEL_SOURCE_DIR) + "/assets");
    RegisterClinicianScenes();
    SetupScenes::Register();
    engine::SceneManager::Register(std::string(TransitionManager::GAME_SCENE),
                                   [] { engine::GameObject::Create("GameScene-root"); });
    TranslationManager::Create();
    AlertBoxManager::Create();
    OrvelAudioManager::Create();
    navigation = TransitionManager::Create();
    engine::SceneManager::LoadSceneAsync(TransitionManager::LOGIN_SCENE);
    engine.RunFrames(3);
  }
  ~ClinicianStory() {
    ShellLink::instance() = ShellLink{};
    TranslationManager::SetAssetFolder("");
  }

  static std::string ActiveScene() { return engine::SceneManager::GetActiveScene().name; }
  static std::string Phrase(const char* key) { return TranslationManager::instance->Translate(key, true); }

  // Waits until the named scene is the active one and has had its first frames.
  bool UntilScene(std::string_view name) {
    bool reached = Until([&] { return ActiveScene() == name; });
    engine.RunFrames(2);
    return reached;
  }

  static LoginScript* Login() {
    engine::GameObject* screen = engine::GameObject::Find("LoginScreen");
    return screen ? screen->GetComponent<LoginScript>() : nullptr;
  }

  // Types into the login fields and taps the sign-in button.
  bool SignInThroughScreen(const std::string& email, const std::string& password) {
    LoginScript* login = Login();
    if (!login) return false;
    login->emailInput->SetTextWithoutNotify("");
    login->passwordInput->SetTextWithoutNotify("");
    if (!email.empty()) engine::UiDriver::Type(login->emailInput->gameObject(), email);
    if (!password.empty()) engine::UiDriver::Type(login->passwordInput->gameObject(), password);
    engine.RunFrames(1);
    return engine::UiDriver::Click(login->loginButton->gameObject());
  }

  // The shared dialog's text while it is shown, else "".
  static std::string SharedAlertText() {
    AlertBox* box = AlertBoxManager::Instance ? AlertBoxManager::Instance->_alertBox : nullptr;
    return box && box->IsShown() && box->alertText ? box->alertText->text : "";
  }
  // The texts of every dialog shown, bottom to top.
  static std::vector<std::string> ShownAlerts() {
    std::vector<std::string> texts;
    for (AlertBox* box : AlertBoxManager::Instance->gameObject()->GetComponentsInChildren<AlertBox>())
      if (box->IsShown() && box->alertText) texts.push_back(box->alertText->text);
    return texts;
  }
  // Presses a button of the top dialog that is shown: "yes", "no", "ok", or a custom button by
  // its label.
  bool AnswerAlert(const std::string& answer) {
    std::vector<AlertBox*> boxes =
        AlertBoxManager::Instance->gameObject()->GetComponentsInChildren<AlertBox>();
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
      AlertBox* box = *it;
      if (!box->IsShown()) continue;
      engine::Button* button = answer == "yes"  ? box->yesButton
                               : answer == "no" ? box->noButton
                               : answer == "ok" ? box->okButton
                                                : nullptr;
      if (!button && box->buttonObjectHolder) {
        for (engine::Button* custom : box->buttonObjectHolder->GetComponentsInChildren<engine::Button>()) {
          const engine::Text* label = custom->gameObject()->GetComponentInChildren<engine::Text>();
          if (label && label->text == answer) button = custom;
        }
      }
      bool pressed = button && engine::UiDriver::Click(button->gameObject());
      engine.RunFrames(1);
      return pressed;
    }
    return false;
  }

  // A new clinician of its own (so that its client list is this test's), signed in through the
  // login screen and waiting on the hub's client list.
  bool ClinicianOnHub(const std::string& email, const std::string& firstName = "Cora") {
    if (!CloudSide::Server().CreateClinician(email, "pass-" + email, firstName)) return false;
    if (!SignInThroughScreen(email, "pass-" + email)) return false;
    const bool listed = Until([&] {
      return PrscUIController::instance &&
             PrscUIController::instance->state == PrscUIController::States::CLIENT_LIST &&
             account->clientNames.has_value();
    });
    engine.RunFrames(1);
    return listed;
  }

  static PrscUIController* Hub() { return PrscUIController::instance; }
  static bool Shown(const engine::GameObject* object) { return object && object->activeInHierarchy(); }
  // The hub's title as shown.
  static std::string Title() {
    PrscUIController* hub = Hub();
    return hub && hub->titleTranslator && hub->titleTranslator->text ? hub->titleTranslator->text->text : "";
  }

  engine::HeadlessAudioBackend* audio;
  TransitionManager* navigation = nullptr;
};

}  // namespace OrvelConnect::testing
