#pragma once
// `orvel --demo`: one whole session through the real screens, played by a script instead of a
// person. The clinician signs in, registers the demo client (or opens it when an earlier run made
// it), creates a prescription by joint (or opens the one an earlier run made for that client) and
// plays on easy; the devices screen finds and connects the simulated sensors, the positions
// screen finds start and end from their scripted movement, a round of ten shots is played by that
// movement (held at the end of each repetition until the aiming arrow points at the hoop, as a
// patient who has learnt the game plays), and back on the prescription view today's progress
// shows the round. The script presses
// controls through the UI driver, one step after the other, each step bounded in
// time on the engine's clock, and tells what happens on stdout.
//
// Without a window the frames run as fast as they can on a manual clock that moves 1/60 s per
// frame; while a step waits for the cloud, frames are paced to real time instead, so that the
// engine's clock never runs ahead of a server's answer. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Behaviour.h"

namespace engine {
class Engine;
class ManualClock;
}  // namespace engine

class PatientAim;

namespace app {

// The demo clinician's sign-in.
struct DemoLogin {
  std::string email;
  std::string password;
};

// Environment variables that give the sign-in instead of the file (both must be set).
inline constexpr const char* DEMO_EMAIL_VARIABLE = "ORVEL_DEMO_EMAIL";
inline constexpr const char* DEMO_PASSWORD_VARIABLE = "ORVEL_DEMO_PASSWORD";

// Where ./run.sh keeps the demo clinician's sign-in: $XDG_DATA_HOME/orvel/cloud/demo-clinician.txt
// (or ~/.local/share/...).
std::string DefaultDemoLoginPath();

// Reads a file of "e-mail: ADDRESS" and "password: PASSWORD" lines (other lines are ignored).
// Nothing, with the reason in `error`, when it cannot be read or lacks either line.
std::optional<DemoLogin> ReadDemoLoginFile(const std::string& path, std::string* error);

// The sign-in from the environment variables when both are set, else from the file.
std::optional<DemoLogin> FindDemoLogin(const std::string& path, std::string* error);

// What the script reports, besides its stdout lines.
struct DemoOutcome {
  bool finished = false;
  bool succeeded = false;
  // The step that failed and why ("" on success).
  std::string failure;
};

class DemoScript : public engine::Behaviour {
 public:
  // One step: its line on stdout (none when empty), its time limit on the engine's clock, whether
  // it waits for the cloud, and what it does each frame until it returns true (with the seconds
  // since the step began).
  struct Step {
    std::string say;
    double limitSeconds = 10.0;
    bool waitsOnCloud = false;
    std::function<bool(double elapsed)> tick;
    // Said after "not done within N s" when the limit passes.
    std::string onTimeout{};
    // Checked when the step is due: when it returns true the step is passed over, unsaid.
    std::function<bool()> skipIf{};
  };

  struct Options {
    DemoLogin login;
    // Each line the demo tells; stdout when empty.
    std::function<void(const std::string&)> print;
    // Takes a picture of the frame drawn at the end of this one under this base name
    // ("03-1PrescriptionsScene- client-list"); no pictures when empty.
    std::function<void(const std::string&)> capture;
  };

  // The script on an object kept across scene changes; it starts on the next frame.
  static DemoScript* Create(Options options);

  const DemoOutcome& outcome() const { return outcome_; }
  // Whether the step under way waits for the cloud (the run loop then paces frames to real time).
  bool waitsOnCloud() const;
  // Pictures taken so far (their count numbers the next one).
  int pictureCount() const { return pictures_; }
  void Update() override;
  void OnDestroy() override;

 private:
  void Build();
  // The simulated joint holds its end while the player aims (on), or swings without stopping.
  void HoldWhileAiming(bool on);
  void AddSignInSteps();
  void AddClientSteps();
  void AddPrescriptionSteps();
  void AddTourSteps();
  void AddDeviceSteps();
  void AddPositionSteps();
  void AddRoundSteps();
  void AddReturnSteps();
  void Say(const std::string& line) const;
  void Fail(const std::string& why);
  void Finish();
  // A picture of the screen as it is now, named NN-<scene>-<state>.
  void Picture(const std::string& scene, const std::string& state);
  // A short wait (for fades and first layouts) and, for a few seconds more, until no spinner is
  // shown (the pictures and lists it waits for have come), then a picture.
  void Settle(double seconds, std::string scene, std::string state);

  Options options_;
  std::vector<Step> steps_;
  std::size_t current_ = 0;
  bool stepStarted_ = false;
  double stepStart_ = 0.0;
  int pictures_ = 0;
  DemoOutcome outcome_;
  // The demo client was on the clinician's list from an earlier run.
  bool existingClient_ = false;
  // The key of the demo's prescription from an earlier run, opened instead of making another;
  // empty when the demo makes one.
  std::string reusedPrescription_;
  // What the round did, for the later steps' lines.
  int roundGoals_ = 0;
  int roundReps_ = 0;
  int roundSeconds_ = 0;
  int ballsSeen_ = 0;
  // Goals of the round's aimed balls (its first ten), known once the next ball is shot or the
  // round ends.
  int aimedGoals_ = -1;
  // The player: at the end of each repetition it waits for the arrow to point at the hoop.
  PatientAim* aim_ = nullptr;
};

// The device-local settings a demo run changes, put back as they were when it ends: the simulated
// sensors' movement (set to the scripted one for the run) and the choices its screens save (the
// positions screen's mode, the once-only calibration note, today's trophy). Made before the BLE
// plugin, let go after it; main thread, inside a live engine.
class DemoSettings {
 public:
  DemoSettings();
  ~DemoSettings();
  DemoSettings(const DemoSettings&) = delete;
  DemoSettings& operator=(const DemoSettings&) = delete;

 private:
  std::optional<std::string> movement_;
  std::vector<std::pair<std::string, std::optional<int>>> choices_;
};

struct DemoRunOptions {
  DemoLogin login;
  bool headless = false;
  // The manual clock the engine was made with (headless runs); null: the real clock, paced to
  // 60 frames per second in a window.
  std::shared_ptr<engine::ManualClock> clock;
  // Pictures of the scenes and states the demo passes, then of the scenes it does not, each
  // loaded alone; none when empty.
  std::string screenshotFolder;
  int width = 960;
  int height = 540;
};

// Runs the demo inside the engine's frame loop; returns the process exit code: 0 when the whole
// session went through, 1 when a step failed (its line says which) or the run was stopped.
int RunDemo(engine::Engine& engine, const DemoRunOptions& options);

}  // namespace app
