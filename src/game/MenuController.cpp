/*
 * Keeps three list indexes, shows the chosen pictures and stores each choice under its own key.
 * Start reads the stored indexes and runs them through the change methods; the arrow buttons reach
 * the same methods through Press, which locks canTap until animateButton releases it. The
 * remaining handlers switch pages or scenes.
 */
#include "game/MenuController.h"

#include <algorithm>
#include <string>

#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "game/Ease.h"
#include "game/GameLinks.h"

namespace {

constexpr const char* AVATAR_KEY = "selectedAvatar";
constexpr const char* GROUND_KEY = "selectedGround";
constexpr const char* SKY_KEY = "selectedSky";
constexpr const char* GAME_SCENE = "GameScene";
constexpr const char* HUB_SCENE = "1PrescriptionsScene";

// index + inc, wrapped at both ends of the list. An index further beyond the end (stored by a
// build with a longer list) is kept within the list instead of being read past it.
int Step(int index, int inc, std::size_t count) {
  if (count == 0) return 0;
  int n = static_cast<int>(count);
  index += inc;
  // With four entries, 3 + 1 wraps to 0 and 0 - 1 wraps to 3; a stored 9 becomes 3.
  if (index == n) return 0;
  if (index < 0) return n - 1;
  return std::min(index, n - 1);
}

void Show(engine::Image* image, const std::vector<std::shared_ptr<engine::Texture2D>>& list, int index) {
  // The index must lie within the list; callers pass what Step returned for the same list.
  if (image && !list.empty()) image->SetTexture(list[static_cast<std::size_t>(index)]);
}

}  // namespace

void MenuController::playSfx(const std::shared_ptr<engine::AudioClip>& clip) {
  sfx_.Play(*gameObject(), clip);
}

void MenuController::Start() {
  // animateButton counts scaled time, so a time scale left at 0 would keep canTap false after the
  // first press.
  engine::Time::timeScale(1.0f);
  engine::Time::fixedDeltaTime(0.02f);
  GameLinks& links = GameLinks::Get();
  // The link functions are optional: without a getter the choice starts at 0, and without a setter
  // it is not stored.
  auto read = [&links](const char* key) { return links.getSyncedInt ? links.getSyncedInt(key, 0) : 0; };
  selectedAvatarIndex = read(AVATAR_KEY);
  selectedGroundIndex = read(GROUND_KEY);
  selectedSkyIndex = read(SKY_KEY);
  // A step of 0 bounds the stored choice, shows it and writes it back. The lists must be filled by
  // now, since an empty one turns the index into 0 and stores that.
  changeAvatar(0);
  changeGround(0);
  changeSky(0);
}

void MenuController::changeAvatar(int inc) {
  selectedAvatarIndex = Step(selectedAvatarIndex, inc, availableAvatars.size());
  Show(PlayerAvatar, availableAvatars, selectedAvatarIndex);
  if (GameLinks::Get().setSyncedInt) GameLinks::Get().setSyncedInt(AVATAR_KEY, selectedAvatarIndex);
}

void MenuController::changeGround(int inc) {
  selectedGroundIndex = Step(selectedGroundIndex, inc, availableGrounds.size());
  Show(GroundAvatar, availableGrounds, selectedGroundIndex);
  if (GameLinks::Get().setSyncedInt) GameLinks::Get().setSyncedInt(GROUND_KEY, selectedGroundIndex);
}

void MenuController::changeSky(int inc) {
  selectedSkyIndex = Step(selectedSkyIndex, inc, availableSkys.size());
  Show(SkyAvatar, availableSkys, selectedSkyIndex);
  if (GameLinks::Get().setSyncedInt) GameLinks::Get().setSyncedInt(SKY_KEY, selectedSkyIndex);
}

void MenuController::Press(void (MenuController::*change)(int), int inc, engine::GameObject* button) {
  if (!canTap) return;
  // Taken before the change, so further arrow presses are dropped until the animation ends.
  canTap = false;
  playSfx(tapSfx);
  (this->*change)(inc);
  StartCoroutine(animateButton(button));
}

void MenuController::OnClickBtnNextChar() { Press(&MenuController::changeAvatar, 1, NextCharBtn); }
void MenuController::OnClickBtnPrevChar() { Press(&MenuController::changeAvatar, -1, PrevCharBtn); }
void MenuController::OnClickBtnNextGround() { Press(&MenuController::changeGround, 1, NextGroundBtn); }
void MenuController::OnClickBtnPrevGround() { Press(&MenuController::changeGround, -1, PrevGroundBtn); }
void MenuController::OnClickBtnNextSky() { Press(&MenuController::changeSky, 1, NextSkyBtn); }
void MenuController::OnClickBtnPrevSky() { Press(&MenuController::changeSky, -1, PrevSkyBtn); }

void MenuController::OnClickBtnStartGame() {
  canTap = false;
  playSfx(tapSfx);
  engine::SceneManager::LoadSceneAsync(GAME_SCENE);
}

void MenuController::OnClickGoToOptionBtn() {
  playSfx(tapSfx);
  if (MainMenu) MainMenu->SetActive(false);
  if (OptionsMenu) OptionsMenu->SetActive(true);
}

void MenuController::OnClickBackToMainMenu() {
  playSfx(tapSfx);
  if (MainMenu) MainMenu->SetActive(true);
  if (OptionsMenu) OptionsMenu->SetActive(false);
}

void MenuController::OnClickBackToOrvelMenu() {
  playSfx(tapSfx);
  if (GameLinks::Get().navigateReplace) GameLinks::Get().navigateReplace(HUB_SCENE);
}

engine::Routine MenuController::animateButton(engine::GameObject* button) {
  canTap = false;
  if (!button) {
    // Every way out has to release the lock, or the arrows would stay dead.
    canTap = true;
    co_return;
  }
  // The button may be destroyed between frames, so this weak handle is checked after each wait
  // before the button is touched.
  std::weak_ptr<engine::GameObject> held = button->weak();
  engine::Vector3 s = button->transform.localScale;
  float t = 0.0f;
  while (t <= 1.0f) {
    // At speed 9 and normal time scale each half lasts about 0.11 s.
    t += engine::Time::deltaTime() * buttonAnimationSpeed;
    // Leaves the loop rather than the coroutine, so canTap is still released below.
    if (held.expired()) break;
    button->transform.localScale.x = Ease(s.x, 1.1f * s.x, t);
    button->transform.localScale.y = Ease(s.y, 1.1f * s.y, t);
    co_await engine::NextFrame();
  }
  float r = 0.0f;
  while (r <= 1.0f) {
    r += engine::Time::deltaTime() * buttonAnimationSpeed;
    if (held.expired()) break;
    button->transform.localScale.x = Ease(1.1f * s.x, s.x, r);
    button->transform.localScale.y = Ease(1.1f * s.y, s.y, r);
    co_await engine::NextFrame();
  }
  canTap = true;
}
