// The prescription pages as a clinician uses them against the seeded orvel-cloud: creating a
// prescription by joint and by workout through taps and typing (and what the cloud then holds),
// the celebration after a game that completed today's goal, deleting, and the exercise details
// of an exercise without side, instructions or comment; and the hub's help button.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "PrescriptionStory.h"
#include "data/DateTime.h"
#include "data/PlaySession.h"
#include "engine/Settings.h"
#include "screens/clinician/ClientList.h"
#include "screens/clinician/ClientListItem.h"
#include "screens/clinician/ExcDetails.h"
#include "screens/clinician/ExcDetailsPage.h"
#include "screens/clinician/HelpPage.h"
#include "screens/clinician/PlacementGalleryItem.h"
#include "screens/clinician/PrscGalleryItem.h"
#include "screens/clinician/PrscGalleryPage.h"
#include "screens/clinician/PrscView.h"
#include "screens/clinician/PrscViewPage.h"
#include "screens/clinician/SelectJoint.h"
#include "screens/clinician/SelectJointBtn.h"
#include "screens/clinician/SelectJointPage.h"
#include "screens/clinician/SelectMovement.h"
#include "screens/clinician/SelectWorkout.h"
#include "screens/clinician/SetGoal.h"
#include "screens/clinician/SetGoalPage.h"
#include "screens/clinician/WorkoutGalleryItem.h"
#include "screens/clinician/YoutubePlayerController.h"
#include "shell/SoundClips.h"

