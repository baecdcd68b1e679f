/*
 * Simulates Bluetooth motion sensors behind the plugin interface. The android... calls change
 * state and put timed answers into pending_; Step, run each frame by a driver object or called
 * directly, adds sensor values and scan reports and then delivers what has fallen due, in time
 * order. mutex_ guards the state, and messages go to the receiver after it is released. Each
 * peripheral carries a link number that changes when a link begins or ends, so answers bound to an
 * old link are dropped. Initialise comes before scanning and connecting, and a link must be up
 * before reading, writing or subscribing.
 */
#include "platform/ble/SimulatedBlePlugin.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>

#include "cloudcommon/AsciiText.h"
#include "engine/Behaviour.h"
#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/LatencyTrace.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/BleText.h"
#include "platform/ble/SensorPacket.h"

namespace platform {

namespace {

constexpr char SEPARATOR = '~';
constexpr std::string_view BASE_SUFFIX = BLUETOOTH_BASE_UUID_SUFFIX;
// Older samples than this are not sent after a stall of the loop: a real link would have lost them.
constexpr double MAX_BACKLOG_SECONDS = 1.0;

using cloudcommon::AsciiLower;
using cloudcommon::AsciiUpper;

// Any UUID text the device layer may pass (short or full, either case) in full lower-case form.
std::string FullLower(const std::string& uuid) {
  // Only the 4-character form is expanded; text of other lengths is lower-cased and not checked.
  if (uuid.size() == 4)
    return AsciiLower(std::string(BLUETOOTH_BASE_UUID_PREFIX) + uuid + std::string(BASE_SUFFIX));
  return AsciiLower(uuid);
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  // The macro counts the terminating zero: 20 bytes need 28 characters, so it gives 29, and the
  // resize below brings the string back to 28.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 0x0F]);
  }
  return out;
}

bool IsMacAddress(const std::string& text) {
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 2) {
      if (text[i] != ':') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

// Derives a stable address, so the same name has the same one in each run. The name is hashed with
// 64-bit arithmetic that wraps on overflow, and the five low bytes follow a fixed C0, lowest
// first. The digits are upper case because the keys of peripherals_ are.
std::string AddressFromName(const std::string& name) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  std::string out = "C0";
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  for (int i = 0; i < 5; ++i) {
    auto b = static_cast<uint8_t>(h >> (8 * i));
    out += ':';
    out += DIGITS[b >> 4];
    out += DIGITS[b & 0x0F];
  }
  return out;
}

std::string Flag(bool value) { return value ? "true" : "false"; }

// Steps the plugin each frame by the engine's clock. Lives on an object kept across scenes.
// It steps at the start of the frame, before the queued messages are delivered, so that what a
// step sends reaches the receiver in the same frame (a sensor's value is a frame fresher).
class SimulatedBleDriver : public engine::Behaviour {
 public:
  SimulatedBlePlugin* plugin = nullptr;
  // Expires with the plugin's token. The driver's object is kept across scenes and can outlast the
  // plugin, so this is locked before the raw pointer is used.
  std::weak_ptr<int> alive;

  void OnEnable() override {
    auto* running = engine::Engine::instance;
    // A hook number of 0 means none is registered; enabling twice therefore does not step the
    // plugin twice a frame.
    if (!running || hook_ != 0) return;
    engine_ = running;
    hook_ = running->AddFrameStartHook(engine::FrameStage::BEFORE_DISPATCH, [this] { StepNow(); });
  }
  void OnDisable() override {
    // A hook number means something only to the engine that gave it out, so it is not handed to an
    // engine that has since taken its place.
    if (hook_ != 0 && engine_ == engine::Engine::instance && engine_) engine_->RemoveFrameStartHook(hook_);
    hook_ = 0;
  }

 private:
  void StepNow() {
    auto* running = engine::Engine::instance;
    if (!running || !plugin) return;
    if (auto keep = alive.lock()) plugin->Step(running->clock().NowSeconds());
  }

  engine::Engine* engine_ = nullptr;
  int hook_ = 0;
};

}  // namespace

// The run-time state of one simulated sensor, next to its configuration. Ending a link clears
// connecting, connected and subscribed; silent, confirmSubscription, answerConnect and
// packetLength are test switches that stay as set over later links.
struct SimulatedBlePlugin::Peripheral {
  SimulatedPeripheral config;
  bool connecting = false;
  bool connected = false;
  bool subscribed = false;
  // Counts links; answers of an ended link carry an older number and are not sent.
  uint64_t link = 0;
  // Clock time of the next sample, set when the subscription's confirmation falls due.
  double nextNotification = 0.0;
  // Starts at the moment the link comes up, so a sensor that gets no keep-alive at all still times
  // out.
  double lastKeepAlive = 0.0;
  bool silent = false;
  bool confirmSubscription = true;
  bool answerConnect = true;
  int packetLength = SENSOR_PACKET_LENGTH;
  // Noise, loss, jitter and sign flips draw from this generator, so one sensor's random sequence
  // does not depend on how many others there are. Scan strength and garbling draw from the
  // plugin's own.
  std::mt19937 random;
  // Counts samples made while streaming, lost ones included; samples skipped while silent and late
  // notifications are not counted.
  int notifications = 0;
  int keepAlives = 0;
  std::deque<SimulatedLedColour> leds;
  // The colour the LED shows, kept when records are not.
  std::optional<SimulatedLedColour> ledShown;
};

std::shared_ptr<SimulatedBlePlugin> SimulatedBlePlugin::Install() { return Install(Options{}); }

// Creates the driver directly instead of posting the work, so it belongs on the thread that may
// create game objects.
std::shared_ptr<SimulatedBlePlugin> SimulatedBlePlugin::Install(Options options) {
  auto plugin = std::make_shared<SimulatedBlePlugin>(options);
  BlePluginFactory::Install(plugin);
  plugin->EnsureDriverNow();
  return plugin;
}

namespace {
// Read by MakeDemo when the movement setting is automatic. Setting it later does not change a
// movement already chosen.
bool keyboardPresent = false;
}  // namespace

void SimulatedBlePlugin::SetKeyboardPresent(bool present) { keyboardPresent = present; }
bool SimulatedBlePlugin::KeyboardPresent() { return keyboardPresent; }

// Looks at the shared movement only; a keyboard movement given to a single peripheral does not
// count.
bool SimulatedBlePlugin::KeysMoveTheJoint() {
  auto simulated = std::dynamic_pointer_cast<SimulatedBlePlugin>(BlePluginFactory::InUse());
  return simulated && simulated->KeyboardMovement() != nullptr;
}

std::shared_ptr<KeyboardJointMovement> SimulatedBlePlugin::KeyboardMovement() const {
  std::lock_guard lock(mutex_);
  return std::dynamic_pointer_cast<KeyboardJointMovement>(movement_);
}

