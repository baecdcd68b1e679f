/*
 * Drives the new-client form as a clinician would, from the checks on its fields to the stored
 * client or the cloud's refusal. RegisterStory signs a new clinician in, opens the form and
 * records in `ready` whether that worked, so the tests assert `ready` before they touch `form`.
 * Most steps type and tap through the UI driver, while some call the form's handlers directly to
 * reach what a tap cannot. Registering needs two steps, the button and then "yes" in the shared
 * dialog, and the cloud's answer arrives only while frames run, hence the bounded waits.
 */
#include <gtest/gtest.h>

#include <string>

#include "ClinicianStory.h"
#include "screens/clinician/ClientList.h"
#include "screens/clinician/ClientListItem.h"
#include "screens/clinician/ClientRegister.h"
#include "shell/SoundClips.h"

namespace OrvelConnect {
namespace {

using testing::ClinicianStory;
using testing::CloudSide;
using S = PrscUIController::States;

// A clinician on the registration form, reached through the new-client row.
class RegisterStory : public ClinicianStory {
 public:
  // Each test passes an email of its own because ClinicianOnHub creates that clinician in the
  // cloud. If signing in fails, the constructor returns early and `form` stays null.
  explicit RegisterStory(const std::string& email) {
    ready = ClinicianOnHub(email);
    if (!ready) return;
    engine.RunFrames(1);
    auto* list = Hub()->clientList->GetComponent<ClientList>();
    // The state is read right after the click with no frame between, so the row has to switch the
    // hub within the click itself.
    ready =
        engine::UiDriver::Click(list->itemsPool.front()->gameObject()) && Hub()->state == S::CLIENT_REGISTER;
    form = Hub()->clientRegister;
    engine.RunFrames(1);
  }

  // Brings the form to exactly these values whatever it held before, so one test can call it
  // repeatedly. An empty text leaves its field blank, and the age is reached by `age` single steps
  // up from 0.
  void Fill(const std::string& username, const std::string& first, const std::string& last, int age) {
    for (auto [input, text] :
         {std::pair{form->usernameInput, username}, std::pair{form->firstNameInput, first},
          std::pair{form->lastNameInput, last}}) {
      input->text("");
      if (!text.empty()) engine::UiDriver::Type(input->gameObject(), text);
    }
    form->age = 0;
    for (int i = 0; i < age; ++i) form->OnAgeUp();
    // With empty texts and age 0 nothing is typed or stepped, so the form is told of the change
    // explicitly.
    form->OnFieldsChanged();
    engine.RunFrames(1);
  }

