#pragma once
// A fresh engine with the shell's hooks cleared, the phrase files of the source tree, and
// headless audio that records what played.
#include <gtest/gtest.h>

#include <string>

#include "engine/Audio.h"
#include "engine/TestEngine.h"
#include "shell/ShellLink.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect::testing {

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() : audio(&engine::Audio::UseHeadless()) {
    ShellLink::instance() = ShellLink{};
    TranslationManager::SetAssetFolder(std::string(ORVEL_SOURCE_DIR) + "/assets");
  }
  ~ShellTest() override {
    ShellLink::instance() = ShellLink{};
    TranslationManager::SetAssetFolder("");
  }

  engine::HeadlessAudioBackend* audio;
  engine::TestEngine engine;
};

}  // namespace OrvelConnect::testing
