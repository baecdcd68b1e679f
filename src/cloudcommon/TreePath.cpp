#include "cloudcommon/TreePath.h"

#include <cstdint>
#include <limits>

namespace cloudcommon {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length = 0;
    uint32_t codePoint = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
      codePoint = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      codePoint = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      codePoint = c & 0x07;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3f);
    }
    if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || codePoint > 0x10ffff ||
        (codePoint >= 0xd800 && codePoint <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool IsValidKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  for (char ch : key) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsControl(c) || c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/') {
      return false;
    }
  }
  return IsValidUtf8(key);
}

std::optional<std::vector<std::string>> SplitPath(std::string_view path) {
  std::vector<std::string> keys;
  size_t start = 0;
  // The bound includes the end of the path, so the last segment is handled like the others;
  // `start` then moves one past the size and ends the loop.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (!segment.empty()) {
      // Decoding comes after the split, so %2F does not separate keys; it yields a "/" inside the
      // key, which IsValidKey refuses.
      auto decoded = PercentDecode(segment);
      if (!decoded || !IsValidKey(*decoded)) return std::nullopt;
      if (static_cast<int>(keys.size()) >= kMaxDepth) return std::nullopt;
      keys.push_back(std::move(*decoded));
    }
    start = end + 1;
  }
  return keys;
}

std::string JoinPath(const std::vector<std::string>& keys) {
  std::string path;
  for (const std::string& key : keys) {
    if (!path.empty()) path += '/';
    path += PercentEncodeSegment(key);
  }
  return path;
}

std::string PercentEncodeSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" decodes to "A", while "%4" is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>((high << 4) | low);
    i += 2;
  }
  return out;
}

bool IsValidObjectName(std::string_view name) {
  if (name.empty() || name.size() > kMaxObjectNameBytes || name.front() == '/') return false;
  for (char ch : name) {
    if (IsControl(static_cast<unsigned char>(ch))) return false;
  }
  if (!IsValidUtf8(name)) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    // Only a whole segment counts: "a/../b" is refused, "a..b" is accepted.
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<int32_t> IntegerKey(std::string_view key) {
  // The longest int32 is "-2147483648" with 11 characters. The limit also keeps the sum below well
  // within int64_t.
  if (key.empty() || key.size() > 11) return std::nullopt;
  size_t i = 0;
  const bool negative = key[0] == '-';
  if (negative) i = 1;
  if (i == key.size()) return std::nullopt;
  // A leading zero is allowed only for "0" itself, so no two different keys share one integer
  // value.
  if (key[i] == '0' && (key.size() - i > 1 || negative)) return std::nullopt;
  int64_t value = 0;
  for (; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return std::nullopt;
    value = value * 10 + (key[i] - '0');
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

int CompareKeys(std::string_view a, std::string_view b) {
  const auto ia = IntegerKey(a);
  const auto ib = IntegerKey(b);
  // A number beyond int32 counts as text, so "2147483648" sorts after every integer key.
  if (ia && ib) return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
  if (ia) return -1;
  if (ib) return 1;
  // char_traits<char> compares as unsigned char, which is byte order.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace cloudcommon
