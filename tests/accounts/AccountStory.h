#pragma once
// The app as a user meets it: a running orvel-cloud with the seed and a clinician, an engine with
// a manual clock, simulated sensors with the device manager, and the account manager created on
// its kept object and started by the first frame. Cloud answers reach the manager through the
// main loop, so the helpers step frames while they wait (bounded in real time: these are network
// exchanges with a real server).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "data/NetworkManager.h"
#include "data/PlayerPrefs.h"
#include "engine/GameObject.h"
#include "engine/Settings.h"
#include "motion/SensorScenario.h"
#include "platform/cloud/CloudApp.h"
#include "support/OrvelCloudServer.h"

namespace OrvelConnect::testing {

inline constexpr const char* CLINICIAN_EMAIL = "clara@clinic.example";
inline constexpr const char* CLINICIAN_PASSWORD = "clinic-pass-1";
inline constexpr const char* GAME = "com-orvelrehab-hoopshot";

// The cloud side, shared by every test of a suite (starting the server is the slow part).
class CloudSide {
 public:
  static orveltest::OrvelCloudServer& Server() {
    static orveltest::OrvelCloudServer* server = [] {
      auto* made = new orveltest::OrvelCloudServer();
      std::string error;
      if (!made->Start(&error)) ADD_FAILURE() << error;
      if (!made->Seed()) ADD_FAILURE() << made->LogText();
      if (!made->CreateClinician(CLINICIAN_EMAIL, CLINICIAN_PASSWORD)) ADD_FAILURE() << "clinician";
      started = made;
      return made;
    }();
    return *server;
  }
  // Stops the server if a test started it and removes its data folder. Called once every test has
  // run; the server object is made on first use and outlives the tests of the program.
  static void Stop() {
    delete started;
    started = nullptr;
  }

 private:
  static inline orveltest::OrvelCloudServer* started = nullptr;

 public:
  static std::optional<nlohmann::json> Node(const std::string& encodedPath) {
    std::optional<std::string> body = Server().AdminGet(encodedPath);
    if (!body) return std::nullopt;
    nlohmann::json json = nlohmann::json::parse(*body, nullptr, false);
    if (json.is_discarded() || json.is_null()) return std::nullopt;
    return json;
  }
  static void Put(const std::string& encodedPath, const std::string& json) {
    ASSERT_TRUE(Server().AdminPut(encodedPath, json)) << encodedPath;
  }
};

// Stops the suite's server once every test has run.
class CloudEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { CloudSide::Stop(); }
};
// Registered once in each test program whichever of its files include this header.
inline ::testing::Environment* const cloudEnvironment =
    ::testing::AddGlobalTestEnvironment(new CloudEnvironment);

class AccountStory : public SensorScenario {
 public:
  // With `firstRun`, this device has never opened the app; it runs before the first frame.
  explicit AccountStory(std::string packageId = "com.orvelrehab.hoopshot",
                        const std::function<void()>& firstRun = nullptr) {
    orveltest::OrvelCloudServer& server = CloudSide::Server();
    platform::CloudConfig config = server.Config(engine.folder().string());
    platform::CloudConfig::SetCurrent(config);
    AccountSettings settings;
    settings.packageId = std::move(packageId);
    settings.publicIpEchoUrl = server.baseUrl() + "/ip";
    AccountSettings::SetCurrent(settings);
    if (!firstRun) engine::Settings::SetInt(NetworkManager::FIRST_OPENING_KEY, 1);
    account = engine::GameObject::Create("NetworkManager")->AddComponent<NetworkManager>();
    account->signInCallback = [this] { ++signIns; };
    account->signInFailCallback = [this](SignInFaults fault) { faults.push_back(fault); };
    account->signOutCallback = [this] { ++signOuts; };
    if (firstRun) firstRun();
    engine.RunFrames(1);
  }
  ~AccountStory() {
    if (NetworkManager::instance) engine::GameObject::Destroy(account->gameObject());
    engine.RunFrames(1);
    platform::CloudApp::DisposeAll();
    PlayerPrefs::ReplaceMap({});
    platform::CloudConfig::SetCurrent(platform::CloudConfig{});
    AccountSettings::SetCurrent(AccountSettings{});
  }

  // Steps short frames (of waitFrameSeconds on the engine clock) until the condition holds;
  // false after 15 s of real time.
  bool Until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      engine.RunFrames(1, waitFrameSeconds);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Signs the clinician in and waits for the client list.
  void SignInClinician() {
    account->SignIn(CLINICIAN_EMAIL, CLINICIAN_PASSWORD);
    ASSERT_TRUE(Until([&] { return account->clientNames.has_value(); }));
    ASSERT_TRUE(account->clinician);
  }

  // Registers a client through the account manager; answers the new uid.
  std::string Register(const std::string& username, const std::string& first, const std::string& last) {
    bool done = false;
    std::string failure;
    account->AddNewClient(
        username, first, last, 40, [&] { done = true; },
        [&](std::string message) { failure = std::move(message); });
    EXPECT_TRUE(Until([&] { return done || !failure.empty(); }));
    EXPECT_EQ("", failure);
    // The default prescription is written without waiting; let it land before anything else.
    const std::string uid = account->playerId;
    EXPECT_TRUE(Until([&] { return CloudSide::Node("prescriptions/" + uid).has_value(); }));
    return uid;
  }

  void SignOutAndWait() {
    const int before = signOuts;
    account->SignOut();
    ASSERT_TRUE(Until([&] { return signOuts > before; }));
  }

  NetworkManager* account = nullptr;
  // How far each frame of a wait for the backend moves the engine clock. The number of those
  // frames depends on how fast the backend answers; 0 keeps the engine's time after the waits
  // the same from run to run, for tests whose outcome depends on the time of day in the game.
  double waitFrameSeconds = 0.001;
  int signIns = 0;
  int signOuts = 0;
  std::vector<SignInFaults> faults;
};

}  // namespace OrvelConnect::testing
