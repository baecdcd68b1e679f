/*
 * Turns a video address into a checked web link and passes it to the system to open. Play first
 * drops the previous state with Stop, has LinkFor validate and rewrite the address, and records
 * the link only once App::OpenURL has accepted it. LinkFor keeps no state and reports failure as
 * an empty string plus a message in error. Nothing here follows the video itself, so isPlaying()
 * stays true until the next Stop or failed Play.
 */
#include "platform/video/VideoPlayer.h"

#include <vector>

#include "engine/App.h"

namespace OrvelConnect {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view ParameterName(std::string_view pair) {
  const std::size_t eq = pair.find('=');
  return eq == std::string_view::npos ? pair : pair.substr(0, eq);
}

}  // namespace

VideoPlayer& VideoPlayer::instance() {
  static VideoPlayer player;
  return player;
}

std::string VideoPlayer::LinkFor(std::string_view url, const std::optional<Stretch>& stretch,
                                 std::string& error) {
  error.clear();
  if (url.empty()) {
    error = "The video has no address.";
    return {};
  }
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and pass
    // for control characters.
    if (byte <= 0x20 || byte == 0x7f) {
      error = "The video address is not valid.";
      return {};
    }
  }
  std::size_t schemeEnd = 0;
  if (StartsWithNoCase(url, "https://"))
    schemeEnd = 8;
  else if (StartsWithNoCase(url, "http://"))
    schemeEnd = 7;
  if (schemeEnd == 0 || url.size() == schemeEnd || url[schemeEnd] == '/' || url[schemeEnd] == '?' ||
      url[schemeEnd] == '#') {
    error = "The video address is not a web link.";
    return {};
  }
  if (!stretch) return std::string(url);
  if (stretch->startSeconds < 0 || stretch->endSeconds <= stretch->startSeconds) {
    error = "The video part has no playing time.";
    return {};
  }

  std::string_view fragment;
  // The fragment is cut first, since a '?' after the '#' belongs to it and not to the query.
  if (const std::size_t hash = url.find('#'); hash != std::string_view::npos) {
    fragment = url.substr(hash);
    url = url.substr(0, hash);
  }
  std::string_view query;
  std::string_view base = url;
  if (const std::size_t mark = url.find('?'); mark != std::string_view::npos) {
    base = url.substr(0, mark);
    query = url.substr(mark + 1);
  }
  std::string link(base);
  char separator = '?';
  // With the stretch 10 to 20, a link ending in "v?id=7&t=5#x" comes out ending in
  // "v?id=7&start=10&end=20#x".
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::string_view name = ParameterName(pair);
    // A stretch given by the link itself would fight the one asked for.
    if (pair.empty() || name == "start" || name == "end" || name == "t") continue;
    link += separator;
    link += pair;
    separator = '&';
  }
  link += separator;
  link += "start=" + std::to_string(stretch->startSeconds) + "&end=" + std::to_string(stretch->endSeconds);
  link += fragment;
  return link;
}

bool VideoPlayer::Play(std::string_view url, const std::optional<Stretch>& stretch, std::string& error) {
  Stop();
  std::string link = LinkFor(url, stretch, error);
  if (link.empty()) return false;
  if (!engine::App::OpenURL(link)) {
    error = "The video could not be opened.";
    return false;
  }
  link_ = std::move(link);
  playing_ = true;
  return true;
}

void VideoPlayer::Stop() {
  playing_ = false;
  link_.clear();
}

}  // namespace OrvelConnect
