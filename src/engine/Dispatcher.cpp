/*
 * Keeps one process-wide queue of callables behind a mutex. Posting holds the lock to append, and
 * draining holds it to swap the queue into a local batch, so callables run unlocked and may post
 * again without deadlock. A named message is a callable that looks up its target only when it
 * runs.
 */
#include "engine/Dispatcher.h"

#include <mutex>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Log.h"

namespace engine {
namespace {

struct Queue {
  std::mutex mutex;
  std::vector<std::function<void()>> items;
  // Reused between drains so a steady stream of posts does not allocate.
  std::vector<std::function<void()>> draining;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

}  // namespace

void MainThreadDispatcher::Post(std::function<void()> work) {
  if (!work) return;
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.items.push_back(std::move(work));
}

void MainThreadDispatcher::SendMessage(std::string objectName, std::string method, std::string text) {
  Post([objectName = std::move(objectName), method = std::move(method), text = std::move(text)] {
    GameObject* target = GameObject::Find(objectName);
    if (!target) {
      Log::Warning("SendMessage " + method + ": no active object named \"" + objectName + "\"");
      return;
    }
    target->SendMessage(method, text);
  });
}

int MainThreadDispatcher::Drain() {
  Queue& q = TheQueue();
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    if (q.items.empty()) return 0;
    // The first swap takes the spare buffer and the second trades it for the queued items, leaving
    // items empty but with the spare's capacity.
    batch.swap(q.draining);
    batch.swap(q.items);
  }
  int count = 0;
  for (auto& work : batch) {
    ++count;
    try {
      work();
    } catch (const std::exception& e) {
      Log::Error(std::string("Queued work failed: ") + e.what());
    } catch (...) {
      Log::Error("Queued work failed with an unknown error");
    }
  }
  batch.clear();
  std::lock_guard lock(q.mutex);
  if (q.draining.capacity() < batch.capacity()) q.draining.swap(batch);
  return count;
}

std::size_t MainThreadDispatcher::pending() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  return q.items.size();
}

void MainThreadDispatcher::Clear() {
  Queue& q = TheQueue();
  // Declared outside the locked block so the callables are destroyed after unlocking; a captured
  // object whose destructor posts would otherwise lock the same mutex twice.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(q.mutex);
    dropped.swap(q.items);
  }
}

void SendMessage(std::string objectName, std::string method, std::string text) {
  MainThreadDispatcher::SendMessage(std::move(objectName), std::move(method), std::move(text));
}

}  // namespace engine
