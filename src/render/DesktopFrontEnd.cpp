#include "render/DesktopFrontEnd.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/App.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/LatencyTrace.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectTransform.h"
#include "render/BytesHash.h"
#include "render/DrawDataRenderer.h"
#include "render/DrawHelpers.h"
#include "render/Fonts.h"
#include "render/MixerAudio.h"
#include "render/Screenshot.h"
#include "render/SpriteRegistry.h"
#include "render/Theme.h"
#include "render/UiPainter.h"
#include "render/WorldPainter.h"

namespace render {

namespace {

// PointerAt takes these as a plain int, which keeps the enum out of the header.
enum Phase { DOWN = 0, MOVE = 1, UP = 2 };

}  // namespace

DesktopFrontEnd::DesktopFrontEnd(engine::Engine& engine) : engine_(engine) {}

DesktopFrontEnd::~DesktopFrontEnd() {
  engine_.SetDrawHook(nullptr);
  // The mixer backend goes before SDL does.
  if (sdlStarted_) engine::Audio::UseHeadless();
  ui_.reset();
  world_.reset();
  textures_.reset();
  drawData_.reset();
  if (imguiStarted_) {
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  }
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (sdlStarted_) SDL_Quit();
}

// Looks at the environment alone and opens no connection. A variable set to an empty string counts
// as not set.
bool DesktopFrontEnd::DisplayAvailable() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
    if (const char* v = std::getenv(var); v && *v) return true;
  return false;
}

bool DesktopFrontEnd::Open(const FrontEndOptions& options) {
  if (window_) return true;
  // Touch is handled as touch: no synthetic mouse events on top of it.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // Drawn in software, the window's pixels go straight to the screen, not through OpenGL.
  if (options.softwareRenderer) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    engine::Log::Warning(std::string("No window: ") + SDL_GetError());
    return false;
  }
  sdlStarted_ = true;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                 (options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(64, options.width), std::max(64, options.height), flags);
  if (!window_) {
    engine::Log::Warning(std::string("No window: ") + SDL_GetError());
    return false;
  }
  vsync_ = options.vsync;
  drawEveryFrame_ = options.drawEveryFrame;
  if (!options.softwareRenderer)
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | (vsync_ ? SDL_RENDERER_PRESENTVSYNC : 0));
  if (!renderer_) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    vsync_ = false;
  }
  SDL_RendererInfo info{};
  software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  if (!renderer_) {
    engine::Log::Warning(std::string("No renderer: ") + SDL_GetError());
    return false;
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  imguiStarted_ = true;
  ImGuiIO& io = ImGui::GetIO();
  if (software_) {
    // Edge smoothing costs a ring of thin triangles around every shape, which a software
    // renderer fills slowly; the shapes stay the same.
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::GetStyle().AntiAliasedLines = false;
  }
  io.IniFilename = nullptr;  // nothing of the window layout is written to disk
  io.LogFilename = nullptr;
  fonts_ = std::make_unique<Fonts>();
  fonts_->Load(options.fontPath, options.boldFontPath);
  ImGui_ImplSDL2_InitForSDLRenderer(window_);
  ImGui_ImplSDLRenderer_Init(renderer_);
  // The atlas lives on in the renderer's texture; its pixels in memory are no longer needed.
  if (ImGui_ImplSDLRenderer_CreateDeviceObjects()) io.Fonts->ClearTexData();
  drawData_ = std::make_unique<DrawDataRenderer>(renderer_, DrawDataRenderer::Options{software_});
  textures_ = std::make_unique<TextureCache>(renderer_);
  textures_->OnDestroy([this](SDL_Texture* texture) { drawData_->Forget(texture); });
  ui_ = std::make_unique<UiPainter>(*fonts_, *textures_);
  world_ = std::make_unique<WorldPainter>(*fonts_, *textures_);

  if (options.audio) {
    if (auto mixer = MixerAudioBackend::Open()) engine::Audio::SetBackend(std::move(mixer));
  }
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  engine::App::SetScreenSize(w, h);
  engine_.SetDrawHook([this] { Draw(); });
  return true;
}

