// Pictures of each clinician scene and its dialogs, in every language, as the desktop front end
// draws them, written to test-output/clinician/ and checked at a few places for the app's look
// and for the contrast of every text shown.
#ifdef ORVEL_CLINICIAN_SCREENSHOTS

#include <gtest/gtest.h>

#include <string>

#include "ClinicianStory.h"
#include "screens/clinician/ClientList.h"
#include "screens/clinician/ClientListItem.h"
#include "screens/clinician/ClientRegister.h"
#include "screens/clinician/ClinicianWidgets.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"
#include "support/Contrast.h"
#include "support/ScreenShot.h"

namespace OrvelConnect {
namespace {

using engine::Color;
using testing::ClinicianStory;
using S = PrscUIController::States;

// Draws the current frame into test-output/clinician/<name>.png and checks the samples in it.
void Shoot(ClinicianStory& story, const std::string& name,
           std::initializer_list<orveltest::PixelSample> samples) {
  orveltest::ShootScreen(story.engine, "clinician", name, samples, 8.0f / 255);
}

TEST(ClinicianScreenshotTest, EachSceneIsDrawnInTheAppsLook) {
  ClinicianStory story;
  ClinicianStory::Login()->emailInput->text("clara@clinic.example");
  story.engine.RunFrames(1);
  Shoot(story, "0LoginScene",
        {{"LoginScreen", 0.02f, 0.5f, ShellLook::GROUND},
         {"LoginCard", 0.04f, 0.3f, ShellLook::CARD},
         {"LoginButton", 0.04f, 0.5f, ShellLook::ACCENT},
         {"EmailInput", 0.97f, 0.5f, Color::white()}});

  ASSERT_TRUE(story.ClinicianOnHub("shots@clinic.example", "Cora"));
  story.Register("ann-shot", "Ann", "Shaw");
  story.Register("ben-shot", "Ben", "Hale");
  PrscUIController* hub = ClinicianStory::Hub();
  hub->SetState(S::SUGGESTED_GAMES);
  hub->SetState(S::CLIENT_LIST);
  story.engine.RunFrames(2);
  Shoot(story, "1PrescriptionsScene-clients",
        {{"PrescriptionsScreen", 0.5f, 0.98f, ShellLook::GROUND},
         {"ClientRow", 0.01f, 0.5f, ShellLook::CARD},
         {"LogoutButton", 0.05f, 0.5f, ShellLook::CARD}});

  hub->SetState(S::CLIENT_REGISTER);
  story.engine.RunFrames(1);
  hub->clientRegister->usernameInput->text("jdoe");
  hub->clientRegister->firstNameInput->text("John");
  hub->clientRegister->lastNameInput->text("Doe");
  for (int i = 0; i < 42; ++i) hub->clientRegister->OnAgeUp();
  story.engine.RunFrames(1);
  Shoot(story, "1PrescriptionsScene-register",
        {{"RegisterCard", 0.02f, 0.5f, ShellLook::CARD},
         {"RegisterButton", 0.04f, 0.5f, ShellLook::ACCENT},
         {"AgeValue", 0.05f, 0.5f, Color::white()}});

  // The question before the client is made, over the form.
  ASSERT_TRUE(engine::UiDriver::Click(hub->clientRegister->registerBtn->gameObject()));
  story.engine.RunFrames(1);
  ASSERT_EQ(ClinicianStory::ShownAlerts().size(), 1u);
  Shoot(story, "1PrescriptionsScene-register-confirm", {{"YesButton", 0.04f, 0.5f, ShellLook::ACCENT}});
  ASSERT_TRUE(story.AnswerAlert("no"));

  // The language menu, and the hub in each of the other languages.
  ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find("LanguageButton")));
  story.engine.RunFrames(1);
  // Its buttons stand out from the card: a grey body in an edge of over 3 : 1 against the card.
  Shoot(story, "1PrescriptionsScene-language",
        {{"LanguageButton-de", 0.04f, 0.5f, ClinicianWidgets::ON_CARD},
         {"LanguageButton-deEdge", 0.004f, 0.5f, ClinicianWidgets::EDGE_COLOR},
         {"CloseButtonEdge", 0.5f, 0.02f, ClinicianWidgets::EDGE_COLOR}});
  EXPECT_GE(orveltest::Contrast(ClinicianWidgets::EDGE_COLOR, ShellLook::CARD),
            orveltest::LEAST_PICTURE_CONTRAST);
  for (const char* code : {"de", "es", "fr", "en"}) {
    if (!ClinicianStory::Shown(engine::GameObject::Find("LanguageButtonPopup"))) {
      ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find("LanguageButton")));
    }
    ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find(std::string("LanguageButton-") + code)));
    story.engine.RunFrames(2);
    ASSERT_EQ(TranslationManager::instance->loadedLanguage(), code);
    if (std::string(code) != "en") Shoot(story, std::string("1PrescriptionsScene-register-") + code, {});
  }

  story.account->SignOut();
  ASSERT_TRUE(story.Until([] { return ClinicianStory::Login() != nullptr; }));
  story.engine.RunFrames(2);
  // A refused sign-in says so in a dialog over the login screen.
  ASSERT_TRUE(story.SignInThroughScreen("shots@clinic.example", "not-the-password"));
  ASSERT_TRUE(story.Until([] { return !ClinicianStory::ShownAlerts().empty(); }));
  story.engine.RunFrames(1);
  Shoot(story, "0LoginScene-refused", {{"OkButton", 0.04f, 0.5f, ShellLook::ACCENT}});
  ASSERT_TRUE(story.AnswerAlert("ok"));
  ASSERT_TRUE(story.SignInThroughScreen("offline", ""));
  ASSERT_TRUE(story.UntilScene(TransitionManager::OFFLINE_DIFFICULTY_SCENE));
  Shoot(story, "1OfflineDifficultyScene",
        {{"OfflineDifficultyScreen", 0.02f, 0.5f, ShellLook::GROUND},
         {"EasyButton", 0.04f, 0.5f, ShellLook::ACCENT},
         {"HardButton", 0.96f, 0.5f, ShellLook::ACCENT},
         {"DevicesButton", 0.04f, 0.5f, ShellLook::CARD}});
}

}  // namespace
}  // namespace OrvelConnect

#endif  // ORVEL_CLINICIAN_SCREENSHOTS
