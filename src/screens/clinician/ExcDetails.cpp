#include "screens/clinician/ExcDetails.h"

#include "data/NetworkManager.h"

namespace OrvelConnect {

void ExcDetails::UpdateContent() {
  NetworkManager* account = NetworkManager::instance;
  shownExerciseId = account && account->mPrescription ? account->mPrescription->exerciseID : std::string();
}

}  // namespace OrvelConnect
