#include "cloudcommon/SharedWork.h"

#include <algorithm>

namespace cloudcommon {

SharedWork::SharedWork(size_t workers) {
  for (size_t w = 0; w < workers; ++w) mWorkers.emplace_back([this] { Work(); });
}

SharedWork::~SharedWork() {
  {
    std::lock_guard lock(mMutex);
    mStopping = true;
  }
  mWake.notify_all();
  for (std::thread& worker : mWorkers) worker.join();
}

bool SharedWork::RunOne(Batch& batch) {
  const size_t task = batch.next.fetch_add(1);
  if (task >= batch.count) return false;
  (*batch.tasks)[task]();
  bool last = false;
  {
    std::lock_guard lock(mMutex);
    last = --batch.left == 0;
  }
  if (last) mFinished.notify_all();
  return true;
}

void SharedWork::Run(const std::vector<std::function<void()>>& tasks) {
  if (tasks.empty()) return;
  auto batch = std::make_shared<Batch>();
  batch->tasks = &tasks;
  batch->count = tasks.size();
  batch->left = tasks.size();
  if (tasks.size() > 1 && !mWorkers.empty()) {
    {
      std::lock_guard lock(mMutex);
      mBatches.push_back(batch);
    }
    if (tasks.size() > 2) {
      mWake.notify_all();
    } else {
      mWake.notify_one();
    }
  }
  while (RunOne(*batch)) {}
  std::unique_lock lock(mMutex);
  mFinished.wait(lock, [&] { return batch->left == 0; });
  // Every task is taken; a worker may still hold the batch at the front.
  for (auto it = mBatches.begin(); it != mBatches.end(); ++it) {
    if (*it == batch) {
      mBatches.erase(it);
      break;
    }
  }
}

void SharedWork::Work() {
  std::unique_lock lock(mMutex);
  while (true) {
    mWake.wait(lock, [this] { return mStopping || !mBatches.empty(); });
    if (mStopping) return;
    std::shared_ptr<Batch> batch = mBatches.front();
    lock.unlock();
    const bool ran = RunOne(*batch);
    lock.lock();
    // Run or another worker may have removed the batch while the lock was released, so the front
    // is popped only if it is still this one.
    if (!ran && !mBatches.empty() && mBatches.front() == batch) mBatches.pop_front();
  }
}

SharedWork& SharedWork::Common() {
  static SharedWork* const common =
      new SharedWork(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4) - 1);
  return *common;
}

}  // namespace cloudcommon