std::shared_ptr<ScriptedJointMovement> SimulatedBlePlugin::ScriptedMovement() const {
  std::lock_guard lock(mutex_);
  return std::dynamic_pointer_cast<ScriptedJointMovement>(movement_);
}

// Builds a plugin with two sensors and one unrelated device, driven by the movement the settings
// name. Unlike Install it does not put the plugin into the factory; it only returns it.
std::shared_ptr<SimulatedBlePlugin> SimulatedBlePlugin::MakeDemo() {
  // The demo runs for hours: it keeps no records of what it was asked.
  Options options;
  options.recordLimit = 0;
  auto plugin = std::make_shared<SimulatedBlePlugin>(options);
  std::string choice = engine::Settings::GetString(MOVEMENT_SETTING, MOVEMENT_AUTO);
  if (choice == MOVEMENT_AUTO) choice = keyboardPresent ? MOVEMENT_KEYBOARD : MOVEMENT_SCRIPTED;
  std::shared_ptr<MovementSource> movement;
  // The exercise both movements make on their own: 10° to 100° and back every 4 s.
  constexpr float kFromDegrees = 10.0f;
  constexpr float kToDegrees = 100.0f;
  constexpr double kPeriodSeconds = 4.0;
  constexpr float kNoiseDegrees = 0.5f;
  if (choice == MOVEMENT_KEYBOARD) {
    // The joint rests extended; its exercise is the scripted movement's.
    KeyboardJointMovement::Options keyboard;
    keyboard.exerciseFromDegrees = kFromDegrees;
    keyboard.exerciseToDegrees = kToDegrees;
    keyboard.exercisePeriodSeconds = kPeriodSeconds;
    keyboard.exerciseNoiseDegrees = kNoiseDegrees;
    movement = std::make_shared<KeyboardJointMovement>(keyboard);
  } else if (choice == MOVEMENT_REPLAY) {
    std::string path = engine::Settings::GetString(REPLAY_FILE_SETTING, "");
    std::string error;
    movement = SessionReplayMovement::FromFile(path, &error);
    if (!movement) engine::Log::Error("Simulated BLE: cannot replay \"" + path + "\": " + error);
  } else if (choice != MOVEMENT_SCRIPTED) {
    engine::Log::Error("Simulated BLE: unknown movement \"" + choice + "\" in setting " + MOVEMENT_SETTING);
  }
  // Still empty for the scripted choice, for a replay that could not be loaded and for an unknown
  // setting. All three end with the scripted movement, so the demo has one in every case.
  if (!movement) {
    ScriptedJointMovement::Options scripted;
    scripted.fromDegrees = kFromDegrees;
    scripted.toDegrees = kToDegrees;
    scripted.periodSeconds = kPeriodSeconds;
    scripted.noiseDegrees = kNoiseDegrees;
    movement = std::make_shared<ScriptedJointMovement>(scripted);
  }
  plugin->SetMovement(std::move(movement));
  SimulatedPeripheral first;
  first.name = "orvel-3F2A";
  first.batteryLevel = 88;
  ApplyHarshSettings(first, false);
  plugin->AddPeripheral(first);
  SimulatedPeripheral second;
  second.name = "orvel-81C4";
  // For a sensor with one quaternion, segment 1 makes Packet send the distal half of the joint.
  second.segment = 1;
  second.batteryLevel = 74;
  second.rssi = -67;
  ApplyHarshSettings(second, true);
  plugin->AddPeripheral(second);
  SimulatedPeripheral foreign;
  foreign.name = "Kettle-5B";
  foreign.rssi = -80;
  // It offers this one service only, so a scan filtered on other services does not report it.
  foreign.advertisedServices = {"0000180a-0000-1000-8000-00805f9b34fb"};
  plugin->AddPeripheral(foreign);
  plugin->EnsureDriverNow();
  return plugin;
}

// Reads the settings once, when the peripheral is built; later changes to them have no effect on
// it. Values out of range are limited here.
void SimulatedBlePlugin::ApplyHarshSettings(SimulatedPeripheral& p, bool second) {
  using engine::Settings;
  p.noiseDegrees = std::max(0.0f, Settings::GetFloat(NOISE_SETTING, 0.0f));
  const float drift = Settings::GetFloat(DRIFT_SETTING, 0.0f);
  // The second sensor drifts the other way at half the rate: a setting of 4 gives +4 and -2
  // degrees a minute, so the two headings part by 6 degrees a minute.
  p.headingDriftDegreesPerMinute = second ? -0.5f * drift : drift;
  p.lossProbability = std::clamp(static_cast<double>(Settings::GetFloat(LOSS_SETTING, 0.0f)), 0.0, 1.0);
  p.jitterSeconds = std::max(0.0, static_cast<double>(Settings::GetFloat(JITTER_SETTING, 0.0f)));
  p.signFlipProbability =
      std::clamp(static_cast<double>(Settings::GetFloat(SIGN_FLIP_SETTING, 0.0f)), 0.0, 1.0);
  p.lateNotifications = std::max(0, Settings::GetInt(LATE_SETTING, 0));
  p.valueBeforeConfirmation = Settings::GetInt(VALUE_FIRST_SETTING, 0) != 0;
  if (second) {
    const float rate = Settings::GetFloat(SECOND_RATE_SETTING, 0.0f);
    // Zero, which is also the default, keeps the rate the peripheral already has.
    if (rate > 0.0f) p.notificationsPerSecond = rate;
  }
}

SimulatedBlePlugin::SimulatedBlePlugin() : SimulatedBlePlugin(Options{}) {}

SimulatedBlePlugin::SimulatedBlePlugin(Options options) : options_(options), random_(options.seed) {
  options_.responseDelaySeconds = std::max(0.0, options_.responseDelaySeconds);
  // Written as a negated comparison so that it catches NaN as well as zero and negative values.
  // ReportScan advances by this interval and would not leave its loop if it were zero.
  if (!(options_.scanReportIntervalSeconds > 0.0)) options_.scanReportIntervalSeconds = 0.25;
  lastStep_ = Now();
}

SimulatedBlePlugin::~SimulatedBlePlugin() = default;

