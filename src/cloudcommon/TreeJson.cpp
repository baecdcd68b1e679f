#include "cloudcommon/TreeJson.h"

#include "cloudcommon/TreePath.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace cloudcommon {

namespace {

using Json = nlohmann::ordered_json;

// Appends a child known to be new; ordered_json's own insert looks the key up first, which
// would make building a wide object quadratic.
void AppendChild(Json& object, const std::string& key, Json child) {
  // ordered_json keeps its object as a vector of pairs; the cast reaches that vector, whose
  // emplace_back does no key lookup. A key already present would therefore end up in the object
  // twice.
  auto& children = object.get_ref<Json::object_t&>();
  static_cast<Json::object_t::Container&>(children).emplace_back(key, std::move(child));
}

// Depth counts keys from the root; `depth` is the number of keys above `value`.
bool Normalize(const Json& value, int depth, Json& out, std::string& error) {
  if (value.is_array() || value.is_object()) {
    Json object = Json::object();
    auto addChild = [&](const std::string& key, const Json& child) {
      if (depth + 1 > kMaxDepth) {
        error = "Data too deep: more than 32 levels";
        return false;
      }
      Json stored;
      if (!Normalize(child, depth + 1, stored, error)) return false;
      if (!stored.is_null()) AppendChild(object, key, std::move(stored));
      return true;
    };
    if (value.is_array()) {
      for (size_t i = 0; i < value.size(); ++i) {
        if (!addChild(std::to_string(i), value[i])) return false;
      }
    } else {
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!IsValidKey(it.key())) {
          error =
              "Invalid key: keys must be 1 to 768 bytes of UTF-8 without . $ # [ ] / or "
              "control characters";
          return false;
        }
        if (!addChild(it.key(), it.value())) return false;
      }
    }
    out = object.empty() ? Json(nullptr) : std::move(object);
    return true;
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > kMaxStringBytes) {
      error = "String too long: more than 10 MiB";
      return false;
    }
  } else if (value.is_binary() || value.is_discarded()) {
    error = "Invalid data";
    return false;
  }
  out = value;
  return true;
}

}  // namespace

NormalizeResult NormalizeForStore(const Json& value, int baseDepth) {
  NormalizeResult result;
  // Normalize tests depth only when it steps into a child, so a plain value at too deep a path has
  // to be caught here.
  if (baseDepth > kMaxDepth) {
    result.error = "Path too deep: more than 32 levels";
    return result;
  }
  result.ok = Normalize(value, baseDepth, result.value, result.error);
  if (!result.ok) result.value = nullptr;
  return result;
}

bool ReadsAsArray(const Json& object) {
  if (!object.is_object() || object.empty()) return false;
  int64_t largest = -1;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const auto index = IntegerKey(it.key());
    if (!index || *index < 0) return false;
    largest = std::max<int64_t>(largest, *index);
  }
  // Keys 0, 1 and 3 give 6 > 4, an array with one gap; keys 0 and 3 give 4 > 4, which is false, so
  // the object stays. The sum is done in 64 bits because the largest key can be the int32 maximum.
  return static_cast<int64_t>(object.size()) * 2 > largest + 1;
}

Json OrderChildren(const Json& object) {
  if (!object.is_object()) return object;
  std::vector<Json::const_iterator> children;
  children.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) children.push_back(it);
  // Sorts iterators rather than children, so no subtree is copied until its final place is known.
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return CompareKeys(a.key(), b.key()) < 0; });
  Json ordered = Json::object();
  for (const auto& it : children) AppendChild(ordered, it.key(), it.value());
  return ordered;
}

Json OrderTree(const Json& value) {
  if (value.is_array()) {
    Json ordered = Json::array();
    for (const Json& child : value) ordered.push_back(OrderTree(child));
    return ordered;
  }
  if (!value.is_object()) return value;
  std::vector<Json::const_iterator> children;
  children.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) children.push_back(it);
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return CompareKeys(a.key(), b.key()) < 0; });
  Json ordered = Json::object();
  // The source keys are already distinct, which is what AppendChild relies on.
  for (const auto& it : children) AppendChild(ordered, it.key(), OrderTree(it.value()));
  return ordered;
}

