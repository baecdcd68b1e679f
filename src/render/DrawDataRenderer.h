#pragma once
// Hands ImGui's draw lists to an SDL_Renderer. Triangles that only use the font atlas's white
// pixel (every shape that is not text or a picture) go without a texture, so a software renderer
// fills them instead of sampling a texture per pixel. Main thread.
//
// For a software renderer (`boxes`), axis-aligned one-colour quads become rectangle fills and
// copies, which it does in spans, and the slowest of its pixel work is done another way with the
// same picture:
// - a picture drawn at another size than its texture's, or tinted, is first scaled and tinted
//   without blending into a texture of its size on screen, which is then blended unscaled (SDL
//   scales or tints with blending several times slower per pixel than it does either step);
//   the copy is kept while the picture is drawn the same way in the frames that follow;
// - a see-through box over one plain colour is filled opaque with the colour the blend gives;
// - a larger see-through box over anything else is copied from a plain tile with the box's
//   alpha, which SDL blends about three times faster than it blend-fills a rectangle;
// - the clear is left out when the frame's first box is opaque and covers the target;
// - a see-through box over most of the target (the dimmed cover under a dialog) ends a layer:
//   when everything up to and including it is drawn as it was in the last frame, it is drawn
//   once into a texture of the target's size and from then on copied opaque (a plain copy),
//   and only what lies over the cover is drawn each frame.

#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

struct ImDrawData;
struct ImDrawList;
struct ImDrawVert;
struct SDL_Renderer;
struct SDL_Texture;

namespace render {

class DrawDataRenderer {
 public:
  struct Options {
    // Rectangle fills and copies for axis-aligned quads.
    bool boxes = false;
    // The prepared copies, opaque fills over plain colours and tiles above (with `boxes`).
    bool shortcuts = true;
  };

  DrawDataRenderer(SDL_Renderer* renderer, Options options);
  ~DrawDataRenderer();
  DrawDataRenderer(const DrawDataRenderer&) = delete;
  DrawDataRenderer& operator=(const DrawDataRenderer&) = delete;

  // Clears the target to `clear` (0xRRGGBB) and draws one frame's lists over it.
  void Render(ImDrawData* drawData, std::uint32_t clear);
  // The texture is about to be destroyed: nothing made from it is used again.
  void Forget(SDL_Texture* texture);
  // Prepared copies kept (and glyphs seen once, waiting for a second frame).
  std::size_t preparedCount() const { return prepared_.size(); }
  // Whether the last frame copied what lay under its cover from the kept layer.
  bool lastFrameCopiedLayer() const { return layerCopied_; }

  // A picture smaller than this many pixels on screen (small print) is drawn directly.
  static constexpr int PREPARED_MIN_PIXELS = 16 * 16;
  // The prepared copies' pixels together stay under this (about 32 MB).
  static constexpr long PREPARED_MAX_PIXELS = 8L * 1024 * 1024;
  // See-through boxes of this many pixels and more go through the tiles.
  static constexpr int TILE_MIN_PIXELS = 64 * 64;
  static constexpr int TILE_WIDTH = 512;
  static constexpr int TILE_HEIGHT = 128;
  // A see-through box over at least this share of the target's pixels ends a layer.
  static constexpr double COVER_MIN_SHARE = 0.5;

 private:
  // A rectangle of whole pixels, the end excluded.
  struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
  };
  // What a frame has drawn so far, in order: where, and whether as one opaque colour.
  struct Drawn {
    Box box;
    bool plain = false;
    std::uint32_t rgb = 0;
  };
  // A texture's part, drawn at a size with a tint.
  using Key = std::tuple<SDL_Texture*, int, int, int, int, int, int, std::uint32_t>;
  struct Prepared {
    SDL_Texture* copy = nullptr;
    std::uint64_t lastFrame = 0;
    long pixels = 0;
    int width = 0, height = 0;
  };

  // A place in a frame's commands: before element `elem` of command `cmd` of list `list`.
  struct Place {
    int list = 0, cmd = 0, elem = 0;
    bool operator==(const Place&) const = default;
  };
  // What the frame's commands are drawn with.
  struct Frame {
    ImDrawData* data = nullptr;
    float scaleX = 1, scaleY = 1;
    int width = 0, height = 0;
  };
  // The kept layer: the frame up to its cover, drawn once, and what it recorded as drawn.
  struct Layer {
    SDL_Texture* texture = nullptr;
    std::uint64_t hash = 0;
    int width = 0, height = 0;
    std::vector<Drawn> drawn;
  };

  // Draws the commands from `from` up to `to` (the end of the frame when `to.list` is past it).
  void DrawRange(const Frame& frame, Place from, Place to);
  void DrawCommands(const Frame& frame, const ImDrawList* list, int cmd, int from, int to);
  // Just past the last see-through box over most of the target, drawn after nothing that keeps
  // the commands before it from being kept as a picture; false when there is none.
  bool FindCover(const Frame& frame, Place* cover) const;
  // A fingerprint of everything drawn before `end`: equal ones draw equal pixels.
  std::uint64_t PrefixHash(const Frame& frame, Place end) const;
  // Draws the frame up to `cover` from the kept layer (made now when the same commands were
  // drawn in the last frame too); false when it is drawn the usual way.
  bool DrawLayer(const Frame& frame, Place cover);
  void DropLayer();
  void Clear();
  // Whether the frame's first drawing is one opaque box over the whole target (a screen's
  // ground), which leaves nothing of the clear colour to see.
  bool OpaqueFirst(const Frame& frame) const;

  void DrawBox(SDL_Texture* texture, const ImDrawVert& a, const ImDrawVert& c, const Box& clip);
  // Fills the box with the colour (0xRRGGBB), replacing what is there.
  void FillOpaque(const Box& box, std::uint32_t rgb);
  void FillSeeThrough(const Box& box, std::uint32_t rgb, std::uint8_t alpha, const Box& dst);
  void CopyPicture(SDL_Texture* texture, const Box& src, const Box& dst, std::uint32_t tint, const Box& clip);
  SDL_Texture* PreparedCopy(SDL_Texture* texture, const Box& src, const Box& dst, std::uint32_t tint);
  SDL_Texture* Prepare(SDL_Texture* texture, const Box& src, const Box& dst, std::uint32_t tint);
  SDL_Texture* Tile(std::uint32_t rgb);
  // The one colour under `box` when everything drawn there so far is a single opaque colour.
  bool PlainUnder(const Box& box, std::uint32_t* rgb) const;
  void Record(const Box& box, bool plain = false, std::uint32_t rgb = 0);
  void DropUnused();

  SDL_Renderer* renderer_;
  Options options_;
  std::uint32_t clear_ = 0;
  SDL_Texture* atlas_ = nullptr;
  std::uint64_t frame_ = 0;
  long preparedPixels_ = 0;
  std::vector<Drawn> drawn_;
  std::map<Key, Prepared> prepared_;
  // Copies no longer drawn, for new ones of the same size in this frame; freed at the next.
  std::vector<Prepared> spare_;
  std::map<std::uint32_t, SDL_Texture*> tiles_;
  Layer layer_;
  // The last frame's fingerprint of what lay under its cover (0: no cover).
  std::uint64_t lastCoverHash_ = 0;
  bool layerCopied_ = false;
};

}  // namespace render