// Returns the address in upper case, or an empty string after logging why the peripheral was
// refused. Numbers out of range are corrected, not refused.
std::string SimulatedBlePlugin::AddPeripheral(SimulatedPeripheral peripheral) {
  std::lock_guard lock(mutex_);
  // The name is a field of the discovery message, and a separator in it would shift the fields
  // behind it.
  if (peripheral.name.find(SEPARATOR) != std::string::npos) {
    engine::Log::Error("Simulated BLE: a peripheral name may not hold '~': " + peripheral.name);
    return "";
  }
  if (peripheral.address.empty()) {
    std::string address = AddressFromName(peripheral.name);
    // Two peripherals may share a name: the second one's address is derived from name#1, then
    // name#2, until a free one is found.
    for (int i = 1; peripherals_.count(address); ++i)
      address = AddressFromName(peripheral.name + "#" + std::to_string(i));
    peripheral.address = address;
  }
  if (!IsMacAddress(peripheral.address)) {
    engine::Log::Error("Simulated BLE: not a MAC address: " + peripheral.address);
    return "";
  }
  peripheral.address = AsciiUpper(peripheral.address);
  if (peripherals_.count(peripheral.address)) {
    engine::Log::Error("Simulated BLE: address already in use: " + peripheral.address);
    return "";
  }
  peripheral.batteryLevel = std::clamp(peripheral.batteryLevel, 0, 100);
  peripheral.calibrationLevel = std::clamp(peripheral.calibrationLevel, 0, 3);
  peripheral.segment = std::clamp(peripheral.segment, 0, 1);
  // The time between samples is 1 / rate, and the loop in StepPeripheral ends only if that is a
  // positive step.
  if (!(peripheral.notificationsPerSecond > 0.0)) peripheral.notificationsPerSecond = 50.0;
  for (std::string& uuid : peripheral.advertisedServices) uuid = FullLower(uuid);
  peripheral.noiseDegrees = std::max(0.0f, peripheral.noiseDegrees);
  peripheral.lossProbability = std::clamp(peripheral.lossProbability, 0.0, 1.0);
  peripheral.jitterSeconds = std::max(0.0, peripheral.jitterSeconds);
  peripheral.signFlipProbability = std::clamp(peripheral.signFlipProbability, 0.0, 1.0);
  auto entry = std::make_unique<Peripheral>();
  uint32_t seed = peripheral.seed;
  // A seed of 0 means none was given. One is then made from the address, so that peripherals
  // differ from each other yet repeat from run to run. The plugin's seed is mixed in below.
  if (seed == 0)
    for (unsigned char c : peripheral.address) seed = seed * 131u + c;
  entry->random.seed(seed ^ options_.seed);
  entry->config = std::move(peripheral);
  // The argument has been moved from, so the address is read back from the entry.
  std::string address = entry->config.address;
  peripherals_[address] = std::move(entry);
  // order_ and peripherals_ must hold the same addresses: the loops walk order_ and look each one
  // up with at(), which throws on a missing key. RemovePeripheral erases from both.
  order_.push_back(address);
  EnsureDriverNow();
  return address;
}

void SimulatedBlePlugin::RemovePeripheral(const std::string& address) {
  std::lock_guard lock(mutex_);
  Peripheral* p = Find(address);
  if (!p) return;
  // The disconnect message is bound to no link, so it is still delivered once the peripheral is
  // gone. Queued answers that were bound to its link find no peripheral and are dropped.
  EndLink(*p, Now(), true);
  // Copied because erasing the map entry destroys the peripheral that p points to.
  std::string key = p->config.address;
  peripherals_.erase(key);
  order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
}

std::vector<std::string> SimulatedBlePlugin::Addresses() const {
  std::lock_guard lock(mutex_);
  return order_;
}

void SimulatedBlePlugin::SetMovement(std::shared_ptr<MovementSource> movement) {
  std::lock_guard lock(mutex_);
  // Used by peripherals without a movement of their own; Packet prefers the peripheral's.
  movement_ = std::move(movement);
}

void SimulatedBlePlugin::SetMovement(const std::string& address, std::shared_ptr<MovementSource> movement) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) p->config.movement = std::move(movement);
}

void SimulatedBlePlugin::SetBatteryLevel(const std::string& address, int level) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) p->config.batteryLevel = std::clamp(level, 0, 100);
}

void SimulatedBlePlugin::SetCalibrationLevel(const std::string& address, int level) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) p->config.calibrationLevel = std::clamp(level, 0, 3);
}

void SimulatedBlePlugin::SetFirmwareVersion(const std::string& address, int version) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) p->config.firmwareVersion = std::clamp(version, 0, 255);
}

void SimulatedBlePlugin::SetNotificationRate(const std::string& address, double perSecond) {
  std::lock_guard lock(mutex_);
  // A rate that is not positive is ignored. The sample already scheduled keeps its time, and the
  // new spacing applies after it.
  if (Peripheral* p = Find(address); p && perSecond > 0.0) p->config.notificationsPerSecond = perSecond;
}

void SimulatedBlePlugin::SetKeepAliveTimeout(const std::string& address, double seconds) {
  std::lock_guard lock(mutex_);
  // Zero switches the time-out off.
  if (Peripheral* p = Find(address)) p->config.keepAliveTimeoutSeconds = std::max(0.0, seconds);
}

void SimulatedBlePlugin::DropLink(const std::string& address) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) EndLink(*p, Now(), true);
}

void SimulatedBlePlugin::SetSilent(const std::string& address, bool silent) {
  std::lock_guard lock(mutex_);
  // The link and subscription stay up while values stop, like a sensor that hangs without
  // disconnecting.
  if (Peripheral* p = Find(address)) p->silent = silent;
}

void SimulatedBlePlugin::SetSubscriptionConfirmed(const std::string& address, bool confirmed) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) p->confirmSubscription = confirmed;
}

void SimulatedBlePlugin::SetConnectAnswered(const std::string& address, bool answered) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) p->answerConnect = answered;
}

void SimulatedBlePlugin::SetPacketLength(const std::string& address, int length) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) p->packetLength = std::clamp(length, 0, SENSOR_PACKET_LENGTH);
}

void SimulatedBlePlugin::SetValueBeforeConfirmation(const std::string& address, bool early) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) p->config.valueBeforeConfirmation = early;
}

void SimulatedBlePlugin::SetLateNotifications(const std::string& address, int count) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) p->config.lateNotifications = std::max(0, count);
}

void SimulatedBlePlugin::SetConnectDelay(const std::string& address, double seconds) {
  std::lock_guard lock(mutex_);
  if (Peripheral* p = Find(address)) p->config.connectDelaySeconds = std::max(0.0, seconds);
}

void SimulatedBlePlugin::SetBluetoothServiceAway(bool away) {
  std::lock_guard lock(mutex_);
  // Repeating the current state must not end links or report the error a second time.
  if (away == serviceAway_) return;
  serviceAway_ = away;
  // Coming back is not announced and restores no link. scanning_ was left as it was, so a scan
  // that was running goes on reporting.
  if (!away || !initialized_) return;
  const double now = Now();
  for (const std::string& address : order_) EndLink(*peripherals_.at(address), now, true);
  Queue(now, "Error~The Bluetooth service stopped");
}

void SimulatedBlePlugin::SetGarbleProbability(double probability) {
  std::lock_guard lock(mutex_);
  garbleProbability_ = std::clamp(probability, 0.0, 1.0);
}

// The next so many initialisations are answered with this error; 0 cancels failures that are still
// due.
void SimulatedBlePlugin::FailInitialize(int times, std::string error) {
  std::lock_guard lock(mutex_);
  initFailures_ = std::max(0, times);
  initError_ = std::move(error);
}

