#pragma once
// A place in one app instance's JSON-tree database: read it (as a snapshot), set a value or raw
// JSON, remove it, or make a child under a new push key. Reads go to the server at once and fail
// when it cannot be reached; writes go through the instance's write queue, so they are kept and
// sent in order when the server is back. Completions run on worker threads. Any thread may call.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cloud/CloudError.h"
#include "platform/cloud/DataSnapshot.h"

namespace platform {

class CloudApp;

class DatabaseReference {
 public:
  using ReadCallback = std::function<void(const CloudError& error, DataSnapshot snapshot)>;
  using WriteCallback = std::function<void(const CloudError& error)>;

  DatabaseReference() = default;
  DatabaseReference(std::shared_ptr<CloudApp> app, std::vector<std::string> keys,
                    std::string invalidReason = {});

  // `path` is slash-separated; empty segments are skipped. A path with an invalid key makes a
  // reference whose every operation fails with INVALID_ARGUMENT.
  DatabaseReference Child(std::string_view path) const;
  // A child under a new push key (made here, no round trip).
  DatabaseReference Push() const;

  // The last key ("" for the root) and the whole path ("a/b/c").
  std::string Key() const;
  std::string Path() const;
  bool IsValid() const { return mApp != nullptr && mInvalidReason.empty(); }

  void GetValueAsync(ReadCallback callback) const;
  // A null value removes the node.
  void SetValueAsync(const nlohmann::ordered_json& value, WriteCallback callback = {}) const;
  // Text that does not parse as JSON is refused (INVALID_ARGUMENT) and nothing is written.
  void SetRawJsonValueAsync(std::string_view json, WriteCallback callback = {}) const;
  void RemoveValueAsync(WriteCallback callback = {}) const;

 private:
  void Fail(const CloudError& error, std::function<void(const CloudError&)> callback) const;

  std::shared_ptr<CloudApp> mApp;
  std::vector<std::string> mKeys;
  std::string mInvalidReason;
};

}  // namespace platform
