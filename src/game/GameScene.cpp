/*
 * Assembles the play scene from top to bottom: session recorder, camera, themed backdrops,
 * playfield, UI, round controller, player and ball. The parts find each other through raw pointers
 * that Build stores in their fields, so an object must be made before the line that hands it on,
 * and links back to earlier objects are filled in once the later one exists. The static
 * roundDifficulty carries the difficulty from one build of the scene to the next. The helpers at
 * the top supply effect factories, backdrop rectangles and the visible boot.
 */
#include "game/GameScene.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "data/GameManager.h"
#include "engine/AudioSource.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "game/BallController.h"
#include "game/CameraManager.h"
#include "game/CameraSize.h"
#include "game/HeartBeatAnimationEffect.h"
#include "game/PauseIcon.h"
#include "game/RotationScript.h"
#include "game/ScaleAnimator.h"
#include "game/TextureScroller.h"
#include "game/GameController.h"
#include "game/GameHUDScript.h"
#include "game/GameLinks.h"
#include "game/GameSounds.h"
#include "game/GameWidgets.h"
#include "game/PlayHudScript.h"
#include "game/PlayerController.h"
#include "game/Playfield.h"
#include "game/PositionSlider.h"
#include "game/UserInputManager.h"
#include "screens/setup/RobotMirrorController.h"
#include "shell/ShellLook.h"
#include "shell/TextTranslator.h"
#include "shell/ThemeManager.h"

using engine::Color;
using engine::GameObject;
using engine::Vector3;
using OrvelConnect::ShellLook;
using gamewidgets::Button;
using gamewidgets::Label;
using gamewidgets::Panel;
using gamewidgets::Ui;

namespace {

// A star burst that grows, rises and vanishes.
ObjectTemplate Burst(Color colour) {
  // A factory is returned, not an object: each call makes a fresh effect. The colour is captured
  // by value, so the factory stays usable after Burst has returned.
  return [colour]() -> GameObject* {
    GameObject* fx = GameObject::Create("effect");
    auto* star = fx->AddComponent<engine::PolygonShape>();
    for (int k = 0; k < 10; ++k) {
      // The step is a tenth of a full turn, 36 degrees. Even points lie at radius 0.12 and odd
      // ones at 0.05, so ten points draw a star with five tips, the first at angle 0.
      float a = k * 0.6283185f;
      float r = k % 2 == 0 ? 0.12f : 0.05f;
      star->points.push_back({r * std::cos(a), r * std::sin(a)});
    }
    star->color = colour;
    star->sortingOrder = 40;
    fx->transform.localScale = {1.0f, 1.0f, 1.0f};
    fx->AddComponent<ScaleAnimator>();
    return fx;
  };
}

ObjectTemplate GoalBurst() {
  return []() -> GameObject* {
    // The second pair of parentheses runs the factory at once. The text is then added to the same
    // object as the star, so both share one transform, and its order of 41 puts it over the star's
    // 40.
    GameObject* fx = Burst(Color::FromRgba32(255, 215, 60))();
    auto* plus = fx->AddComponent<engine::TextMesh>();
    plus->text = "+1";
    plus->characterSize = 0.3f;
    plus->color = Color::white();
    plus->sortingOrder = 41;
    return fx;
  };
}

// Makes a strip 40 units wide at depth 2 and leaves its colour unset. The sorting order decides
// the layering: sky at -20, stadium at -19, and the field at 30, in front of the boot at 17.
engine::RectShape* Backdrop(const std::string& name, float y, float height, int order) {
  GameObject* go = GameObject::Create(name);
  go->transform.position = {0.0f, y, 2.0f};
  auto* rect = go->AddComponent<engine::RectShape>();
  rect->size = {40.0f, height};
  rect->sortingOrder = order;
  return rect;
}

// Draws the shoe in the side view: the kick's progress is read from the shoe's pose (its x scale
// grows from 1 to 2 during the kick) and shown as the boot swinging forward and up.
class BootFigure : public engine::Behaviour {
 public:
  // Assigned after the component is added; while it is null, LateUpdate leaves the boot where it
  // is.
  GameObject* shoe = nullptr;
  void LateUpdate() override {
    if (!shoe) return;
    // The clamp holds the boot in its rest or end pose when the scale leaves the range 1 to 2. A
    // scale of 1.5 gives u = 0.5, which puts the boot at (0.25, 0.175) turned by 17.5 degrees. The
    // pose is computed afresh from u each time, so no error builds up over frames.
    float u = std::clamp(shoe->transform.localScale.x - 1.0f, 0.0f, 1.0f);
    transform().position = {0.5f * u, 0.05f + 0.25f * u, 0.0f};
    transform().rotation = engine::Quaternion::Euler(0.0f, 0.0f, 35.0f * u);
  }
};

}  // namespace

