#pragma once
// An immutable copy of a database subtree as it was read: nested values in the server's child
// order and the same value as raw JSON. Cheap to copy (the tree is shared); any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class DataSnapshot {
 public:
  DataSnapshot() = default;
  DataSnapshot(std::string key, nlohmann::ordered_json value);

  // The last key of the path that was read ("" for the root).
  const std::string& Key() const { return mKey; }
  bool Exists() const;
  // The subtree: objects keep the server's child order; absent reads as null.
  const nlohmann::ordered_json& Value() const;
  // The subtree as JSON text ("null" when absent).
  std::string GetRawJsonValue() const;

  // `path` is slash-separated, relative to this node.
  bool HasChild(std::string_view path) const;
  DataSnapshot Child(std::string_view path) const;
  // Present children in order; an array's children are keyed "0", "1", ... (nulls skipped).
  std::vector<DataSnapshot> Children() const;
  // The same children handed to `visit` one by one, without a snapshot or a key copy each; the
  // key and value stay valid while this snapshot lives.
  void ForEachChild(
      const std::function<void(std::string_view key, const nlohmann::ordered_json& value)>& visit) const;
  size_t ChildrenCount() const;
  bool HasChildren() const { return ChildrenCount() > 0; }

 private:
  DataSnapshot(std::string key, std::shared_ptr<const nlohmann::ordered_json> root,
               const nlohmann::ordered_json* node);

  std::string mKey;
  std::shared_ptr<const nlohmann::ordered_json> mRoot;  // keeps `mNode` alive
  const nlohmann::ordered_json* mNode = nullptr;
};

}  // namespace platform
