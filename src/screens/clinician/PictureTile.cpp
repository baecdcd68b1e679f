/*
 * Builds a card holding a picture and a spinner, and switches between the two. BuildAs makes the
 * card, adds the tile component, then calls Fill and BindTap; ShowPicture relies on the parts that
 * Fill creates.
 */
#include "screens/clinician/PictureTile.h"

#include "engine/ui/Button.h"
#include "screens/clinician/ClinicianWidgets.h"
#include "screens/setup/SetupWidgets.h"

namespace OrvelConnect {

namespace {

constexpr float SPINNER_SIZE = 64;

}  // namespace

engine::GameObject* PictureTile::MakeCard(const std::string& name, engine::GameObject* parent,
                                          engine::Rect rect) {
  engine::GameObject* card = SetupWidgets::Element(name, rect, parent);
  SetupWidgets::Card(card);
  return card;
}

// Insets the picture by 8 on each side and centres the spinner. A 300 x 200 card gets a 284 x 184
// frame and a spinner at (118, 68).
void PictureTile::Fill(engine::Rect rect) {
  rect_ = rect;
  engine::GameObject* card = gameObject();
  // The picture keeps its shape inside a frame a little inside the card.
  const engine::Rect box{8, 8, rect.width - 16, rect.height - 16};
  engine::GameObject* frame = SetupWidgets::Element("ImgFrame", box, card);
  engine::GameObject* picture = SetupWidgets::Element("Img", {0, 0, box.width, box.height}, frame);
  Img = picture->AddComponent<engine::Image>();
  Img->preserveAspect = true;
  // The picture takes no pointer hits, which leaves taps to the button on the card.
  Img->raycastTarget = false;
  fitter = picture->AddComponent<engine::AspectRatioFitter>();
  spinner = ClinicianWidgets::Spinner(
      "spinner",
      {(rect.width - SPINNER_SIZE) / 2, (rect.height - SPINNER_SIZE) / 2, SPINNER_SIZE, SPINNER_SIZE}, card);
  spinner->SetActive(true);
  picture->SetActive(false);
}

void PictureTile::BindTap(std::function<void()> tap) {
  gameObject()->AddComponent<engine::Button>()->onClick.AddListener(std::move(tap));
}

bool PictureTile::ShowPicture(const std::shared_ptr<engine::Texture2D>& picture) {
  // Returns to the waiting state first, so an absent picture also clears away the one shown
  // before.
  spinner->SetActive(true);
  Img->gameObject()->SetActive(false);
  if (!picture) return false;
  Img->SetTexture(picture);
  Img->gameObject()->SetActive(true);
  spinner->SetActive(false);
  // Guards the division; 640 x 480 gives about 1.33, and a zero height leaves the earlier ratio in
  // place.
  if (picture->height() > 0) {
    fitter->aspectRatio = static_cast<float>(picture->width()) / static_cast<float>(picture->height());
  }
  return true;
}

}  // namespace OrvelConnect
