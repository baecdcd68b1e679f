/*
 * Swaps two pictures each frame; an unset callback means not paused.
 */
#include "game/PauseIcon.h"

void PauseIcon::LateUpdate() {
  bool paused = isPauseRequested && isPauseRequested();
  if (playImage) playImage->SetActive(paused);
  if (pauseImage) pauseImage->SetActive(!paused);
}
