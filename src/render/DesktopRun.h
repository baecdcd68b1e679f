#pragma once
// How the app runs its loop: in a window when a display exists (or headless in an offscreen one
// when a screenshot is asked for), else without any window. Main thread.

#include <string>

namespace engine {
class Engine;
}

namespace render {

struct RunOptions {
  bool headless = false;
  // Frames to run, then exit; negative runs until the app quits.
  int frames = -1;
  // Write the last frame to this PNG file (draws offscreen when there is no display).
  std::string screenshot;
  int width = 1280;
  int height = 720;
};

// Runs the engine's loop; returns the process exit code (non-zero when a screenshot was asked
// for and could not be made).
int RunApp(engine::Engine& engine, const RunOptions& options);

}  // namespace render
