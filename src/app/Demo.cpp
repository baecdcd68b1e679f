/*
 * Plays a clinician's whole session through the real screens, from sign-in to a played round and
 * its result in the cloud. DemoRun opens the front end, runs the frames and collects pictures;
 * DemoScript holds a list of steps, built once, and ticks the current one from Update until it is
 * done, fails or outlives its limit. Steps look the screens up afresh at each tick and press
 * controls through UiDriver. What a step learns, such as that the client already exists, goes into
 * members that later steps read. Success and failure both ask the engine to quit, which ends the
 * frame loop.
 */
#include "app/Demo.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "app/Startup.h"
#include "data/DateTime.h"
#include "data/GameManager.h"
#include "data/NetworkManager.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/Settings.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiDriver.h"
#include "game/GameController.h"
#include "game/GameMenuScene.h"
#include "game/PatientAim.h"
#include "game/UserInputManager.h"
#include "motion/DeviceManager.h"
#include "motion/DevicePair.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedBlePlugin.h"
#include "platform/cloud/CloudApp.h"
#include "screens/clinician/ClientList.h"
#include "screens/clinician/ClientListItem.h"
#include "screens/clinician/ClientRegister.h"
#include "screens/clinician/ExcDetails.h"
#include "screens/clinician/ExcDetailsPage.h"
#include "screens/clinician/HelpPage.h"
#include "screens/clinician/LoginScript.h"
#include "screens/clinician/PlacementGalleryItem.h"
#include "screens/clinician/PrscGalleryItem.h"
#include "screens/clinician/PrscGalleryPage.h"
#include "screens/clinician/PrscUIController.h"
#include "screens/clinician/PrscView.h"
#include "screens/clinician/PrscViewPage.h"
#include "screens/clinician/SelectJoint.h"
#include "screens/clinician/SelectJointBtn.h"
#include "screens/clinician/SelectJointPage.h"
#include "screens/clinician/SelectMovement.h"
#include "screens/clinician/SelectMovementPage.h"
#include "screens/clinician/SetGoal.h"
#include "screens/clinician/SetGoalPage.h"
#include "screens/setup/CalibrationPopup.h"
#include "screens/setup/DeviceScript.h"
#include "screens/setup/PositionScript.h"
#include "shell/AlertBox.h"
#include "shell/AlertBoxManager.h"
#include "shell/TextTranslator.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"
#ifdef ORVEL_HAS_RENDER
#include "render/DesktopFrontEnd.h"
#endif

namespace app {
namespace {

using OrvelConnect::PrscUIController;
using OrvelConnect::TransitionManager;
using S = PrscUIController::States;
using engine::GameObject;
using engine::UiDriver;

// What the manual clock advances per frame, and the real time a frame is given while a step waits
// for the cloud.
constexpr double FRAME_SECONDS = 1.0 / 60;
// Limits of the steps, on the engine's clock. Steps that wait for the cloud run on real time;
// the others are measured in engine time, which does not stretch on a slow machine.
constexpr double SCREEN_LIMIT = 20.0;
// How much longer a picture waits for the screen's spinners to go.
constexpr double SPINNER_WAIT = 5.0;
// Used by steps marked as waiting on the cloud, during which a run on the manual clock is paced to
// real time.
constexpr double CLOUD_LIMIT = 60.0;
constexpr double SENSORS_LIMIT = 45.0;
constexpr double POSITIONS_LIMIT = 60.0;
// Ten aimed shots, each a repetition of 4 s and a wait at the end of at most a whole turn of the
// arrow (6.7 s on easy), and the balls that goals in a row win (up to 45 after ten goals), shot
// at a repetition every 4 s.
constexpr double ROUND_LIMIT = 330.0;
// The offline queue keeps a result until the cloud is back; the demo waits this long for it.
constexpr double DELIVERY_LIMIT = 120.0;
// Seconds the result may stay unsent before the script says that it is waiting in the offline
// queue.
constexpr double DELIVERY_NOTE_AFTER = 3.0;

// Joint, side, repetition goal and title together are how a later run recognises its own
// prescription. After a change to one of them, the prescription of an earlier run is no longer
// matched and a new one is made.
constexpr OrvelConnect::Joints DEMO_JOINT = OrvelConnect::Joints::Knee;
constexpr OrvelConnect::Sides DEMO_SIDE = OrvelConnect::Sides::Right;
// The demo's own client, registered by the first run and opened from the list by later ones.
constexpr const char* DEMO_USERNAME = "demo.player";
// First and last name, joined by a space, are compared with the names on the client list to tell
// whether an earlier run registered the client.
constexpr const char* DEMO_FIRST_NAME = "Sam";
constexpr const char* DEMO_LAST_NAME = "Demo";
constexpr int DEMO_AGE = 54;
// The goal step only presses the "down" control, at most 20 times, so this value must be reachable
// downwards from the page's starting goal.
constexpr int DEMO_REPS_GOAL = 25;
constexpr const char* DEMO_GOAL_TITLE = "Climb the stairs again";
constexpr const char* DEMO_DIFFICULTY = "easy";
// Given to the delivery steps as their timeout text; Update appends it to the failure after a
// semicolon.
constexpr const char* KEPT_IN_QUEUE =
    "the results stay in the offline queue in the app's data folder and are sent on a later start, once the "
    "clinician has signed in and the cloud answers";

// Can be null, so callers test it at each tick instead of keeping the pointer.
OrvelConnect::NetworkManager* Account() { return OrvelConnect::NetworkManager::instance; }

// The exercise's movement as the screens name it ("Knee: bend and straighten"), else its id.
std::string MovementName(const std::string& exerciseId) {
  OrvelConnect::NetworkManager* account = Account();
  const std::optional<OrvelConnect::Exercise> exercise =
      account ? account->GetExercise(exerciseId) : std::optional<OrvelConnect::Exercise>();
  // Without an account, or with an id the account does not know, the id itself is named. A missing
  // translation falls back to the movement's own text.
  if (!exercise) return "exercise " + exerciseId;
  const auto* translations = OrvelConnect::TranslationManager::instance;
  std::string name = translations ? translations->Translate(exercise->movement) : "";
  return name.empty() ? exercise->movement : name;
}
PrscUIController* Hub() { return PrscUIController::instance; }
// False while there is no hub, so a step can poll this during a scene change.
bool HubIn(S state) { return Hub() && Hub()->state == state; }
bool Shown(const GameObject* object) { return object && object->activeInHierarchy(); }
std::string ActiveScene() { return engine::SceneManager::GetActiveScene().name; }

// The first active object of that name at or under `root`.
GameObject* FindUnder(GameObject* root, std::string_view name) {
  // An inactive object ends the search of its whole branch. The object itself comes before its
  // children, and these are searched depth first in their order.
  if (!root || !root->activeInHierarchy()) return nullptr;
  if (root->name == name) return root;
  for (int i = 0; i < root->childCount(); ++i)
    if (GameObject* found = FindUnder(root->GetChild(i), name)) return found;
  return nullptr;
}

// Presses the control when it is shown and can be pressed.
bool Press(GameObject* object) {
  // False covers absent, hidden, disabled and refused alike. Most steps ignore the reason and try
  // again on the next frame.
  if (!Shown(object)) return false;
  engine::Selectable* control = UiDriver::ControlOf(object);
  return control && control->IsInteractable() && UiDriver::Click(object);
}
// Searches by name in the whole game; where several menus have a control of the same name, the
// steps use FindUnder instead.
bool Press(std::string_view name) { return Press(GameObject::Find(name)); }

// Whether a spinner is shown anywhere on the loaded screens (a list or a picture still coming).
bool SpinnerShown() {
  // Several scenes can be loaded at once, so all of them are searched and not just the active one.
  for (int i = 0; i < engine::SceneManager::sceneCount(); ++i)
    for (GameObject* root : engine::SceneManager::GetSceneAt(i).GetRootGameObjects()) {
      if (!root->activeInHierarchy()) continue;
      // A spinner is recognised by its sprite's name, so a renamed sprite would make Settle take
      // its pictures too early.
      for (const engine::Image* image : root->GetComponentsInChildren<engine::Image>())
        if (image->sprite && image->sprite->name == "spinner" && image->gameObject()->activeInHierarchy())
          return true;
    }
  return false;
}

// The dialogs are looked up under the manager's object; without a manager the list is empty and no
// dialog counts as shown.
std::vector<::AlertBox*> Alerts() {
  if (!OrvelConnect::AlertBoxManager::Instance) return {};
  return OrvelConnect::AlertBoxManager::Instance->gameObject()->GetComponentsInChildren<::AlertBox>();
}
// The text of the top dialog shown, or "".
std::string ShownAlert() {
  std::vector<::AlertBox*> boxes = Alerts();
  // Walked from the back, because the last dialog shown in the list is taken as the top one. One
  // without a text still gives a non-empty answer, so callers can use "" to mean that no dialog is
  // up.
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
    if ((*it)->IsShown()) return (*it)->alertText ? (*it)->alertText->text : std::string("(a dialog)");
  return "";
}
// Presses "yes" or "ok" on the top dialog shown.
bool AnswerAlert(bool yes) {
  std::vector<::AlertBox*> boxes = Alerts();
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    if (!(*it)->IsShown()) continue;
    // The first shown dialog from the back decides. If it lacks the wanted button the call fails,
    // and the dialogs beneath it are left alone.
    engine::Button* button = yes ? (*it)->yesButton : (*it)->okButton;
    return button && Press(button->gameObject());
  }
  return false;
}

// Writes still queued for the default cloud app. Steps take 0 as "all delivered", and 0 is also
// the answer when there is no such app.
size_t PendingWrites() {
  auto cloud = platform::CloudApp::Find(platform::CloudApp::DEFAULT_NAME);
  return cloud ? cloud->Writes().Pending() : 0;
}

GameController* Game() {
  // Looked up by tag at each call, so no pointer is kept across a scene change; null outside the
  // game scene.
  GameObject* object = GameObject::FindWithTag("GameController");
  return object ? object->GetComponent<GameController>() : nullptr;
}
// The round is being played: the count-down is over and the game's controls are shown.
bool RoundInPlay() {
  GameController* game = Game();
  // The two flags are static and exist without a game scene, so the controller and its visible
  // menu are checked as well.
  return game && !GameController::gameIsFinished && UserInputManager::enableUserInput &&
         game->userInputManager && Shown(game->userInputManager->GameMenu);
}

template <class T>
T* FindBehaviour(std::string_view objectName) {
  // Null when the object is not there or does not carry the component, so a step can poll while a
  // scene loads.
  GameObject* object = GameObject::Find(objectName);
  return object ? object->GetComponent<T>() : nullptr;
}

// The day's key into a prescription's dailyReps and dailySessions.
std::string TodayKey() { return OrvelConnect::Prescription::StringDate(OrvelConnect::DateTime::Now()); }

// The prescription an earlier demo run made for its client: the demo's joint, side, goal and title.
bool IsDemoPrescription(const OrvelConnect::Prescription& p) {
  // The prescription keeps joint and side as text, so the demo's values are converted before they
  // are compared. The title must match exactly.
  return p.joint == OrvelConnect::ToString(DEMO_JOINT) && p.side == OrvelConnect::ToString(DEMO_SIDE) &&
         p.repsGoal == DEMO_REPS_GOAL && p.personalGoal == DEMO_GOAL_TITLE;
}

}  // namespace

