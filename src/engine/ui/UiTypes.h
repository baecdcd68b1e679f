#pragma once
// Value types shared by the UI elements: rectangles in the 1920x1080 reference layout (origin at
// the top left, y downward, in layout units) and click/change events with ordered listeners.
// Main thread only.

#include <functional>
#include <utility>
#include <vector>

#include "engine/Math.h"

namespace engine {

inline constexpr float REFERENCE_WIDTH = 1920.0f;
inline constexpr float REFERENCE_HEIGHT = 1080.0f;

namespace detail {
inline float uiPixelScale = 1.0f;
}  // namespace detail

// Window pixels per layout unit where the UI was last drawn; 1 where nothing draws it. Pictures
// that code draws itself use it to be drawn at the size they take on screen. The front end sets it.
inline float UiPixelScale() { return detail::uiPixelScale; }
inline void SetUiPixelScale(float scale) { detail::uiPixelScale = scale > 0.0f ? scale : 1.0f; }

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;

  constexpr Rect() = default;
  constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}

  constexpr float xMax() const { return x + width; }
  constexpr float yMax() const { return y + height; }
  constexpr Vector2 center() const { return {x + width / 2, y + height / 2}; }
  constexpr Vector2 size() const { return {width, height}; }
  // Edges on the left and top belong to the rectangle, those on the right and bottom do not.
  constexpr bool Contains(Vector2 p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  constexpr bool operator==(const Rect&) const = default;
};

// An event with listeners run in the order they were added. A listener added or removed while
// the event runs takes effect from the next invocation.
template <class... Args>
class UiEvent {
 public:
  using Listener = std::function<void(Args...)>;

  // Returns an id for RemoveListener.
  int AddListener(Listener listener) {
    int id = nextId_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
  }
  void RemoveListener(int id) {
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }

  void Invoke(Args... args) const {
    std::vector<Entry> snapshot = listeners_;
    for (const Entry& e : snapshot)
      if (e.fn) e.fn(args...);
  }

 private:
  struct Entry {
    int id;
    Listener fn;
  };
  std::vector<Entry> listeners_;
  int nextId_ = 1;
};

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

}  // namespace engine
