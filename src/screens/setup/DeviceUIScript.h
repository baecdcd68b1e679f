#pragma once
// One device row of the devices screen: the sensor's name, its battery while connected, and one
// large connect/disconnect button. Owned by the devices screen; the device belongs to the device
// manager. The row refreshes its look every third frame. Main thread only.
#include <memory>

#include "device/Device.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

class DeviceUIScript : public engine::Behaviour {
 public:
  static constexpr float WIDTH = 275.0f;
  static constexpr float HEIGHT = 264.0f;
  // Half the gap between neighbouring tiles.
  static constexpr float TILE_INSET = 12.0f;
  // The body of the disconnect button on the light tile.
  static constexpr engine::Color SECONDARY_BUTTON = engine::Color::FromRgba32(206, 214, 212);

  // A row object in the app's look, with its controls bound.
  static DeviceUIScript* Build(engine::GameObject* parent);

  TextTranslator* nameText = nullptr;
  TextTranslator* batteryLevelText = nullptr;
  TextTranslator* connectButtonText = nullptr;
  engine::GameObject* ConnectedElements = nullptr;
  int updateDelay = 0;
  int maxUpdateDelay = 3;
  engine::Button* ConnectButton = nullptr;
  engine::Image* ButtonImage = nullptr;
  std::shared_ptr<engine::Sprite> ConnectButtonSprite;
  std::shared_ptr<engine::Sprite> DisconnectButtonSprite;

  const std::shared_ptr<Device>& device() const { return device_; }
  void SetOrvelDevice(std::shared_ptr<Device> device);
  bool MatchDevice(const Device& other) const;
  void ToggleConnection();
  // The connected look, the button's text, picture and state, and the battery text.
  void Refresh();

  void Update() override;

 private:
  std::shared_ptr<Device> device_;
};

}  // namespace OrvelConnect
