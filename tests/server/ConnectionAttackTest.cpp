// Attacks on the connection itself: oversized, compressed, malformed and slow requests, idle
// connections, streams taken by one account or address, password guessing and sign-up floods.
// Each gets its answer, and other clients are still served promptly.

#include "Admin.h"
#include "CloudFixture.h"
#include "RawClient.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvelcloud::testing {
namespace {

constexpr size_t kMaxBody = 64 * 1024;

class ConnectionAttackTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RestartWith([](ServerSettings& settings) {
      settings.maxBodyBytes = kMaxBody;
      settings.headerTimeoutSeconds = 1;
      settings.keepAliveSeconds = 1;
    });
  }

  void ExpectOthersServed(const std::string& after) {
    const auto start = std::chrono::steady_clock::now();
    const Reply probe = Send("GET", "/ip");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(probe.status, 200) << "after " << after;
    // A client held up by an attack waits for one of the server's deadlines, the shortest of
    // which is a second here; half of it tells that apart from a slow, busy machine.
    EXPECT_LT(took, std::chrono::milliseconds(500)) << "after " << after;
  }

  // A sign-in from one loopback address: the reply's status and error message ("" on success).
  std::string SignInFrom(const std::string& source, const std::string& email, const std::string& password) {
    std::string body;
    const int status = RawRequest(mPort, source, "POST", "/auth/v1/accounts:signInWithPassword?key=k",
                                  Json{{"email", email}, {"password", password}}.dump(), &body);
    if (status == 200) return "";
    const Json reply = Json::parse(body, nullptr, false);
    return std::to_string(status) + " " +
           (reply.is_object() ? reply["error"]["message"].get<std::string>() : body);
  }

  std::string StreamRequest(const std::string& token) {
    return "GET /push/v1/stream?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  }
  std::string PushToken(const Login& login) {
    return Send("POST", "/push/v1/register", "", login.idToken).body["token"];
  }
};

std::string Chunked(size_t total) {
  std::string chunks;
  const std::string piece(8192, 'x');
  for (size_t sent = 0; sent < total; sent += piece.size()) chunks += "2000\r\n" + piece + "\r\n";
  return chunks + "0\r\n\r\n";
}

TEST_F(ConnectionAttackTest, OversizedCompressedAndMalformedRequestsGetTheirAnswer) {
  struct Attack {
    const char* what;
    std::string request;
    int status;
  };
  const std::string post =
      "POST /auth/v1/accounts:signUp?key=k HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  const Attack attacks[] = {
      {"Content-Length over the limit", post + "Content-Length: 40000000\r\n\r\n", 413},
      {"chunked body over the limit", post + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(4 * kMaxBody),
       413},
      {"chunked database write over the limit",
       "PUT /db/devices/d.json HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           Chunked(4 * kMaxBody),
       400},
      {"gzip body (never inflated)",
       post + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x00", 415},
      {"a 9000-byte target", "GET /db/" + std::string(9000, 'a') + ".json HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"a 20 KiB head", "GET /ip HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(20000, 'p') + "\r\n\r\n",
       431},
      {"a malformed request line", "NONSENSE\r\n\r\n", 400},
      {"a malformed chunk", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"an unknown path", "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n", 404},
  };
  for (const Attack& attack : attacks) {
    RawConnection connection(mPort);
    ASSERT_TRUE(connection.connected());
    connection.Write(attack.request);  // the server may stop reading early: that is the point
    std::string body;
    EXPECT_EQ(connection.ReadAnswer(&body), attack.status) << attack.what << ": " << body;
    ExpectOthersServed(attack.what);
  }
}

TEST_F(ConnectionAttackTest, SlowAndIdleClientsAreClosedAtTheirDeadlineAndHoldNobodyUp) {
  std::vector<std::unique_ptr<RawConnection>> slow;
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 150; ++i) {
    slow.push_back(std::make_unique<RawConnection>(mPort));
    ASSERT_TRUE(slow.back()->Write("GET /ip HTTP/1.1\r\nHost: x\r\nX-Slow: "));
    idle.push_back(std::make_unique<RawConnection>(mPort));
  }
  // Once the server holds them all (it takes connections in the order they came), others are
  // served promptly while they stay.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (mServer->connections() < 300 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(mServer->connections(), 300u);
  for (int probe = 0; probe < 5; ++probe) ExpectOthersServed("300 slow and idle connections");
  // The head deadline and the idle deadline are a second each here.
  for (auto& connection : slow) EXPECT_TRUE(connection->ClosedWithin(5000)) << "a head that never ends";
  for (auto& connection : idle)
    EXPECT_TRUE(connection->ClosedWithin(5000)) << "a connection that sends nothing";
  // A connection that finished its head in time is served.
  RawConnection prompt(mPort);
  prompt.Write("GET /ip HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(prompt.ReadAnswer(), 200);
}

