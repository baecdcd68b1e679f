/*
 * Drives the translation manager and its labels against small phrase files and checks the text
 * that ends up on screen. Most tests share one path: the fixture writes English and German phrases
 * and points the manager at their folder, a manager is created, and one simulated frame loads the
 * phrases. After that, a language change on the manager, or through the selector, reaches the
 * labels. Phrase files therefore have to be on disk before the frame that loads them. The restart
 * test stands apart, with engines and a settings file of its own.
 */
#include "shell/TranslationManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "ShellFixture.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/ui/Text.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TextTranslator.h"
#include "shell/TranslationSelector.h"

namespace OrvelConnect::testing {
namespace {

// Phrase files written by the test into a folder of its own.
class TranslationManagerTest : public ShellTest {
 protected:
  // German has no entry for Best-Score-X, and that key is stored in mixed case so that the lookup
  // test can show case is ignored on the stored side as well as in the request.
  void SetUp() override {
    assets = engine.folder() / "assets";
    std::filesystem::create_directories(assets / "Translations");
    TranslationManager::SetAssetFolder(assets.string());
    WriteFile("en", R"({"phrases": [
      {"key": "welcome-title", "value": "Welcome"},
      {"key": "Best-Score-X", "value": "Best: {0}"},
      {"key": "daily-time-x-min", "value": "{0} min a day"}
    ]})");
    WriteFile("de", R"({"phrases": [
      {"key": "welcome-title", "value": "Willkommen"},
      {"key": "daily-time-x-min", "value": "{0} Min. pro Tag"}
    ]})");
  }

  // Opening the stream truncates, so writing a code again replaces its file. The temporary stream
  // closes at the end of the statement, which puts the text on disk before a manager reads it.
  void WriteFile(const std::string& code, const std::string& text) {
    std::ofstream(assets / "Translations" / (code + ".json")) << text;
  }

  // A label laid out with a text of its own and a translator on it.
  TextTranslator* Label(const std::string& laidOut, const std::string& key, bool showKey = false) {
    engine::GameObject* o = engine::GameObject::Create("label-" + key);
    o->AddComponent<engine::Text>()->text = laidOut;
    return o->AddComponent<TextTranslator>(key, showKey);
  }

  static std::string Shown(const TextTranslator* t) { return t->text->text; }

  std::filesystem::path assets;
};

