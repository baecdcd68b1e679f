#pragma once
// The file storage routes under /storage/v0/b/<bucket>/o: upload, metadata and download by
// download token. Object names are checked before use and the bytes live in the store, so
// no name can reach the file system.

#include "ServerContext.h"

#include "Http.h"

namespace orvelcloud {

class StorageRoutes {
 public:
  explicit StorageRoutes(ServerContext& context) : mContext(context) {}
  void Register(Router& server);

  // The metadata answer of an object.
  static Json MetadataJson(const ObjectMeta& meta);
  // Stores an object (keeping the download token of an object it replaces) and answers its
  // metadata; used by the upload route and the seed.
  static Result<ObjectMeta> PutObject(Store& store, const std::string& bucket, const std::string& name,
                                      const std::string& contentType, const std::string& bytes,
                                      int64_t nowMs);

 private:
  void Upload(const Request& req, Response& res);
  void Get(const Request& req, Response& res);
  ServerContext& mContext;
};

}  // namespace orvelcloud
