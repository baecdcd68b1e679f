#pragma once
// Shows the phrase of a key on the text label of its object, optionally as a format with one
// parameter ("{0}"), and follows language changes. Screens' layouts give their fixed labels a
// key through SetKey (or the `key` field before the first frame), so every text a user reads is
// a key of the phrase files. Main thread only.
#include <string>
#include <string_view>

#include "engine/Behaviour.h"
#include "engine/ui/Text.h"

namespace OrvelConnect {

class TranslationManager;

class TextTranslator : public engine::Behaviour {
 public:
  TextTranslator() = default;
  explicit TextTranslator(std::string initialKey, bool showKeyIfTranslationNull = false)
      : key(std::move(initialKey)), showKey(showKeyIfTranslationNull) {}

  // The label it drives; the object's own label when left empty. Without one it does nothing.
  engine::Text* text = nullptr;
  std::string key;
  bool hasParam = false;
  std::string x;
  bool showKey = false;

  // Key without a parameter.
  void SetKey(std::string newKey);
  // Key with its parameter; the phrase is a format holding "{0}".
  void SetKey(std::string newKey, std::string param);
  void SetKey(std::string newKey, const char* param) { SetKey(std::move(newKey), std::string(param)); }
  void SetKey(std::string newKey, bool showKeyIfTranslationNull);
  void ShowTranslation();
  void Clean();

  // The phrase formatted with one argument: every "{0}" becomes the argument, "{{" and "}}"
  // become single braces.
  static std::string Format(std::string_view phrase, std::string_view argument);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  void Subscribe();
  void Unsubscribe();

  TranslationManager* subscribedTo_ = nullptr;
  int listenerId_ = 0;
};

}  // namespace OrvelConnect
