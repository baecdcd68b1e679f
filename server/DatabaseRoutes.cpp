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
// The same for writes that depend on stored values themselves (increments, if-match): every
// failed attempt means another write to the same leaves committed, so many writers adding to
// one total all get through, one after another.
constexpr int kConditionalWriteAttempts = 256;

// The place `at` in a write's answer (object keys, array indexes), or null.
Json* AnswerLeaf(Json& answer, const std::vector<std::string>& at) {
  Json* node = &answer;
  for (const std::string& key : at) {
    if (node->is_object()) {
      auto it = node->find(key);
      if (it == node->end()) return nullptr;
      node = &*it;
    } else if (node->is_array()) {
      const size_t index = std::stoul(key);
      if (index >= node->size()) return nullptr;
      node = &(*node)[index];
    } else {
      return nullptr;
    }
  }
  return node;
}

}  // namespace

void DatabaseRoutes::Register(Router& server) {
  auto handler = [this](const Request& req, Response& res) { Handle(req, res); };
  server.Get("/db/*", handler, Work::READ);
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
      SendDatabaseError(res, 400,
                        "Invalid path: keys must be 1 to 768 bytes of UTF-8 without . $ # [ ] / "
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
  if (req.method == "GET")
    HandleRead(req, res, caller, *path, silent);
  else
    HandleWrite(req, res, caller, *path, silent);
}

void DatabaseRoutes::HandleRead(const Request& req, Response& res, const Caller& caller, const TreePath& path,
                                bool silent) {
  if (!mContext.rules.MayRead(caller, path)) {
    SendDatabaseError(res, 401, "Permission denied");
    return;
  }
  const bool shallow = Param(req, "shallow") == "true";
  if (shallow) {
    auto value = mContext.store.ReadShallow(path);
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
  auto text = mContext.store.ReadAnswer(path);
  if (!text.ok()) {
    spdlog::error("database read failed: {}", text.error);
    SendDatabaseError(res, 500, "Internal error");
    return;
  }
  if (silent) {
    res.status = 204;
    return;
  }
  if (req.get_header_value("X-Orvel-ETag") == "true") res.set_header("ETag", TreeETag(*text.value));
  SendJsonText(res, 200, std::move(*text.value));
}

void DatabaseRoutes::HandleWrite(const Request& req, Response& res, const Caller& caller,
                                 const TreePath& path, bool silent) {
  // Where the path alone denies, a large body is not even parsed.
  if (!mContext.rules.MayWriteBelow(caller, path)) {
    SendDatabaseError(res, 401, "Permission denied");
    return;
  }
  const std::string ifMatch = req.get_header_value("if-match");
  if (!ifMatch.empty() && req.method == "POST") {
    SendDatabaseError(res, 400, "if-match is for PUT, PATCH and DELETE");
    return;
  }
  DatabaseWrite write = BuildDatabaseWrite(req.method, path, req.body, mContext.pushKeys, mContext.clock());
  if (!write.ok) {
    SendDatabaseError(res, 400, write.error);
    return;
  }
  if (!write.sets.empty() || !write.increments.empty()) {
    // The rules may decide on stored data (who registered a user, whether a node exists), and
    // increments and if-match on the stored values themselves. The write is made only if all of
    // that is still as it was read; if another write changed it meanwhile, it is decided again
    // on what is there now.
    const bool dependsOnValues = !ifMatch.empty() || !write.increments.empty();
    const int attempts = dependsOnValues ? kConditionalWriteAttempts : kWriteAttempts;
    WriteAttempt outcome = WriteAttempt::CHANGED;
    for (int attempt = 0; attempt < attempts && outcome == WriteAttempt::CHANGED; ++attempt)
      outcome = TryWrite(res, caller, path, ifMatch, write, attempt == 0);
    if (outcome == WriteAttempt::ANSWERED) return;
    if (outcome == WriteAttempt::CHANGED) {
      spdlog::error("database write gave up: what it depends on changed {} times", attempts);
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

DatabaseRoutes::WriteAttempt DatabaseRoutes::TryWrite(Response& res, const Caller& caller,
                                                      const TreePath& path, const std::string& ifMatch,
                                                      DatabaseWrite& write, bool firstTry) {
  std::vector<TreeSet> sets = write.sets;
  // An increment is a write of its leaf: the rules see it as one.
  for (const TreeIncrement& increment : write.increments) sets.push_back({increment.path, increment.amount});
  std::vector<TreeCondition> conditions;
  // The first try takes the protected fields a client's own write sets to hold what it sets
  // there (checked by the write itself); later tries read them.
  if (!mContext.rules.MayWrite(caller, sets, &conditions, /*guess=*/firstTry)) {
    SendDatabaseError(res, 401, "Permission denied");
    return WriteAttempt::ANSWERED;
  }
  sets.resize(write.sets.size());
  // What the write depends on, in one read: the value its if-match names, then each
  // increment's leaf.
  std::vector<TreePath> reads;
  if (!ifMatch.empty()) reads.push_back(path);
  for (const TreeIncrement& increment : write.increments) reads.push_back(increment.path);
  std::vector<Json> current;
  if (!reads.empty()) {
    auto read = mContext.store.ReadTrees(reads);
    if (!read.ok()) {
      spdlog::error("database read failed: {}", read.error);
      SendDatabaseError(res, 500, "Internal error");
      return WriteAttempt::ANSWERED;
    }
    current = std::move(*read.value);
  }
  auto next = current.begin();
  if (!ifMatch.empty()) {
    Json& value = *next++;
    std::string text = cloudcommon::AnswerText(value);
    const std::string tag = TreeETag(text);
    if (tag != ifMatch) {
      res.set_header("ETag", tag);
      // The current value goes back only to who may read it.
      if (mContext.rules.MayRead(caller, path)) {
        SendJsonText(res, 412, std::move(text));
      } else {
        SendDatabaseError(res, 412, "ETag mismatch");
      }
      return WriteAttempt::ANSWERED;
    }
    conditions.push_back({path, std::move(value), false});
  }
  for (const TreeIncrement& increment : write.increments) {
    Json& value = *next++;
    Json result = IncrementedValue(value, increment.amount);
    if (Json* leaf = AnswerLeaf(write.answer, increment.answerAt)) *leaf = result;
    sets.push_back({increment.path, std::move(result)});
    conditions.push_back({increment.path, std::move(value), false});
  }
  Result<WriteOutcome> outcome = Result<WriteOutcome>::Of(WriteOutcome::WRITTEN);
  if (conditions.empty()) {
    if (Status s = mContext.store.WriteTree(sets); !s.ok) outcome = Result<WriteOutcome>::Fail(s.error);
  } else {
    outcome = mContext.store.WriteTreeIf(conditions, sets);
  }
  if (!outcome.ok()) {
    spdlog::error("database write failed: {}", outcome.error);
    SendDatabaseError(res, 500, "Internal error");
    return WriteAttempt::ANSWERED;
  }
  return *outcome.value == WriteOutcome::WRITTEN ? WriteAttempt::WRITTEN : WriteAttempt::CHANGED;
}

}  // namespace orvelcloud
