#pragma once
// The parts of the help video, one per screen that offers help, and the whole game video.
// The stretch of the help video each part plays is a setting of the video view; these are its
// defaults, in whole seconds. Pure values; any thread.
#include <array>

#include "platform/video/VideoPlayer.h"

namespace OrvelConnect {

enum class VideoParts {
  LOGIN = 0,
  CLIENT_LIST = 1,
  CREATE_GOAL = 2,
  START_PLAYING = 3,
  CONNECT = 4,
  POSITIONS_AUTO = 5,
  POSITIONS_MANUAL = 6,
  COLIBRATION = 7,
  GAME = 8,
};

constexpr int VIDEO_PART_COUNT = 9;

// Start and end second of each part in the help video; GAME plays the game video whole.
inline constexpr std::array<VideoPlayer::Stretch, VIDEO_PART_COUNT> DEFAULT_VIDEO_PART_SECONDS{{
    {0, 25},
    {25, 55},
    {55, 110},
    {110, 140},
    {140, 185},
    {185, 225},
    {225, 270},
    {270, 310},
    {0, 0},
}};

}  // namespace OrvelConnect
