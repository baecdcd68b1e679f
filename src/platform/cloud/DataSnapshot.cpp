#include "platform/cloud/DataSnapshot.h"

#include <charconv>

namespace platform {
namespace {

// Value returns a reference, so an absent node needs a null that outlives the call.
const nlohmann::ordered_json& Null() {
  static const nlohmann::ordered_json null;
  return null;
}

// Goes one key down, giving nullptr for anything absent so that a longer walk can carry on without
// checks. In an array the key must be an index from end to end: for [5,7], "1" finds 7, while "1x"
// and "2" find nothing.
const nlohmann::ordered_json* Step(const nlohmann::ordered_json* node, std::string_view key) {
  if (node == nullptr) return nullptr;
  if (node->is_object()) {
    auto it = node->find(std::string(key));
    return it == node->end() || it->is_null() ? nullptr : &*it;
  }
  if (node->is_array()) {
    size_t index = 0;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    if (error != std::errc() || end != key.data() + key.size() || index >= node->size()) {
      return nullptr;
    }
    const nlohmann::ordered_json& item = (*node)[index];
    return item.is_null() ? nullptr : &item;
  }
  return nullptr;
}

}  // namespace

// mNode reads mRoot, so it relies on mRoot being declared before it.
DataSnapshot::DataSnapshot(std::string key, nlohmann::ordered_json value)
    : mKey(std::move(key)),
      mRoot(std::make_shared<const nlohmann::ordered_json>(std::move(value))),
      mNode(mRoot.get()) {}

DataSnapshot::DataSnapshot(std::string key, std::shared_ptr<const nlohmann::ordered_json> root,
                           const nlohmann::ordered_json* node)
    : mKey(std::move(key)), mRoot(std::move(root)), mNode(node) {}

bool DataSnapshot::Exists() const { return mNode != nullptr && !mNode->is_null(); }

const nlohmann::ordered_json& DataSnapshot::Value() const { return mNode != nullptr ? *mNode : Null(); }

std::string DataSnapshot::GetRawJsonValue() const { return Value().dump(); }

// Walks the path segment by segment and ignores empty ones, so "a//b/" ends at b and "" gives this
// same node under its own key. A missing step still yields a snapshot with the last key, whose
// Exists is false.
DataSnapshot DataSnapshot::Child(std::string_view path) const {
  const nlohmann::ordered_json* node = mNode;
  std::string last = mKey;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view key = path.substr(start, end - start);
    if (!key.empty()) {
      node = Step(node, key);
      last.assign(key);
    }
    start = end + 1;
  }
  return DataSnapshot(std::move(last), mRoot, node);
}

bool DataSnapshot::HasChild(std::string_view path) const { return Child(path).Exists(); }

std::vector<DataSnapshot> DataSnapshot::Children() const {
  std::vector<DataSnapshot> children;
  if (mNode == nullptr) return children;
  if (mNode->is_object()) {
    for (auto it = mNode->begin(); it != mNode->end(); ++it) {
      if (!it->is_null()) children.push_back(DataSnapshot(it.key(), mRoot, &*it));
    }
  } else if (mNode->is_array()) {
    for (size_t i = 0; i < mNode->size(); ++i) {
      const nlohmann::ordered_json& item = (*mNode)[i];
      if (!item.is_null()) children.push_back(DataSnapshot(std::to_string(i), mRoot, &item));
    }
  }
  return children;
}

void DataSnapshot::ForEachChild(
    const std::function<void(std::string_view key, const nlohmann::ordered_json& value)>& visit) const {
  if (mNode == nullptr) return;
  if (mNode->is_object()) {
    // Going through the ordered map's underlying vector gives direct references to the stored
    // keys.
    for (const auto& [key, value] : static_cast<const nlohmann::ordered_json::object_t::Container&>(
             mNode->get_ref<const nlohmann::ordered_json::object_t&>())) {
      if (!value.is_null()) visit(key, value);
    }
  } else if (mNode->is_array()) {
    for (size_t i = 0; i < mNode->size(); ++i) {
      const nlohmann::ordered_json& item = (*mNode)[i];
      if (!item.is_null()) visit(std::to_string(i), item);
    }
  }
}

size_t DataSnapshot::ChildrenCount() const {
  // The library iterates a plain value such as 5 as one element, so without this test a scalar
  // would count as its own child.
  if (mNode == nullptr || !(mNode->is_object() || mNode->is_array())) return 0;
  size_t count = 0;
  for (const auto& item : *mNode) count += item.is_null() ? 0 : 1;
  return count;
}

}  // namespace platform
