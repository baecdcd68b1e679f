/*
 * Gives the scene manager one builder per clinician scene name. The lambdas capture nothing and
 * only forward to a screen's static Build(), so a further clinician scene needs its own call here
 * with a name from TransitionManager.
 */
#include "screens/clinician/ClinicianScenes.h"

#include <string>

#include "engine/SceneManager.h"
#include "screens/clinician/LoginScript.h"
#include "screens/clinician/OfflineDifficultySelector.h"
#include "screens/clinician/PrscUIController.h"
#include "shell/TransitionManager.h"

namespace OrvelConnect {

void RegisterClinicianScenes() {
  engine::SceneManager::Register(std::string(TransitionManager::LOGIN_SCENE), [] { LoginScript::Build(); });
  engine::SceneManager::Register(std::string(TransitionManager::PRESCRIPTION_SCENE),
                                 [] { PrscUIController::Build(); });
  engine::SceneManager::Register(std::string(TransitionManager::OFFLINE_DIFFICULTY_SCENE),
                                 [] { OfflineDifficultySelector::Build(); });
}

}  // namespace OrvelConnect