// Works in window units, the same as SDL's mouse coordinates, not in high-DPI pixels. Before a
// window exists it assumes 1920 by 1080.
Letterbox DesktopFrontEnd::letterbox() const {
  int w = 1920, h = 1080;
  if (window_) SDL_GetWindowSize(window_, &w, &h);
  return Letterbox::For(w, h);
}

engine::KeyCode DesktopFrontEnd::KeyFromSdl(int k) {
  using engine::KeyCode;
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_BACKSPACE:
      return KeyCode::Backspace;
    case SDLK_TAB:
      return KeyCode::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return KeyCode::Return;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return KeyCode::Escape;
    case SDLK_SPACE:
      return KeyCode::Space;
    case SDLK_DELETE:
      return KeyCode::Delete;
    case SDLK_UP:
      return KeyCode::UpArrow;
    case SDLK_DOWN:
      return KeyCode::DownArrow;
    case SDLK_LEFT:
      return KeyCode::LeftArrow;
    case SDLK_RIGHT:
      return KeyCode::RightArrow;
    case SDLK_HOME:
      return KeyCode::Home;
    case SDLK_END:
      return KeyCode::End;
    case SDLK_PAGEUP:
      return KeyCode::PageUp;
    case SDLK_PAGEDOWN:
      return KeyCode::PageDown;
    case SDLK_LSHIFT:
      return KeyCode::LeftShift;
    case SDLK_RSHIFT:
      return KeyCode::RightShift;
    case SDLK_LCTRL:
      return KeyCode::LeftControl;
    case SDLK_RCTRL:
      return KeyCode::RightControl;
    case SDLK_LALT:
      return KeyCode::LeftAlt;
    case SDLK_RALT:
      return KeyCode::RightAlt;
    default:
      return KeyCode::None;
  }
}

void DesktopFrontEnd::PointerAt(float x, float y, int phase) {
  engine::Vector2 canvas = letterbox().ToCanvas({x, y});
  engine::Input::SetMousePosition(canvas);
  switch (phase) {
    case DOWN:
      engine::Input::SetMouseButton(0, true);
      engine::EventSystem::PointerDown(canvas);
      break;
    case MOVE:
      engine::EventSystem::PointerMove(canvas);
      break;
    case UP:
      engine::Input::SetMouseButton(0, false);
      engine::EventSystem::PointerUp(canvas);
      break;
  }
}

// Called before a mouse button event and at the end of each batch in Step; without a waiting
// motion it does nothing.
void DesktopFrontEnd::FlushMotion() {
  if (!pendingMotion_) return;
  pendingMotion_ = false;
  PointerAt(motionX_, motionY_, MOVE);
}

namespace {

// Keys the focus and the scroll views use before the text widget or the game sees them. Held
// down, the moving ones repeat; the pressing ones act once.
bool NavigationKey(engine::KeyCode key, bool repeat) {
  using engine::KeyCode;
  switch (key) {
    case KeyCode::Return:
    case KeyCode::Space:
    case KeyCode::Escape:
      return !repeat;
    case KeyCode::Tab:
    case KeyCode::UpArrow:
    case KeyCode::DownArrow:
    case KeyCode::LeftArrow:
    case KeyCode::RightArrow:
    case KeyCode::PageUp:
    case KeyCode::PageDown:
    case KeyCode::Home:
    case KeyCode::End:
      return true;
    default:
      return false;
  }
}

}  // namespace

