/*
 * Turns the plugin's text messages into calls of the callbacks stored on the receiver. A message
 * is split at "~", matched by its beginning against a table of kinds, and given to that kind's
 * handler, which reads the fields and invokes the matching slots. Characteristic values take a
 * further step: they are decoded from Base64 and looked up by address and characteristic, in the
 * same letter case the subscribe operations use for their keys. The slots have to be filled before
 * the plugin answers, since a message that finds an empty slot is simply used up.
 */
#include "device/BluetoothDeviceScript.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <string>
#include <vector>

#include "cloudcommon/AsciiText.h"
#include "device/BluetoothLEHardwareInterfaceScript.h"
#include "engine/Log.h"

namespace OrvelConnect {

namespace {

constexpr char SEPARATOR = '~';
constexpr std::string_view BRAND_WORD = "orvel";

// Diagnostic lines go through the BLE implementation's Log, which writes only in debug mode;
// building a line is skipped when it would be thrown away.
bool DiagnosticsOn() {
  auto* instance = BluetoothLEHardwareInterface::Instance;
  if (!instance) return false;
  // Only this implementation has a debug flag to ask. With another one in place the line is built
  // and that object's own Log decides what becomes of it.
  if (auto* script = dynamic_cast<BluetoothLEHardwareInterfaceScript*>(instance)) return script->debugMode;
  return true;
}

void Diagnostic(const std::string& text) {
  if (auto* instance = BluetoothLEHardwareInterface::Instance) instance->Log(text);
}

using cloudcommon::AsciiLower;
using cloudcommon::AsciiUpper;

// A decimal int with optional blanks around it and an optional sign; 0 when it does not parse.
int ParseDecimal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars takes a minus but no plus, so "+5" loses its sign here and gives 5. "+-5" keeps the
  // plus and therefore fails to parse, instead of passing as -5.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number has to fill the whole text: "-60" gives -60, while "-60dB", an empty text and a
  // value too large for int all give 0.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Calls a copy, so a callback that replaces its own slot does not destroy itself mid-call.
template <class F, class... Args>
void Invoke(const F& slot, Args&&... args) {
  // Calling an empty std::function throws, and callers may leave out callbacks they do not need.
  if (!slot) return;
  F call = slot;
  call(std::forward<Args>(args)...);
}

// Searches with find rather than operator[], so a message for an unknown address adds nothing to
// the map. The pointer is good only while the entry exists: a callback may unsubscribe, so look
// the slot up again after one has run.
template <class Map>
auto FindSlot(const Map& map, const std::string& outer, const std::string& inner) -> const
    typename Map::mapped_type::mapped_type* {
  auto o = map.find(outer);
  if (o == map.end()) return nullptr;
  auto i = o->second.find(inner);
  if (i == o->second.end()) return nullptr;
  return &i->second;
}

}  // namespace

void BluetoothDeviceScript::Awake() {
  RegisterMessage("OnBluetoothMessage", [this](const std::string& text) { OnBluetoothMessage(text); });
  RegisterMessage("OnBluetoothData", [this](const std::string& text) { OnBluetoothData(text); });
}

void BluetoothDeviceScript::OnDestroy() {
  // Initialize may already have pointed the shared pointer at a newer receiver while this one was
  // waiting to be destroyed; that newer one must stay.
  if (BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript == this)
    BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript = nullptr;
}

Bytes BluetoothDeviceScript::DecodeBase64(std::string_view text, bool* ok) {
  // Four characters hold at most three bytes, so 8 characters need 6 and get 9. The extra group
  // covers a rest shorter than four.
  Bytes out((text.size() / 4 + 1) * 3);
  std::size_t length = 0;
  // With no end pointer passed, libsodium refuses a text it cannot read to its end, so trailing
  // garbage or missing padding fails the whole value: "AQI=" gives 01 02, "AQI" is refused.
  bool decoded = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                                   nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
  if (ok) *ok = decoded;
  if (!decoded) return {};
  out.resize(length);
  return out;
}

std::string BluetoothDeviceScript::HexString(const Bytes& bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High half first, and both halves are written: 0x0A becomes "0A", so the digits stay aligned
    // with the bytes.
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 0x0F]);
  }
  return out;
}

namespace {

// A message split at every "~": part 0 is the kind, the rest its fields as they came.
class Parts {
 public:
  // The parts are views into the message, which must outlive this object. The loop runs one step
  // past the last character to close the final part: "Error~" gives "Error" and an empty part, and
  // an empty message gives one empty part. The first eight parts need no allocation.
  explicit Parts(std::string_view message) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= message.size(); ++i) {
      if (i == message.size() || message[i] == SEPARATOR) {
        if (count_ < fixed_.size())
          fixed_[count_] = message.substr(start, i - start);
        else
          more_.push_back(message.substr(start, i - start));
        ++count_;
        start = i + 1;
      }
    }
  }
  std::size_t count() const { return count_; }
  // The index must be below count(). The handlers rely on the minParts check for this, or test
  // count() themselves before reading an optional field.
  std::string_view part(std::size_t index) const {
    return index < fixed_.size() ? fixed_[index] : more_[index - fixed_.size()];
  }
  std::string field(std::size_t index) const { return std::string(part(index)); }

 private:
  std::array<std::string_view, 8> fixed_;
  std::vector<std::string_view> more_;
  std::size_t count_ = 0;
};

