#pragma once
// The sign-in screen of "0LoginScene": an e-mail address (a clinician) or a user name (a client)
// and a password, handed to the account manager. It registers the account manager's sign-in,
// failure and sign-out handlers; they may be called from a cloud worker thread and hand their
// work to the main loop. The sign-out handler holds nothing of this screen, so every sign-out in
// the app, long after this screen has gone, ends on a fresh login screen. Main thread only.
#include <functional>
#include <memory>

#include "data/Enumerations.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

namespace OrvelConnect {

class HelpPage;

class LoginScript : public engine::Behaviour {
 public:
  static constexpr const char* AUTO_MODE_SETTING = "autoMode";
  static constexpr const char* CALIBRATION_POPUP_SETTING = "calibrationPopup";

  // The scene's objects: the sign-in card with its controls bound.
  static LoginScript* Build();

  engine::Text* gameTitle = nullptr;
  engine::InputField* emailInput = nullptr;
  engine::InputField* passwordInput = nullptr;
  engine::Button* loginButton = nullptr;
  engine::GameObject* AndroidExitBtn = nullptr;
  engine::GameObject* loadingImage = nullptr;
  // Opened by the how-to button.
  HelpPage* helpPage = nullptr;

  void SignIn();
  void OnHowToPlayBtn();
  void OnQuit();
  void SignInCallback();

  // The handlers as the account manager keeps them; each hands its work to the main loop.
  std::function<void()> MakeSignInHandler();
  std::function<void(SignInFaults)> MakeFailureHandler();
  static std::function<void()> MakeSignOutHandler();

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  // What the failure handler does on the main loop; the screen may be gone by then (an expired
  // account is found after the hub has been loaded).
  static void OnSignedIn(const std::weak_ptr<LoginScript*>& screen);
  static void OnSignInFailed(const std::weak_ptr<LoginScript*>& screen, SignInFaults fault);
  static void HideLoading(const std::weak_ptr<LoginScript*>& screen);
  // Cleared when the screen goes, so that late handlers leave it alone.
  std::shared_ptr<LoginScript*> self_;
};

}  // namespace OrvelConnect
