#pragma once
// Hands ImGui's draw lists to an SDL_Renderer. Triangles that only use the font atlas's white
// pixel (every shape that is not text or a picture) go without a texture, so a software renderer
// fills them instead of sampling a texture per pixel. Main thread.

struct ImDrawData;
struct SDL_Renderer;

namespace render {

// With `boxes`, axis-aligned one-colour quads become rectangle fills and copies (for software
// renderers, which fill those in spans).
void RenderDrawData(SDL_Renderer* renderer, ImDrawData* drawData, bool boxes);

}  // namespace render
