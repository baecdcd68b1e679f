#pragma once
// The game menu: avatar, ground and sky chosen from their lists with previous and next buttons
// (stored in the synced preferences so they follow the player), the main and options pages, the
// start of a round and the way back to the prescription hub. One choice changes at a time: the
// buttons ignore presses while a press animation runs. Main thread only.

#include <memory>
#include <vector>

#include "engine/Audio.h"
#include "engine/AudioSource.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Texture2D.h"
#include "game/SfxPlayer.h"

class MenuController : public engine::Behaviour {
 public:
  engine::GameObject* MainMenu = nullptr;
  engine::GameObject* OptionsMenu = nullptr;
  engine::GameObject* NextCharBtn = nullptr;
  engine::GameObject* PrevCharBtn = nullptr;
  engine::GameObject* NextGroundBtn = nullptr;
  engine::GameObject* PrevGroundBtn = nullptr;
  engine::GameObject* NextSkyBtn = nullptr;
  engine::GameObject* PrevSkyBtn = nullptr;
  engine::Image* PlayerAvatar = nullptr;
  engine::Image* GroundAvatar = nullptr;
  engine::Image* SkyAvatar = nullptr;
  float buttonAnimationSpeed = 9.0f;
  bool canTap = true;
  std::shared_ptr<engine::AudioClip> tapSfx;
  std::vector<std::shared_ptr<engine::Texture2D>> availableAvatars;
  std::vector<std::shared_ptr<engine::Texture2D>> availableGrounds;
  std::vector<std::shared_ptr<engine::Texture2D>> availableSkys;
  int selectedAvatarIndex = 0;
  int selectedGroundIndex = 0;
  int selectedSkyIndex = 0;

  void Start() override;

  void OnClickBtnNextChar();
  void OnClickBtnPrevChar();
  void OnClickBtnNextGround();
  void OnClickBtnPrevGround();
  void OnClickBtnNextSky();
  void OnClickBtnPrevSky();
  void OnClickBtnStartGame();
  void OnClickGoToOptionBtn();
  void OnClickBackToMainMenu();
  void OnClickBackToOrvelMenu();

  void changeAvatar(int inc);
  void changeGround(int inc);
  void changeSky(int inc);
  void playSfx(const std::shared_ptr<engine::AudioClip>& clip);
  engine::Routine animateButton(engine::GameObject* button);

 private:
  void Press(void (MenuController::*change)(int), int inc, engine::GameObject* button);
  SfxPlayer sfx_;
};
