#pragma once
// The help button's link to the video player: plays the screen's part of the help video (or the
// whole game video) and shows a failure as an extra alert. Main thread only.
#include <array>
#include <string>

#include "engine/Behaviour.h"
#include "screens/clinician/VideoParts.h"

namespace OrvelConnect {

class YoutubePlayerController : public engine::Behaviour {
 public:
  VideoParts VideoPart = VideoParts::LOGIN;
  std::array<VideoPlayer::Stretch, VIDEO_PART_COUNT> partSeconds = DEFAULT_VIDEO_PART_SECONDS;

  // Bound to the help button; true when the video opened. A failure goes to `error` when given
  // (the caller shows it), else to an extra alert.
  bool PlayVideo(std::string* error = nullptr);
};

}  // namespace OrvelConnect