std::vector<SimulatedWrite> SimulatedBlePlugin::Writes(const std::string& address) const {
  std::lock_guard lock(mutex_);
  // An empty address asks for the writes to all peripherals. Otherwise the comparison is in upper
  // case, the form in which addresses are recorded.
  if (address.empty()) return {writes_.begin(), writes_.end()};
  std::string wanted = AsciiUpper(address);
  std::vector<SimulatedWrite> out;
  for (const SimulatedWrite& w : writes_)
    if (w.address == wanted) out.push_back(w);
  return out;
}

std::vector<SimulatedLedColour> SimulatedBlePlugin::LedColours(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const Peripheral* p = Find(address);
  return p ? std::vector<SimulatedLedColour>(p->leds.begin(), p->leds.end())
           : std::vector<SimulatedLedColour>{};
}

int SimulatedBlePlugin::KeepAliveCount(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const Peripheral* p = Find(address);
  return p ? p->keepAlives : 0;
}

std::vector<std::string> SimulatedBlePlugin::Calls() const {
  std::lock_guard lock(mutex_);
  return {calls_.begin(), calls_.end()};
}

std::vector<std::string> SimulatedBlePlugin::SentMessages() const {
  std::lock_guard lock(mutex_);
  return {sent_.begin(), sent_.end()};
}

int SimulatedBlePlugin::NotificationCount(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const Peripheral* p = Find(address);
  return p ? p->notifications : 0;
}

bool SimulatedBlePlugin::IsInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

bool SimulatedBlePlugin::IsScanning() const {
  std::lock_guard lock(mutex_);
  return scanning_;
}

bool SimulatedBlePlugin::IsPaused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

bool SimulatedBlePlugin::IsConnected(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const Peripheral* p = Find(address);
  return p && p->connected;
}

bool SimulatedBlePlugin::IsSubscribed(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const Peripheral* p = Find(address);
  return p && p->subscribed;
}

std::size_t SimulatedBlePlugin::PendingMessages() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

// While a sink is set no driver is created, so the owner of the sink has to call Step, unless a
// driver was already running.
void SimulatedBlePlugin::SetMessageSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

// Does not go back behind the last step. Without an engine, time stands still between steps, and
// delays count from the last Step.
double SimulatedBlePlugin::Now() const {
  if (auto* running = engine::Engine::instance) return std::max(lastStep_, running->clock().NowSeconds());
  return lastStep_;
}

void SimulatedBlePlugin::Step(double nowSeconds) {
  std::vector<std::string> out;
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(mutex_);
    // A time earlier than the last one is raised to it, so due times and time-outs do not run
    // backwards.
    double now = std::max(nowSeconds, lastStep_);
    lastStep_ = now;
    // Messages held during a pause go out first, ahead of those falling due now, which keeps the
    // order in which they came up. Garbling and recording happen on release, in Send.
    if (!paused_ && !held_.empty()) {
      for (std::string& message : held_) Send(std::move(message), out);
      held_.clear();
    }
    // Movements read the frame's keys before the frame's poses.
    if (movement_) movement_->Tick(now);
    for (const std::string& address : order_)
      if (const auto& own = peripherals_.at(address)->config.movement) own->Tick(now);
    // Runs before the queue is emptied, so samples made here can go out in this same step. A
    // subscription confirmed further down starts its samples in a later step.
    for (const std::string& address : order_) StepPeripheral(*peripherals_.at(address), now);
    if (scanning_ && !serviceAway_) ReportScan(now);
    while (!pending_.empty() && pending_.begin()->first <= now) {
      auto node = pending_.extract(pending_.begin());
      Pending& item = node.mapped();
      Peripheral* p = nullptr;
      if (!item.address.empty()) {
        p = Find(item.address);
        // The check that discards stale answers, together with their actions. A first connect
        // queues its answers under link 1; a disconnect before they are due raises the number to
        // 2, and none of them gets through.
        if (!p || p->link != item.link) continue;
      }
      // Runs during a pause too: connection and subscription state move on, and only the message
      // text is held back.
      if (item.action) item.action(p);
      if (item.message.empty()) continue;
      if (paused_) {
        if (held_.size() < MAX_HELD_MESSAGES) {
          held_.push_back(std::move(item.message));
        } else if (!droppedWhilePaused_) {
          // Logged once per pause; the flag is cleared when the pause is switched.
          droppedWhilePaused_ = true;
          engine::Log::Warning("Simulated BLE: paused too long; further messages are lost until resumed");
        }
        continue;
      }
      Send(std::move(item.message), out);
    }
    // Copied under the lock, because SetMessageSink may replace it while the messages are being
    // delivered.
    sink = sink_;
  }
  // Delivered outside the lock: a sink may call the plugin again.
  for (const std::string& message : out) {
    if (engine::LatencyTrace::enabled() && message.rfind("DidUpdateValueForCharacteristic~", 0) == 0)
      engine::LatencyTrace::Delivered();
    if (sink)
      sink(message);
    else
      engine::MainThreadDispatcher::SendMessage(BLE_RECEIVER_OBJECT, BLE_RECEIVER_METHOD, message);
  }
}

// First checks the keep-alive time-out, then makes one sample for each interval that has passed
// since the last step, so the rate does not depend on the frame rate.
void SimulatedBlePlugin::StepPeripheral(Peripheral& p, double now) {
  if (p.connected && p.config.keepAliveTimeoutSeconds > 0.0 &&
      now - p.lastKeepAlive > p.config.keepAliveTimeoutSeconds) {
    engine::Log::Info("Simulated BLE: " + p.config.name + " got no keep-alive for " +
                      std::to_string(p.config.keepAliveTimeoutSeconds) + " s and drops the link");
    EndLink(p, now, true);
    return;
  }
  if (!p.connected || !p.subscribed) return;
  double interval = 1.0 / p.config.notificationsPerSecond;
  // At 50 samples a second, a stall of 10 s gives about 50 samples here instead of 500.
  if (now - p.nextNotification > MAX_BACKLOG_SECONDS) p.nextNotification = now - MAX_BACKLOG_SECONDS;
  while (p.nextNotification <= now) {
    double at = p.nextNotification;
    p.nextNotification += interval;
    // Skipped only after the time has moved on, so no burst of old samples follows when the
    // silence ends.
    if (p.silent) continue;
    // Uses the sample's own time, not the frame's, so several samples made in one frame still
    // follow the movement evenly.
    std::vector<uint8_t> bytes = Packet(p, at);
    ++p.notifications;
    if (p.config.lossProbability > 0.0 &&
        std::uniform_real_distribution<double>(0.0, 1.0)(p.random) < p.config.lossProbability)
      continue;
    // With jitter longer than the interval a sample can overtake the one before it: samples due at
    // 0.00 and 0.02 with delays of 0.05 and 0.01 s arrive at 0.05 and 0.03.
    double delivery = at;
    if (p.config.jitterSeconds > 0.0)
      delivery += std::uniform_real_distribution<double>(0.0, p.config.jitterSeconds)(p.random);
    // Delivered late but still on its link, as a value in the stack's queue is.
    Queue(std::max(delivery, now), NotificationMessage(p, bytes), &p);
  }
}

