#include "shell/Shell.h"

#include "shell/AlertBoxManager.h"
#include "shell/MusicManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"
#include "shell/UserDevice.h"

namespace OrvelConnect {

void CreateShell() {
  // Sounds first, so that anything asked for during start-up is heard; translations before the
  // dialogs, whose buttons look their labels up when they are made.
  if (!OrvelAudioManager::instance) OrvelAudioManager::Create();
  if (!MusicManager::Instance) MusicManager::Create();
  if (!TranslationManager::instance) TranslationManager::Create();
  if (!TransitionManager::Instance) TransitionManager::Create();
  if (!AlertBoxManager::Instance) AlertBoxManager::Create();
  if (!UserDevice::Instance) UserDevice::Create();
}

}  // namespace OrvelConnect