std::string DefaultDemoLoginPath() {
  namespace fs = std::filesystem;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    return (fs::path(data) / "orvel" / "cloud" / "demo-clinician.txt").string();
  if (const char* home = std::getenv("HOME"); home && *home)
    return (fs::path(home) / ".local" / "share" / "orvel" / "cloud" / "demo-clinician.txt").string();
  return "demo-clinician.txt";
}

std::optional<DemoLogin> ReadDemoLoginFile(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<DemoLogin> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::ifstream in(path);
  if (!in) return fail("cannot read the sign-in file " + path);
  DemoLogin login;
  std::string line;
  // Gives nothing when the line does not start with the label, and an empty string when only
  // blanks follow it, so "not this line" and "no value" stay apart.
  auto value = [&line](std::string_view label) -> std::optional<std::string> {
    // rfind with position 0 tests for a prefix without searching the rest of the line.
    if (line.rfind(label, 0) != 0) return std::nullopt;
    std::string rest = line.substr(label.size());
    const auto first = rest.find_first_not_of(" \t");
    // A carriage return is trimmed at the end too, for files with Windows line ends: "e-mail:
    // some text \r" gives "some text".
    const auto last = rest.find_last_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return rest.substr(first, last - first + 1);
  };
  // Lines with neither label are passed over, and a label that comes twice keeps its last value.
  while (std::getline(in, line)) {
    if (auto email = value("e-mail:"))
      login.email = *email;
    else if (auto password = value("password:"))
      login.password = *password;
  }
  if (login.email.empty()) return fail("the sign-in file " + path + " has no \"e-mail:\" line");
  if (login.password.empty()) return fail("the sign-in file " + path + " has no \"password:\" line");
  // Wide permissions bring a warning and nothing more; the sign-in is still returned.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    engine::Log::Warning("The sign-in file " + path +
                         " can be read by others; it should be for its owner only");
  return login;
}

std::optional<DemoLogin> FindDemoLogin(const std::string& path, std::string* error) {
  const char* email = std::getenv(DEMO_EMAIL_VARIABLE);
  const char* password = std::getenv(DEMO_PASSWORD_VARIABLE);
  // The variables count as a pair. When one of them is unset or empty, both values come from the
  // file, so the two sources are never mixed.
  if (email && *email && password && *password) return DemoLogin{email, password};
  return ReadDemoLoginFile(path, error);
}

// Remembers the settings a session may touch and puts them back on destruction, so the object has
// to live for the whole demo. An empty optional records that a key did not exist.
DemoSettings::DemoSettings() {
  const char* movement = platform::SimulatedBlePlugin::MOVEMENT_SETTING;
  if (engine::Settings::HasKey(movement)) movement_ = engine::Settings::GetString(movement);
  // Written after the old value was saved; the simulated sensors are to follow the scripted
  // movement.
  engine::Settings::SetString(movement, platform::SimulatedBlePlugin::MOVEMENT_SCRIPTED);
  // These three are saved here without being changed.
  for (const char* key :
       {OrvelConnect::PositionScript::AUTO_MODE_KEY, OrvelConnect::CalibrationPopup::SHOWN_KEY,
        OrvelConnect::PrscViewPage::WON_TODAYS_TROPHY_SETTING}) {
    std::optional<int> value;
    if (engine::Settings::HasKey(key)) value = engine::Settings::GetInt(key);
    choices_.emplace_back(key, value);
  }
}

DemoSettings::~DemoSettings() {
  const char* movement = platform::SimulatedBlePlugin::MOVEMENT_SETTING;
  if (movement_)
    engine::Settings::SetString(movement, *movement_);
  else
    engine::Settings::DeleteKey(movement);
  // A key that was absent is deleted and not set to 0, so that HasKey answers as it did before the
  // demo.
  for (const auto& [key, value] : choices_) {
    if (value)
      engine::Settings::SetInt(key, *value);
    else
      engine::Settings::DeleteKey(key);
  }
}

DemoScript* DemoScript::Create(Options options) {
  GameObject* object = GameObject::Create("DemoScript");
  // The session passes through several scenes, and the script with its step list must outlive each
  // scene change.
  GameObject::DontDestroyOnLoad(object);
  auto* script = object->AddComponent<DemoScript>();
  script->aim_ = object->AddComponent<PatientAim>();
  // Only the starting balls are aimed. Balls won during the round are shot as the movement comes.
  script->aim_->aimedShots = GameController::playerStartingBalls;
  // Options go in before Build, because the sign-in step puts the e-mail address into its text
  // while the list is being built.
  script->options_ = std::move(options);
  script->Build();
  return script;
}

void DemoScript::HoldWhileAiming(bool on) {
  // With another backend the cast gives null, and the call then does nothing.
  auto simulated =
      std::dynamic_pointer_cast<platform::SimulatedBlePlugin>(platform::BlePluginFactory::InUse());
  std::shared_ptr<platform::ScriptedJointMovement> movement =
      simulated ? simulated->ScriptedMovement() : nullptr;
  if (!movement) return;
  if (!on) {
    // An empty function takes the hook off, and the movement no longer waits at its ends.
    movement->HoldAtEnds({});
    return;
  }
  // The hook keeps a plain pointer to the aim component, so it must be taken off before that
  // component goes.
  PatientAim* aim = aim_;
  movement->HoldAtEnds([aim] { return aim->KeepHolding(); });
}

// The simulated movement belongs to the plugin and can outlive this object; taking the hook off
// here keeps it from calling a destroyed aim component.
void DemoScript::OnDestroy() { HoldWhileAiming(false); }

