#pragma once
// Plays the two interface sounds, the button click and the alert, once per frame at most each,
// on request from any screen. Requests are flags; several in one frame give one sound. Requests
// made before the manager exists wait for its first frame. Main thread only.
#include "engine/AudioSource.h"
#include "engine/Behaviour.h"

namespace OrvelConnect {

class OrvelAudioManager : public engine::Behaviour {
 public:
  static OrvelAudioManager* instance;

  // The manager on its own object kept across scene changes, with its two players and clips.
  static OrvelAudioManager* Create();

  engine::AudioSource* clickPlayer = nullptr;
  engine::AudioSource* AlertPlayer = nullptr;
  bool playClick = false;
  bool playAlert = false;

  // Request a sound through the shared manager (or for its first frame, when there is none yet).
  static void Click();
  static void Alert();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  static inline bool pendingClick_ = false;
  static inline bool pendingAlert_ = false;
};

}  // namespace OrvelConnect
