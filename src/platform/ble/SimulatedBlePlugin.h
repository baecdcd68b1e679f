#pragma once
// A BLE plugin with virtual motion sensors, for trying Orvel without hardware and for tests. It
// takes the plugin's calls and answers, like a real stack, only with messages to
// "BluetoothLEReceiver", delivered on later frames. Its time is the engine's clock: a hidden
// object kept across scenes ("SimulatedBlePlugin") steps it every frame, so under a manual clock
// everything (notifications, scan reports, keep-alive losses, faults) is deterministic; seeded
// randomness only. Calls from any thread; stepping and the scenario API on the main thread.
//
// Building a scenario in a test:
//   auto sim = platform::SimulatedBlePlugin::Install();          // the plugin the factory hands out
//   std::string a = sim->AddPeripheral({.name = "orvel-3F2A"});  // one orientation sensor
//   std::string b = sim->AddPeripheral({.name = "orvel-81C4", .segment = 1});
//   sim->SetMovement(std::make_shared<platform::ScriptedJointMovement>());
//   sim->DropLink(b);                                            // a fault, now
//   sim->LedColours(a), sim->KeepAliveCount(a)                   // what the device layer wrote

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/ble/BlePlugin.h"
#include "platform/ble/SimulatedMovement.h"

namespace platform {

struct SimulatedPeripheral {
  // Advertised name; the device layer looks for names starting with "orvel".
  std::string name = "orvel-3F2A";
  // Upper-case MAC address; made from the name when left empty.
  std::string address{};
  // 0: one orientation sensor; 7: one unit with two; 8: linear sensor. From firmware 6 on, a
  // sensor of any other type sends nothing the device layer decodes but its battery level.
  int sensorType = 0;
  int firmwareVersion = 6;
  int batteryLevel = 95;
  // 0-3, sent in the low bits of byte 16.
  int calibrationLevel = 3;
  int rssi = -60;
  // Report the 16-bit attributes in short upper-case form ("B055"), as the other platform's stack.
  bool shortUuids = false;
  // The body segment this sensor sits on: 0 proximal, 1 distal (type 7 reports both).
  int segment = 0;
  double notificationsPerSecond = 50.0;
  // The sensor drops the link when no keep-alive write came for this long; 0: never.
  double keepAliveTimeoutSeconds = 5.0;
  // Its own movement; empty: the plugin's shared movement.
  std::shared_ptr<MovementSource> movement{};
  // Reordering, as real stacks do: the first value of a subscription comes before the notification
  // state is confirmed; and this many notifications, in flight when the link ends (a drop or our
  // disconnect), still arrive after its "DisconnectedPeripheral".
  bool valueBeforeConfirmation = false;
  int lateNotifications = 0;
  // A connection is answered this much later than the plugin's response delay (a sensor at the
  // edge of its range); the attempt still stands until it is disconnected.
  double connectDelaySeconds = 0.0;
  // As harsh as a real sensor; all off by default. Each sensor's own seeded randomness (0: made
  // from the address), independent of every other sensor's:
  // noise on its orientation, a rotation about a random axis of up to this many degrees;
  float noiseDegrees = 0.0f;
  // its heading (about the vertical axis) drifting this many degrees a minute;
  float headingDriftDegreesPerMinute = 0.0f;
  // each notification lost with this probability;
  double lossProbability = 0.0;
  // each notification delivered up to this much later (so values may overtake each other);
  double jitterSeconds = 0.0;
  // each orientation sent as its negative (the same rotation) with this probability.
  double signFlipProbability = 0.0;
  uint32_t seed = 0;
  // Service UUIDs in its advertisement, which a scan with a service list filters on.
  std::vector<std::string> advertisedServices = {"0000b055-0000-1000-8000-00805f9b34fb"};
};

struct SimulatedWrite {
  double timeSeconds = 0.0;
  std::string address;
  std::string service;
  std::string characteristic;
  std::vector<uint8_t> data;
  bool withResponse = false;
};

struct SimulatedLedColour {
  int red = 0, green = 0, blue = 0;
  // In units of 10 ms, as written.
  int onTime = 0, offTime = 0;
  bool operator==(const SimulatedLedColour&) const = default;
};

// How a garbled message is spoiled.
enum class GarbleKind { TRUNCATE = 0, FLIP_CHARACTER = 1, BAD_BASE64 = 2, EXTRA_SEPARATORS = 3 };

class SimulatedBlePlugin : public BlePlugin {
 public:
  struct Options {
    // Delay between a call and each of its answers (a connect's answers follow one another at
    // this spacing).
    double responseDelaySeconds = 0.02;
    // Each advertising peripheral is reported again at this interval while a scan runs.
    double scanReportIntervalSeconds = 0.25;
    uint32_t seed = 1;
    // Calls(), SentMessages(), Writes() and LedColours() keep the newest this many entries each
    // (a sensor streams 50 messages a second); 0 keeps none, as the demo does.
    std::size_t recordLimit = 20000;
  };

