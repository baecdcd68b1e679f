#include "TreeRows.h"

namespace orvelcloud {

std::string RowKey(const TreePath& path) {
  std::string key;
  for (const std::string& segment : path) {
    if (!key.empty()) key += '/';
    key += segment;
  }
  return key;
}

std::pair<std::string, std::string> SubtreeRange(const std::string& prefix) {
  if (prefix.empty()) return {"", ""};
  // '0' is the byte after '/', so [prefix/, prefix0) holds exactly the keys below prefix.
  return {prefix + '/', prefix + '0'};
}

namespace {

void Flatten(std::string& path, const Json& value, std::vector<TreeRow>& rows) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const size_t length = path.size();
      if (!path.empty()) path += '/';
      path += it.key();
      Flatten(path, it.value(), rows);
      path.resize(length);
    }
    return;
  }
  if (!value.is_null()) rows.push_back({path, value.dump()});
}

}  // namespace

void AppendChild(Json& object, const std::string& key, Json child) {
  auto& children = object.get_ref<Json::object_t&>();
  static_cast<Json::object_t::Container&>(children).emplace_back(key, std::move(child));
}

void FlattenTree(const TreePath& path, const Json& value, std::vector<TreeRow>& rows) {
  std::string key = RowKey(path);
  Flatten(key, value, rows);
}

bool BuildTree(const std::string& prefix, const std::vector<TreeRow>& rows, Json& out) {
  out = nullptr;
  const size_t skip = prefix.empty() ? 0 : prefix.size() + 1;
  for (const TreeRow& row : rows) {
    Json leaf = Json::parse(row.value, nullptr, false);
    if (leaf.is_discarded()) return false;
    if (row.path.size() < skip || row.path.empty()) {
      // The row at the prefix itself: the value is a leaf.
      out = std::move(leaf);
      return true;
    }
    if (!out.is_object()) out = Json::object();
    // Rows come in key order, so the children of every node arrive grouped: a key is either the
    // last child appended at its level or a new one.
    Json* node = &out;
    size_t start = skip;
    while (true) {
      const size_t slash = row.path.find('/', start);
      const std::string key = row.path.substr(start, slash == std::string::npos ? std::string::npos
                                                                                 : slash - start);
      auto& children = static_cast<Json::object_t::Container&>(node->get_ref<Json::object_t&>());
      if (slash == std::string::npos) {
        AppendChild(*node, key, std::move(leaf));
        break;
      }
      if (children.empty() || children.back().first != key || !children.back().second.is_object()) {
        AppendChild(*node, key, Json::object());
      }
      node = &children.back().second;
      start = slash + 1;
    }
  }
  return true;
}

}  // namespace orvelcloud
