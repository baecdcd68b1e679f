#pragma once
// The prescription hub of "1PrescriptionsScene": shows exactly one of its twelve pages, sets the
// common title, name and buttons for it, and carries the creation pages' choices into a new
// prescription. Pages report through the operations below. The account manager's callbacks may
// arrive from a cloud worker thread; their work runs on the main loop, and only while this hub
// exists. One hub per loaded scene; main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Enumerations.h"
#include "data/Exercise.h"
#include "data/Prescription.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Text.h"
#include "screens/clinician/VideoParts.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

class ClientRegister;
class NetworkManager;
class PrscView;
class ExcDetails;
class SelectJoint;
class SelectWorkout;
class SelectMovement;
class SetGoal;
class YoutubePlayerController;
class HelpPage;

class PrscUIController : public engine::Behaviour {
 public:
  enum class States {
    LOAD_USER = 0,
    CLIENT_LIST = 1,
    CLIENT_REGISTER = 2,
    PRSC_GALLERY = 3,
    PRSC_VIEW = 4,
    EXC_DETAILS = 5,
    SELECT_CREATION_BY = 6,
    SELECT_JOINT = 7,
    SELECT_WORKOUT = 8,
    SELECT_MOVEMENT = 9,
    SET_GOAL = 10,
    SUGGESTED_GAMES = 11,
  };
  static constexpr int STATE_COUNT = 12;
  static constexpr const char* WON_TODAYS_TROPHY_SETTING = "wonTodaysTrophy";
  // A workout made of this one exercise needs no movement choice.
  static constexpr const char* SINGLE_MOVEMENT_EXERCISE = "40";

  static PrscUIController* instance;

  static std::string_view StateName(States state);
  // The part of the help video that explains the page of a state.
  static VideoParts HelpPartOf(States state);
  // The scene's objects: the frame, the side buttons and the pages, with their controls bound.
  static PrscUIController* Build();

  States state = States::LOAD_USER;
  bool isMultiplayer = false;
  TextTranslator* titleTranslator = nullptr;
  engine::Text* nameTxt = nullptr;
  engine::GameObject* leftNavBtns = nullptr;
  engine::GameObject* howToBtn = nullptr;
  engine::GameObject* backBtn = nullptr;
  engine::GameObject* logoutBtn = nullptr;
  engine::GameObject* loadUser = nullptr;
  engine::GameObject* clientList = nullptr;
  ClientRegister* clientRegister = nullptr;
  engine::GameObject* prscGallery = nullptr;
  PrscView* prscView = nullptr;
  ExcDetails* excDetails = nullptr;
  engine::GameObject* selectCreationByMenu = nullptr;
  SelectJoint* selectJointMenu = nullptr;
  SelectWorkout* selectWorkoutMenu = nullptr;
  SelectMovement* selectMovementMenu = nullptr;
  SetGoal* setGoalMenu = nullptr;
  engine::GameObject* suggestedGamesMenu = nullptr;
  bool createByWorkout = false;
  Prescription createdPrsc;
  // The exit button; shown on Android only.
  engine::GameObject* exitBtn = nullptr;
  // On the how-to button: plays the help video's part of the page shown.
  YoutubePlayerController* howToVideo = nullptr;
  // The in-app help the how-to button opens.
  HelpPage* helpPage = nullptr;

  void SetState(States s);
  void OnSelectClient(const std::string& clientId, const std::string& clientName);
  void OnRegisterClient(const std::string& username, const std::string& firstName,
                        const std::string& lastName, int age);
  void OnSelectPrsc(const std::string& id);
  void OnJointSelect(Joints joint, Sides side);
  void OnSelectWorkout(const Workout& workout);
  void OnSelectMovement(const std::string& excId);
  void OnGoalSet(bool timeBasedGoal, int time, int reps, int forgiveness, const std::string& title);
  // The prescription view's confirmed delete and its picture tile.
  void OnDeletePrsc();
  void OnExerciseTile();
  void OnClinetListBtn();
  void OnCreateBtn();
  void SelectCreationByJoint();
  void SelectCreationByWorkout();
  void OnDeviceBtn();
  void OnPositionBtn();
  void OnHowToPlayBtn();
  void OnBackBtn();
  void Logout();
  void OnQuit();

  // The page object of a state.
  engine::GameObject* PageOf(States s) const;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Back();
  // A load this hub waits on that failed or timed out: the alert, and the return or retry.
  void WatchFailedLoads(NetworkManager& account);
  // The how-to button beside Log out, or in the top right corner when Log out is hidden.
  void PlaceHowTo();
  static constexpr float HOW_TO_BESIDE_LOGOUT_X = 1316;
  static constexpr float HOW_TO_IN_CORNER_X = 1568;
  std::shared_ptr<PrscUIController*> self_;
};

}  // namespace OrvelConnect
