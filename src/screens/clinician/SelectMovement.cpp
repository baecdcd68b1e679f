/*
 * Fills the hub page's exercise list from the account's catalogue or from a given list; both Setup
 * forms first drop the earlier choice through Reset.
 */
#include "screens/clinician/SelectMovement.h"

#include <utility>

#include "data/NetworkManager.h"

namespace OrvelConnect {

void SelectMovement::Reset() {
  selectedExc.clear();
  exercises.clear();
}

void SelectMovement::Setup(Joints joint, Sides side) {
  Reset();
  NetworkManager* account = NetworkManager::instance;
  if (!account || !account->exercises) return;
  const std::string jointName = ToString(joint), sideName = ToString(side);
  // Joint and side must equal their ToString text exactly.
  for (const auto& [key, exercise] : *account->exercises)
    if (exercise.joint == jointName && exercise.side == sideName) exercises.push_back(exercise);
}

void SelectMovement::Setup(std::vector<Exercise> excList) {
  Reset();
  exercises = std::move(excList);
}

}  // namespace OrvelConnect
