#pragma once
// Reads the database's answers into JSON values that keep the server's child order. Faster than
// the JSON library's own ordered parser on wide objects (a year of day entries), since the server
// never repeats a key and so no key needs looking up while reading. Pure; any thread.

#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// False (and `value` untouched) when `text` is not one JSON value.
bool ParseAnswer(std::string_view text, nlohmann::ordered_json& value);

}  // namespace platform
