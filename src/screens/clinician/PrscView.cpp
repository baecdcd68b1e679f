#include "screens/clinician/PrscView.h"

#include "data/NetworkManager.h"

namespace OrvelConnect {

void PrscView::UpdatePrsc() {
  shownPrescriptionId = NetworkManager::instance ? NetworkManager::instance->mPrescriptionId : std::string();
}

}  // namespace OrvelConnect