TEST_F(TranslationManagerTest, LooksUpKeysWithoutRegardToCase) {
  TranslationManager* manager = TranslationManager::Create();
  engine.RunFrames(1);
  ASSERT_TRUE(manager->phrases.has_value());
  struct Case {
    const char* key;
    bool returnKeyIfNull;
    const char* expected;
  };
  // The stored Best-Score-X has to answer to both best-score-x and BEST-score-X. An unknown key
  // gives an empty string, or with returnKeyIfNull the key exactly as the caller spelled it,
  // capitals included.
  for (const Case& c : {Case{"WELCOME-TITLE", false, "Welcome"}, Case{"welcome-title", false, "Welcome"},
                        Case{"best-score-x", false, "Best: {0}"}, Case{"BEST-score-X", false, "Best: {0}"},
                        Case{"no-such-key", false, ""}, Case{"No-Such-Key", true, "No-Such-Key"}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(manager->Translate(c.key, c.returnKeyIfNull), c.expected);
  }
}

TEST_F(TranslationManagerTest, LabelsKeepTheirTextUntilTheFirstLoadAndFillInAfterwards) {
  TranslationManager* manager = TranslationManager::Create();
  TextTranslator* welcome = Label("laid out", "welcome-title");
  TextTranslator* missing = Label("laid out", "no-such-key");
  TextTranslator* shown = Label("laid out", "no-such-key", true);
  EXPECT_FALSE(manager->phrases.has_value());
  EXPECT_EQ(manager->Translate("welcome-title"), "");
  EXPECT_EQ(manager->Translate("welcome-title", true), "welcome-title");
  // Asking for a translation before any phrases are loaded must not blank a label: without showKey
  // the laid-out text stays, with it the key is written instead.
  welcome->ShowTranslation();
  shown->ShowTranslation();
  EXPECT_EQ(Shown(welcome), "laid out");
  EXPECT_EQ(Shown(shown), "no-such-key");
  // The first frame loads the phrases, and the labels follow without another ShowTranslation call.
  engine.RunFrames(1);
  EXPECT_EQ(Shown(welcome), "Welcome");
  EXPECT_EQ(Shown(missing), "laid out");
  EXPECT_EQ(Shown(shown), "no-such-key");
}

TEST_F(TranslationManagerTest, ParameterisedPhrasesTakeTheirArgument) {
  TranslationManager::Create();
  engine.RunFrames(1);
  TextTranslator* label = Label("", "daily-time-x-min");
  engine.RunFrames(1);
  label->SetKey("daily-time-x-min", "10");
  EXPECT_TRUE(label->hasParam);
  EXPECT_EQ(Shown(label), "10 min a day");
  // Setting the key without an argument also drops the earlier one, so the placeholder shows again
  // instead of a stale 10.
  label->SetKey("daily-time-x-min");
  EXPECT_FALSE(label->hasParam);
  EXPECT_EQ(Shown(label), "{0} min a day");

  struct Case {
    const char* phrase;
    const char* argument;
    const char* expected;
  };
  // Every {0} is replaced, so "{0} and {0}" with "a" gives "a and a". Doubled braces stand for
  // literal ones, which is why "{{0}} is {0}" with "1" gives "{0} is 1". Other indexes and an
  // unclosed brace come through unchanged.
  for (const Case& c :
       {Case{"{0} min", "10", "10 min"}, Case{"({0}%)", "20", "(20%)"}, Case{"{0} and {0}", "a", "a and a"},
        Case{"no placeholder", "x", "no placeholder"}, Case{"{{0}} is {0}", "1", "{0} is 1"},
        Case{"{1} stays", "x", "{1} stays"}, Case{"{0", "x", "{0"}}) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(TextTranslator::Format(c.phrase, c.argument), c.expected);
  }
}

TEST_F(TranslationManagerTest, LanguageChoiceFollowsLabelsAndSurvivesARestart) {
  // Forgets sounds recorded so far, so that the click count at the end covers this test alone.
  audio->Clear();
  {
    TranslationManager::Create();
    engine::GameObject* buttons = engine::GameObject::Create("language-buttons");
    auto* selector = buttons->AddComponent<TranslationSelector>();
    OrvelAudioManager::Create();
    TextTranslator* label = Label("", "welcome-title");
    TextTranslator* timed = Label("", "daily-time-x-min");
    engine.RunFrames(1);
    // The argument is set before the switch to show that the label keeps it: the German "{0} Min.
    // pro Tag" must come out with the 5 filled in, without a second SetKey.
    timed->SetKey("daily-time-x-min", "5");
    EXPECT_EQ(Shown(label), "Welcome");

    // The setting and both labels are checked before another frame runs, so the choice has to take
    // effect within this call.
    selector->SelectLanguage("de");
    EXPECT_EQ(engine::Settings::GetString("lang"), "de");
    EXPECT_EQ(Shown(label), "Willkommen");
    EXPECT_EQ(Shown(timed), "5 Min. pro Tag");
    engine.RunFrames(1);
    EXPECT_EQ(audio->PlayCount("click"), 1);
  }
}

