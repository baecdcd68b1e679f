/*
 * Refills the list of workout keys from the current catalogue, leaving it empty when there is no
 * catalogue.
 */
#include "screens/clinician/SelectWorkout.h"

#include "data/NetworkManager.h"

namespace OrvelConnect {

void SelectWorkout::Prepare() {
  workoutIds.clear();
  NetworkManager* account = NetworkManager::instance;
  if (!account || !account->workouts) return;
  for (const auto& [key, workout] : *account->workouts) workoutIds.push_back(key);
}

}  // namespace OrvelConnect
