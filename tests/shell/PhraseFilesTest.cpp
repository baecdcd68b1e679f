// The phrase files against what asks for phrases: every key the sources use (through Translate,
// SetKey or a helper named for a phrase, an alert or an instruction; a translator made with its
// key; a `key` field; a *_PHRASE constant), every text of the cloud seed that is shown as a key,
// the joint labels, the theme's choices and the player names must have a phrase in every
// language; the files themselves must parse, hold each key once and agree on parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/Enumerations.h"
#include "shell/ThemeManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> LANGUAGES{"en", "de", "es", "fr"};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::size_t SkipBlanks(const std::string& text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// The string literal that starts at `at` (after blanks), if one does.
std::optional<std::string> LiteralAt(const std::string& text, std::size_t at) {
  at = SkipBlanks(text, at);
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string literal;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      literal += text[++i];
    } else if (text[i] == '"') {
      return literal.empty() ? std::nullopt : std::optional<std::string>(literal);
    } else {
      literal += text[i];
    }
  }
  return std::nullopt;
}

// Whether a function of this name takes a key as its first argument: the manager's Translate,
// a translator's SetKey, and the screens' own helpers named for what they show (a phrase, an
// alert, an instruction). CreateAlertBox is not one: its callers translate first, and texts shown
// as written go to it directly.
bool TakesKey(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view suffix : {"translate", "phrase", "setkey", "alert", "instruction"})
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

// Literals that a key-taking call, a translator made with its key, a `key` field or a
// `*_PHRASE` constant is given.
std::vector<std::string> KeysInText(const std::string& text) {
  std::vector<std::string> keys;
  for (std::size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
    std::size_t start = at;
    while (start > 0 && IsIdentifierChar(text[start - 1])) --start;
    const std::string name = text.substr(start, at - start);
    const bool translator = name.empty() && at >= 15 && text.compare(at - 15, 15, "TextTranslator>") == 0;
    if (!translator && (name.empty() || !TakesKey(name))) continue;
    if (auto literal = LiteralAt(text, at + 1)) keys.push_back(*literal);
  }
  for (std::string_view marker : {".key", "->key", "_PHRASE"}) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      std::size_t after = at + marker.size();
      if (after < text.size() && IsIdentifierChar(text[after])) continue;
      after = SkipBlanks(text, after);
      if (after >= text.size() || text[after] != '=' || (after + 1 < text.size() && text[after + 1] == '='))
        continue;
      if (auto literal = LiteralAt(text, after + 1)) keys.push_back(*literal);
    }
  }
  return keys;
}

// Key → the file that asks for it first.
std::map<std::string, std::string> KeysInSources() {
  std::map<std::string, std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(ORVEL_SOURCE_DIR) / "src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    for (std::string& key : KeysInText(ReadText(entry.path())))
      keys.emplace(std::move(key), fs::relative(entry.path(), ORVEL_SOURCE_DIR).string());
  }
  return keys;
}

TEST(PhraseFiles, TheSourceScanFindsKeysInEveryForm) {
  struct Case {
    const char* source;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {R"(x = TranslationManager::instance->Translate("quit-alert");)", {"quit-alert"}},
      {R"(title.SetKey( "daily-time-x-min", "10");)", {"daily-time-x-min"}},
      {R"(o->AddComponent<TextTranslator>("ok-btn", true);)", {"ok-btn"}},
      {R"(label->key = "welcome-title"; t.key="a \"b\"";)", {"welcome-title", "a \"b\""}},
      {R"(constexpr const char* YES_PHRASE = "yes-btn";)", {"yes-btn"}},
      {R"(SharedAlert("expired-alert"); SetInstruction("pos-ready-desc"); Phrase("quit-alert");)",
       {"expired-alert", "pos-ready-desc", "quit-alert"}},
      {R"(Translate(key); SetKey(name, true); if (a.key == "x") {} keyboard = "no"; Log::Warning("no");)",
       {}},
      {R"(CreateAlertBox("Are you sure you want to delete this goal?", yes, no, false);)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> found = KeysInText(c.source);
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
}

// The joint label: the side and a blank first, except for the neck and the back; "s" after Finger.
std::string JointLabel(const std::string& joint, const std::string& side) {
  std::string label = (joint == "Neck" || joint == "Back") ? "" : side + " ";
  return label + joint + (joint == "Finger" ? "s" : "");
}