  static constexpr const char* DRIVER_OBJECT_NAME = "SimulatedBlePlugin";
  static constexpr std::size_t MAX_HELD_MESSAGES = 4096;

  // UUID texts of the sensor's attributes, full lower-case form.
  static constexpr const char* SENSOR_SERVICE = "0000b055-0000-1000-8000-00805f9b34fb";
  static constexpr const char* SENSOR_CHARACTERISTIC = "00002829-0000-1000-8000-00805f9b34fb";
  static constexpr const char* OPERATIONAL_SERVICE = "000074bd-0000-1000-8000-00805f9b34fb";
  static constexpr const char* LED_CHARACTERISTIC = "000007ed-0000-1000-8000-00805f9b34fb";
  static constexpr const char* KEEP_ALIVE_CHARACTERISTIC = "000047ee-0000-1000-8000-00805f9b34fb";
  static constexpr const char* GENERIC_ACCESS_SERVICE = "00001800-0000-1000-8000-00805f9b34fb";
  static constexpr const char* DEVICE_NAME_CHARACTERISTIC = "00002a00-0000-1000-8000-00805f9b34fb";

  // Makes a plugin and installs it in BlePluginFactory, replacing the one in use.
  static std::shared_ptr<SimulatedBlePlugin> Install();
  static std::shared_ptr<SimulatedBlePlugin> Install(Options options);
  // The demo the factory makes when the setting asks for the simulated backend: two sensors of
  // one player ("orvel-3F2A", "orvel-81C4") and a foreign peripheral ("Kettle-5B") the scan also
  // sees. The settings under HARSH_SETTINGS make its sensors as harsh as real ones (all off, or
  // 0, by default): "bleSimulatedNoiseDegrees", "bleSimulatedHeadingDrift" (degrees a minute,
  // the second sensor drifts the other way at half the rate), "bleSimulatedLoss" (probability),
  // "bleSimulatedJitter" (seconds), "bleSimulatedSignFlips" (probability),
  // "bleSimulatedLateNotifications" (count), "bleSimulatedValueFirst" (1: a value before the
  // confirmation) and "bleSimulatedSecondRate" (the second sensor's notifications a second). The setting
  // "bleSimulatedMovement" picks the joint's movement: "auto" (the default: "keyboard" when a keyboard is
  // present, else "scripted"), "scripted" (between 10° and 100° every 4 s), "keyboard"
  // (KeyboardJointMovement: up and down arrows, M for the automatic exercise), or "replay" of the session
  // file named by "bleSimulatedReplayFile" (scripted, with an error line, when it cannot be read).
  static std::shared_ptr<SimulatedBlePlugin> MakeDemo();
  static constexpr const char* MOVEMENT_SETTING = "bleSimulatedMovement";
  static constexpr const char* NOISE_SETTING = "bleSimulatedNoiseDegrees";
  static constexpr const char* DRIFT_SETTING = "bleSimulatedHeadingDrift";
  static constexpr const char* LOSS_SETTING = "bleSimulatedLoss";
  static constexpr const char* JITTER_SETTING = "bleSimulatedJitter";
  static constexpr const char* SIGN_FLIP_SETTING = "bleSimulatedSignFlips";
  static constexpr const char* LATE_SETTING = "bleSimulatedLateNotifications";
  static constexpr const char* VALUE_FIRST_SETTING = "bleSimulatedValueFirst";
  static constexpr const char* SECOND_RATE_SETTING = "bleSimulatedSecondRate";
  // Applies those settings to a peripheral of the demo (`second`: the second sensor).
  static void ApplyHarshSettings(SimulatedPeripheral& peripheral, bool second);
  static constexpr const char* REPLAY_FILE_SETTING = "bleSimulatedReplayFile";
  static constexpr const char* MOVEMENT_AUTO = "auto";
  static constexpr const char* MOVEMENT_SCRIPTED = "scripted";
  static constexpr const char* MOVEMENT_KEYBOARD = "keyboard";
  static constexpr const char* MOVEMENT_REPLAY = "replay";
  // Whether the user has a keyboard on the app: a window is open, or about to be. The app says so
  // before the plugin is made; headless runs leave it unset.
  static void SetKeyboardPresent(bool present);
  static bool KeyboardPresent();
  // True when the plugin in use is a simulated one whose joint the keyboard moves, so that the
  // screens can show the keys.
  static bool KeysMoveTheJoint();
  // The shared movement when the keyboard drives it; empty otherwise.
  std::shared_ptr<KeyboardJointMovement> KeyboardMovement() const;
  // The shared movement when it is the scripted swing; empty otherwise.
  std::shared_ptr<ScriptedJointMovement> ScriptedMovement() const;

