/*
 * Passes a button's language code to the translation manager, or logs a warning when there is
 * none, and plays the click either way.
 */
#include "shell/TranslationSelector.h"

#include "engine/Log.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

void TranslationSelector::SelectLanguage(const std::string& langCode) {
  if (TranslationManager::instance)
    TranslationManager::instance->SelectLanguage(langCode);
  else
    engine::Log::Warning("TranslationSelector: no translation manager to change the language");
  OrvelAudioManager::Click();
}

}  // namespace OrvelConnect