  bool ready = false;
  ClientRegister* form = nullptr;
};

TEST(ClientRegisterTest, TheFormOpensEmptyAndChecksItsFieldsInOrder) {
  RegisterStory story("reg-checks@clinic.example");
  ASSERT_TRUE(story.ready);
  ClientRegister* form = story.form;
  PrscUIController* hub = ClinicianStory::Hub();
  EXPECT_EQ(ClinicianStory::Phrase("Add New Client"), ClinicianStory::Title());
  EXPECT_TRUE(ClinicianStory::Shown(hub->backBtn));
  EXPECT_FALSE(ClinicianStory::Shown(hub->logoutBtn));
  EXPECT_EQ(0, form->age);
  EXPECT_EQ("0", form->ageText->text);
  EXPECT_FALSE(form->registerBtn->IsInteractable()) << "nothing filled in";

  struct Case {
    const char* username;
    const char* first;
    const char* last;
    int age;
    const char* alert;
  };
  // The rows pin the order of the checks: user name, first name, last name, age. The third row
  // lacks both names and the age, yet only the first name is reported.
  const Case cases[] = {
      {"", "", "", 0, "fill-username-alert"},        {"", "John", "Doe", 42, "fill-username-alert"},
      {"jdoe", "", "", 0, "fill-fname-alert"},       {"jdoe", "John", "", 42, "fill-lname-alert"},
      {"jdoe", "John", "Doe", 0, "enter-age-alert"},
  };
  for (const Case& c : cases) {
    story.Fill(c.username, c.first, c.last, c.age);
    EXPECT_FALSE(form->registerBtn->IsInteractable()) << c.alert;
    // The handler is called directly because the button is disabled here; this tests the form's
    // own check behind it.
    form->OnRegisterBtn();
    story.engine.RunFrames(1);
    EXPECT_EQ(ClinicianStory::Phrase(c.alert), ClinicianStory::SharedAlertText());
    // The alert must be closed before the next row, or that row could read this one's text.
    EXPECT_TRUE(story.AnswerAlert("ok"));
  }

  story.Fill("jdoe", "John", "Doe", 42);
  EXPECT_TRUE(form->registerBtn->IsInteractable());
  ASSERT_TRUE(engine::UiDriver::Click(form->registerBtn->gameObject()));
  story.engine.RunFrames(1);
  EXPECT_EQ("User name: jdoe\nName: John Doe\nAge: 42\n\nIs this correct?",
            ClinicianStory::SharedAlertText());
  // No registers nothing and leaves the form as it was.
  EXPECT_TRUE(story.AnswerAlert("no"));
  EXPECT_FALSE(form->freezed);
  EXPECT_EQ(S::CLIENT_REGISTER, hub->state);
  EXPECT_EQ("jdoe", form->usernameInput->text());
}

TEST(ClientRegisterTest, TheAgeStepsWithinItsLimitsAndRepeatsWhileHeld) {
  RegisterStory story("reg-age@clinic.example");
  ASSERT_TRUE(story.ready);
  ClientRegister* form = story.form;
  engine::GameObject* up = engine::GameObject::Find("AgeUpButton");
  engine::GameObject* down = engine::GameObject::Find("AgeDownButton");
  struct Case {
    int start;
    engine::GameObject* arrow;
    int expected;
  };
  // Age stays within 0 to 999: 998 steps up to 999, and a further step leaves 999, just as a step
  // down from 0 leaves 0.
  const Case cases[] = {{0, down, 0}, {0, up, 1}, {41, up, 42}, {998, up, 999}, {999, up, 999}, {1, down, 0}};
  for (const Case& c : cases) {
    form->age = c.start;
    ASSERT_TRUE(engine::UiDriver::Click(c.arrow));
    EXPECT_EQ(c.expected, form->age) << c.start;
    EXPECT_EQ(std::to_string(c.expected), form->ageText->text);
  }

  // Held for just over a second: the tap's step and one for each tenth from 0.3 s to 1.0 s.
  form->age = 10;
  ASSERT_TRUE(engine::UiDriver::PressAndHold(up, 1.02, story.engine));
  EXPECT_EQ(10 + 1 + 8, form->age);
  EXPECT_FALSE(form->ageUpHold);
  EXPECT_EQ(0.0f, form->holdTimer);
  // Holding down for the same time takes the same nine steps back, from 19 to 10.
  ASSERT_TRUE(engine::UiDriver::PressAndHold(down, 1.02, story.engine));
  EXPECT_EQ(10, form->age);
  // Frames of a fifth of a second cross two tenths at a time but step once each.
  form->OnAgeUpHold();
  story.engine.RunFrames(5, 0.2);
  form->OnAgeUpRelease();
  EXPECT_EQ(10 + 4, form->age) << "steps at 0.4, 0.6, 0.8 and 1.0 s";
}

TEST(ClientRegisterTest, OneConfirmationRegistersOneClientInLowerCaseAndShowsItsGallery) {
  RegisterStory story("reg-one@clinic.example");
  ASSERT_TRUE(story.ready);
  ClientRegister* form = story.form;
  PrscUIController* hub = ClinicianStory::Hub();
  story.Fill("MaxMuster", "Max", "Muster", 70);
  ASSERT_TRUE(engine::UiDriver::Click(form->registerBtn->gameObject()));
  story.engine.RunFrames(1);
  ASSERT_TRUE(story.AnswerAlert("yes"));
  EXPECT_TRUE(form->freezed);
  EXPECT_TRUE(form->busySpinner->activeInHierarchy()) << "the wait is shown";
  for (engine::Selectable* control : std::initializer_list<engine::Selectable*>{
           form->usernameInput, form->firstNameInput, form->lastNameInput, form->registerBtn})
    EXPECT_FALSE(control->IsInteractable()) << control->gameObject()->name;
  // A further confirmation while the form is locked is ignored.
  form->OnRegisterBtn();
  story.engine.RunFrames(1);
  ASSERT_TRUE(story.AnswerAlert("yes"));

  ASSERT_TRUE(story.Until([&] { return hub->state == S::PRSC_GALLERY && !story.account->playerId.empty(); }));
  // Extra frames give a second client, had the repeated confirmation made one, time to appear
  // before the counts below are checked.
  story.engine.RunFrames(30);
  ASSERT_TRUE(story.account->clientNames.has_value());
  EXPECT_EQ(1u, story.account->clientNames->size());
  // The user name typed as "MaxMuster" is stored in lower case, while the name shown on the hub
  // keeps its capitals.
  std::optional<nlohmann::json> record = CloudSide::Node("users/" + story.account->playerId);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ("maxmuster", record->value("userName", ""));
  std::optional<nlohmann::json> clients = CloudSide::Node("clinicians/" + story.account->userId + "/clients");
  ASSERT_TRUE(clients.has_value());
  EXPECT_EQ(1u, clients->size());
  EXPECT_TRUE(form->freezed) << "locked until the next entry resets it";
  EXPECT_EQ("Max Muster", hub->nameTxt->text);

  // Entering the form again starts it afresh.
  hub->SetState(S::CLIENT_REGISTER);
  EXPECT_FALSE(form->freezed);
  EXPECT_EQ("", form->usernameInput->text());
  EXPECT_EQ(0, form->age);
  EXPECT_TRUE(story.account->playerId.empty());
}

TEST(ClientRegisterTest, ACloudErrorIsShownAsSentWithoutSoundAndTheFormCanBeUsedAgain) {
  RegisterStory story("reg-error@clinic.example");
  ASSERT_TRUE(story.ready);
  story.Register("takenname", "Tia", "Kern");
  // What the cloud answers to that user name a second time.
  std::string expected;
  // Asking the account directly captures the cloud's own wording, so the test need not spell it
  // out. Had this call succeeded, `expected` would stay empty and the wait below would fail.
  story.account->AddNewClient(
      "takenname", "Tom", "Kern", 30, [] {}, [&](std::string m) { expected = m; });
  ASSERT_TRUE(story.Until([&] { return !expected.empty(); }));

  PrscUIController* hub = ClinicianStory::Hub();
  hub->SetState(S::CLIENT_REGISTER);
  ClientRegister* form = story.form;
  story.Fill("takenname", "Tom", "Kern", 30);
  ASSERT_TRUE(engine::UiDriver::Click(form->registerBtn->gameObject()));
  story.engine.RunFrames(1);
  ASSERT_TRUE(story.AnswerAlert("yes"));
  story.engine.RunFrames(1);
  // Cleared after the confirmation has been answered, so that only sounds played from here on,
  // with the error, are counted.
  story.audio->Clear();
  ASSERT_TRUE(story.Until([] { return !ClinicianStory::SharedAlertText().empty(); }));
  story.engine.RunFrames(2);
  EXPECT_EQ(expected, ClinicianStory::SharedAlertText());
  EXPECT_EQ(0, story.audio->PlayCount(SoundClips::Alert()->name));
  EXPECT_FALSE(form->freezed);
  EXPECT_FALSE(form->busySpinner->activeSelf());
  EXPECT_TRUE(form->registerBtn->IsInteractable());
  // A refusal keeps the entries, so the clinician can change the user name alone and try again.
  EXPECT_EQ("takenname", form->usernameInput->text());
  EXPECT_EQ(30, form->age);
  EXPECT_EQ(S::CLIENT_REGISTER, hub->state);
}

}  // namespace
}  // namespace OrvelConnect
