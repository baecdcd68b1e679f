#pragma once
// Keyboard and pointer state as the game reads it each frame. The front end (or a test) feeds
// events between frames; a key pressed or released counts as "this frame" during the frame that
// follows the event. Main thread only.

#include <string>
#include <string_view>

#include "engine/Math.h"

namespace engine {

enum class KeyCode {
  None = 0,
  Backspace,
  Tab,
  Return,
  Escape,
  Space,
  Delete,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  Home,
  End,
  PageUp,
  PageDown,
  Alpha0,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  LeftShift,
  RightShift,
  LeftControl,
  RightControl,
  LeftAlt,
  RightAlt,
  Mouse0,
  Mouse1,
  Mouse2,
  COUNT
};

class Input {
 public:
  static constexpr int MOUSE_BUTTONS = 3;

  // Held now.
  static bool GetKey(KeyCode key);
  // Went down / up in the events that came before this frame.
  static bool GetKeyDown(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  static bool anyKey();
  static bool anyKeyDown();

  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  // Pointer position in the 1920x1080 reference layout (origin top left, y downward).
  static Vector2 mousePosition();
  // Characters typed before this frame.
  static std::string inputString();

  // Feeding (front end, tests). Out-of-range keys and buttons are ignored.
  static void SetKey(KeyCode key, bool down);
  static void SetMouseButton(int button, bool down);
  static void SetMousePosition(Vector2 position);
  static void AddInputString(std::string_view text);
  // Everything released and forgotten (a new engine starts from this too).
  static void Reset();

  // Key names such as "Escape", "A", "Alpha1"; None for an unknown name.
  static KeyCode KeyFromName(std::string_view name);
  static std::string_view KeyName(KeyCode key);
};

}  // namespace engine
