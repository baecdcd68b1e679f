#pragma once
// A one-time note in front of the positions screen: shown on the first opening after
// installation, it closes itself after 15 s (counting down on its skip button) or when skipped.
// Main thread only.
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Text.h"

namespace OrvelConnect {

class CalibrationPopup : public engine::Behaviour {
 public:
  static constexpr const char* SHOWN_KEY = "calibrationPopup";
  static constexpr float COUNT_DOWN_SECONDS = 15.0f;

  // The popup over `positionMenu`, under `parent`.
  static CalibrationPopup* Build(engine::GameObject* parent, engine::GameObject* positionMenu);

  engine::GameObject* positionMenu = nullptr;
  engine::Text* skipBtnCountdownText = nullptr;
  float countDownTime = 0.0f;

  void OnSkipBtn();
  void Skip();

  void Start() override;
  void Update() override;
};

}  // namespace OrvelConnect
