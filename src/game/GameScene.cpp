#include "game/GameScene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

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
#include "game/GameController.h"
#include "game/GameHUDScript.h"
#include "game/GameLinks.h"
#include "game/GameSounds.h"
#include "game/GameWidgets.h"
#include "game/HeartBeatAnimationEffect.h"
#include "game/PlayHudScript.h"
#include "game/PlayerController.h"
#include "game/Playfield.h"
#include "game/PositionSlider.h"
#include "game/ScaleAnimator.h"
#include "game/SceneLife.h"
#include "game/TextureScroller.h"
#include "game/UserInputManager.h"
#include "screens/setup/RobotMirrorController.h"
#include "shell/ResultsWaitingLabel.h"
#include "shell/ShellLook.h"
#include "shell/TextTranslator.h"
#include "shell/ThemeManager.h"

using engine::Color;
using engine::GameObject;
using engine::Vector3;
using gamewidgets::Button;
using gamewidgets::Label;
using gamewidgets::Panel;
using gamewidgets::Ui;
using OrvelConnect::ShellLook;

namespace {

// A star burst that grows, rises and vanishes.
ObjectTemplate Burst(Color colour) {
  return [colour]() -> GameObject* {
    GameObject* fx = GameObject::Create("effect");
    auto* star = fx->AddComponent<engine::PolygonShape>();
    for (int k = 0; k < 10; ++k) {
      float a = k * 0.6283185f;
      float r = k % 2 == 0 ? 0.12f : 0.05f;
      star->points.emplace_back(r * std::cos(a), r * std::sin(a));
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

void GameScene::Register() {
  engine::SceneManager::Register(NAME, [] { Build(); });
}

namespace {

// The canvas rectangle of the moving figure's corner: above the player, left of the ball's
// flight, below the switch that shows it.
constexpr float MIRROR_X = 40, MIRROR_Y = 152, MIRROR_SIZE = 300;
// The scores' height in the world: in the sky between the top corners' controls.
constexpr float SCORE_Y = Playfield::CAMERA_Y + 3.9f;

void BuildCamera() {
  GameObject* cameraObject = GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  cameraObject->transform.position = {0.0f, Playfield::CAMERA_Y, -10.0f};
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->backgroundColor = Color::FromRgba32(120, 190, 240);
  cameraObject->AddComponent<CameraSize>();
  cameraObject->AddComponent<engine::AudioListener>();
  cameraObject->AddComponent<CameraManager>();
}

// The stands over the stadium's wall (3.6 high, centred on the object): a roof edge, three tiers
// with a light rail at each step and a crowd of drawn fans on them, a few of them swaying,
// and the advertising boards along the field. Flat shapes of the stadium's colour and small
// pictures, so that the wall costs little to draw.
void BuildStands(GameObject* stadium, int sky) {
  const Color wall = GameScene::Stadiums()[static_cast<std::size_t>(sky)]->color;
  auto strip = [stadium](const char* name, float y, float height, Color colour, int order) {
    GameObject* go = GameObject::Create(name, stadium);
    go->transform.position = {0.0f, y, 0.0f};
    auto* rect = go->AddComponent<engine::RectShape>();
    rect->size = {40.0f, height};
    rect->color = colour;
    rect->sortingOrder = order;
    return rect;
  };
  strip("StandsRoof", 1.68f, 0.24f, Color::Lerp(wall, Color::black(), 0.35f), -18);
  strip("StandsRoofEdge", 1.53f, 0.06f, Color::Lerp(wall, Color::white(), 0.3f), -18);
  // Fans sit on the tiers; the nearer (lower) tiers are drawn over the ones behind.
  const float rows[3] = {0.5f, -0.15f, -0.8f};
  for (int row = 0; row < 3; ++row)
    strip("StandsRail", rows[row] - 0.28f, 0.07f, Color::Lerp(wall, Color::white(), 0.28f), -18 + row);
  // Fans under the night sky are in the floodlights' shade; at sunset in its warm light.
  const Color light = sky == 2   ? Color(0.62f, 0.66f, 0.8f)
                      : sky == 1 ? Color(1.0f, 0.9f, 0.85f)
                                 : Color::white();
  // Only where the view reaches (a little beyond its sides, for the sway). The front row are
  // drawn fans, each a square of 4/9 of a unit (48 pixels at 1080 lines, 32 at 720) so that its
  // picture is drawn at the size it was rasterised at; the rows behind, further away, are simple
  // heads and shoulders in the same colours, which cost far less to draw than pictures.
  constexpr float FAN = 4.0f / 9.0f;
  const Color shirts[4] = {Color::FromRgba32(229, 83, 61), Color::FromRgba32(242, 182, 50),
                           Color::FromRgba32(63, 157, 106), Color::FromRgba32(79, 127, 216)};
  const Color skins[4] = {Color::FromRgba32(241, 207, 174), Color::FromRgba32(141, 90, 59),
                          Color::FromRgba32(217, 167, 126), Color::FromRgba32(197, 140, 99)};
  auto lit = [&light](Color c, float shade) {
    return Color(c.r * light.r * shade, c.g * light.g * shade, c.b * light.b * shade, 1.0f);
  };
  for (int k = 0; k < 66; ++k) {
    const int row = k % 3;
    const int column = k / 3;
    // Neighbours, in a row and across rows, differ.
    const int kind = (column * 3 + row * 2 + column / 4) % 4;
    GameObject* fan = GameObject::Create("Fan", stadium);
    fan->transform.position = {-9.7f + static_cast<float>(column) * 0.9f + 0.3f * static_cast<float>(row),
                               rows[row], 0.0f};
    if (row == 2) {
      auto* picture = fan->AddComponent<engine::SpriteRenderer>();
      picture->sprite = engine::Sprite::Shape("art:fan-" + std::to_string(kind));
      picture->size = {FAN, FAN};
      picture->color = light;
      picture->sortingOrder = -16;
    } else {
      const float shade = row == 0 ? 0.8f : 0.9f;
      auto* shoulders = fan->AddComponent<engine::RectShape>();
      shoulders->size = {0.36f, 0.17f};
      shoulders->color = lit(shirts[kind], shade);
      shoulders->sortingOrder = -18 + row;
      GameObject* headObject = GameObject::Create("FanHead", fan);
      headObject->transform.position = {0.0f, 0.17f, 0.0f};
      auto* head = headObject->AddComponent<engine::CircleShape>();
      head->radius = 0.1f;
      head->color = lit(skins[(kind + column) % 4], shade);
      head->sortingOrder = -18 + row;
    }
    // A few sway; their size stays, so their pictures are never drawn again.
    if (k % 4 == 1) fan->AddComponent<Sway>()->phase = 0.13f * static_cast<float>(k % 7);
  }
  // The boards: panels of two colours in turn, a pale line along their top.
  const Color boards[2] = {Color::Lerp(ShellLook::ACCENT, wall, 0.25f),
                           Color::Lerp(ShellLook::GROUND, wall, 0.3f)};
  for (int k = 0; k < 14; ++k) {
    GameObject* board = GameObject::Create("Board", stadium);
    board->transform.position = {-19.5f + 3.0f * static_cast<float>(k), -1.6f, 0.0f};
    auto* rect = board->AddComponent<engine::RectShape>();
    rect->size = {3.0f, 0.4f};
    rect->color = boards[k % 2];
    rect->sortingOrder = -15;
  }
  strip("BoardsEdge", -1.38f, 0.05f, Color::Lerp(wall, Color::white(), 0.6f), -15);
}

// The ground's own marks over its bands, in the visible strip under the field's top: the boards'
// soft shadow, and mown stripes with a touch line on grass, a touch line on clay, the boards'
// seams on parquet. Flat boxes, cheap to fill.
void BuildGroundMarks(int ground) {
  const Color base = GameScene::Grounds()[static_cast<std::size_t>(ground)]->color;
  GameObject* marks = GameObject::Create("GroundMarks");
  auto box = [marks](float x, float y, float width, float height, Color colour) {
    GameObject* go = GameObject::Create("GroundMark", marks);
    go->transform.position = {x, y, 0.0f};
    auto* rect = go->AddComponent<engine::RectShape>();
    rect->size = {width, height};
    rect->color = colour;
    rect->sortingOrder = 31;
  };
  constexpr float TOP = Playfield::GROUND_TOP;
  const float reach = Playfield::VIEW_HALF_WIDTH + 1.0f;
  if (ground == 0)
    for (int k = 0; k < 12; k += 2)
      box(-reach + 0.8f + 1.6f * static_cast<float>(k), TOP - 0.8f, 1.6f, 1.6f,
          Color::Lerp(base, Color::white(), 0.06f));
  if (ground == 2) {
    const Color seam = Color::Lerp(base, Color::black(), 0.22f);
    for (int row = 0; row < 4; ++row) {
      const float y = TOP - 0.3f * static_cast<float>(row + 1);
      box(0.0f, y, 2 * reach, 0.03f, seam);
      for (float x = -reach + 0.7f * static_cast<float>(row % 2); x < reach; x += 1.4f)
        box(x, y + 0.15f, 0.03f, 0.3f, seam);
    }
  }
  box(0.0f, TOP - 0.06f, 2 * reach, 0.12f, Color::Lerp(base, Color::black(), 0.18f));
  if (ground != 2) box(0.0f, TOP - 0.3f, 2 * reach, 0.05f, Color::Lerp(base, Color::white(), 0.7f));
}

// Sky, stadium with its crowd and ground, dressed by the theme manager with the stored choice.
void BuildBackdrop(int sky, int ground) {
  // The sky reaches the top of the view; bands of its colour, lighter high up.
  engine::RectShape* skyMesh = Backdrop("SkyMesh", 4.0f, 16.0f, -20);
  skyMesh->gameObject()->AddComponent<TextureScroller>();
  auto* skyBands = skyMesh->gameObject()->AddComponent<GradientBands>();
  skyBands->lighter = 0.22f;
  skyBands->bands = 24;
  // Clouds drift slowly across, at different heights and speeds, under the scores.
  const float clouds[4][3] = {
      {-7.0f, 3.3f, 0.16f}, {-1.0f, 2.5f, 0.1f}, {4.0f, 3.6f, 0.13f}, {9.0f, 2.8f, 0.08f}};
  for (const auto& c : clouds) {
    GameObject* cloud = GameObject::Create("Cloud");
    cloud->transform.position = {c[0], c[1], 1.0f};
    auto* picture = cloud->AddComponent<engine::SpriteRenderer>();
    picture->sprite = engine::Sprite::Shape("art:cloud");
    picture->size = {2.75f, 1.2f};
    picture->color = Color(1, 1, 1, sky == 2 ? 0.25f : 0.9f);  // faint at night
    picture->sortingOrder = -19;
    auto* drift = cloud->AddComponent<Drift>();
    drift->speed = c[2];
    drift->fromX = -Playfield::VIEW_HALF_WIDTH - 2.0f;
    drift->toX = Playfield::VIEW_HALF_WIDTH + 2.0f;
  }
  engine::RectShape* stadium = Backdrop("StadiuMesh", -1.1f, 3.6f, -19);
  stadium->gameObject()->AddComponent<GradientBands>()->darker = 0.2f;
  BuildStands(stadium->gameObject(), sky);
  engine::RectShape* fieldMesh = Backdrop("FieldMesh", Playfield::GROUND_TOP - 2.0f, 4.0f, 30);
  fieldMesh->gameObject()->AddComponent<GradientBands>()->lighter = 0.1f;
  BuildGroundMarks(ground);
  auto* theme = GameObject::Create("ThemeManager")->AddComponent<OrvelConnect::ThemeManager>();
  theme->FieldMesh = fieldMesh;
  theme->SkyMesh = skyMesh;
  theme->StadiuMesh = stadium;
  theme->availableGrounds = GameScene::Grounds();
  theme->availableSkys = GameScene::Skys();
  theme->availableStadium = GameScene::Stadiums();
}

PositionSlider* BuildPositionSlider(GameObject* canvas) {
  GameObject* sliderObject = Ui("PositionSlider", canvas, 460, 960, 1000, 64);
  GameObject* background = Ui("Background", sliderObject, 0, 0, 1000, 64);
  auto* backgroundImage = Panel(background, Color::white());
  auto* slider = sliderObject->AddComponent<engine::Slider>();
  slider->interactable = false;
  auto* positionSlider = sliderObject->AddComponent<PositionSlider>();
  positionSlider->positionSlider = slider;
  positionSlider->sliderBackground = backgroundImage;
  // The start mark ends in a ring, the end mark in a flag: told apart by shape, not colour.
  positionSlider->startMarker = Ui("StartMarker", sliderObject, 0, 0, 36, 64);
  Panel(positionSlider->startMarker, Color::white(), "art:slider-start");
  positionSlider->endMarker = Ui("EndMarker", sliderObject, 0, 0, 36, 64);
  Panel(positionSlider->endMarker, Color::white(), "art:slider-end");
  positionSlider->handle = Ui("Handle", sliderObject, 460, -14, 92, 92);
  Panel(positionSlider->handle, Color::white(), "art:slider-knob")->raycastTarget = false;
  positionSlider->ShootText = Ui("ShootText", canvas, 1480, 940, 100, 100);
  Panel(positionSlider->ShootText, Color::white(), "art:icon-shoot");
  positionSlider->ShootText->SetActive(false);
  positionSlider->DirectionText = Ui("DirectionText", canvas, 340, 940, 100, 100);
  Panel(positionSlider->DirectionText, Color::white(), "art:icon-check");
  positionSlider->DirectionText->SetActive(false);
  return positionSlider;
}

// The count-down digit, white on a dark disc with a light rim, readable over every theme. The
// disc is a drawn picture that stays still while the digits change over it.
engine::Text* BuildCountDown(GameObject* canvas, UserInputManager* input) {
  GameObject* disc = Ui("StartTextBacking", canvas, 810, 290, 300, 300);
  input->StartBacking = Panel(disc, Color::white(), "art:countdown-disc");
  input->StartBacking->raycastTarget = false;
  GameObject* startTextObject = Ui("StartText", disc, 0, 0, 300, 300);
  engine::Text* startText = Label(startTextObject, "", 200, Color::white());
  startTextObject->AddComponent<engine::AudioSource>()->clip = GameSounds::CountDown();
  startTextObject->SetActive(false);
  disc->SetActive(false);
  return startText;
}

// The moving figure in its own corner, with its switch above it: label beside the knob.
GameObject* BuildMirror(GameObject* canvas, GameObject* gameMenu, PositionSlider* slider,
                        UserInputManager* input) {
  GameObject* robot = Ui("RobotMirrorView", canvas, MIRROR_X, MIRROR_Y, MIRROR_SIZE, MIRROR_SIZE);
  Panel(robot, Color(1, 1, 1, 0.85f));
  // The robot figure mirrors the movement along the slider while its view is shown.
  OrvelConnect::RobotMirrorController::AddToView(robot, slider->positionSlider);
  input->robotImage = robot;
  // The ball bounces off the view's corner rather than flying behind it.
  GameObject* wall = Playfield::CreateCornerWall({MIRROR_X, MIRROR_Y, MIRROR_SIZE, MIRROR_SIZE});
  input->robotCornerWall = wall;

  GameObject* toggleObject = Ui("LimbsToggle", gameMenu, MIRROR_X, 40, 520, 96);
  Panel(toggleObject, ShellLook::CARD);
  auto* toggle = toggleObject->AddComponent<engine::Toggle>();
  // The knob's track sits inset at the card's left (the front end draws it so on a card).
  Label(Ui("LimbsLabel", toggleObject, 144, 0, 364, 96), "robot-mirror-toggle", 28)->alignment =
      engine::TextAnchor::MiddleLeft;
  toggle->onValueChanged.AddListener([input](bool on) { input->RobotMirrorToggleChange(on); });
  input->limbsToggle = toggle;
  return robot;
}

void BuildGameControls(GameObject* gameMenu, UserInputManager* input) {
  // Left to right, the order Tab takes. The positions screen opens over the paused game; back
  // from it, the pause panel resumes.
  Button(gameMenu, "PositionsButton", 1264, 40, 376, 96, "set-positions-btn", nullptr, ShellLook::CARD,
         [input] { input->OnClickSetPositions(); });
  GameObject* soundButton =
      Button(gameMenu, "SoundButton", 1664, 40, 96, 96, "", nullptr, ShellLook::CARD, [input] {
        input->AudioToggelChange();
      })->gameObject();
  input->MusicOn = Ui("MusicOn", soundButton, 16, 16, 64, 64);
  Panel(input->MusicOn, Color::white(), "art:icon-speaker")->raycastTarget = false;
  input->MusicOff = Ui("MusicOff", soundButton, 16, 16, 64, 64);
  Panel(input->MusicOff, Color::white(), "art:icon-speaker-off")->raycastTarget = false;
  // Escape pauses the round (and, on the pause panel, carries on).
  Button(gameMenu, "PauseButton", 1784, 40, 96, 96, "", "art:icon-pause", ShellLook::CARD, [input] {
    input->OnClickPause();
  })->cancel = true;
}

// Says why nothing shoots while no shot can be taken, beside the playfield, with the way out.
void BuildNoPositionsPanel(GameObject* canvas, UserInputManager* input) {
  GameObject* panel = Ui("NoPositionsPanel", canvas, 1300, 180, 580, 330);
  Panel(panel, ShellLook::CARD);
  GameObject* textObject = Ui("NoPositionsText", panel, 32, 24, 516, 170);
  Label(textObject, "", ShellLook::BODY_TEXT)->alignment = engine::TextAnchor::MiddleLeft;
  input->noPositionsText = textObject->AddComponent<OrvelConnect::TextTranslator>();
  input->noPositionsText->SetKey("game-no-positions-desc");
  Button(panel, "NoPositionsButton", 32, 210, 516, 96, "set-positions-btn", nullptr, ShellLook::ACCENT,
         [input] { input->OnClickSetPositions(); });
  panel->SetActive(false);
  input->noPositionsPanel = panel;
}

// The body of the cards' other buttons: a shade darker than the white card.
Color QuietButton() { return Color::Lerp(Color::white(), ShellLook::GROUND, 0.12f); }

// A wide button of the pause and game-over cards: its picture at the left, its label beside it.
engine::Button* CardButton(GameObject* card, const std::string& name, float y, float height, const char* key,
                           const char* icon, Color colour, std::function<void()> onClick) {
  constexpr float X = 60, WIDTH = 580, ICON = 56;
  engine::Button* button = Button(card, name, X, y, WIDTH, height, "", nullptr, colour, std::move(onClick));
  GameObject* go = button->gameObject();
  Panel(Ui(name + "Icon", go, 36, (height - ICON) / 2, ICON, ICON), Color::white(), icon)->raycastTarget =
      false;
  Label(Ui(name + "Label", go, 124, 0, WIDTH - 124 - 24, height), key, ShellLook::BODY_TEXT)->alignment =
      engine::TextAnchor::MiddleLeft;
  return button;
}

// The pause card: a round badge with the pause sign over the title, the main way on (carry on)
// largest and in the accent colour, then the ways out, each with a picture of what it does, on
// buttons a shade darker than the card so that they stand out from it.
GameObject* BuildPausePanel(GameObject* canvas, UserInputManager* input) {
  GameObject* pause = Ui("PausePlane", canvas, 0, 0, 1920, 1080);
  Panel(pause, ShellLook::SCRIM, "rect");
  GameObject* card = Ui("PauseCard", pause, 610, 196, 700, 740);
  Panel(card, Color::white());
  GameObject* badge = Ui("PauseBadge", card, 306, 28, 88, 88);
  Panel(badge, ShellLook::ACCENT, "circle")->raycastTarget = false;
  Panel(Ui("PauseBadgeIcon", badge, 12, 12, 64, 64), Color::white(), "art:icon-pause")->raycastTarget = false;
  Label(Ui("PauseTitle", card, 0, 124, 700, 72), "pause-title", ShellLook::TITLE_TEXT);
  const Color quiet = QuietButton();
  // Escape carries on, as it paused.
  CardButton(card, "ResumeButton", 222, 112, "resume-btn", "art:icon-play", ShellLook::ACCENT, [input] {
    input->OnClickResume();
  })->cancel = true;
  CardButton(card, "PausePositionsButton", 362, 96, "set-positions-btn", "art:icon-positions", quiet,
             [input] { input->PositionSettings(); });
  CardButton(card, "CustomiseButton", 482, 96, "customise-btn", "art:icon-customise", quiet,
             [input] { input->OnClickCustomise(); });
  CardButton(card, "MenuButton", 602, 96, "new-round-btn", "art:icon-restart", quiet,
             [input] { input->OnClickMenu(); });
  input->pausePlane = pause;
  return pause;
}

struct FinishPanel {
  GameObject* plane;
  engine::Text* roundScore;
  engine::Text* bestScore;
};

FinishPanel BuildFinishPanel(GameObject* canvas, UserInputManager* input) {
  GameObject* finish = Ui("GameFinishPlane", canvas, 0, 0, 1920, 1080);
  Panel(finish, ShellLook::SCRIM, "rect");
  GameObject* finishCard = Ui("FinishCard", finish, 610, 196, 700, 720);
  Panel(finishCard, Color::white());
  Label(Ui("FinishTitle", finishCard, 0, 30, 700, 90), "game-over-title", ShellLook::TITLE_TEXT);
  Label(Ui("RoundScoreLabel", finishCard, 60, 150, 400, 90), "goals-title", ShellLook::BODY_TEXT)->alignment =
      engine::TextAnchor::MiddleLeft;
  engine::Text* roundScore = Label(Ui("RoundScore", finishCard, 460, 150, 180, 90), "", 72, ShellLook::INK);
  Label(Ui("BestScoreLabel", finishCard, 60, 260, 400, 90), "best-score-title", ShellLook::BODY_TEXT)
      ->alignment = engine::TextAnchor::MiddleLeft;
  engine::Text* bestScore = Label(Ui("BestScore", finishCard, 460, 260, 180, 90), "", 72, ShellLook::INK);
  // Rounds not sent yet, this one included while it waits.
  GameObject* waiting = Ui("ResultsWaiting", finishCard, 20, 546, 660, 44);
  Label(waiting, "", 28, ShellLook::QUIET);
  waiting->AddComponent<OrvelConnect::ResultsWaitingLabel>();
  GameObject* timerObject = Ui("RestartTimer", finishCard, 250, 360, 200, 200);
  Panel(timerObject, ShellLook::ACCENT, "circle");
  input->RestartTimer = Label(timerObject, "", 96, ShellLook::ON_ACCENT);
  input->RestartCounterAudio = timerObject->AddComponent<engine::AudioSource>();
  input->RestartCounterAudio->clip = GameSounds::RestartTick();
  timerObject->AddComponent<HeartBeatAnimationEffect>()->intensity = 1.08f;
  // The way out while the next round counts down: the game menu, and from there the hub. The
  // round's result is already sent, so leaving records nothing more.
  CardButton(finishCard, "FinishMenuButton", 592, 96, "finish-menu-btn", "art:icon-customise", QuietButton(),
             [input] { input->OnClickCustomise(); });
  return {finish, roundScore, bestScore};
}

// A score in the sky: large digits on a dark rounded backing, readable over every theme.
engine::TextMesh* ScoreText(const char* name, float x, Color colour) {
  GameObject* go = GameObject::Create(name);
  go->transform.position = {x, SCORE_Y, 0.0f};
  auto* text = go->AddComponent<engine::TextMesh>();
  text->characterSize = 1.0f;
  text->color = colour;
  text->sortingOrder = 50;
  return text;
}

GameController* BuildRound(UserInputManager* input, const FinishPanel& finish) {
  GameObject* gcObject = GameObject::Create("GameController");
  gcObject->tag = "GameController";
  gcObject->AddComponent<engine::AudioSource>();
  auto* gc = gcObject->AddComponent<GameController>();
  gc->availablePoles = Playfield::PoleTemplates();
  if (GameScene::poleSeed) gc->random.seed(*GameScene::poleSeed);
  gc->startWistle = GameSounds::StartWhistle();
  gc->endWistle = GameSounds::EndWhistle();
  gc->userInputManager = input;
  gc->GameFinishPlane = finish.plane;
  gc->hudPlayerRoundScore = finish.roundScore;
  gc->hudPlayerBestScore = finish.bestScore;
  input->gameController = gc;

  GameObject* backing = GameObject::Create("ScoreBacking");
  backing->transform.position = {0.0f, SCORE_Y, 0.0f};
  auto* pill = backing->AddComponent<engine::RectShape>();
  pill->size = {4.8f, 1.3f};
  pill->cornerRadius = 0.5f;
  // Opaque: a software renderer blends see-through shapes several times slower than it fills.
  pill->color = Color::Lerp(ShellLook::INK, ShellLook::GROUND, 0.35f);
  pill->sortingOrder = 48;
  gc->hudPlayerGoals = ScoreText("GoalsText", -1.5f, Color::FromRgba32(255, 215, 60));
  gc->hudPlayerAvailableBalls = ScoreText("BallsText", 1.5f, Color::white());
  GameObject* ballIcon = GameObject::Create("BallsIcon", gc->hudPlayerAvailableBalls->gameObject());
  ballIcon->transform.position = {-0.9f, 0.0f, 0.0f};
  auto* icon = ballIcon->AddComponent<engine::SpriteRenderer>();
  icon->sprite = engine::Sprite::Shape("art:ball");
  icon->size = {0.6f, 0.6f};
  icon->sortingOrder = 50;
  return gc;
}

void BuildPlayer(PositionSlider* positionSlider) {
  GameObject* playerObject = Playfield::CreatePlayer();
  auto* player = playerObject->AddComponent<PlayerController>();
  player->availableAvatars = GameScene::Avatars();
  player->Slider = positionSlider;
  player->myHead = playerObject->FindChild("Head");
  player->myShoe = playerObject->FindChild("Feet/Shoe");
  // The shoe's own flat scale is a mesh's; a boot beside it shows the kick.
  GameObject* boot = GameObject::Create("Boot", player->myShoe->parent());
  boot->AddComponent<BootFigure>()->shoe = player->myShoe;
  auto* bootShape = boot->AddComponent<engine::SpriteRenderer>();
  bootShape->sprite = engine::Sprite::Shape("art:boot");
  bootShape->size = {0.6f, 0.25f};
  bootShape->sortingOrder = 17;
}

void BuildBall(PositionSlider* positionSlider, GameController* gc) {
  GameObject* ballObject = Playfield::CreateBall();
  auto* ball = ballObject->AddComponent<BallController>();
  ball->Slider = positionSlider;
  ball->ballArrowPivot = ballObject->FindChild("ArrowPivot");
  ball->goal = GameSounds::Goal();
  ball->ballHitGround = GameSounds::GroundHit();
  ball->ballHitMiddlePole = GameSounds::PoleHit();
  ball->ballHitPlayer = GameSounds::Kick();
  ball->hitEffect = Burst(Color::FromRgba32(255, 246, 214));
  ball->goalGfx = GoalBurst();
  // A soft shadow on the ground under the ball (the ball scales it to 0.9 x 0.45).
  GameObject* shadow = GameObject::Create("BallShadow");
  auto* shade = shadow->AddComponent<engine::SpriteRenderer>();
  shade->sprite = engine::Sprite::Shape("art:shadow");
  shade->size = {0.6f, 0.6f};
  shade->sortingOrder = 32;
  ball->ballShadow = shadow;
  gc->ball = ballObject;
}

}  // namespace

void GameScene::Build() {
  GameLinks& links = GameLinks::Get();
  // The round's session recorder; one made before the round (with its difficulty) stays.
  if (!OrvelConnect::GameManager::instance)
    GameObject::Create("GameManager")->AddComponent<OrvelConnect::GameManager>();
  int sky = links.getSyncedInt ? links.getSyncedInt("selectedSky", 0) : 0;
  BuildCamera();
  int ground = links.getSyncedInt ? links.getSyncedInt("selectedGround", 0) : 0;
  BuildBackdrop(OrvelConnect::ThemeManager::Clamp(sky, Skys().size()),
                OrvelConnect::ThemeManager::Clamp(ground, Grounds().size()));
  Playfield::CreatePhysics();
  Playfield::CreateField();
  Playfield::CreateMiddlePole();

  GameObject* canvas = Ui("GameCanvas", nullptr, 0, 0, 1920, 1080);
  canvas->AddComponent<engine::Canvas>()->sortingOrder = 1;
  PositionSlider* positionSlider = BuildPositionSlider(canvas);
  auto* input = GameObject::Create("UserInputManager")->AddComponent<UserInputManager>();
  GameObject* gameMenu = Ui("GameMenu", canvas, 0, 0, 1920, 1080);
  input->GameMenu = gameMenu;
  BuildMirror(canvas, gameMenu, positionSlider, input);
  input->StartText = BuildCountDown(canvas, input);
  GameObject* hud = Ui("PlayHud", canvas, 0, 0, 1920, 1080);
  auto* hudScript = hud->AddComponent<GameHUDScript>();
  hud->AddComponent<PlayHudScript>();
  BuildGameControls(gameMenu, input);
  BuildNoPositionsPanel(canvas, input);
  hudScript->PauseUI = BuildPausePanel(canvas, input);
  FinishPanel finish = BuildFinishPanel(canvas, input);

  GameController* gc = BuildRound(input, finish);
  BuildPlayer(positionSlider);
  BuildBall(positionSlider, gc);
}