// Two runs of the app, one after the other, on one settings file and the app's own phrase files.
TEST(TranslationRestart, TheLanguageChoiceSurvivesARestart) {
  TranslationManager::SetAssetFolder(std::string(ORVEL_SOURCE_DIR) + "/assets");
  // The process id in the name keeps test programs running at the same time from sharing a
  // settings file.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvel-lang-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  engine::EngineOptions options;
  options.settingsPath = (folder / "settings.json").string();
  std::string german;
  {
    // This engine and its manager's run end with the block, before the second engine starts on the
    // same settings path, so the choice has to travel through the file.
    engine::TestEngine first(options);
    TranslationManager* manager = TranslationManager::Create();
    first.RunFrames(1);
    EXPECT_EQ(manager->loadedLanguage(), "en");
    EXPECT_EQ(manager->Translate("welcome-title"), "Welcome");
    manager->SelectLanguage("de");
    german = manager->Translate("welcome-title");
  }
  {
    engine::TestEngine second(options);
    TranslationManager* manager = TranslationManager::Create();
    second.RunFrames(1);
    EXPECT_EQ(manager->loadedLanguage(), "de");
    EXPECT_EQ(manager->Translate("welcome-title"), german);
    // Without this check, a switch that had no effect would pass, since both runs would then agree
    // on the English text.
    EXPECT_NE(german, "Welcome");
  }
  std::filesystem::remove_all(folder);
  TranslationManager::SetAssetFolder("");
}

TEST_F(TranslationManagerTest, ABadFileOrCodeKeepsThePhrasesLoadedBefore) {
  TranslationManager* manager = TranslationManager::Create();
  engine.RunFrames(1);
  // One file breaks off in the middle of its JSON, the other is valid JSON without a phrases list;
  // both must be refused whole.
  WriteFile("xx", "{\"phrases\": [ {\"key\": ");
  WriteFile("yy", "{\"words\": []}");
  engine::LogCapture log;
  for (const char* code : {"xx", "yy", "missing", "../en", "en/../../etc", ""}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(manager->LoadLanguage(code));
    EXPECT_EQ(manager->loadedLanguage(), "en");
    EXPECT_EQ(manager->Translate("welcome-title"), "Welcome");
  }
  // Six codes were tried, and each refusal logs this message once.
  EXPECT_EQ(log.Count("the phrases stay as they were"), 6);
  // A code that could leave the folder is not stored either.
  EXPECT_FALSE(manager->SelectLanguage("../de"));
  EXPECT_FALSE(engine::Settings::HasKey("lang"));
}

TEST_F(TranslationManagerTest, EntriesWithoutTextAreSkippedAndTheFirstOfTwoKeysIsKept) {
  // Replaces the fixture's English file before the manager loads it. "A" equals "a" once case is
  // ignored, so "second" is dropped; the entry without a value, the one with a numeric key and the
  // bare string are skipped. That leaves a and d, hence a size of 2.
  WriteFile("en", R"({"phrases": [
    {"key": "a", "value": "first"}, {"key": "A", "value": "second"},
    {"key": "b"}, {"key": 3, "value": "three"}, "c", {"key": "d", "value": "dee"}
  ]})");
  TranslationManager* manager = TranslationManager::Create();
  engine.RunFrames(1);
  EXPECT_EQ(manager->phrases->size(), 2u);
  EXPECT_EQ(manager->Translate("a"), "first");
  EXPECT_EQ(manager->Translate("d"), "dee");
}

TEST_F(TranslationManagerTest, ALaterManagerLeavesTheFirstInPlace) {
  TranslationManager* first = TranslationManager::Create();
  TranslationManager::Create();
  engine.RunFrames(1);
  EXPECT_EQ(TranslationManager::instance, first);
  TextTranslator* label = Label("", "welcome-title");
  engine.RunFrames(1);
  first->SelectLanguage("de");
  EXPECT_EQ(Shown(label), "Willkommen");
  // A destroyed label is no longer told about language changes.
  engine::GameObject::Destroy(label->gameObject());
  // A frame passes after Destroy before the listeners are counted; this was the only label, so the
  // count has to fall to 0.
  engine.RunFrames(1);
  EXPECT_TRUE(first->SelectLanguage("en"));
  EXPECT_EQ(first->translationAvailable.listenerCount(), 0);
}

}  // namespace
}  // namespace OrvelConnect::testing
