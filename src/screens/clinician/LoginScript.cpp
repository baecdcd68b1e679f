/*
 * Lays out the sign-in form and carries a sign-in attempt from the fields to the account manager
 * and back. Awake creates the shared handle to this screen before Start installs handlers that
 * hold it weakly. SignIn starts the request and shows the spinner; the outcome arrives later
 * through a handler, which posts to the main loop, hides the spinner if the screen still exists,
 * and then loads the next scene or shows an alert. Scene changes and alerts do not depend on the
 * screen being alive.
 */
#include "screens/clinician/LoginScript.h"

#include <string>

#include "data/NetworkManager.h"
#include "engine/App.h"
#include "engine/Dispatcher.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/Settings.h"
#include "screens/clinician/ClinicianWidgets.h"
#include "screens/clinician/HelpPage.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

using W = SetupWidgets;
using engine::Color;
using engine::GameObject;

namespace {

// Falls back to the key itself when there is no translation manager, so an alert still has some
// text.
std::string Phrase(const char* key) {
  return TranslationManager::instance ? TranslationManager::instance->Translate(key, true) : std::string(key);
}

// Shows an alert whose callback does nothing. Without an alert manager the key goes to the log and
// the caller carries on, so a failed sign-in still completes its other steps.
void SharedAlert(const char* key) {
  if (!AlertBoxManager::Instance) {
    engine::Log::Warning(std::string("LoginScript: no AlertBoxManager for ") + key);
    return;
  }
  AlertBoxManager::Instance->CreateAlertBox(
      Phrase(key), [] {}, false);
}

}  // namespace

LoginScript* LoginScript::Build() {
  GameObject* screen = W::Screen("LoginScreen");
  auto* script = screen->AddComponent<LoginScript>();

  // The card in the middle: product name, greeting, the two fields and the one main action.
  GameObject* card = W::Element("LoginCard", {560, 110, 800, 860}, screen);
  W::Card(card);
  script->gameTitle = W::Text(W::Element("GameTitle", {48, 40, 704, 96}, card), 72, ShellLook::INK);
  script->gameTitle->fontStyle = engine::FontStyle::Bold;
  W::Label(W::Element("LoginTitle", {48, 136, 704, 64}, card), "login-title", ShellLook::BODY_TEXT,
           ShellLook::QUIET);

  script->emailInput = ClinicianWidgets::Input("EmailInput", {64, 300, 672, 104}, card, "email-or-username",
                                               engine::InputField::ContentType::EmailAddress);
  script->passwordInput = ClinicianWidgets::Input("PasswordInput", {64, 492, 672, 104}, card, "password",
                                                  engine::InputField::ContentType::Password);
  // The button ends at 660 + 128 = 788, which leaves the spinner its place from 796 to 852 inside
  // the card's height of 860.
  script->loginButton = W::Button("LoginButton", {64, 660, 672, 128}, card, "sign-in-btn", true);
  script->loginButton->onClick.AddListener([script] { script->SignIn(); });
  // Enter in either field signs in, as the button would.
  for (engine::InputField* field : {script->emailInput, script->passwordInput}) {
    field->onSubmit.AddListener([script](const std::string&) {
      // Submitting from a field does not pass through the button, so its state is tested here;
      // otherwise Enter in the password field could sign in with an empty e-mail field.
      if (script->loginButton->IsInteractable()) script->SignIn();
    });
  }
  // Under the sign-in button, inside the card.
  script->loadingImage = ClinicianWidgets::Spinner("LoadingImage", {372, 796, 56, 56}, card);

  engine::Button* howTo = W::Button("HowToButton", {1568, 32, 320, 96}, screen, "how-to-btn");
  howTo->onClick.AddListener([script] { script->OnHowToPlayBtn(); });
  engine::Button* exit = W::Button("AndroidExitBtn", {32, 32, 220, 96}, screen, "exit-btn");
  exit->onClick.AddListener([script] { script->OnQuit(); });
  script->AndroidExitBtn = exit->gameObject();
  // Hidden until Start has asked which platform this is.
  script->AndroidExitBtn->SetActive(false);
  // The language, chosen before signing in; kept for the next start.
  ClinicianWidgets::LanguageChoice("LanguageChoice", {32, 312, 400, 456}, screen, true);
  script->helpPage = HelpPage::Build(screen);
  return script;
}

void LoginScript::Awake() {
  // The handle holds the address of this screen but does not own the screen. Handlers made while
  // it is empty would never find the screen, so it has to be set before Start calls the Make
  // functions.
  self_ = std::make_shared<LoginScript*>(this);
  // Both settings are dropped each time this screen wakes, so values stored earlier do not carry
  // over into the next sign-in.
  engine::Settings::DeleteKey(AUTO_MODE_SETTING);
  engine::Settings::DeleteKey(CALIBRATION_POPUP_SETTING);
  // The coarse-location permission and the location service exist on phones only; the desktop
  // finds sensors without either, so there is nothing to ask for or start here.
}

