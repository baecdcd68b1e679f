#pragma once
// Turns one database request (raw target path, method, body) into the path to read or the
// replacements to make, checking every tree rule on the way. Pure apart from the push-key
// generator; any thread. This is the entry point for outside input, so it never throws.

#include "Store.h"

#include "cloudcommon/PushKey.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelcloud {

// The tree path of a raw request path "/db/<percent-encoded path>.json"; nothing when the
// path is not of that form ("not found") and `bad` set when a segment breaks a key rule.
std::optional<TreePath> ParseDatabaseTarget(std::string_view rawPath, bool& bad);

// Nesting depth of a JSON text (a scalar is 0), found without parsing it, so that hostile
// nesting is refused before it costs memory. Strings are skipped properly.
int JsonNestingDepth(std::string_view text);

struct DatabaseWrite {
  bool ok = false;
  std::string error;           // for a 400 answer
  std::vector<TreeSet> sets;   // in stored form
  Json answer;                 // the answer body of a successful write
};

// Builds the writes of PUT, PATCH, POST or DELETE at `path` with `body`.
DatabaseWrite BuildDatabaseWrite(std::string_view method, const TreePath& path, std::string_view body,
                                 cloudcommon::PushKeyGenerator& keys, int64_t nowMs);

}  // namespace orvelcloud
