#include "platform/cloud/CloudStorage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "cloudcommon/TreePath.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/DatabaseAnswer.h"

namespace platform {
namespace {

std::string ObjectUrl(const CloudConfig& config, const std::string& bucket, const std::string& path) {
  return config.storageUrl + "/v0/b/" + cloudcommon::PercentEncodeSegment(bucket) + "/o/" +
         cloudcommon::PercentEncodeSegment(path);
}

std::string TempSuffix() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, ".part-%016llx", static_cast<unsigned long long>(random()));
  return buffer;
}

}  // namespace

// Reads the server's description of an object. Text that is not a JSON object leaves metadata
// untouched; an object without a name fills the other fields and still returns false, so use the
// result only on true.
bool ParseStorageMetadata(const std::string& body, StorageMetadata& metadata) {
  const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return false;
  auto text = [&json](const char* key) {
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  metadata.name = text("name");
  metadata.bucket = text("bucket");
  metadata.contentType = text("contentType");
  metadata.timeCreated = text("timeCreated");
  metadata.md5Hash = text("md5Hash");
  // The size may arrive as a number or as decimal text, so 2048 and "2048" give the same value.
  // Text without leading digits gives 0, and a missing size keeps the value metadata already had.
  if (auto size = json.find("size"); size != json.end()) {
    if (size->is_number_integer()) {
      metadata.size = size->get<int64_t>();
    } else if (size->is_string()) {
      metadata.size = std::strtoll(size->get<std::string>().c_str(), nullptr, 10);
    }
  }
  metadata.downloadTokens.clear();
  const std::string tokens = text("downloadTokens");
  // Splits on commas and skips empty parts, so "a,,b" gives "a" and "b".
  size_t start = 0;
  while (start < tokens.size()) {
    size_t end = tokens.find(',', start);
    if (end == std::string::npos) end = tokens.size();
    if (end > start) metadata.downloadTokens.push_back(tokens.substr(start, end - start));
    start = end + 1;
  }
  return !metadata.name.empty();
}

CloudStorage::CloudStorage(CloudApp& app) : mApp(app) {}

// Builds the address locally without asking the server. The token goes into the query, so whoever
// opens the address needs no Authorization header.
std::string CloudStorage::DownloadUrl(const std::string& path, const std::string& token) const {
  return ObjectUrl(mApp.config(), mApp.config().storageBucket, path) +
         "?alt=media&token=" + cloudcommon::PercentEncodeSegment(token);
}

void CloudStorage::PutBytesAsync(const std::string& path, std::string bytes, const std::string& contentType,
                                 UploadCallback callback) {
  auto fail = [this, &callback](CloudError error) {
    mApp.PostWork([error, callback] {
      if (callback) callback(error, StorageMetadata());
    });
  };
  if (!cloudcommon::IsValidObjectName(path)) {
    fail(CloudError::Make(CloudErrorKind::INVALID_ARGUMENT,
                          "\"" + path + "\" is not a valid storage object name"));
    return;
  }
  const std::string uid = mApp.Auth().CurrentUid();
  if (uid.empty()) {
    fail(CloudError::Make(CloudErrorKind::NOT_SIGNED_IN, "No user is signed in."));
    return;
  }
  mApp.Writes().Enqueue(uid, WriteKind::UPLOAD, path, std::move(bytes), contentType,
                        [callback = std::move(callback)](const CloudError& error, const std::string& answer) {
                          StorageMetadata metadata;
                          CloudError outcome = error;
                          if (outcome.ok() && !ParseStorageMetadata(answer, metadata)) {
                            outcome = CloudError::Make(CloudErrorKind::SERVER,
                                                       "the upload's answer is not metadata");
                          }
                          if (callback) callback(outcome, std::move(metadata));
                        });
}

// Like PutBytesAsync, but the queued upload carries a record with it, and the callback learns only
// success or failure.
void CloudStorage::PutBytesWithRecordAsync(const std::string& path, std::string bytes,
                                           const std::string& contentType, UploadRecord record,
                                           FileCallback callback) {
  auto fail = [this, &callback](CloudError error) {
    mApp.PostWork([error, callback] {
      if (callback) callback(error);
    });
  };
  if (!cloudcommon::IsValidObjectName(path)) {
    fail(CloudError::Make(CloudErrorKind::INVALID_ARGUMENT,
                          "\"" + path + "\" is not a valid storage object name"));
    return;
  }
  // The record is checked before anything is queued, so a missing path, a missing URL field or
  // JSON that is not an object is refused without uploading the bytes.
  if (record.path.empty() || record.urlField.empty() ||
      !nlohmann::json::parse(record.json, nullptr, false).is_object()) {
    fail(CloudError::Make(CloudErrorKind::INVALID_ARGUMENT, "the upload's record is not an object"));
    return;
  }
  const std::string uid = mApp.Auth().CurrentUid();
  if (uid.empty()) {
    fail(CloudError::Make(CloudErrorKind::NOT_SIGNED_IN, "No user is signed in."));
    return;
  }
  mApp.Writes().Enqueue(
      uid, WriteKind::UPLOAD, path, std::move(bytes), contentType,
      [callback = std::move(callback)](const CloudError& error, const std::string&) {
        if (callback) callback(error);
      },
      std::move(record));
}

// Asks the server for the object's metadata and builds the address from its first download token.
// An object without tokens gives NOT_FOUND, even though it exists.
void CloudStorage::GetDownloadUrlAsync(const std::string& path, UrlCallback callback) {
  mApp.PostWork([this, path, callback = std::move(callback)] {
    if (!cloudcommon::IsValidObjectName(path)) {
      if (callback) {
        callback(CloudError::Make(CloudErrorKind::INVALID_ARGUMENT,
                                  "\"" + path + "\" is not a valid storage object name"),
                 {});
      }
      return;
    }
    const std::string uid = mApp.Auth().CurrentUid();
    std::string token;
    if (!uid.empty()) {
      CloudError tokenError = mApp.Auth().FreshIdToken(uid, token);
      // Only a network failure ends the lookup here. After other token errors the request still
      // goes out, without the header if no token was obtained, and the server decides.
      if (tokenError.kind == CloudErrorKind::NETWORK) {
        if (callback) callback(tokenError, {});
        return;
      }
    }
    HttpRequest request;
    request.url = ObjectUrl(mApp.config(), mApp.config().storageBucket, path);
    if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
    const HttpResponse response = mApp.http().Send(request);
    // Done before looking at the status, because even a refusal proves that the connection works.
    if (response.reached()) mApp.Writes().NotifyReachable();
    CloudError error = AnswerError(response);
    StorageMetadata metadata;
    if (error.ok() && !ParseStorageMetadata(response.body, metadata)) {
      error = CloudError::Make(CloudErrorKind::SERVER, "the answer is not object metadata");
    }
    if (error.ok() && metadata.downloadTokens.empty()) {
      error = CloudError::Make(CloudErrorKind::NOT_FOUND, "the object has no download token");
    }
    if (!error.ok()) {
      if (callback) callback(error, {});
      return;
    }
    if (callback) callback(CloudError::Ok(), DownloadUrl(path, metadata.downloadTokens.front()));
  });
}

void CloudStorage::GetFileAsync(const std::string& source, const std::string& localFile,
                                FileCallback callback) {
  mApp.PostWork([this, source, localFile, callback = std::move(callback)] {
    auto finish = [&callback](CloudError error) {
      if (callback) callback(error);
    };
    const CloudConfig& config = mApp.config();
    std::string url;
    bool ownServer = false;
    if (source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0) {
      url = source;
      const std::optional<Url> target = ParseUrl(source);
      const std::optional<Url> storage = ParseUrl(config.storageUrl);
      ownServer = target && storage && target->Origin() == storage->Origin();
    } else if (source.rfind("gs://", 0) == 0) {
      const std::string rest = source.substr(5);
      const size_t slash = rest.find('/');
      if (slash == std::string::npos || slash == 0 ||
          !cloudcommon::IsValidObjectName(rest.substr(slash + 1))) {
        finish(CloudError::Make(CloudErrorKind::INVALID_ARGUMENT,
                                "\"" + source + "\" is not a storage address"));
        return;
      }
      url = ObjectUrl(config, rest.substr(0, slash), rest.substr(slash + 1)) + "?alt=media";
      ownServer = true;
    } else if (cloudcommon::IsValidObjectName(source)) {
      url = ObjectUrl(config, config.storageBucket, source) + "?alt=media";
      ownServer = true;
    } else {
      finish(
          CloudError::Make(CloudErrorKind::INVALID_ARGUMENT, "\"" + source + "\" is not a storage address"));
      return;
    }

    std::vector<std::pair<std::string, std::string>> headers;
    const std::string uid = mApp.Auth().CurrentUid();
    if (ownServer && !uid.empty()) {
      std::string token;
      if (mApp.Auth().FreshIdToken(uid, token).ok()) {
        headers.emplace_back("Authorization", "Bearer " + token);
      }
    }

    const std::filesystem::path target(localFile);
    const std::filesystem::path temp = target.string() + TempSuffix();
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      finish(CloudError::Make(CloudErrorKind::LOCAL_IO, "cannot write " + temp.string()));
      return;
    }
    // The player's own, like everything the app keeps.
    std::error_code modeError;
    std::filesystem::permissions(
        temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, modeError);
    bool written = true;
    const HttpResponse response =
        mApp.http().Download(url, headers, [&out, &written](std::string_view piece) {
          out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
          written = static_cast<bool>(out);
          return written;
        });
    out.close();
    if (response.reached()) mApp.Writes().NotifyReachable();
    std::error_code ignored;
    CloudError error = AnswerError(response);
    if (error.ok() && (!written || !out)) {
      error = CloudError::Make(CloudErrorKind::LOCAL_IO, "cannot write " + temp.string());
    }
    if (!error.ok()) {
      std::filesystem::remove(temp, ignored);
      finish(error);
      return;
    }
    std::error_code renameError;
    std::filesystem::rename(temp, target, renameError);
    if (renameError) {
      std::filesystem::remove(temp, ignored);
      finish(CloudError::Make(CloudErrorKind::LOCAL_IO, "cannot move the download to " + target.string() +
                                                            ": " + renameError.message()));
      return;
    }
    finish(CloudError::Ok());
  });
}

}  // namespace platform
