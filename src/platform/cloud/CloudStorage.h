#pragma once
// One app instance's file storage: upload bytes to an object path (through the write queue, so an
// upload made offline is kept and sent later), ask an object's download address, download an
// object or an address into a local file. Completions run on worker threads.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cloud/CloudError.h"
#include "platform/cloud/WriteQueue.h"

namespace platform {

class CloudApp;

struct StorageMetadata {
  std::string name;
  std::string bucket;
  int64_t size = 0;
  std::string contentType;
  std::string timeCreated;
  std::string md5Hash;
  std::vector<std::string> downloadTokens;
};

class CloudStorage {
 public:
  using UploadCallback = std::function<void(const CloudError& error, StorageMetadata metadata)>;
  using UrlCallback = std::function<void(const CloudError& error, std::string url)>;
  using FileCallback = std::function<void(const CloudError& error)>;

  explicit CloudStorage(CloudApp& app);

  void PutBytesAsync(const std::string& path, std::string bytes, const std::string& contentType,
                     UploadCallback callback);
  // Uploads the bytes and then writes `record` with the object's download address in its
  // member `record.urlField`; the two travel together through the write queue, also across a
  // restart. The callback hears of the record's write (or the first failure).
  void PutBytesWithRecordAsync(const std::string& path, std::string bytes, const std::string& contentType,
                               UploadRecord record, FileCallback callback);
  void GetDownloadUrlAsync(const std::string& path, UrlCallback callback);
  // `source` is a download address (http/https), a "gs://bucket/path" address, or an object path
  // in this instance's bucket. The file appears whole or not at all. The account's token is sent
  // only to this instance's own storage server.
  void GetFileAsync(const std::string& source, const std::string& localFile, FileCallback callback);

  // The media address of an object with a download token.
  std::string DownloadUrl(const std::string& path, const std::string& token) const;

 private:
  CloudApp& mApp;
};

// Reads the server's metadata answer.
bool ParseStorageMetadata(const std::string& body, StorageMetadata& metadata);

}  // namespace platform
