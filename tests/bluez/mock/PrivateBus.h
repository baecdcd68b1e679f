#pragma once
// A dbus-daemon of the test's own, on a socket in a fresh temporary folder, so tests never touch
// the machine's system or session bus. The daemon ends with this object (or with the test
// process, should it die first).

#include <sys/types.h>

#include <string>

namespace bluez_mock {

class PrivateBus {
 public:
  // `denyBluez`: the bus refuses every call to "org.bluez", as the system bus does for a user
  // without the right to use Bluetooth.
  explicit PrivateBus(bool denyBluez = false);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon could not be started; error() then says why.
  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }
  // Ends the daemon now (every client's connection drops); the destructor does it otherwise.
  void Stop();

 private:
  std::string folder_;
  std::string address_;
  std::string error_;
  pid_t pid_ = -1;
};

}  // namespace bluez_mock
