#pragma once
// The scene "GameMenuScene": the game menu with its main page (start, options, back to the hub)
// and its options page (avatar, ground and sky, each with previous and next buttons).

struct GameMenuScene {
  static constexpr const char* NAME = "GameMenuScene";
  static void Register();
  static void Build();
};
