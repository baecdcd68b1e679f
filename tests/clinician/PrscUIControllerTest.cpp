/*
 * Drives the clinician hub through whole sessions: each test builds a ClinicianStory, brings a
 * clinician to the hub, then moves on by clicks, by calls to the hub's handlers or by SetState.
 * The checks read the hub's state, its shown pages, the alerts and the account, which the story
 * and the hub share. A change of state is often visible at once, while alerts and list rows are
 * given a frame and cloud answers are awaited with story.Until, so the waits belong to the test.
 * Several tests alter the account by hand to reach a situation that clicks alone would not give.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClinicianStory.h"
#include "engine/App.h"
#include "engine/Settings.h"
#include "screens/clinician/ClientList.h"
#include "screens/clinician/ClientListItem.h"
#include "screens/clinician/ClientRegister.h"
#include "screens/clinician/HelpPage.h"
#include "screens/clinician/PrscView.h"
#include "screens/clinician/PrscViewPage.h"
#include "screens/clinician/SelectMovement.h"
#include "shell/SoundClips.h"

namespace OrvelConnect {
namespace {

using testing::ClinicianStory;
using testing::CloudSide;
using S = PrscUIController::States;

// The rows of the client list that are shown, in order.
std::vector<ClientListItem*> ShownRows() {
  std::vector<ClientListItem*> rows;
  // Goes through the hub that exists now, so it must not be called while the login screen has
  // replaced it.
  auto* list = ClinicianStory::Hub()->clientList->GetComponent<ClientList>();
  // The list keeps its rows in a pool; an inactive item is not on the screen and may not be
  // counted.
  for (ClientListItem* item : list->itemsPool)
    if (item->gameObject()->activeSelf()) rows.push_back(item);
  return rows;
}

// Finds a client's row by its full name, such as "Anna Berg". The row for adding a client is
// passed over even if its name matches. Gives null when the client is not shown, so callers assert
// or wait on the result before they click it.
ClientListItem* RowNamed(const std::string& name) {
  for (ClientListItem* row : ShownRows())
    if (row->clientName == name && !row->isAddClientBtn) return row;
  return nullptr;
}

// A clinician without clients has a loaded but empty list: the spinner is gone and the single row
// is the one that adds a client. Logout is offered in place of back, because nothing lies behind
// this page.
TEST(PrscUIControllerTest, AClinicianLandsOnItsClientListWithOnlyTheNewClientRow) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-land@clinic.example", "Cora"));
  story.engine.RunFrames(2);
  PrscUIController* hub = ClinicianStory::Hub();
  EXPECT_EQ(ClinicianStory::Phrase("client-list-title"), ClinicianStory::Title());
  EXPECT_EQ("Cora", hub->nameTxt->text);
  EXPECT_TRUE(ClinicianStory::Shown(hub->logoutBtn));
  EXPECT_FALSE(ClinicianStory::Shown(hub->backBtn));
  EXPECT_TRUE(ClinicianStory::Shown(hub->howToBtn));
  EXPECT_FALSE(ClinicianStory::Shown(hub->leftNavBtns));
  // Goes through every state, not just the expected one, so a second page left showing beside the
  // client list fails too, under the name of its state.
  for (int i = 0; i < PrscUIController::STATE_COUNT; ++i) {
    const auto s = static_cast<S>(i);
    EXPECT_EQ(s == S::CLIENT_LIST, ClinicianStory::Shown(hub->PageOf(s))) << PrscUIController::StateName(s);
  }
  std::vector<ClientListItem*> rows = ShownRows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_TRUE(rows[0]->isAddClientBtn);
  EXPECT_EQ(ClinicianStory::Phrase("new-client-btn"), rows[0]->playerNameText->text);
  EXPECT_FALSE(hub->clientList->GetComponent<ClientList>()->loadingSpinner->activeSelf());

  // The how-to button opens the help, whose video starts at the stretch about the client list.
  ASSERT_TRUE(story.Until([&] { return !story.account->GetHelpVideoUrl().empty(); }));
  ASSERT_TRUE(engine::UiDriver::Click(hub->howToBtn));
  ASSERT_TRUE(hub->helpPage->IsOpen());
  ASSERT_TRUE(engine::UiDriver::Click(hub->helpPage->videoBtn->gameObject()));
  // Checked before the address is read: one entry means that the click opened the video once and
  // nothing else was opened earlier.
  ASSERT_EQ(1u, story.engine.openedUrls().size());
  EXPECT_EQ(story.account->GetHelpVideoUrl() + "&start=25&end=55", story.engine.openedUrls()[0]);
}

// An absent client list and an empty one are different things: absent means still loading and
// shows the spinner with no rows at all, not even the one for a new client.
TEST(PrscUIControllerTest, TheListShowsOnlyTheSpinnerUntilTheClientsArriveThenEveryClientAndTheNewRowLast) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-list@clinic.example"));
  story.Register("zed-list", "Zed", "Young");
  story.Register("amy-list", "Amy", "Stone");
  PrscUIController* hub = ClinicianStory::Hub();
  auto* list = hub->clientList->GetComponent<ClientList>();

  // Puts the account back to "not loaded yet", though both clients are already registered.
  story.account->clientNames.reset();
  // The detour through another state makes the next call a real entry into the client list, which
  // then has no names to show.
  hub->SetState(S::SUGGESTED_GAMES);
  hub->SetState(S::CLIENT_LIST);
  story.engine.RunFrames(1);
  EXPECT_TRUE(ShownRows().empty());
  EXPECT_TRUE(list->loadingSpinner->activeSelf());

  story.account->LoadClients();
  ASSERT_TRUE(story.Until([&] { return story.account->clientNames.has_value(); }));
  story.engine.RunFrames(1);
  EXPECT_FALSE(list->loadingSpinner->activeSelf());
  std::vector<std::string> labels;
  for (ClientListItem* row : ShownRows()) labels.push_back(row->playerNameText->text);
  // Zed was registered first, so Amy at the top shows that the rows do not follow the order of
  // registration. First and last names give the same order here, so the test does not tell which
  // of them sorts.
  EXPECT_EQ((std::vector<std::string>{"Amy Stone", "Zed Young", ClinicianStory::Phrase("new-client-btn")}),
            labels);
}

// Choosing a client works in two steps: the gallery opens at once with what the list knows, and
// the client's record follows from the cloud. The record can correct the name or, for an expired
// client, undo the choice.
TEST(PrscUIControllerTest, ChoosingAClientShowsItsGalleryAtOnceAndItsPlayerNameWhenTheRecordArrives) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-choose@clinic.example"));
  const std::string anna = story.Register("anna-choose", "Anna", "Berg");
  const std::string otto = story.Register("otto-choose", "Otto", "Lind");
  // The record says otherwise than the list: the name label follows the record once it is read.
  CloudSide::Put("users/" + anna + "/firstName", "\"Annie\"");
  // Makes Otto the expired client of the second half. It is written to the cloud before he is
  // chosen, so the hub learns of it from his record.
  CloudSide::Put("users/" + otto + "/subscriptionExpiration", "1");
  // Starts with no client chosen, so that the player id checked below comes from the click and not
  // from the registrations.
  story.account->DeselectClient();
  PrscUIController* hub = ClinicianStory::Hub();
  hub->SetState(S::SUGGESTED_GAMES);
  hub->SetState(S::CLIENT_LIST);
  story.engine.RunFrames(1);

  ClientListItem* row = RowNamed("Anna Berg");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(engine::UiDriver::Click(row->gameObject()));
  EXPECT_EQ(S::PRSC_GALLERY, hub->state);
  // The label still has the list's "Anna"; the "Annie" written to the cloud shows only once the
  // record has been read.
  EXPECT_EQ("Anna Berg", hub->nameTxt->text);
  EXPECT_EQ(ClinicianStory::Phrase("playing-goals-title"), ClinicianStory::Title());
  EXPECT_TRUE(ClinicianStory::Shown(hub->backBtn));
  EXPECT_FALSE(ClinicianStory::Shown(hub->logoutBtn));
  ASSERT_TRUE(story.Until([&] { return hub->nameTxt->text == "Annie Berg"; }));
  // The late record changes the label only; the page the user is on stays.
  EXPECT_EQ(S::PRSC_GALLERY, hub->state);
  EXPECT_EQ(anna, story.account->playerId);

  // An expired client brings the extra alert over the client list.
  hub->OnBackBtn();
  story.engine.RunFrames(1);
  row = RowNamed("Otto Lind");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(engine::UiDriver::Click(row->gameObject()));
  // The expiry stands in the record, so the hub may first have to return from a gallery it has
  // already opened.
  ASSERT_TRUE(story.Until([&] { return hub->state == S::CLIENT_LIST; }));
  EXPECT_EQ(std::vector<std::string>{ClinicianStory::Phrase("client-expired-alert")},
            ClinicianStory::ShownAlerts());
  // The expiry has an alert of its own; the shared one, which asks about logout and quitting, must
  // stay empty.
  EXPECT_EQ("", ClinicianStory::SharedAlertText());
  EXPECT_TRUE(story.account->playerId.empty());
}

TEST(PrscUIControllerTest, AClientSignsInWithItsUserNameAndLandsOnItsGalleryWithLogoutAndNoBack) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-client@clinic.example"));
  story.Register("pia-client", "Pia", "Moss");
  story.account->SignOut();
  // Waits for both, the login screen present and the hub gone. With the clinician's hub still
  // alive, the wait after the next sign-in could be met by that old hub.
  ASSERT_TRUE(
      story.Until([] { return ClinicianStory::Login() != nullptr && ClinicianStory::Hub() == nullptr; }));
  story.engine.RunFrames(2);

  // Plants a leftover of an earlier session; the check further down that the key is gone shows
  // that arriving as a client clears it.
  engine::Settings::SetInt(PrscUIController::WON_TODAYS_TROPHY_SETTING, 1);
  // The name was registered in lower case and is typed with capitals, so the sign-in must find the
  // client whatever the case.
  ASSERT_TRUE(story.SignInThroughScreen("Pia-Client", ""));
  ASSERT_TRUE(
      story.Until([] { return ClinicianStory::Hub() && ClinicianStory::Hub()->state != S::LOAD_USER; }));
  // Fetched only now: a pointer taken before the sign-out would belong to the hub that is gone.
  PrscUIController* hub = ClinicianStory::Hub();
  EXPECT_EQ(S::PRSC_GALLERY, hub->state);
  // A client sees just the first name, where a clinician who chose this client would see the full
  // one, as in "Anna Berg".
  EXPECT_EQ("Pia", hub->nameTxt->text);
  EXPECT_TRUE(ClinicianStory::Shown(hub->logoutBtn));
  EXPECT_FALSE(ClinicianStory::Shown(hub->backBtn));
  EXPECT_FALSE(ClinicianStory::Shown(hub->leftNavBtns));
  EXPECT_FALSE(engine::Settings::HasKey(PrscUIController::WON_TODAYS_TROPHY_SETTING));
  // The client's own prescription offers play but no delete, and the delete handler refuses.
  ASSERT_TRUE(
      story.Until([&] { return story.account->prescriptions && !story.account->prescriptions->empty(); }));
  hub->OnSelectPrsc(story.account->prescriptions->front().first);
  story.engine.RunFrames(2);
  ASSERT_EQ(S::PRSC_VIEW, hub->state);
  PrscViewPage* view = PrscViewPage::Of(hub->prscView->gameObject());
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(ClinicianStory::Shown(view->deleteBtn));
  // The hidden button cannot be clicked, so the handler is called directly; no question may
  // appear, which shows that the refusal does not depend on the button being hidden.
  view->OnDeleteBtn();
  story.engine.RunFrames(1);
  EXPECT_TRUE(ClinicianStory::ShownAlerts().empty());
  // The first back only leaves the view for the gallery. The logout question belongs to the second
  // one, from the gallery itself.
  hub->OnBackBtn();
  story.engine.RunFrames(1);
  ASSERT_EQ(S::PRSC_GALLERY, hub->state);
  // Back from a client's gallery is the logout question.
  hub->OnBackBtn();
  story.engine.RunFrames(1);
  EXPECT_EQ(ClinicianStory::Phrase("logout-alert"), ClinicianStory::SharedAlertText());
}

TEST(PrscUIControllerTest, BackFollowsTheStateAndEveryStateSetsItsTitle) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-back@clinic.example"));
  story.Register("back-client", "Bea", "Hart");
  PrscUIController* hub = ClinicianStory::Hub();
  // One row of the table: the state to enter, how the prescription is being created, the phrase
  // key of the title, and what back does from there.
  struct Case {
    S from;
    bool byWorkout;
    const char* titleKey;
    S to;  // where back leads; `from` again with `logout` when it asks to log out
    bool logout;
  };
  // SELECT_MOVEMENT stands here twice because its way back depends on how the creation began: by
  // joint it leads to SELECT_JOINT, by workout to SELECT_WORKOUT. LOAD_USER and CLIENT_LIST stay
  // where they are and ask about logout; SUGGESTED_GAMES stays without asking.
  const Case cases[] = {
      {S::LOAD_USER, false, "welcome-title", S::LOAD_USER, true},
      {S::CLIENT_LIST, false, "client-list-title", S::CLIENT_LIST, true},
      {S::CLIENT_REGISTER, false, "Add New Client", S::CLIENT_LIST, false},
      {S::PRSC_GALLERY, false, "playing-goals-title", S::CLIENT_LIST, false},
      {S::PRSC_VIEW, false, "let-play-title", S::PRSC_GALLERY, false},
      {S::EXC_DETAILS, false, "exercise-details-title", S::PRSC_VIEW, false},
      {S::SELECT_CREATION_BY, false, "new-prescription-title", S::PRSC_GALLERY, false},
      {S::SELECT_JOINT, false, "new-prescription-title-1", S::SELECT_CREATION_BY, false},
      {S::SELECT_WORKOUT, true, "new-prescription-title-1", S::SELECT_CREATION_BY, false},
      {S::SELECT_MOVEMENT, false, "new-prescription-title-2", S::SELECT_JOINT, false},
      {S::SELECT_MOVEMENT, true, "new-prescription-title-2", S::SELECT_WORKOUT, false},
      {S::SET_GOAL, false, "new-prescription-title-3", S::SELECT_MOVEMENT, false},
      {S::SUGGESTED_GAMES, false, "suggested-games-title", S::SUGGESTED_GAMES, false},
  };
  for (const Case& c : cases) {
    const std::string name(PrscUIController::StateName(c.from));
    // Set anew for each row, before the state is entered, so that the choice of one row does not
    // carry over into the next.
    hub->createByWorkout = c.byWorkout;
    hub->SetState(c.from);
    EXPECT_EQ(ClinicianStory::Phrase(c.titleKey), ClinicianStory::Title()) << name;
    // Forgets the clicks of the earlier rows, so the count below belongs to this back alone.
    story.audio->Clear();
    hub->OnBackBtn();
    story.engine.RunFrames(1);
    EXPECT_EQ(c.to, hub->state) << name;
    // The client list offers one way to log out, not two.
    if (hub->state == S::CLIENT_LIST) {
      EXPECT_FALSE(ClinicianStory::Shown(hub->backBtn)) << name;
      EXPECT_TRUE(ClinicianStory::Shown(hub->logoutBtn)) << name;
    }
    // Rows that do not log out expect an empty text, so a question left open or asked needlessly
    // fails as well.
    EXPECT_EQ(c.logout ? ClinicianStory::Phrase("logout-alert") : "", ClinicianStory::SharedAlertText())
        << name;
    EXPECT_GE(story.audio->PlayCount(SoundClips::Click()->name), 1) << name;
    // The question must be closed before the next row, whose own check of the alert text would
    // otherwise read it.
    if (c.logout) {
      EXPECT_TRUE(story.AnswerAlert("no"));
    }
  }
  EXPECT_FALSE(story.account->userId.empty()) << "no answered with no signs out";
}

TEST(PrscUIControllerTest, BackFromTheViewClearsTheSelectedPrescription) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-view@clinic.example"));
  story.Register("view-client", "Vic", "Ash");
  // Nobody has created a prescription here: the registered client comes with one, which is loaded
  // from the cloud and has to be awaited before its id can be used.
  ASSERT_TRUE(
      story.Until([&] { return story.account->prescriptions && !story.account->prescriptions->empty(); }));
  PrscUIController* hub = ClinicianStory::Hub();
  hub->SetState(S::PRSC_GALLERY);
  hub->OnSelectPrsc(story.account->prescriptions->front().first);
  EXPECT_EQ(S::PRSC_VIEW, hub->state);
  ASSERT_TRUE(story.account->mPrescription.has_value());
  EXPECT_TRUE(ClinicianStory::Shown(hub->leftNavBtns));
  EXPECT_TRUE(ClinicianStory::Shown(hub->backBtn));
  EXPECT_FALSE(ClinicianStory::Shown(hub->logoutBtn));
  hub->OnBackBtn();
  // No frame runs between back and these checks, so the prescription and its id must be cleared
  // within the call itself.
  EXPECT_EQ(S::PRSC_GALLERY, hub->state);
  EXPECT_FALSE(story.account->mPrescription.has_value());
  EXPECT_EQ("", story.account->mPrescriptionId);
}

TEST(PrscUIControllerTest, QuitAsksOnlyWhileAnAccountIsSignedIn) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-quit@clinic.example"));
  PrscUIController* hub = ClinicianStory::Hub();
  EXPECT_FALSE(hub->exitBtn->activeSelf()) << "no exit button on the desktop";
  hub->OnQuit();
  story.engine.RunFrames(1);
  EXPECT_EQ(ClinicianStory::Phrase("quit-alert"), ClinicianStory::SharedAlertText());
  ASSERT_TRUE(story.AnswerAlert("no"));
  // Only the id is emptied, without a real sign-out, because that would replace the hub whose
  // OnQuit is tested next.
  story.account->userId.clear();
  story.audio->Clear();
  hub->OnQuit();
  story.engine.RunFrames(1);
  EXPECT_EQ("", ClinicianStory::SharedAlertText());
  // With nobody signed in the button still clicks, exactly once, but asks nothing.
  EXPECT_EQ(1, story.audio->PlayCount(SoundClips::Click()->name));
  EXPECT_FALSE(engine::App::quitRequested());
}

// The counterpart of the answer "no" in the back test: "yes" clears the user, removes the hub and
// leaves a login screen whose email field is empty.
TEST(PrscUIControllerTest, ALogoutAnsweredYesEndsOnAFreshLoginScreen) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-logout@clinic.example"));
  ASSERT_TRUE(engine::UiDriver::Click(ClinicianStory::Hub()->logoutBtn));
  story.engine.RunFrames(1);
  ASSERT_EQ(ClinicianStory::Phrase("logout-alert"), ClinicianStory::SharedAlertText());
  ASSERT_TRUE(story.AnswerAlert("yes"));
  ASSERT_TRUE(story.Until([] { return ClinicianStory::Login() != nullptr; }));
  story.engine.RunFrames(2);
  EXPECT_EQ(nullptr, ClinicianStory::Hub());
  EXPECT_EQ("", ClinicianStory::Login()->emailInput->text());
  EXPECT_TRUE(story.account->userId.empty());
}

// Follows the creation pages twice by joint and then by workout. Each page adds its part to
// createdPrsc, and the goal page sends the result to the account.
TEST(PrscUIControllerTest, CreationCarriesTheChoicesOfItsPagesIntoTheNewPrescription) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-create@clinic.example"));
  story.Register("goal-client", "Gil", "Reed");
  // Both catalogues must be there first: the movement page picks from the exercises, and the
  // second half looks workouts up by id.
  ASSERT_TRUE(story.Until([&] { return story.account->exercises && story.account->workouts; }));
  PrscUIController* hub = ClinicianStory::Hub();
  SelectMovement* movement = hub->selectMovementMenu;

  // What the goal page hands over, time and repetitions together, and the two goals that the
  // prescription must then hold.
  struct Case {
    bool timeBased;
    int time, reps;
    int dailyGoal, repsGoal;
  };
  // Both numbers are always passed, but the flag lets one through and the other goal becomes 0:
  // true with 10 and 55 gives a daily goal of 10 and no repetitions, false with 12 and 100 gives
  // 100 repetitions and no daily goal.
  const Case cases[] = {{true, 10, 55, 10, 0}, {false, 12, 100, 0, 100}};
  for (const Case& c : cases) {
    hub->SetState(S::PRSC_GALLERY);
    hub->OnCreateBtn();
    EXPECT_EQ(S::SELECT_CREATION_BY, hub->state);
    ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find("ByJointButton")));
    EXPECT_EQ(S::SELECT_JOINT, hub->state);
    hub->OnJointSelect(Joints::Knee, Sides::Left);
    EXPECT_EQ(S::SELECT_MOVEMENT, hub->state);
    // Without this the loop below would pass on an empty list and front() would have nothing to
    // return.
    ASSERT_FALSE(movement->exercises.empty());
    for (const Exercise& e : movement->exercises) EXPECT_TRUE(e.joint == "Knee" && e.side == "Left") << e.id;
    const std::string excId = movement->exercises.front().id;
    hub->OnSelectMovement(excId);
    EXPECT_EQ(S::SET_GOAL, hub->state);
    hub->OnGoalSet(c.timeBased, c.time, c.reps, 20, "Stairs");
    EXPECT_EQ(S::PRSC_VIEW, hub->state);
    const Prescription& made = hub->createdPrsc;
    EXPECT_EQ("Knee", made.joint);
    EXPECT_EQ("Left", made.side);
    // Creation by joint leaves the workout id empty; creation by workout, further down, leaves the
    // joint empty instead.
    EXPECT_EQ("", made.workoutID);
    EXPECT_EQ(excId, made.exerciseID);
    EXPECT_EQ(c.dailyGoal, made.dailyGoal);
    EXPECT_EQ(c.repsGoal, made.repsGoal);
    EXPECT_EQ(20, made.forgiveness);
    EXPECT_EQ("Stairs", made.personalGoal);
    // The view opens before the account has an id for the new prescription, so the id is awaited,
    // and then the account's own copy is compared too.
    ASSERT_TRUE(story.Until([&] { return !story.account->mPrescriptionId.empty(); }));
    ASSERT_TRUE(story.account->mPrescription.has_value());
    EXPECT_EQ(c.repsGoal, story.account->mPrescription->repsGoal);
  }

  // A workout of the one exercise "40" goes straight to the goal; back shows that one movement.
  std::optional<Workout> grip = story.account->GetWorkout("4");
  ASSERT_TRUE(grip.has_value());
  hub->SetState(S::PRSC_GALLERY);
  hub->OnCreateBtn();
  hub->SelectCreationByWorkout();
  EXPECT_EQ(S::SELECT_WORKOUT, hub->state);
  // With one exercise there is nothing to choose, so the movement page is skipped and exercise
  // "40" is filled in along with workout "4".
  hub->OnSelectWorkout(*grip);
  EXPECT_EQ(S::SET_GOAL, hub->state);
  EXPECT_EQ("4", hub->createdPrsc.workoutID);
  EXPECT_EQ("40", hub->createdPrsc.exerciseID);
  EXPECT_EQ("", hub->createdPrsc.joint);
  hub->OnBackBtn();
  EXPECT_EQ(S::SELECT_MOVEMENT, hub->state);
  // The movement page was skipped on the way here, so going back must still fill it, with the one
  // exercise of the workout.
  ASSERT_EQ(1u, movement->exercises.size());
  EXPECT_EQ("40", movement->exercises[0].id);
  EXPECT_EQ("40", hub->createdPrsc.exerciseID) << "going back keeps the choice";
  hub->OnBackBtn();
  EXPECT_EQ(S::SELECT_WORKOUT, hub->state);
  // A workout of several exercises asks for the movement.
  hub->OnSelectWorkout(*story.account->GetWorkout("2"));
  EXPECT_EQ(S::SELECT_MOVEMENT, hub->state);
  EXPECT_EQ(4u, movement->exercises.size());
}

TEST(PrscUIControllerTest, TheSideButtonsOpenTheirScreensOnTopOfTheHub) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-side@clinic.example"));
  PrscUIController* hub = ClinicianStory::Hub();
  // A side button's object name and the scene it opens.
  struct Case {
    const char* button;
    std::string_view scene;
  };
  const Case cases[] = {{"DevicesButton", TransitionManager::DEVICES_SCENE},
                        {"PositionsButton", TransitionManager::POSITIONS_SCENE}};
  for (const Case& c : cases) {
    // Entered again for each button, so that the check of the state further down starts from a
    // known page.
    hub->SetState(S::PRSC_VIEW);
    ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find(c.button))) << c.button;
    // Gives the change of scene time to finish; the same wait follows the removal.
    story.engine.Advance(1.0);
    EXPECT_TRUE(engine::SceneManager::IsLoaded(c.scene)) << c.button;
    // The new scene is added over the hub and does not replace it, so the hub pointer stays valid
    // throughout the loop.
    EXPECT_TRUE(engine::SceneManager::IsLoaded(TransitionManager::PRESCRIPTION_SCENE)) << c.button;
    EXPECT_EQ(S::PRSC_VIEW, hub->state) << "the hub keeps its state under " << c.scene;
    story.navigation->RemoveAddition(std::string(c.scene));
    story.engine.Advance(1.0);
    EXPECT_FALSE(engine::SceneManager::IsLoaded(c.scene));
  }
}

}  // namespace
}  // namespace OrvelConnect

namespace OrvelConnect {
namespace {

// Plays three failed loads by setting the account's failure flags by hand. How far the hub
// retreats depends on what is missing: it stays for the client list, returns to that list for a
// client's prescriptions, and leaves for the login screen when the user's own record fails.
TEST(PrscUIControllerTest, AFailedLoadIsSaidAndTheHubGoesBackOrTriesAgain) {
  ClinicianStory story;
  ASSERT_TRUE(story.ClinicianOnHub("hub-failed@clinic.example"));
  const std::string client = story.Register("fail-client", "Fay", "Lund");
  PrscUIController* hub = ClinicianStory::Hub();
  NetworkManager& account = *story.account;

  // The client list that did not load: said over the spinner; OK reads it again.
  hub->SetState(S::SUGGESTED_GAMES);
  account.clientNames.reset();
  hub->SetState(S::CLIENT_LIST);
  // Raised after the page is open and its names are missing, as when a read fails while the
  // spinner turns; the next frame lets the hub notice it.
  account.clientNamesFailed = true;
  story.engine.RunFrames(1);
  EXPECT_EQ(std::vector<std::string>{ClinicianStory::Phrase("failed-fetch-clients-alert")},
            ClinicianStory::ShownAlerts());
  // The flag is taken back once the failure has been said, so later frames do not raise the same
  // alert again.
  EXPECT_FALSE(account.clientNamesFailed);
  ASSERT_TRUE(story.AnswerAlert("ok"));
  // The names were dropped above, so the row can return only through a new read, started by the
  // OK.
  ASSERT_TRUE(story.Until([&] { return RowNamed("Fay Lund") != nullptr; }));

  // A client's prescriptions that did not load: said, and back to the client list.
  ASSERT_TRUE(engine::UiDriver::Click(RowNamed("Fay Lund")->gameObject()));
  // The failure is staged only after the client is really selected; otherwise the empty player id
  // checked below would prove nothing.
  ASSERT_TRUE(story.Until([&] { return account.playerId == client; }));
  ASSERT_EQ(S::PRSC_GALLERY, hub->state);
  account.prescriptions.reset();
  account.prescriptionsFailed = true;
  story.engine.RunFrames(1);
  EXPECT_EQ(S::CLIENT_LIST, hub->state);
  EXPECT_EQ(std::vector<std::string>{ClinicianStory::Phrase("failed-fetch-client-alert")},
            ClinicianStory::ShownAlerts());
  // Going back also drops the chosen client, so none stays selected behind the client list.
  EXPECT_EQ("", account.playerId);
  ASSERT_TRUE(story.AnswerAlert("ok"));

  // The account's own record that did not load: said, and back to the sign-in.
  hub->SetState(S::LOAD_USER);
  account.userLoadFailed = true;
  story.engine.RunFrames(1);
  EXPECT_EQ(std::vector<std::string>{ClinicianStory::Phrase("connect-to-net-alert")},
            ClinicianStory::ShownAlerts());
  // Nothing is answered here: the way back to the sign-in does not wait for the alert to be
  // closed.
  EXPECT_TRUE(
      story.Until([] { return ClinicianStory::Login() != nullptr && ClinicianStory::Hub() == nullptr; }));
  EXPECT_EQ("", account.userId);
}

}  // namespace
}  // namespace OrvelConnect
