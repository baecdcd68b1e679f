/*
 * Plays a clinician at the login screen and checks what the screen, the account and the settings
 * hold afterwards. Each test builds its own ClinicianStory, which comes up on the login screen;
 * input goes in through fields, buttons or SignInThroughScreen, then frames are run or a condition
 * is awaited before widgets, active scene and shared alert are read. Sign-in finishes some frames
 * later, so its result is awaited. A scene change replaces the LoginScript, so its pointer is
 * fetched anew after one. The cloud server outlives a story, and a test that stops it starts it
 * again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClinicianStory.h"
#include "engine/App.h"
#include "engine/Settings.h"
#include "engine/ui/EventSystem.h"
#include "screens/clinician/HelpPage.h"

namespace OrvelConnect {
namespace {

using testing::CLINICIAN_EMAIL;
using testing::CLINICIAN_PASSWORD;
using testing::ClinicianStory;
using testing::CloudSide;

// The password plays no part in the button's state: a password alone leaves it disabled, while
// "jdoe" without one enables it, which also shows that the e-mail need not look like an address.
TEST(LoginScriptTest, TheLoginButtonFollowsTheEmailFieldAlone) {
  ClinicianStory story;
  LoginScript* login = ClinicianStory::Login();
  ASSERT_NE(login, nullptr);
  struct Case {
    const char* email;
    const char* password;
    bool enabled;
  };
  const Case cases[] = {
      {"", "", false},
      {"", "secret", false},
      {"jdoe", "", true},
      {"clara@clinic.example", "secret", true},
  };
  for (const Case& c : cases) {
    login->emailInput->text(c.email);
    login->passwordInput->text(c.password);
    story.engine.RunFrames(1);
    EXPECT_EQ(c.enabled, login->loginButton->IsInteractable())
        << "'" << c.email << "' / '" << c.password << "'";
  }
}

TEST(LoginScriptTest, TheScreenClearsThePositionSettingsAndShowsTheProductName) {
  ClinicianStory story;
  // Set before the scene is loaded, so that their absence afterwards must come from the load. The
  // language is the counterpart: it has to survive, which shows that the settings are not wiped as
  // a whole.
  engine::Settings::SetInt(LoginScript::AUTO_MODE_SETTING, 1);
  engine::Settings::SetInt(LoginScript::CALIBRATION_POPUP_SETTING, 1);
  engine::Settings::SetString("lang", "en");
  engine::SceneManager::LoadSceneAsync(TransitionManager::LOGIN_SCENE);
  story.engine.RunFrames(3);
  EXPECT_FALSE(engine::Settings::HasKey(LoginScript::AUTO_MODE_SETTING));
  EXPECT_FALSE(engine::Settings::HasKey(LoginScript::CALIBRATION_POPUP_SETTING));
  EXPECT_TRUE(engine::Settings::HasKey("lang"));
  LoginScript* login = ClinicianStory::Login();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ("Orvel", login->gameTitle->text);
  // The desktop has no exit button of its own.
  EXPECT_FALSE(login->AndroidExitBtn->activeSelf());
  EXPECT_FALSE(login->loadingImage->activeSelf());

  // How-to opens the help in the app, whose video button opens the sign-in part of the help
  // video; quit asks first, and no keeps the app running.
  ASSERT_TRUE(story.Until([&] { return !story.account->GetHelpVideoUrl().empty(); }));
  ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find("HowToButton")));
  ASSERT_TRUE(login->helpPage->IsOpen());
  EXPECT_TRUE(story.engine.openedUrls().empty());
  ASSERT_TRUE(engine::UiDriver::Click(login->helpPage->videoBtn->gameObject()));
  ASSERT_EQ(1u, story.engine.openedUrls().size());
  // A find result of 0 means that the opened address begins with the help video's URL; what
  // follows it is left open here.
  EXPECT_EQ(0u, story.engine.openedUrls()[0].find(story.account->GetHelpVideoUrl()));
  ASSERT_TRUE(engine::UiDriver::Click(login->helpPage->closeBtn->gameObject()));
  EXPECT_FALSE(login->helpPage->IsOpen());
  login->OnQuit();
  story.engine.RunFrames(1);
  EXPECT_EQ(ClinicianStory::Phrase("quit-alert"), ClinicianStory::SharedAlertText());
  ASSERT_TRUE(story.AnswerAlert("no"));
  EXPECT_FALSE(engine::App::quitRequested());
}

TEST(LoginScriptTest, AClinicianSignsInAndLandsOnTheHub) {
  ClinicianStory story;
  // True means that the attempt was started, not that it succeeded. The checks before the scene
  // wait look at the moment in between: loading image up, password already emptied, hub not yet
  // there.
  ASSERT_TRUE(story.SignInThroughScreen(CLINICIAN_EMAIL, CLINICIAN_PASSWORD));
  LoginScript* login = ClinicianStory::Login();
  ASSERT_NE(login, nullptr);
  EXPECT_TRUE(login->loadingImage->activeSelf());
  EXPECT_EQ("", login->passwordInput->text());
  ASSERT_TRUE(story.UntilScene(TransitionManager::PRESCRIPTION_SCENE));
  EXPECT_EQ(nullptr, ClinicianStory::Login());
  EXPECT_FALSE(story.account->offlineMode);
  EXPECT_FALSE(story.account->userId.empty());
}

TEST(LoginScriptTest, EnterInThePasswordFieldSignsInOnlyWithAnEmail) {
  ClinicianStory story;
  LoginScript* login = ClinicianStory::Login();
  ASSERT_NE(login, nullptr);
  // Without an e-mail Enter does nothing.
  ASSERT_TRUE(engine::UiDriver::Type(login->passwordInput->gameObject(), "secret", false));
  story.engine.RunFrames(1);
  // KeyDown answers true even though no sign-in starts. The password is the witness: a started
  // sign-in empties the field, as the second half shows, so "secret" still standing means that
  // none began.
  EXPECT_TRUE(engine::EventSystem::KeyDown(engine::KeyCode::Return));
  EXPECT_FALSE(login->loadingImage->activeSelf());
  EXPECT_EQ("secret", login->passwordInput->text());
  // With one it signs in, as the button does.
  ASSERT_TRUE(engine::UiDriver::Type(login->emailInput->gameObject(), CLINICIAN_EMAIL));
  ASSERT_TRUE(engine::UiDriver::Type(login->passwordInput->gameObject(), "", false));
  // Sets the password without raising the field's change event, so that the Enter key below is
  // what starts the sign-in.
  login->passwordInput->SetTextWithoutNotify(CLINICIAN_PASSWORD);
  story.engine.RunFrames(1);
  EXPECT_TRUE(engine::EventSystem::KeyDown(engine::KeyCode::Return));
  EXPECT_TRUE(login->loadingImage->activeSelf());
  EXPECT_EQ("", login->passwordInput->text());
  ASSERT_TRUE(story.UntilScene(TransitionManager::PRESCRIPTION_SCENE));
}

TEST(LoginScriptTest, OfflineLandsOnTheOfflineScreenWithoutTheCloud) {
  ClinicianStory story;
  // With the server down a cloud call could only fail.
  CloudSide::Server().Stop();
  // This word in place of an e-mail selects offline mode and needs no password. OfflineStory types
  // it in lower case, so both spellings have to work.
  ASSERT_TRUE(story.SignInThroughScreen("Offline", ""));
  story.engine.RunFrames(3);
  EXPECT_EQ(TransitionManager::OFFLINE_DIFFICULTY_SCENE, ClinicianStory::ActiveScene());
  EXPECT_TRUE(story.account->offlineMode);
  EXPECT_EQ("", ClinicianStory::SharedAlertText());
  EXPECT_TRUE(story.faults.empty());
  ASSERT_TRUE(CloudSide::Server().Start());
}

TEST(LoginScriptTest, FailuresShowTheirAlertKeepTheEmailAndEmptyThePassword) {
  ClinicianStory story;
  struct Case {
    const char* email;
    const char* password;
    bool serverDown;
    const char* alert;
  };
  // One story runs through the cases, so each has to leave the login screen usable for the next.
  // The server-down case uses the right password, so that the connection is what fails.
  const Case cases[] = {
      {CLINICIAN_EMAIL, "wrong-pass-9", false, "incorrect-user-alert"},
      {"nobody-here", "", false, "incorrect-user-alert"},
      {CLINICIAN_EMAIL, CLINICIAN_PASSWORD, true, "connect-to-net-alert"},
  };
  for (const Case& c : cases) {
    if (c.serverDown) {
      CloudSide::Server().Stop();
    }
    ASSERT_TRUE(story.SignInThroughScreen(c.email, c.password)) << c.email;
    // Accepts any alert, so that a wrong one ends the wait and is reported by the comparison below
    // instead of as a timeout.
    ASSERT_TRUE(story.Until([] { return !ClinicianStory::SharedAlertText().empty(); })) << c.email;
    LoginScript* login = ClinicianStory::Login();
    ASSERT_NE(login, nullptr) << c.email;
    EXPECT_EQ(ClinicianStory::Phrase(c.alert), ClinicianStory::SharedAlertText()) << c.email;
    EXPECT_EQ(c.email, login->emailInput->text());
    EXPECT_EQ("", login->passwordInput->text());
    EXPECT_FALSE(login->loadingImage->activeSelf());
    EXPECT_EQ(TransitionManager::LOGIN_SCENE, ClinicianStory::ActiveScene());
    EXPECT_TRUE(story.AnswerAlert("ok"));
    // The dialog has to be gone before the next round, whose wait would otherwise end at once on
    // the old text.
    EXPECT_EQ("", ClinicianStory::SharedAlertText());
    if (c.serverDown) {
      ASSERT_TRUE(CloudSide::Server().Start());
    }
  }
}

TEST(LoginScriptTest, AnExpiredAccountIsAlertedAndSignedOutToAFreshLoginScreen) {
  ClinicianStory story;
  ASSERT_TRUE(
      CloudSide::Server().CreateClinician("olde@clinic.example", "old-pass-1", "Olde", "Ward", "2001-01-01"));
  ASSERT_TRUE(story.SignInThroughScreen("olde@clinic.example", "old-pass-1"));
  // A weak reference notices the end of the first screen without keeping it alive. Comparing raw
  // pointers could mislead, since a new screen may be created at the old address.
  std::weak_ptr<engine::GameObject> first = ClinicianStory::Login()->gameObject()->weak();
  // Signed in, then told of the expiry once the record is read: alert, sign-out, a new screen.
  ASSERT_TRUE(story.Until([&] {
    // The parts need not come true on the same frame, so they are awaited together: the old screen
    // destroyed, a new one up, the user id cleared and the alert showing.
    return first.expired() && ClinicianStory::Login() != nullptr && story.account->userId.empty() &&
           !ClinicianStory::SharedAlertText().empty();
  }));
  story.engine.RunFrames(2);
  EXPECT_EQ(TransitionManager::LOGIN_SCENE, ClinicianStory::ActiveScene());
  LoginScript* fresh = ClinicianStory::Login();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ("", fresh->emailInput->text());
  EXPECT_FALSE(fresh->loadingImage->activeSelf());
  EXPECT_TRUE(story.account->userId.empty());
  // The dialog stood through the scene change.
  EXPECT_EQ(ClinicianStory::Phrase("expired-alert"), ClinicianStory::SharedAlertText());
}

TEST(LoginScriptTest, ASignOutLongAfterTheLoginScreenWentLoadsAFreshOne) {
  ClinicianStory story;
  ASSERT_TRUE(story.SignInThroughScreen(CLINICIAN_EMAIL, CLINICIAN_PASSWORD));
  ASSERT_TRUE(story.UntilScene(TransitionManager::PRESCRIPTION_SCENE));
  ASSERT_TRUE(story.Until([&] { return story.account->clientNames.has_value(); }));
  // Signs out on the account directly, at a time when no LoginScript exists, so loading the new
  // screen cannot depend on the one that signed in.
  story.account->SignOut();
  ASSERT_TRUE(story.UntilScene(TransitionManager::LOGIN_SCENE));
  LoginScript* fresh = ClinicianStory::Login();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ("", fresh->emailInput->text());
  // The fresh screen signs in again.
  ASSERT_TRUE(story.SignInThroughScreen(CLINICIAN_EMAIL, CLINICIAN_PASSWORD));
  EXPECT_TRUE(story.UntilScene(TransitionManager::PRESCRIPTION_SCENE));
}

}  // namespace
}  // namespace OrvelConnect

namespace OrvelConnect {
namespace {

// The label of a button as shown.
std::string LabelOf(const engine::GameObject* button) {
  // Returns in the first round of the loop, so the first text found is the answer and a button
  // without one gives the empty string. The button must not be null.
  for (engine::Text* text : button->GetComponentsInChildren<engine::Text>()) return text->text;
  return "";
}

TEST(LoginScriptTest, TheLanguageIsChosenOnTheLoginScreenAndTheHubAndKept) {
  ClinicianStory story;
  // The same pointer is used through the whole loop: a language choice relabels the standing
  // screen and does not replace it.
  LoginScript* login = ClinicianStory::Login();
  ASSERT_NE(login, nullptr);
  struct Case {
    const char* code;
    const char* signIn;  // the sign-in button's label in that language
  };
  // English stands last, so the switch to German on the hub further down is a real change and not
  // a repeat of the language already set.
  const Case cases[] = {{"de", "Anmelden"}, {"fr", "Se connecter"}, {"es", "Entrar"}, {"en", "Sign in"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    engine::GameObject* choice = engine::GameObject::Find(std::string("LanguageButton-") + c.code);
    ASSERT_NE(choice, nullptr);
    ASSERT_TRUE(engine::UiDriver::Click(choice));
    story.engine.RunFrames(1);
    EXPECT_EQ(c.code, engine::Settings::GetString("lang"));
    EXPECT_EQ(c.signIn, LabelOf(login->loginButton->gameObject()));
    // Each language is named in its own words, whatever the language shown.
    EXPECT_EQ("Deutsch", LabelOf(engine::GameObject::Find("LanguageButton-de")));
  }

  // On the hub: the language button opens the choice over the screen; a choice closes it.
  ASSERT_TRUE(story.ClinicianOnHub("lang-hub@clinic.example"));
  engine::GameObject* open = engine::GameObject::Find("LanguageButton");
  engine::GameObject* popup = ClinicianStory::Hub()->gameObject()->FindChild("LanguageButtonPopup");
  ASSERT_NE(open, nullptr);
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->activeSelf());
  ASSERT_TRUE(engine::UiDriver::Click(open));
  EXPECT_TRUE(popup->activeSelf());
  ASSERT_TRUE(engine::UiDriver::Click(popup->FindChild("Card/Languages/LanguageButton-de")));
  story.engine.RunFrames(1);
  EXPECT_FALSE(popup->activeSelf());
  EXPECT_EQ("de", engine::Settings::GetString("lang"));
  EXPECT_EQ("Abmelden", LabelOf(ClinicianStory::Hub()->logoutBtn));
}

}  // namespace
}  // namespace OrvelConnect
