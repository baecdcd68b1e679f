/*
 * Polls the account manager each frame and passes a phrase key and count to the label's
 * translator, but only when the count or the storage state has changed.
 */
#include "shell/ResultsWaitingLabel.h"

#include <string>

#include "data/NetworkManager.h"
#include "engine/GameObject.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

// Failing storage is reported first, even with nothing waiting. Otherwise 0 gives an empty key, 1
// the singular and 2 the plural.
ResultsWaitingLabel::Phrase ResultsWaitingLabel::For(std::size_t waiting, bool storageFailing) {
  if (storageFailing) return {"results-not-stored", waiting};
  if (waiting == 0) return {"", 0};
  return {waiting == 1 ? "result-waiting" : "results-waiting", waiting};
}

void ResultsWaitingLabel::Update() {
  NetworkManager* accounts = NetworkManager::instance;
  const std::size_t waiting = accounts ? accounts->ResultsWaiting() : 0;
  const bool failing = accounts && accounts->StorageFailing();
  // The initial count is the largest size_t, so the first frame gets past this check even with
  // nothing waiting.
  if (waiting == shownCount && failing == shownFailing) return;
  shownCount = waiting;
  shownFailing = failing;
  const Phrase phrase = For(waiting, failing);
  auto* label = gameObject()->GetComponent<TextTranslator>();
  if (!label && phrase.key[0] == '\0') return;
  if (!label) label = gameObject()->AddComponent<TextTranslator>();
  if (phrase.key[0] == '\0') {
    label->key.clear();
    label->hasParam = false;
    if (label->text) label->text->text.clear();
    return;
  }
  label->SetKey(phrase.key, std::to_string(phrase.count));
}

}  // namespace OrvelConnect