// Read by the frame loop before each frame to choose between full speed and real time. False once
// the script has ended or run out of steps.
bool DemoScript::waitsOnCloud() const {
  return !outcome_.finished && current_ < steps_.size() && steps_[current_].waitsOnCloud;
}

void DemoScript::Say(const std::string& line) const {
  if (options_.print) {
    options_.print(line);
  } else {
    std::fputs((line + "\n").c_str(), stdout);
    // Flushed line by line, so progress shows at once when the output goes to a pipe or a file.
    std::fflush(stdout);
  }
}

void DemoScript::Fail(const std::string& why) {
  // The first failure stands. A later call neither replaces its text nor prints a second one.
  if (outcome_.finished) return;
  // A step without a text is named by its place, counted from 1: index 4 becomes "step 5".
  const std::string step = current_ < steps_.size() && !steps_[current_].say.empty()
                               ? steps_[current_].say
                               : "step " + std::to_string(current_ + 1);
  outcome_.finished = true;
  outcome_.succeeded = false;
  outcome_.failure = step + ": " + why;
  // A dialog on screen often explains why a step is stuck, so its text is added to the failure.
  if (std::string alert = ShownAlert(); !alert.empty())
    outcome_.failure += " (the screen shows: \"" + alert + "\")";
  Say("demo FAILED at \"" + outcome_.failure + "\"");
  if (engine::Engine::instance) engine::Engine::instance->Quit();
}

// Called from Update when the list has run out, so reaching it means that each step was done or
// passed over.
void DemoScript::Finish() {
  outcome_.finished = true;
  outcome_.succeeded = true;
  Say("Demo finished: the whole session went through.");
  if (engine::Engine::instance) engine::Engine::instance->Quit();
}

void DemoScript::Picture(const std::string& scene, const std::string& state) {
  // Without a capture function the count stays at 0, and Update then never pauses for a picture.
  if (!options_.capture) return;
  char number[16];
  // The running number keeps the files in session order: the first picture is
  // "01-0LoginScene-empty".
  std::snprintf(number, sizeof number, "%02d", ++pictures_);
  options_.capture(std::string(number) + "-" + scene + "-" + state);
}

void DemoScript::Settle(double seconds, std::string scene, std::string state) {
  // Appends a silent step that waits and then takes a picture. With 1.0 s the picture comes at 1 s
  // when no spinner is shown, otherwise when the last one goes, and at 6 s in any case. The limit
  // of 7 s lies behind that, so a spinner that stays does not fail the demo.
  steps_.push_back({"", seconds + SPINNER_WAIT + 1.0, false, [this, seconds, scene, state](double elapsed) {
                      if (elapsed < seconds || (SpinnerShown() && elapsed < seconds + SPINNER_WAIT))
                        return false;
                      Picture(scene, state);
                      return true;
                    }});
}

// Runs the step list, one tick per frame for a step that is waiting. A tick that returns false is
// asked again on the next frame, so steps are written to be repeated.
void DemoScript::Update() {
  if (outcome_.finished || !engine::Engine::instance) return;
  const double now = engine::Engine::instance->clock().NowSeconds();
  // Steps that finish at once run on in the same frame, up to a few.
  const int picturesBefore = pictures_;
  // Four turns at most, with passed-over steps counted too, so a row of skipped steps takes a few
  // frames.
  for (int guard = 0; guard < 4 && !outcome_.finished; ++guard) {
    if (current_ >= steps_.size()) {
      Finish();
      return;
    }
    Step& step = steps_[current_];
    // Asked just before the step would start, when earlier steps have already set the members it
    // reads. A passed-over step prints nothing.
    if (!stepStarted_ && step.skipIf && step.skipIf()) {
      ++current_;
      continue;
    }
    if (!stepStarted_) {
      stepStarted_ = true;
      // The first tick follows in this same frame with an elapsed time of 0; the registration
      // form's step relies on that.
      stepStart_ = now;
      if (!step.say.empty()) Say(step.say);
    }
    const double elapsed = now - stepStart_;
    if (!step.tick(elapsed)) {
      // The limit is looked at after the tick, so a step that gets done on a late frame still
      // passes. A tick that has called Fail itself is not reported again as a timeout.
      if (!outcome_.finished && elapsed > step.limitSeconds)
        Fail("not done within " + std::to_string(static_cast<int>(step.limitSeconds)) + " s" +
             (step.onTimeout.empty() ? "" : "; " + step.onTimeout));
      return;
    }
    // A tick may have failed the demo and still returned true; the list must not move on then.
    if (outcome_.finished) return;
    ++current_;
    stepStarted_ = false;
    // A picture is of the frame drawn next: the following step waits for the frame after it.
    if (pictures_ != picturesBefore) return;
  }
}

// The whole list is made before the first step runs. Whatever depends on the session, such as an
// existing client, must therefore be decided inside the steps' functions and not while building.
void DemoScript::Build() {
  AddSignInSteps();
  AddClientSteps();
  AddPrescriptionSteps();
  AddTourSteps();
  AddDeviceSteps();
  AddPositionSteps();
  AddRoundSteps();
  AddReturnSteps();
}

// The login screen, the clinician's e-mail address and password, and the client list.
void DemoScript::AddSignInSteps() {
  const std::string hub(TransitionManager::PRESCRIPTION_SCENE);
  steps_.push_back({"1. The login screen opens.", SCREEN_LIMIT, false, [](double) {
                      // The sensors are in reach from the start: the device manager's auto-connect
                      // would join them before anyone sees the devices screen. The demo holds it back
                      // until that screen has listed them.
                      if (OrvelConnect::DeviceManager::instance)
                        OrvelConnect::DeviceManager::instance->setAutoConnect(false);
                      // The scene can be active before its screen can be found, so both are waited
                      // for.
                      return ActiveScene() == TransitionManager::LOGIN_SCENE &&
                             FindBehaviour<OrvelConnect::LoginScript>("LoginScreen") != nullptr;
                    }});
  Settle(1.0, "0LoginScene", "empty");
  {
    // A lambda cannot change what it captured by value, so state kept between ticks sits behind a
    // shared pointer. The steps below do the same with their phases and pressed flags.
    auto typed = std::make_shared<bool>(false);
    steps_.push_back(
        {"   The clinician types the e-mail address " + options_.login.email + " and the password.",
         SCREEN_LIMIT, false, [this, typed](double) {
           auto* login = FindBehaviour<OrvelConnect::LoginScript>("LoginScreen");
           if (!login || !login->emailInput || !login->passwordInput) return false;
           // Both fields are emptied first, so that text already there does not mix with what is
           // typed.
           login->emailInput->SetTextWithoutNotify("");
           login->passwordInput->SetTextWithoutNotify("");
           *typed = UiDriver::Type(login->emailInput->gameObject(), options_.login.email) &&
                    UiDriver::Type(login->passwordInput->gameObject(), options_.login.password);
           // Refused typing ends the demo at once instead of being tried again until the limit.
           if (!*typed) Fail("the login fields take no typing");
           return *typed;
         }});
  }
  Settle(0.3, "0LoginScene", "filled");
  steps_.push_back(
      {"   Tab takes the keyboard's focus on to the sign-in button.", SCREEN_LIMIT, false, [](double) {
         auto* login = FindBehaviour<OrvelConnect::LoginScript>("LoginScreen");
         if (!login || !login->loginButton) return false;
         // Tab is pressed at most once per control in the focus order. That is one full round, so
         // a button that cannot be reached does not hang the loop.
         for (std::size_t i = 0, n = engine::EventSystem::FocusOrder().size();
              i < n && engine::EventSystem::selected() != login->loginButton; ++i)
           engine::EventSystem::KeyDown(engine::KeyCode::Tab);
         return engine::EventSystem::selected() == login->loginButton;
       }});
  Settle(0.3, "0LoginScene", "keyboard-focus");
  {
    auto pressed = std::make_shared<bool>(false);
    steps_.push_back({"2. Signing in; the cloud loads the clinician and the client list.", CLOUD_LIMIT, true,
                      [this, pressed](double) {
                        // The button is pressed once. The result is looked at from the next frame
                        // on, because the answer comes from the cloud.
                        if (!*pressed) {
                          auto* login = FindBehaviour<OrvelConnect::LoginScript>("LoginScreen");
                          *pressed = login && login->loginButton && Press(login->loginButton->gameObject());
                          return false;
                        }
                        // A dialog while the login scene is still active is taken as a refusal,
                        // which saves waiting for the whole limit.
                        if (ActiveScene() == TransitionManager::LOGIN_SCENE && !ShownAlert().empty()) {
                          Fail("the sign-in was refused");
                          return false;
                        }
                        // The hub can show its list page before the names have arrived; the next
                        // steps need both.
                        return HubIn(S::CLIENT_LIST) && Account() && Account()->clientNames.has_value();
                      }});
  }
  Settle(1.0, hub, "client-list");
}