namespace OrvelConnect {
namespace {

using testing::ClinicianStory;
using testing::CloudSide;
using testing::PrescriptionStory;
using testing::ShownChild;
using testing::ShownOf;
using testing::ShownTiles;
using testing::Tap;
using S = PrscUIController::States;
using nlohmann::json;

// Walks the whole way by joint: add, joint, movement, goal, view and back to the gallery. The
// cloud's copy is checked before the gallery, as ExpectLastTile taps the back button and so leaves
// the view.
TEST_F(PrescriptionStory, ByJointALeftKneeMovementWithATenMinuteGoalIsStoredAndStandsLast) {
  ClientOnGallery("story-joint");
  const std::size_t before = ShownTiles().size();
  ASSERT_TRUE(Tap("AddBtn"));
  EXPECT_EQ(S::SELECT_CREATION_BY, hub->state);
  ASSERT_TRUE(Tap("ByJointButton"));
  EXPECT_EQ(S::SELECT_JOINT, hub->state);
  ASSERT_TRUE(Tap("Left Knee"));
  ASSERT_TRUE(Tap("next"));
  ASSERT_EQ(S::SELECT_MOVEMENT, hub->state);
  story.engine.RunFrames(1);
  std::vector<PlacementGalleryItem*> tiles =
      ShownOf<PlacementGalleryItem>(hub->selectMovementMenu->gameObject());
  ASSERT_FALSE(tiles.empty());
  for (PlacementGalleryItem* tile : tiles)
    EXPECT_TRUE(tile->exc->joint == "Knee" && tile->exc->side == "Left");
  // Copied while the page is shown: it is compared with the stored exerciseID after the tiles have
  // gone from view.
  const std::string exercise = tiles.front()->exc->id;
  ASSERT_TRUE(engine::UiDriver::Click(tiles.front()->gameObject()));
  EXPECT_TRUE(tiles.front()->halo->activeSelf());
  ASSERT_TRUE(Tap("next"));
  ASSERT_EQ(S::SET_GOAL, hub->state);

  // Ten minutes a day: the start value, checked by stepping up and back down.
  SetGoalPage* goal = SetGoalPage::Of(hub->setGoalMenu->gameObject());
  ASSERT_TRUE(Tap("timeRadio"));
  ASSERT_TRUE(Tap("timeUp"));
  ASSERT_TRUE(Tap("timeDown"));
  EXPECT_EQ(10, goal->timeGoal);
  TypeTitle("Knee bends");
  // The save happens inside the tap, so the two readings enclose its timeStamp;
  // ExpectNewPrescription needs the stamp to lie between them, ends included.
  const std::int64_t stampFrom = NetworkManager::UnixTimeNow();
  ASSERT_TRUE(Tap("next"));
  const std::int64_t stampTo = NetworkManager::UnixTimeNow();
  ASSERT_EQ(S::PRSC_VIEW, hub->state);
  EXPECT_EQ("Knee bends", PrscViewPage::Of(hub->prscView->gameObject())->goalText->text);

  // Saving has selected the new prescription, so its id is read from the account. StoredSelection
  // waits for the node under the same id.
  const std::string key = story.account->mPrescriptionId;
  // A time goal leaves repsGoal and forgiveness at 0, and the way by joint leaves workoutID empty
  // while joint and side follow the chosen button.
  ExpectNewPrescription(StoredSelection(),
                        {{"dailyGoal", 10},
                         {"repsGoal", 0},
                         {"forgiveness", 0},
                         {"exerciseID", exercise},
                         {"workoutID", ""},
                         {"personalGoal", "Knee bends"},
                         {"joint", "Knee"},
                         {"side", "Left"}},
                        stampFrom, stampTo);
  ExpectLastTile(key, "Knee bends");
  // ExpectLastTile has gone back to the gallery, so its tiles can be counted again: the ones from
  // the start and the new one.
  EXPECT_EQ(before + 1, ShownTiles().size());
}

// Each joint button leads to the exercises of its joint and side, none to an empty page.
TEST_F(PrescriptionStory, EveryJointButtonOffersExercisesOfTheSeededCatalogue) {
  ClientOnGallery("story-joints");
  ASSERT_TRUE(Tap("AddBtn"));
  ASSERT_TRUE(Tap("ByJointButton"));
  SelectJointPage* joints = SelectJointPage::Of(hub->selectJointMenu->gameObject());
  std::set<std::string> offered;
  for (SelectJointBtn* button : joints->jointBtns) {
    const std::string label = SelectJointPage::GetJointName(button->joint, button->side);
    SCOPED_TRACE(label);
    ASSERT_EQ(S::SELECT_JOINT, hub->state);
    ASSERT_TRUE(engine::UiDriver::Click(button->gameObject()));
    ASSERT_TRUE(Tap("next"));
    ASSERT_EQ(S::SELECT_MOVEMENT, hub->state);
    EXPECT_FALSE(hub->selectMovementMenu->exercises.empty());
    // The list must hold just this button's joint and side; exercises left over from the round
    // before would fail here.
    for (const Exercise& e : hub->selectMovementMenu->exercises) {
      EXPECT_EQ(ToString(button->joint), e.joint);
      EXPECT_EQ(ToString(button->side), e.side);
    }
    for (const Exercise& e : hub->selectMovementMenu->exercises) offered.insert(e.id);
    ASSERT_TRUE(engine::UiDriver::Click(hub->backBtn));
  }
  // Every exercise of the catalogue is offered, but the left-side twins of the neck and back
  // exercises (the labels of those joints carry no side).
  for (const auto& [key, e] : *story.account->exercises) {
    // An offered exercise is done with. What is left may only be a left-side neck or back
    // exercise, so a knee exercise that no button reaches would fail with its id, joint and side.
    if (offered.count(e.id)) continue;
    EXPECT_TRUE((e.joint == "Neck" || e.joint == "Back") && e.side == "Left")
        << e.id << " " << e.joint << " " << e.side;
  }
}

// Choosing this workout jumps over the movement page, yet going back shows that page with the
// choice made. The test goes back and forth before it saves, to show that the skipped choice is
// not lost.
TEST_F(PrescriptionStory, ByWorkoutTheGripWorkoutSkipsTheMovementPageAndIsStoredWithItsWorkout) {
  ClientOnGallery("story-workout");
  ASSERT_TRUE(Tap("AddBtn"));
  ASSERT_TRUE(Tap("ByWorkoutButton"));
  ASSERT_EQ(S::SELECT_WORKOUT, hub->state);
  story.engine.RunFrames(1);
  WorkoutGalleryItem* grip = nullptr;
  for (WorkoutGalleryItem* tile : ShownOf<WorkoutGalleryItem>(hub->selectWorkoutMenu->gameObject()))
    if (tile->w.id == "4") grip = tile;
  ASSERT_NE(grip, nullptr);
  // The premise of the test: `exercises` is a text, and here it names one exercise, so there is
  // nothing to choose between.
  ASSERT_EQ("40", grip->w.exercises);
  ASSERT_TRUE(engine::UiDriver::Click(grip->gameObject()));
  EXPECT_EQ(S::SET_GOAL, hub->state) << "one exercise \"40\": no movement to choose";

  // Back shows the movement page with that one exercise as the choice; back again the workouts.
  ASSERT_TRUE(engine::UiDriver::Click(hub->backBtn));
  ASSERT_EQ(S::SELECT_MOVEMENT, hub->state);
  story.engine.RunFrames(1);
  std::vector<PlacementGalleryItem*> tiles =
      ShownOf<PlacementGalleryItem>(hub->selectMovementMenu->gameObject());
  ASSERT_EQ(1u, tiles.size());
  EXPECT_EQ("40", tiles[0]->exc->id);
  EXPECT_TRUE(tiles[0]->halo->activeSelf());
  ASSERT_TRUE(engine::UiDriver::Click(hub->backBtn));
  EXPECT_EQ(S::SELECT_WORKOUT, hub->state);
  ASSERT_TRUE(engine::UiDriver::Click(grip->gameObject()));
  ASSERT_EQ(S::SET_GOAL, hub->state);
  // Back and on with the movement page's own next button keeps the skipped choice.
  ASSERT_TRUE(engine::UiDriver::Click(hub->backBtn));
  story.engine.RunFrames(1);
  // The movement page's next button accepts the choice made by the skip; no tile is tapped and no
  // alert asks for one.
  ASSERT_TRUE(Tap("next"));
  ASSERT_EQ(S::SET_GOAL, hub->state);
  EXPECT_TRUE(ClinicianStory::ShownAlerts().empty());

  // A repetition goal of 125 with 40 % forgiveness.
  ASSERT_TRUE(Tap("repsRadio"));
  // One step up from the start value gives 125 repetitions, and the two steps of forgiveness give
  // 40.
  ASSERT_TRUE(Tap("repsUp"));
  ASSERT_TRUE(Tap("forgivenessUp"));
  ASSERT_TRUE(Tap("forgivenessUp"));
  TypeTitle("Squeeze");
  const std::int64_t stampFrom = NetworkManager::UnixTimeNow();
  ASSERT_TRUE(Tap("next"));
  const std::int64_t stampTo = NetworkManager::UnixTimeNow();
  ASSERT_EQ(S::PRSC_VIEW, hub->state);
  const std::string key = story.account->mPrescriptionId;
  // The mirror of the goal by joint: dailyGoal is 0 because repetitions were chosen, workoutID is
  // filled, and joint and side stay empty because no joint button was tapped.
  ExpectNewPrescription(StoredSelection(),
                        {{"dailyGoal", 0},
                         {"repsGoal", 125},
                         {"forgiveness", 40},
                         {"exerciseID", "40"},
                         {"workoutID", "4"},
                         {"personalGoal", "Squeeze"},
                         {"joint", ""},
                         {"side", ""}},
                        stampFrom, stampTo);
  ExpectLastTile(key, "Squeeze");
}

// A celebration needs a win during the game: the goal not reached when play starts and reached
// when the view comes back. The test follows one prescription through both, then through closing,
// returning and leaving for the gallery, which ends it.
TEST_F(PrescriptionStory, AGameThatCompletesTodaysGoalIsCelebratedUntilTheGalleryIsShown) {
  ClientOnGallery("story-trophy");
  // Five minutes a day; 270 s played earlier today is 90 %.
  AddTimeGoal("Five minutes", 5);
  // AddTimeGoal goes through the account and not the pages, so the gallery has to be shown again
  // to get the new tile.
  ShowGalleryAgain();
  ASSERT_TRUE(engine::UiDriver::Click(ShownTiles().back()->gameObject()));
  ASSERT_EQ(S::PRSC_VIEW, hub->state);
  PlaySession earlier;
  story.account->AddGameResult(270, 0, "easy", 10, earlier);
  // Setting the state the hub is already in refreshes the view, which then takes in the added
  // result.
  hub->SetState(S::PRSC_VIEW);
  PrscViewPage* view = PrscViewPage::Of(hub->prscView->gameObject());
  EXPECT_FALSE(view->wonTodaysTrophy);
  EXPECT_FALSE(view->celebrationPopup->activeSelf());

  // Play; the game adds the last 30 s and the hub scene comes back with the view.
  ASSERT_TRUE(Tap("play-easy"));
  // Starting a game stores 0, the trophy not yet won. The default of -1 tells a stored 0 from a
  // missing setting.
  EXPECT_EQ(0, engine::Settings::GetInt(PrscViewPage::WON_TODAYS_TROPHY_SETTING, -1));
  PlaySession game;
  // 270 + 30 = 300 s, exactly the five minutes of the goal, so this also shows that meeting the
  // goal without passing it is enough.
  story.account->AddGameResult(30, 0, "easy", 12, game);
  engine::SceneManager::LoadSceneAsync(TransitionManager::PRESCRIPTION_SCENE);
  ASSERT_TRUE(
      story.Until([&] { return ClinicianStory::Hub() && ClinicianStory::Hub()->state == S::PRSC_VIEW; }));
  story.engine.RunFrames(2);
  // The scene load has built a new hub with new pages. The fixture's `hub` is replaced too,
  // because its helpers work through it, and the old view must no longer be used.
  hub = ClinicianStory::Hub();
  view = PrscViewPage::Of(hub->prscView->gameObject());
  EXPECT_TRUE(view->wonTodaysTrophy);
  EXPECT_TRUE(view->celebrationPopup->activeInHierarchy());
  EXPECT_TRUE(view->goalReachedBadge->activeSelf());

  // Closed, it comes again with the next refresh of the view (back from the details).
  ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find("celebrationClose")));
  EXPECT_FALSE(view->celebrationPopup->activeSelf());
  hub->SetState(S::EXC_DETAILS);
  ASSERT_TRUE(engine::UiDriver::Click(hub->backBtn));
  ASSERT_EQ(S::PRSC_VIEW, hub->state);
  EXPECT_TRUE(view->celebrationPopup->activeInHierarchy());
  ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find("celebrationClose")));

  // After the gallery, the same prescription's view no longer celebrates this win.
  ASSERT_TRUE(engine::UiDriver::Click(hub->backBtn));
  ASSERT_EQ(S::PRSC_GALLERY, hub->state);
  // Showing the gallery removes the setting, and with it the mark that a game was started below
  // the goal.
  EXPECT_FALSE(engine::Settings::HasKey(PrscViewPage::WON_TODAYS_TROPHY_SETTING));
  story.engine.RunFrames(2);
  ASSERT_TRUE(engine::UiDriver::Click(ShownTiles().back()->gameObject()));
  ASSERT_EQ(S::PRSC_VIEW, hub->state);
  // Two separate things: the trophy still counts as won, since today's goal remains met, while the
  // popup stays away.
  EXPECT_TRUE(view->wonTodaysTrophy);
  EXPECT_FALSE(view->celebrationPopup->activeSelf());
}

