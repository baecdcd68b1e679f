#pragma once
// The scene "GameScene": camera, sky, stadium and ground dressed by the stored choices, the
// playfield, the player, the ball, the round controller, the HUD with its 3-D score texts, the
// position slider, the count-down, the pause and game-over panels, the game controls and the
// robot mirror's picture. Register() adds the scene builder to the engine's scene registry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/World.h"
#include "game/StatusImage.h"

struct GameScene {
  static constexpr const char* NAME = "GameScene";

  // The seed of the pole positions of the rounds the scene builds; none: a fresh random one each
  // time. A scripted round with a seed plays the same way every time.
  static inline std::optional<std::uint32_t> poleSeed;

  static void Register();
  static void Build();

  // The avatars in the order the menu lists them: a drawn face each, normal and hit.
  static const std::vector<StatusImage>& Avatars();
  // Ground, sky and stadium looks in the menu's order (the theme manager's lists of the game
  // scene); the stadium follows the sky. Plain colours: the software renderer fills them as
  // rectangles, where a textured quad over the whole sky costs most of a frame.
  static const std::vector<std::shared_ptr<engine::Material>>& Grounds();
  static const std::vector<std::shared_ptr<engine::Material>>& Skys();
  static const std::vector<std::shared_ptr<engine::Material>>& Stadiums();
  // The menu's picture of a ground or sky.
  static std::shared_ptr<engine::Texture2D> Picture(const engine::Material& look);
  // An index kept within a list of `count` entries (0 for an empty list).
  static int ClampIndex(int index, std::size_t count);
};
