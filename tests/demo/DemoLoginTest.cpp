// The demo clinician's sign-in: the file ./run.sh writes, or the two environment variables.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/Demo.h"

namespace {

namespace fs = std::filesystem;

// Checks how the demo's sign-in is read from a text file and how the environment can take its
// place. Each test starts with both variables unset and an empty folder of its own, writes a login
// file there through Write, and compares the e-mail, password or error text that comes back. Tests
// that set variables rely on TearDown to clear them for the next one.
class DemoLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values from the shell that starts the tests would otherwise decide what FindDemoLogin
    // returns.
    unsetenv(app::DEMO_EMAIL_VARIABLE);
    unsetenv(app::DEMO_PASSWORD_VARIABLE);
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder = fs::temp_directory_path() / ("orvel-demo-login-" + std::to_string(getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    unsetenv(app::DEMO_EMAIL_VARIABLE);
    unsetenv(app::DEMO_PASSWORD_VARIABLE);
    fs::remove_all(folder);
  }
  std::string Write(const std::string& text) {
    const fs::path path = folder / "login.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // anyone reads it; a second call replaces the first text.
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path.string();
  }
  fs::path folder;
};

TEST_F(DemoLoginTest, TheFileGivesBothLinesWhateverTheirOrderAndSpacing) {
  struct Case {
    const char* text;
    const char* email;
    const char* password;
    const char* error;  // part of the reason when nothing is read
  };
  // Outer blanks and the carriage return go but inner ones stay ("p w"), only the first colon
  // separates ("x:y:z"), and an empty value counts as a missing line.
  const Case cases[] = {
      {"e-mail: a@b.example\npassword: s3cret\n", "a@b.example", "s3cret", nullptr},
      {"password:   p w \r\ne-mail:\ta@b.example  \r\n", "a@b.example", "p w", nullptr},
      {"# made by run.sh\ne-mail: a@b.example\nnote: x\npassword: x:y:z\n", "a@b.example", "x:y:z", nullptr},
      {"e-mail: a@b.example\n", nullptr, nullptr, "no \"password:\" line"},
      {"password: s3cret\n", nullptr, nullptr, "no \"e-mail:\" line"},
      {"e-mail:\npassword: s3cret\n", nullptr, nullptr, "no \"e-mail:\" line"},
      {"", nullptr, nullptr, "no \"e-mail:\" line"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<app::DemoLogin> login = app::ReadDemoLoginFile(Write(c.text), &error);
    // Failing cases hold null for e-mail and password, so those must not be compared here.
    if (c.error) {
      EXPECT_FALSE(login.has_value()) << c.text;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
      EXPECT_EQ(error.find("s3cret"), std::string::npos) << "the reason never shows the password";
    } else {
      ASSERT_TRUE(login.has_value()) << c.text << " -> " << error;
      EXPECT_EQ(login->email, c.email);
      EXPECT_EQ(login->password, c.password);
    }
  }
  std::string error;
  EXPECT_FALSE(app::ReadDemoLoginFile((folder / "absent.txt").string(), &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST_F(DemoLoginTest, TheEnvironmentWinsOnlyWhenBothVariablesAreSet) {
  const std::string file = Write("e-mail: file@b.example\npassword: from-file\n");
  std::string error;
  setenv(app::DEMO_EMAIL_VARIABLE, "env@b.example", 1);
  EXPECT_EQ(app::FindDemoLogin(file, &error)->email, "file@b.example")
      << "one variable alone is not a sign-in";
  setenv(app::DEMO_PASSWORD_VARIABLE, "from-env", 1);
  // With no file at this path, the sign-in can only come from the two variables.
  std::optional<app::DemoLogin> login = app::FindDemoLogin((folder / "absent.txt").string(), &error);
  ASSERT_TRUE(login.has_value()) << error;
  EXPECT_EQ(login->email, "env@b.example");
  EXPECT_EQ(login->password, "from-env");
}

}  // namespace