TEST_F(PrescriptionStory, DeletingReturnsToTheGalleryWithoutTheTileAndRemovesItFromTheCloud) {
  ClientOnGallery("story-delete");
  // Returns once the cloud holds the prescription, so its absence at the end shows a deletion and
  // not a save that never arrived.
  const std::string key = AddTimeGoal("To delete", 3);
  ShowGalleryAgain();
  ASSERT_EQ(2u, ShownTiles().size());
  ASSERT_EQ(key, ShownTiles().back()->id);
  ASSERT_TRUE(engine::UiDriver::Click(ShownTiles().back()->gameObject()));
  ASSERT_EQ(S::PRSC_VIEW, hub->state);

  // The clinician is offered the delete.
  EXPECT_TRUE(ClinicianStory::Shown(PrscViewPage::Of(hub->prscView->gameObject())->deleteBtn));
  ASSERT_TRUE(Tap("deleteBtn"));
  EXPECT_EQ(std::vector<std::string>{ClinicianStory::Phrase(PrscViewPage::DELETE_QUESTION)},
            ClinicianStory::ShownAlerts());
  ASSERT_TRUE(story.AnswerAlert(ClinicianStory::Phrase(PrscViewPage::DELETE_BUTTON)));
  // The gallery is back as soon as the answer is given, while the cloud's node may take longer to
  // go and is awaited at the end.
  EXPECT_EQ(S::PRSC_GALLERY, hub->state);
  story.engine.RunFrames(2);
  std::vector<PrscGalleryItem*> tiles = ShownTiles();
  ASSERT_EQ(1u, tiles.size());
  EXPECT_NE(key, tiles[0]->id);
  EXPECT_TRUE(
      story.Until([&] { return !CloudSide::Node("prescriptions/" + clientId + "/" + key).has_value(); }));
}

