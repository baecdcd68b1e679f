#pragma once
// The phrase dictionary of the chosen language: loads "<assets>/Translations/<code>.json", answers
// look-ups by key without regard to letter case, and tells subscribed labels after each load.
// The chosen code is kept in the engine setting "lang" ("en" when absent). A file that is missing
// or does not parse leaves the phrases loaded before. Main thread only.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Behaviour.h"
#include "engine/ui/UiTypes.h"

namespace OrvelConnect {

class TranslationManager : public engine::Behaviour {
 public:
  static constexpr std::string_view LANGUAGE_SETTING = "lang";
  static constexpr std::string_view DEFAULT_LANGUAGE = "en";
  static constexpr std::string_view TRANSLATIONS_FOLDER = "/Translations/";

  static TranslationManager* instance;

  // The manager on its own object kept across scene changes.
  static TranslationManager* Create();

  // The app's read-only asset folder: $ORVEL_ASSET_DIR, else an installed program's
  // <prefix>/share/orvel, else the folder the app was built with.
  static std::string AssetFolder();
  // Replaces the asset folder for this process (an empty text goes back to the default).
  static void SetAssetFolder(std::string folder);
  // Language codes are short names of letters, digits, '-' and '_' (such as "en", "pt-BR");
  // anything else is refused before it becomes part of a path.
  static bool IsValidLanguageCode(std::string_view langCode);
  static std::string ToLower(std::string_view text);

  // Lower-cased key → phrase; absent until the first load has completed.
  std::optional<std::map<std::string, std::string, std::less<>>> phrases;
  // Raised after each completed load.
  engine::UiEvent<> translationAvailable;

  // Loads that language's phrase file; returns whether it was loaded.
  bool LoadLanguage(const std::string& langCode);
  // Stores the code under "lang", then loads it.
  bool SelectLanguage(const std::string& langCode);
  // The phrase of the key in lower case; when there is none: the key if returnKeyIfNull, else "".
  std::string Translate(std::string_view key, bool returnKeyIfNull = false) const;
  // The code of the phrases loaded last ("" before the first load).
  const std::string& loadedLanguage() const { return loadedLanguage_; }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  std::string loadedLanguage_;
};

}  // namespace OrvelConnect