// The demo client: opened from the list when an earlier run made it, else registered.
void DemoScript::AddClientSteps() {
  const std::string hub(TransitionManager::PRESCRIPTION_SCENE);
  const std::string name = std::string(DEMO_FIRST_NAME) + " " + DEMO_LAST_NAME;
  {
    // Phase 0 decides between opening and registering, 1 looks for the row, and 2 means the list
    // has been scrolled and pictured.
    auto phase = std::make_shared<int>(0);
    steps_.push_back({"", SCREEN_LIMIT, false, [this, phase, name, hub](double) {
                        PrscUIController* hubUi = Hub();
                        OrvelConnect::NetworkManager* account = Account();
                        if (!hubUi || !account || !account->clientNames) return false;
                        auto* list = hubUi->clientList
                                         ? hubUi->clientList->GetComponent<OrvelConnect::ClientList>()
                                         : nullptr;
                        if (!list) return false;
                        // Decided once, when the names are there. The later client and
                        // prescription steps all go by existingClient_.
                        if (*phase == 0) {
                          for (const auto& [uid, shown] : *account->clientNames) {
                            if (shown == name) existingClient_ = true;
                          }
                          Say(existingClient_ ? "3. The demo client " + name +
                                                    " is on the list from an earlier run; the clinician "
                                                    "opens it."
                                              : "3. The clinician registers the demo client: user name " +
                                                    std::string(DEMO_USERNAME) + ", " + name + ", " +
                                                    std::to_string(DEMO_AGE) + " years.");
                          *phase = 1;
                        }
                        for (OrvelConnect::ClientListItem* row : list->itemsPool) {
                          // The "add client" row shares the pool with the clients' rows, so it is
                          // told apart by its flag before the name is compared.
                          const bool wanted = existingClient_
                                                  ? !row->isAddClientBtn && row->clientName == name
                                                  : row->isAddClientBtn;
                          if (!wanted || !Shown(row->gameObject())) continue;
                          // A list longer than the page: the row is brought into view as Tab
                          // brings it, and pictured there, before it is pressed.
                          engine::ScrollRect* view = engine::ScrollRect::Around(row->gameObject()->parent());
                          if (*phase == 1 && view && view->CanScroll()) {
                            // Selecting the row brings it into view. The tick then ends, so the
                            // picture shows the row before it is pressed; phase 2 keeps this from
                            // happening twice.
                            engine::EventSystem::Select(UiDriver::ControlOf(row->gameObject()));
                            Say("   The list is longer than the screen: the clinician scrolls down to it.");
                            Picture(hub, "client-list-scrolled");
                            *phase = 2;
                            return false;
                          }
                          if (Press(row->gameObject())) return true;
                        }
                        return false;
                      }});
  }
  steps_.push_back({"", SCREEN_LIMIT, false, [this](double elapsed) {
                      // With a client from the list there is no form to fill, and the step is over
                      // in its first tick.
                      if (existingClient_) return true;
                      // The form sets itself up in the frame after the press; typed before, it would be
                      // cleared.
                      if (elapsed <= 0.0) return false;
                      PrscUIController* hubUi = Hub();
                      OrvelConnect::ClientRegister* form = hubUi ? hubUi->clientRegister : nullptr;
                      if (!hubUi || hubUi->state != S::CLIENT_REGISTER || !form || !form->usernameInput ||
                          !Shown(form->usernameInput->gameObject()))
                        return false;
                      GameObject* up = GameObject::Find("AgeUpButton");
                      // Counts from the form's own age, so a repeated tick does not overshoot: a
                      // form at 50 gets four presses, and one already at 54 gets none.
                      for (int i = form->age; i < DEMO_AGE; ++i)
                        if (!Press(up)) break;
                      for (auto [input, text] : {std::pair{form->usernameInput, DEMO_USERNAME},
                                                 std::pair{form->firstNameInput, DEMO_FIRST_NAME},
                                                 std::pair{form->lastNameInput, DEMO_LAST_NAME}}) {
                        // Emptied on each try, because a refused field sends the step back to
                        // start all three again on the next frame.
                        input->text("");
                        if (!UiDriver::Type(input->gameObject(), text)) return false;  // not ready yet
                      }
                      if (form->age != DEMO_AGE) {
                        Fail("the age arrows do not step");
                        return false;
                      }
                      return true;
                    }});
  // Does the work of a Settle, but must be passed over at run time when the client already exists.
  // The limit leaves a second beyond the 0.3 s wait.
  steps_.push_back({"", 1.3, false, [this, hub](double elapsed) {
                      if (existingClient_) return true;
                      if (elapsed < 0.3) return false;
                      Picture(hub, "registration");
                      return true;
                    }});
  {
    // Phase 0 presses the register button, 1 waits for the question and pictures it, 2 answers
    // "yes", and 3 waits for the client's gallery.
    auto phase = std::make_shared<int>(0);
    // When the question was first seen, in the step's own time; a negative value means not yet.
    auto asked = std::make_shared<double>(-1.0);
    steps_.push_back(
        {"", CLOUD_LIMIT, true, [this, phase, asked, hub](double elapsed) {
           PrscUIController* hubUi = Hub();
           // A client opened from the list needs no confirmation, so just the gallery and a player
           // id are waited for.
           if (existingClient_)
             return hubUi && hubUi->state == S::PRSC_GALLERY && Account() && !Account()->playerId.empty();
           if (!hubUi || !hubUi->clientRegister) return false;
           if (*phase == 0) {
             if (!Press(hubUi->clientRegister->registerBtn->gameObject())) return false;
             Say("   The clinician confirms; the client's account and records are made in the cloud.");
             *phase = 1;
             return false;
           }
           if (*phase == 1) {
             // The question, pictured once it has been on screen for a moment.
             if (ShownAlert().empty()) return false;
             if (*asked < 0) *asked = elapsed;
             if (elapsed - *asked < 0.3) return false;
             Picture(hub, "registration-confirm");
             *phase = 2;
             return false;
           }
           if (*phase == 2) {
             // The phase moves on only when the press was taken; otherwise the answer is tried
             // again on the next frame.
             if (AnswerAlert(true)) *phase = 3;
             return false;
           }
           return hubUi->state == S::PRSC_GALLERY && Account() && !Account()->playerId.empty();
         }});
  }
  steps_.push_back({"   The client's prescription gallery opens.", CLOUD_LIMIT, true, [](double) {
                      PrscUIController* hubUi = Hub();
                      auto* gallery = hubUi ? OrvelConnect::PrscGalleryPage::Of(hubUi->prscGallery) : nullptr;
                      // The "add" button being visible is the sign that the gallery page is ready
                      // for use.
                      return gallery && Shown(gallery->AddBtn);
                    }});
  Settle(0.8, hub, "prescription-gallery");
}

