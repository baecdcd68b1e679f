// Plugin messages and value texts of any shape into the receiver, with every callback set, so each
// kind, field parse and map look-up runs on hostile input. The first byte picks the entry point.

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/BluetoothDeviceScript.h"
#include "device/BluetoothLEHardwareInterface.h"
#include "engine/Log.h"

namespace {

using namespace OrvelConnect;

// Stands in for the implementation: the receiver calls Log and FinishDeInitialize on it.
class QuietInterface : public BluetoothLEHardwareInterface {
 public:
  // Instance is how the receiver gets to this object, so constructing one is enough to register
  // it; nothing here resets it.
  QuietInterface() { Instance = this; }
  // This and the other empty overrides drop the callbacks they are given, so events reach the
  // receiver only through the direct calls in LLVMFuzzerTestOneInput.
  void Initialize(bool, bool, Action<>, Action<const std::string&>) override {}
  void SubscribeCharacteristicWithDeviceAddress(
      const std::string&, const std::string&, const std::string&,
      Action<const std::string&, const std::string&>,
      Action<const std::string&, const std::string&, const Bytes&>) override {}
  void ScanForPeripheralsWithServices(const std::vector<std::string>&,
                                      Action<const std::string&, const std::string&>,
                                      Action<const std::string&, const std::string&, int, const Bytes&>,
                                      bool) override {}
  void StopScan() override {}
  void WriteCharacteristic(const std::string&, const std::string&, const std::string&, const Bytes&, int,
                           bool, Action<const std::string&>) override {}
  void UnSubscribeCharacteristic(const std::string&, const std::string&, const std::string&,
                                 Action<const std::string&>) override {}
  void ConnectToPeripheral(const std::string&, Action<const std::string&>,
                           Action<const std::string&, const std::string&>,
                           Action<const std::string&, const std::string&, const std::string&>,
                           Action<const std::string&>) override {}
  void DisconnectPeripheral(const std::string&, Action<const std::string&>) override {}
  void Log(const std::string& message) override { logged += message.size(); }
  void DeInitialize(Action<>) override {}
  void FinishDeInitialize() override { ++finished; }
  void DisconnectAll() override {}
  std::size_t logged = 0;
  int finished = 0;
};

// The callbacks capture this, so a Harness must stay where it was built: a copy's callbacks would
// still add to the first object's seen.
struct Harness {
  // Declared before receiver, so Instance is already set when the receiver is constructed, and the
  // interface outlives it on destruction.
  QuietInterface interface;
  BluetoothDeviceScript receiver;
  std::size_t seen = 0;

  Harness() {
    // Refused fields are logged; the console would only slow the run down.
    engine::Log::SetConsole(false);
    // These three lambdas are locals of the constructor. The callbacks below hold copies of them,
    // since a reference would dangle once the constructor returns.
    auto note = [this](const std::string& s) { seen += s.size(); };
    auto note2 = [this](const std::string& a, const std::string& b) { seen += a.size() + b.size(); };
    // Reads every byte instead of just the size, so a buffer with a wrong length is touched over
    // its whole claimed range.
    auto bytes = [this](const Bytes& d) {
      for (uint8_t b : d) seen += b;
    };
    receiver.InitializedAction = [this] { ++seen; };
    receiver.DeinitializedAction = [this] { ++seen; };
    receiver.ErrorAction = note;
    receiver.ServiceAddedAction = note;
    receiver.StartedAdvertisingAction = [this] { ++seen; };
    receiver.StoppedAdvertisingAction = [this] { ++seen; };
    receiver.DiscoveredPeripheralAction = note2;
    receiver.DiscoveredPeripheralWithAdvertisingInfoAction =
        [=, this](const std::string& a, const std::string& n, int rssi, const Bytes& d) {
          note2(a, n);
          // The mask keeps the sum small for negative values: -60 adds 196, where a plain cast to
          // size_t would give a huge number.
          seen += static_cast<std::size_t>(rssi & 0xFF);
          bytes(d);
        };
    receiver.RetrievedConnectedPeripheralAction = note2;
    receiver.PeripheralReceivedWriteDataAction = [=](const std::string& c, const Bytes& d) {
      note(c);
      bytes(d);
    };
    receiver.ConnectedPeripheralAction = note;
    receiver.ConnectedDisconnectPeripheralAction = note;
    receiver.DisconnectedPeripheralAction = note;
    receiver.DiscoveredServiceAction = note2;
    receiver.DiscoveredCharacteristicAction = [=](const std::string& a, const std::string& s,
                                                  const std::string& c) {
      note2(a, s);
      note(c);
    };
    receiver.DidWriteCharacteristicAction = note;
    // Three addresses by three characteristics give nine entries in each of the four maps. The
    // short keys let a small input name a registered pair without spelling out a full address and
    // UUID; other pairs exercise the failed look-up.
    for (const char* address : {"AA:BB:CC:DD:EE:FF", "A", ""}) {
      for (const char* characteristic : {"00002829-0000-1000-8000-00805f9b34fb", "a", ""}) {
        receiver.DidUpdateNotificationStateForCharacteristicAction[address][characteristic] = note;
        receiver.DidUpdateNotificationStateForCharacteristicWithDeviceAddressAction[address][characteristic] =
            note2;
        receiver.DidUpdateCharacteristicValueAction[address][characteristic] = [=](const std::string& c,
                                                                                   const Bytes& d) {
          note(c);
          bytes(d);
        };
        receiver.DidUpdateCharacteristicValueWithDeviceAddressAction[address][characteristic] =
            [=](const std::string& a, const std::string& c, const Bytes& d) {
              note2(a, c);
              bytes(d);
            };
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Built on the first call and never deleted, so the receiver, its callbacks and the counters
  // carry over from one input to the next.
  static Harness* harness = new Harness();
  // An empty input has no selector byte, and size - 1 below would wrap round to a huge length.
  if (size == 0) return 0;
  // The length is passed explicitly, so zero bytes inside the input stay in the text.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  BluetoothDeviceScript& r = harness->receiver;
  // The remainder picks the case, so the characters '0' to '3' (48 to 51) select 0 to 3 in a
  // hand-written input.
  switch (data[0] % 4) {
    case 0:
      r.OnBluetoothMessage(text);
      break;
    case 1: {
      // Address, characteristic and data separated by line breaks.
      std::size_t a = text.find('\n');
      // The second search runs only after a first hit, because npos + 1 wraps to 0 and would
      // search from the start again. For "A\na\nQUJD", a is 1 and b is 3, giving "A", "a" and
      // "QUJD"; later line breaks stay in the data.
      std::size_t b = a == std::string::npos ? std::string::npos : text.find('\n', a + 1);
      if (b == std::string::npos)
        r.OnBluetoothData(text);
      else
        r.OnBluetoothData(text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1));
      break;
    }
    case 2: {
      std::size_t a = text.find('\n');
      // Without a line break the first argument is empty and the whole text is the data.
      r.OnPeripheralData(text.substr(0, a == std::string::npos ? 0 : a),
                         a == std::string::npos ? text : text.substr(a + 1));
      break;
    }
    default:
      (void)BluetoothDeviceScript::DecodeBase64(text);
      break;
  }
  // The discovery list grows with every new address; keep runs independent of their order.
  if (r.DiscoveredDeviceList.size() > 64) r.DiscoveredDeviceList.clear();
  return 0;
}
