/*
 * Starts a server before each test and takes it down afterwards, and turns the client's callback
 * calls into blocking ones. Run, Write and Read share one pattern: start the call with a callback
 * that fills an inbox, wait for it, then return what came. If nothing comes, the wait marks the
 * test as failed and a fallback value is returned.
 */
#pragma once
// A running orvel-cloud and helpers for the cloud client's tests.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/CloudApp.h"
#include "support/OrvelCloudServer.h"
#include "support/Waiter.h"

namespace platform {

class CloudClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
  }
  void TearDown() override {
    // Disposed before the server stops, so that the apps do not outlive the server they talk to.
    CloudApp::DisposeAll();
    server.Stop();
  }

  std::shared_ptr<CloudApp> App(const std::string& name = CloudApp::DEFAULT_NAME) {
    // Apps with different names in one test share the same clock object.
    return CloudApp::GetInstance(name, server.Config(), clock);
  }

  struct AuthOutcome {
    CloudError error;
    std::optional<CloudUser> user;
  };

  static AuthOutcome Run(CloudAuth& auth, bool create, const std::string& email,
                         const std::string& password) {
    orveltest::Inbox<AuthOutcome> done;
    auto callback = [&done](const CloudError& error, std::optional<CloudUser> user) {
      done.Put({error, std::move(user)});
    };
    if (create) {
      auth.CreateUserWithEmailAndPasswordAsync(email, password, callback);
    } else {
      auth.SignInWithEmailAndPasswordAsync(email, password, callback);
    }
    EXPECT_TRUE(done.Wait());
    return done.size() > 0 ? done[0] : AuthOutcome{};
  }

  // Takes the call as a function that receives the callback, so one helper can wait for sets,
  // removals or other writes.
  static CloudError Write(const std::function<void(DatabaseReference::WriteCallback)>& start) {
    orveltest::Inbox<CloudError> done;
    start([&done](const CloudError& error) { done.Put(error); });
    EXPECT_TRUE(done.Wait());
    return done.size() > 0 ? done[0] : CloudError::Make(CloudErrorKind::CANCELLED, "no answer");
  }

  static std::pair<CloudError, DataSnapshot> Read(const DatabaseReference& reference) {
    orveltest::Inbox<std::pair<CloudError, DataSnapshot>> done;
    reference.GetValueAsync([&done](const CloudError& error, DataSnapshot snapshot) {
      done.Put({error, snapshot});
    });
    EXPECT_TRUE(done.Wait());
    return done.size() > 0
               ? done[0]
               : std::make_pair(CloudError::Make(CloudErrorKind::CANCELLED, "no answer"), DataSnapshot());
  }

  orveltest::OrvelCloudServer server;
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
};

}  // namespace platform
