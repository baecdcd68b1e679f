/*
 * Lets the user set a daily goal in minutes or repetitions, a forgiveness percentage and a title,
 * then hands them to PrscUIController. The radios set timeBasedGoal, which decides whether
 * StepTime or StepReps will act. Taps on those two goals' arrows go through these step methods and
 * click on success, while holding sets a flag that Update, through Hold, turns into silent
 * repeated steps. Changed numbers reach the labels through ShowValues, so Build creates the labels
 * before it calls Reset.
 */
#include "screens/clinician/SetGoalPage.h"

#include <cmath>

#include "engine/Time.h"
#include "engine/ui/Button.h"
#include "screens/clinician/ClinicianWidgets.h"
#include "screens/clinician/PrscUIController.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

namespace {

// Tenths of a second held, with room for the rounding of summed frame times (18 frames of 1/60 s
// are 0.3 s, whichever way the sum rounds).
int64_t Tenths(double seconds) { return static_cast<int64_t>(std::floor(seconds * 10.0 + 1e-6)); }

// Without a translation manager the key itself becomes the alert's text.
std::string Translate(const char* key) {
  return TranslationManager::instance ? TranslationManager::instance->Translate(key, true) : key;
}

}  // namespace

SetGoalPage* SetGoalPage::Of(const engine::GameObject* page) {
  if (!page) return nullptr;
  auto found = page->GetComponentsInChildren<SetGoalPage>(true);
  return found.empty() ? nullptr : found.front();
}

SetGoalPage* SetGoalPage::Build(engine::GameObject* page) {
  engine::GameObject* root = SetupWidgets::Element("SetGoalContents", {0, 0, 1500, 860}, page);
  SetupWidgets::Card(root);
  auto* goal = root->AddComponent<SetGoalPage>();
  // Both sprites must exist before the Reset at the end of Build, which assigns them to the radio
  // icons through OnTimeRadio.
  goal->radioBtnSprite = engine::Sprite::Shape("ring");
  goal->activeRadioBtnSprite = engine::Sprite::Shape("check");

  auto row = [&](const char* name, float y, const char* titleKey) {
    SetupWidgets::Label(SetupWidgets::Element(std::string(name) + "Title", {160, y, 480, 72}, root), titleKey,
                        34, ShellLook::INK, engine::TextAnchor::MiddleLeft);
  };
  // Returns the icon image so that OnTimeRadio and OnRepsRadio can swap its sprite later. It
  // relies on the icon being the first child of the button.
  auto radio = [&](const char* name, float y, auto handler) {
    engine::Button* button =
        ClinicianWidgets::IconButton(name, {68, y, 72, 72}, root, "ring", ClinicianWidgets::ON_CARD);
    button->onClick.AddListener([goal, handler] { (goal->*handler)(); });
    // The icon on the button shows the state: a check when on, a dot when off.
    return button->gameObject()->GetChild(0)->GetComponent<engine::Image>();
  };
  // A null press or release leaves that pointer event unconnected. The forgiveness arrows pass
  // null for both, so they step on taps alone and never repeat.
  auto arrow = [&](const char* name, float x, float y, const char* shape, void (SetGoalPage::*tap)(),
                   void (SetGoalPage::*press)(), void (SetGoalPage::*release)()) {
    engine::Button* button =
        ClinicianWidgets::IconButton(name, {x, y, 72, 72}, root, shape, ClinicianWidgets::ON_CARD);
    button->onClick.AddListener([goal, tap] { (goal->*tap)(); });
    if (press) button->onPointerDown.AddListener([goal, press] { (goal->*press)(); });
    if (release) button->onPointerUp.AddListener([goal, release] { (goal->*release)(); });
  };
  auto value = [&](const char* name, float y) {
    return SetupWidgets::Element(name, {756, y, 244, 72}, root);
  };

  // Rows 110 apart: the title, the value between its arrows; the radios left of the two goals.
  row("time", 60, "time-goal-title");
  goal->timeRadioImg = radio("timeRadio", 60, &SetGoalPage::OnTimeRadio);
  goal->timeGoalTxt = SetupWidgets::Label(value("timeGoalTxt", 60), "daily-time-x-min", 34);
  arrow("timeDown", 660, 60, "arrow-down", &SetGoalPage::OnTimeDown, &SetGoalPage::OnTimeDownHold,
        &SetGoalPage::OnTimeDownRelease);
  arrow("timeUp", 1024, 60, "arrow-up", &SetGoalPage::OnTimeUp, &SetGoalPage::OnTimeUpHold,
        &SetGoalPage::OnTimeUpRelease);

  row("reps", 170, "reps-goal-title");
  goal->repsRadioImg = radio("repsRadio", 170, &SetGoalPage::OnRepsRadio);
  goal->repsGoalTxt = SetupWidgets::Text(value("repsGoalTxt", 170), 34);
  arrow("repsDown", 660, 170, "arrow-down", &SetGoalPage::OnRepsDown, &SetGoalPage::OnRepsDownHold,
        &SetGoalPage::OnRepsDownRelease);
  arrow("repsUp", 1024, 170, "arrow-up", &SetGoalPage::OnRepsUp, &SetGoalPage::OnRepsUpHold,
        &SetGoalPage::OnRepsUpRelease);

  row("forgiveness", 280, "forgiveness-title");
  goal->forgivenessTxt = SetupWidgets::Text(value("forgivenessTxt", 280), 34);
  arrow("forgivenessDown", 660, 280, "arrow-down", &SetGoalPage::OnForgivenessDown, nullptr, nullptr);
  arrow("forgivenessUp", 1024, 280, "arrow-up", &SetGoalPage::OnForgivenessUp, nullptr, nullptr);

  goal->goalTitle = ClinicianWidgets::Input("goalTitle", {160, 460, 936, 96}, root, "goal-title-placeholder");
  engine::Button* next = SetupWidgets::Button("next", {1160, 764, 300, 96}, root, "next-btn", true);
  next->onClick.AddListener([goal] { goal->OnNext(); });
  // Has to come last: ShowValues uses the three value labels without checking them for null.
  goal->Reset();
  return goal;
}

