/*
 * Builds the note with its skip button and runs its countdown. Start either closes the note at
 * once or hides the positions menu and sets the time; Update counts down, and both the button and
 * the timeout end in Skip, which brings the menu back.
 */
#include "screens/setup/CalibrationPopup.h"

#include <cmath>
#include <string>

#include "engine/Settings.h"
#include "engine/Time.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/OrvelAudioManager.h"

namespace OrvelConnect {

using W = SetupWidgets;

CalibrationPopup* CalibrationPopup::Build(engine::GameObject* parent, engine::GameObject* menu) {
  engine::GameObject* popup = W::Element("CalibrationPopup", {460, 200, 1000, 680}, parent);
  W::Card(popup);
  auto* script = popup->AddComponent<CalibrationPopup>();
  script->positionMenu = menu;
  W::Label(W::Element("Title", {48, 40, 904, 96}, popup), "calibration-title", ShellLook::TITLE_TEXT);
  W::Label(W::Element("Description", {80, 160, 840, 280}, popup), "calibration-desc", W::INSTRUCTION_TEXT);
  engine::Button* skip = W::Button("SkipButton", {300, 500, 400, 120}, popup, "skip-btn", true);
  // The popup's only way out, so Escape takes it too.
  skip->cancel = true;
  skip->onClick.AddListener([script] { script->OnSkipBtn(); });
  // The label of the key sits left; the count-down right of it.
  auto* label = skip->gameObject()->GetComponentInChildren<engine::Text>();
  label->alignment = engine::TextAnchor::MiddleLeft;
  label->gameObject()->GetComponent<engine::RectTransform>()->inset = 40;
  script->skipBtnCountdownText = W::Text(skip->gameObject(), ShellLook::BODY_TEXT, ShellLook::ON_ACCENT,
                                         engine::TextAnchor::MiddleRight);
  script->skipBtnCountdownText->gameObject()->GetComponent<engine::RectTransform>()->inset = 40;
  return script;
}

// The key is stored as soon as the note opens, so a note cut short still counts as shown. The time
// field starts at 0, which Update takes as run out, so it has to be set here first.
void CalibrationPopup::Start() {
  if (engine::Settings::HasKey(SHOWN_KEY)) {
    Skip();
    return;
  }
  engine::Settings::SetInt(SHOWN_KEY, 1);
  if (positionMenu) positionMenu->SetActive(false);
  countDownTime = COUNT_DOWN_SECONDS;
  if (skipBtnCountdownText)
    skipBtnCountdownText->text = "(" + std::to_string(std::lround(countDownTime)) + ")";
}

void CalibrationPopup::Update() {
  if (countDownTime <= 0.0f) {
    Skip();
    return;
  }
  const float before = countDownTime;
  // Unscaled time keeps the count running whatever the game's time scale is.
  countDownTime -= engine::Time::unscaledDeltaTime();
  // The text changes only when a whole second is crossed: going from 14.01 to 13.99 changes the
  // floor from 14 to 13, and rounding then shows (14).
  if (std::floor(before) != std::floor(countDownTime) && skipBtnCountdownText)
    skipBtnCountdownText->text = "(" + std::to_string(std::lround(countDownTime)) + ")";
}

void CalibrationPopup::OnSkipBtn() {
  OrvelAudioManager::Click();
  Skip();
}

void CalibrationPopup::Skip() {
  if (positionMenu) positionMenu->SetActive(true);
  gameObject()->SetActive(false);
}

}  // namespace OrvelConnect