std::map<std::string, std::string> KeysOfData() {
  std::map<std::string, std::string> keys;
  const nlohmann::json seed =
      nlohmann::json::parse(ReadText(fs::path(ORVEL_SOURCE_DIR) / "assets/cloud-seed/seed.json"));
  for (const auto& [id, exercise] : seed.at("exercises").items()) {
    const std::string where = "seed exercise " + id;
    for (const char* field : {"movement", "devicePlacement", "side"})
      if (exercise.contains(field)) keys.emplace(exercise.at(field).get<std::string>(), where);
    if (exercise.contains("joint") && exercise.contains("side"))
      keys.emplace(JointLabel(exercise.at("joint"), exercise.at("side")), where + " joint label");
    for (const auto& instruction : exercise.value("instructions", nlohmann::json::array()))
      if (instruction.contains("comment") && !instruction.at("comment").get<std::string>().empty())
        keys.emplace(instruction.at("comment").get<std::string>(), where + " instruction");
  }
  for (const auto& [id, workout] : seed.at("workouts").items())
    keys.emplace(workout.at("name"), "seed workout " + id);
  for (const auto& [id, game] : seed.at("games").items())
    if (game.contains("description")) keys.emplace(game.at("description"), "seed game " + id);
  // Every joint button a layout can carry: each joint on each side.
  for (int j = static_cast<int>(Joints::Shoulder); j <= static_cast<int>(Joints::Other); ++j)
    for (int s = static_cast<int>(Sides::Left); s <= static_cast<int>(Sides::Other); ++s)
      keys.emplace(JointLabel(ToString(static_cast<Joints>(j)), ToString(static_cast<Sides>(s))),
                   "joint label");
  for (int s = static_cast<int>(Sides::Left); s <= static_cast<int>(Sides::Other); ++s)
    keys.emplace(ToString(static_cast<Sides>(s)), "side name");
  // The grounds and skies the game menu offers.
  for (const auto& choice : ThemeMaterials::Grounds()) keys.emplace(choice.key, "ground choice");
  for (const auto& choice : ThemeMaterials::Skies()) keys.emplace(choice.key, "sky choice");
  // Player names come from the device manager: "Player" and the number, for up to two players.
  for (int player = 1; player <= 2; ++player) keys.emplace("Player" + std::to_string(player), "player name");
  return keys;
}

struct PhraseFile {
  std::map<std::string, std::string> phrases;  // lower-cased key → value
  std::vector<std::string> problems;
};

PhraseFile Load(const std::string& code) {
  PhraseFile file;
  const fs::path path = fs::path(ORVEL_SOURCE_DIR) / "assets/Translations" / (code + ".json");
  const nlohmann::json pack = nlohmann::json::parse(ReadText(path), nullptr, false);
  if (pack.is_discarded() || !pack.contains("phrases") || !pack.at("phrases").is_array()) {
    file.problems.push_back(code + ".json is not a phrase pack");
    return file;
  }
  for (const auto& phrase : pack.at("phrases")) {
    if (!phrase.is_object() || !phrase.contains("key") || !phrase.at("key").is_string() ||
        !phrase.contains("value") || !phrase.at("value").is_string()) {
      file.problems.push_back(code + ".json has an entry without a text key and value: " + phrase.dump());
      continue;
    }
    const std::string key = TranslationManager::ToLower(phrase.at("key").get<std::string>());
    const std::string value = phrase.at("value").get<std::string>();
    if (value.find_first_not_of(" \t\n") == std::string::npos)
      file.problems.push_back(code + ".json: empty phrase for " + key);
    if (!file.phrases.emplace(key, value).second)
      file.problems.push_back(code + ".json holds " + key + " twice");
  }
  return file;
}

TEST(PhraseFiles, EveryLanguageIsWellFormedAndAgreesOnParameters) {
  const PhraseFile english = Load("en");
  ASSERT_TRUE(english.problems.empty()) << english.problems.front();
  for (const std::string& code : LANGUAGES) {
    SCOPED_TRACE(code);
    const PhraseFile file = Load(code);
    for (const std::string& problem : file.problems) ADD_FAILURE() << problem;
    EXPECT_EQ(file.phrases.size(), english.phrases.size());
    for (const auto& [key, value] : english.phrases) {
      auto it = file.phrases.find(key);
      if (it == file.phrases.end()) {
        ADD_FAILURE() << code << ".json has no phrase for " << key;
        continue;
      }
      EXPECT_EQ(it->second.find("{0}") != std::string::npos, value.find("{0}") != std::string::npos)
          << key << " is a format in one language and not in the other";
    }
  }
}

TEST(PhraseFiles, EveryKeyOfTheSourcesAndTheSeedHasAPhraseInEveryLanguage) {
  std::map<std::string, std::string> keys = KeysInSources();
  // The scan must see the shell's own keys, or it finds nothing at all.
  for (const char* known : {"clinician-message-title", "bluetooth-turn-on-alert", "location-access-alert"})
    EXPECT_TRUE(keys.contains(known)) << "the source scan missed " << known;
  keys.merge(KeysOfData());
  EXPECT_TRUE(keys.contains("Left Knee"));
  EXPECT_TRUE(keys.contains("Neck"));
  EXPECT_TRUE(keys.contains("Right Fingers"));
  for (const std::string& code : LANGUAGES) {
    const PhraseFile file = Load(code);
    for (const auto& [key, where] : keys)
      EXPECT_TRUE(file.phrases.contains(TranslationManager::ToLower(key)))
          << code << ".json has no phrase for \"" << key << "\" (asked for by " << where << ")";
  }
}

}  // namespace
}  // namespace OrvelConnect::testing
