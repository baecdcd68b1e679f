/*
 * Builds a selectable exercise tile and fills it from an optional exercise. Setup shows the title
 * at once and requests the picture, which stays hidden until it arrives; the tile can be set up
 * again for another exercise. OnSelect lights the halo and reports the exercise id, while turning
 * off the halo of a previously chosen tile is left to the caller through Deselect.
 */
#include "screens/clinician/PlacementGalleryItem.h"

#include "data/NetworkManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/LayoutGroup.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/ShellLook.h"

namespace OrvelConnect {

PlacementGalleryItem* PlacementGalleryItem::Build(engine::GameObject* parent, engine::Rect rect,
                                                  bool useJointNameAsTitle) {
  engine::GameObject* tile = SetupWidgets::Element("PlacementGalleryItem", rect, parent);
  auto* item = tile->AddComponent<PlacementGalleryItem>();
  item->rect_ = rect;
  item->useJointNameAsTitle = useJointNameAsTitle;
  item->halo = SetupWidgets::Highlight(tile);
  // Keeps a layout group from giving the halo a cell of its own; PlaceHalo positions it instead.
  item->halo->AddComponent<engine::LayoutElement>()->ignoreLayout = true;
  SetupWidgets::Card(tile);
  engine::GameObject* picture =
      SetupWidgets::Element("image", {10, 10, rect.width - 20, rect.height - 120}, tile);
  item->image = picture->AddComponent<engine::Image>();
  item->image->preserveAspect = true;
  item->image->raycastTarget = false;
  engine::GameObject* caption =
      SetupWidgets::Element("title", {8, rect.height - 106, rect.width - 16, 100}, tile);
  item->title = SetupWidgets::Label(caption, "", 28);
  tile->AddComponent<engine::Button>()->onClick.AddListener([item] { item->OnSelect(); });
  item->halo->SetActive(false);
  return item;
}

// Copies the size and title choice, not the exercise or callback, so the new tile needs its own
// Setup.
PlacementGalleryItem* PlacementGalleryItem::Clone(engine::GameObject* parent) const {
  return Build(parent, rect_, useJointNameAsTitle);
}

void PlacementGalleryItem::Setup(std::optional<Exercise> exercise,
                                 std::function<void(const std::string&)> callback) {
  exc = std::move(exercise);
  selectionCallback = std::move(callback);
  halo->SetActive(false);
  image->gameObject()->SetActive(false);
  // Without an exercise the tile stays without a picture, and OnSelect will not invoke the
  // callback.
  if (!exc) {
    title->SetKey("", true);
    return;
  }
  title->SetKey(useJointNameAsTitle ? exc->GetJointName() : exc->movement, true);
  NetworkManager* accounts = NetworkManager::instance;
  if (!accounts) return;
  // The request may outlast the tile, so the reply tests this weak pointer before it reads any
  // member.
  std::weak_ptr<bool> alive = alive_;
  const std::string id = exc->id;
  exc->GetExerciseImageTexture(
      [accounts](const std::string& url, PictureCallback done) { accounts->GetImage(url, std::move(done)); },
      [this, alive, id](Picture picture) {
        // A picture that arrives after the tile moved on to another exercise is dropped.
        if (alive.expired() || !picture || !exc || exc->id != id) return;
        image->SetTexture(picture);
        image->gameObject()->SetActive(true);
      });
}

void PlacementGalleryItem::PlaceHalo() {
  const engine::Rect tile = engine::RectTransform::Of(gameObject())->rect;
  const engine::Rect glow = engine::RectTransform::Of(halo)->rect;
  // Half the extra width is the overhang, used on both axes: a 320 wide halo on a 300 wide tile at
  // (40, 60) goes to (30, 50).
  const float margin = (glow.width - rect_.width) / 2;
  engine::RectTransform::Of(halo)->rect = {tile.x - margin, tile.y - margin, glow.width, glow.height};
}

void PlacementGalleryItem::OnSelect() {
  // Placed before it is shown, so it does not appear at an old position until the next LateUpdate.
  PlaceHalo();
  halo->SetActive(true);
  if (selectionCallback && exc) selectionCallback(exc->id);
}

void PlacementGalleryItem::Deselect() { halo->SetActive(false); }

}  // namespace OrvelConnect
