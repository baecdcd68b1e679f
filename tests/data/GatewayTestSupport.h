#pragma once
// A running orvel-cloud with the seed and a clinician, a gateway pointed at it, and helpers that
// wait for the gateway's callbacks (they arrive on the cloud client's worker threads).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "data/FirebaseConnect.h"
#include "data/RecordJson.h"
#include "engine/Log.h"
#include "support/OrvelCloudServer.h"
#include "support/Waiter.h"

namespace OrvelConnect {

class GatewayTest : public ::testing::Test {
 protected:
  static constexpr const char* CLINICIAN_EMAIL = "clara@clinic.example";
  static constexpr const char* CLINICIAN_PASSWORD = "clinic-pass-1";

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(server.Seed()) << server.LogText();
    ASSERT_TRUE(server.CreateClinician(CLINICIAN_EMAIL, CLINICIAN_PASSWORD));
    gateway = MakeGateway();
  }

  void TearDown() override {
    gateway.reset();
    platform::CloudApp::DisposeAll();
    server.Stop();
  }

  std::unique_ptr<FirebaseConnect> MakeGateway() {
    auto made = std::make_unique<FirebaseConnect>(server.Config());
    made->signInCallback = [this] { signedIn.Put(true); };
    made->signOutCallback = [this] { signedOut.Put(true); };
    made->signInFailCallback = [this](SignInFaults fault) { failures.Put(fault); };
    return made;
  }

  // Signs the gateway in and waits for the state change.
  std::string SignIn(const std::string& email, const std::string& password) {
    const size_t before = signedIn.size();
    gateway->SignIn(email, password);
    EXPECT_TRUE(signedIn.Wait(before + 1)) << "no sign-in for " << email;
    return gateway->userId();
  }

  std::string SignInClinician() { return SignIn(CLINICIAN_EMAIL, CLINICIAN_PASSWORD); }

  // Registers a client through the gateway; answers its uid and prescription key.
  std::pair<std::string, std::string> Register(const std::string& username, const std::string& first,
                                               const std::string& last) {
    orveltest::Inbox<std::pair<std::string, std::string>> done;
    gateway->AddNewClient(
        username, first, last, 30, UnixTimeNow() + 86400 * 365,
        [&done](std::string uid, std::string key, Prescription) {
          done.Put({uid, key});
        },
        [](std::string message) { ADD_FAILURE() << "registration failed: " << message; });
    EXPECT_TRUE(done.Wait());
    return done.size() ? done[0] : std::make_pair(std::string(), std::string());
  }

  // The administrator's view of a node (nothing when absent).
  std::optional<Json> Node(const std::string& encodedPath) {
    std::optional<std::string> body = server.AdminGet(encodedPath);
    if (!body) return std::nullopt;
    Json json = Json::parse(*body, nullptr, false);
    if (json.is_null() || json.is_discarded()) return std::nullopt;
    return json;
  }

  void AdminPut(const std::string& encodedPath, const std::string& json) {
    ASSERT_TRUE(server.AdminPut(encodedPath, json)) << encodedPath;
  }

  // Waits until every write the gateway made has reached the server.
  void Flush() {
    auto app = platform::CloudApp::Find(platform::CloudApp::DEFAULT_NAME);
    ASSERT_TRUE(app);
    ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending() == 0; }));
  }

  orveltest::OrvelCloudServer server;
  std::unique_ptr<FirebaseConnect> gateway;
  orveltest::Inbox<bool> signedIn;
  orveltest::Inbox<bool> signedOut;
  orveltest::Inbox<SignInFaults> failures;
  orveltest::Inbox<bool> stateEvents;  // outlives the gateway's threads
};

}  // namespace OrvelConnect
