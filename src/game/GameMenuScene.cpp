/*
 * Builds the game's menu scene in code: a camera, a canvas, the MenuController and two pages, of
 * which the main one shows first. Control and data run both ways between pages and controller: the
 * buttons call its handlers, and the builders store the pages, pictures and arrow buttons in its
 * fields. The controller therefore has to exist before either page is built. Positions are in the
 * 1920x1080 reference layout.
 */
#include "game/GameMenuScene.h"

#include <string>

#include "engine/AudioSource.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "game/CameraManager.h"
#include "game/CameraSize.h"
#include "game/GameScene.h"
#include "game/GameSounds.h"
#include "game/GameWidgets.h"
#include "game/HeartBeatAnimationEffect.h"
#include "game/MenuController.h"
#include "shell/ShellLook.h"
#include "shell/TextTranslator.h"

using engine::Color;
using engine::GameObject;
using gamewidgets::Button;
using gamewidgets::Label;
using gamewidgets::Panel;
using gamewidgets::Ui;
using OrvelConnect::ShellLook;

namespace {

// Keeps the order of the looks, so an index means the same choice in both lists. The entries are
// dereferenced and must not be null.
std::vector<std::shared_ptr<engine::Texture2D>> Pictures(
    const std::vector<std::shared_ptr<engine::Material>>& looks) {
  std::vector<std::shared_ptr<engine::Texture2D>> list;
  list.reserve(looks.size());
  for (const auto& m : looks) list.push_back(GameScene::Picture(*m));
  return list;
}

void BuildCamera() {
  GameObject* cameraObject = GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->backgroundColor = ShellLook::GROUND;
  cameraObject->AddComponent<CameraSize>();
  cameraObject->AddComponent<engine::AudioListener>();
  // Goes with the listener added above: it switches that listener off when another scene already
  // has one.
  cameraObject->AddComponent<CameraManager>();
}

MenuController* BuildController() {
  GameObject* menuObject = GameObject::Create("MenuController");
  menuObject->AddComponent<engine::AudioSource>();
  auto* menu = menuObject->AddComponent<MenuController>();
  menu->tapSfx = GameSounds::Tap();
  // The menu needs only the normal face; the hit face is left out.
  for (const StatusImage& face : GameScene::Avatars()) menu->availableAvatars.push_back(face.normal);
  menu->availableGrounds = Pictures(GameScene::Grounds());
  menu->availableSkys = Pictures(GameScene::Skys());
  return menu;
}

// The handlers capture the bare controller pointer, so the controller must live as long as the
// buttons do.
void BuildMainPage(GameObject* canvas, MenuController* menu) {
  GameObject* main = Ui("MainMenu", canvas, 0, 0, 1920, 1080);
  // The way back at the top left comes first in the order Tab takes.
  Button(main, "BackToHubButton", 40, 40, 96, 96, "", "art:icon-back", ShellLook::CARD,
         [menu] { menu->OnClickBackToOrvelMenu(); });
  // The button is centred: 660 plus half of 600 is 960, the middle of the layout. The options
  // button below uses the same left edge and width.
  GameObject* start =
      Button(main, "StartButton", 660, 420, 600, 140, "start-btn", nullptr, ShellLook::ACCENT, [menu] {
        menu->OnClickBtnStartGame();
      })->gameObject();
  // Set below the effect's default of 1.2 for a gentler pulse.
  start->AddComponent<HeartBeatAnimationEffect>()->intensity = 1.05f;
  Button(main, "OptionsButton", 660, 600, 600, 110, "customise-btn", nullptr, ShellLook::CARD,
         [menu] { menu->OnClickGoToOptionBtn(); });
  menu->MainMenu = main;
}

// One choice of the options page: its title, its picture and the previous and next buttons
// (light, as secondary controls beside the picture), bound to the menu's handlers of that kind.
void BuildChoiceRow(GameObject* options, MenuController* menu, const char* key, const std::string& kind,
                    float y) {
  Label(Ui(kind + "Title", options, 560, y - 90, 800, 70), key, ShellLook::TITLE_TEXT, Color::white());
  // The frame spans 760 to 1160, centred on 960. The buttons stand 64 units off on either side
  // (600 + 96 = 696 and 1160 + 64 = 1224), and y + 52 centres their 96 units on the frame's 200.
  GameObject* frame = Ui(kind + "Picture", options, 760, y, 400, 200);
  Panel(frame, ShellLook::CARD);
  auto* picture = Panel(Ui(kind + "Image", frame, 70, 10, 260, 180), Color::white());
  // The choices differ in shape: faces are 64x64, ground and sky swatches 64x40. In the 260x180
  // box a swatch fits as 260x162.5 instead of being stretched.
  picture->preserveAspect = true;
  // Both buttons start with an empty handler, since the real one depends on the kind and is added
  // in the branches below.
  engine::Button* prevButton = Button(options, "Prev" + kind + "Btn", 600, y + 52, 96, 96, "",
                                      "art:icon-previous", ShellLook::CARD, [] {});
  engine::Button* nextButton = Button(options, "Next" + kind + "Btn", 1224, y + 52, 96, 96, "",
                                      "art:icon-next", ShellLook::CARD, [] {});
  GameObject* prev = prevButton->gameObject();
  GameObject* next = nextButton->gameObject();
  // Any kind other than "Char" and "Ground" ends in the last branch. A fourth kind needs its own
  // branch, or it would overwrite the sky fields.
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

void BuildOptionsPage(GameObject* canvas, MenuController* menu) {
  GameObject* options = Ui("OptionsMenu", canvas, 0, 0, 1920, 1080);
  Button(options, "BackToMainButton", 40, 40, 96, 96, "", "art:icon-back", ShellLook::CARD,
         [menu] { menu->OnClickBackToMainMenu(); });
  // Rows are 300 units apart. The first has its title from 90 to 160 and its frame from 180 to
  // 380; the next title starts at 390, so a taller frame would run into it. The last frame ends at
  // 980, within the 1080 of the page.
  BuildChoiceRow(options, menu, "avatar-title", "Char", 180);
  BuildChoiceRow(options, menu, "ground-title", "Ground", 480);
  BuildChoiceRow(options, menu, "sky-title", "Sky", 780);
  // Hidden once it is complete, so the menu opens on the main page; the controller gets the page
  // through the field set next.
  options->SetActive(false);
  menu->OptionsMenu = options;
}

}  // namespace

// Hands over the builder under NAME, so this has to run before the scene is asked for by that
// name.
void GameMenuScene::Register() {
  engine::SceneManager::Register(NAME, [] { Build(); });
}

void GameMenuScene::Build() {
  BuildCamera();
  // A null parent makes the canvas a root object; both pages are then built beneath it.
  GameObject* canvas = Ui("MenuCanvas", nullptr, 0, 0, 1920, 1080);
  canvas->AddComponent<engine::Canvas>();
  // Must come before the pages, whose builders write into the controller and bind its handlers.
  MenuController* menu = BuildController();
  BuildMainPage(canvas, menu);
  BuildOptionsPage(canvas, menu);
}