// An exercise of the catalogue with side "Other" and no instructions, added to the seed before
// the account manager reads the catalogue.
constexpr const char* PLAIN_EXERCISE = "90";

// gtest runs SetUpTestSuite before it creates the first fixture object, and so before the `story`
// member exists; an exercise added there is already in the catalogue when the story's account
// reads it.
class ExerciseDetailsStory : public PrescriptionStory {
 public:
  static void SetUpTestSuite() {
    // A seeded exercise is the model, so the fields not touched below, such as the placement the
    // details show, keep usable values. Only id, side and movement are changed and the
    // instructions removed.
    std::optional<json> model = CloudSide::Node("exercises/41");
    ASSERT_TRUE(model.has_value());
    json plain = *model;
    plain["id"] = PLAIN_EXERCISE;
    plain["side"] = "Other";
    plain["movement"] = "movement-sit-to-stand";
    // Erased and not set to an empty text, so that the details page meets a missing field.
    plain.erase("instructions");
    CloudSide::Put(std::string("exercises/") + PLAIN_EXERCISE, plain.dump());
  }
};

TEST_F(ExerciseDetailsStory, SideOtherWithoutInstructionsOrCommentShowsOnlyItsHeadingsWithContent) {
  ClientOnGallery("story-details");
  ASSERT_TRUE(story.account->GetExercise(PLAIN_EXERCISE).has_value());
  AddTimeGoal("Stand up", 5, PLAIN_EXERCISE);
  hub->SetState(S::PRSC_VIEW);

  // The view's picture tile opens the details once the exercise picture is there.
  PrscViewPage* view = PrscViewPage::Of(hub->prscView->gameObject());
  ASSERT_TRUE(story.Until([&] { return view->detailItems.front()->Img->gameObject()->activeSelf(); }));
  ASSERT_TRUE(engine::UiDriver::Click(view->detailItems.front()->gameObject()));
  ASSERT_EQ(S::EXC_DETAILS, hub->state);
  ExcDetailsPage* details = ExcDetailsPage::Of(hub->excDetails->gameObject());
  const std::string h = "<Size=" + std::to_string(ExcDetailsPage::HEADING_SIZE) + ">";
  const std::string expected = h + ClinicianStory::Phrase("Movement:") + "</Size>\n" +
                               ClinicianStory::Phrase("movement-sit-to-stand") + "\n\n" + h +
                               ClinicianStory::Phrase("Side") + ":</Size> \n\n" + h +
                               ClinicianStory::Phrase("Device Placement:") + "</Size>\n" +
                               ClinicianStory::Phrase("placement-thigh-and-shin");
  // The whole text is compared, so a heading for instructions or comment would fail. The side
  // heading stands, but the value "Other" is not printed after it.
  EXPECT_EQ(expected, details->text->text);
  ASSERT_TRUE(story.Until([&] { return !ShownOf<ExcDetailsImageItem>(details->gameObject()).empty(); }));
  ExcDetailsImageItem* tile = ShownOf<ExcDetailsImageItem>(details->gameObject()).front();
  // The tile can appear before its picture; the tap waits for the texture so that there is
  // something to enlarge.
  ASSERT_TRUE(story.Until([&] { return tile->texture != nullptr; }));
  ASSERT_TRUE(engine::UiDriver::Click(tile->gameObject()));
  EXPECT_TRUE(details->zoomPopup->activeSelf());
}

