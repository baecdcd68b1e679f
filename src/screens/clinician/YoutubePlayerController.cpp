/*
 * Picks the address and stretch for the chosen part, starts the shared player and routes a failure
 * to the caller or to an alert.
 */
#include "screens/clinician/YoutubePlayerController.h"

#include <optional>

#include "data/NetworkManager.h"
#include "shell/AlertBoxManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

bool YoutubePlayerController::PlayVideo(std::string* failure) {
  VideoPlayer& player = VideoPlayer::instance();
  player.part = static_cast<int>(VideoPart);
  NetworkManager* accounts = NetworkManager::instance;
  std::string url;
  // Stays unset for GAME, so that the table's {0, 0} entry never reaches the player; CREATE_GOAL,
  // index 2, gives 55 to 110 by default.
  std::optional<VideoPlayer::Stretch> stretch;
  if (VideoPart == VideoParts::GAME) {
    if (accounts) url = accounts->GetGameVideoUrl();
  } else {
    if (accounts) url = accounts->GetHelpVideoUrl();
    stretch = partSeconds[static_cast<std::size_t>(VideoPart)];
  }
  std::string error;
  if (player.Play(url, stretch, error)) return true;
  // The caller gets the message untranslated, as the player gave it.
  if (failure) {
    *failure = error;
    return false;
  }
  // The player's messages are keys of the phrase files, shown as they stand when untranslated.
  if (TranslationManager::instance) error = TranslationManager::instance->Translate(error, true);
  if (AlertBoxManager::Instance) AlertBoxManager::Instance->CreateAlertBox(error, true);
  return false;
}

}  // namespace OrvelConnect