void SimulatedBlePlugin::ReportScan(double now) {
  // After a stall the missed rounds are skipped and one round is reported now, unlike sensor
  // samples, which are caught up for a second.
  if (now - nextScanReport_ > MAX_BACKLOG_SECONDS) nextScanReport_ = now;
  while (nextScanReport_ <= now) {
    double at = nextScanReport_;
    nextScanReport_ += options_.scanReportIntervalSeconds;
    for (const std::string& address : order_) {
      const Peripheral& p = *peripherals_.at(address);
      if (!Advertises(p)) continue;
      // Varies the strength by up to 4 either way: -67 is reported as -71 to -63.
      int rssi = p.config.rssi + std::uniform_int_distribution<int>(-4, 4)(random_);
      Queue(at, std::string("DiscoveredPeripheral~") + p.config.address + SEPARATOR + p.config.name +
                    SEPARATOR + std::to_string(rssi) + SEPARATOR + AdvertisingData(p));
    }
  }
}

// A connected peripheral is not reported; one still connecting is. One matching service is enough,
// and both sides have been through FullLower, so a plain comparison will do.
bool SimulatedBlePlugin::Advertises(const Peripheral& p) const {
  if (p.connected) return false;
  if (scanFilter_.empty()) return true;
  for (const std::string& wanted : scanFilter_)
    for (const std::string& offered : p.config.advertisedServices)
      if (wanted == offered) return true;
  return false;
}

// Accepts an address in either case, because the keys are upper case. Callers hold mutex_, and the
// pointer is good until the peripheral is removed.
SimulatedBlePlugin::Peripheral* SimulatedBlePlugin::Find(const std::string& address) {
  auto it = peripherals_.find(AsciiUpper(address));
  return it == peripherals_.end() ? nullptr : it->second.get();
}

const SimulatedBlePlugin::Peripheral* SimulatedBlePlugin::Find(const std::string& address) const {
  auto it = peripherals_.find(AsciiUpper(address));
  return it == peripherals_.end() ? nullptr : it->second.get();
}

// With a link, the entry remembers the link number of this moment and is dropped if that has
// changed by the time it falls due. Without one it is delivered whatever happens to the
// peripheral.
void SimulatedBlePlugin::Queue(double at, std::string message, const Peripheral* link,
                               std::function<void(Peripheral*)> action) {
  Pending item;
  item.message = std::move(message);
  item.action = std::move(action);
  if (link) {
    item.address = link->config.address;
    item.link = link->link;
  }
  pending_.emplace(at, std::move(item));
}

void SimulatedBlePlugin::Send(std::string message, std::vector<std::string>& out) {
  if (garbleProbability_ > 0.0 &&
      std::uniform_real_distribution<double>(0.0, 1.0)(random_) < garbleProbability_)
    message = Garble(message);
  // Recorded after garbling, so SentMessages shows the text the receiver is given.
  Keep(sent_, message);
  out.push_back(std::move(message));
}

std::string SimulatedBlePlugin::Garble(const std::string& message) {
  std::string out = message;
  // The upper bound has to match the number of cases in the switch.
  auto kind = static_cast<GarbleKind>(std::uniform_int_distribution<int>(0, 3)(random_));
  auto position = [&](std::size_t size) {
    return std::uniform_int_distribution<std::size_t>(0, size)(random_);
  };
  switch (kind) {
    case GarbleKind::TRUNCATE:
      // Draws a length from 0 to one less than the present one, so at least one character is lost.
      out.resize(out.empty() ? 0 : position(out.size() - 1));
      break;
    case GarbleKind::FLIP_CHARACTER: {
      static constexpr char NOISE[] = "~%*#aZ09 \t";
      // sizeof counts the terminating zero: 11 for these ten characters, so the highest index
      // drawn is 9, the tab. The character drawn may equal the old one, and the message then stays
      // as it was.
      if (!out.empty()) out[position(out.size() - 1)] = NOISE[position(sizeof(NOISE) - 2)];
      break;
    }
    case GarbleKind::BAD_BASE64: {
      // '*' is not in the Base64 alphabet, and putting it at the front of the last field spoils
      // that field's decoding. A message without fields gets a new one.
      std::size_t last = out.rfind(SEPARATOR);
      if (last == std::string::npos)
        out += "~*";
      else
        out.insert(last + 1, "*");
      break;
    }
    case GarbleKind::EXTRA_SEPARATORS:
      // The position may be the very end, which adds an empty last field.
      out.insert(position(out.size()), 1, SEPARATOR);
      break;
  }
  return out;
}

void SimulatedBlePlugin::EndLink(Peripheral& p, double at, bool report) {
  // With neither a link nor an attempt there is nothing to end, and no message is sent.
  if (!p.connected && !p.connecting) return;
  // Has to be read before the flags below are cleared.
  const bool wasStreaming = p.connected && p.subscribed && !p.silent;
  p.connected = false;
  p.connecting = false;
  p.subscribed = false;
  // From here on, answers and values queued for this link are stale and Step drops them.
  ++p.link;
  // Bound to no link on purpose: a quick reconnect raises the number again, and the message would
  // be dropped with it. The flags change at once, even when the message is due later.
  if (report) Queue(at, std::string("DisconnectedPeripheral~") + p.config.address);
  if (wasStreaming) QueueLateNotifications(p, at);
}

void SimulatedBlePlugin::QueueLateNotifications(Peripheral& p, double at) {
  // Values the stack had taken before the stream ended; tied to no link, so they still arrive.
  const double interval = 1.0 / p.config.notificationsPerSecond;
  // One packet is built and repeated, so the late values are all the same.
  const std::string message = NotificationMessage(p, Packet(p, at));
  // With an interval of 0.02 s, a response delay of 0.05 s and a count of 3 they arrive 0.02, 0.04
  // and 0.06 s after the end.
  for (int i = 1; i <= p.config.lateNotifications; ++i)
    Queue(at + i * std::min(interval, options_.responseDelaySeconds), message);
}

std::string SimulatedBlePlugin::NotificationMessage(const Peripheral& p,
                                                    const std::vector<uint8_t>& bytes) const {
  return std::string("DidUpdateValueForCharacteristic~") + p.config.address + SEPARATOR +
         SENSOR_CHARACTERISTIC + SEPARATOR + Base64(bytes);
}