void SetGoalPage::ShowValues() {
  timeGoalTxt->SetKey("daily-time-x-min", std::to_string(timeGoal));
  repsGoalTxt->text = std::to_string(repsGoal);
  forgivenessTxt->text = std::to_string(forgiveness) + "%";
}

void SetGoalPage::Reset() {
  timeGoal = TIME_START;
  repsGoal = REPS_START;
  forgiveness = 0;
  // Dropping the hold flags ends a repeat in progress, which would otherwise go on stepping the
  // fresh defaults.
  timeUpHold = timeDownHold = repsUpHold = repsDownHold = false;
  holdTimer = 0.0;
  if (goalTitle) goalTitle->SetTextWithoutNotify("");
  // Going through the radio handler keeps timeBasedGoal and the two icons in step.
  OnTimeRadio();
  ShowValues();
}

void SetGoalPage::OnTimeRadio() {
  timeBasedGoal = true;
  if (timeRadioImg) timeRadioImg->sprite = activeRadioBtnSprite;
  if (repsRadioImg) repsRadioImg->sprite = radioBtnSprite;
}

void SetGoalPage::OnRepsRadio() {
  timeBasedGoal = false;
  if (timeRadioImg) timeRadioImg->sprite = radioBtnSprite;
  if (repsRadioImg) repsRadioImg->sprite = activeRadioBtnSprite;
}

// Does nothing while the repetition goal is chosen, and returns whether the value changed so that
// taps know whether to click. Only downward steps are checked: 2 may drop to 1, but at 1 the test
// 1 < 1 + 1 refuses.
bool SetGoalPage::StepTime(int delta) {
  if (!timeBasedGoal) return false;
  if (delta < 0 && timeGoal < TIME_LOWEST + TIME_STEP) return false;
  timeGoal += delta;
  ShowValues();
  return true;
}

bool SetGoalPage::StepReps(int delta) {
  if (timeBasedGoal) return false;
  // The bound works because the count stays on multiples of REPS_STEP: 50 steps to 25, and 25 is
  // refused as less than 26. A start value or step off that grid could pass the test and land
  // below REPS_LOWEST.
  if (delta < 0 && repsGoal < REPS_LOWEST + 1) return false;
  repsGoal += delta;
  ShowValues();
  return true;
}

void SetGoalPage::OnTimeUp() {
  if (StepTime(TIME_STEP)) OrvelAudioManager::Click();
}
void SetGoalPage::OnTimeDown() {
  if (StepTime(-TIME_STEP)) OrvelAudioManager::Click();
}
void SetGoalPage::OnRepsUp() {
  if (StepReps(REPS_STEP)) OrvelAudioManager::Click();
}
void SetGoalPage::OnRepsDown() {
  if (StepReps(-REPS_STEP)) OrvelAudioManager::Click();
}

// Forgiveness applies to either kind of goal, so timeBasedGoal is not consulted. Steps of 20 from
// 0 meet the limit of 100 exactly after five taps, so the value cannot overshoot.
void SetGoalPage::OnForgivenessUp() {
  if (forgiveness >= FORGIVENESS_HIGHEST) return;
  forgiveness += FORGIVENESS_STEP;
  ShowValues();
  OrvelAudioManager::Click();
}

void SetGoalPage::OnForgivenessDown() {
  if (forgiveness <= 0) return;
  forgiveness -= FORGIVENESS_STEP;
  ShowValues();
  OrvelAudioManager::Click();
}

void SetGoalPage::OnNext() {
  const std::string title = goalTitle ? goalTitle->text() : std::string();
  if (title.empty()) {
    if (AlertBoxManager::Instance)
      AlertBoxManager::Instance->CreateAlertBox(Translate("fill-title-alert"), true);
    return;
  }
  if (PrscUIController::instance) {
    // Both amounts are passed whichever goal is chosen; timeBasedGoal tells the hub which one
    // counts.
    PrscUIController::instance->OnGoalSet(timeBasedGoal, timeGoal, repsGoal, forgiveness, title);
  }
}

void SetGoalPage::Hold(double dt) {
  // At most one flag is served per call, in this order, so with several held the first one wins.
  // The pointer is compared with the flags' addresses below to pick the step.
  bool* held = timeUpHold     ? &timeUpHold
               : timeDownHold ? &timeDownHold
               : repsUpHold   ? &repsUpHold
               : repsDownHold ? &repsDownHold
                              : nullptr;
  if (!held) {
    holdTimer = 0.0;
    return;
  }
  holdTimer += dt;
  // A step is due when the timer enters a new tenth at or after HOLD_DELAY. At 60 frames a second,
  // frame 18 reaches 0.3 s and moves from tenth 2 to 3, so it steps; frames 19 to 23 stay in tenth
  // 3, and frame 24 steps again at 0.4 s. A long frame still gives one step: from 0.30 to 0.55 s
  // crosses two tenths but steps once.
  if (holdTimer + 1e-6 < HOLD_DELAY || Tenths(holdTimer) == Tenths(holdTimer - dt)) return;
  if (held == &timeUpHold)
    StepTime(TIME_STEP);
  else if (held == &timeDownHold)
    StepTime(-TIME_STEP);
  else if (held == &repsUpHold)
    StepReps(REPS_STEP);
  else
    StepReps(-REPS_STEP);
}

void SetGoalPage::Update() { Hold(engine::Time::deltaTime()); }

}  // namespace OrvelConnect
