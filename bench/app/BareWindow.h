#pragma once
// The baseline of the app's benchmarks: the smallest Dear ImGui program on SDL_Renderer. A hidden
// window, SDL's software renderer and ImGui's own SDL backends; a frame is the window's events
// and ImGui's demo window over a cleared background. The caller picks the video driver
// (SDL_VIDEODRIVER=offscreen where there is no display). Only SDL2 and ImGui: no part of the app.

struct SDL_Renderer;
struct SDL_Window;

namespace orvelbench {

class BareWindow {
 public:
  BareWindow() = default;
  ~BareWindow();
  BareWindow(const BareWindow&) = delete;
  BareWindow& operator=(const BareWindow&) = delete;

  bool Open(int width, int height);
  // Events, ImGui's frame and its drawing into the renderer, not yet presented.
  void Draw();
  void Present();
  void Frame() {
    Draw();
    Present();
  }
  SDL_Renderer* renderer() const { return renderer_; }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool sdl_ = false;
  bool imgui_ = false;
};

}  // namespace orvelbench