using Receiver = BluetoothDeviceScript;

// minParts counts the kind itself, so 3 means two fields. The handler is a plain function pointer,
// so the lambdas in the table cannot capture anything and get the receiver as an argument.
struct MessageKind {
  std::string_view text;
  std::size_t minParts;
  void (*handle)(Receiver& r, const Parts& p);
};

// Three or four parts run only the first-sighting callback; five or more also run the advertising
// one. "DiscoveredPeripheral~A~N~-60~AQI=" reports A and N if A is not listed yet, then A, N, -60
// and the bytes 01 02 regardless of the list.
void HandleDiscoveredPeripheral(Receiver& r, const Parts& p) {
  std::string address = p.field(1);
  std::string name = p.field(2);
  // Parse the advertising fields first, so a spoiled one drops the whole message.
  bool withInfo = p.count() >= 5;
  int rssi = 0;
  Bytes data;
  if (withInfo) {
    rssi = ParseDecimal(p.part(3));
    bool ok = false;
    data = Receiver::DecodeBase64(p.part(4), &ok);
    if (!ok) {
      engine::Log::Warning("BLE: advertising data of " + address + " is not Base64; message dropped");
      return;
    }
  }
  if (std::find(r.DiscoveredDeviceList.begin(), r.DiscoveredDeviceList.end(), address) ==
      r.DiscoveredDeviceList.end()) {
    // Listed before the callback runs, so a callback that starts a new scan leaves the list empty,
    // as that scan expects.
    r.DiscoveredDeviceList.push_back(address);
    Invoke(r.DiscoveredPeripheralAction, address, name);
  }
  if (withInfo) Invoke(r.DiscoveredPeripheralWithAdvertisingInfoAction, address, name, rssi, data);
}

// Both fields are looked up as they came, without the case change made for values. They match when
// the plugin sends the address in upper case and the characteristic as a full lower-case UUID, the
// form of the stored keys.
void HandleNotificationState(Receiver& r, const Parts& p) {
  std::string address = p.field(1);
  std::string characteristic = p.field(2);
  if (auto* slot = FindSlot(r.DidUpdateNotificationStateForCharacteristicAction, address, characteristic))
    Invoke(*slot, characteristic);
  if (auto* slot = FindSlot(r.DidUpdateNotificationStateForCharacteristicWithDeviceAddressAction, address,
                            characteristic))
    Invoke(*slot, address, characteristic);
}

// Tried in this order; the first kind the message begins with is taken, and a message with fewer
// parts than its kind needs is dropped.
constexpr std::array<MessageKind, 16> MESSAGE_KINDS{{
    {Receiver::deviceInitializedString, 1, [](Receiver& r, const Parts&) { Invoke(r.InitializedAction); }},
    {Receiver::deviceDeInitializedString, 1,
     [](Receiver& r, const Parts&) {
       // The receiver object is given up before the callback runs, so an Initialize made inside
       // the callback finds it pending and creates a new one. This depends on Destroy being
       // deferred, as the receiver's slot is still read on the next line.
       if (auto* instance = BluetoothLEHardwareInterface::Instance) instance->FinishDeInitialize();
       Invoke(r.DeinitializedAction);
     }},
    {Receiver::deviceErrorString, 1,
     [](Receiver& r, const Parts& p) { Invoke(r.ErrorAction, p.count() > 1 ? p.field(1) : std::string()); }},
    {Receiver::deviceServiceAdded, 2,
     [](Receiver& r, const Parts& p) { Invoke(r.ServiceAddedAction, p.field(1)); }},
    {Receiver::deviceStartedAdvertising, 1,
     [](Receiver& r, const Parts&) {
       Diagnostic("Started Advertising");
       Invoke(r.StartedAdvertisingAction);
     }},
    {Receiver::deviceStoppedAdvertising, 1,
     [](Receiver& r, const Parts&) {
       Diagnostic("Stopped Advertising");
       Invoke(r.StoppedAdvertisingAction);
     }},
    {Receiver::deviceDiscoveredPeripheral, 3, HandleDiscoveredPeripheral},
    {Receiver::deviceRetrievedConnectedPeripheral, 3,
     [](Receiver& r, const Parts& p) {
       std::string address = p.field(1);
       r.DiscoveredDeviceList.push_back(address);
       Invoke(r.RetrievedConnectedPeripheralAction, address, p.field(2));
     }},
    {Receiver::devicePeripheralReceivedWriteData, 3,
     [](Receiver& r, const Parts& p) { r.OnPeripheralData(p.field(1), p.field(2)); }},
    {Receiver::deviceConnectedPeripheral, 2,
     [](Receiver& r, const Parts& p) { Invoke(r.ConnectedPeripheralAction, p.field(1)); }},
    {Receiver::deviceDisconnectedPeripheral, 2,
     [](Receiver& r, const Parts& p) {
       // The slot stored by the connect runs first, then the one stored by the disconnect request.
       // The message does not tell which side ended the link, so both run whenever they are set.
       std::string address = p.field(1);
       Invoke(r.ConnectedDisconnectPeripheralAction, address);
       Invoke(r.DisconnectedPeripheralAction, address);
     }},
    {Receiver::deviceDiscoveredService, 3,
     [](Receiver& r, const Parts& p) { Invoke(r.DiscoveredServiceAction, p.field(1), p.field(2)); }},
    {Receiver::deviceDiscoveredCharacteristic, 4,
     [](Receiver& r, const Parts& p) {
       Invoke(r.DiscoveredCharacteristicAction, p.field(1), p.field(2), p.field(3));
     }},
    {Receiver::deviceDidWriteCharacteristic, 2,
     [](Receiver& r, const Parts& p) { Invoke(r.DidWriteCharacteristicAction, p.field(1)); }},
    {Receiver::deviceDidUpdateNotificationStateForCharacteristic, 3, HandleNotificationState},
    {Receiver::deviceDidUpdateValueForCharacteristic, 4,
     [](Receiver& r, const Parts& p) { r.OnBluetoothData(p.field(1), p.field(2), p.field(3)); }},
}};

}  // namespace

