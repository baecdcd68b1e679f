/*
 * Pauses through GameLinks and shows PauseUI, skipping whichever is unset.
 */
#include "game/GameHUDScript.h"

#include "game/GameLinks.h"

void GameHUDScript::PauseGame() {
  if (GameLinks::Get().pause) GameLinks::Get().pause();
  if (PauseUI) PauseUI->SetActive(true);
}
