/*
 * Builds and fills the exercise details and enlarges a tapped picture. Build() lays out the text
 * column, the scrolling tiles and the hidden zoom popup. UpdateContent() composes the text
 * directly and requests the pictures, which come back through a callback to ShowPictures(); a
 * tile's tap then leads to Zoom(). Tiles are kept and reused between exercises: surplus ones are
 * hidden, not destroyed.
 */
#include "screens/clinician/ExcDetailsPage.h"

#include "data/NetworkManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScrollRect.h"
#include "screens/clinician/ClinicianWidgets.h"
#include "screens/clinician/TileGrid.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

namespace {

// Words in the headings' size.
std::string Heading(const std::string& words) {
  // The size tag works only on a text with richText on, which Build() sets; a plain text would
  // show the tag itself.
  return "<Size=" + std::to_string(ExcDetailsPage::HEADING_SIZE) + ">" + words + "</Size>";
}

}  // namespace

// The movement, side and placement headings appear even when their value is empty, while the
// instruction and the clinician's comment are left out with their headings when there is none. A
// side of "Other" leaves the heading without a value. The comment is free text and goes in
// untranslated; the other values pass through the translator as keys. The "Side" key has no colon
// of its own, so it is added after translation.
std::string ExcDetailsPage::ComposeText(const Exercise& e, const Prescription& p,
                                        const std::function<std::string(const std::string&)>& T) {
  std::string out = Heading(T("Movement:")) + "\n" + T(e.movement);
  out += "\n\n" + Heading(T("Side") + ":") + " ";
  if (e.side != "Other") out += T(e.side);
  if (!e.instructions.empty())
    out += "\n\n" + Heading(T("Instruction:")) + "\n" + T(e.instructions.front().comment);
  out += "\n\n" + Heading(T("Device Placement:")) + "\n" + T(e.devicePlacement);
  if (!p.comment.empty()) out += "\n\n" + Heading(T("Clinician's Comment:")) + "\n" + p.comment;
  return out;
}

// Answers null for a null page and for a page whose contents have not been built, so callers must
// check the result.
ExcDetailsPage* ExcDetailsPage::Of(const engine::GameObject* page) {
  if (!page) return nullptr;
  auto found = page->GetComponentsInChildren<ExcDetailsPage>(true);
  return found.empty() ? nullptr : found.front();
}

ExcDetailsPage* ExcDetailsPage::Build(engine::GameObject* page) {
  engine::GameObject* root = SetupWidgets::Element("ExcDetailsContents", {0, 0, 1500, 860}, page);
  SetupWidgets::Card(root);
  auto* view = root->AddComponent<ExcDetailsPage>();
  // The description in a column of readable width, the pictures in a column right of it.
  engine::GameObject* description = SetupWidgets::Element("text", {40, 20, 880, 820}, root);
  // Body text in the body size; the headings stand out above it in their larger size.
  view->text =
      SetupWidgets::Text(description, ShellLook::BODY_TEXT, ShellLook::INK, engine::TextAnchor::UpperLeft);
  view->text->richText = true;
  // The tiles scroll when there are more than the page holds.
  engine::GameObject* scrollView = SetupWidgets::Element("imagesContainerView", {944, 4, 532, 852}, root);
  view->imagesContainer = SetupWidgets::Element("imagesContainer", {16, 16, 500, 820}, scrollView);
  auto* scroll = scrollView->AddComponent<engine::ScrollRect>();
  scroll->SetContent(view->imagesContainer);
  scroll->barOffset = 8;
  view->imagesContainer->AddComponent<TileGrid>()->spacing = 24;
  // This first tile is the model that ShowPictures() clones, so the list must never become empty.
  // It stays hidden until there is a picture for it.
  view->imageItems.push_back(ExcDetailsImageItem::Build(view->imagesContainer, {0, 0, 500, 256}));
  view->imageItems.front()->gameObject()->SetActive(false);

  // The contents' root lies at the page's origin, as ModalCover() needs, so the places below are
  // in canvas units.
  engine::GameObject* popup = ClinicianWidgets::ModalCover("zoomPopup", root);
  // The enlarged picture keeps its shape inside its frame, above the close button.
  engine::GameObject* frame = SetupWidgets::Element("zoomFrame", {360, 120, 1200, 680}, popup);
  engine::GameObject* picture = SetupWidgets::Element("zoomImage", {0, 0, 1200, 680}, frame);
  view->zoomImage = picture->AddComponent<engine::Image>();
  view->zoomImage->preserveAspect = true;
  view->zoomFitter = picture->AddComponent<engine::AspectRatioFitter>();
  // Centred on the canvas (810 + 300 / 2 = 960) and 32 units under the frame, which ends at 120 +
  // 680 = 800.
  engine::Button* close = SetupWidgets::Button("zoomClose", {810, 832, 300, 96}, popup, "ok-btn", true);
  close->onClick.AddListener([popup] { popup->SetActive(false); });
  popup->SetActive(false);
  // Set once the other members are in place: OnEnable() takes a non-null zoomPopup as the sign
  // that the page is built, and the refresh it starts uses the text and the tiles.
  view->zoomPopup = popup;
  return view;
}

