#pragma once
// The in-app help behind every "How to play" button: how to put the sensors on, set the start
// and end positions and play, each step with a picture drawn for it, on a card over the whole
// screen (dimmed). The help video is offered only when one is configured, and a video that
// cannot be opened is said on the page. Main thread only.
#include <memory>
#include <string>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Texture2D.h"
#include "screens/clinician/VideoParts.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

class YoutubePlayerController;

class HelpPage : public engine::Behaviour {
 public:
  static constexpr const char* VIDEO_FAILED_KEY = "help-video-failed";
  // The three steps, in order, with the picture of each.
  static constexpr int STEP_COUNT = 3;
  static constexpr int PICTURE_WIDTH = 360;
  static constexpr int PICTURE_HEIGHT = 220;

  // Builds the page under `screen` (a 1920 x 1080 screen object), hidden.
  static HelpPage* Build(engine::GameObject* screen);
  // The picture of a step, drawn at the size it is shown: 0 the sensors on the limb, 1 the
  // movement between its start and end marks, 2 a ball on its way to the hoop.
  static std::shared_ptr<engine::Texture2D> StepPicture(int step);

  engine::Button* videoBtn = nullptr;
  engine::Button* closeBtn = nullptr;
  TextTranslator* message = nullptr;
  YoutubePlayerController* video = nullptr;

  // Shows the page; the video button plays `part` of the help video, and is there only when a
  // help video is configured.
  void Open(VideoParts part);
  void Close();
  bool IsOpen() const;
  void OnVideoBtn();
};

}  // namespace OrvelConnect
