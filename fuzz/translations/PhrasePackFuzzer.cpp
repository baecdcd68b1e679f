// Arbitrary bytes as a language's phrase file. The manager reads phrase files from its asset
// folder, so each input is written as the file of one language in a private temporary folder.
// A load that fails keeps the phrases before it; one that succeeds answers every key it kept.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Log.h"
#include "shell/TranslationManager.h"

namespace {

using OrvelConnect::TranslationManager;

const std::string& PackPath() {
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "orvel-phrase-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    std::filesystem::create_directories(folder + std::string(TranslationManager::TRANSLATIONS_FOLDER));
    TranslationManager::SetAssetFolder(folder);
    engine::Log::SetConsole(false);
    std::atexit([] { std::filesystem::remove_all(TranslationManager::AssetFolder()); });
    return folder + std::string(TranslationManager::TRANSLATIONS_FOLDER) + "fz.json";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = PackPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  TranslationManager manager;
  manager.phrases.emplace();
  manager.phrases->emplace("before", "kept");
  int raised = 0;
  manager.translationAvailable.AddListener([&] { ++raised; });

  const bool loaded = manager.LoadLanguage("fz");
  if (!loaded) {
    if (raised != 0 || manager.Translate("before") != "kept" || !manager.loadedLanguage().empty())
      std::abort();
    return 0;
  }
  if (raised != 1 || manager.loadedLanguage() != "fz") std::abort();
  for (const auto& [key, value] : *manager.phrases) {
    if (key != TranslationManager::ToLower(key)) std::abort();
    if (manager.Translate(key) != value) std::abort();
  }
  return 0;
}
