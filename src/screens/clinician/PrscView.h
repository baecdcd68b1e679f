#pragma once
// The hub's page of one prescription with its progress and play buttons. The hub shows and hides
// it and asks it to refresh when it is entered; it remembers which prescription it last showed.
// Main thread only.
#include <string>

#include "engine/Behaviour.h"

namespace OrvelConnect {

class PrscView : public engine::Behaviour {
 public:
  // Key of the prescription shown since the last refresh ("" in offline mode).
  std::string shownPrescriptionId;

  // Takes the account manager's selected prescription.
  void UpdatePrsc();

  void OnEnable() override { justShown_ = true; }

 private:
  // Shown since the last refresh: the contents have just filled themselves.
  bool justShown_ = false;
};

}  // namespace OrvelConnect
