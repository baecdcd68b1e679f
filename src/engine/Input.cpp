/*
 * Turns key, mouse and text events that arrive between frames into answers that hold for one whole
 * frame. The setters stamp each change with the number of the coming frame, and the queries
 * compare that stamp with the current one, so nothing has to be cleared when a frame ends. Setters
 * and queries both reach the one shared record through State(), which first discards it when the
 * engine or the frame numbering has changed. Held flags, unlike the stamps, last until the
 * opposite event comes.
 */
#include "engine/Input.h"

#include <array>
#include <utility>

#include "engine/Engine.h"
#include "engine/Time.h"

namespace engine {

namespace {

// A pressed or released edge is stamped with the frame during which it is reported.
struct ButtonState {
  bool held = false;
  // -1 stands for no edge yet.
  int downFrame = -1;
  int upFrame = -1;
};

struct InputState {
  std::array<ButtonState, static_cast<int>(KeyCode::COUNT)> keys{};
  std::array<ButtonState, Input::MOUSE_BUTTONS> mouse{};
  Vector2 pointer{};
  std::string typed;
  int typedFrame = -1;
  int lastFrameSeen = 0;
  const Engine* engine = nullptr;
};

// Every access goes through here, so the staleness check cannot be skipped. If the last frame seen
// was 500 and the count now reads 0, the record is emptied before the caller gets it.
InputState& State() {
  static InputState state;
  // What was held for another engine, or before frame numbers started again, is stale now.
  if (Time::frameCount() < state.lastFrameSeen || state.engine != Engine::instance) {
    state = InputState{};
    state.engine = Engine::instance;
  }
  state.lastFrameSeen = Time::frameCount();
  return state;
}

// Events fed while the count still reads 7 are stamped 8, so the queries report them throughout
// frame 8 and no longer in frame 9.
int ReportFrame() { return Time::frameCount() + 1; }

// Rejects None (0), COUNT and values outside the enum. Callers test this before they index the key
// array.
bool ValidKey(KeyCode key) {
  int k = static_cast<int>(key);
  return k > 0 && k < static_cast<int>(KeyCode::COUNT);
}

// Only a change makes an edge, so repeated downs from a held key do not report a new press. A
// press and release between the same two frames leave both stamps equal: GetKeyDown and GetKeyUp
// are then true while GetKey is false.
void Feed(ButtonState& button, bool down) {
  if (button.held == down) return;
  button.held = down;
  (down ? button.downFrame : button.upFrame) = ReportFrame();
}

// Searched in both directions by KeyFromName and KeyName. A key added to the enum needs a row
// here, or its name comes out as "None".
constexpr std::pair<KeyCode, std::string_view> KEY_NAMES[] = {
    {KeyCode::Backspace, "Backspace"},
    {KeyCode::Tab, "Tab"},
    {KeyCode::Return, "Return"},
    {KeyCode::Escape, "Escape"},
    {KeyCode::Space, "Space"},
    {KeyCode::Delete, "Delete"},
    {KeyCode::UpArrow, "UpArrow"},
    {KeyCode::DownArrow, "DownArrow"},
    {KeyCode::LeftArrow, "LeftArrow"},
    {KeyCode::RightArrow, "RightArrow"},
    {KeyCode::Home, "Home"},
    {KeyCode::End, "End"},
    {KeyCode::PageUp, "PageUp"},
    {KeyCode::PageDown, "PageDown"},
    {KeyCode::Alpha0, "Alpha0"},
    {KeyCode::Alpha1, "Alpha1"},
    {KeyCode::Alpha2, "Alpha2"},
    {KeyCode::Alpha3, "Alpha3"},
    {KeyCode::Alpha4, "Alpha4"},
    {KeyCode::Alpha5, "Alpha5"},
    {KeyCode::Alpha6, "Alpha6"},
    {KeyCode::Alpha7, "Alpha7"},
    {KeyCode::Alpha8, "Alpha8"},
    {KeyCode::Alpha9, "Alpha9"},
    {KeyCode::A, "A"},
    {KeyCode::B, "B"},
    {KeyCode::C, "C"},
    {KeyCode::D, "D"},
    {KeyCode::E, "E"},
    {KeyCode::F, "F"},
    {KeyCode::G, "G"},
    {KeyCode::H, "H"},
    {KeyCode::I, "I"},
    {KeyCode::J, "J"},
    {KeyCode::K, "K"},
    {KeyCode::L, "L"},
    {KeyCode::M, "M"},
    {KeyCode::N, "N"},
    {KeyCode::O, "O"},
    {KeyCode::P, "P"},
    {KeyCode::Q, "Q"},
    {KeyCode::R, "R"},
    {KeyCode::S, "S"},
    {KeyCode::T, "T"},
    {KeyCode::U, "U"},
    {KeyCode::V, "V"},
    {KeyCode::W, "W"},
    {KeyCode::X, "X"},
    {KeyCode::Y, "Y"},
    {KeyCode::Z, "Z"},
    {KeyCode::F1, "F1"},
    {KeyCode::F2, "F2"},
    {KeyCode::F3, "F3"},
    {KeyCode::F4, "F4"},
    {KeyCode::F5, "F5"},
    {KeyCode::F6, "F6"},
    {KeyCode::F7, "F7"},
    {KeyCode::F8, "F8"},
    {KeyCode::F9, "F9"},
    {KeyCode::F10, "F10"},
    {KeyCode::F11, "F11"},
    {KeyCode::F12, "F12"},
    {KeyCode::LeftShift, "LeftShift"},
    {KeyCode::RightShift, "RightShift"},
    {KeyCode::LeftControl, "LeftControl"},
    {KeyCode::RightControl, "RightControl"},
    {KeyCode::LeftAlt, "LeftAlt"},
    {KeyCode::RightAlt, "RightAlt"},
    {KeyCode::Mouse0, "Mouse0"},
    {KeyCode::Mouse1, "Mouse1"},
    {KeyCode::Mouse2, "Mouse2"},
};

}  // namespace

bool Input::GetKey(KeyCode key) { return ValidKey(key) && State().keys[static_cast<int>(key)].held; }

bool Input::GetKeyDown(KeyCode key) {
  return ValidKey(key) && State().keys[static_cast<int>(key)].downFrame == Time::frameCount();
}

bool Input::GetKeyUp(KeyCode key) {
  return ValidKey(key) && State().keys[static_cast<int>(key)].upFrame == Time::frameCount();
}

// Mouse buttons count as keys here.
bool Input::anyKey() {
  const InputState& s = State();
  for (const ButtonState& k : s.keys)
    if (k.held) return true;
  for (const ButtonState& m : s.mouse)
    if (m.held) return true;
  return false;
}

bool Input::anyKeyDown() {
  const InputState& s = State();
  for (const ButtonState& k : s.keys)
    if (k.downFrame == Time::frameCount()) return true;
  for (const ButtonState& m : s.mouse)
    if (m.downFrame == Time::frameCount()) return true;
  return false;
}

bool Input::GetMouseButton(int button) {
  return button >= 0 && button < MOUSE_BUTTONS && State().mouse[button].held;
}

bool Input::GetMouseButtonDown(int button) {
  // The range test must stay in front, since && then keeps a bad index away from the array.
  return button >= 0 && button < MOUSE_BUTTONS && State().mouse[button].downFrame == Time::frameCount();
}

bool Input::GetMouseButtonUp(int button) {
  return button >= 0 && button < MOUSE_BUTTONS && State().mouse[button].upFrame == Time::frameCount();
}

Vector2 Input::mousePosition() { return State().pointer; }

// Old text stays stored after its frame; the stamp alone hides it.
std::string Input::inputString() {
  const InputState& s = State();
  return s.typedFrame == Time::frameCount() ? s.typed : std::string();
}

void Input::SetKey(KeyCode key, bool down) {
  if (!ValidKey(key)) return;
  Feed(State().keys[static_cast<int>(key)], down);
}

void Input::SetMouseButton(int button, bool down) {
  if (button < 0 || button >= MOUSE_BUTTONS) return;
  InputState& s = State();
  Feed(s.mouse[button], down);
  // Mirrors the button into its key slot, so button 1 also answers as KeyCode::Mouse1. This needs
  // Mouse0 to Mouse2 to stay consecutive and in button order.
  Feed(s.keys[static_cast<int>(KeyCode::Mouse0) + button], down);
}

void Input::SetMousePosition(Vector2 position) { State().pointer = position; }

void Input::AddInputString(std::string_view text) {
  InputState& s = State();
  // The first text for a coming frame drops the older text, and later calls append: "a" then "b"
  // before one frame read as "ab".
  if (s.typedFrame != ReportFrame()) {
    s.typed.clear();
    s.typedFrame = ReportFrame();
  }
  s.typed.append(text);
}

void Input::Reset() {
  InputState& s = State();
  s = InputState{};
  // The blank record has no engine, so without these two lines State() would take it for stale and
  // clear it again.
  s.lastFrameSeen = Time::frameCount();
  s.engine = Engine::instance;
}

KeyCode Input::KeyFromName(std::string_view name) {
  for (const auto& [key, keyName] : KEY_NAMES)
    if (keyName == name) return key;
  return KeyCode::None;
}

// The view points at a string literal, so it stays valid for the whole run.
std::string_view Input::KeyName(KeyCode key) {
  for (const auto& [k, keyName] : KEY_NAMES)
    if (k == key) return keyName;
  return "None";
}

}  // namespace engine