  SimulatedBlePlugin();
  explicit SimulatedBlePlugin(Options options);
  ~SimulatedBlePlugin() override;

  // Scenario. AddPeripheral returns the peripheral's address (as it reports it).
  std::string AddPeripheral(SimulatedPeripheral peripheral);
  void RemovePeripheral(const std::string& address);
  std::vector<std::string> Addresses() const;
  // The movement for every peripheral without its own.
  void SetMovement(std::shared_ptr<MovementSource> movement);
  void SetMovement(const std::string& address, std::shared_ptr<MovementSource> movement);
  void SetBatteryLevel(const std::string& address, int level);
  void SetCalibrationLevel(const std::string& address, int level);
  void SetFirmwareVersion(const std::string& address, int version);
  void SetNotificationRate(const std::string& address, double perSecond);
  // 0 keeps the link up without keep-alive writes.
  void SetKeepAliveTimeout(const std::string& address, double seconds);

  // Faults. Each holds until changed, except DropLink, which happens once, now.
  void DropLink(const std::string& address);
  // Notifications stop while the link stays up.
  void SetSilent(const std::string& address, bool silent);
  // Subscriptions are taken but never confirmed (and no value follows).
  void SetSubscriptionConfirmed(const std::string& address, bool confirmed);
  // Connection attempts get no answer at all.
  void SetConnectAnswered(const std::string& address, bool answered);
  // Notifications cut to this many bytes; SENSOR_PACKET_LENGTH restores them.
  void SetPacketLength(const std::string& address, int length);
  void SetValueBeforeConfirmation(const std::string& address, bool early);
  void SetLateNotifications(const std::string& address, int count);
  void SetConnectDelay(const std::string& address, double seconds);
  // The platform's Bluetooth service goes away (as bluetoothd does when it restarts): every link
  // ends, an "Error" says so, scans report nothing and connections go unanswered until it is
  // back; a scan asked for meanwhile runs once it is.
  void SetBluetoothServiceAway(bool away);
  // Every message to the receiver is spoiled with this probability (seeded).
  void SetGarbleProbability(double probability);
  // The next `times` initialisations answer "Error~<error>".
  void FailInitialize(int times, std::string error = "Bluetooth adapter unavailable");

  // What the plugin was asked and did: the newest Options::recordLimit entries of each.
  std::vector<SimulatedWrite> Writes(const std::string& address = "") const;
  std::vector<SimulatedLedColour> LedColours(const std::string& address) const;
  int KeepAliveCount(const std::string& address) const;
  // Calls in order, as "method(arg,arg,...)" (data as hexadecimal).
  std::vector<std::string> Calls() const;
  // Every message handed to the receiver, in order, as sent (garbled ones as spoiled).
  std::vector<std::string> SentMessages() const;
  int NotificationCount(const std::string& address) const;
  bool IsInitialized() const;
  bool IsScanning() const;
  bool IsPaused() const;
  bool IsConnected(const std::string& address) const;
  bool IsSubscribed(const std::string& address) const;
  std::size_t PendingMessages() const;

  // Runs everything due by `nowSeconds` (engine clock) and sends its messages. The driver object
  // calls it every frame; a test without frames may call it directly.
  void Step(double nowSeconds);
  // When set, messages go here instead of the engine's message delivery (benchmarks, fuzzing).
  void SetMessageSink(std::function<void(const std::string&)> sink);

