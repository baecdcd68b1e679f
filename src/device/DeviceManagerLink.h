#pragma once
// How a device reports its own disconnection to the device manager, which lives in the motion
// layer because it owns the players' pairs. The running manager registers itself here.
// Main thread only.

namespace OrvelConnect {

class Device;

class DeviceManagerLink {
 public:
  static DeviceManagerLink* instance;

  virtual void DisconnectDevice(Device& device) = 0;
  virtual void ErrorDisconnectDevice(Device& device) = 0;

 protected:
  ~DeviceManagerLink() = default;
};

}  // namespace OrvelConnect
