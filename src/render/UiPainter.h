#pragma once
// Draws the engine's UI model into the current ImGui window: every shown element in drawing
// order, one object at a time (its picture or control body, the control's parts, then its
// label), and the text inputs as ImGui text fields on their rectangles, kept in step with the
// model's focus. Main thread, inside an ImGui frame.

#include <set>
#include <string>
#include <vector>

#include "render/Fonts.h"
#include "render/Letterbox.h"
#include "render/SpriteRegistry.h"

struct ImDrawList;

namespace engine {
class GameObject;
class Image;
class InputField;
class ScrollRect;
class Text;
class UiBehaviour;
}  // namespace engine

namespace render {

class UiPainter {
 public:
  // The focus ring, in reference units: the gap it leaves around the control and the width of
  // each of its two bands.
  static constexpr float FOCUS_GAP = 5.0f;
  static constexpr float FOCUS_BAND = 6.0f;

  UiPainter(Fonts& fonts, TextureCache& textures) : fonts_(fonts), textures_(textures) {}

  void Paint(const Letterbox& box, double seconds);
  // The elements in draw order from the first one that shows: everything drawn before an opaque
  // picture over the whole canvas (a screen's ground loaded on top of another scene) is hidden
  // and left out. `covered` tells whether such a picture hides the world too.
  static std::vector<engine::UiBehaviour*> VisibleInDrawOrder(const Letterbox& box, bool* covered = nullptr);
  // Paints these elements (from VisibleInDrawOrder).
  void Paint(const std::vector<engine::UiBehaviour*>& elements, const Letterbox& box, double seconds);
  // Lines of a label as laid out for a width in reference units (for tests of wrapping).
  struct Piece {
    std::string text;
    float size;
  };
  std::vector<std::vector<Piece>> LayoutLines(const engine::Text& text, float width) const;

 private:
  void PaintObject(ImDrawList* list, engine::GameObject* object, const Letterbox& box, double seconds);
  void PaintImage(ImDrawList* list, const engine::Image& image, const engine::Rect& r, engine::Color tint,
                  const Letterbox& box, double seconds);
  void PaintText(ImDrawList* list, const engine::Text& text, const engine::Rect& r, bool pale,
                 const Letterbox& box);
  void PaintScrollMarks(ImDrawList* list, const engine::ScrollRect& view, const Letterbox& box);
  void PaintFocusRing(ImDrawList* list, const std::set<const engine::GameObject*>& painted,
                      const Letterbox& box);
  void PaintInputField(ImDrawList* list, engine::InputField& field, const engine::Rect& r,
                       const Letterbox& box);

  Fonts& fonts_;
  TextureCache& textures_;
  // The model's focused field when the last frame was drawn.
  const engine::InputField* lastFocused_ = nullptr;
};

}  // namespace render