// A prescription by joint: joint, movement, daily goal; saved, and its view opens.
void DemoScript::AddPrescriptionSteps() {
  const std::string hub(TransitionManager::PRESCRIPTION_SCENE);
  const std::string jointName = OrvelConnect::SelectJointPage::GetJointName(DEMO_JOINT, DEMO_SIDE);
  // A client from an earlier run keeps the prescription that run made: it is opened, not made again.
  steps_.push_back({"", CLOUD_LIMIT, true, [this](double) {
                      if (!existingClient_) return true;
                      OrvelConnect::NetworkManager* account = Account();
                      // The prescriptions may still be loading. Deciding too early would make a
                      // second one beside that of the earlier run.
                      if (!account || !account->prescriptions) return false;
                      // Without a break in the loop the last match wins. No match leaves
                      // reusedPrescription_ empty, and the steps that make a new one then run.
                      for (const auto& [key, prescription] : *account->prescriptions)
                        if (IsDemoPrescription(prescription)) reusedPrescription_ = key;
                      return true;
                    }});
  steps_.push_back({"4. The prescription an earlier run made opens: " + jointName + ", " +
                        std::to_string(DEMO_REPS_GOAL) + " repetitions a day, \"" + DEMO_GOAL_TITLE + "\".",
                    SCREEN_LIMIT, false,
                    [this](double) {
                      PrscUIController* hubUi = Hub();
                      OrvelConnect::NetworkManager* account = Account();
                      if (!hubUi || !account) return false;
                      // While the gallery is open, each tick presses the tile or turns to its page
                      // and returns false; the state change is seen on a later frame.
                      if (hubUi->state == S::PRSC_GALLERY) {
                        auto* gallery = OrvelConnect::PrscGalleryPage::Of(hubUi->prscGallery);
                        if (!gallery || !account->prescriptions) return false;
                        // A tile not found among those shown is reached by its index in the list.
                        // Whole-number division gives the page, counted from 0: with three tiles a
                        // page, index 7 is on page 2.
                        for (OrvelConnect::PrscGalleryItem* tile : gallery->itemsPool)
                          if (tile->id == reusedPrescription_ && Press(tile->gameObject())) return false;
                        // Its tile is on another page of the gallery.
                        for (std::size_t i = 0; i < account->prescriptions->size(); ++i)
                          if ((*account->prescriptions)[i].first == reusedPrescription_)
                            gallery->ShowPage(static_cast<int>(i) /
                                              OrvelConnect::PrscGalleryPage::TILES_PER_PAGE);
                        return false;
                      }
                      // The id is compared too, so the view of another prescription does not pass
                      // for the demo's.
                      return hubUi->state == S::PRSC_VIEW && account->mPrescriptionId == reusedPrescription_;
                    },
                    "", [this] { return reusedPrescription_.empty(); }});
  // Otherwise a new one is made; these steps are passed over when the earlier one was opened.
  const std::size_t firstMaking = steps_.size();
  steps_.push_back({"4. A new prescription, made by joint.", SCREEN_LIMIT, false, [](double) {
                      PrscUIController* hubUi = Hub();
                      if (!hubUi) return false;
                      // Pressed again on each frame while the gallery is still shown; the press
                      // has no effect until the button can be used.
                      if (hubUi->state == S::PRSC_GALLERY) {
                        auto* gallery = OrvelConnect::PrscGalleryPage::Of(hubUi->prscGallery);
                        if (gallery) Press(gallery->AddBtn);
                        return false;
                      }
                      return hubUi->state == S::SELECT_CREATION_BY;
                    }});
  Settle(0.5, hub, "creation-by");
  steps_.push_back({"", SCREEN_LIMIT, false, [](double) {
                      if (HubIn(S::SELECT_CREATION_BY)) Press("ByJointButton");
                      return HubIn(S::SELECT_JOINT);
                    }});
  steps_.push_back({"   Joint: " + jointName + ".", SCREEN_LIMIT, false, [this](double) {
                      PrscUIController* hubUi = Hub();
                      auto* page =
                          hubUi && hubUi->selectJointMenu
                              ? OrvelConnect::SelectJointPage::Of(hubUi->selectJointMenu->gameObject())
                              : nullptr;
                      if (!page) return false;
                      // The press must take effect within the call, because isAnyJointSelected is
                      // tested in the same tick and a missing selection ends the demo.
                      for (OrvelConnect::SelectJointBtn* button : page->jointBtns)
                        if (button->joint == DEMO_JOINT && button->side == DEMO_SIDE)
                          Press(button->gameObject());
                      if (!page->isAnyJointSelected) {
                        Fail("the joint button does not respond");
                        return false;
                      }
                      return true;
                    }});
  Settle(0.3, hub, "joint");
  steps_.push_back({"", SCREEN_LIMIT, false, [](double) {
                      PrscUIController* hubUi = Hub();
                      // "next" is searched for under this menu's own object, since the movement
                      // and goal menus have a control of that name as well.
                      if (HubIn(S::SELECT_JOINT))
                        Press(FindUnder(hubUi->selectJointMenu->gameObject(), "next"));
                      return HubIn(S::SELECT_MOVEMENT);
                    }});
  {
    // Keeps the movement's name from being printed again should the step be ticked more than once.
    auto said = std::make_shared<bool>(false);
    steps_.push_back(
        {"", CLOUD_LIMIT, true, [this, said, jointName](double) {
           PrscUIController* hubUi = Hub();
           if (!hubUi || hubUi->state != S::SELECT_MOVEMENT || !hubUi->selectMovementMenu) return false;
           auto* page = OrvelConnect::SelectMovementPage::Of(hubUi->selectMovementMenu->gameObject());
           // Both the tiles and the exercises behind them have to be there; the catalogue can
           // arrive after the menu opens.
           if (!page || page->galleryItemsPool.empty() || hubUi->selectMovementMenu->exercises.empty())
             return false;
           if (!Press(page->galleryItemsPool.front()->gameObject())) return false;
           // The press counts once the menu has an exercise selected; before that the next frame
           // tries again.
           if (hubUi->selectMovementMenu->selectedExc.empty()) return false;
           if (!*said) {
             *said = true;
             Say("   Movement: " + MovementName(hubUi->selectMovementMenu->selectedExc) +
                 " (the first one the catalogue has for the " + jointName + ").");
           }
           return true;
         }});
  }
  Settle(0.5, hub, "movement");
  steps_.push_back({"", SCREEN_LIMIT, false, [](double) {
                      PrscUIController* hubUi = Hub();
                      if (HubIn(S::SELECT_MOVEMENT))
                        Press(FindUnder(hubUi->selectMovementMenu->gameObject(), "next"));
                      return HubIn(S::SET_GOAL);
                    }});
  steps_.push_back({"   Daily goal: " + std::to_string(DEMO_REPS_GOAL) + " repetitions, titled \"" +
                        DEMO_GOAL_TITLE + "\".",
                    SCREEN_LIMIT, false, [this](double) {
                      PrscUIController* hubUi = Hub();
                      auto* goal = hubUi && hubUi->setGoalMenu
                                       ? OrvelConnect::SetGoalPage::Of(hubUi->setGoalMenu->gameObject())
                                       : nullptr;
                      if (!goal || hubUi->state != S::SET_GOAL) return false;
                      GameObject* page = hubUi->setGoalMenu->gameObject();
                      // Chooses a goal in repetitions. The check below refuses a goal still based
                      // on time.
                      Press(FindUnder(page, "repsRadio"));
                      // Lowers the goal until it is at 25 or under, and stops on a refused press.
                      // Steps that miss 25 end in the failure below.
                      for (int guard = 0; guard < 20 && goal->repsGoal > DEMO_REPS_GOAL; ++guard)
                        if (!Press(FindUnder(page, "repsDown"))) break;
                      if (goal->goalTitle) {
                        goal->goalTitle->text("");
                        UiDriver::Type(goal->goalTitle->gameObject(), DEMO_GOAL_TITLE);
                      }
                      if (goal->timeBasedGoal || goal->repsGoal != DEMO_REPS_GOAL) {
                        Fail("the goal controls do not respond");
                        return false;
                      }
                      return true;
                    }});
  Settle(0.3, hub, "goal");
  steps_.push_back(
      {"   The prescription is saved in the cloud and its view opens.", CLOUD_LIMIT, true, [](double) {
         PrscUIController* hubUi = Hub();
         if (HubIn(S::SET_GOAL)) Press(FindUnder(hubUi->setGoalMenu->gameObject(), "next"));
         // An open view alone does not show that the prescription was saved: it must have an id,
         // and no write may still be queued.
         return HubIn(S::PRSC_VIEW) && Account() && !Account()->mPrescriptionId.empty() &&
                PendingWrites() == 0;
       }});
  // Covers everything added since firstMaking, the Settle steps included, so no pictures are taken
  // of pages that were not opened. The condition is read at run time, after the search above has
  // set the member.
  for (std::size_t i = firstMaking; i < steps_.size(); ++i)
    steps_[i].skipIf = [this] { return !reusedPrescription_.empty(); };
  // Added after the loop, so the view is pictured for a reused prescription too.
  Settle(1.0, hub, "view");
}

