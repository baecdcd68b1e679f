// The clinician's screens by keyboard alone, on the seeded orvel-cloud: on every screen and
// dialog Tab visits each control once, in reading order, and round again; Shift+Tab goes back
// the same way; every control the pointer can press is among them; and Enter, Space or Escape
// does what the control says (signing in, opening a client, the pages, closing dialogs).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PrescriptionStory.h"
#include "engine/Input.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "screens/clinician/ClientList.h"
#include "screens/clinician/ClientListItem.h"
#include "screens/clinician/HelpPage.h"
#include "screens/clinician/PrscView.h"
#include "screens/clinician/PrscViewDetailItem.h"
#include "screens/clinician/PrscViewPage.h"

namespace OrvelConnect {
namespace {

using engine::EventSystem;
using engine::KeyCode;
using testing::ClinicianStory;
using testing::CloudSide;
using S = PrscUIController::States;

const auto* const sCloud = ::testing::AddGlobalTestEnvironment(new testing::CloudEnvironment);

std::string NameOf(const engine::Selectable* control) { return control ? control->gameObject()->name : "-"; }

std::vector<std::string> Names(const std::vector<engine::Selectable*>& controls) {
  std::vector<std::string> names;
  for (const engine::Selectable* s : controls) names.push_back(NameOf(s));
  return names;
}

class KeyboardWalk : public testing::PrescriptionStory {
 protected:
  // Presses a key as the window does, and lets a frame pass.
  bool Key(KeyCode key, bool shift = false) {
    const bool used = EventSystem::KeyDown(key, shift);
    story.engine.RunFrames(1);
    return used;
  }
  void Settle() { story.engine.RunFrames(3); }

  // Tabs round the screen as it is, from no focus: each control of the order once and back to the
  // first, then Shift+Tab the other way round. Every control the pointer can press is in the
  // order. Answers the names visited.
  std::vector<std::string> TabRound(const std::string& screen) {
    SCOPED_TRACE(screen);
    EventSystem::Select(nullptr);
    const std::vector<engine::Selectable*> order = EventSystem::FocusOrder();
    EXPECT_FALSE(order.empty());
    std::vector<engine::Selectable*> visited;
    for (std::size_t i = 0; i < order.size(); ++i) {
      EventSystem::KeyDown(KeyCode::Tab);
      visited.push_back(EventSystem::selected());
      EXPECT_TRUE(EventSystem::focusVisible());
    }
    EXPECT_EQ(Names(visited), Names(order));
    EXPECT_EQ(std::set<engine::Selectable*>(visited.begin(), visited.end()).size(), order.size());
    EventSystem::KeyDown(KeyCode::Tab);
    EXPECT_EQ(EventSystem::selected(), order.empty() ? nullptr : order.front());
    std::vector<engine::Selectable*> back;
    for (std::size_t i = 0; i < order.size(); ++i) {
      EventSystem::KeyDown(KeyCode::Tab, true);
      back.push_back(EventSystem::selected());
    }
    std::vector<engine::Selectable*> reversed(order.rbegin(), order.rend());
    EXPECT_EQ(Names(back), Names(reversed));
    // What a finger can press, Tab reaches.
    for (engine::UiBehaviour* element : engine::UiBehaviour::AllInDrawOrder()) {
      auto* control = dynamic_cast<engine::Selectable*>(element);
      if (!control || !control->IsInteractable()) continue;
      const engine::Rect r = control->rectTransform()->WorldRect();
      if (EventSystem::ControlAt(r.center()) != control) continue;
      EXPECT_NE(std::find(order.begin(), order.end(), control), order.end()) << NameOf(control);
    }
    EventSystem::Select(nullptr);
    story.engine.RunFrames(1);
    return Names(order);
  }

