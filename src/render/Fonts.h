#pragma once
// DejaVu Sans in the ImGui font atlas at a few pixel sizes; text is drawn with the nearest
// larger one, scaled. Without the font file ImGui's built-in font is used (logged once).
// Main thread, with the ImGui context current.

#include <string>
#include <vector>

struct ImFont;

namespace render {

class Fonts {
 public:
  // Adds the faces to the current ImGui context's atlas (before its texture is built).
  bool Load(const std::string& regularPath, const std::string& boldPath);
  // The face to draw text of this pixel height.
  ImFont* For(float pixelSize, bool bold = false) const;
  bool loaded() const { return !regular_.empty(); }

 private:
  struct Face {
    float size;
    ImFont* font;
  };
  std::vector<Face> regular_;
  std::vector<Face> bold_;
  ImFont* fallback_ = nullptr;
};

}  // namespace render
