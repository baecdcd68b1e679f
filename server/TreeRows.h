#pragma once
// The tree as rows: one row per leaf, keyed by the leaf's keys joined with "/" (keys never hold
// "/", so the row key is unambiguous, and a subtree is one contiguous range of row keys in byte
// order). Shared by every store; pure functions.

#include "Store.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelcloud {

struct TreeRow {
  std::string path;   // keys joined by "/", "" for a leaf at the root
  std::string value;  // the leaf's JSON text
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
bool BuildTree(const std::string& prefix, const std::vector<TreeRow>& rows, Json& out);

}  // namespace orvelcloud
