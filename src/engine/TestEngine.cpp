/*
 * Builds an Engine on a manual clock and a settings file in a temp folder, and steps it by moving
 * the clock before each frame. The URL opener is set on App rather than on the engine, so it is
 * replaced separately at the end.
 */
#include "engine/TestEngine.h"

#include <stdlib.h>

#include <string>
#include <system_error>

#include "engine/App.h"
#include "engine/detail/TimerService.h"

namespace engine {
namespace {

std::filesystem::path MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvel-test-XXXXXX").string();
  // Replaces the X characters in place, so `pattern` then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return pattern;
}

}  // namespace

TestEngine::TestEngine() : TestEngine(EngineOptions{}) {}

TestEngine::TestEngine(EngineOptions options)
    : folder_(MakeTempFolder()),
      clock_(std::make_shared<ManualClock>()),
      openedUrls_(std::make_shared<std::vector<std::string>>()) {
  options.clock = clock_;
  options.synchronousTimers = true;
  if (options.settingsPath.empty()) options.settingsPath = (folder_ / "settings.json").string();
  engine_ = std::make_unique<Engine>(std::move(options));
  // Weak, so the opener does not keep the list alive and skips recording once it is gone.
  std::weak_ptr<std::vector<std::string>> urls = openedUrls_;
  App::SetUrlOpener([urls](const std::string& url) {
    if (auto list = urls.lock()) list->push_back(url);
    return true;
  });
}

TestEngine::~TestEngine() {
  // Shut down first, while the folder and the URL opener are still there.
  engine_.reset();
  App::SetUrlOpener({});
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void TestEngine::RunFrames(int n, double dt) {
  for (int i = 0; i < n; ++i) {
    clock_->Advance(dt);
    engine_->RunFrame();
  }
}

void TestEngine::Advance(double seconds, double dt) {
  if (dt <= 0.0) dt = 1.0 / 60;
  double target = clock_->NowSeconds() + seconds;
  // The margin absorbs rounding, which could otherwise add a tiny extra frame.
  while (clock_->NowSeconds() + 1e-9 < target) {
    double step = std::min(dt, target - clock_->NowSeconds());
    clock_->Advance(step);
    engine_->RunFrame();
  }
}

void TestEngine::FlushTimers() { engine_->timers()->Flush(); }

}  // namespace engine
