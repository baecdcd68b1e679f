/*
 * Turns the text messages of the BLE plugin into calls of callback slots. Awake registers the two
 * message names; OnBluetoothMessage splits a message at the separator, finds its kind by its
 * beginning and calls the matching slot. Characteristic values go on to OnBluetoothData and
 * peripheral writes to OnPeripheralData, which decode the Base64 before calling out. An empty slot
 * is skipped, and the handlers log exceptions, including those a callback throws, rather than
 * passing them on.
 */
#include "device/BluetoothDeviceScript.h"

#include <sodium.h>

#include <array>
#include <charconv>
#include <exception>
#include <string>

#include "device/BluetoothLEHardwareInterfaceScript.h"
#include "engine/Log.h"

namespace OrvelConnect {

namespace {

constexpr char SEPARATOR = '~';
constexpr std::string_view BRAND_WORD = "orvel";

enum class Kind {
  INITIALIZED,
  DE_INITIALIZED,
  ERROR,
  SERVICE_ADDED,
  STARTED_ADVERTISING,
  STOPPED_ADVERTISING,
  DISCOVERED_PERIPHERAL,
  RETRIEVED_CONNECTED_PERIPHERAL,
  PERIPHERAL_RECEIVED_WRITE_DATA,
  CONNECTED_PERIPHERAL,
  DISCONNECTED_PERIPHERAL,
  DISCOVERED_SERVICE,
  DISCOVERED_CHARACTERISTIC,
  DID_WRITE_CHARACTERISTIC,
  DID_UPDATE_NOTIFICATION_STATE,
  DID_UPDATE_VALUE,
};

// One row of the dispatch table. minParts counts the kind word itself, so a kind that reads
// field(3) needs 4; the switch relies on this and does not check again.
struct KindEntry {
  std::string_view text;
  Kind kind;
  std::size_t minParts;
};

// Tried in this order; the first kind the message begins with is taken.
constexpr std::array<KindEntry, 16> KINDS{{
    {BluetoothDeviceScript::deviceInitializedString, Kind::INITIALIZED, 1},
    {BluetoothDeviceScript::deviceDeInitializedString, Kind::DE_INITIALIZED, 1},
    {BluetoothDeviceScript::deviceErrorString, Kind::ERROR, 1},
    {BluetoothDeviceScript::deviceServiceAdded, Kind::SERVICE_ADDED, 2},
    {BluetoothDeviceScript::deviceStartedAdvertising, Kind::STARTED_ADVERTISING, 1},
    {BluetoothDeviceScript::deviceStoppedAdvertising, Kind::STOPPED_ADVERTISING, 1},
    {BluetoothDeviceScript::deviceDiscoveredPeripheral, Kind::DISCOVERED_PERIPHERAL, 3},
    {BluetoothDeviceScript::deviceRetrievedConnectedPeripheral, Kind::RETRIEVED_CONNECTED_PERIPHERAL, 3},
    {BluetoothDeviceScript::devicePeripheralReceivedWriteData, Kind::PERIPHERAL_RECEIVED_WRITE_DATA, 3},
    {BluetoothDeviceScript::deviceConnectedPeripheral, Kind::CONNECTED_PERIPHERAL, 2},
    {BluetoothDeviceScript::deviceDisconnectedPeripheral, Kind::DISCONNECTED_PERIPHERAL, 2},
    {BluetoothDeviceScript::deviceDiscoveredService, Kind::DISCOVERED_SERVICE, 3},
    {BluetoothDeviceScript::deviceDiscoveredCharacteristic, Kind::DISCOVERED_CHARACTERISTIC, 4},
    {BluetoothDeviceScript::deviceDidWriteCharacteristic, Kind::DID_WRITE_CHARACTERISTIC, 2},
    {BluetoothDeviceScript::deviceDidUpdateNotificationStateForCharacteristic,
     Kind::DID_UPDATE_NOTIFICATION_STATE, 3},
    {BluetoothDeviceScript::deviceDidUpdateValueForCharacteristic, Kind::DID_UPDATE_VALUE, 4},
}};

// Diagnostic lines go through the BLE implementation's Log, which writes only in debug mode;
// building a line is skipped when it would be thrown away.
bool DiagnosticsOn() {
  auto* instance = BluetoothLEHardwareInterface::Instance;
  if (!instance) return false;
  if (auto* script = dynamic_cast<BluetoothLEHardwareInterfaceScript*>(instance)) return script->debugMode;
  // The debug flag of another implementation type cannot be read here, so the lines are built and
  // handed to its Log.
  return true;
}

void Diagnostic(const std::string& text) {
  if (auto* instance = BluetoothLEHardwareInterface::Instance) instance->Log(text);
}

// Changes ASCII letters only and ignores the locale, so keys come out the same on every device.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A decimal int with optional blanks around it and an optional sign; 0 when it does not parse.
int ParseDecimal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars does not accept a leading plus, so "+7" is stripped to "7". In "+-7" the plus
  // stays, and the text then fails to parse and gives 0.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "-60dB" gives 0, not -60. A number too large for int gives 0
  // as well.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Calls a copy, so a callback that replaces its own slot does not destroy itself mid-call.
template <class F, class... Args>
void Invoke(const F& slot, Args&&... args) {
  if (!slot) return;
  F call = slot;
  call(std::forward<Args>(args)...);
}

// Looks up without inserting, so an unknown device or characteristic leaves the maps unchanged.
// The pointer leads into the map and may dangle once a callback changes it, so it is used for one
// Invoke and each slot is looked up afresh.
template <class Map>
auto FindSlot(const Map& map, const std::string& outer, const std::string& inner)
    -> const typename Map::mapped_type::mapped_type* {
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
  // Cleared only while it still points here, so destroying an older object does not unhook a newer
  // one.
  if (BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript == this)
    BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript = nullptr;
}

// Blanks and line breaks are ignored, but padding is required and the entire text must be valid. A
// failure returns no bytes, the same as valid empty text, so callers need ok to tell the two
// apart.
Bytes BluetoothDeviceScript::DecodeBase64(std::string_view text, bool* ok) {
  // Four characters carry three bytes, and the extra group covers a remainder: 8 characters
  // reserve 9 bytes for at most 6. The buffer is cut to the real length afterwards.
  Bytes out((text.size() / 4 + 1) * 3);
  std::size_t length = 0;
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
    // High half first: 0xA5 becomes "A5".
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 0x0F]);
  }
  return out;
}

