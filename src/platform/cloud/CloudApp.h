#pragma once
// A named instance of the cloud client ("default", "secondary", ...): its own accounts state,
// database, storage, push messages and write queue, all speaking the orvel-cloud protocol over
// HTTP. Instances are made and found by name; completions arrive on each instance's worker
// threads, never on the caller's. Dispose an instance from outside its own completions.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/Clock.h"
#include "platform/cloud/CloudAuth.h"
#include "platform/cloud/CloudConfig.h"
#include "platform/cloud/CloudMessaging.h"
#include "platform/cloud/CloudStorage.h"
#include "platform/cloud/DatabaseReference.h"
#include "platform/cloud/Executor.h"
#include "platform/cloud/WriteQueue.h"
#include "platform/http/HttpClient.h"

namespace platform {

class CloudApp : public std::enable_shared_from_this<CloudApp> {
 public:
  static constexpr const char* DEFAULT_NAME = "default";

  // The instance named `name`, made with `config` (and `clock` for token lifetimes; the real
  // clock when null). An instance of that name with another config is
  // disposed and replaced.
  static std::shared_ptr<CloudApp> GetInstance(const std::string& name, const CloudConfig& config,
                                               std::shared_ptr<const engine::Clock> clock = nullptr);
  static std::shared_ptr<CloudApp> Find(const std::string& name);
  // Stops the instance's threads; writes not yet delivered stay on disk for the next start.
  static void Dispose(const std::string& name);
  static void DisposeAll();

  ~CloudApp();
  CloudApp(const CloudApp&) = delete;
  CloudApp& operator=(const CloudApp&) = delete;

  const std::string& name() const { return mName; }
  const CloudConfig& config() const { return mConfig; }

  CloudAuth& Auth() { return *mAuth; }
  DatabaseReference RootReference();
  CloudStorage& Storage() { return *mStorage; }
  CloudMessaging& Messaging() { return *mMessaging; }
  WriteQueue& Writes() { return *mWrites; }

  // For the client's parts.
  const HttpClient& http() const { return mHttp; }
  double NowSeconds() const { return mClock->NowSeconds(); }
  // Runs work on a pool thread; dropped once the instance is disposed.
  bool PostWork(std::function<void()> work) { return mPool.Post(std::move(work)); }
  // Runs work on the event thread (one at a time, in order).
  bool PostEvent(std::function<void()> work) { return mEvents.Post(std::move(work)); }
  bool disposed() const;

  // "?key=<apiKey>" for account requests.
  std::string KeyQuery() const;

 private:
  CloudApp(std::string name, CloudConfig config, std::shared_ptr<const engine::Clock> clock);
  bool OnOwnThread() const;

 public:
  // Stops the threads (joining them); the registry's Dispose is the usual way.
  void ShutdownNow();

 private:
  std::string mName;
  CloudConfig mConfig;
  std::shared_ptr<const engine::Clock> mClock;
  HttpClient mHttp;
  Executor mPool;
  Executor mEvents;
  std::unique_ptr<CloudAuth> mAuth;
  std::unique_ptr<CloudStorage> mStorage;
  std::unique_ptr<CloudMessaging> mMessaging;
  std::unique_ptr<WriteQueue> mWrites;
  int mStateListener = 0;
  mutable std::mutex mMutex;
  bool mDisposed = false;

  static std::mutex sRegistryMutex;
  static std::map<std::string, std::shared_ptr<CloudApp>> sRegistry;
};

}  // namespace platform
