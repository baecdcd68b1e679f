// A person at the desktop plays a whole round with the keyboard: the assembled app with the
// simulated sensors driven by the arrow keys, a clinician signed in to a real orvel-cloud with a
// new client's prescription chosen, the devices screen connecting the sensors, start and end set
// by hand on the positions screen, and the game played by holding the arrows in a rhythm. The
// player watches the aiming arrow: on every other repetition it lets go when the arrow points at
// the hoop, on the others when it points flat, so that no two goals come in a row and the ten
// balls take exactly ten repetitions. Pictures of the round go to test-output/play.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/AppConfig.h"
#include "app/Startup.h"
#include "data/GameManager.h"
#include "data/NetworkManager.h"
#include "engine/Audio.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/SceneManager.h"
#include "engine/Settings.h"
#include "engine/TestEngine.h"
#include "engine/Time.h"
#include "engine/ui/UiDriver.h"
#include "game/BallController.h"
#include "game/GameController.h"
#include "game/Playfield.h"
#include "game/PositionSlider.h"
#include "motion/DeviceManager.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedBlePlugin.h"
#include "screens/setup/CalibrationPopup.h"
#include "screens/setup/DeviceScript.h"
#include "screens/setup/DeviceUIScript.h"
#include "screens/setup/PositionScript.h"
#include "screens/setup/UIFuncs.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"
#include "support/OrvelCloudServer.h"
#if ORVEL_PLAY_SCREENSHOTS
#include "render/DesktopFrontEnd.h"
#endif

namespace {

using namespace OrvelConnect;
using engine::GameObject;
using engine::Input;
using engine::KeyCode;
using engine::UiDriver;
using engine::Vector2;

constexpr const char* EMAIL = "kim@clinic.example";
constexpr const char* PASSWORD = "kim-pass-1";
// The joint's two positions: flexed at the start, extended at the end.
constexpr float FLEXED = 100.0f;
constexpr float EXTENDED = 10.0f;

// Where a kick at `d` degrees flies, step by step as the game moves the ball (speed cap, gravity,
// move): whether it meets the gate of a pole of `layout` at `origin` before anything solid, within
// the ball's lifetime. The player's eye for a good shot.
bool KickReachesGate(float d, int layout, Vector2 origin) {
  const float dt = 0.02f, r = Playfield::BALL_RADIUS;
  Vector2 p{-5.2f, -2.5f};
  const engine::Vector3 impulse = BallController::KickImpulse(d, 10.0f);
  Vector2 v{impulse.x / Playfield::BALL_MASS, impulse.y / Playfield::BALL_MASS};
  auto overlaps = [&](Vector2 centre, Vector2 size) {
    const float cx = std::clamp(p.x, centre.x - size.x / 2, centre.x + size.x / 2);
    const float cy = std::clamp(p.y, centre.y - size.y / 2, centre.y + size.y / 2);
    return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) < r * r;
  };
  for (int step = 0; step < 85; ++step) {
    const float speed = v.magnitude();
    if (speed > 25.0f) v = v * (25.0f / speed);
    v.y += Playfield::GRAVITY * dt;
    p = p + v * dt;
    if (p.y - r < Playfield::GROUND_TOP) return false;
    if (overlaps(Playfield::MIDDLE_POLE_CENTRE, Playfield::MIDDLE_POLE_SIZE)) return false;
    for (const PolePart& part : Playfield::Layout(layout))
      if (overlaps(part.centre + origin, part.size)) return part.isGate;
  }
  return false;
}

class KeyboardRoundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new orveltest::OrvelCloudServer();
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    ASSERT_TRUE(server->Seed()) << server->LogText();
    ASSERT_TRUE(server->CreateClinician(EMAIL, PASSWORD));
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(server, nullptr);
    engine::Audio::UseHeadless();
    app::AppConfig config;
    config.cloud = server->Config((engine.folder() / "data").string());
    config.account.publicIpEchoUrl = server->baseUrl() + "/ip";
    app::ApplyConfig(config);
    TranslationManager::SetAssetFolder(std::string(ORVEL_SOURCE_DIR) + "/assets");
    engine::Settings::SetInt(NetworkManager::FIRST_OPENING_KEY, 1);
    engine::Settings::SetInt(CalibrationPopup::SHOWN_KEY, 1);
    engine::Settings::SetInt(PositionScript::AUTO_MODE_KEY, 0);
    // The desktop with a window: the simulated sensors follow the keyboard.
    platform::SimulatedBlePlugin::SetKeyboardPresent(true);
    ASSERT_TRUE(app::UseBleBackend("simulated"));
    app::RegisterScenes();
    app::CreatePersistentManagers();
    engine.RunFrames(2);
    folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / "play";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    Input::Reset();
    app::ReleaseBle();
    platform::SimulatedBlePlugin::SetKeyboardPresent(false);
    GameManager::difficulty.clear();
    TranslationManager::SetAssetFolder("");
    app::ApplyConfig(app::AppConfig{});
  }

  // One frame of 1/60 s, drawn into the picture `name` when one is given.
  void Frame(const std::string& name = "") {
#if ORVEL_PLAY_SCREENSHOTS
    if (!name.empty()) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      render::DesktopFrontEnd frontEnd(engine.engine());
      render::FrontEndOptions options;
      options.width = 1280;
      options.height = 720;
      options.hidden = true;
      options.softwareRenderer = true;
      options.vsync = false;
      options.audio = false;
      if (frontEnd.Open(options)) {
        const std::string path = (folder / (name + ".png")).string();
        frontEnd.CaptureNextFrame(path);
        engine.clock().Advance(1.0 / 60);
        frontEnd.Step();
        if (frontEnd.lastCaptureSucceeded()) pictures.push_back(name);
        engine::Audio::UseHeadless();
        return;
      }
    }
#endif
    (void)name;
    engine.RunFrames(1);
  }
  void Frames(double seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) Frame();
  }
  bool AdvanceUntil(const std::function<bool()>& condition, double maxSeconds) {
    const double until = engine.clock().NowSeconds() + maxSeconds;
    while (!condition()) {
      if (engine.clock().NowSeconds() >= until) return false;
      Frame();
    }
    return true;
  }
  // Short frames until the backend has answered; false after 15 s of real time.
  bool Until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      engine.RunFrames(1, 0.001);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Holds an arrow until the joint gets there.
  bool HoldUntil(KeyCode key, const std::function<bool()>& there, double maxSeconds = 5.0) {
    Input::SetKey(key, true);
    const bool reached = AdvanceUntil(there, maxSeconds);
    Input::SetKey(key, false);
    return reached;
  }
  float Angle() const { return joint->angle(); }

  std::optional<nlohmann::json> Node(const std::string& path) const {
    std::optional<std::string> body = server->AdminGet(path);
    if (!body) return std::nullopt;
    nlohmann::json json = nlohmann::json::parse(*body, nullptr, false);
    if (json.is_discarded() || json.is_null()) return std::nullopt;
    return json;
  }

  // The frames to wait before letting go, so that the arrow freezes `lag` seconds after the
  // press at a scoring aim (with a margin) or, for a miss, a flat one; -1 when none comes.
  int FramesBeforeRelease(bool wantGoal, double lag) const {
    std::vector<bool> scores(901, false);
    if (wantGoal) {
      GameObject* pole = GameObject::FindWithTag("Pole");
      if (!pole) return -1;
      const int layout = pole->GetComponent<PoleInfo>() ? pole->GetComponent<PoleInfo>()->layout : 0;
      const Vector2 origin{pole->transform.position.x, pole->transform.position.y};
      for (int i = 0; i <= 900; ++i) scores[i] = KickReachesGate(i / 10.0f, layout, origin);
    }
    // A goal wants the aim well inside a scoring window: the widest margin some window allows.
    auto good = [&](float aim, float margin) {
      if (!wantGoal) return aim <= 3.0f;
      for (float d = -margin; d <= margin + 1e-3f; d += 0.1f) {
        const int i = static_cast<int>(std::lround((aim + d) * 10.0f));
        if (i < 0 || i > 900 || !scores[i]) return false;
      }
      return true;
    };
    const double now = engine::Time::timeAsDouble();
    const float rate = 90.0f * ball->shootDirectionTurnSpeed * GameController::rotationSpeedBooster;
    for (float margin : {1.5f, 1.0f, 0.5f, 0.0f})
      for (int k = 0; k < 60 * 10; ++k)
        if (good(BallController::TriangleWave(static_cast<float>((now + k / 60.0 + lag) * rate)), margin))
          return k;
    return -1;
  }

  static inline orveltest::OrvelCloudServer* server = nullptr;
  engine::TestEngine engine;
  std::filesystem::path folder;
  std::vector<std::string> pictures;
  std::shared_ptr<platform::KeyboardJointMovement> joint;
  BallController* ball = nullptr;
};