// The exercise's details with its picture enlarged, the help, and the language changed and back.
void DemoScript::AddTourSteps() {
  const std::string hub(TransitionManager::PRESCRIPTION_SCENE);
  steps_.push_back({"   The clinician opens the exercise's details.", SCREEN_LIMIT, false, [](double) {
                      // The press is repeated until the state changes; once the details are open
                      // the condition no longer holds, so nothing is pressed on the new page.
                      if (HubIn(S::PRSC_VIEW))
                        Press(FindUnder(Hub()->prscView->gameObject(), "PrscViewDetailItem"));
                      return HubIn(S::EXC_DETAILS);
                    }});
  Settle(1.0, hub, "exercise-details");
  steps_.push_back({"   Its picture, enlarged.", SCREEN_LIMIT, false, [](double) {
                      auto* details = HubIn(S::EXC_DETAILS)
                                          ? OrvelConnect::ExcDetailsPage::Of(Hub()->excDetails->gameObject())
                                          : nullptr;
                      if (!details) return false;
                      // Pressed only while the enlargement is hidden, so polling does not press
                      // the picture behind it.
                      if (!Shown(details->zoomPopup))
                        Press(FindUnder(details->imagesContainer, "ExcDetailsImageItem"));
                      return Shown(details->zoomPopup);
                    }});
  Settle(0.5, hub, "exercise-picture");
  steps_.push_back({"", SCREEN_LIMIT, false, [](double) {
                      if (HubIn(S::EXC_DETAILS)) {
                        auto* details = OrvelConnect::ExcDetailsPage::Of(Hub()->excDetails->gameObject());
                        // Leaves in two stages over several frames: the enlargement is closed
                        // first, and the page's back button follows once it has gone.
                        if (details && Shown(details->zoomPopup))
                          Press(FindUnder(details->zoomPopup, "zoomClose"));
                        else
                          Press("BackButton");
                      }
                      return HubIn(S::PRSC_VIEW);
                    }});
  steps_.push_back({"   \"How to play\" opens the help.", SCREEN_LIMIT, false, [](double) {
                      PrscUIController* hubUi = Hub();
                      if (!hubUi || !hubUi->helpPage) return false;
                      // Asks whether the help is open before pressing, so a repeated tick does not
                      // press the button behind an open page.
                      if (!hubUi->helpPage->IsOpen()) Press("HowToButton");
                      return hubUi->helpPage->IsOpen();
                    }});
  Settle(0.5, hub, "help");
  steps_.push_back({"", SCREEN_LIMIT, false, [](double) {
                      PrscUIController* hubUi = Hub();
                      if (!hubUi || !hubUi->helpPage) return false;
                      if (hubUi->helpPage->IsOpen()) Press("HelpCloseButton");
                      return !hubUi->helpPage->IsOpen();
                    }});
  // The language menu, German, and English again.
  for (const char* language : {"de", "en"}) {
    const std::string code = language;
    // The German round prints the line for both languages, so the English round stays silent.
    steps_.push_back(
        {code == "de" ? "   The language menu: the screens in German, then in English again." : "",
         SCREEN_LIMIT, false, [](double) {
           // The popup is looked up again after the press, so a menu that opens at once ends the
           // step in the same tick.
           if (!Shown(GameObject::Find("LanguageButtonPopup"))) Press("LanguageButton");
           return Shown(GameObject::Find("LanguageButtonPopup"));
         }});
    if (code == "de") Settle(0.3, hub, "language-menu");
    steps_.push_back({"", SCREEN_LIMIT, false, [code](double) {
                        auto* phrases = OrvelConnect::TranslationManager::instance;
                        if (!phrases) return false;
                        if (phrases->loadedLanguage() != code) Press("LanguageButton-" + code);
                        // The popup must have closed as well; otherwise the next round would find
                        // the old menu still open and take it for its own.
                        return phrases->loadedLanguage() == code &&
                               !Shown(GameObject::Find("LanguageButtonPopup"));
                      }});
    if (code == "de") Settle(0.5, hub, "view-in-german");
  }
}

// Play on easy: the devices screen finds the simulated sensors and auto-connect pairs them.
void DemoScript::AddDeviceSteps() {
  const std::string devicesScene(TransitionManager::DEVICES_SCENE);
  // The hub may stay in its view state while the devices scene loads. The flag keeps the play
  // button from being pressed again in that time.
  auto playPressed = std::make_shared<bool>(false);
  steps_.push_back({"5. Play on easy: the devices screen opens to find the sensors.", SCREEN_LIMIT, false,
                    [devicesScene, playPressed](double) {
                      // The button's name is made from the difficulty, here "play-easy".
                      if (!*playPressed && HubIn(S::PRSC_VIEW))
                        *playPressed = Press(
                            FindUnder(Hub()->prscView->gameObject(), std::string("play-") + DEMO_DIFFICULTY));
                      return engine::SceneManager::IsLoaded(devicesScene) &&
                             FindBehaviour<OrvelConnect::DeviceScript>("DevicesScreen") != nullptr;
                    }});
  steps_.push_back(
      {"   The scan finds the two simulated \"orvel\" sensors.", SENSORS_LIMIT, false, [](double) {
         OrvelConnect::DeviceManager* devices = OrvelConnect::DeviceManager::instance;
         auto* screen = FindBehaviour<OrvelConnect::DeviceScript>("DevicesScreen");
         // A pair stands for two sensors: two single entries give 2, and one pair gives 0 + 2 * 1
         // = 2.
         return devices && screen && screen->shownDevices.size() + 2 * screen->shownPairs.size() >= 2;
       }});
  Settle(1.0, devicesScene, "found");
  steps_.push_back(
      {"   Auto-connect (held back by the demo until now) connects them and makes them player 1's pair.",
       SENSORS_LIMIT, false, [this](double) {
         auto* screen = FindBehaviour<OrvelConnect::DeviceScript>("DevicesScreen");
         OrvelConnect::DeviceManager* devices = OrvelConnect::DeviceManager::instance;
         if (!screen || !devices) return false;
         // The switch on the screen shows it and restarts the scan; the manager's own
         // auto-connect is what joins the sensors.
         if (screen->autoConnectToggle && !screen->autoConnectToggle->isOn())
           Press(screen->autoConnectToggle->gameObject());
         // Takes back the hold from the first step. Set on each tick, so it stays on while the
         // sensors connect.
         devices->setAutoConnect(true);
         // A connection alone is not enough: the next part presses this play button, so it must be
         // visible and usable.
         if (!devices->IsConnected() || !screen->playbutton || !Shown(screen->playbutton->gameObject()) ||
             !screen->playbutton->IsInteractable())
           return false;
         // Pair 0 is player 1's.
         Say("   Connected: " + devices->GetDevicePair(0).GetDeviceNames());
         return true;
       }});
  Settle(1.0, devicesScene, "connected");
}

// The positions screen in automatic mode finds start and end from the movement.
void DemoScript::AddPositionSteps() {
  const std::string positionsScene(TransitionManager::POSITIONS_SCENE);
  auto devicesPlayPressed = std::make_shared<bool>(false);
  steps_.push_back({"6. Play: the positions screen opens in automatic mode.", SCREEN_LIMIT, false,
                    [positionsScene, devicesPlayPressed](double) {
                      // Until the positions scene is loaded the devices screen's play button is
                      // pressed once, and the step waits.
                      if (!engine::SceneManager::IsLoaded(positionsScene)) {
                        auto* screen = FindBehaviour<OrvelConnect::DeviceScript>("DevicesScreen");
                        if (!*devicesPlayPressed && screen && screen->playbutton)
                          *devicesPlayPressed = Press(screen->playbutton->gameObject());
                        return false;
                      }
                      auto* positions = FindBehaviour<OrvelConnect::PositionScript>("PositionsScreen");
                      if (!positions) return false;
                      Press("SkipButton");  // the calibration note, shown once after installation
                      // Auto mode may already be on from an earlier choice, so the button is
                      // pressed only when it is off.
                      if (!positions->autoMode && positions->autoModeBtn)
                        Press(positions->autoModeBtn->gameObject());
                      return positions->autoMode;
                    }});
  Settle(2.0, positionsScene, "finding");
  steps_.push_back(
      {"   The joint moves between 10 and 100 degrees; start and end are found from its turning points.",
       POSITIONS_LIMIT, false, [this](double) {
         auto* positions = FindBehaviour<OrvelConnect::PositionScript>("PositionsScreen");
         // The screen was there in the step before, so its absence now is a failure and not
         // something to wait for.
         if (!positions) {
           Fail("the positions screen has gone");
           return false;
         }
         // The note may come up later than the screen; without a button of that name the press
         // does nothing.
         Press("SkipButton");
         if (!positions->isPositionSet) return false;
         // The exact angle is read beside the screen's own text, because the screen shows a band
         // and the printed line explains how the two differ.
         const float rom = OrvelConnect::DeviceManager::instance
                               ? OrvelConnect::DeviceManager::instance->GetRomAngle(0)
                               : 0.0f;
         Say("   Start and end are set: the screen shows " + positions->GetRomString() +
             ", the range of motion between them (" + std::to_string(std::lround(rom)) +
             "°, shown as a band of 10°). It is less than the swing's 90°: the turning points are "
             "picked from samples taken every 5° of movement, so start and end sit a few degrees "
             "inside 10° and 100°.");
         return true;
       }});
  Settle(0.5, positionsScene, "set");
}

