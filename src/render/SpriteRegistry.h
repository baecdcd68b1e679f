#pragma once
// Pictures for the front end: sprites by name (shapes drawn by code, or pictures from files
// decoded with stb_image), and the GPU copies of textures, uploaded again when a texture changes
// and freed when it is gone. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/ui/Texture2D.h"
#include "render/ArtCache.h"

struct SDL_Renderer;
struct SDL_Texture;
struct ImDrawList;
struct ImVec2;

namespace render {

class SpriteRegistry {
 public:
  static void Register(std::string name, std::shared_ptr<engine::Sprite> sprite);
  // A registered sprite, else the shape of that name.
  static std::shared_ptr<engine::Sprite> Get(std::string_view name);
  // A picture file as a sprite; a file that does not decode gives the 8x8 placeholder.
  static std::shared_ptr<engine::Sprite> LoadFile(const std::string& path);
  static void Clear();
  // Whether the shape name is one the front end draws.
  static bool IsKnownShape(std::string_view name);
};

// Draws a named shape into the box; unknown names draw a rounded box. `seconds` moves spinners.
void DrawShape(ImDrawList* list, std::string_view name, ImVec2 min, ImVec2 max, unsigned int color,
               float rounding, double seconds);

class TextureCache {
 public:
  explicit TextureCache(SDL_Renderer* renderer);
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The renderer's copy of the texture (null when it cannot be made), sampled smoothly.
  SDL_Texture* Get(const std::shared_ptr<engine::Texture2D>& texture);
  // The texture for a box of about this many pixels: a picture much larger than its box is
  // drawn from a copy filtered down to the box (rounded up to SIZE_STEP), as the renderer's own
  // sampling would turn it grainy; one as large or smaller is drawn from its own copy.
  SDL_Texture* Get(const std::shared_ptr<engine::Texture2D>& texture, float widthPx, float heightPx);
  static constexpr int SIZE_STEP = 16;
  // Filtered copies not drawn for this many frames are freed.
  static constexpr std::uint64_t UNUSED_FRAMES = 120;
  // Frees copies of textures that no longer exist.
  void Collect();
  // Whether a copy was made or freed since the last call (the picture may differ although the
  // draw commands do not).
  bool TakeChanged() {
    bool changed = changed_ | art_.TakeChanged();
    changed_ = false;
    return changed;
  }
  // The drawn pictures ("art:<file>").
  ArtCache& art() { return art_; }
  std::size_t size() const { return entries_.size(); }
  // Called with each texture (the drawn pictures' too) just before it is destroyed or its pixels
  // are replaced.
  void OnDestroy(const std::function<void(SDL_Texture*)>& hook) {
    onDestroy_ = hook;
    art_.OnDestroy(hook);
  }

 private:
  struct Entry {
    std::weak_ptr<engine::Texture2D> source;
    SDL_Texture* texture = nullptr;
    std::uint64_t version = 0;
    std::uint64_t lastUse = 0;
  };
  // A filtered copy: the source, and the size it was made at.
  struct SizedKey {
    const engine::Texture2D* source;
    int width, height;
    bool operator<(const SizedKey& other) const {
      return std::tie(source, width, height) < std::tie(other.source, other.width, other.height);
    }
  };
  SDL_Texture* Upload(Entry& e, const std::shared_ptr<engine::Texture2D>& source,
                      const engine::Texture2D& pixels);
  void Destroy(SDL_Texture* texture);

  SDL_Renderer* renderer_;
  std::function<void(SDL_Texture*)> onDestroy_;
  bool changed_ = false;
  std::uint64_t frame_ = 0;
  ArtCache art_;
  std::map<const engine::Texture2D*, Entry> entries_;
  std::map<SizedKey, Entry> sized_;
  // The pixels of the last upload in the texture's order.
  std::vector<std::uint32_t> argb_;
};

}  // namespace render
