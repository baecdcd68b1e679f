/*
 * Turns SVG drawings into pixels along two routes. Get serves the screen: Load parses a file once
 * and keeps its handle, Step rounds the box size, Draw renders, and the texture is stored under
 * name and size until EvictOne drops it. Rasterise gives a one-off Texture2D at an exact size,
 * needs no renderer and stores nothing. Eviction spares rasters stamped with the current frame, so
 * it relies on EndFrame moving the frame number on. The cache has to be destroyed while its
 * renderer and whatever the OnDestroy hook uses still exist.
 */
#include "render/ArtCache.h"

#include <SDL.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/Log.h"

#ifndef ORVEL_ASSET_DIR
#define ORVEL_ASSET_DIR "assets"
#endif

namespace render {

namespace {

struct HandleDeleter {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

Handle Open(const std::string& path) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
  if (!handle) {
    engine::Log::Warning("Picture not drawn: " + path + (error ? std::string(": ") + error->message : ""));
    if (error) g_error_free(error);
    return nullptr;
  }
  return Handle(handle);
}

// Cairo's premultiplied native-endian ARGB words to straight RGBA bytes.
void ToRgba(const unsigned char* data, int stride, int width, int height, std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = row[x];
      unsigned a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Cairo stores colour already multiplied by alpha, so it is divided back out, with a / 2
      // added for rounding: at a = 128 a stored 64 gives (16320 + 64) / 128 = 128. Alpha 0 would
      // divide by zero, and 255 needs no change.
      if (a > 0 && a < 255) {
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
      }
      std::uint8_t* o = &out[(static_cast<std::size_t>(y) * width + x) * 4];
      o[0] = static_cast<std::uint8_t>(r);
      o[1] = static_cast<std::uint8_t>(g);
      o[2] = static_cast<std::uint8_t>(b);
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
}

bool Draw(RsvgHandle* handle, int width, int height, std::vector<std::uint8_t>& rgba) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  GError* error = nullptr;
  bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  // Cairo may hold drawing back, so it is flushed before the pixels are read; the surface must
  // outlive ToRgba, which reads its memory directly.
  cairo_surface_flush(surface);
  if (ok)
    ToRgba(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface), width, height,
           rgba);
  cairo_surface_destroy(surface);
  return ok;
}

// Rounds up to a multiple of 16 and keeps the result within 16 to 2048: 100 gives ceil(6.25) * 16
// = 112, zero or less gives 16, and 3000 gives 2048.
int Step(float pixels) {
  int n = static_cast<int>(std::ceil(std::max(1.0f, pixels) / ArtCache::SIZE_STEP)) * ArtCache::SIZE_STEP;
  return std::clamp(n, ArtCache::SIZE_STEP, ArtCache::MAX_SIZE);
}

}  // namespace

struct ArtCache::File {
  Handle handle;
  float aspect = 1.0f;
};

ArtCache::ArtCache(SDL_Renderer* renderer) : renderer_(renderer) {
  engine::Log::Info("Drawings from " + Folder());
}

ArtCache::~ArtCache() {
  for (auto& [key, raster] : rasters_) Destroy(raster.texture);
}

void ArtCache::Destroy(SDL_Texture* texture) {
  if (!texture) return;
  if (onDestroy_) onDestroy_(texture);
  SDL_DestroyTexture(texture);
}

// An installed program's drawings: <prefix>/share/orvel/art beside <prefix>/bin; empty when the
// running program has none there (as in the build tree).
static std::string InstalledArtFolder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  // A program at /usr/bin/orvel goes up twice to /usr, giving /usr/share/orvel/art.
  const std::filesystem::path folder = program.parent_path().parent_path() / "share" / "orvel" / "art";
  return std::filesystem::is_directory(folder, ec) ? folder.string() : "";
}

std::string ArtCache::Folder() {
  // The variable is read on each call and counts as unset when empty; the installed folder is
  // looked up only once.
  if (const char* dir = std::getenv("ORVEL_ASSET_DIR"); dir && *dir) return std::string(dir) + "/art";
  static const std::string installed = InstalledArtFolder();
  return installed.empty() ? std::string(ORVEL_ASSET_DIR) + "/art" : installed;
}

