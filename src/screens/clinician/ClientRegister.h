#pragma once
// The hub's form for a new client: user name, first and last name and age (arrows that step on a
// tap and repeat while held). After a confirmation it locks itself and hands the data to the hub,
// which registers the client; the hub unlocks it after an error. The confirmation dialog outlives
// scene changes, so its answer reaches the form only while the form exists. Main thread only.
#include <memory>
#include <string>

#include "engine/Behaviour.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

namespace OrvelConnect {

class ClientRegister : public engine::Behaviour {
 public:
  static constexpr int MAX_AGE = 999;
  // Holding an arrow repeats its step every tenth of a second after this long.
  static constexpr float HOLD_DELAY_SECONDS = 0.3f;
  static constexpr float HOLD_STEP_SECONDS = 0.1f;

  engine::InputField* usernameInput = nullptr;
  engine::InputField* firstNameInput = nullptr;
  engine::InputField* lastNameInput = nullptr;
  engine::Text* ageText = nullptr;
  int age = 0;
  bool ageUpHold = false;
  bool ageDnHold = false;
  float holdTimer = 0.0f;
  engine::Button* registerBtn = nullptr;
  // Shown while a registration runs (frozen).
  engine::GameObject* busySpinner = nullptr;
  bool freezed = false;

  // The summary asked to be confirmed before registering.
  static std::string Summary(const std::string& username, const std::string& firstName,
                             const std::string& lastName, int age);

  void ResetForm();
  void Freeze();
  void Unfreeze();
  void OnAgeUp();
  void OnAgeDn();
  void OnAgeUpHold() { ageUpHold = true; }
  void OnAgeUpRelease();
  void OnAgeDnHold() { ageDnHold = true; }
  void OnAgeDnRelease();
  void OnFieldsChanged();
  void OnRegisterBtn();

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void SetUsable(bool usable);
  void ShowAge();
  std::shared_ptr<ClientRegister*> self_;
};

}  // namespace OrvelConnect
