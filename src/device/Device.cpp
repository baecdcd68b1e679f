/*
 * Runs one device's link from connect request to teardown. Connect arms a timeout and hands the
 * plugin callbacks that lead back here: link up, then characteristics found, then subscription
 * confirmed, and only that last step makes the device CONNECTED. Timeouts and unconfirmed
 * subscriptions first set ERROR and then go through the same Disconnect as a normal request, which
 * tells the device manager last. ConnectionStatus is the shared state that decides which calls and
 * late messages still count. A simulated device skips all of this and just switches its status
 * fields.
 */
#include "device/Device.h"

#include <algorithm>

#include "device/BluetoothLEHardwareInterface.h"
#include "device/DeviceManagerLink.h"
#include "engine/Log.h"

namespace OrvelConnect {

// The one text serves as both name and address. name_ is declared before address_, so it is copied
// before the move empties the parameter. No lock, LED or keep-alive part is created, which is why
// code shared with real devices must test for them or return early on fake_.
Device::Device(std::string fakeName)
    : sensor(std::make_unique<DeviceSensors>(nullptr)),
      ConnectionStatus(DEVICE_CONNECTION_STATUS::DISCONNECTED),
      ReadyStatus(DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED_CALIBATED),
      name_(fakeName),
      address_(std::move(fakeName)),
      fake_(true),
      connectionTimer_([this] { OnConnectionTimeout(); }) {}

Device::Device(std::string address, std::string name)
    : ioLock(std::make_unique<BLECommunicationLock>()),
      ConnectionStatus(DEVICE_CONNECTION_STATUS::DISCONNECTED),
      name_(std::move(name)),
      address_(std::move(address)),
      connectionTimer_([this] { OnConnectionTimeout(); }) {
  // The parts receive this, so they are made in the body, once the lock, name, address and timer
  // exist.
  sensor = std::make_unique<DeviceSensors>(this);
  statusLED = std::make_unique<DeviceStatusLED>(this);
  connectionMaintenance = std::make_unique<DeviceConnectionMaintenance>(this);
}

// The timer's callback holds a bare this, unlike the weakly held plugin callbacks, so the timer is
// disposed before the members go.
Device::~Device() { connectionTimer_.Dispose(); }

// Translates the sensor's state into what the device is ready for. SUBSCRIBED and RECEIVING count
// the same, and the two transitional states leave ReadyStatus as it was until the outcome is
// known.
void Device::UpdateCalibration(SENSOR_STATUS status) {
  switch (status) {
    case SENSOR_STATUS::ERROR:
      ReadyStatus = DEVICE_READY_STATUS::DISCONNECTED;
      break;
    case SENSOR_STATUS::UNSUBSCRIBED:
      ReadyStatus = DEVICE_READY_STATUS::CONNECTED;
      break;
    case SENSOR_STATUS::SUBSCRIBED:
    case SENSOR_STATUS::RECEIVING:
      ReadyStatus = DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED;
      break;
    case SENSOR_STATUS::CALIBRATED:
      ReadyStatus = DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED_CALIBATED;
      break;
    case SENSOR_STATUS::UNSUBSCRIBING:
    case SENSOR_STATUS::SUBSCRIBING:
      break;
  }
}

void Device::ReportStatus(DEVICE_CONNECTION_STATUS status) {
  if (!connectionStatusCallback) return;
  auto callback = connectionStatusCallback;  // the callback may replace itself
  callback(status);
}

void Device::Connect(std::function<void(DEVICE_CONNECTION_STATUS)> callback) {
  // There is no CONNECTING step here: the callback runs before Connect returns.
  if (fake_) {
    ConnectionStatus = DEVICE_CONNECTION_STATUS::CONNECTED;
    ReadyStatus = DEVICE_READY_STATUS::CONNECTED;
    connectionStatusCallback = std::move(callback);
    ReportStatus(DEVICE_CONNECTION_STATUS::CONNECTED);
    return;
  }
  // A repeated call is dropped along with its callback, so the first caller keeps getting the
  // reports. Only DISCONNECTED and ERROR let a new attempt start.
  if (ConnectionStatus == DEVICE_CONNECTION_STATUS::DISCONNECTING ||
      ConnectionStatus == DEVICE_CONNECTION_STATUS::CONNECTING ||
      ConnectionStatus == DEVICE_CONNECTION_STATUS::CONNECTED)
    return;
  // Whatever the last link left behind (a watchdog still armed, a sensor status, a subscription
  // lock, characteristics found) belongs to that link, not to this one.
  ForgetLink();
  connectionStatusCallback = std::move(callback);
  ConnectionStatus = DEVICE_CONNECTION_STATUS::CONNECTING;
  // Armed before the plugin is looked up, so even with no BLE interface the attempt ends in ERROR
  // after 8000 ms instead of staying in CONNECTING.
  connectionTimer_.Start(DEVICE_CONNECTION_TIMEOUT_MILLISECONDS);
  auto* ble = BluetoothLEHardwareInterface::Instance;
  if (!ble) return;
  std::weak_ptr<Device> self = weak_from_this();
  ble->ConnectToPeripheral(
      address_,
      [self](const std::string& address) {
        if (auto d = self.lock()) d->OnConnected(address);
      },
      [](const std::string&, const std::string&) {},
      [self](const std::string& address, const std::string& service, const std::string& characteristic) {
        if (auto d = self.lock()) d->OnCharacteristic(address, service, characteristic);
      },
      [self](const std::string& address) {
        if (auto d = self.lock()) d->OnDisconnected(address);
      });
}

// The link is up, but the device is not usable yet: the timeout stops, the sensor starts waiting
// for its characteristic, and the status reported is normally still CONNECTING.
void Device::OnConnected(const std::string& address) {
  if (address != address_) return;
  connectionTimer_.Stop();
  sensor->LookingToSubscribe();
  ReportStatus(ConnectionStatus);
}

void Device::OnCharacteristic(const std::string& address, const std::string& service,
                              const std::string& characteristic) {
  if (address != address_) return;
  if (sensor->IsCorrectServiceCharacteristic(service, characteristic)) {
    std::weak_ptr<Device> self = weak_from_this();
    sensor->SubscribeToSensorData([self] {
      if (auto d = self.lock()) d->OnSubscribed();
    });
  }
  if (statusLED->IsCorrectServiceCharacteristic(service, characteristic) && !statusLED->IsReady)
    statusLED->IsReady = true;
  // The IsReady test keeps a characteristic that is reported twice from starting the update timer
  // again.
  if (connectionMaintenance->IsCorrectServiceCharacteristic(service, characteristic) &&
      !connectionMaintenance->IsReady) {
    connectionMaintenance->IsReady = true;
    connectionMaintenance->StartUpdateTimer();
  }
}

void Device::OnSubscribed() {
  ConnectionStatus = DEVICE_CONNECTION_STATUS::CONNECTED;
  ReportStatus(DEVICE_CONNECTION_STATUS::CONNECTED);
}

void Device::OnDisconnected(const std::string& address) {
  if (address != address_) return;
  // CONNECTING counts too, since the link can drop before the subscription is confirmed. In
  // DISCONNECTING or ERROR, Disconnect is already finishing the job, so the message is ignored.
  if (ConnectionStatus != DEVICE_CONNECTION_STATUS::CONNECTING &&
      ConnectionStatus != DEVICE_CONNECTION_STATUS::CONNECTED)
    return;
  // The link is gone: nothing of it may outlive it, or a quick reconnect would find a sensor that
  // refuses to subscribe and a stale watchdog that ends the new attempt.
  connectionTimer_.Stop();
  ConnectionStatus = DEVICE_CONNECTION_STATUS::DISCONNECTED;
  ForgetLink();
  ReadyStatus = DEVICE_READY_STATUS::DISCONNECTED;
}

void Device::ForgetLink() {
  const DEVICE_READY_STATUS ready = ReadyStatus;  // the caller says what the device is ready for
  statusLED->Disconnect();
  connectionMaintenance->Disconnect();
  sensor->ForgetLink();
  Unlock();
  ReadyStatus = ready;
}

void Device::OnConnectionTimeout() {
  auto keep = weak_from_this().lock();
  engine::Log::Info(name_ + " OrvelDevice connection attempt timed out");
  // ERROR must be set before Disconnect, which returns at once for a device that is still
  // CONNECTING.
  ConnectionStatus = DEVICE_CONNECTION_STATUS::ERROR;
  ReportStatus(DEVICE_CONNECTION_STATUS::ERROR);
  // The stack may still be trying: call the attempt off, or a link that comes up later would stay
  // open with nobody using it (and the sensor could not be found by a scan).
  if (auto* ble = BluetoothLEHardwareInterface::Instance)
    ble->DisconnectPeripheral(address_, [](const std::string&) {});
  Disconnect(false);
}

void Device::FailUnconfirmedConnection() {
  auto keep = weak_from_this().lock();
  engine::Log::Info(name_ + " OrvelDevice subscription not confirmed");
  connectionTimer_.Stop();
  ConnectionStatus = DEVICE_CONNECTION_STATUS::ERROR;
  ReportStatus(DEVICE_CONNECTION_STATUS::ERROR);
  // The plugin holds an open link to the sensor: release it before the device is forgotten.
  if (auto* ble = BluetoothLEHardwareInterface::Instance)
    ble->DisconnectPeripheral(address_, [](const std::string&) {});
  Disconnect(false);
}

void Device::Disconnect(bool isSensorError) {
  auto keep = weak_from_this().lock();  // the manager may drop its reference below
  engine::Log::Info("Device Disconnect " + name_);
  if (fake_) {
    ConnectionStatus = DEVICE_CONNECTION_STATUS::DISCONNECTED;
    ReadyStatus = DEVICE_READY_STATUS::DISCONNECTED;
    return;
  }
  if (ConnectionStatus == DEVICE_CONNECTION_STATUS::DISCONNECTED ||
      ConnectionStatus == DEVICE_CONNECTION_STATUS::DISCONNECTING ||
      ConnectionStatus == DEVICE_CONNECTION_STATUS::CONNECTING)
    return;
  // Read before the next line overwrites it. Both failure paths arrive with false as the argument,
  // so this is what marks them as errors, and they have already asked the plugin to drop the link.
  const bool wasError = ConnectionStatus == DEVICE_CONNECTION_STATUS::ERROR;
  ConnectionStatus = DEVICE_CONNECTION_STATUS::DISCONNECTING;
  statusLED->Disconnect();
  sensor->Disconnect(wasError);
  connectionMaintenance->Disconnect();
  const bool errorCase = isSensorError || wasError;
  if (!errorCase) {
    if (auto* ble = BluetoothLEHardwareInterface::Instance)
      ble->DisconnectPeripheral(address_, [](const std::string&) {});
  }
  ConnectionStatus = DEVICE_CONNECTION_STATUS::DISCONNECTED;
  ReadyStatus = DEVICE_READY_STATUS::DISCONNECTED;
  // Cleared before the callback and the manager run, so neither sees the device as still paired.
  Pair = nullptr;
  ReportStatus(DEVICE_CONNECTION_STATUS::DISCONNECTED);
  if (auto* manager = DeviceManagerLink::instance) {
    if (errorCase)
      manager->ErrorDisconnectDevice(*this);
    else
      manager->DisconnectDevice(*this);
  }
}

void Device::DeviceUpdate() {
  if (fake_) return;
  if (statusLED->IsReady) statusLED->Tick();
  if (connectionMaintenance->IsReady) connectionMaintenance->Update();
}

void Device::SetDeviceLED(int r, int g, int b, int onTimeMillis, int offTimeMillis) {
  if (statusLED) statusLED->SetColor(r, g, b, onTimeMillis, offTimeMillis);
}

void Device::SetDeviceLED(float r, float g, float b, int onTimeMillis, int offTimeMillis) {
  if (statusLED) statusLED->SetColor(r, g, b, onTimeMillis, offTimeMillis);
}

engine::Quaternion Device::GetDeviceQuaternion(int index) const {
  // Any index other than 0 gives the second quaternion.
  return index == 0 ? sensor->quaternion : sensor->quaternion2;
}

// Maps 0 to 255 onto -1 to 1: 0 gives -1, 255 gives 1, and 51 gives 0.2 * 2 - 1 = -0.6.
float Device::GetLinearValue() const {
  return static_cast<float>(sensor->linearValue) / 255.0f * 2.0f - 1.0f;
}

}  // namespace OrvelConnect
