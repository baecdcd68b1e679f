#pragma once
// A label that says how many played rounds of the signed-in account still wait to be sent
// ("3 results waiting to be sent"), or that the device's storage refuses them, and shows nothing
// while nothing waits. Polls the account manager each frame; it sits on a label's object and
// uses (or adds) the label's TextTranslator. Main thread only.
#include <cstddef>

#include "engine/Behaviour.h"

namespace OrvelConnect {

class TextTranslator;

class ResultsWaitingLabel : public engine::Behaviour {
 public:
  void Update() override;

  // The phrase key and its parameter for `waiting` rounds ("" when there is nothing to say).
  struct Phrase {
    const char* key;
    std::size_t count;
  };
  static Phrase For(std::size_t waiting, bool storageFailing);

 private:
  std::size_t shownCount = static_cast<std::size_t>(-1);
  bool shownFailing = false;
};

}  // namespace OrvelConnect
