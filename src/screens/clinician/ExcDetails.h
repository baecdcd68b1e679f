#pragma once
// The hub's page of the selected prescription's exercise. The hub shows and hides it and asks it
// to refresh when it is entered; it remembers which exercise it last showed. Main thread only.
#include <string>

#include "engine/Behaviour.h"

namespace OrvelConnect {

class ExcDetails : public engine::Behaviour {
 public:
  // Key of the exercise of the selected prescription at the last refresh ("" without one).
  std::string shownExerciseId;

  void UpdateContent();

  void OnEnable() override { justShown_ = true; }

 private:
  // Shown since the last refresh: the contents have just filled themselves.
  bool justShown_ = false;
};

}  // namespace OrvelConnect
