#pragma once
// Dresses the game scene with the ground and sky the player chose in the game menu (synced
// preferences "selectedGround" and "selectedSky"); the stadium follows the sky. Lives in the game
// scene and acts once, on its first frame. A stored choice beyond its list is kept inside it.
// Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/World.h"

namespace OrvelConnect {

// The looks the game menu offers, drawn by code: each has a material and a translation key.
struct ThemeMaterials {
  struct Choice {
    std::string key;
    std::shared_ptr<engine::Material> material;
  };
  // Grass, clay court, sports hall.
  static std::vector<Choice> Grounds();
  // Sunny day, sunset, starry night.
  static std::vector<Choice> Skies();
  // One stand per sky, lit to match it.
  static std::vector<std::shared_ptr<engine::Material>> Stadiums();
};

class ThemeManager : public engine::Behaviour {
 public:
  static constexpr std::string_view GROUND_PREFERENCE = "selectedGround";
  static constexpr std::string_view SKY_PREFERENCE = "selectedSky";

  engine::WorldDrawable* FieldMesh = nullptr;
  engine::WorldDrawable* SkyMesh = nullptr;
  engine::WorldDrawable* StadiuMesh = nullptr;
  std::vector<std::shared_ptr<engine::Material>> availableGrounds;
  std::vector<std::shared_ptr<engine::Material>> availableSkys;
  std::vector<std::shared_ptr<engine::Material>> availableStadium;
  int selectedGroundIndex = 0;
  int selectedSkyIndex = 0;

  // The app's own materials in the three lists.
  void UseThemeMaterials();
  void Start() override;

  // An index kept inside a list of `count` entries (0 for an empty list).
  static int Clamp(int index, std::size_t count);
};

}  // namespace OrvelConnect