// Builds the bytes of one notification for the given time. With noise or sign flips on, each call
// draws from the peripheral's generator, so an extra read or a late value changes the random part
// of the samples after it.
std::vector<uint8_t> SimulatedBlePlugin::Packet(Peripheral& p, double seconds) {
  MovementSource* movement = p.config.movement ? p.config.movement.get() : movement_.get();
  JointPose pose = movement ? movement->PoseAt(seconds) : JointPose{};
  int segment = p.config.segment;
  // A negative calibration in the pose means the movement gives none, and the peripheral's own
  // level is used.
  int calibration = pose.calibration[segment] >= 0 ? pose.calibration[segment] : p.config.calibrationLevel;
  calibration = std::clamp(calibration, 0, 3);

  SensorPacket packet;
  packet.sensorType = p.config.sensorType;
  packet.firmwareVersion = p.config.firmwareVersion;
  packet.batteryLevel = p.config.batteryLevel;
  packet.calibrationLevel = calibration;
  // Repeats the two-bit level in the three upper pairs: level 2 gives 0xA8 here, and with the low
  // pair added by Encode the byte is 0xAA.
  packet.otherCalibrationBits =
      static_cast<uint8_t>((calibration << 2) | (calibration << 4) | (calibration << 6));
  if (p.config.sensorType == LINEAR_SENSOR_TYPE) {
    // Scales 0 to 1 onto a full byte with rounding: 0.5 gives 127.5 and is sent as 128.
    packet.linearValue = static_cast<int>(std::lround(std::clamp(pose.position, 0.0f, 1.0f) * 255.0f));
  } else if (p.config.sensorType == DUAL_SENSOR_TYPE) {
    packet.quaternion1 = Spoil(p, pose.proximal, seconds);
    packet.quaternion2 = Spoil(p, pose.distal, seconds);
  } else {
    packet.quaternion1 = Spoil(p, segment == 0 ? pose.proximal : pose.distal, seconds);
  }
  std::vector<uint8_t> bytes = packet.Encode();
  // Shortens the packet when a test asked for it; the length is at most 20. Type, firmware and
  // battery sit at the end and are the first to go.
  bytes.resize(static_cast<std::size_t>(p.packetLength));
  return bytes;
}

engine::Quaternion SimulatedBlePlugin::Spoil(Peripheral& p, engine::Quaternion q, double seconds) {
  const SimulatedPeripheral& c = p.config;
  if (c.headingDriftDegreesPerMinute != 0.0f) {
    // Taken modulo a full turn before the conversion to float, so hours of drift cost no
    // precision: 600 minutes at 2 degrees make 1200, used as 120.
    const auto drift = static_cast<float>(std::fmod(seconds / 60.0 * c.headingDriftDegreesPerMinute, 360.0));
    q = engine::Quaternion::AngleAxis(drift, engine::Vector3::up()) * q;
  }
  if (c.noiseDegrees > 0.0f) {
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    // Three normally distributed components, brought to length 1, give a direction that favours
    // none.
    engine::Vector3 axis{gauss(p.random), gauss(p.random), gauss(p.random)};
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // A vector this short cannot be normalised sensibly; the sample then simply has no noise.
    if (length > 1e-6f) {
      axis = engine::Vector3{axis.x / length, axis.y / length, axis.z / length};
      const float angle = std::uniform_real_distribution<float>(-c.noiseDegrees, c.noiseDegrees)(p.random);
      q = q * engine::Quaternion::AngleAxis(angle, axis);
    }
  }
  q = q.normalized();
  // A quaternion and its negative are the same rotation, so the flip changes the bytes but not the
  // pose.
  if (c.signFlipProbability > 0.0 &&
      std::uniform_real_distribution<double>(0.0, 1.0)(p.random) < c.signFlipProbability)
    q = engine::Quaternion{-q.x, -q.y, -q.z, -q.w};
  return q;
}

std::string SimulatedBlePlugin::AdvertisingData(const Peripheral& p) const {
  std::vector<uint8_t> data = {0x02, 0x01, 0x06};  // flags: general discoverable, no classic BT
  // Cut by bytes so that flags (3), the name's header (2) and the name (26) make 31, the size of a
  // classic advertising packet.
  std::string name = p.config.name.substr(0, 26);
  data.push_back(static_cast<uint8_t>(name.size() + 1));
  data.push_back(0x09);  // complete local name
  data.insert(data.end(), name.begin(), name.end());
  std::vector<uint8_t> shortUuids;
  for (const std::string& uuid : p.config.advertisedServices) {
    // Only UUIDs of the form 0000xxxx on the base UUID have a 16-bit form; others are left out of
    // the list.
    if (uuid.size() != 36 || uuid.compare(8, std::string::npos, BASE_SUFFIX) != 0 ||
        uuid.compare(0, 4, "0000") != 0)
      continue;
    // Takes digits 4 to 7 and stores them low byte first: "180a" becomes 0A 18.
    unsigned value = static_cast<unsigned>(std::stoul(uuid.substr(4, 4), nullptr, 16));
    shortUuids.push_back(static_cast<uint8_t>(value & 0xFF));
    shortUuids.push_back(static_cast<uint8_t>(value >> 8));
  }
  // Holds up to four UUIDs of two bytes; with more, the whole list is left out, not shortened.
  if (!shortUuids.empty() && shortUuids.size() <= 8) {
    data.push_back(static_cast<uint8_t>(shortUuids.size() + 1));
    data.push_back(0x03);  // complete list of 16-bit service UUIDs
    data.insert(data.end(), shortUuids.begin(), shortUuids.end());
  }
  return Base64(data);
}

std::string SimulatedBlePlugin::Uuid(const Peripheral& p, const char* full) const {
  std::string text = full;
  // With shortUuids set, a UUID on the base is reported as its four digits in upper case, such as
  // 180A, so that receivers meet both spellings.
  if (p.config.shortUuids && text.size() == 36 && text.compare(0, 4, "0000") == 0 &&
      text.compare(8, std::string::npos, BASE_SUFFIX) == 0)
    return AsciiUpper(text.substr(4, 4));
  return text;
}

void SimulatedBlePlugin::Record(std::string call) { Keep(calls_, std::move(call)); }

// Posts the work because the plugin's calls may come from a thread that must not create game
// objects. The plugin may be gone when the post runs, so the token is checked before this is used.
void SimulatedBlePlugin::EnsureDriver() {
  if (!engine::Engine::instance || sink_) return;
  std::weak_ptr<int> alive = alive_;
  engine::MainThreadDispatcher::Post([this, alive] {
    if (alive.lock()) EnsureDriverNow();
  });
}

void SimulatedBlePlugin::EnsureDriverNow() {
  if (!engine::Engine::instance || sink_) return;
  engine::GameObject* object = engine::GameObject::Find(DRIVER_OBJECT_NAME);
  // An object about to be destroyed can still be found by name; its driver would soon stop, so a
  // new object is made.
  if (object && object->isDestroyPending()) object = nullptr;
  if (!object) {
    object = engine::GameObject::Create(DRIVER_OBJECT_NAME);
    engine::GameObject::DontDestroyOnLoad(object);
  }
  auto* driver = object->GetComponent<SimulatedBleDriver>();
  if (!driver) driver = object->AddComponent<SimulatedBleDriver>();
  // There is one driver object for all plugins. The plugin that asks last takes it over, and an
  // earlier one is no longer stepped by it.
  if (driver->plugin != this || driver->alive.expired()) {
    driver->plugin = this;
    driver->alive = alive_;
  }
}

