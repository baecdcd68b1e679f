/*
 * Builds the display name of an exercise's joint, passes picture requests on to a source, and
 * resolves a workout's key list against the catalogue. Workout keys and catalogue keys go through
 * the same number reader, so "+7" and "7" meet as equal.
 */
#include "data/Exercise.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/Log.h"
#include "engine/ui/Texture2D.h"

namespace OrvelConnect {
namespace {

// A whole number with an optional sign, as the catalogue keys are written.
std::optional<int32_t> WholeNumber(std::string_view text) {
  // from_chars accepts a minus but no plus, so the plus is taken off here; the second check keeps
  // "+-5" from being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text left over, as in "12a", and numbers beyond 32 bits are refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Instruction::Instruction(std::string type_, std::string url_, std::string comment_)
    : type(std::move(type_)), url(std::move(url_)), comment(std::move(comment_)) {}

std::string Exercise::GetJointName() const {
  std::string name;
  if (joint != "Neck" && joint != "Back") name = side + " ";
  name += joint;
  if (joint == "Finger") name += "s";
  return name;
}

void Exercise::GetExerciseImageTexture(const PictureSource& source, PictureCallback callback) const {
  // In this case the callback is not called at all.
  if (exerciseImageUrl.empty() || !source) return;
  source(exerciseImageUrl, std::move(callback));
}

void Workout::GetImage(const PictureSource& source, PictureCallback callback) const {
  if (imageUrl.empty() || !source) return;
  source(imageUrl, std::move(callback));
}

std::vector<Exercise> Workout::GetExercises(
    const std::vector<std::pair<std::string, Exercise>>& catalogue) const {
  std::vector<int32_t> keys;
  size_t start = 0;
  // The bound is inclusive so the last piece is handled; "1, 2" yields "1", an empty piece and
  // "2".
  while (start <= exercises.size()) {
    size_t end = exercises.find_first_of(" ,", start);
    if (end == std::string::npos) end = exercises.size();
    const std::string_view piece(exercises.data() + start, end - start);
    if (!piece.empty()) {
      const std::optional<int32_t> key = WholeNumber(piece);
      if (!key) {
        engine::Log::Error("Workout " + id + ": exercise key \"" + std::string(piece) +
                           "\" is not a whole number");
        return {};
      }
      keys.push_back(*key);
    }
    start = end + 1;
  }

  std::vector<Exercise> result;
  for (const auto& [catalogueKey, exercise] : catalogue) {
    const std::optional<int32_t> entryKey = WholeNumber(catalogueKey);
    // A catalogue key that is no number is passed over, while a bad workout piece ends the whole
    // lookup.
    if (!entryKey) continue;
    for (int32_t key : keys) {
      if ((key < 20 || key == 40) && key == *entryKey) result.push_back(exercise);
    }
  }
  return result;
}

}  // namespace OrvelConnect
