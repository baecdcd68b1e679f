// The main() of every test program: before any test runs, HOME and the XDG folders point into a
// fresh folder of this process's own, so nothing a test does (device id, the queue of unsent
// results, settings, logs, the app's configuration) lands in the home of the person running the
// tests. The folder is removed when the program ends.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The temporary home of this test program, for the copies of it a death test starts.
constexpr const char* HOME_VARIABLE = "ORVEL_TEST_HOME";

std::filesystem::path MakeHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvel-test-home-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return pattern;
}

// Points HOME and every XDG base folder into `home`; each one exists, as on a real desktop.
void UseHome(const std::filesystem::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  const struct {
    const char* variable;
    const char* folder;
  } kFolders[] = {{"XDG_CONFIG_HOME", ".config"},
                  {"XDG_DATA_HOME", ".local/share"},
                  {"XDG_STATE_HOME", ".local/state"},
                  {"XDG_CACHE_HOME", ".cache"},
                  {"XDG_RUNTIME_DIR", "run"}};
  for (const auto& [variable, folder] : kFolders) {
    const auto path = home / folder;
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    ::setenv(variable, path.c_str(), 1);
  }
  std::error_code ignored;
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A death test of the "threadsafe" style runs this program again for its child, which ends
  // without returning here: it keeps the home its parent made (and leaves it for the parent to
  // remove).
  if (const char* inherited = std::getenv(HOME_VARIABLE); inherited != nullptr && *inherited != '\0') {
    UseHome(inherited);
    return RUN_ALL_TESTS();
  }
  const auto home = MakeHome();
  if (home.empty()) {
    std::perror("test: no temporary home folder");
    return 1;
  }
  ::setenv(HOME_VARIABLE, home.c_str(), 1);
  UseHome(home);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
