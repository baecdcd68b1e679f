#include "screens/clinician/PrscView.h"

#include "data/NetworkManager.h"
#include "screens/clinician/PrscViewPage.h"

namespace OrvelConnect {

void PrscView::UpdatePrsc() {
  shownPrescriptionId = NetworkManager::instance ? NetworkManager::instance->mPrescriptionId : std::string();
  // The contents fill themselves when the page is shown; entered while already shown, they are
  // refreshed here.
  if (PrscViewPage* contents = PrscViewPage::Of(gameObject());
      contents && !justShown_ && gameObject()->activeInHierarchy())
    contents->UpdatePrsc();
  justShown_ = false;
}

}  // namespace OrvelConnect
