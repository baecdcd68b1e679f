/*
 * Keeps the chosen exercise and the name of the animation state that shows it. SetExercise stores
 * the identifier and looks up its name in the table; RobotMirrorController reads that name and the
 * reversal on each Update. The on/off choice is read from and written to the settings store rather
 * than a member.
 */
#include "screens/setup/RobotMirror.h"

#include <array>
#include <utility>

#include "data/NetworkManager.h"
#include "engine/Settings.h"
#include "shell/ShellLink.h"

namespace OrvelConnect {

namespace {

// Left-side identifiers are the right-side ones plus 20: "1" and "21" are the two elbows. The back
// and neck have no side, so "35" to "38" repeat the names of "15" to "18". The names go unchanged
// to the animator's Play, so their spelling is part of the key. The array size must follow the
// number of rows, because a size too large would leave empty pairs at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 38> ANIMATIONS{{
    {"1", "Elbow-R-Extesion-Flexion"},
    {"2", "Shoulder-R-Abduction-Adduction"},
    {"3", "Shoulder-R-Extension-Flexion"},
    {"4", "Shoulder-R-Horizontal-Abduction-Adduction"},
    {"5", "Shoulder-R-Circumduction"},
    {"6", "Shoulder-R-External-Internal-Rotation"},
    {"7", "Wrist-R-Pronation-Supination"},
    {"8", "Wrist-R-Extesion-Flexion"},
    {"9", "Wrist-R-Ulnar-Radial-Deviation"},
    {"10", "Ankle-R-Eversion-Inversion"},
    {"11", "Ankle-R-Plantar-Dorsi Flexion"},
    {"12", "Knee-R-Extension-Flexion"},
    {"13", "Hip-R-Extension-Flexion"},
    {"14", "Hip-R-Abduction-Adduction"},
    {"15", "Back-Extension-Flexion"},
    {"16", "Neck-Extension-Flexion"},
    {"17", "Neck-Rotation"},
    {"18", "Neck-Lateral-Flexion"},
    {"19", "Finger-R-Extesion-Flexion"},
    {"21", "Elbow-L-Extesion-Flexion"},
    {"22", "Shoulder-L-Abduction-Adduction"},
    {"23", "Shoulder-L-Extension-Flexion"},
    {"24", "Shoulder-L-Horizontal-Abduction-Adduction"},
    {"25", "Shoulder-L-Circumduction"},
    {"26", "Shoulder-L-External-Internal-Rotation"},
    {"27", "Wrist-L-Pronation-Supination"},
    {"28", "Wrist-L-Extesion-Flexion"},
    {"29", "Wrist-L-Ulnar-Radial-Deviation"},
    {"30", "Ankle-L-Eversion-Inversion"},
    {"31", "Ankle-L-Plantar-Dorsi Flexion"},
    {"32", "Knee-L-Extension-Flexion"},
    {"33", "Hip-L-Extension-Flexion"},
    {"34", "Hip-L-Abduction-Adduction"},
    {"35", "Back-Extension-Flexion"},
    {"36", "Neck-Extension-Flexion"},
    {"37", "Neck-Rotation"},
    {"38", "Neck-Lateral-Flexion"},
    {"39", "Finger-L-Extesion-Flexion"},
}};

}  // namespace

RobotMirror* RobotMirror::Instance = nullptr;

RobotMirror* RobotMirror::instance() {
  // Lives for the whole run, like the other singletons kept across scenes.
  if (!Instance) Instance = new RobotMirror();
  return Instance;
}

// Compares the text exactly, so "01" does not find "1". The returned view points into a string
// literal and stays valid for the whole run.
std::optional<std::string_view> RobotMirror::AnimationFor(std::string_view exerciseID) {
  for (const auto& [id, animation] : ANIMATIONS)
    if (id == exerciseID) return animation;
  return std::nullopt;
}

void RobotMirror::SetExercise(const std::string& id) {
  exerciseID = id;
  if (auto animation = AnimationFor(id)) animationName_ = std::string(*animation);
}

bool RobotMirror::IsEnabled() const { return engine::Settings::GetInt(ENABLED_KEY, 1) == 1; }

void RobotMirror::IsEnabled(bool value) {
  engine::Settings::SetInt(ENABLED_KEY, value ? 1 : 0);
  engine::Settings::Save();
}

// The network manager's offline flag decides while a manager exists; the shell's flag is asked
// only when there is none.
bool RobotMirror::HasExercise() const {
  bool offline =
      NetworkManager::instance ? NetworkManager::instance->offlineMode : ShellLink::instance().OfflineMode();
  // The check for an absent identifier must stay ahead of the dereferences below.
  if (offline || !exerciseID) return false;
  return *exerciseID != "0" && *exerciseID != "40" && *exerciseID != "41";
}

}  // namespace OrvelConnect
