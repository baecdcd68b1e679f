#pragma once
// Moves between scenes behind a covering overlay: replaces every scene, loads one on top
// (an addition, so the screen below keeps its state) or removes an addition again. One request
// at a time; requests while one runs are dropped. In offline mode the prescription hub is
// replaced by the offline difficulty screen. Lives for the whole run; main thread only.
#include <string>
#include <string_view>

#include "engine/Animator.h"
#include "engine/AudioSource.h"
#include "engine/Behaviour.h"
#include "engine/Routine.h"

namespace OrvelConnect {

class TransitionManager : public engine::Behaviour {
 public:
  static constexpr std::string_view START_TRANSITION = "StartTransition";
  static constexpr std::string_view FINISH_TRANSITION = "FinishTransition";
  static constexpr std::string_view LOGIN_SCENE = "0LoginScene";
  static constexpr std::string_view OFFLINE_DIFFICULTY_SCENE = "1OfflineDifficultyScene";
  static constexpr std::string_view PRESCRIPTION_SCENE = "1PrescriptionsScene";
  static constexpr std::string_view DEVICES_SCENE = "2DevicesScene";
  static constexpr std::string_view POSITIONS_SCENE = "3PositionsScene";
  static constexpr std::string_view MULTIPLAYER_SCENE = "4MultiPlayerScene";
  static constexpr std::string_view GAME_SCENE = "GameScene";
  // Each half of the overlay animation: covering, and uncovering.
  static constexpr double COVER_SECONDS = 0.3;
  // Name of the overlay object under the manager.
  static constexpr std::string_view OVERLAY_NAME = "TransitionOverlay";

  static TransitionManager* Instance;

  // The manager on its own object kept across scene changes, with the overlay, its animation
  // and an audio source.
  static TransitionManager* Create();

  engine::Animator* animator = nullptr;
  engine::AudioSource* source = nullptr;
  std::string destinationScene;
  bool shouldReplace = false;
  bool shouldRemove = false;
  bool isTransitioning = false;

  void NavigateReplace(std::string destination);
  void NavigateAdditive(std::string destination);
  void RemoveAddition(std::string additionalScene);
  // Called by the overlay animation once the screen is covered.
  void OnNavigationCompeleted();
  void PlayTransitionSound();
  engine::Routine Load();

  // How much of the screen the overlay covers now, 0..1 (what the front end draws).
  float Coverage() const;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  std::string Redirect(std::string destination) const;
  void Begin();
  void Finish();
};

}  // namespace OrvelConnect
