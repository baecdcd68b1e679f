/*
 * Reads the phrase file of one language into a map and answers look-ups from it. Start loads the
 * language stored in the settings; SelectLanguage stores a new code and loads it. LoadLanguage
 * fills a separate map and swaps it in only after going through the whole file, then raises
 * translationAvailable so that labels ask Translate again.
 */
#include "shell/TranslationManager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "cloudcommon/AsciiText.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Settings.h"

#ifndef ORVEL_ASSET_DIR
// Used when the build sets no folder; being relative, it is resolved against the working
// directory.
#define ORVEL_ASSET_DIR "assets"
#endif

namespace OrvelConnect {

TranslationManager* TranslationManager::instance = nullptr;

namespace {

constexpr std::size_t MAX_LANGUAGE_CODE = 16;
// A phrase file is a few hundred short texts; anything far larger is not one.
constexpr std::streamoff MAX_PHRASE_FILE_BYTES = 4 * 1024 * 1024;

// A function-local static is made on first use, so the folder can be set at any point of start-up.
// Empty means no override.
std::string& AssetFolderOverride() {
  static std::string folder;
  return folder;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure. The size is tested before reading, so an oversized file is not
  // taken into memory; exactly 4 MiB still passes.
  if (size < 0 || size > MAX_PHRASE_FILE_BYTES) return std::nullopt;
  in.seekg(0, std::ios::beg);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return std::nullopt;
  return text.str();
}

}  // namespace

TranslationManager* TranslationManager::Create() {
  engine::GameObject* object = engine::GameObject::Create("TranslationManager");
  engine::GameObject::DontDestroyOnLoad(object);
  return object->AddComponent<TranslationManager>();
}

// An installed program's assets: <prefix>/share/orvel beside <prefix>/bin; empty when the
// running program has none there (as in the build tree).
static std::string InstalledAssetFolder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  // A program at /usr/bin/app gives /usr/share/orvel, which counts only if it holds a Translations
  // folder.
  const std::filesystem::path folder = program.parent_path().parent_path() / "share" / "orvel";
  return std::filesystem::is_directory(folder / "Translations", ec) ? folder.string() : "";
}

std::string TranslationManager::AssetFolder() {
  if (!AssetFolderOverride().empty()) return AssetFolderOverride();
  if (const char* env = std::getenv("ORVEL_ASSET_DIR"); env && *env) return env;
  // Looked up once per process, while the override and the environment are read on every call and
  // come first.
  static const std::string installed = InstalledAssetFolder();
  return installed.empty() ? ORVEL_ASSET_DIR : installed;
}

void TranslationManager::SetAssetFolder(std::string folder) { AssetFolderOverride() = std::move(folder); }

bool TranslationManager::IsValidLanguageCode(std::string_view langCode) {
  if (langCode.empty() || langCode.size() > MAX_LANGUAGE_CODE) return false;
  // Neither '.' nor '/' passes, so "../en" is refused while "pt-BR" is accepted.
  for (char c : langCode) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string TranslationManager::ToLower(std::string_view text) {
  // Keys are ASCII; bytes of other UTF-8 characters stay as they are.
  return cloudcommon::AsciiLower(text);
}

void TranslationManager::Awake() {
  // A later manager is not destroyed; it stays, but its Start loads nothing while the first one
  // holds this place.
  if (!instance) instance = this;
  if (instance == this && !gameObject()->parent()) engine::GameObject::DontDestroyOnLoad(gameObject());
}

void TranslationManager::Start() {
  if (instance != this) return;
  LoadLanguage(engine::Settings::GetString(LANGUAGE_SETTING, DEFAULT_LANGUAGE));
}

void TranslationManager::OnDestroy() {
  // TextTranslator compares its manager with instance before it removes a listener, so a destroyed
  // manager must not stay here.
  if (instance == this) instance = nullptr;
}

bool TranslationManager::LoadLanguage(const std::string& langCode) {
  if (!IsValidLanguageCode(langCode)) {
    engine::Log::Error("Translations: refused the language code \"" + langCode.substr(0, MAX_LANGUAGE_CODE) +
                       "\"; the phrases stay as they were");
    return false;
  }
  const std::string path = AssetFolder() + std::string(TRANSLATIONS_FOLDER) + langCode + ".json";
  std::optional<std::string> text = ReadFile(path);
  if (!text) {
    engine::Log::Error("Translations: could not read " + path + "; the phrases stay as they were");
    return false;
  }
  // The last argument turns exceptions off, so broken text gives a discarded value instead.
  nlohmann::json pack = nlohmann::json::parse(*text, nullptr, false);
  // The order of the tests matters: operator[] on a non-const object would add a missing key, so
  // contains comes first.
  if (pack.is_discarded() || !pack.is_object() || !pack.contains("phrases") || !pack["phrases"].is_array()) {
    engine::Log::Error("Translations: " + path + " is not a phrase pack; the phrases stay as they were");
    return false;
  }
  std::map<std::string, std::string, std::less<>> loaded;
  for (const nlohmann::json& phrase : pack["phrases"]) {
    if (!phrase.is_object() || !phrase.contains("key") || !phrase["key"].is_string() ||
        !phrase.contains("value") || !phrase["value"].is_string()) {
      engine::Log::Warning("Translations: skipped an entry of " + path + " without a text key and value");
      continue;
    }
    std::string key = ToLower(phrase["key"].get<std::string>());
    // emplace leaves an existing entry alone. Keys are lowered before this, so "Title" and "title"
    // count as the same key.
    if (!loaded.emplace(key, phrase["value"].get<std::string>()).second)
      engine::Log::Warning("Translations: " + path + " holds the key \"" + key +
                           "\" twice; the first is kept");
  }
  phrases = std::move(loaded);
  loadedLanguage_ = langCode;
  // Raised last, because listeners call Translate at once and must find the new phrases in place.
  translationAvailable.Invoke();
  return true;
}

bool TranslationManager::SelectLanguage(const std::string& langCode) {
  // Tested before storing, so a refused code does not replace the stored one. A valid code stays
  // stored even when its file cannot be loaded; the result tells only about the load.
  if (!IsValidLanguageCode(langCode)) {
    engine::Log::Error("Translations: refused the language code \"" + langCode.substr(0, MAX_LANGUAGE_CODE) +
                       "\"");
    return false;
  }
  engine::Settings::SetString(LANGUAGE_SETTING, langCode);
  engine::Settings::Save();
  return LoadLanguage(langCode);
}

std::string TranslationManager::Translate(std::string_view key, bool returnKeyIfNull) const {
  if (phrases) {
    auto it = phrases->find(ToLower(key));
    if (it != phrases->end()) return it->second;
  }
  return returnKeyIfNull ? std::string(key) : std::string();
}

}  // namespace OrvelConnect
