/*
 * Paints 64 by 64 textures pixel by pixel, wraps them in materials and puts the chosen ones on the
 * scene's field, sky and stadium meshes. UseThemeMaterials fills the three lists; Start reads two
 * stored indexes and picks from those lists, so they must be filled before Start runs. The sky
 * index also picks the stadium, which ties the order of Stadiums to that of Skies. Fixed seeds and
 * formulas make a texture come out the same on a repeated call.
 */
#include "shell/ThemeManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/Log.h"
#include "shell/ShellLink.h"

namespace OrvelConnect {

namespace {

using engine::Color;

constexpr int TEXTURE_SIZE = 64;

std::shared_ptr<engine::Material> MaterialOf(const std::string& name,
                                             std::shared_ptr<engine::Texture2D> texture) {
  auto material = std::make_shared<engine::Material>(name);
  // Named before the move below, which leaves this pointer empty.
  texture->name = name;
  material->mainTexture = std::move(texture);
  return material;
}

// Mown grass: broad light and dark bands with a fine grain.
std::shared_ptr<engine::Texture2D> Grass() {
  auto t = std::make_shared<engine::Texture2D>(TEXTURE_SIZE, TEXTURE_SIZE);
  const Color light = Color::FromRgba32(92, 160, 84), dark = Color::FromRgba32(74, 138, 70);
  std::uint32_t grain = 12345u;
  for (int y = 0; y < TEXTURE_SIZE; ++y)
    for (int x = 0; x < TEXTURE_SIZE; ++x) {
      grain = grain * 1103515245u + 12345u;
      // Takes a byte from above the low bits, which repeat soonest in such a generator, and maps
      // 0..255 to -0.03..0.03. Adding the same offset to all three channels changes the brightness
      // and hardly the hue.
      const float n = static_cast<float>((grain >> 16) & 0xff) / 255.0f * 0.06f - 0.03f;
      Color c = (x / 16) % 2 == 0 ? light : dark;
      t->SetPixel(x, y, Color(c.r + n, c.g + n, c.b + n, 1));
    }
  return t;
}

// A clay court: warm red earth with one white line.
std::shared_ptr<engine::Texture2D> Clay() {
  auto t = std::make_shared<engine::Texture2D>(TEXTURE_SIZE, TEXTURE_SIZE);
  const Color earth = Color::FromRgba32(196, 98, 62), line = Color::FromRgba32(246, 242, 236);
  for (int y = 0; y < TEXTURE_SIZE; ++y)
    for (int x = 0; x < TEXTURE_SIZE; ++x) {
      const float shade = 0.03f * std::sin(static_cast<float>(x * 7 + y * 3) * 0.37f);
      // Rows 30, 31 and 32; the line keeps its plain colour without the shade.
      const bool onLine = y >= 30 && y < 33;
      t->SetPixel(x, y, onLine ? line : Color(earth.r + shade, earth.g + shade, earth.b + shade, 1));
    }
  return t;
}

// A sports hall floor: honey-coloured planks with darker seams.
std::shared_ptr<engine::Texture2D> Parquet() {
  auto t = std::make_shared<engine::Texture2D>(TEXTURE_SIZE, TEXTURE_SIZE);
  const Color wood = Color::FromRgba32(214, 170, 110), seam = Color::FromRgba32(160, 118, 70);
  for (int y = 0; y < TEXTURE_SIZE; ++y)
    for (int x = 0; x < TEXTURE_SIZE; ++x) {
      const int plank = y / 8;
      // Cross seams come every 48 pixels and shift by 24 from plank to plank: x 0 and 48 on plank
      // 0, x 24 on plank 1.
      const bool across = (x + plank * 24) % 48 == 0;
      const float grainShade =
          0.04f * std::sin(static_cast<float>(x) * 0.5f + static_cast<float>(plank) * 1.7f);
      const Color c = (y % 8 == 0 || across)
                          ? seam
                          : Color(wood.r + grainShade, wood.g + grainShade, wood.b + grainShade, 1);
      t->SetPixel(x, y, c);
    }
  return t;
}

// A sky from the colour at the top to the colour at the horizon; stars for the night.
std::shared_ptr<engine::Texture2D> Sky(Color top, Color horizon, bool stars) {
  auto t = std::make_shared<engine::Texture2D>(TEXTURE_SIZE, TEXTURE_SIZE);
  std::uint32_t seed = 2024u;
  for (int y = 0; y < TEXTURE_SIZE; ++y)
    for (int x = 0; x < TEXTURE_SIZE; ++x) {
      const float f = static_cast<float>(y) / (TEXTURE_SIZE - 1);
      // Squaring holds the top colour longer: row 31 has f of about 0.49 and is only 24% of the
      // way to the horizon colour.
      t->SetPixel(x, y, Color::Lerp(top, horizon, f * f));
    }
  if (stars)
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int x = static_cast<int>((seed >> 8) % TEXTURE_SIZE);
      // Row 0 is the top, so stars fall in rows 0 to 31. Their x and y come from separate bits of
      // the seed; two stars may share a pixel.
      const int y = static_cast<int>((seed >> 20) % (TEXTURE_SIZE / 2));
      t->SetPixel(x, y, Color(1, 1, 0.92f, 1));
    }
  return t;
}

// The stand: rows of seats with the crowd as dots, lit to the sky's light.
std::shared_ptr<engine::Texture2D> Stand(Color seats, Color crowd, float light) {
  auto t = std::make_shared<engine::Texture2D>(TEXTURE_SIZE, TEXTURE_SIZE);
  for (int y = 0; y < TEXTURE_SIZE; ++y)
    for (int x = 0; x < TEXTURE_SIZE; ++x) {
      const bool row = y % 8 < 2;
      // The tier number shifts the pattern: x 0, 7, 14 in tier 0, but 5, 12, 19 in tier 1. A
      // figure is one pixel wide and as high as the six seat rows.
      const bool person = !row && (x * 5 + (y / 8) * 3) % 7 == 0;
      Color c = row ? Color::FromRgba32(60, 66, 72) : (person ? crowd : seats);
      t->SetPixel(x, y, Color(c.r * light, c.g * light, c.b * light, 1));
    }
  return t;
}

}  // namespace

