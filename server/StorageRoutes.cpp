/*
 * Serves upload, metadata and download of storage objects in the one configured bucket. Both
 * handlers check bucket and name first and answer at the first check that fails. Upload then needs
 * a resolved caller the rules allow, and hands the body to PutObject, which settles the metadata
 * and stores it with the bytes. Get reads the metadata before deciding access, because the
 * download tokens in it can admit a request without a caller.
 */
#include "StorageRoutes.h"

#include "Http.h"
#include "Secrets.h"

#include "cloudcommon/TreePath.h"

#include <spdlog/spdlog.h>

#include <ctime>

namespace orvelcloud {

namespace {

// Formats milliseconds since the epoch as UTC with three decimals: 1500 gives
// 1970-01-01T00:00:01.500Z. gmtime_r fills the local struct, so concurrent requests share no
// buffer.
std::string Rfc3339(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

bool TokenListHas(const std::string& tokens, const std::string& token) {
  // An empty list, or one like "a,,b", yields an empty entry that would match an empty token, so a
  // request without a token must stop here.
  if (token.empty()) return false;
  bool found = false;
  size_t start = 0;
  // For "ab,c" (size 4) the entries start at 0 and 3; the last one sets start to 5, which ends the
  // loop.
  while (start <= tokens.size()) {
    size_t end = tokens.find(',', start);
    if (end == std::string::npos) end = tokens.size();
    // Every entry is compared, so timing does not tell which one matched.
    if (ConstantTimeEquals(tokens.substr(start, end - start), token)) found = true;
    start = end + 1;
  }
  return found;
}

}  // namespace

Json StorageRoutes::MetadataJson(const ObjectMeta& meta) {
  // Generation, timeCreated and updated all come from createdMs, which PutObject sets anew on each
  // upload. Generation and size are written as strings, not numbers.
  return Json{{"name", meta.name},
              {"bucket", meta.bucket},
              {"generation", std::to_string(meta.createdMs)},
              {"metageneration", "1"},
              {"contentType", meta.contentType},
              {"timeCreated", Rfc3339(meta.createdMs)},
              {"updated", Rfc3339(meta.createdMs)},
              {"storageClass", "STANDARD"},
              {"size", std::to_string(meta.size)},
              {"md5Hash", meta.md5Base64},
              {"contentEncoding", "identity"},
              {"contentDisposition", "inline"},
              {"downloadTokens", meta.downloadTokens}};
}

Result<ObjectMeta> StorageRoutes::PutObject(Store& store, const std::string& bucket, const std::string& name,
                                            const std::string& contentType, const std::string& bytes,
                                            int64_t nowMs) {
  auto existing = store.GetObjectMeta(bucket, name);
  if (!existing.ok()) return Result<ObjectMeta>::Fail(existing.error);
  ObjectMeta meta;
  meta.bucket = bucket;
  meta.name = name;
  meta.contentType = contentType.empty() ? "application/octet-stream" : contentType;
  meta.size = static_cast<int64_t>(bytes.size());
  meta.createdMs = nowMs;
  meta.md5Base64 = Md5Base64(bytes);
  // A replaced object keeps its tokens, so links already handed out go on working; only a name not
  // found above gets a fresh one.
  meta.downloadTokens = *existing.value ? (*existing.value)->downloadTokens : RandomUuid();
  if (Status s = store.PutObject(meta, bytes); !s.ok) return Result<ObjectMeta>::Fail(s.error);
  if (!*existing.value) {
    // Another first upload of the same name may have been stored before this one; the tokens
    // of whichever came first are the object's for good.
    auto stored = store.GetObjectMeta(bucket, name);
    if (!stored.ok()) return Result<ObjectMeta>::Fail(stored.error);
    // If the object is no longer found, the answer keeps the token generated above.
    if (*stored.value) meta.downloadTokens = (*stored.value)->downloadTokens;
  }
  return Result<ObjectMeta>::Of(std::move(meta));
}

void StorageRoutes::Register(Router& server) {
  server.Post("/storage/v0/b/{}/o", [this](const Request& req, Response& res) { Upload(req, res); });
  // Only this route is registered as Work::READ; an upload writes to the store.
  server.Get(
      "/storage/v0/b/{}/o/*", [this](const Request& req, Response& res) { Get(req, res); }, Work::READ);
}

void StorageRoutes::Upload(const Request& req, Response& res) {
  const std::string bucket = req.matches[1];
  if (bucket != mContext.settings.bucket) {
    SendServiceError(res, 404, "Not Found.");
    return;
  }
  const std::string name = Param(req, "name");
  if (!cloudcommon::IsValidObjectName(name)) {
    SendServiceError(res, 400,
                     "Invalid object name: 1 to 1024 bytes of UTF-8, no control characters, "
                     "no \"..\" segment, no leading \"/\".");
    return;
  }
  // The caller is resolved only after the cheaper checks on bucket and name, and the rules below
  // are asked only about a valid name.
  const Caller caller = mContext.accounts.Resolve(BearerToken(req));
  if (caller.kind == Caller::Kind::INVALID || caller.kind == Caller::Kind::ANONYMOUS) {
    SendServiceError(res, 401, "Unauthorized.");
    return;
  }
  if (!mContext.rules.MayUploadObject(caller, name)) {
    SendServiceError(res, 403, "Permission denied.");
    return;
  }
  // The content type is the client's own header, and PutObject fills in a default when it is
  // empty.
  auto meta = PutObject(mContext.store, bucket, name, req.get_header_value("Content-Type"), req.body,
                        mContext.clock());
  if (!meta.ok()) {
    spdlog::error("storing an object failed: {}", meta.error);
    SendServiceError(res, 500, "Internal error.");
    return;
  }
  SendJson(res, 200, MetadataJson(*meta.value));
}

void StorageRoutes::Get(const Request& req, Response& res) {
  const std::string bucket = req.matches[1];
  if (bucket != mContext.settings.bucket) {
    SendServiceError(res, 404, "Not Found.");
    return;
  }
  // The name is one path segment with "/" written as %2F: decode it from the raw target.
  const std::string raw = RawPath(req);
  const std::string marker = "/o/";
  // The search starts behind the fixed prefix, as a bucket named "o" would otherwise match too
  // early: in /storage/v0/b/o/o/x the first "/o/" is at 13 and would give the name "o/x", while
  // searching from 14 finds the one at 15 and gives "x".
  const size_t at = raw.find(marker, std::string("/storage/v0/b/").size());
  const auto name =
      at == std::string::npos ? std::nullopt : cloudcommon::PercentDecode(raw.substr(at + marker.size()));
  if (!name || !cloudcommon::IsValidObjectName(*name)) {
    SendServiceError(res, 400, "Invalid object name.");
    return;
  }
  auto meta = mContext.store.GetObjectMeta(bucket, *name);
  if (!meta.ok()) {
    spdlog::error("reading object metadata failed: {}", meta.error);
    SendServiceError(res, 500, "Internal error.");
    return;
  }
  const bool media = Param(req, "alt") == "media";
  // A download token counts only with alt=media; a metadata request needs a caller even when it
  // carries a valid token.
  const bool tokenHolder =
      media && *meta.value && TokenListHas((*meta.value)->downloadTokens, Param(req, "token"));
  if (!tokenHolder) {
    const Caller caller = mContext.accounts.Resolve(BearerToken(req));
    if (caller.kind == Caller::Kind::ANONYMOUS || caller.kind == Caller::Kind::INVALID) {
      // Without a valid token, an absent object and a forbidden one look the same.
      SendServiceError(res, media ? 403 : 401, media ? "Permission denied." : "Unauthorized.");
      return;
    }
    if (!mContext.rules.MayReadObject(caller, *name)) {
      SendServiceError(res, 403, "Permission denied.");
      return;
    }
  }
  // Only a caller the rules let read this name can get here without an object, since a token
  // holder implies that metadata was found.
  if (!*meta.value) {
    SendServiceError(res, 404, "Not Found.");
    return;
  }
  if (!media) {
    SendJson(res, 200, MetadataJson(**meta.value));
    return;
  }
  auto bytes = mContext.store.GetObjectBytes(bucket, *name);
  // The bytes are a second read, made only for downloads. The object may be missing by then, which
  // is a 404, while a failed read is a 500.
  if (!bytes.ok() || !*bytes.value) {
    SendServiceError(res, bytes.ok() ? 404 : 500, bytes.ok() ? "Not Found." : "Internal error.");
    return;
  }
  res.status = 200;
  res.set_content(**bytes.value, (*meta.value)->contentType);
}

}  // namespace orvelcloud
