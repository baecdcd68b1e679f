/*
 * Checks how a video address and an optional stretch of seconds become one link, and that playing
 * hands that link to the system. A refused address gives an empty link and an error text, and
 * nothing is opened. The test engine records opened addresses, so the count of them shows whether
 * a call got through.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/TestEngine.h"
#include "platform/video/VideoPlayer.h"
#include "screens/clinician/YoutubePlayerController.h"

namespace OrvelConnect {
namespace {

using Stretch = VideoPlayer::Stretch;

// The stretch replaces timing parameters already in the address and leaves the others. With 5 to
// 9, "?t=90&start=3&list=x#top" loses t and start, keeps list, and the new pair goes before the
// fragment: "?list=x&start=5&end=9#top". An empty stretch such as 10 to 10, or a negative start,
// is refused.
TEST(VideoPlayer, LinksCarryTheStretchAsTheirOwnParameters) {
  const struct {
    const char* url;
    std::optional<Stretch> stretch;
    const char* link;  // "" when refused
  } rows[] = {
      {"https://www.youtube.com/watch?v=abc", Stretch{25, 55},
       "https://www.youtube.com/watch?v=abc&start=25&end=55"},
      {"https://youtu.be/abc", Stretch{0, 10}, "https://youtu.be/abc?start=0&end=10"},
      {"https://youtu.be/abc?t=90&start=3&list=x#top", Stretch{5, 9},
       "https://youtu.be/abc?list=x&start=5&end=9#top"},
      {"https://youtu.be/abc", std::nullopt, "https://youtu.be/abc"},
      {"HTTP://example.org/v", Stretch{1, 2}, "HTTP://example.org/v?start=1&end=2"},
      {"", Stretch{0, 10}, ""},
      {"file:///etc/passwd", Stretch{0, 10}, ""},
      {"javascript:alert(1)", std::nullopt, ""},
      {"https://youtu.be/a b", Stretch{0, 10}, ""},
      {"https://youtu.be/a\n--x", std::nullopt, ""},
      {"https://", std::nullopt, ""},
      {"https://youtu.be/abc", Stretch{10, 10}, ""},
      {"https://youtu.be/abc", Stretch{-1, 10}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    std::string error;
    EXPECT_EQ(VideoPlayer::LinkFor(row.url, row.stretch, error), row.link);
    // An error text must be present exactly when the link is empty.
    EXPECT_EQ(error.empty(), std::string(row.link) != "");
  }
}

TEST(VideoPlayer, PlayOpensTheLinkWithTheSystemAndReportsFailures) {
  engine::TestEngine engine;
  VideoPlayer& player = VideoPlayer::instance();
  std::string error;
  ASSERT_TRUE(player.Play("https://youtu.be/help", Stretch{55, 110}, error)) << error;
  EXPECT_TRUE(player.isPlaying());
  ASSERT_EQ(engine.openedUrls().size(), 1u);
  EXPECT_EQ(engine.openedUrls().back(), "https://youtu.be/help?start=55&end=110");

  // A refused call also ends the playing state left by the successful one, while the count of
  // opened addresses stays at 1.
  EXPECT_FALSE(player.Play("ftp://youtu.be/help", Stretch{55, 110}, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(engine.openedUrls().size(), 1u);

  // Without a signed-in account there is no help address: nothing opens.
  YoutubePlayerController controller;
  controller.VideoPart = VideoParts::CREATE_GOAL;
  EXPECT_FALSE(controller.PlayVideo());
  // The part is recorded on the shared player even though nothing was played.
  EXPECT_EQ(player.part, static_cast<int>(VideoParts::CREATE_GOAL));
  EXPECT_EQ(engine.openedUrls().size(), 1u);
}

}  // namespace
}  // namespace OrvelConnect
