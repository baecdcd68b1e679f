#include "render/DesktopRun.h"

#include <cstdlib>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "render/DesktopFrontEnd.h"

namespace render {

int RunApp(engine::Engine& engine, const RunOptions& options) {
  bool wantScreenshot = !options.screenshot.empty();
  bool display = !options.headless && DesktopFrontEnd::DisplayAvailable();
  if (!display && !wantScreenshot) {
    engine.Run(options.frames);
    return 0;
  }
  FrontEndOptions window;
  window.width = options.width;
  window.height = options.height;
  if (!display) {
    // No one to look at it: draw offscreen, in software, without sound.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    window = FrontEndOptions::Offscreen(options.width, options.height);
  }
  DesktopFrontEnd frontEnd(engine);
  if (!frontEnd.Open(window)) {
    if (wantScreenshot) {
      engine::Log::Error("No window for the screenshot");
      return 1;
    }
    engine.Run(options.frames);
    return 0;
  }
  int frames = options.frames;
  if (wantScreenshot && frames < 1) frames = 1;
  if (!wantScreenshot) {
    frontEnd.Run(frames);
    return 0;
  }
  // The screenshot is of the last frame; offscreen frames run as fast as they draw.
  for (int i = 0; i < frames && !engine.quitRequested(); ++i) {
    if (i == frames - 1) frontEnd.CaptureNextFrame(options.screenshot);
    if (display)
      frontEnd.Run(1);
    else
      frontEnd.Step();
  }
  return frontEnd.lastCaptureSucceeded() ? 0 : 1;
}

}  // namespace render
