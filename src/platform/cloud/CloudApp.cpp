#include "platform/cloud/CloudApp.h"

#include <filesystem>
#include <thread>

#include "cloudcommon/TreePath.h"
#include "engine/Log.h"

namespace platform {
namespace {

constexpr int kPoolThreads = 4;

// A completion that disposes its own instance must not join its own thread: the shutdown moves
// to a thread of its own, which holds the instance until it is done.
void ShutdownSafely(std::shared_ptr<CloudApp> app, bool onWorker) {
  // The lambda may hold the last reference, so the instance can be destroyed on this new thread,
  // where joining its workers is possible.
  if (onWorker) {
    std::thread([app = std::move(app)] { app->ShutdownNow(); }).detach();
  } else {
    app->ShutdownNow();
  }
}

HttpOptions OptionsFor(const CloudConfig& config) {
  HttpOptions options;
  options.connectTimeoutSeconds = config.connectTimeoutSeconds;
  options.readTimeoutSeconds = config.readTimeoutSeconds;
  options.writeTimeoutSeconds = config.readTimeoutSeconds;
  return options;
}

}  // namespace

std::mutex CloudApp::sRegistryMutex;
std::map<std::string, std::shared_ptr<CloudApp>> CloudApp::sRegistry;

// mHttp reads mConfig, not the parameter, which has been moved from by then; mConfig must
// therefore stay declared before mHttp. The single event thread is what keeps events in order.
CloudApp::CloudApp(std::string name, CloudConfig config, std::shared_ptr<const engine::Clock> clock)
    : mName(std::move(name)),
      mConfig(std::move(config)),
      mClock(clock ? std::move(clock) : std::make_shared<engine::RealClock>()),
      mHttp(OptionsFor(mConfig)),
      mPool(kPoolThreads),
      mEvents(1) {
  mAuth = std::make_unique<CloudAuth>(*this);
  mStorage = std::make_unique<CloudStorage>(*this);
  mMessaging = std::make_unique<CloudMessaging>(*this);
  const std::filesystem::path folder = mConfig.ResolvedDataFolder();
  // One queue file per instance name; the name is ours, never outside input.
  mWrites = std::make_unique<WriteQueue>(*this, (folder / ("cloud-writes-" + mName + ".sqlite")).string());
  std::string why;
  if (!mWrites->Start(&why)) {
    engine::Log::Error("Cloud client " + mName + ": the write queue could not be opened (" + why +
                       "); writes are kept in memory only");
  }
  // Only the default instance drives push messages; the others just tell their write queue about
  // the account change.
  const bool pushes = mName == DEFAULT_NAME;
  mStateListener = mAuth->AddStateChangedListener([this, pushes](std::optional<CloudUser> user) {
    mWrites->NotifyAccountChanged();
    if (!pushes) return;
    if (user) {
      mMessaging->OnSignedIn(user->uid);
    } else {
      mMessaging->OnSignedOut();
    }
  });
}

CloudApp::~CloudApp() { ShutdownNow(); }

bool CloudApp::OnOwnThread() const { return mPool.IsWorkerThread() || mEvents.IsWorkerThread(); }

void CloudApp::ShutdownNow() {
  {
    std::lock_guard lock(mMutex);
    if (mDisposed) return;
    mDisposed = true;
  }
  // Exchanges under way end now, not after their read time-out: a hung server must not hold
  // the quit up. What the write queue was sending stays stored and goes again next start.
  mHttp.CancelAll();
  mMessaging->Stop();
  mPool.Shutdown();
  mEvents.Shutdown();
  mWrites->Stop();
}

bool CloudApp::disposed() const {
  std::lock_guard lock(mMutex);
  return mDisposed;
}

std::shared_ptr<CloudApp> CloudApp::GetInstance(const std::string& name, const CloudConfig& config,
                                                std::shared_ptr<const engine::Clock> clock) {
  std::shared_ptr<CloudApp> old;
  {
    std::lock_guard lock(sRegistryMutex);
    auto it = sRegistry.find(name);
    if (it != sRegistry.end()) {
      // A null clock matches whatever clock the existing instance has.
      if (it->second->mConfig == config && (!clock || clock == it->second->mClock)) {
        return it->second;
      }
      old = std::move(it->second);
      sRegistry.erase(it);
    }
  }
  // The old instance's queue file must be closed before the new one opens it.
  if (old) old->ShutdownNow();
  std::shared_ptr<CloudApp> app(new CloudApp(name, config, std::move(clock)));
  std::lock_guard lock(sRegistryMutex);
  sRegistry[name] = app;
  return app;
}

std::shared_ptr<CloudApp> CloudApp::Find(const std::string& name) {
  std::lock_guard lock(sRegistryMutex);
  auto it = sRegistry.find(name);
  return it == sRegistry.end() ? nullptr : it->second;
}

void CloudApp::Dispose(const std::string& name) {
  std::shared_ptr<CloudApp> app;
  {
    std::lock_guard lock(sRegistryMutex);
    auto it = sRegistry.find(name);
    if (it == sRegistry.end()) return;
    app = std::move(it->second);
    sRegistry.erase(it);
  }
  // Asked before the call, because std::move(app) could otherwise empty the pointer before
  // OnOwnThread runs.
  const bool onWorker = app->OnOwnThread();
  ShutdownSafely(std::move(app), onWorker);
}

void CloudApp::DisposeAll() {
  std::map<std::string, std::shared_ptr<CloudApp>> apps;
  {
    std::lock_guard lock(sRegistryMutex);
    apps.swap(sRegistry);
  }
  for (auto& [name, app] : apps) {
    const bool onWorker = app->OnOwnThread();
    ShutdownSafely(std::move(app), onWorker);
  }
}

DatabaseReference CloudApp::RootReference() { return DatabaseReference(shared_from_this(), {}); }

std::string CloudApp::KeyQuery() const { return "?key=" + cloudcommon::PercentEncodeSegment(mConfig.apiKey); }

}  // namespace platform
