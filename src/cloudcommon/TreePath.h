#pragma once
// The database's key and path rules and the storage object-name rules. Pure functions; any
// thread. Both the app's cloud client and the backend check with these so they agree.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cloudcommon {

inline constexpr size_t kMaxKeyBytes = 768;
inline constexpr int kMaxDepth = 32;
inline constexpr size_t kMaxStringBytes = 10 * 1024 * 1024;
inline constexpr size_t kDefaultMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr size_t kMaxObjectNameBytes = 1024;

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

// 1 to 768 bytes of UTF-8 with none of . $ # [ ] / and no ASCII control characters.
bool IsValidKey(std::string_view key);

// Splits a slash-separated path into percent-decoded keys. Empty segments (leading, trailing
// or doubled slashes) are skipped, so "" and "/" are the root. Answers nothing when a segment
// has a broken escape, decodes to an invalid key, or the path is deeper than kMaxDepth.
std::optional<std::vector<std::string>> SplitPath(std::string_view path);

// Joins keys with "/", percent-encoding each one.
std::string JoinPath(const std::vector<std::string>& keys);

// Encodes every byte except A-Z a-z 0-9 - _ . ~ as %XX (so "/" becomes %2F).
std::string PercentEncodeSegment(std::string_view segment);

// Decodes %XX escapes; answers nothing for a "%" not followed by two hex digits. "+" stays "+".
std::optional<std::string> PercentDecode(std::string_view text);

// Storage object names: 1 to 1024 bytes of UTF-8, no control characters, no ".." segment,
// no leading "/".
bool IsValidObjectName(std::string_view name);

// Keys that are 32-bit integers in canonical form ("0", "7", "-12"; not "07" or "-0").
std::optional<int32_t> IntegerKey(std::string_view key);

// The database's child order: integer keys first in numeric order, then the rest in byte
// order. Negative, zero or positive like strcmp.
int CompareKeys(std::string_view a, std::string_view b);

struct KeyLess {
  bool operator()(std::string_view a, std::string_view b) const { return CompareKeys(a, b) < 0; }
};

}  // namespace cloudcommon