// The round of ten balls played by the movement, and its result on the way to the cloud.
void DemoScript::AddRoundSteps() {
  const std::string gameScene(TransitionManager::GAME_SCENE);
  auto positionsPlayPressed = std::make_shared<bool>(false);
  steps_.push_back({"7. Play: the game counts down 3, 2, 1.", SCREEN_LIMIT, false,
                    [gameScene, positionsPlayPressed](double) {
                      // The game scene can be active before its controller is found; both are
                      // needed before the count-down is pictured.
                      if (ActiveScene() != gameScene || !Game()) {
                        auto* positions = FindBehaviour<OrvelConnect::PositionScript>("PositionsScreen");
                        if (!*positionsPlayPressed && positions && positions->playBtn)
                          *positionsPlayPressed = Press(positions->playBtn->gameObject());
                        return false;
                      }
                      return true;
                    }});
  Settle(1.2, gameScene, "count-down");
  steps_.push_back({"", SCREEN_LIMIT, false, [this](double) {
                      // The hold goes on once the count-down is over and the controls are shown;
                      // the next step takes it off when the round ends.
                      if (!RoundInPlay()) return false;
                      HoldWhileAiming(true);
                      return true;
                    }});
  steps_.push_back(
      {"8. The round starts: ten balls; each repetition of the movement shoots one. The "
       "player holds the end until the aiming arrow points at the hoop, then goes back to "
       "the start, which shoots.",
       ROUND_LIMIT, false, [this, gameScene](double) {
         // Looked up on each tick: a scene left in the middle of the round ends the demo at once
         // instead of after the long limit.
         GameController* game = Game();
         if (!game) {
           Fail("the game scene has gone");
           return false;
         }
         const int aimed = GameController::playerStartingBalls;
         // Catches up with the aim component's count, so each ball gets its own line even if
         // several were shot since the last frame.
         while (ballsSeen_ < aim_->shotsSeen()) {
           ++ballsSeen_;
           // The aimed balls' goals are all in once the next ball is shot.
           if (ballsSeen_ == aimed + 1) aimedGoals_ = GameController::playerGoals;
           const std::string goals = "(goals so far: " + std::to_string(GameController::playerGoals) + ")";
           if (ballsSeen_ <= aimed)
             Say("   Ball " + std::to_string(ballsSeen_) + " of " + std::to_string(aimed) + " shot " + goals);
           else if (ballsSeen_ == aimed + 1)
             Say("   Goals in a row have won more balls; the player shoots them as the "
                 "movement comes, without waiting for the arrow, until none is left " +
                 goals);
           // ballsSeen_ passes each number once, so this picture is taken once per round.
           if (ballsSeen_ == 3) Picture(gameScene, "playing");
         }
         // Tested after the loop, so balls shot up to the last frame are still counted and
         // printed.
         if (!GameController::gameIsFinished) return false;
         HoldWhileAiming(false);
         roundGoals_ = GameController::playerGoals;
         // A negative value means that no ball beyond the aimed ones was shot, so all the round's
         // goals came from those.
         if (aimedGoals_ < 0) aimedGoals_ = roundGoals_;
         OrvelConnect::DeviceManager* devices = OrvelConnect::DeviceManager::instance;
         // Kept for the last part, which checks that the day's repetitions in the prescription
         // include the round's.
         roundReps_ = devices ? devices->GetDevicePair(0).repetitionNumber : 0;
         return true;
       }});
  steps_.push_back(
      {"", 5.0, false, [this](double) {
         // The recorder hands the result over when the round ends; its playing time
         // is the round's own (today's total also has the day's earlier rounds).
         OrvelConnect::GameManager* recorder = OrvelConnect::GameManager::instance;
         // The numbers are read after the recorder has stopped; the playing time could still grow
         // before that.
         if (!recorder || recorder->isPlaying) return false;
         roundSeconds_ = static_cast<int>(recorder->runningTime);
         const int aimed = GameController::playerStartingBalls;
         // 13 balls with 10 aimed means 3 won. A round that ended with fewer balls than were aimed
         // gives 0 and not a negative number.
         const int won = std::max(ballsSeen_ - aimed, 0);
         Say("   Round over: " + std::to_string(roundGoals_) + (roundGoals_ == 1 ? " goal" : " goals") +
             " with " + std::to_string(ballsSeen_) + " balls (" + std::to_string(aimedGoals_) +
             " of the first " + std::to_string(aimed) + " scored; " + std::to_string(won) +
             (won == 1 ? " more ball" : " more balls") + " won by goals in a row), " +
             std::to_string(roundReps_) + " repetitions in " + std::to_string(roundSeconds_) + " s of play.");
         return true;
       }});
  Settle(2.0, gameScene, "game-over");
}

// From the game-over panel back to the prescription view with today's progress.
void DemoScript::AddReturnSteps() {
  const std::string hub(TransitionManager::PRESCRIPTION_SCENE);
  // The panel starts the next round after 20 s on real time: the player leaves it before the
  // wait for the cloud, which may be long.
  steps_.push_back({"9. The player leaves the game-over panel for the game menu.", SCREEN_LIMIT, false,
                    [](double) { return Press("FinishMenuButton"); }});
  // The press above ends its step at once; the scene change takes longer and is waited for here.
  steps_.push_back({"", SCREEN_LIMIT, false, [](double) { return ActiveScene() == GameMenuScene::NAME; }});
  Settle(1.0, std::string(GameMenuScene::NAME), "menu");
  {
    auto noted = std::make_shared<bool>(false);
    steps_.push_back(
        {"10. The result goes to the cloud: totals, today's counts and the session's data file.",
         DELIVERY_LIMIT, true,
         [this, noted](double elapsed) {
           // Tested before the note below, so a result delivered quickly is reported without
           // mention of the queue.
           if (PendingWrites() == 0) {
             Say(*noted ? "   The cloud is back: the kept session has been delivered."
                        : "   The session and its data file are in the cloud.");
             return true;
           }
           // Said once, after 3 s. The step goes on waiting and fails only at its own limit, with
           // the queue's explanation added.
           if (!*noted && elapsed > DELIVERY_NOTE_AFTER) {
             *noted = true;
             Say("   The cloud does not answer; the session waits in this computer's offline queue "
                 "and is sent as soon as the cloud is back.");
           }
           return false;
         },
         KEPT_IN_QUEUE});
  }
  steps_.push_back({"   Back to the prescription hub.", SCREEN_LIMIT, false, [](double) {
                      // Pressed while the menu is still active; in the hub the press stops and the
                      // state is awaited.
                      if (ActiveScene() == GameMenuScene::NAME) Press("BackToHubButton");
                      return HubIn(S::PRSC_VIEW);
                    }});
  steps_.push_back({"11. The prescription view shows today's progress with the round.", SCREEN_LIMIT, false,
                    [this](double) {
                      OrvelConnect::NetworkManager* account = Account();
                      PrscUIController* hubUi = Hub();
                      // The hub is a new scene after the game, so the prescription, the page and
                      // its text are all waited for again.
                      if (!account || !account->mPrescription || !hubUi || hubUi->state != S::PRSC_VIEW)
                        return false;
                      auto* view = OrvelConnect::PrscViewPage::Of(hubUi->prscView->gameObject());
                      if (!view || !view->todaySoFarAmountTranslator ||
                          !view->todaySoFarAmountTranslator->text)
                        return false;
                      // Indexing a day that has no entry gives 0, which the check below then
                      // compares with the round.
                      const int reps = account->mPrescription->dailyReps[TodayKey()];
                      // Earlier rounds of the day count as well, so more is accepted: 20 for the
                      // day passes after a round of 12, while 8 fails.
                      if (reps < roundReps_) {
                        Fail("today's repetitions (" + std::to_string(reps) +
                             ") do not include the round's " + std::to_string(roundReps_));
                        return false;
                      }
                      // A copy, so replacing the line breaks keeps the printed line whole without
                      // changing the screen.
                      std::string shown = view->todaySoFarAmountTranslator->text->text;
                      for (char& c : shown)
                        if (c == '\n') c = ' ';
                      Say("   Today so far: " + shown + " (goal: " + std::to_string(DEMO_REPS_GOAL) +
                          " repetitions); sessions today: " +
                          std::to_string(account->mPrescription->dailySessions[TodayKey()]) + ".");
                      return true;
                    }});
  Settle(1.0, hub, "view-progress");
  // Asked once more at the end, so writes queued since the result was delivered must also have
  // gone out.
  steps_.push_back({"12. Everything the app wrote is in the cloud.", DELIVERY_LIMIT, true,
                    [](double) { return PendingWrites() == 0; }, KEPT_IN_QUEUE});
}

