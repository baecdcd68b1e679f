#pragma once
// The contents of the exercise details: the composed description of the selected prescription's
// exercise (movement, side, first instruction, sensor placement, the clinician's comment, each
// under a heading in a larger size), the exercise pictures and the enlarged view of one of them.
// It fills itself each time its page is shown. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/Exercise.h"
#include "data/Prescription.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/AspectRatioFitter.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "screens/clinician/ExcDetailsImageItem.h"

namespace OrvelConnect {

class ExcDetailsPage : public engine::Behaviour {
 public:
  // The headings' text size: above the body's, below a screen title's.
  static constexpr int HEADING_SIZE = 44;

  engine::Text* text = nullptr;
  engine::GameObject* imagesContainer = nullptr;
  std::vector<ExcDetailsImageItem*> imageItems;
  engine::GameObject* zoomPopup = nullptr;
  engine::Image* zoomImage = nullptr;
  engine::AspectRatioFitter* zoomFitter = nullptr;

  // The description of an exercise with a prescription's comment; `translate` gives a key's
  // phrase, or the key itself when it has none.
  static std::string ComposeText(const Exercise& exercise, const Prescription& prescription,
                                 const std::function<std::string(const std::string&)>& translate);
  static ExcDetailsPage* Build(engine::GameObject* page);
  static ExcDetailsPage* Of(const engine::GameObject* page);

  // From the account manager's selected prescription and its catalogue exercise.
  void UpdateContent();
  void UpdateContent(const Prescription& p, const std::optional<Exercise>& exercise);
  void ShowPictures(const std::vector<std::shared_ptr<engine::Texture2D>>& pictures);
  void Zoom(std::shared_ptr<engine::Texture2D> texture);

  void OnEnable() override {
    if (zoomPopup) UpdateContent();  // once built
  }
  void OnDestroy() override { *alive_ = false; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace OrvelConnect
