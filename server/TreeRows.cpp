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

void SeekPastChild(const std::string& row, size_t skip, Json& keys, std::string& from, bool& strict) {
  const size_t slash = row.find('/', skip);
  if (slash == std::string::npos) {
    AppendChild(keys, row.substr(skip), true);
    from = row;
    strict = true;
  } else {
    AppendChild(keys, row.substr(skip, slash - skip), true);
    from = row.substr(0, slash) + '0';
    strict = false;
  }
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

namespace {

// Leaves the store wrote itself are mostly small integers, literals and plain ASCII strings;
// those are read here directly, exactly as the JSON parser reads them (non-negative integers
// unsigned, negative ones signed). Anything else goes through the parser.
bool ParseLeaf(const std::string& text, Json& leaf) {
  const size_t size = text.size();
  if (size > 0 && size <= 18 && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
    const bool negative = text[0] == '-';
    size_t i = negative ? 1 : 0;
    const bool leadingZero = i < size && text[i] == '0' && size - i > 1;
    if (i < size && !leadingZero) {
      int64_t value = 0;
      for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
      if (i == size) {
        if (negative) {
          leaf = Json(static_cast<Json::number_integer_t>(-value));
        } else {
          leaf = Json(static_cast<Json::number_unsigned_t>(value));
        }
        return true;
      }
    }
  } else if (text == "true" || text == "false") {
    leaf = Json(text[0] == 't');
    return true;
  } else if (size >= 2 && text[0] == '"' && text[size - 1] == '"') {
    bool plain = true;
    for (size_t i = 1; i + 1 < size && plain; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    }
    if (plain) {
      leaf = Json(text.substr(1, size - 2));
      return true;
    }
  }
  leaf = Json::parse(text, nullptr, false);
  return !leaf.is_discarded();
}

}  // namespace

bool BuildTree(const std::string& prefix, const std::vector<TreeRow>& rows, Json& out) {
  out = nullptr;
  const size_t skip = prefix.empty() ? 0 : prefix.size() + 1;
  for (const TreeRow& row : rows) {
    Json leaf;
    if (!ParseLeaf(row.value, leaf)) return false;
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
    const std::string_view path = row.path;
    while (true) {
      const size_t slash = path.find('/', start);
      const std::string_view key =
          path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      auto& children = static_cast<Json::object_t::Container&>(node->get_ref<Json::object_t&>());
      if (slash == std::string_view::npos) {
        children.emplace_back(std::string(key), std::move(leaf));
        break;
      }
      if (children.empty() || children.back().first != key || !children.back().second.is_object()) {
        children.emplace_back(std::string(key), Json::object());
      }
      node = &children.back().second;
      start = slash + 1;
    }
  }
  return true;
}

}  // namespace orvelcloud
