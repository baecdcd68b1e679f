#include "TreeRows.h"

#include "cloudcommon/TreeJson.h"
#include "cloudcommon/TreePath.h"

#include <algorithm>
#include <cstring>
#include <optional>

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
bool ParseLeaf(std::string_view text, Json& leaf) {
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
      leaf = Json(std::string(text.substr(1, size - 2)));
      return true;
    }
  }
  leaf = Json::parse(text, nullptr, false);
  return !leaf.is_discarded();
}

}  // namespace

bool BuildTree(const std::string& prefix, const RowBuffer& rows, Json& out) {
  out = nullptr;
  const size_t skip = prefix.empty() ? 0 : prefix.size() + 1;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string_view path = rows.Path(r);
    Json leaf;
    if (!ParseLeaf(rows.Value(r), leaf)) return false;
    if (path.size() < skip || path.empty()) {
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

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// Text that JSON writes exactly as it is between quotes: printable ASCII but '"' and '\\'.
bool IsPlainText(std::string_view text) {
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

// The answer as it is written: bytes go straight into the string's buffer, sized up front for
// about the whole answer and grown only when a piece does not fit, instead of every byte and
// piece checking and updating the string (an answer is a few hundred thousand pieces).
struct AnswerBuilder::Text {
  Text(std::string& target, size_t expected) : out(target), used(target.size()) {
    out.resize(used + expected);
  }
  ~Text() { out.resize(used); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  void Put(char c) {
    if (used == out.size()) Grow(1);
    out[used++] = c;
  }
  void Put(std::string_view piece) {
    if (out.size() - used < piece.size()) Grow(piece.size());
    if (!piece.empty()) std::memcpy(&out[used], piece.data(), piece.size());
    used += piece.size();
  }
  // Where the next byte goes in the target string.
  size_t Used() const { return used; }

 private:
  void Grow(size_t bytes) { out.resize(std::max(2 * out.size(), used + bytes)); }
  std::string& out;
  size_t used;
};

namespace {

void WriteKey(std::string_view key, AnswerBuilder::Text& out) {
  if (IsPlainText(key)) {
    out.Put('"');
    out.Put(key);
    out.Put('"');
  } else {
    out.Put(Json(std::string(key)).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

// A stored leaf as the answer writes it. The store's own leaves (integers, literals, plain
// strings) already are in that form and are copied; anything else is read and written again,
// so the text is always what the parsed leaf dumps to.
bool WriteLeaf(std::string_view text, AnswerBuilder::Text& out) {
  const size_t size = text.size();
  bool verbatim = false;
  if (size > 0 && size <= 18 && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
    const size_t first = text[0] == '-' ? 1 : 0;
    const bool digits = first < size && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(first),
                                                    text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // No leading zero, and no "-0" (which reads as 0).
    verbatim = digits && (text[first] != '0' || (size - first == 1 && first == 0));
  } else if (text == "true" || text == "false") {
    verbatim = true;
  } else if (size >= 2 && text[0] == '"' && text[size - 1] == '"') {
    verbatim = IsPlainText(text.substr(1, size - 2));
  }
  if (verbatim) {
    out.Put(text);
    return true;
  }
  Json leaf;
  if (!ParseLeaf(text, leaf)) return false;
  out.Put(cloudcommon::AnswerText(leaf));
  return true;
}

}  // namespace

std::vector<AnswerBuilder::Scratch>& AnswerBuilder::FreeScratches(std::unique_lock<std::mutex>& lock) {
  static std::mutex mutex;
  static std::vector<Scratch> scratches;
  lock = std::unique_lock(mutex);
  return scratches;
}

AnswerBuilder::AnswerBuilder(const std::string& prefix) : mSkip(prefix.empty() ? 0 : prefix.size() + 1) {
  {
    std::unique_lock<std::mutex> lock;
    std::vector<Scratch>& scratches = FreeScratches(lock);
    if (!scratches.empty()) {
      mBytes = std::move(scratches.back().bytes);
      mNodes = std::move(scratches.back().nodes);
      scratches.pop_back();
    }
  }
  mBytes.clear();
  mNodes.clear();
  mNodes.push_back(Node{});
  mNodes[0].leafSize = kInner;
  mOpen.push_back({0, kNone});
}

AnswerBuilder::~AnswerBuilder() {
  if (mBytes.capacity() + mNodes.capacity() * sizeof(Node) > kMaxKeptBytes) return;
  std::unique_lock<std::mutex> lock;
  std::vector<Scratch>& scratches = FreeScratches(lock);
  if (scratches.size() < kKeptScratches) scratches.push_back({std::move(mBytes), std::move(mNodes)});
}

std::string_view AnswerBuilder::Piece(size_t at, uint32_t size) const {
  return std::string_view(mBytes).substr(at, size);
}

uint32_t AnswerBuilder::Append(size_t depth, std::string_view key) {
  const uint32_t at = static_cast<uint32_t>(mNodes.size());
  Node node;
  node.keyAt = mBytes.size();
  node.keySize = static_cast<uint32_t>(key.size());
  mBytes += key;
  mNodes.push_back(node);
  Open& parent = mOpen[depth];
  if (parent.lastChild == kNone) {
    mNodes[parent.node].firstChild = at;
  } else {
    mNodes[parent.lastChild].next = at;
  }
  parent.lastChild = at;
  return at;
}

void AnswerBuilder::Add(std::string_view path, std::string_view value) {
  if (mDone) return;
  if (path.size() < mSkip || path.empty()) {
    // The row at the prefix itself (it sorts first): the value is a leaf.
    mLeafAtPrefix = true;
    mLeafAt = mBytes.size();
    mLeafSize = value.size();
    mBytes += value;
    mDone = true;  // as BuildTree: the leaf is the value, nothing after it counts
    return;
  }
  size_t start = mSkip;
  size_t depth = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view key =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (slash == std::string_view::npos) {
      mOpen.resize(depth + 1);
      const uint32_t leaf = Append(depth, key);
      mNodes[leaf].leafAt = mBytes.size();
      mNodes[leaf].leafSize = static_cast<uint32_t>(value.size());
      mBytes += value;
      return;
    }
    // As BuildTree: the same inner node while it is its parent's last child.
    const bool same =
        depth + 1 < mOpen.size() && mOpen[depth].lastChild == mOpen[depth + 1].node &&
        Piece(mNodes[mOpen[depth + 1].node].keyAt, mNodes[mOpen[depth + 1].node].keySize) == key;
    if (!same) {
      mOpen.resize(depth + 1);
      const uint32_t inner = Append(depth, key);
      mNodes[inner].leafSize = kInner;
      mOpen.push_back({inner, kNone});
    }
    ++depth;
    start = slash + 1;
  }
}

bool AnswerBuilder::Finish(std::string& out) const {
  if (mLeafAtPrefix) {
    Text text(out, mLeafSize);
    return WriteLeaf(Piece(mLeafAt, static_cast<uint32_t>(mLeafSize)), text);
  }
  if (mNodes.size() == 1) {
    out += "null";
    return true;
  }
  // The answer is about as long as the kept bytes plus quotes and punctuation.
  Text text(out, mBytes.size() + 4 * mNodes.size());
  return Write(0, text);
}

namespace {

// A child of an inner node as its answer orders it.
struct Child {
  std::optional<int32_t> index;
  uint32_t ref;  // what writes the child's value
  std::string_view key;
};

// The children of one inner node in their answer's form: an array when every key is an index and
// more than half the slots up to the largest are taken (gaps as null, a repeated index's last
// child wins, as in a JSON object read), else an object with the integer keys first, numerically,
// then the others in byte order.
template <class WriteValue>
bool WriteInner(std::vector<Child>& children, AnswerBuilder::Text& out, const WriteValue& writeValue) {
  bool allIndexes = !children.empty();
  int64_t largest = -1;
  for (const Child& child : children) {
    if (!child.index || *child.index < 0) {
      allIndexes = false;
    } else {
      largest = std::max<int64_t>(largest, *child.index);
    }
  }
  if (allIndexes && static_cast<int64_t>(children.size()) * 2 > largest + 1) {
    std::vector<uint32_t> items(static_cast<size_t>(largest + 1), kNone);
    for (const Child& child : children) items[static_cast<size_t>(*child.index)] = child.ref;
    out.Put('[');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out.Put(',');
      if (items[i] == kNone) {
        out.Put("null");
      } else if (!writeValue(items[i])) {
        return false;
      }
    }
    out.Put(']');
    return true;
  }
  auto before = [](const Child& a, const Child& b) {
    if (a.index && b.index) return *a.index < *b.index;
    if (a.index || b.index) return a.index.has_value();
    return a.key < b.key;
  };
  // Rows come in byte order of whole paths, so siblings mostly arrive in order already.
  if (!std::is_sorted(children.begin(), children.end(), before)) {
    std::stable_sort(children.begin(), children.end(), before);
  }
  out.Put('{');
  bool first = true;
  for (const Child& child : children) {
    if (!first) out.Put(',');
    first = false;
    WriteKey(child.key, out);
    out.Put(':');
    if (!writeValue(child.ref)) return false;
  }
  out.Put('}');
  return true;
}

}  // namespace

bool AnswerBuilder::Write(uint32_t at, Text& out) const {
  const Node& node = mNodes[at];
  if (node.leafSize != kInner) return WriteLeaf(Piece(node.leafAt, node.leafSize), out);
  std::vector<Child> children;
  for (uint32_t c = node.firstChild; c != kNone; c = mNodes[c].next) {
    const std::string_view key = Piece(mNodes[c].keyAt, mNodes[c].keySize);
    children.push_back({cloudcommon::IntegerKey(key), c, key});
  }
  return WriteInner(children, out, [&](uint32_t child) { return Write(child, out); });
}

bool AnswerBuilder::WriteChildren(std::string& out, std::vector<WrittenChild>& children) const {
  if (mLeafAtPrefix) return false;
  size_t at = out.size();
  Text text(out, mBytes.size() + 4 * mNodes.size());
  for (uint32_t c = mNodes[0].firstChild; c != kNone; c = mNodes[c].next) {
    if (!Write(c, text)) return false;
    const size_t end = text.Used();
    children.push_back({Piece(mNodes[c].keyAt, mNodes[c].keySize), at, end - at});
    at = end;
  }
  return true;
}

void AnswerBuilder::JoinChildren(const std::vector<JoinedChild>& children, std::string& out) {
  if (children.empty()) {
    out += "null";
    return;
  }
  size_t expected = 2;
  std::vector<Child> order;
  order.reserve(children.size());
  for (size_t c = 0; c < children.size(); ++c) {
    expected += children[c].key.size() + children[c].value.size() + 4;
    order.push_back({cloudcommon::IntegerKey(children[c].key), static_cast<uint32_t>(c), children[c].key});
  }
  Text text(out, expected);
  WriteInner(order, text, [&](uint32_t child) {
    text.Put(children[child].value);
    return true;
  });
}

bool WriteAnswer(const std::string& prefix, const RowBuffer& rows, std::string& out) {
  AnswerBuilder builder(prefix);
  for (size_t r = 0; r < rows.size(); ++r) builder.Add(rows.Path(r), rows.Value(r));
  return builder.Finish(out);
}

}  // namespace orvelcloud
