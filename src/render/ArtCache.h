#pragma once
// The drawn pictures of assets/art: SVG files rasterised with librsvg and cairo at the size they
// take on screen, so their edges stay smooth at every window size, and kept as renderer
// textures. A sprite or texture named "art:<file>" shows the file <file>.svg. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ui/Texture2D.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace render {

class ArtCache {
 public:
  static constexpr std::string_view PREFIX = "art:";
  // Rasters are made at sizes rounded up to this step, so a picture that grows slowly is not
  // drawn again every frame.
  static constexpr int SIZE_STEP = 16;
  static constexpr int MAX_SIZE = 2048;
  // Rasters kept; the least recently used goes first.
  static constexpr std::size_t MAX_ENTRIES = 96;

  explicit ArtCache(SDL_Renderer* renderer);
  ~ArtCache();
  ArtCache(const ArtCache&) = delete;
  ArtCache& operator=(const ArtCache&) = delete;

  static bool IsArtName(std::string_view name) { return name.substr(0, PREFIX.size()) == PREFIX; }
  // $ORVEL_ASSET_DIR/art, else an installed program's <prefix>/share/orvel/art, else the asset
  // folder the app was built with.
  static std::string Folder();
  // Rasterises an SVG file at width x height pixels (the drawing fitted whole and centred) into
  // straight-alpha RGBA; null when the file is missing or does not parse.
  static std::shared_ptr<engine::Texture2D> Rasterise(const std::string& path, int width, int height);

  // The texture of "art:<file>" for a box of about this many pixels; null when the file is
  // missing or broken (logged once per name).
  SDL_Texture* Get(std::string_view name, float widthPx, float heightPx);
  // The drawing's own width / height (1 when unknown).
  float Aspect(std::string_view name);
  // Whether a raster was made or dropped since the last call.
  bool TakeChanged();
  // The end of a frame: rasters used in it are never dropped before it has been drawn.
  void EndFrame() { ++frame_; }
  std::size_t size() const { return rasters_.size(); }
  // Called with each texture just before it is destroyed.
  void OnDestroy(std::function<void(SDL_Texture*)> hook) { onDestroy_ = std::move(hook); }

 private:
  struct File;
  struct Raster {
    SDL_Texture* texture = nullptr;
    std::uint64_t lastUse = 0;
    std::uint64_t frame = 0;
  };
  File* Load(std::string_view name);
  void EvictOne();
  void Destroy(SDL_Texture* texture);

  SDL_Renderer* renderer_;
  std::map<std::string, std::unique_ptr<File>, std::less<>> files_;
  std::map<std::string, Raster, std::less<>> rasters_;
  std::uint64_t uses_ = 0;
  std::uint64_t frame_ = 1;
  bool changed_ = false;
  std::function<void(SDL_Texture*)> onDestroy_;
};

}  // namespace render