// Start treats the stored choice as a position in this list, so reordering the entries changes
// what a stored number shows.
std::vector<ThemeMaterials::Choice> ThemeMaterials::Grounds() {
  return {{"ground-grass", MaterialOf("ground-grass", Grass())},
          {"ground-clay", MaterialOf("ground-clay", Clay())},
          {"ground-parquet", MaterialOf("ground-parquet", Parquet())}};
}

std::vector<ThemeMaterials::Choice> ThemeMaterials::Skies() {
  return {
      {"sky-day",
       MaterialOf("sky-day", Sky(Color::FromRgba32(84, 150, 222), Color::FromRgba32(196, 226, 246), false))},
      {"sky-sunset", MaterialOf("sky-sunset", Sky(Color::FromRgba32(92, 80, 150),
                                                  Color::FromRgba32(248, 170, 110), false))},
      {"sky-night",
       MaterialOf("sky-night", Sky(Color::FromRgba32(10, 18, 48), Color::FromRgba32(40, 60, 104), true))}};
}

std::vector<std::shared_ptr<engine::Material>> ThemeMaterials::Stadiums() {
  return {MaterialOf("stadium-day",
                     Stand(Color::FromRgba32(60, 120, 190), Color::FromRgba32(240, 200, 90), 1.0f)),
          MaterialOf("stadium-sunset",
                     Stand(Color::FromRgba32(150, 90, 120), Color::FromRgba32(250, 210, 150), 0.85f)),
          MaterialOf("stadium-night",
                     Stand(Color::FromRgba32(40, 60, 110), Color::FromRgba32(250, 240, 180), 0.6f))};
}

void ThemeManager::UseThemeMaterials() {
  // Emptied first, since the loops append and a second call would double the entries.
  availableGrounds.clear();
  availableSkys.clear();
  for (auto& c : ThemeMaterials::Grounds()) availableGrounds.push_back(c.material);
  for (auto& c : ThemeMaterials::Skies()) availableSkys.push_back(c.material);
  availableStadium = ThemeMaterials::Stadiums();
}

int ThemeManager::Clamp(int index, std::size_t count) {
  // std::clamp with an upper bound below the lower one is undefined, so the empty list is answered
  // first. The 0 is no valid index then, which is why Start also tests for empty lists.
  if (count == 0) return 0;
  return std::clamp(index, 0, static_cast<int>(count) - 1);
}

void ThemeManager::Start() {
  selectedGroundIndex = ShellLink::instance().GetSyncedInt(std::string(GROUND_PREFERENCE), 0);
  selectedSkyIndex = ShellLink::instance().GetSyncedInt(std::string(SKY_PREFERENCE), 0);
  const int ground = Clamp(selectedGroundIndex, availableGrounds.size());
  const int sky = Clamp(selectedSkyIndex, availableSkys.size());
  const int stadium = Clamp(selectedSkyIndex, availableStadium.size());
  // The fields keep the stored values and only the local indexes are corrected. A stored sky of 7
  // with three skies uses 2 and logs this warning.
  if (ground != selectedGroundIndex || sky != selectedSkyIndex)
    engine::Log::Warning(
        "ThemeManager: a stored ground or sky choice was outside the list and is kept inside it");
  if (FieldMesh && !availableGrounds.empty())
    FieldMesh->material = availableGrounds[static_cast<std::size_t>(ground)];
  if (SkyMesh && !availableSkys.empty()) SkyMesh->material = availableSkys[static_cast<std::size_t>(sky)];
  if (StadiuMesh && !availableStadium.empty())
    StadiuMesh->material = availableStadium[static_cast<std::size_t>(stadium)];
}

}  // namespace OrvelConnect
