/*
 * Checks that CloudConfig::Apply lays a JSON object over the built-in defaults, and that a refused
 * object changes nothing.
 */
#include "platform/cloud/CloudConfig.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CloudConfigTest, ConfigurationFilesOverrideTheLoopbackDefaults) {
  CloudConfig config;
  EXPECT_EQ(config.cloudDatabaseUrl, "http://127.0.0.1:8642/db");
  EXPECT_EQ(config.clientAccountPassword.size(), 11u);

  std::string error;
  // An unknown key does not make Apply fail, and a setting the object leaves out, such as authUrl,
  // keeps its default.
  ASSERT_TRUE(config.Apply(
      nlohmann::json::parse(R"({"cloudDatabaseUrl":"https://db.example/db","clientEmailDomain":"c.example",)"
                            R"("retryMaxSeconds":3,"unknownSetting":true})"),
      &error))
      << error;
  EXPECT_EQ(config.cloudDatabaseUrl, "https://db.example/db");
  EXPECT_EQ(config.clientEmailDomain, "c.example");
  EXPECT_EQ(config.retryMaxSeconds, 3.0);
  EXPECT_EQ(config.authUrl, CloudConfig().authUrl);

  struct Case {
    const char* json;
    const char* key;
  };
  // In the second case apiKey is valid and comes before the bad readTimeoutSeconds, so storing
  // settings as they are read would leave "k" behind and fail the comparison with before.
  const Case refused[] = {
      {R"({"storageUrl":5})", "storageUrl"},
      {R"({"apiKey":"k","readTimeoutSeconds":"long"})", "readTimeoutSeconds"},
      {R"(["not","an","object"])", "object"},
      {R"({"pictureCacheMegabytes":-1})", "pictureCacheMegabytes"},
  };
  for (const Case& c : refused) {
    const CloudConfig before = config;
    EXPECT_FALSE(config.Apply(nlohmann::json::parse(c.json), &error)) << c.json;
    EXPECT_NE(error.find(c.key), std::string::npos) << error;
    EXPECT_EQ(config, before) << c.json;  // nothing half-applied
  }
}

}  // namespace
}  // namespace platform