TEST_F(ConnectionAttackTest, PushStreamsAreSharedFairlyBetweenAccountsAndAddresses) {
  RestartWith([](ServerSettings& settings) {
    settings.maxStreams = 6;
    settings.maxStreamsPerAccount = 2;
    settings.maxStreamsPerAddress = 4;
  });
  const std::string a = PushToken(SignUp("a@example.org"));
  const std::string b = PushToken(SignUp("b@example.org"));
  const std::string c = PushToken(SignUp("c@example.org"));
  const std::string d = PushToken(SignUp("d@example.org"));
  struct Open {
    const char* what;
    const std::string& token;
    std::string source;
    int status;
  };
  const Open opens[] = {
      {"a's first", a, "127.0.0.1", 200},
      {"a's second", a, "127.0.0.1", 200},
      {"a's third: over the account's share", a, "127.0.0.2", 429},
      {"b's first", b, "127.0.0.1", 200},
      {"b's second", b, "127.0.0.1", 200},
      {"c from a full address", c, "127.0.0.1", 429},
      {"c from another address", c, "127.0.0.2", 200},
      {"c's second", c, "127.0.0.2", 200},
      {"d when every stream is taken", d, "127.0.0.3", 503},
  };
  std::vector<std::unique_ptr<RawConnection>> held;
  for (const Open& open : opens) {
    held.push_back(std::make_unique<RawConnection>(mPort, open.source));
    held.back()->Write(StreamRequest(open.token));
    const std::string head = held.back()->ReadUntil("\r\n\r\n");
    EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 " + std::to_string(open.status)) << open.what << ": " << head;
    ExpectOthersServed(open.what);
  }
  // When a stream's client goes away, its share is free again.
  held.front().reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (mServer->streams() > 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  RawConnection again(mPort, "127.0.0.3");
  again.Write(StreamRequest(d));
  EXPECT_EQ(again.ReadUntil("\r\n\r\n").substr(0, 12), "HTTP/1.1 200");
}

TEST_F(ConnectionAttackTest, GuessingFromOtherAddressesNeverLocksTheOwnerOutUntilTheAccountLimit) {
  SignUp("owner@example.org", "right-password");
  const std::string owner = "owner@example.org";
  const std::string refused = "400 TOO_MANY_ATTEMPTS_TRY_LATER";
  const std::string wrong = "400 INVALID_LOGIN_CREDENTIALS";
  int guesses = 0;
  // Ten addresses guess ten times each: each is stopped at its own ten.
  for (int address = 2; address <= 11; ++address) {
    const std::string source = "127.0.0." + std::to_string(address);
    for (int i = 0; i < 10; ++i) {
      const std::string answer = SignInFrom(source, owner, "guess-" + std::to_string(i));
      EXPECT_EQ(answer, wrong) << source;
      guesses += answer == wrong;
    }
    EXPECT_EQ(SignInFrom(source, owner, "right-password"), refused) << "that address's share is used up";
    if (address < 11) {
      EXPECT_EQ(SignInFrom("127.0.0.100", owner, "right-password"), "")
          << "the owner, elsewhere, after " << guesses;
    }
    ExpectOthersServed("guesses from " + source);
  }
  // A hundred failures on the account: now it is locked for everyone until the administrator unlocks it.
  EXPECT_EQ(guesses, 100);
  EXPECT_EQ(SignInFrom("127.0.0.12", owner, "guess"), refused) << "no more than 100 guesses an hour";
  EXPECT_EQ(SignInFrom("127.0.0.100", owner, "right-password"), refused);
  std::ostringstream out;
  std::ostringstream errors;
  std::istringstream in;
  AdminContext admin{
      mData.path(), mSettings.adminTokenFile, mPostgres ? mPostgres->url() : "", "", "orvel", &in, &out,
      &errors};
  ASSERT_EQ(AdminUnlock(admin, "Owner@Example.org"), 0) << errors.str();
  EXPECT_EQ(SignInFrom("127.0.0.100", owner, "right-password"), "");
  EXPECT_EQ(SignInFrom("127.0.0.2", owner, "right-password"), refused)
      << "the guessing address stays stopped";
  // An hour later every address may try again.
  AdvanceSeconds(3601);
  EXPECT_EQ(SignInFrom("127.0.0.2", owner, "right-password"), "");
}

TEST_F(ConnectionAttackTest, SignUpsAreThrottledPerAddress) {
  RestartWith([](ServerSettings& settings) { settings.signUpsPerHour = 3; });
  const auto signUpFrom = [&](const std::string& source, const std::string& email) {
    std::string body;
    const int status = RawRequest(mPort, source, "POST", "/auth/v1/accounts:signUp?key=k",
                                  Json{{"email", email}, {"password", "secret-pass"}}.dump(), &body);
    return status == 200 ? std::string("200") : std::to_string(status) + " " + body;
  };
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(signUpFrom("127.0.0.2", "n" + std::to_string(i) + "@example.org"), "200");
  EXPECT_NE(signUpFrom("127.0.0.2", "n3@example.org").find("TOO_MANY_ATTEMPTS_TRY_LATER"), std::string::npos);
  EXPECT_EQ(signUpFrom("127.0.0.3", "n4@example.org"), "200") << "another address is not held up";
  ExpectOthersServed("a sign-up flood");
  AdvanceSeconds(3601);
  EXPECT_EQ(signUpFrom("127.0.0.2", "n5@example.org"), "200");
}

}  // namespace
}  // namespace orvelcloud::testing