namespace {

// The scenes the demo does not pass, each loaded alone for its picture.
const char* const SCENES_NOT_PASSED[] = {"1OfflineDifficultyScene", "4MultiPlayerScene", "gallery"};
// At 1/60 s a frame this is half a second on the manual clock for a scene to load and settle; the
// last of the frames is the one pictured.
constexpr int SCENE_PICTURE_FRAMES = 30;

// One demo run: the front end (a window, or offscreen for pictures), the script, the frame loop
// and the pictures of the scenes the session does not pass.
class DemoRun {
 public:
  // Keeps references to the engine and the options, so both must outlive the run. A folder name is
  // what turns the pictures on.
  DemoRun(engine::Engine& engine, const DemoRunOptions& options)
      : engine_(engine), options_(options), pictures_(!options.screenshotFolder.empty()) {}

  int Run() {
    // The front end has to be open before the script is made, because StartScript connects the
    // capture function only when there is one.
    if (!MakePictureFolder() || !OpenFrontEnd()) return 1;
    StartScript();
    RunUntilTheScriptEnds();
    const DemoOutcome outcome = demo_->outcome();
    // The loop can also end without the script, for instance when something else asks the engine
    // to quit. That counts as a failure.
    if (!outcome.finished) {
      std::printf("demo FAILED: stopped before the end\n");
      std::fflush(stdout);
      return 1;
    }
    // The script has already printed its own failure, so only the exit code is left to give.
    if (!outcome.succeeded) return 1;
    PictureTheScenesNotPassed();
    for (const std::string& name : missing_) std::fprintf(stderr, "orvel: no picture of %s\n", name.c_str());
    if (pictures_ && missing_.empty())
      std::printf("Pictures written to %s\n", options_.screenshotFolder.c_str());
    std::fflush(stdout);
    // A missing picture makes the exit code 1 even though the session itself succeeded.
    return missing_.empty() ? 0 : 1;
  }

 private:
  bool MakePictureFolder() {
    if (!pictures_) return true;
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(options_.screenshotFolder, ec);
    if (!ec) return true;
    std::fprintf(stderr, "orvel: cannot make the screenshot folder %s: %s\n",
                 options_.screenshotFolder.c_str(), ec.message().c_str());
    return false;
  }

  // A window when there is a display and the run is not headless; offscreen for pictures.
  bool OpenFrontEnd() {
#ifdef ORVEL_HAS_RENDER
    const bool window = !options_.headless && render::DesktopFrontEnd::DisplayAvailable();
    // With neither a window nor pictures there is no front end, and the engine runs its frames
    // alone.
    if (!window && !pictures_) return true;
    render::FrontEndOptions look;
    look.width = options_.width;
    look.height = options_.height;
    look.title = "Orvel demo";
    if (!window) {
      // The last argument 0 keeps a driver already set in the environment. It must be set before
      // Open, which starts the front end.
      setenv("SDL_VIDEODRIVER", "offscreen", 0);
      look.hidden = true;
      look.softwareRenderer = true;
      look.vsync = false;
      look.audio = false;
    }
    frontEnd_ = std::make_unique<render::DesktopFrontEnd>(engine_);
    if (frontEnd_->Open(look)) return true;
    // A front end that cannot open is dropped. Without pictures to take, the demo still runs, with
    // no window.
    frontEnd_.reset();
    if (!pictures_) return true;
    std::fprintf(stderr, "orvel: no window for the screenshots\n");
    return false;
#else
    if (!pictures_) return true;
    std::fprintf(stderr, "orvel: this build has no window for screenshots\n");
    return false;
#endif
  }

  void StartScript() {
    DemoScript::Options script;
    script.login = options_.login;
#ifdef ORVEL_HAS_RENDER
    // The function holds a pointer to this run; the script calls it during frames, and those are
    // run from here.
    if (pictures_ && frontEnd_) script.capture = [this](const std::string& name) { Capture(name); };
#endif
    demo_ = DemoScript::Create(std::move(script));
    std::printf("Orvel demo: a clinician's whole session, played by a script through the real screens.\n");
    std::fflush(stdout);
  }

  // Asks for a picture of the next frame under this name.
  void Capture(const std::string& name) {
#ifdef ORVEL_HAS_RENDER
    // The name is kept until the next frame has been drawn, so that Frame can tell which picture
    // is missing.
    pendingPicture_ = name;
    frontEnd_->CaptureNextFrame(
        (std::filesystem::path(options_.screenshotFolder) / (name + ".png")).string());
#else
    (void)name;
#endif
  }

  // One frame; a picture asked for during the previous frame is written by this one.
  void Frame() {
    // Read before the frame runs. A picture the script asks for during this frame belongs to the
    // next one, and its name must not be cleared yet.
    const bool picture = !pendingPicture_.empty();
#ifdef ORVEL_HAS_RENDER
    if (frontEnd_)
      frontEnd_->Step();
    else
      engine_.RunFrame();
    // The capture's success is known only after the step that wrote it, so a failure is noted here
    // and reported at the end of Run.
    if (picture && frontEnd_ && !frontEnd_->lastCaptureSucceeded()) missing_.push_back(pendingPicture_);
#else
    engine_.RunFrame();
#endif
    if (picture) pendingPicture_.clear();
  }

  // Headless: frames as fast as they run on the manual clock, paced to real time while a step
  // waits for the cloud. In a window: the front end's own loop.
  void RunUntilTheScriptEnds() {
    // Without a manual clock the loop belongs to the front end or the engine and goes on until a
    // quit is asked for.
    if (!options_.clock) {
#ifdef ORVEL_HAS_RENDER
      if (frontEnd_)
        frontEnd_->Run();
      else
        engine_.Run();
#else
      engine_.Run();
#endif
      return;
    }
    auto next = std::chrono::steady_clock::now();
    while (!engine_.quitRequested()) {
      // A fixed step for each frame: 60 frames are one second to the script, however long the
      // computer takes over them.
      options_.clock->Advance(FRAME_SECONDS);
      // The cloud answers in real time. At full speed the manual clock would use up a 60 s limit
      // long before an answer could come.
      if (demo_->waitsOnCloud()) {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(FRAME_SECONDS));
        const auto now = std::chrono::steady_clock::now();
        // After a slow frame the schedule starts again from now, so the lost time is not made up
        // by a burst of unpaced frames.
        if (next < now) next = now;
        std::this_thread::sleep_until(next);
      } else {
        // Kept at the present during fast frames, so that pacing starts from here when the next
        // cloud step begins.
        next = std::chrono::steady_clock::now();
      }
      Frame();
    }
  }

  // The scenes the session does not pass, each loaded alone for its picture.
  void PictureTheScenesNotPassed() {
#ifdef ORVEL_HAS_RENDER
    if (!pictures_ || !frontEnd_) return;
    // The numbering goes on from the session's: after 30 pictures the first of these is
    // "31-1OfflineDifficultyScene-alone".
    int number = demo_->pictureCount();
    for (const char* scene : SCENES_NOT_PASSED) {
      // A scene that is not registered is passed over before the number is raised, so it leaves no
      // gap.
      if (!engine::SceneManager::IsRegistered(scene)) continue;
      engine::SceneManager::LoadSceneAsync(scene);
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "%02d", ++number);
      const std::string name = std::string(prefix) + "-" + scene + "-alone";
      for (int i = 0; i < SCENE_PICTURE_FRAMES; ++i) {
        if (options_.clock) options_.clock->Advance(FRAME_SECONDS);
        // Asked for just before the last frame, which then draws and writes it; the frames before
        // give the scene time to load.
        if (i == SCENE_PICTURE_FRAMES - 1) Capture(name);
        Frame();
      }
    }
#endif
  }

  engine::Engine& engine_;
  const DemoRunOptions& options_;
  const bool pictures_;
#ifdef ORVEL_HAS_RENDER
  std::unique_ptr<render::DesktopFrontEnd> frontEnd_;
#endif
  // Not owned: the component belongs to its game object, which is kept across scene changes, so it
  // can still be asked for the outcome and the picture count after the loop.
  DemoScript* demo_ = nullptr;
  // The picture the next frame is to write; empty when none is awaited.
  std::string pendingPicture_;
  // Names of pictures that could not be written.
  std::vector<std::string> missing_;
};

}  // namespace

// The temporary lives until Run has returned, so the front end stays open for the whole demo and
// is closed before the caller goes on.
int RunDemo(engine::Engine& engine, const DemoRunOptions& options) { return DemoRun(engine, options).Run(); }

}  // namespace app