void DesktopFrontEnd::HandleEvent(const SDL_Event& e) {
  if (e.type == SDL_KEYDOWN) {
    // The focus, the focused field's Enter, Tab and Escape, and the scroll views come first;
    // a key they use reaches neither the text widget nor the game.
    engine::KeyCode key = KeyFromSdl(e.key.keysym.sym);
    if (NavigationKey(key, e.key.repeat != 0) &&
        engine::EventSystem::KeyDown(key, (e.key.keysym.mod & KMOD_SHIFT) != 0))
      return;
  }
  if (imguiStarted_) ImGui_ImplSDL2_ProcessEvent(&e);
  switch (e.type) {
    case SDL_QUIT:
      quit_ = true;
      engine_.Quit();
      break;
    case SDL_MOUSEMOTION:
      // Many motions can arrive in one frame: only the last one is routed, before any press.
      pendingMotion_ = true;
      motionX_ = static_cast<float>(e.motion.x);
      motionY_ = static_cast<float>(e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      FlushMotion();
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      if (e.button.button == SDL_BUTTON_LEFT) {
        PointerAt(static_cast<float>(e.button.x), static_cast<float>(e.button.y), down ? DOWN : UP);
      } else {
        int b = e.button.button == SDL_BUTTON_RIGHT ? 1 : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        engine::Input::SetMouseButton(b, down);
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      FlushMotion();
      float notches = e.wheel.preciseY != 0.0f ? e.wheel.preciseY : static_cast<float>(e.wheel.y);
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      engine::EventSystem::Wheel(engine::Input::mousePosition(), notches);
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      Letterbox box = letterbox();
      float x = e.tfinger.x * static_cast<float>(box.windowWidth),
            y = e.tfinger.y * static_cast<float>(box.windowHeight);
      PointerAt(x, y, e.type == SDL_FINGERDOWN ? DOWN : e.type == SDL_FINGERUP ? UP : MOVE);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (e.key.repeat) break;
      engine::KeyCode key = KeyFromSdl(e.key.keysym.sym);
      if (key == engine::KeyCode::None) break;
      bool down = e.type == SDL_KEYDOWN;
      // While a text field is being edited the keys are the field's: arrows move its cursor,
      // not the simulated sensors, and Escape leaves the field rather than the screen.
      // Releases always pass, so that no key stays held.
      if (down && engine::EventSystem::focused()) break;
      engine::Input::SetKey(key, down);
      if (keyHook_) keyHook_(key, down);
      break;
    }
    case SDL_TEXTINPUT:
      engine::Input::AddInputString(e.text.text);
      break;
    case SDL_WINDOWEVENT:
      // Shown again, exposed or resized: the window's pixels are no longer the last picture.
      forceRedraw_ = true;
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        quit_ = true;
        engine_.Quit();
      }
      break;
    default:
      break;
  }
}

void DesktopFrontEnd::Step() {
  if (!window_) {
    engine_.RunFrame();
    return;
  }
  SDL_Event e;
  eventsThisFrame_ = false;
  while (SDL_PollEvent(&e)) {
    HandleEvent(e);
    eventsThisFrame_ = true;
  }
  FlushMotion();
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  engine::App::SetScreenSize(w, h);
  engine_.RunFrame();
}

int DesktopFrontEnd::Run(int maxFrames, double maxSeconds) {
  const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
  auto now = [frequency] { return static_cast<double>(SDL_GetPerformanceCounter()) / frequency; };
  const double begin = now();
  double next = begin;
  if (lastChange_ < 0) lastChange_ = begin;
  int frame = 0;
  for (; maxFrames < 0 || frame < maxFrames; ++frame) {
    if (maxSeconds >= 0 && now() - begin >= maxSeconds) break;
    Step();
    if (quit_ || engine_.quitRequested()) {
      ++frame;
      break;
    }
    double t = now();
    if (lastPresented_ || eventsThisFrame_ || !window_) lastChange_ = t;
    bool idle = t - lastChange_ > IDLE_AFTER_SECONDS;
    double period = 1.0 / (idle ? IDLE_FRAME_RATE : std::max(1.0, engine_.targetFrameRate()));
    // The loop keeps its own pace: a present that waited for a vertical blank (at 60, 144 Hz
    // or any other rate) counts into the frame, the rest of the period is slept.
    next += period;
    if (t - next > period) next = t;  // after a stall, pace from now instead of rushing
    if (maxSeconds >= 0) next = std::min(next, begin + maxSeconds);
    while (true) {
      double left = next - now();
      if (left <= 0.0005) break;
      // An event (a touch, a key) ends the wait at once, so an idle screen still answers quickly.
      if (window_ && SDL_WaitEventTimeout(nullptr, std::max(1, static_cast<int>(left * 1000.0))) == 1) {
        if (idle) next = now();
        break;
      }
      if (!window_) SDL_Delay(static_cast<Uint32>(left * 1000.0));
    }
  }
  return frame;
}

bool DesktopFrontEnd::CaptureNextFrame(std::string path) {
  if (!window_) return false;
  capturePath_ = std::move(path);
  forceRedraw_ = true;
  return true;
}

