#pragma once
// Draws the engine's world model (World::Collect) as the main camera sees it, over the whole
// window, every primitive in drawing order (the camera's background is the window's clear colour). Main
// thread, inside an ImGui frame.

#include "render/Fonts.h"
#include "render/SpriteRegistry.h"

struct ImDrawList;

namespace render {

class WorldPainter {
 public:
  WorldPainter(Fonts& fonts, TextureCache& textures) : fonts_(fonts), textures_(textures) {}
  // Returns false (drawing nothing) when no camera is active.
  bool Paint(ImDrawList* list, int windowWidth, int windowHeight, double seconds);

 private:
  Fonts& fonts_;
  TextureCache& textures_;
};

}  // namespace render
