#pragma once
// The queue through which other threads hand work to the main loop. Post from any thread; the
// engine drains it in posting order at the start of each frame. Work posted while draining runs
// on the next frame, so a handler that posts again cannot stall a frame.

#include <functional>
#include <string>

namespace engine {

class MainThreadDispatcher {
 public:
  static void Post(std::function<void()> work);
  // Posts delivery of `text` to the method `method` of the behaviours on the active object named
  // `objectName`. An unknown object or method is a warning in the log when it is delivered.
  static void SendMessage(std::string objectName, std::string method, std::string text);
  // Runs what was queued before this call, in order; a throwing item is logged and skipped.
  // Returns the number of items run. Main thread (the engine calls it each frame).
  static int Drain();
  static std::size_t pending();
  // Drops everything queued (a fresh engine starts with an empty queue).
  static void Clear();
};

// Same as MainThreadDispatcher::SendMessage.
void SendMessage(std::string objectName, std::string method, std::string text);

}  // namespace engine
