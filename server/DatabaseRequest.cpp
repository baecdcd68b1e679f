/*
 * Checks a database request and turns it into paths, replacements and increments without touching
 * the store. ParseDatabaseTarget handles the raw target first; the path it gives then goes with
 * the body to BuildDatabaseWrite, which parses, splits off server values and normalizes the rest.
 * Errors return with `ok` still false, so callers must test `ok` before using the sets or the
 * answer. Increments leave here unresolved: DatabaseRoutes reads each leaf, gets the sum from
 * IncrementedValue and puts it into the answer.
 */
#include "DatabaseRequest.h"

#include "LimitedJson.h"

#include "cloudcommon/TreeJson.h"
#include "cloudcommon/TreePath.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvelcloud {

namespace {

constexpr std::string_view kPrefix = "/db/";
constexpr std::string_view kSuffix = ".json";

bool ParseBody(std::string_view body, Json& value, std::string& error) {
  if (JsonNestingDepth(body) > cloudcommon::kMaxDepth) {
    error = "Invalid data; too deep: more than 32 levels";
    return false;
  }
  if (ParseLimitedJson(body, value) != JsonParse::OK) {
    error = "Invalid data; couldn't parse JSON object, array, or value.";
    return false;
  }
  return true;
}

// Equal paths count too, so a PATCH naming one leaf as both "a/b" and "/a/b" is caught. The size
// test must come first, since std::equal reads a.size() keys from `b`.
bool IsPrefix(const TreePath& a, const TreePath& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Takes every server value {".sv": {"increment": N}} out of `value` (leaving null, which is not
// stored) and records it; false with `error` set for a server value of another kind.
bool TakeIncrements(Json& value, TreePath& at, std::vector<std::string>& answerAt,
                    std::vector<TreeIncrement>& out, std::string& error) {
  if (value.is_object()) {
    auto sv = value.find(".sv");
    if (sv != value.end()) {
      const Json& spec = *sv;
      // contains() has to come before the lookup, as operator[] on a const Json is undefined for a
      // missing key. A sibling next to ".sv" is refused because the whole object stands for one
      // number.
      if (value.size() != 1 || !spec.is_object() || spec.size() != 1 || !spec.contains("increment") ||
          !spec["increment"].is_number()) {
        error = "Invalid data; a server value must be {\".sv\": {\"increment\": <number>}}";
        return false;
      }
      if (at.empty() || static_cast<int>(at.size()) > cloudcommon::kMaxDepth) {
        error = "Invalid data; invalid path in update";
        return false;
      }
      // The amount is copied out before `value` is cleared, because `spec` refers into `value` and
      // dangles after the next line.
      out.push_back({at, spec["increment"], answerAt});
      value = nullptr;
      return true;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
      at.push_back(it.key());
      answerAt.push_back(it.key());
      const bool ok = TakeIncrements(it.value(), at, answerAt, out, error);
      at.pop_back();
      answerAt.pop_back();
      if (!ok) return false;
    }
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      at.push_back(std::to_string(i));
      answerAt.push_back(std::to_string(i));
      const bool ok = TakeIncrements(value[i], at, answerAt, out, error);
      at.pop_back();
      answerAt.pop_back();
      if (!ok) return false;
    }
  }
  return true;
}

// Takes the increments out of a value written at `path` (its answer at `answerAt`).
bool TakeIncrementsAt(Json& value, const TreePath& path, std::vector<std::string> answerAt,
                      DatabaseWrite& write) {
  TreePath at = path;
  return TakeIncrements(value, at, answerAt, write.increments, write.error);
}

}  // namespace

Json IncrementedValue(const Json& current, const Json& amount) {
  // Stored 5 plus 3 gives the integer 8, plus 0.5 the double 5.5; a stored text or null plus 3
  // gives 3. If the 64-bit sum overflows, as with the largest int64 plus 1, the code falls through
  // to the rounded double sum.
  const bool integers = (current.is_number_integer() || !current.is_number()) && amount.is_number_integer();
  if (integers) {
    const int64_t base = current.is_number_integer() ? current.get<int64_t>() : 0;
    const int64_t add = amount.get<int64_t>();
    int64_t sum = 0;
    if (!__builtin_add_overflow(base, add, &sum)) return Json(sum);
  }
  const double base = current.is_number() ? current.get<double>() : 0.0;
  return Json(base + amount.get<double>());
}

std::string TreeETag(std::string_view answerText) {
  // 16 bytes give 32 hex digits, 34 characters with the quotes; the byte 0xa7 becomes "a7". The
  // quotes belong to the tag, as TryWrite compares it whole with the if-match header.
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(answerText.data()),
                     answerText.size(), nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag = "\"";
  for (unsigned char byte : digest) {
    tag += kHex[byte >> 4];
    tag += kHex[byte & 15];
  }
  tag += '"';
  return tag;
}

std::optional<TreePath> ParseDatabaseTarget(std::string_view rawPath, bool& bad) {
  bad = false;
  // The length test guards the subtractions: for a path shorter than the suffix, size() -
  // kSuffix.size() would wrap and substr would throw. "/db/users/u1.json" leaves "users/u1".
  if (rawPath.size() < kPrefix.size() + kSuffix.size() || rawPath.substr(0, kPrefix.size()) != kPrefix ||
      rawPath.substr(rawPath.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  const std::string_view inner =
      rawPath.substr(kPrefix.size(), rawPath.size() - kPrefix.size() - kSuffix.size());
  auto keys = cloudcommon::SplitPath(inner);
  if (!keys) {
    bad = true;
    return std::nullopt;
  }
  return keys;
}

int JsonNestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // An escaped character is skipped, so an escaped quote does not end the string. For
      // {"a":[1,"]"]} the depth rises to 1, then 2, and the bracket inside the string is not
      // counted: the result is 2.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

DatabaseWrite BuildDatabaseWrite(std::string_view method, const TreePath& path, std::string_view body,
                                 cloudcommon::PushKeyGenerator& keys, int64_t nowMs) {
  DatabaseWrite write;
  if (method == "DELETE") {
    write.sets.push_back({path, nullptr});
    write.answer = nullptr;
    write.ok = true;
    return write;
  }
  Json value;
  if (!ParseBody(body, value, write.error)) return write;

  if (method == "PUT" || method == "POST") {
    TreePath target = path;
    if (method == "POST") {
      const std::string key = keys.Next(nowMs);
      target.push_back(key);
      write.answer = {{"name", key}};
    } else {
      // Built while `value` still holds its ".sv" objects, so that the answer has a node at each
      // increment's place for TryWrite to overwrite with the sum.
      write.answer = cloudcommon::OrderTree(value);
    }
    // Noted before the call below, which turns such a value into null; storing that null would add
    // a set for the very leaf the increment writes. By contrast,
    // {"a":1,"b":{".sv":{"increment":2}}} yields a set at the target and an increment of 2 for its
    // child b.
    const bool wholeIsIncrement = value.is_object() && value.contains(".sv");
    if (!TakeIncrementsAt(value, target, {}, write)) return write;
    if (wholeIsIncrement) {
      write.ok = true;
      return write;
    }
    cloudcommon::NormalizeResult stored =
        cloudcommon::NormalizeForStore(value, static_cast<int>(target.size()));
    if (!stored.ok) {
      write.error = "Invalid data; " + stored.error;
      return write;
    }
    write.sets.push_back({std::move(target), std::move(stored.value)});
    write.ok = true;
    return write;
  }

  if (method == "PATCH") {
    if (!value.is_object()) {
      write.error = "Invalid data; couldn't parse JSON object.";
      return write;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
      // PATCH keys are literal paths: "/" separates, nothing is percent-decoded.
      TreePath target = path;
      const std::string& key = it.key();
      size_t start = 0;
      while (start <= key.size()) {
        size_t end = key.find('/', start);
        if (end == std::string::npos) end = key.size();
        const std::string segment = key.substr(start, end - start);
        if (!segment.empty()) {
          if (!cloudcommon::IsValidKey(segment)) {
            write.error = "Invalid data; invalid key in update";
            return write;
          }
          target.push_back(segment);
        }
        start = end + 1;
      }
      // A key such as "" or "/" adds no segment and would replace the whole node at `path`, so it
      // is refused.
      if (target.size() == path.size() || static_cast<int>(target.size()) > cloudcommon::kMaxDepth) {
        write.error = "Invalid data; invalid path in update";
        return write;
      }
      // A copy, because the final answer is made from `value` and needs the ".sv" objects intact.
      // The answer also keeps keys unsplit: for "a/b", `answerAt` starts with that one step while
      // the target gains two.
      Json entry = it.value();
      const bool wholeIsIncrement = entry.is_object() && entry.contains(".sv");
      if (!TakeIncrementsAt(entry, target, {key}, write)) return write;
      if (wholeIsIncrement) {
        // Kept as a placeholder for the overlap check below; dropped before the write.
        write.sets.push_back({std::move(target), Json::object()});
        continue;
      }
      cloudcommon::NormalizeResult stored =
          cloudcommon::NormalizeForStore(entry, static_cast<int>(target.size()));
      if (!stored.ok) {
        write.error = "Invalid data; " + stored.error;
        return write;
      }
      write.sets.push_back({std::move(target), std::move(stored.value)});
    }
    // Sorted, a path is directly followed by its extensions, so neighbours reveal overlaps.
    std::vector<const TreePath*> sorted;
    for (const TreeSet& set : write.sets) sorted.push_back(&set.path);
    std::sort(sorted.begin(), sorted.end(), [](const TreePath* a, const TreePath* b) { return *a < *b; });
    for (size_t i = 1; i < sorted.size(); ++i) {
      if (IsPrefix(*sorted[i - 1], *sorted[i])) {
        write.error = "Invalid data; paths in one update overlap";
        write.sets.clear();
        return write;
      }
    }
    // Placeholders of whole-entry increments go: the increment writes those leaves.
    std::erase_if(write.sets, [](const TreeSet& set) { return set.value.is_object() && set.value.empty(); });
    write.answer = cloudcommon::OrderTree(value);
    write.ok = true;
    return write;
  }
  write.error = "Invalid method";
  return write;
}

}  // namespace orvelcloud
