/*
 * Builds the menu scene in code when the scene manager runs the builder registered under NAME.
 * Build makes the camera and a decorative ball, then a canvas, the MenuController and two
 * full-size pages. The controller has to exist before the widgets, because their click handlers
 * capture its raw pointer. In return it receives the pages, pictures and arrow buttons it works
 * on, and picture lists taken from GameScene.
 */
#include "game/GameMenuScene.h"

#include <string>

#include "engine/AudioSource.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "game/CameraManager.h"
#include "game/CameraSize.h"
#include "game/HeartBeatAnimationEffect.h"
#include "game/PauseIcon.h"
#include "game/RotationScript.h"
#include "game/ScaleAnimator.h"
#include "game/TextureScroller.h"
#include "game/GameScene.h"
#include "game/GameSounds.h"
#include "game/GameWidgets.h"
#include "game/MenuController.h"
#include "shell/ShellLook.h"
#include "shell/TextTranslator.h"

using engine::Color;
using engine::GameObject;
using OrvelConnect::ShellLook;
using gamewidgets::Button;
using gamewidgets::Label;
using gamewidgets::Panel;
using gamewidgets::Ui;

namespace {

// Keeps the order of the input, so index i of the result is the picture of look i. Each entry is
// dereferenced, so the list must not hold a null material.
std::vector<std::shared_ptr<engine::Texture2D>> Pictures(const std::vector<std::shared_ptr<engine::Material>>& looks) {
  std::vector<std::shared_ptr<engine::Texture2D>> list;
  for (const auto& m : looks) list.push_back(GameScene::Picture(*m));
  return list;
}

}  // namespace

void GameMenuScene::Register() { engine::SceneManager::Register(NAME, [] { Build(); }); }

void GameMenuScene::Build() {
  GameObject* cameraObject = GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->backgroundColor = ShellLook::GROUND;
  cameraObject->AddComponent<CameraSize>();
  cameraObject->AddComponent<engine::AudioListener>();
  cameraObject->AddComponent<CameraManager>();
  // A ball that turns slowly behind the menu.
  GameObject* ball = GameObject::Create("MenuBall");
  ball->transform.position = {5.5f, -1.0f, 0.0f};
  auto* disc = ball->AddComponent<engine::CircleShape>();
  disc->radius = 1.6f;
  disc->color = Color::FromRgba32(245, 140, 50);
  auto* seam = ball->AddComponent<engine::LineShape>();
  // A plain disc looks the same at every angle, so this line is what makes the turning visible. It
  // spans the full diameter, from -1.6 to 1.6, and has to change together with the radius.
  seam->points = {{-1.6f, 0.0f}, {1.6f, 0.0f}};
  seam->width = 0.12f;
  seam->color = Color::FromRgba32(90, 40, 20);
  seam->sortingOrder = 1;
  ball->AddComponent<RotationScript>()->speed = 30.0f;

  GameObject* canvas = Ui("MenuCanvas", nullptr, 0, 0, 1920, 1080);
  canvas->AddComponent<engine::Canvas>();
  GameObject* menuObject = GameObject::Create("MenuController");
  menuObject->AddComponent<engine::AudioSource>();
  auto* menu = menuObject->AddComponent<MenuController>();
  menu->tapSfx = GameSounds::Tap();
  // The order of Avatars() is kept, so a position in this list means the same avatar as in the
  // list GameScene gives its player.
  for (const StatusImage& face : GameScene::Avatars()) menu->availableAvatars.push_back(face.normal);
  menu->availableGrounds = Pictures(GameScene::Grounds());
  menu->availableSkys = Pictures(GameScene::Skys());

  GameObject* main = Ui("MainMenu", canvas, 0, 0, 1920, 1080);
  GameObject* start = Button(main, "StartButton", 660, 420, 600, 140, "start-btn", nullptr, ShellLook::ACCENT,
                             [menu] { menu->OnClickBtnStartGame(); })->gameObject();
  start->AddComponent<HeartBeatAnimationEffect>()->intensity = 1.05f;
  Button(main, "OptionsButton", 660, 600, 600, 110, "avatar-title", nullptr, ShellLook::CARD,
         [menu] { menu->OnClickGoToOptionBtn(); });
  Button(main, "BackToHubButton", 40, 40, 96, 96, "", "arrow-left", ShellLook::CARD,
         [menu] { menu->OnClickBackToOrvelMenu(); });
  menu->MainMenu = main;

  GameObject* options = Ui("OptionsMenu", canvas, 0, 0, 1920, 1080);
  Button(options, "BackToMainButton", 40, 40, 96, 96, "", "arrow-left", ShellLook::CARD,
         [menu] { menu->OnClickBackToMainMenu(); });
  struct Row {
    const char* key;
    const char* name;
    float y;
  };
  // y is the top of the picture frame. The title sits 90 above it and is 70 high, so the Ground
  // title covers 390 to 460, just below the Char frame, which ends at 180 + 200 = 380.
  const Row rows[3] = {{"avatar-title", "Char", 180}, {"ground-title", "Ground", 480}, {"sky-title", "Sky", 780}};
  for (const Row& row : rows) {
    // The name does two jobs: it forms the object names, such as PrevCharBtn, and picks the branch
    // below. A name that is neither Char nor Ground is wired as the sky.
    std::string kind = row.name;
    Label(Ui(kind + "Title", options, 560, row.y - 90, 800, 70), row.key, ShellLook::TITLE_TEXT, Color::white());
    GameObject* frame = Ui(kind + "Picture", options, 760, row.y, 400, 200);
    Panel(frame, ShellLook::CARD);
    auto* picture = Panel(Ui(kind + "Image", frame, 100, 10, 200, 180), Color::white());
    picture->preserveAspect = true;
    // The arrow is centred on the 200-high frame (52 + 96 + 52). Which handler fits depends on the
    // row, so both arrows get an empty one here and their real listener further down.
    GameObject* prev = Button(options, "Prev" + kind + "Btn", 600, row.y + 52, 96, 96, "", "arrow-left",
                              ShellLook::ACCENT, [] {})->gameObject();
    GameObject* next = Button(options, "Next" + kind + "Btn", 1224, row.y + 52, 96, 96, "", "arrow-right",
                              ShellLook::ACCENT, [] {})->gameObject();
    auto* prevButton = prev->GetComponent<engine::Button>();
    auto* nextButton = next->GetComponent<engine::Button>();
    if (kind == "Char") {
      menu->PlayerAvatar = picture, menu->PrevCharBtn = prev, menu->NextCharBtn = next;
      prevButton->onClick.AddListener([menu] { menu->OnClickBtnPrevChar(); });
      nextButton->onClick.AddListener([menu] { menu->OnClickBtnNextChar(); });
    } else if (kind == "Ground") {
      menu->GroundAvatar = picture, menu->PrevGroundBtn = prev, menu->NextGroundBtn = next;
      prevButton->onClick.AddListener([menu] { menu->OnClickBtnPrevGround(); });
      nextButton->onClick.AddListener([menu] { menu->OnClickBtnNextGround(); });
    } else {
      menu->SkyAvatar = picture, menu->PrevSkyBtn = prev, menu->NextSkyBtn = next;
      prevButton->onClick.AddListener([menu] { menu->OnClickBtnPrevSky(); });
      nextButton->onClick.AddListener([menu] { menu->OnClickBtnNextSky(); });
    }
  }
  // Both pages cover the same 1920 by 1080 area, so one of them has to start hidden; the scene
  // opens on the main page.
  options->SetActive(false);
  menu->OptionsMenu = options;
}
