#pragma once
// Small drawing helpers over ImGui draw lists shared by the UI and world painters.

#include <imgui.h>

#include <vector>

#include "engine/Math.h"

namespace render {

inline ImU32 ToU32(engine::Color c) {
  auto ch = [](float v) { return static_cast<int>(engine::Mathf::Clamp01(v) * 255.0f + 0.5f); };
  return IM_COL32(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}

inline engine::Color Multiply(engine::Color a, engine::Color b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// A filled fan from `centre` between two angles (radians, y downward, so growing angles turn
// clockwise on screen). With a texture, its picture is mapped over the box.
void DrawFan(ImDrawList* list, ImVec2 centre, float radius, float fromAngle, float toAngle, ImU32 color,
             ImTextureID texture = nullptr, ImVec2 boxMin = {}, ImVec2 boxMax = {});

// Triangles (as index triples) covering a simple polygon, convex or not (ear clipping).
std::vector<int> Triangulate(const std::vector<ImVec2>& polygon);

// Fills a simple polygon; an axis-aligned box becomes one rectangle (the software renderer's
// span fill instead of two triangles).
void FillPolygon(ImDrawList* list, const std::vector<ImVec2>& polygon, ImU32 color);
// Whether four corners make an axis-aligned box of some area, and its corners.
bool IsAxisAlignedBox(const std::vector<ImVec2>& polygon, ImVec2* min, ImVec2* max);

// A textured quad whose texture coordinates may run past 0..1: drawn as one piece per repeat.
void DrawTiledQuad(ImDrawList* list, ImTextureID texture, const ImVec2 corners[4], ImVec2 uvMin, ImVec2 uvMax,
                   ImU32 color);

// A filled box with rounded corners, as three rectangles and four corner fans: a software
// renderer fills the rectangles as spans, far faster than one large fan.
void FillRoundedRect(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 color, float rounding);

// A soft shadow under a rounded box.
void DrawShadow(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, float offset);

}  // namespace render
