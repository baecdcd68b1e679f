#pragma once
// A picture tile of the prescription pages: a light card with the picture kept at its own shape
// and a spinner while the picture is missing. The tiles of the prescription view and of the
// exercise details are made of it and add what a tap does. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/AspectRatioFitter.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiTypes.h"

namespace OrvelConnect {

class PictureTile : public engine::Behaviour {
 public:
  engine::Image* Img = nullptr;
  engine::AspectRatioFitter* fitter = nullptr;
  engine::GameObject* spinner = nullptr;

  // The card object named `name` under `parent`, with the tile component T built on it; a tap on
  // the card calls T's OnClick().
  template <class T>
  static T* BuildAs(const std::string& name, engine::GameObject* parent, engine::Rect rect) {
    engine::GameObject* card = MakeCard(name, parent, rect);
    T* tile = card->AddComponent<T>();
    PictureTile* base = tile;
    base->Fill(rect);
    base->BindTap([tile] { tile->OnClick(); });
    return tile;
  }

  const engine::Rect& tileRect() const { return rect_; }

 protected:
  // Shows `picture` with its aspect ratio and hides the spinner; an absent picture (not there
  // yet, or a failed download) shows the spinner. Answers whether a picture is shown.
  bool ShowPicture(const std::shared_ptr<engine::Texture2D>& picture);

 private:
  static engine::GameObject* MakeCard(const std::string& name, engine::GameObject* parent, engine::Rect rect);
  void Fill(engine::Rect rect);
  void BindTap(std::function<void()> tap);
  engine::Rect rect_;
};

}  // namespace OrvelConnect
