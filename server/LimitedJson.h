#pragma once
// Parses JSON from outside with limits that hold before any value is built: a nesting depth
// (checked as the parser descends, so hostile nesting costs neither stack nor memory) and a
// count of values. Objects keep their members in document order; a repeated key keeps its
// first place and its last value. Members are appended without a lookup per insert, so a wide
// object costs linear time (the plain ordered_json parse looks every key up: quadratic).

#include "Store.h"

#include <cstddef>
#include <string_view>

namespace orvelcloud {

struct JsonLimits {
  int maxDepth = 32;             // containers inside one another
  size_t maxValues = 4'000'000;  // values of every kind, containers included
};

enum class JsonParse { OK, SYNTAX, TOO_DEEP, TOO_MANY };

// Parses `text` into `value`; `value` is null unless the answer is OK.
JsonParse ParseLimitedJson(std::string_view text, Json& value, const JsonLimits& limits = {});

// A request body that must be a JSON object (sign-in, sign-up, push messages ...): the object,
// or an empty object for anything else, including text over the limits.
Json ParseJsonObjectBody(std::string_view text);

}  // namespace orvelcloud