void SimulatedBlePlugin::androidBluetoothInitialize(bool asCentral, bool asPeripheral) {
  std::lock_guard lock(mutex_);
  Record("androidBluetoothInitialize(" + Flag(asCentral) + "," + Flag(asPeripheral) + ")");
  EnsureDriver();
  double at = Now() + options_.responseDelaySeconds;
  // A planned failure uses up one count and leaves initialized_ as it was.
  if (initFailures_ > 0) {
    --initFailures_;
    Queue(at, "Error~" + initError_);
    return;
  }
  // Set at once, while the message follows after the delay, so a scan asked for in between is
  // accepted.
  initialized_ = true;
  Queue(at, "Initialized");
}

void SimulatedBlePlugin::androidBluetoothDeInitialize() {
  std::lock_guard lock(mutex_);
  Record("androidBluetoothDeInitialize()");
  EnsureDriver();
  double at = Now() + options_.responseDelaySeconds;
  for (const std::string& address : order_) EndLink(*peripherals_.at(address), at, true);
  scanning_ = false;
  initialized_ = false;
  Queue(at, "DeInitialized");
}

void SimulatedBlePlugin::androidBluetoothPause() {
  std::lock_guard lock(mutex_);
  Record("androidBluetoothPause()");
  EnsureDriver();
  // One call serves both ways: the first pauses, the next resumes. Held messages go out with the
  // next Step after resuming.
  paused_ = !paused_;
  droppedWhilePaused_ = false;
}

void SimulatedBlePlugin::androidBluetoothScanForPeripheralsWithServices(const std::string& serviceUuids,
                                                                        bool rssiOnly) {
  std::lock_guard lock(mutex_);
  Record("androidBluetoothScanForPeripheralsWithServices(" + serviceUuids + "," + Flag(rssiOnly) + ")");
  EnsureDriver();
  if (!initialized_) {
    engine::Log::Warning("Simulated BLE: scan asked before initialisation; ignored");
    return;
  }
  // A new scan replaces the filter of the last one; an empty list reports every peripheral that is
  // not connected.
  scanFilter_.clear();
  for (const std::string& uuid : SplitServiceList(serviceUuids)) scanFilter_.push_back(FullLower(uuid));
  scanning_ = true;
  nextScanReport_ = Now() + options_.responseDelaySeconds;
}

void SimulatedBlePlugin::androidBluetoothRetrieveListOfPeripheralsWithServices(
    const std::string& serviceUuids) {
  std::lock_guard lock(mutex_);
  Record("androidBluetoothRetrieveListOfPeripheralsWithServices(" + serviceUuids + ")");
  EnsureDriver();
  if (!initialized_) return;
  std::vector<std::string> wanted;
  for (const std::string& uuid : SplitServiceList(serviceUuids)) wanted.push_back(FullLower(uuid));
  double at = Now() + options_.responseDelaySeconds;
  for (const std::string& address : order_) {
    const Peripheral& p = *peripherals_.at(address);
    if (!p.connected) continue;
    // An empty list matches each connected peripheral; otherwise one advertised service in common
    // is enough. Without a match no message is sent.
    bool match = wanted.empty();
    for (const std::string& w : wanted)
      match = match || std::find(p.config.advertisedServices.begin(), p.config.advertisedServices.end(), w) !=
                           p.config.advertisedServices.end();
    if (match)
      Queue(at, std::string("RetrievedConnectedPeripheral~") + p.config.address + SEPARATOR + p.config.name,
            &p);
  }
}

void SimulatedBlePlugin::androidBluetoothStopScan() {
  std::lock_guard lock(mutex_);
  Record("androidBluetoothStopScan()");
  // Clearing the flag is enough: ReportScan queues only reports already due, which the same Step
  // takes out again. Those held by a pause still come out on resuming.
  scanning_ = false;
}

// The argument is an address, despite its name. The call queues the whole answer at once: the
// connection, then each service followed by its characteristics, all bound to this link so that a
// disconnect cancels what is left.
void SimulatedBlePlugin::androidBluetoothConnectToPeripheral(const std::string& name) {
  std::lock_guard lock(mutex_);
  Record("androidBluetoothConnectToPeripheral(" + name + ")");
  EnsureDriver();
  Peripheral* p = Find(name);
  if (serviceAway_) {
    Queue(Now() + options_.responseDelaySeconds, "Error~Connect: Bluetooth is not available at the moment");
    return;
  }
  if (!initialized_ || !p) {
    // Like a radio with nobody there: the attempt is never answered.
    engine::Log::Warning("Simulated BLE: connection to " + name +
                         (initialized_ ? " finds no such peripheral" : " asked before initialisation"));
    return;
  }
  if (!p->connected) {
    // A new attempt gets a new number. Asking again during an attempt keeps it, so the answers
    // already queued stay valid.
    if (!p->connecting) ++p->link;
    p->connecting = true;
  }
  // The peripheral stays in the connecting state, as with a device that does not respond, until
  // something ends the attempt.
  if (!p->answerConnect) return;
  const std::string& address = p->config.address;
  double step = options_.responseDelaySeconds;
  double at = Now() + step + p->config.connectDelaySeconds;
  // The link counts as up only when this message falls due; reads, writes and subscriptions before
  // that are ignored. The keep-alive time starts there too, but not again if the link was already
  // up.
  Queue(at, std::string("ConnectedPeripheral~") + address, p, [at](Peripheral* q) {
    if (!q->connected) q->lastKeepAlive = at;
    q->connecting = false;
    q->connected = true;
  });
  struct Service {
    const char* uuid;
    std::vector<const char*> characteristics;
  };
  const Service services[] = {
      {GENERIC_ACCESS_SERVICE, {DEVICE_NAME_CHARACTERISTIC}},
      {SENSOR_SERVICE, {SENSOR_CHARACTERISTIC}},
      {OPERATIONAL_SERVICE, {LED_CHARACTERISTIC, KEEP_ALIVE_CHARACTERISTIC}},
  };
  // Each message comes one step after the last. With a step of 0.05 s and no connect delay, the
  // connection is due at 0.05 s, the first service at 0.10 s and the last characteristic at 0.40
  // s.
  for (const Service& service : services) {
    at += step;
    std::string serviceText = Uuid(*p, service.uuid);
    Queue(at, std::string("DiscoveredService~") + address + SEPARATOR + serviceText, p);
    for (const char* characteristic : service.characteristics) {
      at += step;
      Queue(at,
            std::string("DiscoveredCharacteristic~") + address + SEPARATOR + serviceText + SEPARATOR +
                Uuid(*p, characteristic),
            p);
    }
  }
}