std::shared_ptr<engine::Texture2D> ArtCache::Rasterise(const std::string& path, int width, int height) {
  if (width <= 0 || height <= 0 || width > MAX_SIZE || height > MAX_SIZE) return nullptr;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return nullptr;
  Handle handle = Open(path);
  if (!handle) return nullptr;
  std::vector<std::uint8_t> rgba;
  if (!Draw(handle.get(), width, height, rgba)) return nullptr;
  auto texture = std::make_shared<engine::Texture2D>(width, height, engine::Color::clear());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      texture->SetPixel(x, y, engine::Color::FromRgba32(p[0], p[1], p[2], p[3]));
    }
  return texture;
}

ArtCache::File* ArtCache::Load(std::string_view name) {
  auto it = files_.find(name);
  // Failures are kept too, as a File with a null handle, so the disk is not searched again every
  // frame; a file added later goes unnoticed.
  if (it != files_.end()) return it->second->handle ? it->second.get() : nullptr;
  auto file = std::make_unique<File>();
  std::string path = Folder() + "/" + std::string(name.substr(PREFIX.size())) + ".svg";
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    file->handle = Open(path);
  else
    engine::Log::Warning("No picture file " + path);
  if (file->handle) {
    double w = 0, h = 0;
    // A drawing without a size in pixels, or with a zero side, keeps the aspect 1; one of 200 x
    // 100 gets 2.
    if (rsvg_handle_get_intrinsic_size_in_pixels(file->handle.get(), &w, &h) && w > 0 && h > 0)
      file->aspect = static_cast<float>(w / h);
  }
  File* out = file->handle ? file.get() : nullptr;
  files_.emplace(std::string(name), std::move(file));
  return out;
}

float ArtCache::Aspect(std::string_view name) {
  File* file = Load(name);
  return file ? file->aspect : 1.0f;
}

SDL_Texture* ArtCache::Get(std::string_view name, float widthPx, float heightPx) {
  if (!renderer_ || !IsArtName(name)) return nullptr;
  File* file = Load(name);
  if (!file) return nullptr;
  int w = Step(widthPx), h = Step(heightPx);
  // Boxes of 100 x 30 and 110 x 32 both become "art:x@112x32" and share one raster.
  std::string key = std::string(name) + "@" + std::to_string(w) + "x" + std::to_string(h);
  auto it = rasters_.find(key);
  if (it != rasters_.end()) {
    it->second.lastUse = ++uses_;
    it->second.frame = frame_;
    return it->second.texture;
  }
  std::vector<std::uint8_t> rgba;
  SDL_Texture* texture = nullptr;
  if (Draw(file->handle.get(), w, h, rgba)) {
    // In the window's own order with alpha on top, which SDL's software renderer blends fastest.
    texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (texture) {
      // The format is a 32-bit word, so shifts place the channels whatever the byte order: R 0x10,
      // G 0x20, B 0x30, A 0xFF become 0xFF102030.
      std::vector<std::uint32_t> argb(rgba.size() / 4);
      for (std::size_t i = 0; i < argb.size(); ++i)
        argb[i] = (static_cast<std::uint32_t>(rgba[i * 4 + 3]) << 24) |
                  (static_cast<std::uint32_t>(rgba[i * 4]) << 16) |
                  (static_cast<std::uint32_t>(rgba[i * 4 + 1]) << 8) | rgba[i * 4 + 2];
      SDL_UpdateTexture(texture, nullptr, argb.data(), w * 4);
      SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    }
  }
  if (rasters_.size() >= MAX_ENTRIES) EvictOne();
  // The lookup above missed, so no live texture is overwritten here. A failed drawing is stored as
  // null and not tried again until its entry is evicted.
  rasters_[key] = {texture, ++uses_, frame_};
  changed_ = true;
  return texture;
}

void ArtCache::EvictOne() {
  auto oldest = rasters_.end();
  // uses_ only grows, so the smallest lastUse is the oldest. A raster of this frame may already be
  // in a draw list waiting to be rendered, and destroying it would leave a dangling pointer there.
  for (auto it = rasters_.begin(); it != rasters_.end(); ++it)
    if (it->second.frame != frame_ &&
        (oldest == rasters_.end() || it->second.lastUse < oldest->second.lastUse))
      oldest = it;
  if (oldest == rasters_.end()) return;  // all in use this frame: the cache grows for now
  Destroy(oldest->second.texture);
  rasters_.erase(oldest);
  changed_ = true;
}

bool ArtCache::TakeChanged() {
  // Reading also resets the flag, so only the first caller after a change sees it.
  bool changed = changed_;
  changed_ = false;
  return changed;
}

}  // namespace render
