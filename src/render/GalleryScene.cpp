/*
 * Builds a fixed scene that shows the UI components side by side in their different states,
 * together with a few world shapes. RegisterGalleryScene hands Build to the scene manager; Build
 * makes the world first, then a canvas, and hangs the widgets under it with Element, Label and
 * Picture. Places and sizes are numbers set by hand, row by row, so a widget that is moved or
 * widened has to be checked against its neighbours. Widgets that are laid out by code, the fitted
 * picture and the list, are finished with an explicit Apply.
 */
#include "render/GalleryScene.h"

#include <string>

#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/World.h"
#include "engine/ui/AspectRatioFitter.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "render/SpriteRegistry.h"
#include "render/Theme.h"

namespace render {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Rect;

// The rect is x, y, width, height. Callers that want the parent's whole area pass an empty one and
// set fillParent on the RectTransform afterwards.
GameObject* Element(const std::string& name, Rect rect, GameObject* parent) {
  GameObject* o = GameObject::Create(name, parent);
  o->AddComponent<engine::RectTransform>()->rect = rect;
  return o;
}

// The text goes on a child that fills the parent, so the parent's rect places it and the parent
// stays free for a picture or button. The Text is returned for settings not covered here, such as
// bold.
engine::Text* Label(GameObject* parent, const std::string& text, int size, Color color,
                    engine::TextAnchor anchor = engine::TextAnchor::MiddleCenter) {
  GameObject* o = GameObject::Create(parent->name + "-label", parent);
  o->AddComponent<engine::RectTransform>()->fillParent = true;
  auto* t = o->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = size;
  t->color = color;
  t->alignment = anchor;
  return t;
}

// Adds the image to the object itself and not to a new child, so the caller decides on the
// object's place first.
engine::Image* Picture(GameObject* o, const std::string& shape, Color color) {
  auto* image = o->AddComponent<engine::Image>();
  image->sprite = SpriteRegistry::Get(shape);
  image->color = color;
  return image;
}

// Holds its button down, so that the pressed look can be seen.
class HeldDown : public engine::Behaviour {
 public:
  // Presses at the button's own centre, and nothing here releases it again. Without a button on
  // the object it does nothing.
  void Start() override {
    if (auto* b = gameObject()->GetComponent<engine::Button>())
      b->PointerDown(b->rectTransform()->WorldRect().center());
  }
};

// Dividing by 63, the last column's index, makes the first column exactly the accent colour and
// the last exactly the success colour.
std::shared_ptr<engine::Texture2D> Gradient() {
  auto t = std::make_shared<engine::Texture2D>(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      t->SetPixel(x, y, Color::Lerp(Theme::ACCENT, Theme::SUCCESS, static_cast<float>(x) / 63.0f));
  t->name = "gradient";
  return t;
}

// Places here are in world units, not the canvas's. The ground's top is at -4.6 + 0.4 = -4.2, and
// the ball and the triangle, centred at -3.95 and reaching 0.25 down, stand on it.
void BuildWorld() {
  GameObject* eye = GameObject::Create("Main Camera");
  eye->tag = "MainCamera";
  eye->transform.position = {0, 0, -10};
  auto* camera = eye->AddComponent<engine::Camera>();
  camera->orthographicSize = 5.0f;
  camera->backgroundColor = Theme::BACKGROUND;

  GameObject* ground = GameObject::Create("gallery-ground");
  ground->transform.position = {0, -4.6f, 0};
  auto* field = ground->AddComponent<engine::RectShape>();
  field->size = {30, 0.8f};
  field->color = Color::FromRgba32(60, 130, 80);
  // A small playfield on the ground, in the room the UI leaves free at the bottom.
  GameObject* ball = GameObject::Create("gallery-ball");
  ball->transform.position = {1.5f, -3.95f, 0};
  auto* circle = ball->AddComponent<engine::CircleShape>();
  circle->radius = 0.25f;
  circle->color = Theme::ACCENT;
  GameObject* hoop = GameObject::Create("gallery-hoop");
  hoop->transform.position = {-3.0f, -3.95f, 0};
  auto* triangle = hoop->AddComponent<engine::PolygonShape>();
  triangle->points = {{-0.25f, -0.25f}, {0.25f, -0.25f}, {0, 0.25f}};
  triangle->color = Theme::WARNING;
  // This object gets no position, so its points are written as places in the world: from just
  // right of the triangle, whose edge is at -2.75, to just left of the ball, whose edge is at
  // 1.25.
  auto* path = GameObject::Create("gallery-path")->AddComponent<engine::LineShape>();
  path->points = {{-2.6f, -3.95f}, {-1.5f, -3.8f}, {0.2f, -3.8f}, {1.2f, -3.95f}};
  path->width = 0.05f;
  path->color = Color(1, 1, 1, 0.6f);
  GameObject* caption = GameObject::Create("gallery-caption");
  caption->transform.position = {3.6f, -3.95f, 0};
  auto* words = caption->AddComponent<engine::TextMesh>();
  words->text = "world";
  words->characterSize = 0.3f;
}

void Build() {
  BuildWorld();
  // The root of the whole UI; the elements below are its children or sit inside one of them.
  GameObject* canvas = GameObject::Create("gallery-canvas");
  canvas->AddComponent<engine::RectTransform>()->fillParent = true;
  canvas->AddComponent<engine::Canvas>();

  engine::Text* title = Label(Element("gallery-title", {80, 40, 1400, 90}, canvas), "Orvel UI gallery", 56,
                              Color::white(), engine::TextAnchor::MiddleLeft);
  title->fontStyle = engine::FontStyle::Bold;

  // Buttons: normal, pressed, not interactable, and one with its own picture.
  struct ButtonSpec {
    const char* name;
    const char* label;
    float x;
  };
  // Each button is 320 wide and the next starts 360 further on, which leaves 40 between them. The
  // differences in state are picked by name below, so renaming a button here means changing those
  // comparisons too.
  for (ButtonSpec spec :
       {ButtonSpec{"gallery-button", "Play", 80}, ButtonSpec{"gallery-button-pressed", "Play", 440},
        ButtonSpec{"gallery-button-disabled", "Play", 800},
        ButtonSpec{"gallery-button-danger", "Delete", 1160}}) {
    GameObject* o = Element(spec.name, {spec.x, 160, 320, 120}, canvas);
    // The picture is added before the Button, so it is already on the object when the button
    // arrives.
    if (std::string(spec.name) == "gallery-button-danger") Picture(o, "rounded", Theme::DANGER);
    auto* button = o->AddComponent<engine::Button>();
    // Dark ink reads on the accent; white only on the danger red.
    const bool danger = std::string(spec.name) == "gallery-button-danger";
    Label(o, spec.label, 40, danger ? Color::white() : Theme::INK)->fontStyle = engine::FontStyle::Bold;
    if (std::string(spec.name) == "gallery-button-disabled") button->interactable = false;
    // Added after the Button, which HeldDown looks up on the same object when it starts.
    if (std::string(spec.name) == "gallery-button-pressed") o->AddComponent<HeldDown>();
  }

  // Toggles on, off and not interactable; a slider and a disabled one.
  float tx = 80;
  for (const char* name : {"gallery-toggle-on", "gallery-toggle-off", "gallery-toggle-disabled"}) {
    auto* toggle = Element(name, {tx, 330, 172, 96}, canvas)->AddComponent<engine::Toggle>();
    // Only the toggle named as off is off, so the disabled one shows the switched-on look.
    toggle->SetIsOnWithoutNotify(std::string(name) != "gallery-toggle-off");
    toggle->interactable = std::string(name) != "gallery-toggle-disabled";
    // Toggles start at 80, 300 and 520; the last ends at 692, clear of the slider at 800.
    tx += 220;
  }
  auto* slider = Element("gallery-slider", {800, 354, 500, 48}, canvas)->AddComponent<engine::Slider>();
  // The range is set before the value, so that -0.4 already lies inside it. It stands at (-0.4 +
  // 1) / 2 = 30 % of the way.
  slider->minValue(-1);
  slider->maxValue(1);
  slider->value(-0.4f);
  auto* still =
      Element("gallery-slider-disabled", {1360, 354, 480, 48}, canvas)->AddComponent<engine::Slider>();
  still->value(0.7f);
  still->interactable = false;

  // Text inputs: filled, a hidden password, empty with a placeholder.
  auto* name = Element("gallery-input", {80, 480, 520, 96}, canvas)->AddComponent<engine::InputField>();
  name->SetTextWithoutNotify("ada.lovelace");
  auto* password =
      Element("gallery-password", {640, 480, 520, 96}, canvas)->AddComponent<engine::InputField>();
  password->contentType = engine::InputField::ContentType::Password;
  password->SetTextWithoutNotify("secret");
  auto* empty =
      Element("gallery-input-empty", {1200, 480, 520, 96}, canvas)->AddComponent<engine::InputField>();
  // No text is set on this field, which leaves the placeholder to be seen.
  empty->placeholder = "username";

  // A pie chart filled to a quarter, clockwise from the top, and a bar filled to 60 %.
  GameObject* pieBack = Element("gallery-pie-back", {80, 640, 300, 300}, canvas);
  Picture(pieBack, "circle", Theme::TRACK);
  // The filled circle is a child over the grey track, so the part that is not filled shows the
  // track. The bar below is built the same way.
  GameObject* pie = Element("gallery-pie", {}, pieBack);
  pie->GetComponent<engine::RectTransform>()->fillParent = true;
  engine::Image* pieFill = Picture(pie, "circle", Theme::SUCCESS);
  pieFill->type = engine::Image::Type::Filled;
  pieFill->fillMethod = engine::Image::FillMethod::Radial360;
  pieFill->fillOrigin = engine::Image::ORIGIN_RADIAL_TOP;
  pieFill->fillAmount = 0.25f;

  GameObject* barBack = Element("gallery-bar-back", {440, 660, 500, 48}, canvas);
  Picture(barBack, "rounded", Theme::TRACK);
  GameObject* bar = Element("gallery-bar", {}, barBack);
  bar->GetComponent<engine::RectTransform>()->fillParent = true;
  engine::Image* barFill = Picture(bar, "rounded", Theme::ACCENT);
  barFill->type = engine::Image::Type::Filled;
  barFill->fillMethod = engine::Image::FillMethod::Horizontal;
  // Of the bar's 500 units, 300 are filled.
  barFill->fillAmount = 0.6f;

  float sx = 1000;
  // Shapes are 96 wide and 120 apart, so the fourth ends at 1456, before the tile at 1500.
  for (const char* shape : {"spinner", "check", "star", "arrow-up"}) {
    Picture(Element(std::string("gallery-shape-") + shape, {sx, 640, 96, 96}, canvas), shape, Color::white());
    sx += 120;
  }

  // Labels with size runs.
  Label(Element("gallery-text", {440, 740, 820, 200}, canvas),
        "<Size=56>Today</Size>\nBody text at 36 with <Size=28>a smaller run</Size> and wrapping onto a "
        "second line",
        36, Color::white(), engine::TextAnchor::UpperLeft);

  // A picture drawn by code in a tile, fitted to its shape; a picture that did not arrive.
  GameObject* tile = Element("gallery-tile", {1500, 640, 340, 200}, canvas);
  Picture(tile, "rounded", Theme::CARD);
  // This square rect is only a start; the fitter below gives the picture its shape.
  GameObject* pictureObject = Element("gallery-picture", {0, 0, 10, 10}, tile);
  auto* picture = pictureObject->AddComponent<engine::Image>();
  picture->SetTexture(Gradient());
  auto* fitter = pictureObject->AddComponent<engine::AspectRatioFitter>();
  // Matches the 64 by 32 texture from Gradient; changing one without the other would stretch the
  // picture.
  fitter->aspectRatio = 2.0f;
  fitter->Apply();

  // A vertical list of three rows.
  auto* list =
      Element("gallery-list", {1500, 860, 340, 200}, canvas)->AddComponent<engine::VerticalLayoutGroup>();
  list->spacing = 12;
  // Leaves the rows' width to the list, so the 100 they are created with is not what counts. Their
  // heights and gaps, 3 * 56 + 2 * 12 = 192, fit its 200.
  list->childControlCrossSize = true;
  for (int i = 0; i < 3; ++i) {
    GameObject* row = Element("gallery-row-" + std::to_string(i), {0, 0, 100, 56}, list->gameObject());
    // The cast keeps this from being a whole-number division: the rows get 0, 0.5 and 1 between
    // the two colours.
    Picture(row, "rounded", Color::Lerp(Theme::CARD, Theme::TRACK, static_cast<float>(i) / 2));
    Label(row, "Row " + std::to_string(i + 1), 28, Theme::INK);
  }
  // Comes after the loop, because the rows have to exist before they can be placed.
  list->Apply();
}

}  // namespace

// Only passes the function on; no object is made until the scene manager calls Build. This has to
// run before the scene is asked for by name.
void RegisterGalleryScene() { engine::SceneManager::Register(GALLERY_SCENE, Build); }

}  // namespace render
