#pragma once
// A per-device busy flag: set while a subscription or a notification is being handled, so that
// the LED and keep-alive writers skip their tick. It excludes nothing by itself and never waits;
// main thread only.

namespace OrvelConnect {

class BLECommunicationLock {
 public:
  void Lock() { locked = true; }
  void Unlock() { locked = false; }
  bool IsLocked() const { return locked; }

 private:
  bool locked = false;
};

}  // namespace OrvelConnect
