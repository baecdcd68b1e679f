#include "platform/cloud/AnswerParser.h"

#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Json = nlohmann::ordered_json;
using Members = std::vector<std::pair<const std::string, Json>>;

// The general reader: the JSON library's own parser with its events turned into values in the
// order they arrive. It decides every text the quick reader below does not take.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  Json root;

  bool null() override { return Put(Json(nullptr)); }
  bool boolean(bool value) override { return Put(Json(value)); }
  bool number_integer(number_integer_t value) override { return Put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Put(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Put(Json(value)); }
  bool string(string_t& value) override { return Put(Json(std::move(value))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool key(string_t& value) override {
    mKey = std::move(value);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Adds `value` to the open container (or makes it the root) and answers where it now lives.
  // Pointers stay valid: a container gets children only while it is the innermost open one.
  Json* Add(Json value) {
    if (mOpen.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& top = *mOpen.back();
    if (top.is_array()) {
      auto& items = top.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = static_cast<Members&>(top.get_ref<Json::object_t&>());
    members.emplace_back(std::move(mKey), std::move(value));
    mKey.clear();
    return &members.back().second;
  }
  bool Put(Json value) {
    Add(std::move(value));
    return true;
  }
  bool Open(Json container) {
    mOpen.push_back(Add(std::move(container)));
    return true;
  }
  bool Close() {
    if (mOpen.empty()) return false;
    mOpen.pop_back();
    return true;
  }

  std::vector<Json*> mOpen;
  std::string mKey;
};

bool ParseWithLibrary(std::string_view text, Json& value) {
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const nlohmann::json::exception&) {
    ok = false;
  }
  if (!ok) return false;
  value = std::move(builder.root);
  return true;
}

// The quick reader for what the server sends: plain ASCII keys and strings, small integers,
// and the structure around them, read in one pass with every container sized once. Whatever
// it does not read itself (escapes, non-ASCII text, fractions, exponents, large numbers) it
// hands, one token at a time, to the JSON library, so every value comes out exactly as the
// library reads it. It gives up (answers false) on anything that is not plainly valid, and
// the general reader then decides.
class QuickReader {
 public:
  explicit QuickReader(std::string_view text) : mText(text) {}

  bool Read(Json& value) {
    SkipSpace();
    if (!Value(value, 0)) return false;
    SkipSpace();
    return mAt == mText.size();
  }

 private:
  // Deeper nesting than the database allows by far; the general reader handles it without
  // recursion.
  static constexpr size_t kMaxDepth = 256;

  void SkipSpace() {
    while (mAt < mText.size()) {
      const char c = mText[mAt];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++mAt;
    }
  }

  bool Literal(std::string_view word) {
    if (mText.substr(mAt, word.size()) != word) return false;
    mAt += word.size();
    return true;
  }

  bool Value(Json& value, size_t depth) {
    if (mAt >= mText.size()) return false;
    switch (mText[mAt]) {
      case '{':
        return Object(value, depth + 1);
      case '[':
        return Array(value, depth + 1);
      case '"': {
        std::string text;
        if (!String(text)) return false;
        value = Json(std::move(text));
        return true;
      }
      case 't':
        value = Json(true);
        return Literal("true");
      case 'f':
        value = Json(false);
        return Literal("false");
      case 'n':
        value = Json(nullptr);
        return Literal("null");
      default:
        return Number(value);
    }
  }

  bool String(std::string& out) {
    const size_t start = ++mAt;  // past the opening quote
    while (mAt < mText.size()) {
      const unsigned char c = static_cast<unsigned char>(mText[mAt]);
      if (c == '"') {
        out.assign(mText.substr(start, mAt - start));
        ++mAt;
        return true;
      }
      if (c == '\\' || c < 0x20 || c >= 0x80) return LibraryString(start - 1, out);
      ++mAt;
    }
    return false;
  }

  // A string with escapes or non-ASCII text: its token, quotes included, read by the library.
  bool LibraryString(size_t quote, std::string& out) {
    size_t end = quote + 1;
    while (end < mText.size() && mText[end] != '"') end += mText[end] == '\\' ? 2 : 1;
    if (end >= mText.size()) return false;
    const Json text = Json::parse(mText.substr(quote, end + 1 - quote), nullptr, false);
    if (!text.is_string()) return false;
    out = text.get<std::string>();
    mAt = end + 1;
    return true;
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  bool Number(Json& value) {
    const size_t start = mAt;
    const bool negative = mText[mAt] == '-';
    if (negative) ++mAt;
    if (mAt >= mText.size() || !IsDigit(mText[mAt])) return false;
    if (mText[mAt] == '0') {
      ++mAt;
    } else {
      while (mAt < mText.size() && IsDigit(mText[mAt])) ++mAt;
    }
    const size_t digits = mAt - start - (negative ? 1 : 0);
    bool whole = true;
    if (mAt < mText.size() && mText[mAt] == '.') {
      whole = false;
      ++mAt;
      if (mAt >= mText.size() || !IsDigit(mText[mAt])) return false;
      while (mAt < mText.size() && IsDigit(mText[mAt])) ++mAt;
    }
    if (mAt < mText.size() && (mText[mAt] == 'e' || mText[mAt] == 'E')) {
      whole = false;
      ++mAt;
      if (mAt < mText.size() && (mText[mAt] == '+' || mText[mAt] == '-')) ++mAt;
      if (mAt >= mText.size() || !IsDigit(mText[mAt])) return false;
      while (mAt < mText.size() && IsDigit(mText[mAt])) ++mAt;
    }
    if (whole && digits <= 18) {
      // As the library reads integers: non-negative ones unsigned, negative ones signed.
      int64_t magnitude = 0;
      for (size_t i = mAt - digits; i < mAt; ++i) magnitude = magnitude * 10 + (mText[i] - '0');
      if (negative) {
        value = Json(static_cast<Json::number_integer_t>(-magnitude));
      } else {
        value = Json(static_cast<Json::number_unsigned_t>(magnitude));
      }
      return true;
    }
    value = Json::parse(mText.substr(start, mAt - start), nullptr, false);
    return !value.is_discarded();
  }

  bool Object(Json& value, size_t depth) {
    if (depth > kMaxDepth) return false;
    ++mAt;  // past '{'
    if (mMembers.size() < depth) mMembers.resize(depth);
    // Members collect here and move into the object once, at its exact size (an object's own
    // members cannot be moved while it grows, since their keys are const).
    const size_t base = mMembers[depth - 1].size();
    SkipSpace();
    if (mAt < mText.size() && mText[mAt] == '}') {
      ++mAt;
      value = Json::object();
      return true;
    }
    while (true) {
      SkipSpace();
      if (mAt >= mText.size() || mText[mAt] != '"') return false;
      std::string key;
      if (!String(key)) return false;
      SkipSpace();
      if (mAt >= mText.size() || mText[mAt] != ':') return false;
      ++mAt;
      SkipSpace();
      Json child;
      if (!Value(child, depth)) return false;
      mMembers[depth - 1].emplace_back(std::move(key), std::move(child));
      SkipSpace();
      if (mAt >= mText.size()) return false;
      if (mText[mAt] == ',') {
        ++mAt;
        continue;
      }
      if (mText[mAt] != '}') return false;
      ++mAt;
      break;
    }
    auto& pending = mMembers[depth - 1];
    value = Json::object();
    auto& members = static_cast<Members&>(value.get_ref<Json::object_t&>());
    members.reserve(pending.size() - base);
    for (size_t i = base; i < pending.size(); ++i) {
      members.emplace_back(std::move(pending[i].first), std::move(pending[i].second));
    }
    pending.resize(base);
    return true;
  }

  bool Array(Json& value, size_t depth) {
    if (depth > kMaxDepth) return false;
    ++mAt;  // past '['
    value = Json::array();
    auto& items = value.get_ref<Json::array_t&>();
    SkipSpace();
    if (mAt < mText.size() && mText[mAt] == ']') {
      ++mAt;
      return true;
    }
    while (true) {
      SkipSpace();
      Json item;
      if (!Value(item, depth)) return false;
      items.push_back(std::move(item));  // Json moves without throwing, so growing moves
      SkipSpace();
      if (mAt >= mText.size()) return false;
      if (mText[mAt] == ',') {
        ++mAt;
        continue;
      }
      if (mText[mAt] != ']') return false;
      ++mAt;
      return true;
    }
  }

  std::string_view mText;
  size_t mAt = 0;
  // Per depth, the members of the objects being read at that depth.
  std::vector<std::vector<std::pair<std::string, Json>>> mMembers;
};

}  // namespace

bool ParseAnswer(std::string_view text, Json& value) {
  Json quick;
  if (QuickReader(text).Read(quick)) {
    value = std::move(quick);
    return true;
  }
  return ParseWithLibrary(text, value);
}

}  // namespace platform
