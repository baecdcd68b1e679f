#include "DatabaseRequest.h"

#include "LimitedJson.h"

#include "cloudcommon/TreeJson.h"
#include "cloudcommon/TreePath.h"

#include <algorithm>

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

bool IsPrefix(const TreePath& a, const TreePath& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

std::optional<TreePath> ParseDatabaseTarget(std::string_view rawPath, bool& bad) {
  bad = false;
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
      write.answer = cloudcommon::OrderTree(value);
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
      if (target.size() == path.size() || static_cast<int>(target.size()) > cloudcommon::kMaxDepth) {
        write.error = "Invalid data; invalid path in update";
        return write;
      }
      cloudcommon::NormalizeResult stored =
          cloudcommon::NormalizeForStore(it.value(), static_cast<int>(target.size()));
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
    write.answer = cloudcommon::OrderTree(value);
    write.ok = true;
    return write;
  }
  write.error = "Invalid method";
  return write;
}

}  // namespace orvelcloud
