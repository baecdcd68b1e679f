/*
 * Checks that complete event payloads are cut out of a text buffer, and that a signed-in account
 * gets a token and then a message posted to the server. The second test goes through the whole
 * client: listeners put what they receive into inboxes, and the test waits on those inboxes
 * because the answers arrive asynchronously.
 */
#include "platform/cloud/CloudMessaging.h"

#include "CloudTestSupport.h"

namespace platform {
namespace {

TEST(CloudMessagingEventsTest, EventPayloadsAreTakenWhole) {
  struct Case {
    std::string text;
    std::vector<std::string> payloads;
    std::string rest;
  };
  const Case cases[] = {
      {"data: {\"a\":1}\n\n", {"{\"a\":1}"}, ""},
      {": keep-alive\n\ndata: x\n\ndata: y", {"x"}, "data: y"},
      {"data: one\ndata: two\n\n", {"one\ntwo"}, ""},
      {"event: m\r\ndata:z\r\n\r\n", {"z"}, ""},
      {"data: half", {}, "data: half"},
  };
  for (const Case& c : cases) {
    // TakeEventPayloads removes what it consumes from its argument, so each case works on a copy.
    // For "data: x\n\ndata: y" it returns "x" and leaves "data: y", which has no closing blank
    // line yet.
    std::string buffer = c.text;
    EXPECT_EQ(TakeEventPayloads(buffer), c.payloads) << c.text;
    EXPECT_EQ(buffer, c.rest) << c.text;
  }
}

using CloudMessagingTest = CloudClientTest;

TEST_F(CloudMessagingTest, ASignedInAccountGetsATokenAndItsMessages) {
  auto app = App();
  orveltest::Inbox<std::string> tokens;
  orveltest::Inbox<std::map<std::string, std::string>> messages;
  // Both listeners are added before the account exists, so the first token cannot be missed.
  app->Messaging().AddTokenListener([&](const std::string& token) { tokens.Put(token); });
  app->Messaging().AddMessageListener(
      [&](const std::map<std::string, std::string>& data) { messages.Put(data); });
  const AuthOutcome created = Run(app->Auth(), true, "mia@example.org", "secret-pass");
  ASSERT_TRUE(created.error.ok());
  ASSERT_TRUE(tokens.Wait());
  EXPECT_FALSE(tokens[0].empty());
  EXPECT_EQ(app->Messaging().token(), tokens[0]);

  // The administrator may send to anyone; the stream may still be connecting, so send until
  // the first message arrives (bounded).
  const nlohmann::json body = {{"to", created.user->uid},
                               {"data", {{"type", "clinitian-message"}, {"message", "Well done"}}}};
  httplib::Client client(server.baseUrl());
  httplib::Headers headers{{"Authorization", "Bearer " + server.AdminToken()}};
  bool arrived = false;
  // At most 50 sends with a 200 ms wait each, about ten seconds. Several copies may arrive, so
  // only the first is examined.
  for (int attempt = 0; attempt < 50 && !arrived; ++attempt) {
    auto result = client.Post("/push/v1/send", headers, body.dump(), "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    arrived = messages.Wait(1, std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(arrived);
  EXPECT_EQ(messages[0].at("type"), "clinitian-message");
  EXPECT_EQ(messages[0].at("message"), "Well done");

  app->Auth().SignOut();
  EXPECT_TRUE(orveltest::Eventually([&] { return app->Messaging().token().empty(); }));
}

}  // namespace
}  // namespace platform
