#pragma once
// Behind the language buttons: each button passes its own language code. Main thread only.
#include <string>

#include "engine/Behaviour.h"

namespace OrvelConnect {

class TranslationSelector : public engine::Behaviour {
 public:
  void SelectLanguage(const std::string& langCode);
};

}  // namespace OrvelConnect
