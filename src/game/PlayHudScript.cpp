/*
 * Swaps the HUD for the menu, which may be unset.
 */
#include "game/PlayHudScript.h"

void PlayHudScript::StopPlaying() {
  if (mainMenu) mainMenu->SetActive(true);
  gameObject()->SetActive(false);
  duration = 0.0f;
}