  // Plugin calls.
  void androidBluetoothInitialize(bool asCentral, bool asPeripheral) override;
  void androidBluetoothDeInitialize() override;
  void androidBluetoothPause() override;
  void androidBluetoothScanForPeripheralsWithServices(const std::string& serviceUuids,
                                                      bool rssiOnly) override;
  void androidBluetoothRetrieveListOfPeripheralsWithServices(const std::string& serviceUuids) override;
  void androidBluetoothStopScan() override;
  void androidBluetoothConnectToPeripheral(const std::string& name) override;
  void androidBluetoothDisconnectPeripheral(const std::string& name) override;
  void androidBluetoothDisconnectAll() override;
  void androidReadCharacteristic(const std::string& name, const std::string& service,
                                 const std::string& characteristic) override;
  void androidWriteCharacteristic(const std::string& name, const std::string& service,
                                  const std::string& characteristic, const std::vector<uint8_t>& data,
                                  int length, bool withResponse) override;
  void androidSubscribeCharacteristic(const std::string& name, const std::string& service,
                                      const std::string& characteristic) override;
  void androidUnsubscribeCharacteristic(const std::string& name, const std::string& service,
                                        const std::string& characteristic) override;

 private:
  struct Peripheral;
  struct Pending {
    std::string message;
    // Run when due, before the message is sent, with the peripheral of the link (or null).
    std::function<void(Peripheral*)> action;
    // The answer of a link that has gone since it was queued is not sent.
    std::string address;
    uint64_t link = 0;
  };

  Peripheral* Find(const std::string& address);
  const Peripheral* Find(const std::string& address) const;
  // Makes sure the driver object of the running engine steps this plugin: at once on the main
  // thread (EnsureDriverNow), or on the next frame from a plugin call (EnsureDriver).
  void EnsureDriver();
  void EnsureDriverNow();
  double Now() const;
  // Queues an answer due at `at` on the clock; tied to the peripheral's current link when given.
  void Queue(double at, std::string message, const Peripheral* link = nullptr,
             std::function<void(Peripheral*)> action = {});
  void Send(std::string message, std::vector<std::string>& out);
  std::string Garble(const std::string& message);
  void EndLink(Peripheral& peripheral, double at, bool report);
  void QueueLateNotifications(Peripheral& peripheral, double at);
  void StepPeripheral(Peripheral& peripheral, double now);
  void ReportScan(double now);
  bool Advertises(const Peripheral& peripheral) const;
  std::vector<uint8_t> Packet(Peripheral& peripheral, double seconds);
  // The sensor's own drift, noise and sign flips on one orientation.
  engine::Quaternion Spoil(Peripheral& peripheral, engine::Quaternion orientation, double seconds);
  std::string NotificationMessage(const Peripheral& peripheral, const std::vector<uint8_t>& bytes) const;
  std::string AdvertisingData(const Peripheral& peripheral) const;
  std::string Uuid(const Peripheral& peripheral, const char* full) const;
  void Record(std::string call);
  // Appends to a record list, dropping its oldest entries beyond the limit.
  template <typename T>
  void Keep(std::deque<T>& records, T entry) const {
    if (options_.recordLimit == 0) return;
    records.push_back(std::move(entry));
    while (records.size() > options_.recordLimit) records.pop_front();
  }

  Options options_;
  mutable std::recursive_mutex mutex_;
  // Expires with the plugin, so a driver left behind stops stepping it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::map<std::string, std::unique_ptr<Peripheral>> peripherals_;
  std::vector<std::string> order_;
  std::shared_ptr<MovementSource> movement_;
  // Answers by due time, then by queueing order.
  std::multimap<double, Pending> pending_;
  std::mt19937 random_;
  double garbleProbability_ = 0.0;
  int initFailures_ = 0;
  std::string initError_;
  bool initialized_ = false;
  bool scanning_ = false;
  bool serviceAway_ = false;
  std::vector<std::string> scanFilter_;
  double nextScanReport_ = 0.0;
  double lastStep_ = 0.0;
  std::deque<std::string> calls_;
  std::deque<std::string> sent_;
  std::deque<SimulatedWrite> writes_;
  std::function<void(const std::string&)> sink_;
  // Paused: answers wait here (up to MAX_HELD_MESSAGES; later ones are lost, as on a real stack).
  bool paused_ = false;
  bool droppedWhilePaused_ = false;
  std::vector<std::string> held_;
};

}  // namespace platform