namespace {

// A fingerprint of everything a frame would draw: vertices, indices, textures and clip
// rectangles of every command. Equal fingerprints draw equal pictures.
std::uint64_t Fingerprint(const ImDrawData* data) {
  BytesHash hash;
  hash.Mix(&data->DisplaySize, sizeof data->DisplaySize);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    hash.Mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    hash.Mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      hash.Mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      hash.Mix(&cmd.TextureId, sizeof cmd.TextureId);
      hash.Mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
      hash.Mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
      hash.Mix(&cmd.ElemCount, sizeof cmd.ElemCount);
    }
  }
  return hash.value();
}

}  // namespace

void DesktopFrontEnd::Draw() {
  if (!window_) return;
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  Letterbox box = letterbox();
  engine::SetUiPixelScale(box.scale);
  double seconds = engine::Time::realtimeSinceStartupAsDouble();

  ImDrawList* background = ImGui::GetBackgroundDrawList();
  engine::Color clear = Theme::BACKGROUND;
  if (const engine::Camera* camera = engine::Camera::main()) clear = camera->backgroundColor;
  // A screen whose ground covers the canvas hides what lies under it: those layers (the world
  // and the scenes beneath) are not drawn at all.
  bool covered = false;
  std::vector<engine::UiBehaviour*> elements = UiPainter::VisibleInDrawOrder(box, &covered);
  if (!covered) world_->Paint(background, box.windowWidth, box.windowHeight, seconds);

  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({static_cast<float>(box.windowWidth), static_cast<float>(box.windowHeight)});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("##orvel", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ui_->Paint(elements, box, seconds);
  ImGui::End();
  ImGui::PopStyleVar(2);

  // Bars outside the reference layout when the window has another shape.
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  engine::Rect area = box.CanvasArea();
  ImU32 bar = ToU32(Theme::LETTERBOX);
  float W = static_cast<float>(box.windowWidth), H = static_cast<float>(box.windowHeight);
  if (area.x > 0.5f) {
    fg->AddRectFilled({0, 0}, {area.x, H}, bar);
    fg->AddRectFilled({area.xMax(), 0}, {W, H}, bar);
  }
  if (area.y > 0.5f) {
    fg->AddRectFilled({0, 0}, {W, area.y}, bar);
    fg->AddRectFilled({0, area.yMax()}, {W, H}, bar);
  }

  ImGui::Render();
  // Nothing new to show: the window keeps the last picture, and no pixel is filled.
  std::uint64_t picture = Fingerprint(ImGui::GetDrawData());
  picture ^= (static_cast<std::uint64_t>(ToU32(clear)) << 1);
  bool texturesChanged = textures_->TakeChanged();
  if (!drawEveryFrame_ && !forceRedraw_ && !texturesChanged && picture == lastPicture_) {
    lastPresented_ = false;
    textures_->Collect();
    return;
  }
  forceRedraw_ = false;
  lastPicture_ = picture;
  lastPresented_ = true;
  ++presentedFrames_;
  // The background is the clear colour (filling the whole window with a triangle is slow in
  // software); the renderer clears to it unless a kept layer covers the window.
  auto channel = [](float v) { return static_cast<Uint8>(engine::Mathf::Clamp01(v) * 255.0f + 0.5f); };
  Uint8 r = channel(clear.r), g = channel(clear.g), b = channel(clear.b);
  drawData_->Render(ImGui::GetDrawData(), (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b);
  if (!capturePath_.empty()) {
    lastCaptureOk_ = WriteCapture();
    capturePath_.clear();
  }
  SDL_RenderPresent(renderer_);
  engine::LatencyTrace::Presented();
  textures_->Collect();
}

bool DesktopFrontEnd::WriteCapture() {
  int w = 0, h = 0;
  // The size is in output pixels, which exceed window units on a high-DPI display.
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return false;
  // Four bytes per pixel, so 1280 by 720 takes 3,686,400. The cast comes first so that the product
  // is computed in size_t and not in int.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4) != 0) {
    engine::Log::Error(std::string("Screenshot failed: ") + SDL_GetError());
    return false;
  }
  return WritePng(capturePath_, w, h, pixels);
}

}  // namespace render
