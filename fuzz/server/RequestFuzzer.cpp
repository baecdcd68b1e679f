// Feeds arbitrary request paths and bodies through the database request handling: path
// parsing, body parsing and checks, the stored form, the row form the store keeps and the
// answer built back from it. Every accepted write must survive that round trip unchanged.

#include "DatabaseRequest.h"
#include "TreeRows.h"

#include "cloudcommon/TreeJson.h"
#include "cloudcommon/TreePath.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace orvelcloud;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kMethods[] = {"GET", "PUT", "PATCH", "POST", "DELETE"};
  const char* method = kMethods[data[0] % 5];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The path runs to the first newline, the body is the rest.
  const size_t newline = rest.find('\n');
  const std::string_view rawPath = rest.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);

  bool bad = false;
  auto path = ParseDatabaseTarget("/db/" + std::string(rawPath) + ".json", bad);
  cloudcommon::IsValidObjectName(std::string(rawPath));
  cloudcommon::PercentDecode(rawPath);
  if (!path) return 0;

  cloudcommon::PushKeyGenerator keys(1);
  const DatabaseWrite write = BuildDatabaseWrite(method, *path, body, keys, 1766440000000);
  if (!write.ok) return 0;
  for (const TreeSet& set : write.sets) {
    if (static_cast<int>(set.path.size()) > cloudcommon::kMaxDepth) std::abort();
    std::vector<TreeRow> rows;
    FlattenTree(set.path, set.value, rows);
    std::sort(rows.begin(), rows.end(), [](const TreeRow& a, const TreeRow& b) { return a.path < b.path; });
    RowBuffer buffer;
    for (const TreeRow& row : rows) buffer.Add(row.path, row.value);
    Json rebuilt;
    if (!BuildTree(RowKey(set.path), buffer, rebuilt)) std::abort();
    // The rows give back exactly the stored value (children in any order).
    if (cloudcommon::ToAnswer(rebuilt) != cloudcommon::ToAnswer(set.value)) std::abort();
    cloudcommon::ToAnswer(rebuilt).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return 0;
}
