#include "screens/clinician/ExcDetails.h"

#include "data/NetworkManager.h"
#include "screens/clinician/ExcDetailsPage.h"

namespace OrvelConnect {

void ExcDetails::UpdateContent() {
  NetworkManager* account = NetworkManager::instance;
  shownExerciseId = account && account->mPrescription ? account->mPrescription->exerciseID : std::string();
  // The contents fill themselves when the page is shown; entered while already shown, they are
  // refreshed here.
  if (ExcDetailsPage* contents = ExcDetailsPage::Of(gameObject());
      contents && !justShown_ && gameObject()->activeInHierarchy())
    contents->UpdateContent();
  justShown_ = false;
}

}  // namespace OrvelConnect