void BluetoothDeviceScript::OnBluetoothMessage(std::string_view message) {
  try {
    const Parts parts(message);
    if (message.find(BRAND_WORD) != std::string_view::npos && DiagnosticsOn()) {
      for (std::size_t i = 0; i < parts.count(); ++i)
        if (parts.part(i).find(BRAND_WORD) != std::string_view::npos)
          Diagnostic("Part: " + std::to_string(i) + " - " + parts.field(i));
    }
    for (const MessageKind& kind : MESSAGE_KINDS) {
      // Matching is by prefix, not equality. A new kind whose text begins with the text of another
      // must stand before it in the table, or the shorter one takes its messages.
      if (message.size() < kind.text.size() || message.substr(0, kind.text.size()) != kind.text) continue;
      // A message that is too short ends here as well, without a log line; later kinds are not
      // tried.
      if (parts.count() >= kind.minParts) kind.handle(*this, parts);
      return;
    }
  } catch (const std::exception& e) {
    // Exceptions from the callbacks land here too, so a failing one costs the rest of its own
    // message and not the delivery of the next.
    engine::Log::Error(std::string("BLE: message handling failed: ") + e.what());
  } catch (...) {
    engine::Log::Error("BLE: message handling failed");
  }
}

void BluetoothDeviceScript::OnBluetoothData(const std::string& deviceAddress,
                                            const std::string& characteristic,
                                            const std::string& base64Data) {
  try {
    bool ok = false;
    Bytes bytes = DecodeBase64(base64Data, &ok);
    if (!ok) {
      engine::Log::Warning("BLE: value of " + deviceAddress + " is not Base64; dropped");
      return;
    }
    // An empty value is valid Base64 but reaches no callback and leaves no log line.
    if (bytes.empty()) return;

    std::string address = AsciiUpper(deviceAddress);
    std::string upperCharacteristic = AsciiUpper(characteristic);
    if (DiagnosticsOn()) {
      Diagnostic("Device: " + address + " Characteristic Received: " + upperCharacteristic);
      Diagnostic(HexString(bytes));
    }
    // The callbacks receive these normalised names, not the plugin's spelling: an address "aa:0b"
    // arrives as "AA:0B", and the characteristic in lower case. Code comparing them must use the
    // same case.
    std::string key = AsciiLower(upperCharacteristic);
    // Both kinds of subscription can exist for one characteristic, and then both get the value.
    // The second map is searched after the first callback returns, so a change made there already
    // counts.
    if (auto* slot = FindSlot(DidUpdateCharacteristicValueAction, address, key)) Invoke(*slot, key, bytes);
    if (auto* slot = FindSlot(DidUpdateCharacteristicValueWithDeviceAddressAction, address, key))
      Invoke(*slot, address, key, bytes);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("BLE: value handling failed: ") + e.what());
  } catch (...) {
    engine::Log::Error("BLE: value handling failed");
  }
}

void BluetoothDeviceScript::OnBluetoothData(const std::string& base64Data) {
  OnBluetoothData("", "", base64Data);
}

void BluetoothDeviceScript::OnPeripheralData(const std::string& characteristic,
                                             const std::string& base64Data) {
  try {
    bool ok = false;
    Bytes bytes = DecodeBase64(base64Data, &ok);
    if (!ok) {
      engine::Log::Warning("BLE: data written to " + characteristic + " is not Base64; dropped");
      return;
    }
    if (bytes.empty()) return;
    if (DiagnosticsOn()) {
      Diagnostic("Peripheral Received: " + characteristic);
      Diagnostic(HexString(bytes));
    }
    // One slot serves all characteristics, so the callback must tell them apart by the name, which
    // is passed on in the case it came in.
    Invoke(PeripheralReceivedWriteDataAction, characteristic, bytes);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("BLE: peripheral data handling failed: ") + e.what());
  } catch (...) {
    engine::Log::Error("BLE: peripheral data handling failed");
  }
}

}  // namespace OrvelConnect