// The help button plays the stretch of the help video that explains the page shown.
TEST_F(PrescriptionStory, TheHelpButtonPlaysThePartOfThePageShownAndAlertsAFailure) {
  ClientOnGallery("story-help");
  ASSERT_TRUE(story.Until([&] { return !story.account->GetHelpVideoUrl().empty(); }));
  const std::string help = story.account->GetHelpVideoUrl();
  // `stretch` is the text added to the help video's address, so the client list opens it with
  // "&start=25&end=55". The gallery and the goal page share one part and hence one stretch.
  const struct {
    S state;
    VideoParts part;
    const char* stretch;
  } cases[] = {
      {S::CLIENT_LIST, VideoParts::CLIENT_LIST, "&start=25&end=55"},
      {S::PRSC_GALLERY, VideoParts::CREATE_GOAL, "&start=55&end=110"},
      {S::SET_GOAL, VideoParts::CREATE_GOAL, "&start=55&end=110"},
      {S::PRSC_VIEW, VideoParts::START_PLAYING, "&start=110&end=140"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(PrscUIController::StateName(c.state)));
    // The view needs a selected prescription. The round before ended on the goal page, but
    // ShownTiles looks at each tile's own active flag and not at its parents', so the tiles of the
    // hidden gallery are still found.
    if (c.state == S::PRSC_VIEW) story.account->SelectPrescription(ShownTiles().front()->id);
    hub->SetState(c.state);
    const std::size_t opened = story.engine.openedUrls().size();
    story.audio->Clear();
    ASSERT_TRUE(engine::UiDriver::Click(hub->howToBtn));
    story.engine.RunFrames(1);
    ASSERT_TRUE(hub->helpPage->IsOpen());
    EXPECT_EQ(opened, story.engine.openedUrls().size()) << "the help opens in the app first";
    ASSERT_TRUE(ClinicianStory::Shown(hub->helpPage->videoBtn->gameObject()));
    ASSERT_TRUE(engine::UiDriver::Click(hub->helpPage->videoBtn->gameObject()));
    story.engine.RunFrames(1);
    ASSERT_EQ(opened + 1, story.engine.openedUrls().size());
    EXPECT_EQ(help + c.stretch, story.engine.openedUrls().back());
    EXPECT_EQ(static_cast<int>(c.part), VideoPlayer::instance().part);
    EXPECT_GE(story.audio->PlayCount(SoundClips::Click()->name), 1);
    ASSERT_TRUE(engine::UiDriver::Click(hub->helpPage->closeBtn->gameObject()));
    EXPECT_FALSE(hub->helpPage->IsOpen());
  }
  EXPECT_TRUE(ClinicianStory::ShownAlerts().empty());

  // A help address the player refuses opens nothing and says so on the page.
  story.account->helpVideoUrl = "javascript:alert(1)";
  // The address set above is a script and not a web link. The refusal leaves this count unchanged
  // and is told in the help page's own message, with no alert.
  const std::size_t opened = story.engine.openedUrls().size();
  ASSERT_TRUE(engine::UiDriver::Click(hub->howToBtn));
  ASSERT_TRUE(engine::UiDriver::Click(hub->helpPage->videoBtn->gameObject()));
  story.engine.RunFrames(1);
  EXPECT_EQ(opened, story.engine.openedUrls().size());
  EXPECT_EQ(HelpPage::VIDEO_FAILED_KEY, hub->helpPage->message->key);
  EXPECT_EQ(ClinicianStory::Phrase("The video address is not a web link."), hub->helpPage->message->x);
  EXPECT_TRUE(ClinicianStory::ShownAlerts().empty());
  // Without a help video there is no video button at all.
  story.account->helpVideoUrl.clear();
  // The page is closed and opened again, so that the button is judged on a page opened with the
  // address already empty.
  ASSERT_TRUE(engine::UiDriver::Click(hub->helpPage->closeBtn->gameObject()));
  ASSERT_TRUE(engine::UiDriver::Click(hub->howToBtn));
  EXPECT_FALSE(ClinicianStory::Shown(hub->helpPage->videoBtn->gameObject()));
}

}  // namespace
}  // namespace OrvelConnect
