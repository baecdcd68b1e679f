#include "render/Fonts.h"

#include <imgui.h>

#include <filesystem>

#include "engine/Log.h"

namespace render {

namespace {

// Atlas sizes: small labels, body text, titles and big numbers.
constexpr float SIZES[] = {16.0f, 28.0f, 48.0f, 80.0f};

// The Latin letters of the app's languages (Latin-1 and Latin Extended-A), the typographic
// dashes, quotes, bullet and ellipsis, the up and down arrows of the key hints and the dot of
// hidden passwords. A small atlas: it is built at start-up and kept in memory as a texture.
const ImWchar* GlyphRanges() {
  static const ImWchar ranges[] = {0x0020, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A,
                                   0x2190, 0x2193, 0x25CF, 0x25CF, 0};
  return ranges;
}

void LoadFaces(const std::string& path, std::vector<ImFont*>& out) {
  ImGuiIO& io = ImGui::GetIO();
  for (float size : SIZES) {
    ImFontConfig config;
    // No horizontal oversampling: the glyphs are drawn at about their atlas size.
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = false;
    ImFont* f = io.Fonts->AddFontFromFileTTF(path.c_str(), size, &config, GlyphRanges());
    if (!f) return;
    out.push_back(f);
  }
}

}  // namespace

bool Fonts::Load(const std::string& regularPath, const std::string& boldPath) {
  ImGuiIO& io = ImGui::GetIO();
  fallback_ = io.Fonts->AddFontDefault();
  std::error_code ec;
  if (!std::filesystem::exists(regularPath, ec)) {
    engine::Log::Warning("Font not found, using the built-in one: " + regularPath);
    return false;
  }
  std::vector<ImFont*> regular, bold;
  LoadFaces(regularPath, regular);
  if (std::filesystem::exists(boldPath, ec)) LoadFaces(boldPath, bold);
  for (std::size_t i = 0; i < regular.size(); ++i) regular_.push_back({SIZES[i], regular[i]});
  for (std::size_t i = 0; i < bold.size(); ++i) bold_.push_back({SIZES[i], bold[i]});
  // Prefers the second size, 28, as the default, or the first if no other was loaded.
  if (!regular_.empty()) io.FontDefault = regular_[1 < regular_.size() ? 1 : 0].font;
  return !regular_.empty();
}

// Takes the first face of at least 90 % of the height, allowing slight enlargement: 30 needs 27
// and gets 28, while 32 needs 28.8 and gets 48. Bold falls back to regular.
ImFont* Fonts::For(float pixelSize, bool bold) const {
  const std::vector<Face>& faces = bold && !bold_.empty() ? bold_ : regular_;
  if (faces.empty()) return fallback_ ? fallback_ : ImGui::GetFont();
  for (const Face& f : faces)
    if (f.size >= pixelSize * 0.9f) return f.font;
  return faces.back().font;
}

}  // namespace render
