// Behind a reverse proxy every request comes from the proxy: with the proxy trusted
// (--trusted-proxy), X-Forwarded-For names the client for throttling, the log and the address
// echo; from anyone else the header counts for nothing.

#include "CloudFixture.h"
#include "TrustedProxies.h"

namespace orvelcloud::testing {
namespace {

TEST(TrustedProxiesTest, TheClientIsTheNearestHopNoTrustedProxyVouchesFor) {
  struct Case {
    const char* what;
    // An empty list must parse and trust nobody, so the peer itself is the client.
    const char* trusted;
    const char* peer;
    // One element per header line, each a comma list, so the nearest hop is the last item of the
    // last line. {} is no header and {""} an empty one; both fall back to the peer.
    std::vector<std::string> forwardedFor;
    const char* client;
  };
  const Case cases[] = {
      {"no proxy is trusted by default", "", "10.0.0.5", {"203.0.113.7"}, "10.0.0.5"},
      {"a trusted proxy names its client", "10.0.0.5", "10.0.0.5", {"203.0.113.7"}, "203.0.113.7"},
      {"anyone else's header is ignored", "10.0.0.5", "198.51.100.9", {"203.0.113.7"}, "198.51.100.9"},
      {"what the client wrote itself is passed over",
       "10.0.0.5",
       "10.0.0.5",
       {"6.6.6.6, 203.0.113.7"},
       "203.0.113.7"},
      {"a chain of trusted proxies",
       "10.0.0.0/8",
       "10.0.0.5",
       {"6.6.6.6, 203.0.113.7, 10.2.0.1"},
       "203.0.113.7"},
      {"several header lines, in order", "10.0.0.5", "10.0.0.5", {"6.6.6.6", "203.0.113.7"}, "203.0.113.7"},
      {"every hop trusted", "10.0.0.0/8", "10.0.0.5", {"10.9.9.9, 10.0.0.8"}, "10.9.9.9"},
      {"no header", "10.0.0.5", "10.0.0.5", {}, "10.0.0.5"},
      {"an empty header", "10.0.0.5", "10.0.0.5", {""}, "10.0.0.5"},
      {"no address next to the proxy", "10.0.0.5", "10.0.0.5", {"203.0.113.7, junk"}, "10.0.0.5"},
      {"no address beyond a trusted hop", "10.0.0.0/8", "10.0.0.5", {"junk, 10.0.0.9"}, "10.0.0.9"},
      {"IPv6", "fd00::/8", "fd00::1", {"2001:db8::7"}, "2001:db8::7"},
      {"IPv6 in brackets", "fd00::/8", "fd00::1", {"[2001:db8::7]"}, "2001:db8::7"},
      {"an IPv4 peer on a dual-stack socket", "10.0.0.5", "::ffff:10.0.0.5", {"203.0.113.7"}, "203.0.113.7"},
      {"a network's edge", "10.1.0.0/16", "10.2.0.1", {"203.0.113.7"}, "10.2.0.1"},
      {"one of several", "192.0.2.1, 10.0.0.5", "10.0.0.5", {"203.0.113.7"}, "203.0.113.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const auto proxies = TrustedProxies::Parse(c.trusted, error);
    // Must be fatal, because the next line dereferences the result.
    ASSERT_TRUE(proxies) << error;
    EXPECT_EQ(proxies->ClientAddress(c.peer, c.forwardedFor), c.client);
  }
}

TEST(TrustedProxiesTest, AnEntryThatIsNoAddressOrNetworkIsRefused) {
  for (const char* list :
       {"10.0.0.300", "10.0.0.0/33", "proxy.example", "::/129", "10.0.0.1/x", "10.0.0.1/", "10.0.0.1,nope"}) {
    std::string error;
    EXPECT_FALSE(TrustedProxies::Parse(list, error)) << list;
    EXPECT_NE(error.find("--trusted-proxy"), std::string::npos) << error;
  }
}

class TrustedProxyServerTest : public LogCapturingCloudFixture {
 protected:
  // A sign-up (its code, or "" when it went through) and the address echo, as forwarded for
  // `client`.
  std::string SignUpFor(const std::string& client, const std::string& email) {
    auto reply =
        Client().Post("/auth/v1/accounts:signUp?key=k", {{"X-Forwarded-For", client}},
                      Json{{"email", email}, {"password", "secret-pass"}}.dump(), "application/json");
    if (!reply) return "no answer";
    if (reply->status == 200) return "";
    // An error without a message becomes "?", so it cannot be mistaken for the "" of success.
    return Json::parse(reply->body, nullptr, false)["error"].value("message", "?");
  }
  std::string EchoFor(const std::string& client) {
    auto reply = Client().Get("/ip", {{"X-Forwarded-For", client}});
    return reply ? reply->body : "no answer";
  }
};

TEST_F(TrustedProxyServerTest, ThrottlingTheEchoAndTheLogCountTheForwardedClientOnlyBehindATrustedProxy) {
  RestartWith([](ServerSettings& settings) {
    // With one sign-up allowed per address, the second one shows which address the server counted.
    settings.signUpsPerHour = 1;
    settings.logRequests = true;
    settings.trustedProxies = "127.0.0.1";
  });
  EXPECT_EQ(SignUpFor("203.0.113.7", "a1@example.org"), "");
  EXPECT_EQ(SignUpFor("198.51.100.9", "b1@example.org"), "") << "another device behind the same proxy";
  EXPECT_EQ(SignUpFor("203.0.113.7", "a2@example.org"), "TOO_MANY_ATTEMPTS_TRY_LATER");
  // A client cannot pass for another by writing the header itself: the proxy adds the real one.
  EXPECT_EQ(SignUpFor("192.0.2.55, 203.0.113.7", "a3@example.org"), "TOO_MANY_ATTEMPTS_TRY_LATER");
  EXPECT_EQ(EchoFor("203.0.113.7"), "203.0.113.7");
  // The log is read only after the server has been stopped, not while it is still serving.
  mServer->Stop();
  const std::string log = mLog.str();
  EXPECT_NE(log.find("203.0.113.7 POST /auth/v1/accounts:signUp 200"), std::string::npos) << log;
  EXPECT_NE(log.find("198.51.100.9 POST /auth/v1/accounts:signUp 200"), std::string::npos) << log;

  // Not trusted: the header is the client's own word and changes nothing.
  RestartWith([](ServerSettings& settings) { settings.trustedProxies.clear(); });
  EXPECT_EQ(EchoFor("203.0.113.7"), "127.0.0.1");
  // These two name different clients, yet the second is refused because both count against
  // 127.0.0.1. The first passes since the earlier sign-ups were counted on their forwarded
  // addresses.
  EXPECT_EQ(SignUpFor("192.0.2.1", "c1@example.org"), "");
  EXPECT_EQ(SignUpFor("192.0.2.2", "c2@example.org"), "TOO_MANY_ATTEMPTS_TRY_LATER");
}

}  // namespace
}  // namespace orvelcloud::testing
