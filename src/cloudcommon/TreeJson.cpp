#include "cloudcommon/TreeJson.h"

#include "cloudcommon/TreePath.h"

#include <algorithm>
#include <vector>

namespace cloudcommon {

namespace {

using Json = nlohmann::ordered_json;

// Appends a child known to be new; ordered_json's own insert looks the key up first, which
// would make building a wide object quadratic.
void AppendChild(Json& object, const std::string& key, Json child) {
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
          error = "Invalid key: keys must be 1 to 768 bytes of UTF-8 without . $ # [ ] / or "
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
  return static_cast<int64_t>(object.size()) * 2 > largest + 1;
}

Json OrderChildren(const Json& object) {
  if (!object.is_object()) return object;
  std::vector<Json::const_iterator> children;
  children.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) children.push_back(it);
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
  for (const auto& it : children) AppendChild(ordered, it.key(), OrderTree(it.value()));
  return ordered;
}

Json ToAnswer(const Json& stored) {
  if (stored.is_array()) {
    Json answer = Json::array();
    for (const Json& child : stored) answer.push_back(ToAnswer(child));
    return answer;
  }
  if (!stored.is_object()) return stored;
  if (ReadsAsArray(stored)) {
    int32_t largest = 0;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
      largest = std::max(largest, *IntegerKey(it.key()));
    }
    Json answer = Json::array();
    for (int32_t i = 0; i <= largest; ++i) answer.push_back(nullptr);
    for (auto it = stored.begin(); it != stored.end(); ++it) {
      answer[static_cast<size_t>(*IntegerKey(it.key()))] = ToAnswer(it.value());
    }
    return answer;
  }
  std::vector<Json::const_iterator> children;
  children.reserve(stored.size());
  for (auto it = stored.begin(); it != stored.end(); ++it) children.push_back(it);
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return CompareKeys(a.key(), b.key()) < 0; });
  Json answer = Json::object();
  for (const auto& it : children) AppendChild(answer, it.key(), ToAnswer(it.value()));
  return answer;
}

}  // namespace cloudcommon
