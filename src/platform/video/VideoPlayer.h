#pragma once
// The help video player: hands a video link to the system (engine::App::OpenURL), for a stretch
// of a video with the link's own "start" and "end" parameters in whole seconds. Links are checked
// before they leave the app: only http and https, no blanks or control characters. It remembers
// what it was last asked to play. Main thread only.
#include <optional>
#include <string>
#include <string_view>

namespace OrvelConnect {

class VideoPlayer {
 public:
  struct Stretch {
    int startSeconds = 0;
    int endSeconds = 0;
  };

  static VideoPlayer& instance();

  // The link to open: `url` with "start" and "end" set to the stretch (earlier values of those
  // parameters replaced, a fragment kept last). Empty with `error` set when the link or the
  // stretch is not acceptable.
  static std::string LinkFor(std::string_view url, const std::optional<Stretch>& stretch, std::string& error);

  // Stops what played before and opens the link; false with `error` set when nothing opened.
  bool Play(std::string_view url, const std::optional<Stretch>& stretch, std::string& error);
  void Stop();

  bool isPlaying() const { return playing_; }
  const std::string& playingLink() const { return link_; }
  // The part the caller said it plays, kept for it (-1 before the first).
  int part = -1;

 private:
  bool playing_ = false;
  std::string link_;
};

}  // namespace OrvelConnect