void BluetoothDeviceScript::OnBluetoothMessage(std::string_view message) {
  try {
    // The first eight parts need no heap allocation; later ones go to the vector. The parts are
    // views into the message, which is why field makes a string copy for the callbacks.
    std::array<std::string_view, 8> fixed;
    std::vector<std::string_view> more;
    std::size_t count = 0;
    auto add = [&](std::string_view part) {
      if (count < fixed.size()) fixed[count] = part;
      else more.push_back(part);
      ++count;
    };
    std::size_t start = 0;
    // Runs one step past the last character so that the end closes the final part. "A~b~" gives
    // three parts, the last one empty, and an empty message gives one empty part.
    for (std::size_t i = 0; i <= message.size(); ++i) {
      if (i == message.size() || message[i] == SEPARATOR) {
        add(message.substr(start, i - start));
        start = i + 1;
      }
    }
    // Does not check the index against the count; callers stay below it through minParts or a test
    // of their own.
    auto part = [&](std::size_t index) -> std::string_view {
      return index < fixed.size() ? fixed[index] : more[index - fixed.size()];
    };
    auto field = [&](std::size_t index) { return std::string(part(index)); };

    if (message.find(BRAND_WORD) != std::string_view::npos && DiagnosticsOn()) {
      for (std::size_t i = 0; i < count; ++i)
        if (part(i).find(BRAND_WORD) != std::string_view::npos)
          Diagnostic("Part: " + std::to_string(i) + " - " + std::string(part(i)));
    }

    const KindEntry* entry = nullptr;
    for (const KindEntry& k : KINDS) {
      if (message.size() >= k.text.size() && message.substr(0, k.text.size()) == k.text) {
        entry = &k;
        break;
      }
    }
    // Unknown kinds and messages with too few parts are dropped without a log line.
    if (!entry || count < entry->minParts) return;

    switch (entry->kind) {
      case Kind::INITIALIZED:
        Invoke(InitializedAction);
        break;
      case Kind::DE_INITIALIZED:
        // Comes before the slot, so FinishDeInitialize has already run when the callback is
        // called.
        if (auto* instance = BluetoothLEHardwareInterface::Instance) instance->FinishDeInitialize();
        Invoke(DeinitializedAction);
        break;
      case Kind::ERROR:
        // The error text is optional; without it the callback gets an empty string.
        Invoke(ErrorAction, count > 1 ? field(1) : std::string());
        break;
      case Kind::SERVICE_ADDED:
        Invoke(ServiceAddedAction, field(1));
        break;
      case Kind::STARTED_ADVERTISING:
        Diagnostic("Started Advertising");
        Invoke(StartedAdvertisingAction);
        break;
      case Kind::STOPPED_ADVERTISING:
        Diagnostic("Stopped Advertising");
        Invoke(StoppedAdvertisingAction);
        break;
      case Kind::DISCOVERED_PERIPHERAL: {
        std::string address = field(1);
        std::string name = field(2);
        // Parse the advertising fields first, so a spoiled one drops the whole message.
        bool withInfo = count >= 5;
        // Signal strength and data are used only together: with three or four parts the message
        // counts as a plain discovery and a fourth part is ignored.
        int rssi = 0;
        Bytes data;
        if (withInfo) {
          // An unreadable strength becomes 0 and the message goes on, whereas undecodable data
          // drops it.
          rssi = ParseDecimal(part(3));
          bool ok = false;
          data = DecodeBase64(part(4), &ok);
          if (!ok) {
            engine::Log::Warning("BLE: advertising data of " + address + " is not Base64; message dropped");
            // Leaves before the address is listed, so a later intact message from the same device
            // still counts as its first.
            return;
          }
        }
        bool known = false;
        for (const std::string& seen : DiscoveredDeviceList)
          if (seen == address) {
            known = true;
            break;
          }
        // The plain slot is called only for an address not yet in the list, while the slot with
        // advertising information is called for each message that carries it, so its strength and
        // data stay current.
        if (!known) {
          // Listed before the call, so a message handled during the callback already finds the
          // address known.
          DiscoveredDeviceList.push_back(address);
          Invoke(DiscoveredPeripheralAction, address, name);
        }
        if (withInfo) Invoke(DiscoveredPeripheralWithAdvertisingInfoAction, address, name, rssi, data);
        break;
      }
      case Kind::RETRIEVED_CONNECTED_PERIPHERAL: {
        std::string address = field(1);
        // Listed without a search for duplicates. Later discovery messages for this address then
        // no longer call DiscoveredPeripheralAction while it stays in the list.
        DiscoveredDeviceList.push_back(address);
        Invoke(RetrievedConnectedPeripheralAction, address, field(2));
        break;
      }
      case Kind::PERIPHERAL_RECEIVED_WRITE_DATA:
        OnPeripheralData(field(1), field(2));
        break;
      case Kind::CONNECTED_PERIPHERAL:
        Invoke(ConnectedPeripheralAction, field(1));
        break;
      case Kind::DISCONNECTED_PERIPHERAL: {
        std::string address = field(1);
        // Both slots hear of each disconnection, this one first.
        Invoke(ConnectedDisconnectPeripheralAction, address);
        Invoke(DisconnectedPeripheralAction, address);
        break;
      }
      case Kind::DISCOVERED_SERVICE:
        Invoke(DiscoveredServiceAction, field(1), field(2));
        break;
      case Kind::DISCOVERED_CHARACTERISTIC:
        Invoke(DiscoveredCharacteristicAction, field(1), field(2), field(3));
        break;
      case Kind::DID_WRITE_CHARACTERISTIC:
        Invoke(DidWriteCharacteristicAction, field(1));
        break;
      case Kind::DID_UPDATE_NOTIFICATION_STATE: {
        // Address and characteristic are looked up exactly as the message spells them, without the
        // case changes OnBluetoothData makes.
        std::string address = field(1);
        std::string characteristic = field(2);
        if (auto* slot = FindSlot(DidUpdateNotificationStateForCharacteristicAction, address, characteristic))
          Invoke(*slot, characteristic);
        if (auto* slot = FindSlot(DidUpdateNotificationStateForCharacteristicWithDeviceAddressAction, address,
                                  characteristic))
          Invoke(*slot, address, characteristic);
        break;
      }
      case Kind::DID_UPDATE_VALUE:
        // The value is passed on still encoded; decoding and the choice of slot happen there.
        OnBluetoothData(field(1), field(2), field(3));
        break;
    }
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("BLE: message handling failed: ") + e.what());
  } catch (...) {
    engine::Log::Error("BLE: message handling failed");
  }
}

