#pragma once
// The tree as rows: one row per leaf, keyed by the leaf's keys joined with "/" (keys never hold
// "/", so the row key is unambiguous, and a subtree is one contiguous range of row keys in byte
// order). Shared by every store; pure functions.

#include "Store.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelcloud {

struct TreeRow {
  std::string path;   // keys joined by "/", "" for a leaf at the root
  std::string value;  // the leaf's JSON text
};

// Rows as a read brings them, kept in one buffer instead of two strings per row: a large
// subtree is a hundred thousand rows.
class RowBuffer {
 public:
  void Add(std::string_view path, std::string_view value) {
    mMarks.push_back(mBytes.size());
    mBytes.append(path);
    mMarks.push_back(mBytes.size());
    mBytes.append(value);
  }
  size_t size() const { return mMarks.size() / 2; }
  // The bytes of every path and value together.
  size_t bytes() const { return mBytes.size(); }
  bool empty() const { return mMarks.empty(); }
  std::string_view Path(size_t row) const { return Piece(2 * row); }
  std::string_view Value(size_t row) const { return Piece(2 * row + 1); }

 private:
  std::string_view Piece(size_t mark) const {
    const size_t end = mark + 1 < mMarks.size() ? mMarks[mark + 1] : mBytes.size();
    return std::string_view(mBytes).substr(mMarks[mark], end - mMarks[mark]);
  }
  std::string mBytes;
  std::vector<size_t> mMarks;  // where each row's path and value begin
};

std::string RowKey(const TreePath& path);

// The smallest and the first-past-the-end row key of the subtree under `prefix` (excluding
// the row `prefix` itself). For the root both are empty: the whole table.
std::pair<std::string, std::string> SubtreeRange(const std::string& prefix);

// Appends a child that is known not to exist yet (ordered_json's own insert searches first,
// which makes building wide objects quadratic).
void AppendChild(Json& object, const std::string& key, Json child);

// One step of listing a node's children by seeking from child to child instead of reading every
// leaf: `row` is the first row key at (or, when `strict`, after) `from` inside the node's range,
// `skip` the length of the node's key plus its slash. Records the child's key in `keys`, and
// moves `from`/`strict` on: after a leaf child the next sibling may be any greater key ("a" then
// "a-b"), after an inner child it lies past the child's whole range [child/, child0).
void SeekPastChild(const std::string& row, size_t skip, Json& keys, std::string& from, bool& strict);

// Every leaf of a stored-form value written at `path`.
void FlattenTree(const TreePath& path, const Json& value, std::vector<TreeRow>& rows);

// Builds the value at `prefix` from its rows in byte order of their keys. Rows must lie
// under `prefix` (or be the row `prefix` itself). Answers false for a leaf that does not
// parse (a damaged row).
bool BuildTree(const std::string& prefix, const RowBuffer& rows, Json& out);

// The answer text for the value at `prefix` straight from its rows, handed over one by one as a
// read steps through them (in byte order of their keys, as for BuildTree): exactly
// cloudcommon::AnswerText of the value BuildTree would build (child order, the array rule,
// "null" when there are no rows), without building it. Keeps one copy of each key and leaf,
// not of whole paths.
class AnswerBuilder {
 public:
  explicit AnswerBuilder(const std::string& prefix);
  ~AnswerBuilder();
  AnswerBuilder(const AnswerBuilder&) = delete;
  AnswerBuilder& operator=(const AnswerBuilder&) = delete;
  void Add(std::string_view path, std::string_view value);
  // Appends the answer; false for a damaged row.
  bool Finish(std::string& out) const;

  // An answer read in parts, each part's builder given the rows of whole children of the
  // prefix: a part appends the value text of each of its children to `out` and lists them
  // (false for a damaged row, or when the prefix itself holds a leaf).
  struct WrittenChild {
    std::string_view key;  // valid while the builder lives
    size_t at;             // the child's text in `out`
    size_t size;
  };
  bool WriteChildren(std::string& out, std::vector<WrittenChild>& children) const;
  // Appends the answer of the prefix from the children its parts wrote, in their row order:
  // exactly what one builder given every row would have written.
  struct JoinedChild {
    std::string_view key;
    std::string_view value;  // the child's answer text
  };
  static void JoinChildren(const std::vector<JoinedChild>& children, std::string& out);

  // The answer's text while it is written.
  struct Text;

 private:
  static constexpr uint32_t kInner = UINT32_MAX;  // leafSize of an inner node
  struct Node {
    size_t keyAt = 0;  // in mBytes
    size_t leafAt = 0;
    uint32_t keySize = 0;
    uint32_t leafSize = 0;
    uint32_t firstChild = UINT32_MAX;
    uint32_t next = UINT32_MAX;  // the following sibling
  };
  struct Open {
    uint32_t node;
    uint32_t lastChild;
  };
  // The buffers of finished builders, kept for the next ones: a large read then writes into
  // memory that is already mapped instead of faulting in fresh pages on whichever request
  // thread it runs.
  struct Scratch {
    std::string bytes;
    std::vector<Node> nodes;
  };
  static constexpr size_t kKeptScratches = 8;        // a read in parts has a builder per part
  static constexpr size_t kMaxKeptBytes = 16 << 20;  // per scratch
  static std::vector<Scratch>& FreeScratches(std::unique_lock<std::mutex>& lock);

  std::string_view Piece(size_t at, uint32_t size) const;
  uint32_t Append(size_t depth, std::string_view key);
  bool Write(uint32_t node, Text& out) const;

  size_t mSkip;
  std::string mBytes;
  std::vector<Node> mNodes;  // [0] is the node at the prefix
  std::vector<Open> mOpen;   // the inner nodes along the last row's path, by depth
  bool mLeafAtPrefix = false;
  bool mDone = false;
  size_t mLeafAt = 0;
  size_t mLeafSize = 0;
};

// AnswerBuilder over rows already read.
bool WriteAnswer(const std::string& prefix, const RowBuffer& rows, std::string& out);

}  // namespace orvelcloud
