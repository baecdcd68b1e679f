#pragma once
// The few UI pieces the game's scenes build their panels from: a rectangle object, a filled
// panel, a translated label and a button with an optional icon and label. Labels never take
// pointer hits, so the control under them gets the press.

#include <functional>
#include <string>

#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "shell/ShellLook.h"

namespace gamewidgets {

engine::GameObject* Ui(const std::string& name, engine::GameObject* parent, float x, float y, float w,
                       float h);

engine::Image* Panel(engine::GameObject* go, engine::Color colour, const char* shape = "rounded");

// An empty key leaves the text to the caller.
engine::Text* Label(engine::GameObject* go, const std::string& key, int size,
                    engine::Color colour = OrvelConnect::ShellLook::INK);

// `icon` (a shape name) and `key` may be left out (nullptr / empty).
engine::Button* Button(engine::GameObject* parent, const std::string& name, float x, float y, float w,
                       float h, const std::string& key, const char* icon, engine::Color colour,
                       std::function<void()> onClick);

}  // namespace gamewidgets