void BluetoothDeviceScript::OnBluetoothData(const std::string& deviceAddress, const std::string& characteristic,
                                            const std::string& base64Data) {
  try {
    bool ok = false;
    Bytes bytes = DecodeBase64(base64Data, &ok);
    if (!ok) {
      engine::Log::Warning("BLE: value of " + deviceAddress + " is not Base64; dropped");
      return;
    }
    // An empty value decodes properly but is not delivered, so value callbacks can count on at
    // least one byte.
    if (bytes.empty()) return;

    // Slots for values are found under an upper-case address and a lower-case characteristic, so
    // registrations must use that form: "aa:01" with "2A37" looks under "AA:01" and "2a37". The
    // upper-case characteristic serves the diagnostic line.
    std::string address = Upper(deviceAddress);
    std::string upperCharacteristic = Upper(characteristic);
    if (DiagnosticsOn()) {
      Diagnostic("Device: " + address + " Characteristic Received: " + upperCharacteristic);
      Diagnostic(HexString(bytes));
    }
    std::string key = Lower(upperCharacteristic);
    // The callbacks receive the normalised spelling, not that of the message. Both maps are tried,
    // so a value can reach two slots.
    if (auto* slot = FindSlot(DidUpdateCharacteristicValueAction, address, key)) Invoke(*slot, key, bytes);
    if (auto* slot = FindSlot(DidUpdateCharacteristicValueWithDeviceAddressAction, address, key))
      Invoke(*slot, address, key, bytes);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("BLE: value handling failed: ") + e.what());
  } catch (...) {
    engine::Log::Error("BLE: value handling failed");
  }
}

// Carries no origin, so only slots registered under an empty address and an empty characteristic
// can receive it.
void BluetoothDeviceScript::OnBluetoothData(const std::string& base64Data) { OnBluetoothData("", "", base64Data); }

// Has a single slot for all characteristics, so nothing is looked up and the characteristic
// reaches the callback as it was spelled. Undecodable data is logged and dropped, empty data
// dropped silently.
void BluetoothDeviceScript::OnPeripheralData(const std::string& characteristic, const std::string& base64Data) {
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
    Invoke(PeripheralReceivedWriteDataAction, characteristic, bytes);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("BLE: peripheral data handling failed: ") + e.what());
  } catch (...) {
    engine::Log::Error("BLE: peripheral data handling failed");
  }
}

}  // namespace OrvelConnect