void ExcDetailsPage::UpdateContent() {
  NetworkManager* accounts = NetworkManager::instance;
  // With no prescription selected, the text and pictures shown before stay as they are.
  if (!accounts || !accounts->mPrescription) return;
  UpdateContent(*accounts->mPrescription, accounts->GetExercise(accounts->mPrescription->exerciseID));
}

void ExcDetailsPage::UpdateContent(const Prescription& p, const std::optional<Exercise>& exercise) {
  // An exercise that is not found clears the page, so that the previous exercise's text and
  // pictures do not stand under the new selection.
  if (!exercise) {
    text->text.clear();
    ShowPictures({});
    return;
  }
  text->text = ComposeText(*exercise, p, [](const std::string& key) {
    return TranslationManager::instance ? TranslationManager::instance->Translate(key, true) : key;
  });
  NetworkManager* accounts = NetworkManager::instance;
  if (!accounts) return;
  std::weak_ptr<bool> alive = alive_;
  // Workouts or exercises the account does not hold are passed as empty lists. The pictures are
  // fetched through the account manager, one request per URL.
  p.GetImages(
      accounts->workouts.value_or(std::vector<std::pair<std::string, Workout>>{}),
      accounts->exercises.value_or(std::vector<std::pair<std::string, Exercise>>{}),
      [accounts](const std::string& url, PictureCallback done) { accounts->GetImage(url, std::move(done)); },
      [this, alive](std::vector<Picture> pictures) {
        if (!alive.expired()) ShowPictures(pictures);
      });
}

void ExcDetailsPage::ShowPictures(const std::vector<std::shared_ptr<engine::Texture2D>>& pictures) {
  // Grows the row of tiles to the number of pictures and never shrinks it. With one tile and three
  // pictures two clones are added; a later call with one picture hides those two and keeps them
  // for reuse.
  while (imageItems.size() < pictures.size())
    imageItems.push_back(imageItems.front()->Clone(imagesContainer));
  for (std::size_t i = 0; i < imageItems.size(); ++i) {
    const bool shown = i < pictures.size();
    imageItems[i]->gameObject()->SetActive(shown);
    if (shown)
      imageItems[i]->Setup(pictures[i], [this](std::shared_ptr<engine::Texture2D> t) { Zoom(std::move(t)); });
  }
}

void ExcDetailsPage::Zoom(std::shared_ptr<engine::Texture2D> texture) {
  // A tile without a picture has nothing to enlarge, so the popup stays closed.
  if (!texture) return;
  zoomImage->SetTexture(texture);
  // Guards the division; a texture of height 0 keeps the earlier ratio. A 1600 x 800 picture gives
  // 2.0.
  if (texture->height() > 0) {
    zoomFitter->aspectRatio = static_cast<float>(texture->width()) / static_cast<float>(texture->height());
  }
  zoomPopup->SetActive(true);
}

}  // namespace OrvelConnect
