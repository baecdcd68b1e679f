/*
 * Loads a regular and a bold face into the ImGui atlas at a ladder of sizes and picks one for a
 * requested height. Load fills the two lists in ascending size order, and For relies on that
 * order. ImGui's built-in font stands in when the regular list is empty.
 */
#include "render/Fonts.h"

#include <imgui.h>

#include <filesystem>

#include "engine/Log.h"

namespace render {

namespace {

// Atlas sizes: small labels, body text, titles and big numbers.
constexpr float SIZES[] = {16.0f, 28.0f, 48.0f, 80.0f};

// Latin with its supplements, general punctuation (dots of hidden passwords) and arrows.
const ImWchar* GlyphRanges() {
  // Inclusive first and last pairs, ended by 0. The array is static because ImGui keeps the
  // pointer until the atlas is built.
  static const ImWchar ranges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0};
  return ranges;
}

void LoadFaces(const std::string& path, std::vector<ImFont*>& out) {
  ImGuiIO& io = ImGui::GetIO();
  for (float size : SIZES) {
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    config.PixelSnapH = false;
    ImFont* f = io.Fonts->AddFontFromFileTTF(path.c_str(), size, &config, GlyphRanges());
    // Stopping at the first failure keeps out[i] paired with SIZES[i], which Load counts on.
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