void GameScene::Register() { engine::SceneManager::Register(NAME, [] { Build(); }); }

void GameScene::Build() {
  GameLinks& links = GameLinks::Get();
  // The round's session recorder; one made before the round (with its difficulty) stays. A
  // reloaded round keeps the difficulty of the round before it.
  if (!OrvelConnect::GameManager::instance) {
    auto* recorder = GameObject::Create("GameManager")->AddComponent<OrvelConnect::GameManager>();
    // A difficulty the new recorder already has wins over the remembered one.
    if (recorder->difficulty.empty()) recorder->difficulty = roundDifficulty;
  }
  // This copies the other way, from the recorder to the static, so a recorder made before the
  // scene also sets the difficulty for later builds. An empty value never overwrites a remembered
  // one.
  if (OrvelConnect::GameManager::instance && !OrvelConnect::GameManager::instance->difficulty.empty())
    roundDifficulty = OrvelConnect::GameManager::instance->difficulty;
  // Without a getSyncedInt hook every key reads as 0, which selects the first entry of a list.
  auto synced = [&links](const char* key) { return links.getSyncedInt ? links.getSyncedInt(key, 0) : 0; };

  GameObject* cameraObject = GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  cameraObject->transform.position = {0.0f, 0.0f, -10.0f};
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->backgroundColor = Color::FromRgba32(120, 190, 240);
  cameraObject->AddComponent<CameraSize>();
  cameraObject->AddComponent<engine::AudioListener>();
  cameraObject->AddComponent<CameraManager>();

  // The theme manager dresses sky, stadium and ground with the player's choice when it starts.
  int sky = OrvelConnect::ThemeManager::Clamp(synced("selectedSky"), Skys().size());
  engine::RectShape* skyMesh = Backdrop("SkyMesh", 3.0f, 14.0f, -20);
  skyMesh->gameObject()->AddComponent<TextureScroller>();
  engine::RectShape* stadium = Backdrop("StadiuMesh", -1.1f, 3.6f, -19);
  // The fans run from x = -19 to -19 + 39 * 0.95 = 18.05, inside the 40-wide stadium strip. k % 3
  // places them in three rows at -0.6, 0.1 and 0.8, relative to the stadium they are children of.
  for (int k = 0; k < 40; ++k) {
    GameObject* fan = GameObject::Create("Fan", stadium->gameObject());
    fan->transform.position = {-19.0f + k * 0.95f, (k % 3) * 0.7f - 0.6f, 0.0f};
    auto* head = fan->AddComponent<engine::CircleShape>();
    head->radius = 0.18f;
    // The share of white cycles through 0.25, 0.35, 0.45 and 0.55. As this cycle has four steps
    // and the rows have three, neighbours in a row differ in shade.
    head->color = Color::Lerp(Stadiums()[sky]->color, Color::white(), 0.25f + 0.1f * (k % 4));
    head->sortingOrder = -18;
    // Every fifth fan pulses, eight of the forty.
    if (k % 5 == 0) fan->AddComponent<HeartBeatAnimationEffect>()->intensity = 1.3f;
  }
  // Half of the height of 4 is subtracted, so the upper edge of the strip lies exactly at
  // GROUND_TOP. A new height needs a new offset.
  engine::RectShape* fieldMesh = Backdrop("FieldMesh", Playfield::GROUND_TOP - 2.0f, 4.0f, 30);
  auto* theme = GameObject::Create("ThemeManager")->AddComponent<OrvelConnect::ThemeManager>();
  theme->FieldMesh = fieldMesh;
  theme->SkyMesh = skyMesh;
  theme->StadiuMesh = stadium;
  theme->availableGrounds = Grounds();
  theme->availableSkys = Skys();
  theme->availableStadium = Stadiums();

  Playfield::CreatePhysics();
  Playfield::CreateField();
  Playfield::CreateMiddlePole();

  // --- UI ---
  GameObject* canvas = Ui("GameCanvas", nullptr, 0, 0, 1920, 1080);
  canvas->AddComponent<engine::Canvas>()->sortingOrder = 1;

  GameObject* sliderObject = Ui("PositionSlider", canvas, 460, 960, 1000, 64);
  GameObject* background = Ui("Background", sliderObject, 0, 0, 1000, 64);
  auto* backgroundImage = Panel(background, Color::white());
  auto* slider = sliderObject->AddComponent<engine::Slider>();
  // The slider displays a position and takes no input from the pointer.
  slider->interactable = false;
  auto* positionSlider = sliderObject->AddComponent<PositionSlider>();
  positionSlider->positionSlider = slider;
  positionSlider->sliderBackground = backgroundImage;
  positionSlider->startMarker = Ui("StartMarker", sliderObject, 0, 0, 12, 64);
  Panel(positionSlider->startMarker, ShellLook::INK);
  positionSlider->endMarker = Ui("EndMarker", sliderObject, 0, 0, 12, 64);
  Panel(positionSlider->endMarker, ShellLook::INK);
  // The handle starts in the middle: (1000 - 40) / 2 = 480. It is 80 high on a 64-high bar, so it
  // sticks out by 8 above and below.
  positionSlider->handle = Ui("Handle", sliderObject, 480, -8, 40, 80);
  Panel(positionSlider->handle, ShellLook::ACCENT, "circle")->raycastTarget = false;
  // Despite their names, ShootText and DirectionText show icons, an arrow and a check mark. They
  // stand 20 units off the right and left ends of the slider and start hidden.
  positionSlider->ShootText = Ui("ShootText", canvas, 1480, 940, 100, 100);
  Panel(positionSlider->ShootText, ShellLook::ACCENT, "arrow-up");
  positionSlider->ShootText->SetActive(false);
  positionSlider->DirectionText = Ui("DirectionText", canvas, 340, 940, 100, 100);
  Panel(positionSlider->DirectionText, Color::FromRgba32(60, 170, 90), "check");
  positionSlider->DirectionText->SetActive(false);

  GameObject* robot = Ui("RobotMirrorView", canvas, 40, 600, 320, 320);
  Panel(robot, Color(1, 1, 1, 0.85f));
  // The robot figure mirrors the movement along the slider while its view is shown.
  OrvelConnect::RobotMirrorController::AddToView(robot, slider);

  GameObject* startTextObject = Ui("StartText", canvas, 760, 300, 400, 400);
  engine::Text* startText = Label(startTextObject, "", 260, ShellLook::ACCENT);
  startTextObject->AddComponent<engine::AudioSource>()->clip = GameSounds::CountDown();
  startTextObject->SetActive(false);

  GameObject* hud = Ui("PlayHud", canvas, 0, 0, 1920, 1080);
  auto* hudScript = hud->AddComponent<GameHUDScript>();
  hud->AddComponent<PlayHudScript>();

  GameObject* inputObject = GameObject::Create("UserInputManager");
  // Created ahead of the buttons because their handlers capture this pointer by value; the
  // component must therefore live as long as they do. Its fields are filled in as the widgets
  // appear, and gameController follows only after the round controller has been made.
  auto* input = inputObject->AddComponent<UserInputManager>();
  input->StartText = startText;

  GameObject* gameMenu = Ui("GameMenu", canvas, 0, 0, 1920, 1080);
  input->GameMenu = gameMenu;
  Button(gameMenu, "PauseButton", 1784, 40, 96, 96, "", "pause", ShellLook::CARD, [input] { input->OnClickPause(); });
  // The positions screen opens over the paused game; back from it, the pause panel resumes.
  Button(gameMenu, "PositionsButton", 1380, 40, 380, 96, "positions-btn", nullptr, ShellLook::CARD, [input] {
    input->OnClickPause();
    input->PositionSettings();
  });
  // No icon is passed, because the button carries two of its own. Both fill the same centred
  // square (16 + 64 + 16 = 96), so showing them together would draw the check over the cross.
  GameObject* soundButton = Button(gameMenu, "SoundButton", 1256, 40, 96, 96, "", nullptr, ShellLook::CARD,
                                   [input] { input->AudioToggelChange(); })->gameObject();
  input->MusicOn = Ui("MusicOn", soundButton, 16, 16, 64, 64);
  Panel(input->MusicOn, ShellLook::INK, "check");
  input->MusicOff = Ui("MusicOff", soundButton, 16, 16, 64, 64);
  Panel(input->MusicOff, ShellLook::QUIET, "cross");
  GameObject* toggleObject = Ui("LimbsToggle", gameMenu, 40, 480, 320, 96);
  Panel(toggleObject, ShellLook::CARD);
  auto* toggle = toggleObject->AddComponent<engine::Toggle>();
  Label(Ui("LimbsLabel", toggleObject, 0, 0, 320, 96), "robot-mirror-toggle", 28);
  toggle->onValueChanged.AddListener([input](bool on) { input->RobotMirrorToggleChange(on); });
  input->limbsToggle = toggle;
  input->robotImage = robot;

  GameObject* pause = Ui("PausePlane", canvas, 0, 0, 1920, 1080);
  Panel(pause, ShellLook::SCRIM, "rect");
  // The card is centred on the canvas: 660 + 600 + 660 = 1920 across and 200 + 680 + 200 = 1080
  // down. Its buttons are 480 wide with 60 on either side, so a new card width means new offsets
  // for them.
  GameObject* card = Ui("PauseCard", pause, 660, 200, 600, 680);
  Panel(card, ShellLook::CARD);
  Label(Ui("PauseTitle", card, 0, 30, 600, 80), "pause-title", ShellLook::TITLE_TEXT);
  Button(card, "ResumeButton", 60, 140, 480, 110, "resume-btn", nullptr, ShellLook::ACCENT,
         [input] { input->OnClickResume(); });
  // Unlike PositionsButton, this calls PositionSettings alone, since the pause panel is already up
  // when it can be pressed.
  Button(card, "PausePositionsButton", 60, 280, 480, 96, "positions-btn", nullptr, Color::white(),
         [input] { input->PositionSettings(); });
  Button(card, "CustomiseButton", 60, 400, 480, 96, "avatar-title", nullptr, Color::white(),
         [input] { input->OnClickCustomise(); });
  Button(card, "MenuButton", 60, 520, 480, 96, "menu-btn", nullptr, Color::white(),
         [input] { input->OnClickMenu(); });
  // Both scripts hold the same object, so a change of its visibility by one is seen by the other.
  input->pausePlane = pause;
  hudScript->PauseUI = pause;

  GameObject* finish = Ui("GameFinishPlane", canvas, 0, 0, 1920, 1080);
  Panel(finish, ShellLook::SCRIM, "rect");
  GameObject* finishCard = Ui("FinishCard", finish, 610, 180, 700, 720);
  Panel(finishCard, ShellLook::CARD);
  Label(Ui("FinishTitle", finishCard, 0, 30, 700, 90), "game-over-title", ShellLook::TITLE_TEXT);
  Label(Ui("RoundScoreLabel", finishCard, 60, 150, 400, 90), "goals-title", ShellLook::BODY_TEXT)->alignment =
      engine::TextAnchor::MiddleLeft;
  engine::Text* roundScore = Label(Ui("RoundScore", finishCard, 460, 150, 180, 90), "", 72, ShellLook::ACCENT);
  Label(Ui("BestScoreLabel", finishCard, 60, 260, 400, 90), "best-scores-title", ShellLook::BODY_TEXT)->alignment =
      engine::TextAnchor::MiddleLeft;
  engine::Text* bestScore = Label(Ui("BestScore", finishCard, 460, 260, 180, 90), "", 72, ShellLook::INK);
  // Circle, number, tick sound and heartbeat sit on one object, so the pulse scales the number
  // together with the circle.
  GameObject* timerObject = Ui("RestartTimer", finishCard, 250, 360, 200, 200);
  Panel(timerObject, ShellLook::ACCENT, "circle");
  input->RestartTimer = Label(timerObject, "", 96, ShellLook::ON_ACCENT);
  input->RestartCounterAudio = timerObject->AddComponent<engine::AudioSource>();
  input->RestartCounterAudio->clip = GameSounds::RestartTick();
  timerObject->AddComponent<HeartBeatAnimationEffect>()->intensity = 1.08f;
  // The way out while the next round counts down: the game menu, and from there the hub. The
  // round's result is already sent, so leaving records nothing more.
  Button(finishCard, "FinishMenuButton", 110, 592, 480, 96, "finish-menu-btn", nullptr, Color::white(),
         [input] { input->OnClickCustomise(); });

  // --- Round and players ---
  GameObject* gcObject = GameObject::Create("GameController");
  gcObject->tag = "GameController";
  gcObject->AddComponent<engine::AudioSource>();
  auto* gc = gcObject->AddComponent<GameController>();
  gc->availablePoles = Playfield::PoleTemplates();
  gc->startWistle = GameSounds::StartWhistle();
  gc->endWistle = GameSounds::EndWhistle();
  gc->userInputManager = input;
  gc->GameFinishPlane = finish;
  gc->hudPlayerRoundScore = roundScore;
  gc->hudPlayerBestScore = bestScore;
  // Controller and input manager point at each other; this closes the loop that the
  // userInputManager line opened.
  input->gameController = gc;
  // Makes a score text in the world, not on the canvas, with a half-transparent black copy behind
  // it as a drop shadow. The copy is a child, shifted by 0.06 and one sorting step lower (49 under
  // 50). Only the front text is returned; the copy is found by its name, for example
  // GoalsTextShade.
  auto scoreText = [](const char* name, float x, Color colour) {
    GameObject* go = GameObject::Create(name);
    go->transform.position = {x, 3.9f, 0.0f};
    auto* text = go->AddComponent<engine::TextMesh>();
    text->characterSize = 1.0f;
    text->color = colour;
    text->sortingOrder = 50;
    GameObject* shade = GameObject::Create(std::string(name) + "Shade", go);
    shade->transform.position = {0.06f, -0.06f, 0.1f};
    auto* depth = shade->AddComponent<engine::TextMesh>();
    depth->characterSize = 1.0f;
    depth->color = Color(0, 0, 0, 0.45f);
    depth->sortingOrder = 49;
    return text;
  };
  gc->hudPlayerGoals = scoreText("GoalsText", -1.5f, Color::FromRgba32(255, 215, 60));
  gc->hudPlayerAvailableBalls = scoreText("BallsText", 1.5f, Color::white());
  GameObject* ballIcon = GameObject::Create("BallsIcon", gc->hudPlayerAvailableBalls->gameObject());
  // Relative to the text, so the icon's centre is at 1.5 - 0.9 = 0.6 in the world.
  ballIcon->transform.position = {-0.9f, 0.0f, 0.0f};
  auto* icon = ballIcon->AddComponent<engine::CircleShape>();
  icon->radius = 0.3f;
  icon->color = Color::FromRgba32(245, 140, 50);
  icon->sortingOrder = 50;

  GameObject* playerObject = Playfield::CreatePlayer();
  auto* player = playerObject->AddComponent<PlayerController>();
  player->availableAvatars = Avatars();
  player->Slider = positionSlider;
  player->myHead = playerObject->FindChild("Head");
  // The path has to match the child names that CreatePlayer gives. The shoe must be found, because
  // its parent is read straight away for the boot.
  player->myShoe = playerObject->FindChild("Feet/Shoe");
  // The shoe's own flat scale is a mesh's; a boot beside it shows the kick.
  GameObject* boot = GameObject::Create("Boot", player->myShoe->parent());
  boot->AddComponent<BootFigure>()->shoe = player->myShoe;
  auto* bootShape = boot->AddComponent<engine::RectShape>();
  bootShape->size = {0.6f, 0.25f};
  bootShape->cornerRadius = 0.1f;
  bootShape->color = Color::FromRgba32(240, 240, 245);
  bootShape->sortingOrder = 17;

  GameObject* ballObject = Playfield::CreateBall();
  auto* ball = ballObject->AddComponent<BallController>();
  ball->Slider = positionSlider;
  ball->ballArrowPivot = ballObject->FindChild("ArrowPivot");
  ball->goal = GameSounds::Goal();
  ball->ballHitGround = GameSounds::GroundHit();
  ball->ballHitMiddlePole = GameSounds::PoleHit();
  ball->ballHitPlayer = GameSounds::Kick();
  // The ball keeps the factories, so no effect object exists until one of them is called.
  ball->hitEffect = Burst(Color(1.0f, 1.0f, 1.0f, 0.75f));
  ball->goalGfx = GoalBurst();
  // The shadow is an object of its own, so it does not inherit the ball's motion or spin. Its
  // order of 31 draws it just over the field at 30.
  GameObject* shadow = GameObject::Create("BallShadow");
  auto* shade = shadow->AddComponent<engine::CircleShape>();
  shade->radius = 0.3f;
  shade->color = Color(0, 0, 0, 0.3f);
  shade->sortingOrder = 31;
  ball->ballShadow = shadow;
  gc->ball = ballObject;
}