// Puts this screen's handlers in the account manager's callback slots, replacing those of an
// earlier login screen. Without an account manager the screen still appears, and a warning is
// logged.
void LoginScript::Start() {
  if (NetworkManager* account = NetworkManager::instance) {
    account->signInCallback = MakeSignInHandler();
    account->signInFailCallback = MakeFailureHandler();
    account->signOutCallback = MakeSignOutHandler();
  } else {
    engine::Log::Warning("LoginScript: no account manager to sign in with");
  }
  if (AndroidExitBtn) AndroidExitBtn->SetActive(engine::App::isAndroid());
  if (gameTitle) gameTitle->text = ClinicianWidgets::PRODUCT_NAME;
}

void LoginScript::Update() {
  // Checked each frame against the e-mail field alone; an empty password does not disable the
  // button and is passed on as it is.
  if (loginButton && emailInput) loginButton->interactable = !emailInput->text().empty();
}

void LoginScript::OnDestroy() { self_.reset(); }

// Copies both fields before anything is cleared, then hands them over. The call gives no result
// here: success or failure comes back through the handlers set in Start.
void LoginScript::SignIn() {
  const std::string email = emailInput ? emailInput->text() : std::string();
  const std::string password = passwordInput ? passwordInput->text() : std::string();
  if (NetworkManager::instance) {
    NetworkManager::instance->SignIn(email, password);
  } else {
    engine::Log::Error("LoginScript: no account manager to sign in with");
  }
  // The typed password is removed from the field once it has been handed over, so another attempt
  // needs it typed again.
  if (passwordInput) passwordInput->text("");
  if (loadingImage) loadingImage->SetActive(true);
  OrvelAudioManager::Click();
}

void LoginScript::OnHowToPlayBtn() {
  // The help in the app; the video from there, when there is one.
  if (helpPage) helpPage->Open(VideoParts::LOGIN);
  OrvelAudioManager::Click();
}

void LoginScript::OnQuit() {
  if (AlertBoxManager::Instance) {
    AlertBoxManager::Instance->CreateAlertBox(
        Phrase("quit-alert"), [] { engine::App::Quit(); }, [] {}, false);
  }
  OrvelAudioManager::Click();
}

void LoginScript::SignInCallback() { OnSignedIn(self_); }

// Picks the next scene from the account manager's offline flag: set leads to the difficulty
// choice, while unset, or no manager at all, leads to the prescriptions. The scene is loaded even
// if the login screen has already gone.
void LoginScript::OnSignedIn(const std::weak_ptr<LoginScript*>& screen) {
  HideLoading(screen);
  const bool offline = NetworkManager::instance && NetworkManager::instance->offlineMode;
  engine::SceneManager::LoadSceneAsync(offline ? TransitionManager::OFFLINE_DIFFICULTY_SCENE
                                               : TransitionManager::PRESCRIPTION_SCENE);
}

std::function<void()> LoginScript::MakeSignInHandler() {
  // A weak copy is captured instead of this, because the account manager may keep the handler
  // longer than the screen lives. It is locked only inside the posted work, on the main loop.
  std::weak_ptr<LoginScript*> screen = self_;
  return [screen] { engine::MainThreadDispatcher::Post([screen] { OnSignedIn(screen); }); };
}

std::function<void(SignInFaults)> LoginScript::MakeFailureHandler() {
  std::weak_ptr<LoginScript*> screen = self_;
  return [screen](SignInFaults fault) {
    engine::MainThreadDispatcher::Post([screen, fault] { OnSignInFailed(screen, fault); });
  };
}

std::function<void()> LoginScript::MakeSignOutHandler() {
  return [] {
    engine::MainThreadDispatcher::Post(
        [] { engine::SceneManager::LoadSceneAsync(TransitionManager::LOGIN_SCENE); });
  };
}

void LoginScript::HideLoading(const std::weak_ptr<LoginScript*>& screen) {
  auto alive = screen.lock();
  // Two checks: the lock fails once OnDestroy has reset the handle, and the inner test covers a
  // null address.
  if (!alive || !*alive) return;
  GameObject* loading = (*alive)->loadingImage;
  // The spinner is an object of its own, so its validity is tested separately from that of the
  // screen.
  if (loading && GameObject::IsValid(loading)) loading->SetActive(false);
}

void LoginScript::OnSignInFailed(const std::weak_ptr<LoginScript*>& screen, SignInFaults fault) {
  HideLoading(screen);
  switch (fault) {
    case SignInFaults::WRONG_DETAILS:
      SharedAlert("incorrect-user-alert");
      break;
    case SignInFaults::EXPIRED:
      SharedAlert("expired-alert");
      // An expired account is also signed out, after the alert has been requested, so the session
      // does not stay open behind the message.
      if (NetworkManager::instance) NetworkManager::instance->SignOut();
      break;
    case SignInFaults::UNKNOWN:
      SharedAlert("connect-to-net-alert");
      break;
  }
}

}  // namespace OrvelConnect
