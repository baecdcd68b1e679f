#pragma once
// The desktop window around the engine: an SDL2 window (resizable, high-DPI aware) with an
// SDL_Renderer (accelerated, else software), Dear ImGui drawing the world and the UI model each
// frame from the engine's draw hook, mouse / touch / keyboard fed to Input and the UI's event
// routing, SDL_mixer sound when a device exists, and PNG screenshots. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Input.h"
#include "render/Letterbox.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;

namespace engine {
class Engine;
}

namespace render {

class DrawDataRenderer;
class Fonts;
class TextureCache;
class UiPainter;
class WorldPainter;

struct FrontEndOptions {
  int width = 1280;
  int height = 720;
  std::string title = "Orvel";
  bool hidden = false;
  bool vsync = true;
  // The software renderer only (also chosen when no accelerated one exists).
  bool softwareRenderer = false;
  bool audio = true;
  // Draws and presents every frame, even when the picture has not changed (benchmarks that
  // time the drawing).
  bool drawEveryFrame = false;
  std::string fontPath = ORVEL_DEFAULT_FONT;
  std::string boldFontPath = ORVEL_DEFAULT_BOLD_FONT;

  // A window no one looks at (pictures, benchmarks, tests): hidden, drawn in software, no vsync,
  // no sound. The caller still picks SDL's offscreen video driver when there is no display.
  static FrontEndOptions Offscreen(int width = 1280, int height = 720) {
    FrontEndOptions options;
    options.width = width;
    options.height = height;
    options.hidden = true;
    options.vsync = false;
    options.softwareRenderer = true;
    options.audio = false;
    return options;
  }
};

class DesktopFrontEnd {
 public:
  explicit DesktopFrontEnd(engine::Engine& engine);
  ~DesktopFrontEnd();
  DesktopFrontEnd(const DesktopFrontEnd&) = delete;
  DesktopFrontEnd& operator=(const DesktopFrontEnd&) = delete;

  // False (with a log line) when no window can be made; the engine is then left as it was.
  bool Open(const FrontEndOptions& options = {});
  bool isOpen() const { return window_ != nullptr; }

  // One frame: window events, then the engine's frame, which draws and presents when the
  // picture changed since the last one presented.
  void Step();
  // Frames paced by the loop's own clock to the engine's target rate (vsync or not, whatever
  // the display's refresh), until the app quits or the window closes (or maxFrames). After
  // IDLE_AFTER_SECONDS without a new picture it runs at IDLE_FRAME_RATE, and an event wakes it
  // at once. Stops after maxFrames frames or maxSeconds of wall time when those are not
  // negative; returns the frames run.
  int Run(int maxFrames = -1, double maxSeconds = -1.0);
  static constexpr double IDLE_AFTER_SECONDS = 0.5;
  static constexpr double IDLE_FRAME_RATE = 10.0;
  // Whether the last frame's picture was presented (false: unchanged, the window kept it).
  bool lastFramePresented() const { return lastPresented_; }
  // Frames presented since the window opened.
  long presentedFrames() const { return presentedFrames_; }
  // Writes the next drawn frame to a PNG file; false when there is no window.
  bool CaptureNextFrame(std::string path);
  // The last capture's outcome.
  bool lastCaptureSucceeded() const { return lastCaptureOk_; }

  // Every key press and release, after Input has it (the simulated sensors' keyboard control).
  void SetKeyHook(std::function<void(engine::KeyCode, bool down)> hook) { keyHook_ = std::move(hook); }
  Letterbox letterbox() const;
  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }
  // Handles one SDL event as the window would (pointer motion is routed at the end of the
  // batch, or before the next press or release).
  void HandleEvent(const SDL_Event& event);

  // A display to open a window on: X11 or Wayland, or a video driver named by SDL_VIDEODRIVER.
  static bool DisplayAvailable();
  static engine::KeyCode KeyFromSdl(int sdlKeycode);

 private:
  void Draw();
  bool WriteCapture();
  void PointerAt(float x, float y, int phase);
  void FlushMotion();

  engine::Engine& engine_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool quit_ = false;
  bool vsync_ = true;
  bool software_ = false;
  bool pendingMotion_ = false;
  float motionX_ = 0, motionY_ = 0;
  bool sdlStarted_ = false;
  bool imguiStarted_ = false;
  std::unique_ptr<Fonts> fonts_;
  std::unique_ptr<DrawDataRenderer> drawData_;
  std::unique_ptr<TextureCache> textures_;
  std::unique_ptr<UiPainter> ui_;
  std::unique_ptr<WorldPainter> world_;
  std::string capturePath_;
  bool lastCaptureOk_ = false;
  bool drawEveryFrame_ = false;
  // A picture must be presented even if it looks unchanged (first frame, window exposed or
  // resized, a capture).
  bool forceRedraw_ = true;
  bool lastPresented_ = false;
  long presentedFrames_ = 0;
  std::uint64_t lastPicture_ = 0;
  bool eventsThisFrame_ = false;
  // When the picture last changed or an event came (the loop's clock, seconds).
  double lastChange_ = -1.0;
  std::function<void(engine::KeyCode, bool)> keyHook_;
};

}  // namespace render
