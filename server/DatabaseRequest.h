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

// A leaf written as {".sv": {"increment": N}}: the number stored at `path` plus `amount`
// replaces it, decided in the write's own transaction. `answerAt` locates the leaf in the
// write's answer (object keys; array indexes as decimal text), where the resulting number goes.
struct TreeIncrement {
  TreePath path;
  Json amount;
  std::vector<std::string> answerAt;
};

struct DatabaseWrite {
  bool ok = false;
  std::string error;          // for a 400 answer
  std::vector<TreeSet> sets;  // in stored form
  Json answer;                // the answer body of a successful write
  // Applied after `sets`, each at its own leaf; `sets` leave those leaves out.
  std::vector<TreeIncrement> increments;
};

// Builds the writes of PUT, PATCH, POST or DELETE at `path` with `body`.
DatabaseWrite BuildDatabaseWrite(std::string_view method, const TreePath& path, std::string_view body,
                                 cloudcommon::PushKeyGenerator& keys, int64_t nowMs);

// The stored number at an increment's leaf (null when absent) plus its amount: integers stay
// 64-bit integers unless the sum would overflow; a leaf that is no number counts as 0.
Json IncrementedValue(const Json& current, const Json& amount);

// The ETag of a value, from its answer text (cloudcommon::AnswerText): a quoted hex digest, so
// equal trees have equal tags whatever order their children were written in.
std::string TreeETag(std::string_view answerText);

}  // namespace orvelcloud
