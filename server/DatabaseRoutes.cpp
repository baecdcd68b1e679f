#include "DatabaseRoutes.h"

#include "DatabaseRequest.h"
#include "Http.h"

#include "cloudcommon/TreeJson.h"
#include "cloudcommon/TreePath.h"

#include <spdlog/spdlog.h>

namespace orvelcloud {

namespace {

// How often a write whose access check read changed data decides again before giving up.
// Each retry means another write to the same nodes committed, so this is only reached under
// a flood of changes to one user's record.
constexpr int kWriteAttempts = 8;

}  // namespace

void DatabaseRoutes::Register(Router& server) {
  auto handler = [this](const Request& req, Response& res) { Handle(req, res); };
  server.Get("/db/*", handler);
  server.Put("/db/*", handler);
  server.Patch("/db/*", handler);
  server.Post("/db/*", handler);
  server.Delete("/db/*", handler);
}

void DatabaseRoutes::Handle(const Request& req, Response& res) {
  bool bad = false;
  const auto path = ParseDatabaseTarget(RawPath(req), bad);
  if (!path) {
    if (bad) {
      SendDatabaseError(res, 400, "Invalid path: keys must be 1 to 768 bytes of UTF-8 without . $ # [ ] / "
                                  "or control characters, at most 32 deep");
    } else {
      SendDatabaseError(res, 404, "Not found");
    }
    return;
  }
  const Caller caller = mContext.accounts.Resolve(Param(req, "auth"));
  if (caller.kind == Caller::Kind::INVALID) {
    SendDatabaseError(res, 401, "Permission denied");
    return;
  }
  const bool silent = Param(req, "print") == "silent";

  if (req.method == "GET") {
    if (!mContext.rules.MayRead(caller, *path)) {
      SendDatabaseError(res, 401, "Permission denied");
      return;
    }
    const bool shallow = Param(req, "shallow") == "true";
    if (shallow) {
      auto value = mContext.store.ReadShallow(*path);
      if (!value.ok()) {
        spdlog::error("database read failed: {}", value.error);
        SendDatabaseError(res, 500, "Internal error");
        return;
      }
      if (silent) {
        res.status = 204;
        return;
      }
      SendJson(res, 200, cloudcommon::OrderChildren(*value.value));
      return;
    }
    auto text = mContext.store.ReadAnswer(*path);
    if (!text.ok()) {
      spdlog::error("database read failed: {}", text.error);
      SendDatabaseError(res, 500, "Internal error");
      return;
    }
    if (silent) {
      res.status = 204;
      return;
    }
    SendJsonText(res, 200, std::move(*text.value));
    return;
  }

  // Where the path alone denies, a large body is not even parsed.
  if (!mContext.rules.MayWriteBelow(caller, *path)) {
    SendDatabaseError(res, 401, "Permission denied");
    return;
  }
  DatabaseWrite write = BuildDatabaseWrite(req.method, *path, req.body, mContext.pushKeys, mContext.clock());
  if (!write.ok) {
    SendDatabaseError(res, 400, write.error);
    return;
  }
  if (!write.sets.empty()) {
    // The rules may decide on stored data (who registered a user, whether a node exists).
    // The write is made only if that data is still as the rules saw it; if another write
    // changed it meanwhile, they decide again on what is there now.
    bool written = false;
    for (int attempt = 0; attempt < kWriteAttempts && !written; ++attempt) {
      std::vector<TreeCondition> conditions;
      if (!mContext.rules.MayWrite(caller, write.sets, &conditions)) {
        SendDatabaseError(res, 401, "Permission denied");
        return;
      }
      Result<WriteOutcome> outcome = Result<WriteOutcome>::Of(WriteOutcome::WRITTEN);
      if (conditions.empty()) {
        if (Status s = mContext.store.WriteTree(write.sets); !s.ok) outcome = Result<WriteOutcome>::Fail(s.error);
      } else {
        outcome = mContext.store.WriteTreeIf(conditions, write.sets);
      }
      if (!outcome.ok()) {
        spdlog::error("database write failed: {}", outcome.error);
        SendDatabaseError(res, 500, "Internal error");
        return;
      }
      written = *outcome.value == WriteOutcome::WRITTEN;
    }
    if (!written) {
      spdlog::error("database write gave up: what its access check read changed {} times", kWriteAttempts);
      SendDatabaseError(res, 500, "Internal error");
      return;
    }
  }
  if (silent) {
    res.status = 204;
    return;
  }
  SendJson(res, 200, write.answer);
}

}  // namespace orvelcloud