void SimulatedBlePlugin::androidBluetoothDisconnectPeripheral(const std::string& name) {
  std::lock_guard lock(mutex_);
  Record("androidBluetoothDisconnectPeripheral(" + name + ")");
  EnsureDriver();
  // Also cancels an attempt that is still running. Without link or attempt the call gets no
  // answer.
  if (Peripheral* p = Find(name)) EndLink(*p, Now() + options_.responseDelaySeconds, true);
}

void SimulatedBlePlugin::androidBluetoothDisconnectAll() {
  std::lock_guard lock(mutex_);
  Record("androidBluetoothDisconnectAll()");
  EnsureDriver();
  double at = Now() + options_.responseDelaySeconds;
  for (const std::string& address : order_) EndLink(*peripherals_.at(address), at, true);
}

void SimulatedBlePlugin::androidReadCharacteristic(const std::string& name, const std::string& service,
                                                   const std::string& characteristic) {
  std::lock_guard lock(mutex_);
  Record("androidReadCharacteristic(" + name + "," + service + "," + characteristic + ")");
  EnsureDriver();
  Peripheral* p = Find(name);
  if (!p || !p->connected) {
    engine::Log::Warning("Simulated BLE: read from " + name + " while not connected; ignored");
    return;
  }
  // The service is recorded but not checked; the characteristic alone decides what is read.
  std::string full = FullLower(characteristic);
  std::vector<uint8_t> value;
  double now = Now();
  if (full == SENSOR_CHARACTERISTIC) {
    value = Packet(*p, now);
  } else if (full == DEVICE_NAME_CHARACTERISTIC) {
    value.assign(p->config.name.begin(), p->config.name.end());
  } else if (full == LED_CHARACTERISTIC && p->ledShown) {
    const SimulatedLedColour& c = *p->ledShown;
    value = {static_cast<uint8_t>(c.red), static_cast<uint8_t>(c.green), static_cast<uint8_t>(c.blue),
             static_cast<uint8_t>(c.onTime), static_cast<uint8_t>(c.offTime)};
  } else if (full == KEEP_ALIVE_CHARACTERISTIC || full == LED_CHARACTERISTIC) {
    // Reached for the LED only when no colour has been written yet: it then reads as five zero
    // bytes, and the keep-alive as one.
    value.assign(full == LED_CHARACTERISTIC ? 5 : 1, 0);
  } else {
    engine::Log::Warning("Simulated BLE: " + name + " has no characteristic " + characteristic);
    return;
  }
  Queue(now + options_.responseDelaySeconds,
        std::string("DidUpdateValueForCharacteristic~") + p->config.address + SEPARATOR + full + SEPARATOR +
            Base64(value),
        p);
}

void SimulatedBlePlugin::androidWriteCharacteristic(const std::string& name, const std::string& service,
                                                    const std::string& characteristic,
                                                    const std::vector<uint8_t>& data, int length,
                                                    bool withResponse) {
  std::lock_guard lock(mutex_);
  // Takes the smaller of the two sizes, and a negative length as 0: 5 bytes with length 20 give 5,
  // with length -1 none.
  std::size_t count = std::min(data.size(), static_cast<std::size_t>(std::max(length, 0)));
  std::vector<uint8_t> bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
  Record("androidWriteCharacteristic(" + name + "," + service + "," + characteristic + "," + Hex(bytes) +
         "," + std::to_string(length) + "," + Flag(withResponse) + ")");
  EnsureDriver();
  double now = Now();
  Peripheral* p = Find(name);
  // Recorded before any check, so Writes also shows what is dropped or refused below.
  Keep(writes_, SimulatedWrite{now, p ? p->config.address : AsciiUpper(name), service, characteristic, bytes,
                               withResponse});
  if (!p || !p->connected) {
    engine::Log::Warning("Simulated BLE: write to " + name + " while not connected; dropped");
    return;
  }
  std::string full = FullLower(characteristic);
  // Five bytes are needed: red, green, blue, on time and off time; further ones are ignored.
  if (full == LED_CHARACTERISTIC && bytes.size() >= 5) {
    p->ledShown = SimulatedLedColour{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
    Keep(p->leds, *p->ledShown);
  } else if (full == KEEP_ALIVE_CHARACTERISTIC && !bytes.empty()) {
    // Any payload that is not empty counts, whatever its value, and restarts the time-out.
    ++p->keepAlives;
    p->lastKeepAlive = now;
  } else {
    engine::Log::Warning("Simulated BLE: write of " + std::to_string(bytes.size()) + " bytes to " +
                         characteristic + " of " + name + " refused");
    return;
  }
  if (withResponse)
    Queue(now + options_.responseDelaySeconds, "DidWriteCharacteristic~" + Uuid(*p, full.c_str()), p);
}

void SimulatedBlePlugin::androidSubscribeCharacteristic(const std::string& name, const std::string& service,
                                                        const std::string& characteristic) {
  std::lock_guard lock(mutex_);
  Record("androidSubscribeCharacteristic(" + name + "," + service + "," + characteristic + ")");
  EnsureDriver();
  Peripheral* p = Find(name);
  if (!p || !p->connected) {
    engine::Log::Warning("Simulated BLE: subscription to " + name + " while not connected; ignored");
    return;
  }
  std::string full = FullLower(characteristic);
  if (full != SENSOR_CHARACTERISTIC || FullLower(service) != SENSOR_SERVICE) {
    engine::Log::Warning("Simulated BLE: " + characteristic + " of " + name + " does not notify");
    return;
  }
  // Leaves the request unanswered and the peripheral unsubscribed, so no values follow.
  if (!p->confirmSubscription) return;
  double at = Now() + options_.responseDelaySeconds;
  double interval = 1.0 / p->config.notificationsPerSecond;
  // Sends one value a full response delay before the confirmation, for receivers that have to cope
  // with that order. It is counted like a streamed one.
  if (p->config.valueBeforeConfirmation) {
    ++p->notifications;
    Queue(at, NotificationMessage(*p, Packet(*p, at)), p);
    at += options_.responseDelaySeconds;
  }
  Queue(at,
        std::string("DidUpdateNotificationStateForCharacteristic~") + p->config.address + SEPARATOR + full, p,
        [at, interval](Peripheral* q) {
          // The first regular sample comes one interval after the confirmation. Subscribing again
          // while subscribed does not disturb the running schedule.
          if (!q->subscribed) q->nextNotification = at + interval;
          q->subscribed = true;
        });
}

void SimulatedBlePlugin::androidUnsubscribeCharacteristic(const std::string& name, const std::string& service,
                                                          const std::string& characteristic) {
  std::lock_guard lock(mutex_);
  Record("androidUnsubscribeCharacteristic(" + name + "," + service + "," + characteristic + ")");
  Peripheral* p = Find(name);
  if (!p || FullLower(characteristic) != SENSOR_CHARACTERISTIC) return;
  // Must come before the flag is cleared, since it depends on the stream still running. The link
  // number does not change, so values already queued with jitter still arrive as well.
  if (p->connected && p->subscribed && !p->silent) QueueLateNotifications(*p, Now());
  p->subscribed = false;
}

}  // namespace platform
