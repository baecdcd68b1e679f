/*
 * Keeps one text label showing the phrase of its key. Start and SetKey subscribe to the current
 * TranslationManager and write the label; after that, the manager's event calls ShowTranslation
 * again when another language has loaded. The listener captures this object, so OnDestroy has to
 * remove it.
 */
#include "shell/TextTranslator.h"

#include <utility>

#include "engine/GameObject.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

void TextTranslator::Awake() {
  if (!text) text = gameObject()->GetComponent<engine::Text>();
}

void TextTranslator::Start() {
  Subscribe();
  ShowTranslation();
}

void TextTranslator::OnDestroy() { Unsubscribe(); }

void TextTranslator::SetKey(std::string newKey) {
  x.clear();
  key = std::move(newKey);
  hasParam = false;
  Subscribe();
  ShowTranslation();
}

void TextTranslator::SetKey(std::string newKey, std::string param) {
  x = std::move(param);
  key = std::move(newKey);
  hasParam = true;
  Subscribe();
  ShowTranslation();
}

void TextTranslator::SetKey(std::string newKey, bool showKeyIfTranslationNull) {
  showKey = showKeyIfTranslationNull;
  SetKey(std::move(newKey));
}

void TextTranslator::Subscribe() {
  TranslationManager* manager = TranslationManager::instance;
  // Start and SetKey both come through here, so an unchanged manager must not gain a second
  // listener.
  if (manager == subscribedTo_) return;
  Unsubscribe();
  if (!manager) return;
  subscribedTo_ = manager;
  listenerId_ = manager->translationAvailable.AddListener([this] { ShowTranslation(); });
}

void TextTranslator::Unsubscribe() {
  // Only a manager that still exists is told; a destroyed one took its listeners with it.
  if (subscribedTo_ && subscribedTo_ == TranslationManager::instance)
    subscribedTo_->translationAvailable.RemoveListener(listenerId_);
  subscribedTo_ = nullptr;
  listenerId_ = 0;
}

void TextTranslator::ShowTranslation() {
  if (!text || !engine::UiBehaviour::IsAlive(text)) return;
  const std::string phrase =
      TranslationManager::instance ? TranslationManager::instance->Translate(key, false) : "";
  // An empty phrase counts as not found; without showKey the label then keeps its present text.
  if (!phrase.empty()) {
    text->text = hasParam ? Format(phrase, x) : phrase;
  } else if (showKey) {
    text->text = key;
  }
}

void TextTranslator::Clean() {
  if (text) text->text.clear();
}

std::string TextTranslator::Format(std::string_view phrase, std::string_view argument) {
  std::string out;
  out.reserve(phrase.size() + argument.size());
  for (std::size_t i = 0; i < phrase.size(); ++i) {
    if (phrase.compare(i, 3, "{0}") == 0) {
      out += argument;
      // With the loop's own step this passes all three characters. The argument is not scanned
      // again, so braces inside it stay.
      i += 2;
    } else if (phrase.compare(i, 2, "{{") == 0 || phrase.compare(i, 2, "}}") == 0) {
      // "{{{0}}}" with "5" gives "{5}": a pair, the parameter, a pair.
      out += phrase[i];
      ++i;
    } else {
      out += phrase[i];
    }
  }
  return out;
}

}  // namespace OrvelConnect