TEST_F(KeyboardRoundTest, AWholeRoundIsPlayedWithTheArrowKeysAndRecorded) {
  auto sim = std::dynamic_pointer_cast<platform::SimulatedBlePlugin>(platform::BlePluginFactory::InUse());
  ASSERT_NE(sim, nullptr) << "the simulated sensors are in use";
  joint = sim->KeyboardMovement();
  ASSERT_NE(joint, nullptr) << "the keyboard drives them";

  // The clinician, a new client and the client's first prescription.
  NetworkManager* account = NetworkManager::instance;
  ASSERT_NE(account, nullptr);
  account->SignIn(EMAIL, PASSWORD);
  ASSERT_TRUE(Until([&] { return account->clientNames.has_value(); }));
  // The prescription hub, as after the sign-in: it starts the sensor scan.
  engine::SceneManager::LoadSceneAsync(std::string(TransitionManager::PRESCRIPTION_SCENE));
  Frames(0.5);
  ASSERT_EQ(engine::SceneManager::GetActiveScene().name, TransitionManager::PRESCRIPTION_SCENE);
  bool added = false;
  std::string failure;
  account->AddNewClient(
      "jo", "Jo", "Park", 40, [&] { added = true; }, [&](std::string m) { failure = std::move(m); });
  ASSERT_TRUE(Until([&] { return added || !failure.empty(); }));
  ASSERT_EQ(failure, "");
  const std::string client = account->playerId;
  ASSERT_TRUE(Until([&] { return account->prescriptions && !account->prescriptions->empty(); }));
  const std::string prescription = account->prescriptions->front().first;
  account->SelectPrescription(prescription);
  ASSERT_TRUE(Until([&] { return account->mPrescription.has_value(); }));

  // Play on easy, as the prescription's view does: the gate opens the devices screen.
  GameManager::difficulty = "easy";
  UIFuncs::TryPlaySinglePlayer();
  Frames(1.0);
  GameObject* devicesScreen = GameObject::Find("DevicesScreen");
  ASSERT_NE(devicesScreen, nullptr);
  auto* devices = devicesScreen->GetComponent<DeviceScript>();
  EXPECT_TRUE(devices->keyHint->activeInHierarchy());
  DeviceManager* manager = DeviceManager::instance;
  auto rowOf = [&](const std::string& name) -> DeviceUIScript* {
    for (DeviceUIScript* row : devices->shownDevices)
      if (row->device()->Name() == name) return row;
    return nullptr;
  };
  ASSERT_TRUE(AdvanceUntil([&] { return rowOf("orvel-3F2A") && rowOf("orvel-81C4"); }, 10.0));
  EXPECT_EQ(rowOf("Kettle-5B"), nullptr) << "only the game's sensors are listed";
  for (const char* name : {"orvel-3F2A", "orvel-81C4"})
    if (rowOf(name)->device()->ConnectionStatus == DEVICE_CONNECTION_STATUS::DISCONNECTED)
      UiDriver::Click(rowOf(name)->ConnectButton->gameObject());
  ASSERT_TRUE(AdvanceUntil([&] { return manager->IsConnected(); }, 15.0));
  Frames(0.5);
  Frame("round-00-devices");
  ASSERT_TRUE(UiDriver::Click(devices->playbutton->gameObject()));
  Frames(1.0);

  // The positions screen: start at the flexed joint, end at the extended one, by hand.
  GameObject* positionsScreen = GameObject::Find("PositionsScreen");
  ASSERT_NE(positionsScreen, nullptr);
  auto* positions = positionsScreen->GetComponent<PositionScript>();
  EXPECT_TRUE(positions->keyHint->activeInHierarchy());
  ASSERT_TRUE(HoldUntil(KeyCode::UpArrow, [&] { return Angle() >= FLEXED; }));
  Frames(1.0);
  ASSERT_TRUE(UiDriver::Click(positions->setStartBtn->gameObject()));
  ASSERT_TRUE(HoldUntil(KeyCode::DownArrow, [&] { return Angle() <= EXTENDED; }));
  Frames(1.0);
  ASSERT_TRUE(UiDriver::Click(positions->setEndBtn->gameObject()));
  Frames(0.3);
  ASSERT_TRUE(manager->ArePairsReady());
  EXPECT_NEAR(manager->GetRomAngle(0), FLEXED - EXTENDED, 3.0f);
  Frame("round-01-positions");
  // Back to the start before the round.
  ASSERT_TRUE(HoldUntil(KeyCode::UpArrow, [&] { return Angle() >= FLEXED; }));
  Frames(0.5);
  ASSERT_TRUE(UiDriver::Click(positions->playBtn->gameObject()));

  // The round.
  ASSERT_TRUE(AdvanceUntil([] { return GameManager::instance && GameManager::instance->isPlaying; }, 3.0));
  ASSERT_TRUE(AdvanceUntil([] { return GameObject::FindWithTag("Ball") != nullptr; }, 1.0));
  ball = GameObject::FindWithTag("Ball")->GetComponent<BallController>();
  ASSERT_NE(ball, nullptr);
  PositionSlider* slider = ball->Slider;
  ASSERT_NE(slider, nullptr);
  // The poles after the first come from a seed, so that the round is the same each run.
  GameObject::FindWithTag("GameController")->GetComponent<GameController>()->random.seed(11);
  Frames(0.4);
  Frame("round-02-count-down");
  Frames(3.0);

  int repetitions = 0, shots = 0, extraBalls = 0, goalsAimed = 0, goalsAtLastShot = 0;
  double lag = 0.25;
  bool kickPictured = false, flightPictured = false, goalPictured = false;
  while (!GameController::gameIsFinished && repetitions < 14) {
    ++repetitions;
    SCOPED_TRACE("repetition " + std::to_string(repetitions));
    const bool wantGoal = repetitions % 2 == 0;
    // To the end: the shot is armed and the arrow swings.
    ASSERT_TRUE(HoldUntil(KeyCode::DownArrow, [&] { return Angle() <= EXTENDED; }));
    ASSERT_TRUE(AdvanceUntil([&] { return slider->isEndPosition && !slider->isMiddel; }, 1.0));
    const int wait = FramesBeforeRelease(wantGoal, lag);
    ASSERT_GE(wait, 0) << "no aim to wait for";
    for (int i = 0; i < wait; ++i) Frame();
    // Back to the start: the arrow freezes on the way, the ball goes at the start.
    const int ballsBefore = GameController::playerCurrentBalls;
    const int goalsBefore = GameController::playerGoals;
    const double pressed = engine::Time::timeAsDouble();
    Input::SetKey(KeyCode::UpArrow, true);
    ASSERT_TRUE(AdvanceUntil([&] { return slider->isMiddel; }, 1.0));
    lag = engine::Time::timeAsDouble() - pressed - 0.5 / 60;
    bool kicked = false;
    const double until = engine.clock().NowSeconds() + 3.0;
    while (Angle() < FLEXED && engine.clock().NowSeconds() < until) {
      Frame();
      if (!kicked && GameController::playerCurrentBalls < ballsBefore) kicked = true;
    }
    Input::SetKey(KeyCode::UpArrow, false);
    ASSERT_TRUE(kicked || AdvanceUntil([&] { return GameController::playerCurrentBalls < ballsBefore; }, 1.0))
        << "coming back to the start shoots";
    ++shots;
    goalsAtLastShot = GameController::playerGoals;
    if (wantGoal) ++goalsAimed;
    // The ball in flight until it scores or is taken back.
    double flight = 0.0;
    while (BallController::hasBeenShot && flight < 4.0) {
      std::string picture;
      if (!kickPictured && wantGoal) {
        picture = "round-03-kick";
        kickPictured = true;
      } else if (!flightPictured && wantGoal && flight > 0.1) {
        picture = "round-04-ball-in-flight";
        flightPictured = true;
      } else if (!goalPictured && GameController::playerGoals > goalsBefore) {
        picture = "round-05-goal";
        goalPictured = true;
      }
      Frame(picture);
      flight += 1.0 / 60;
    }
    if (GameController::playerCurrentBalls > ballsBefore - 1)
      extraBalls += GameController::playerCurrentBalls - (ballsBefore - 1);
  }
  ASSERT_TRUE(GameController::gameIsFinished);
  Frames(1.5);
  Frame("round-06-game-over");

  // Ten repetitions shot the ten balls; no two goals in a row, so no extra ball.
  EXPECT_EQ(repetitions, 10);
  EXPECT_EQ(shots, 10);
  EXPECT_EQ(extraBalls, 0);
  EXPECT_EQ(GameController::playerCurrentBalls, 0);
  const int goals = GameController::playerGoals;
  EXPECT_GE(goals, 3) << "the aimed shots score";
  EXPECT_LE(goals, goalsAimed);
  ASSERT_NE(GameManager::instance, nullptr);
  EXPECT_TRUE(GameManager::instance->resultSent);

  // The backend has the round once: the prescription's totals and one session record.
  const std::string totals = "prescriptions/" + client + "/" + prescription;
  const std::string records = "sessions/" + account->userId + "/" + client;
  ASSERT_TRUE(Until([&] {
    auto list = Node(records);
    return Node(totals + "/totalSessions") && list && !list->begin()->value("rawDataURL", "").empty();
  })) << "no session record";
  Frames(0.5);
  EXPECT_EQ(1, *Node(totals + "/totalSessions"));
  const nlohmann::json recorded = *Node(records);
  ASSERT_EQ(recorded.size(), 1u);
  const nlohmann::json& record = recorded.begin().value();
  // The result is the goals when the last ball left; the panel, a second later, counts that ball too.
  EXPECT_EQ(record["gameScore"], goalsAtLastShot);
  GameController* controller = GameObject::FindWithTag("GameController")->GetComponent<GameController>();
  const std::string shown = controller->hudPlayerRoundScore->text;
  EXPECT_TRUE(shown == std::to_string(goalsAtLastShot) || shown == std::to_string(goals)) << shown;
  EXPECT_EQ(record["gameCompleted"], true);
  EXPECT_EQ(record["difficulty"], "easy");
  EXPECT_EQ(record["playedReps"], 10);
  ASSERT_TRUE(account->mPrescription.has_value());
  EXPECT_EQ(account->mPrescription->totalReps, 10);

#if ORVEL_PLAY_SCREENSHOTS
  if (pictures.empty()) GTEST_SKIP() << "no window for the pictures";
  const std::vector<std::string> expected = {
      "round-00-devices",        "round-01-positions", "round-02-count-down", "round-03-kick",
      "round-04-ball-in-flight", "round-05-goal",      "round-06-game-over"};
  EXPECT_EQ(pictures, expected);
  for (const std::string& name : expected)
    EXPECT_TRUE(std::filesystem::exists(folder / (name + ".png"))) << name;
#endif
}

}  // namespace
