#include "screens/clinician/ClinicianScenes.h"

#include <string>

#include "engine/SceneManager.h"
#include "screens/clinician/LoginScript.h"
#include "shell/TransitionManager.h"

namespace OrvelConnect {

void RegisterClinicianScenes() {
  engine::SceneManager::Register(std::string(TransitionManager::LOGIN_SCENE), [] { LoginScript::Build(); });
}

}  // namespace OrvelConnect