namespace {

// A child with its key's integer value worked out once, so ordering never parses a key twice.
struct KeyedChild {
  std::optional<int32_t> index;
  // Both pointers lead into the source object's own storage, so that object must neither gain nor
  // lose children while this is in use.
  const std::string* key;
  Json* value;
};

// Must give the same order as CompareKeys, with the parsed index in place of a new parse: "-1",
// "2", "10", then "a".
bool Before(const KeyedChild& a, const KeyedChild& b) {
  if (a.index && b.index) return *a.index < *b.index;
  if (a.index || b.index) return a.index.has_value();
  return *a.key < *b.key;
}

// The answer for `stored`; `consume` moves the leaves out of `stored` instead of copying them.
Json Answer(Json& stored, bool consume) {
  if (stored.is_array()) {
    Json answer = Json::array();
    auto& items = answer.get_ref<Json::array_t&>();
    items.reserve(stored.size());
    for (Json& child : stored) items.push_back(Answer(child, consume));
    return answer;
  }
  // With `consume` the leaf is moved into the result, otherwise copied; the source container keeps
  // its shape either way, which keeps the pointers held by callers up the recursion valid.
  if (!stored.is_object()) return consume ? std::move(stored) : stored;
  auto& container = static_cast<Json::object_t::Container&>(stored.get_ref<Json::object_t&>());
  std::vector<KeyedChild> children;
  children.reserve(container.size());
  // An empty object has no indexes to go by and stays an object.
  bool allIndexes = !container.empty();
  int64_t largest = -1;
  for (auto& [key, value] : container) {
    const auto index = IntegerKey(key);
    children.push_back({index, &key, &value});
    if (!index || *index < 0) {
      allIndexes = false;
    } else {
      largest = std::max<int64_t>(largest, *index);
    }
  }
  if (allIndexes && static_cast<int64_t>(children.size()) * 2 > largest + 1) {
    Json answer = Json::array();
    auto& items = answer.get_ref<Json::array_t&>();
    // New slots start as null, which is how missing indexes appear in the answer. The test above
    // keeps the array shorter than twice the number of children, so one huge key cannot force a
    // huge allocation.
    items.resize(static_cast<size_t>(largest + 1));
    for (const KeyedChild& child : children) {
      items[static_cast<size_t>(*child.index)] = Answer(*child.value, consume);
    }
    return answer;
  }
  // Children mostly arrive in order already; sorting is needed only when they do not.
  if (!std::is_sorted(children.begin(), children.end(), Before)) {
    std::sort(children.begin(), children.end(), Before);
  }
  Json answer = Json::object();
  auto& ordered = static_cast<Json::object_t::Container&>(answer.get_ref<Json::object_t&>());
  ordered.reserve(children.size());
  for (const KeyedChild& child : children) {
    ordered.emplace_back(*child.key, Answer(*child.value, consume));
  }
  return answer;
}

// Text that JSON writes exactly as it is between quotes: printable ASCII but '"' and '\\'.
bool IsPlainText(const std::string& text) {
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

void WriteString(const std::string& text, std::string& out) {
  if (IsPlainText(text)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    // Valid non-ASCII text is kept as it is, and broken UTF-8 becomes the replacement character;
    // dump's default handler would throw instead.
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

void WriteNumber(uint64_t value, std::string& out) {
  // The largest uint64_t has 20 digits, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Writes what Answer(stored).dump() would, without building the answer.
void WriteAnswer(const Json& stored, std::string& out) {
  switch (stored.type()) {
    case Json::value_t::number_unsigned:
      WriteNumber(stored.get<uint64_t>(), out);
      return;
    case Json::value_t::number_integer: {
      const int64_t value = stored.get<int64_t>();
      if (value < 0) out += '-';
      // Negating as unsigned also works for the lowest int64_t, whose positive counterpart does
      // not fit in int64_t: the result is 9223372036854775808.
      WriteNumber(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), out);
      return;
    }
    case Json::value_t::boolean:
      out += stored.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::string:
      WriteString(stored.get_ref<const std::string&>(), out);
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& child : stored) {
        if (!first) out += ',';
        first = false;
        WriteAnswer(child, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::object:
      break;
    default:
      // Floating-point numbers come here and take the library's own number format.
      out += stored.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
  // From here on the array test and the child order repeat those in Answer. A change to one has to
  // be made in the other, or AnswerText and ToAnswer would disagree.
  auto& container = static_cast<const Json::object_t::Container&>(stored.get_ref<const Json::object_t&>());
  std::vector<KeyedChild> children;
  children.reserve(container.size());
  bool allIndexes = !container.empty();
  int64_t largest = -1;
  for (auto& [key, value] : container) {
    const auto index = IntegerKey(key);
    // The cast is only there to fit KeyedChild; nothing is changed through the pointer here.
    children.push_back({index, &key, const_cast<Json*>(&value)});
    if (!index || *index < 0) {
      allIndexes = false;
    } else {
      largest = std::max<int64_t>(largest, *index);
    }
  }
  if (allIndexes && static_cast<int64_t>(children.size()) * 2 > largest + 1) {
    // Children may come in any order, so they are first placed by index; slots left at nullptr are
    // written as null.
    std::vector<const Json*> items(static_cast<size_t>(largest + 1), nullptr);
    for (const KeyedChild& child : children) items[static_cast<size_t>(*child.index)] = child.value;
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      if (items[i]) {
        WriteAnswer(*items[i], out);
      } else {
        out += "null";
      }
    }
    out += ']';
    return;
  }
  if (!std::is_sorted(children.begin(), children.end(), Before)) {
    std::sort(children.begin(), children.end(), Before);
  }
  out += '{';
  bool first = true;
  for (const KeyedChild& child : children) {
    if (!first) out += ',';
    first = false;
    WriteString(*child.key, out);
    out += ':';
    WriteAnswer(*child.value, out);
  }
  out += '}';
}

}  // namespace

Json ToAnswer(const Json& stored) {
  // Nothing is moved out when `consume` is false.
  return Answer(const_cast<Json&>(stored), false);
}

Json ToAnswer(Json&& stored) {
  Json answer = Answer(stored, true);
  // The moved-out leaves leave a hollow tree behind, which is replaced by a plain null.
  stored = nullptr;
  return answer;
}

}  // namespace cloudcommon

namespace cloudcommon {

std::string AnswerText(const Json& stored) {
  std::string out;
  WriteAnswer(stored, out);
  return out;
}

}  // namespace cloudcommon