  // Tabs to the first control of that name.
  bool TabTo(const std::string& name) {
    EventSystem::Select(nullptr);
    const std::size_t n = EventSystem::FocusOrder().size();
    for (std::size_t i = 0; i < n; ++i) {
      EventSystem::KeyDown(KeyCode::Tab);
      if (NameOf(EventSystem::selected()) == name) return true;
    }
    ADD_FAILURE() << "no " << name << " in " << ::testing::PrintToString(Names(EventSystem::FocusOrder()));
    return false;
  }
};

using Names_ = std::vector<std::string>;

TEST_F(KeyboardWalk, EveryScreenOfTheClinicianIsUsedByKeysAlone) {
  const std::string email = "keys@clinic.example", password = "pass-keys";
  ASSERT_TRUE(CloudSide::Server().CreateClinician(email, password, "Kay"));

  // The sign-in: the form first, then help and the languages.
  EXPECT_EQ(TabRound("login"), (Names_{"EmailInput", "PasswordInput", "HowToButton", "LanguageButton-en",
                                       "LanguageButton-de", "LanguageButton-es", "LanguageButton-fr"}));
  ASSERT_TRUE(TabTo("EmailInput"));
  EXPECT_TRUE(EventSystem::TypeText(email));
  Key(KeyCode::Tab);
  EXPECT_EQ(NameOf(EventSystem::selected()), "PasswordInput");
  EXPECT_TRUE(EventSystem::TypeText(password));
  // Enter in the password field signs in.
  EXPECT_TRUE(Key(KeyCode::Return));
  ASSERT_TRUE(story.Until([&] {
    return ClinicianStory::Hub() && ClinicianStory::Hub()->state == S::CLIENT_LIST &&
           story.account->clientNames.has_value();
  }));
  hub = ClinicianStory::Hub();
  Settle();

  // The client list with its new-client row: Back, Log out and the side bar as each page has them.
  auto withFrame = [&](Names_ page, Names_ frame = {"BackButton", "HowToButton", "LanguageButton"}) {
    frame.insert(frame.end(), page.begin(), page.end());
    return frame;
  };
  const Names_ listFrame{"HowToButton", "LogoutButton", "LanguageButton"};
  // The view has the side bar to the devices, the positions and the players.
  const Names_ sideBar{"BackButton",      "HowToButton",   "DevicesButton",
                       "PositionsButton", "PlayersButton", "LanguageButton"};
  EXPECT_EQ(TabRound("client list"), withFrame({"ClientRow"}, listFrame));
  // Enter on the new-client row opens the registration; Escape goes back.
  ASSERT_TRUE(TabTo("ClientRow"));
  EXPECT_TRUE(Key(KeyCode::Return));
  EXPECT_EQ(hub->state, S::CLIENT_REGISTER);
  Settle();
  EXPECT_EQ(TabRound("registration"),
            withFrame({"UsernameInput", "FirstNameInput", "LastNameInput", "AgeDownButton", "AgeUpButton"}));
  EXPECT_TRUE(Key(KeyCode::Escape));
  EXPECT_EQ(hub->state, S::CLIENT_LIST);

  // Logging out asks; Escape answers No.
  ASSERT_TRUE(TabTo("LogoutButton"));
  EXPECT_TRUE(Key(KeyCode::Space));
  ASSERT_FALSE(ClinicianStory::ShownAlerts().empty());
  EXPECT_EQ(TabRound("log-out question"), (Names_{"YesButton", "NoButton"}));
  EXPECT_TRUE(Key(KeyCode::Escape));
  EXPECT_TRUE(ClinicianStory::ShownAlerts().empty());
  EXPECT_EQ(hub->state, S::CLIENT_LIST);

  // The language menu and the help page hold the focus while they are open.
  ASSERT_TRUE(TabTo("LanguageButton"));
  EXPECT_TRUE(Key(KeyCode::Return));
  EXPECT_EQ(TabRound("language menu"), (Names_{"LanguageButton-en", "LanguageButton-de", "LanguageButton-es",
                                               "LanguageButton-fr", "CloseButton"}));
  EXPECT_TRUE(Key(KeyCode::Escape));
  EXPECT_EQ(TabRound("client list again"), withFrame({"ClientRow"}, listFrame));
  ASSERT_TRUE(TabTo("HowToButton"));
  EXPECT_TRUE(Key(KeyCode::Return));
  ASSERT_TRUE(hub->helpPage->IsOpen());
  EXPECT_EQ(TabRound("help"), (Names_{"HelpVideoButton", "HelpCloseButton"}));
  EXPECT_TRUE(Key(KeyCode::Escape));
  EXPECT_FALSE(hub->helpPage->IsOpen());

  // A client of the list, opened by Enter: its gallery, a prescription's view, the pages that
  // make a new one.
  clientId = story.Register("keys-client", "Pat", "Lane");
  ASSERT_TRUE(story.Until([&] { return story.account->exercises && story.account->workouts; }));
  hub->SetState(S::SUGGESTED_GAMES);
  hub->SetState(S::CLIENT_LIST);
  Settle();
  EXPECT_EQ(TabRound("client list with a client"), withFrame({"ClientRow", "ClientRow"}, listFrame));
  ASSERT_TRUE(TabTo("ClientRow"));
  EXPECT_TRUE(Key(KeyCode::Return));
  ASSERT_TRUE(story.Until([&] {
    return hub->state == S::PRSC_GALLERY && story.account->playerId == clientId &&
           !testing::ShownTiles().empty();
  }));
  Settle();
  EXPECT_EQ(TabRound("gallery"), withFrame({"PrscGalleryItem", "AddBtn"}));
  ASSERT_TRUE(TabTo("PrscGalleryItem"));
  EXPECT_TRUE(Key(KeyCode::Return));
  ASSERT_TRUE(story.Until([&] { return hub->state == S::PRSC_VIEW; }));
  // The exercise's tile is a control once its picture is there.
  PrscViewPage* view = PrscViewPage::Of(hub->prscView->gameObject());
  ASSERT_TRUE(story.Until([&] { return view->detailItems.front()->Img->gameObject()->activeSelf(); }));
  Settle();
  EXPECT_EQ(TabRound("view"),
            withFrame({"PrscViewDetailItem", "play-easy", "play-medium", "play-hard", "deleteBtn"}, sideBar));
  EXPECT_TRUE(Key(KeyCode::Escape));
  EXPECT_EQ(hub->state, S::PRSC_GALLERY);
  Settle();
  ASSERT_TRUE(TabTo("AddBtn"));
  EXPECT_TRUE(Key(KeyCode::Return));
  EXPECT_EQ(hub->state, S::SELECT_CREATION_BY);
  Settle();
  EXPECT_EQ(TabRound("creation by"), withFrame({"ByJointButton", "ByWorkoutButton"}));
  ASSERT_TRUE(TabTo("ByJointButton"));
  EXPECT_TRUE(Key(KeyCode::Space));
  EXPECT_EQ(hub->state, S::SELECT_JOINT);
  Settle();
  // The joints row by row, left before right.
  const Names_ joints = TabRound("joint");
  ASSERT_GT(joints.size(), 6u);
  EXPECT_EQ(Names_(joints.begin(), joints.begin() + 5),
            (Names_{"BackButton", "HowToButton", "LanguageButton", "Left Shoulder", "Right Shoulder"}));
  EXPECT_EQ(joints.back(), "next");
  ASSERT_TRUE(TabTo("Right Shoulder"));
  EXPECT_TRUE(Key(KeyCode::Return));
  ASSERT_TRUE(TabTo("next"));
  EXPECT_TRUE(Key(KeyCode::Return));
  EXPECT_EQ(hub->state, S::SELECT_MOVEMENT);
  Settle();
  EXPECT_EQ(TabRound("movement"),
            withFrame({"PlacementGalleryItem", "PlacementGalleryItem", "PlacementGalleryItem",
                       "PlacementGalleryItem", "PlacementGalleryItem", "next"}));
  ASSERT_TRUE(TabTo("PlacementGalleryItem"));
  EXPECT_TRUE(Key(KeyCode::Return));
  ASSERT_TRUE(TabTo("next"));
  EXPECT_TRUE(Key(KeyCode::Return));
  EXPECT_EQ(hub->state, S::SET_GOAL);
  Settle();
  EXPECT_EQ(TabRound("goal"), withFrame({"timeRadio", "timeDown", "timeUp", "repsRadio", "repsDown", "repsUp",
                                         "forgivenessDown", "forgivenessUp", "goalTitle", "next"}));
  EXPECT_TRUE(Key(KeyCode::Escape));
  EXPECT_EQ(hub->state, S::SELECT_MOVEMENT);
  hub->SetState(S::SELECT_CREATION_BY);
  Settle();
  ASSERT_TRUE(TabTo("ByWorkoutButton"));
  EXPECT_TRUE(Key(KeyCode::Return));
  EXPECT_EQ(hub->state, S::SELECT_WORKOUT);
  Settle();
  EXPECT_EQ(TabRound("workout"), withFrame({"WorkoutGalleryItem", "WorkoutGalleryItem", "WorkoutGalleryItem",
                                            "WorkoutGalleryItem"}));

  // The devices screen over the hub, from the view's side bar; Escape comes back.
  hub->SetState(S::PRSC_VIEW);
  Settle();
  ASSERT_TRUE(TabTo("DevicesButton"));
  EXPECT_TRUE(Key(KeyCode::Return));
  story.engine.Advance(1.0);
  ASSERT_TRUE(engine::SceneManager::IsLoaded(TransitionManager::DEVICES_SCENE));
  EXPECT_EQ(TabRound("devices"), (Names_{"BackButton", "AutoConnectToggle", "RefreshButton"}));
  EXPECT_TRUE(Key(KeyCode::Escape));
  story.engine.Advance(1.0);
  ASSERT_FALSE(engine::SceneManager::IsLoaded(TransitionManager::DEVICES_SCENE));
  ASSERT_TRUE(TabTo("PositionsButton"));
  EXPECT_TRUE(Key(KeyCode::Return));
  story.engine.Advance(1.0);
  ASSERT_TRUE(engine::SceneManager::IsLoaded(TransitionManager::POSITIONS_SCENE));
  // The positions screen opens with its instructions; Escape skips them, and then goes back.
  EXPECT_EQ(TabRound("positions' instructions"), Names_{"SkipButton"});
  EXPECT_TRUE(Key(KeyCode::Escape));
  Settle();
  EXPECT_EQ(TabRound("positions"), (Names_{"BackToMainScreenButton", "AutoModeButton"}));
  EXPECT_TRUE(Key(KeyCode::Escape));
  story.engine.Advance(1.0);
  EXPECT_FALSE(engine::SceneManager::IsLoaded(TransitionManager::POSITIONS_SCENE));
}

}  // namespace
}  // namespace OrvelConnect
