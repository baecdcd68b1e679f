// Requests an outsider can send, each with the answer it must get, and after each one a probe
// by another client that must still be answered promptly.

#include "CloudFixture.h"

#include <chrono>
#include <string>

namespace orvelcloud::testing {
namespace {

class AttackTest : public CloudFixture {
 protected:
  // A small read by someone else: answered, and within 100 ms.
  void ExpectOthersServed(const std::string& after) {
    // The time covers the whole round trip, including a new connection, because each Send makes
    // its own client.
    const auto start = std::chrono::steady_clock::now();
    const Reply probe = Db("GET", "pluginVersion");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(probe.status, 200) << "after " << after;
    EXPECT_LT(took, std::chrono::milliseconds(100)) << "after " << after;
  }
};

// DeepArrays(3) is "[[[]]]". The brackets balance, so it is the depth and not the syntax that a
// reader has to refuse.
std::string DeepArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// DeepObjects("email", 2) is {"email":{"a":{"a":1}}}: the outer object adds one level, hence depth
// + 1 closing braces.
std::string DeepObjects(const std::string& field, int depth) {
  std::string text = "{\"" + field + "\":";
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  return text + "1" + std::string(depth + 1, '}');
}

// WideObject(3) is {"k0":1,"k1":1,"k2":1}, and 0 keys give "{}". The keys all differ, so none can
// be merged with another.
std::string WideObject(int keys) {
  std::string text = "{";
  for (int i = 0; i < keys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  return text + "}";
}

TEST_F(AttackTest, EveryBodyAttackGetsItsAnswerAndTheServerKeepsServing) {
  ASSERT_EQ(Db("PUT", "pluginVersion", R"({"version":"1"})", mAdminToken).status, 200);
  const Login user = SignUp("someone@example.org");
  struct Attack {
    const char* what;
    std::string method;
    std::string target;
    std::string body;
    std::string bearer;
    int status;
  };
  const std::string deep = DeepArrays(100000);
  // Where the caller lacks the right, the answer is 401 even if the body is too deep or very wide;
  // 400 is for callers who get as far as having the body judged. Database rows carry their token
  // in the target, the signed-in push row as a bearer.
  const Attack attacks[] = {
      {"sign-up nested 100000 deep", "POST", "/auth/v1/accounts:signUp?key=k", deep, "", 400},
      {"sign-up email nested deep", "POST", "/auth/v1/accounts:signUp?key=k", DeepObjects("email", 100000),
       "", 400},
      {"sign-in nested 100000 deep", "POST", "/auth/v1/accounts:signInWithPassword?key=k", deep, "", 400},
      {"token nested 100000 deep", "POST", "/auth/v1/token?key=k", deep, "", 400},
      {"sign-out nested 100000 deep", "POST", "/auth/v1/accounts:signOut?key=k", deep, "", 400},
      {"push send nested deep, anonymous", "POST", "/push/v1/send", deep, "", 401},
      {"push send nested deep, signed in", "POST", "/push/v1/send", DeepObjects("data", 100000), user.idToken,
       400},
      {"database PUT nested deep", "PUT", "/db/devices/d.json?auth=" + user.idToken, deep, "", 400},
      {"anonymous PUT of 160000 keys", "PUT", "/db/users/x.json", WideObject(160000), "", 401},
      {"PUT of 160000 keys to a catalogue", "PUT", "/db/games/x.json?auth=" + user.idToken,
       WideObject(160000), "", 401},
      {"PUT of 160000 keys to another's sessions", "PUT",
       "/db/sessions/someone-else/s.json?auth=" + user.idToken, WideObject(160000), "", 401},
  };
  // The probe runs after each request and not once at the end, so a slowdown is reported with the
  // request that caused it.
  for (const Attack& attack : attacks) {
    const Reply reply = Send(attack.method, attack.target, attack.body, attack.bearer);
    EXPECT_EQ(reply.status, attack.status) << attack.what << ": " << reply.raw.substr(0, 200);
    ExpectOthersServed(attack.what);
  }
  // A wide object where it may be written is stored whole (its parse is linear; see LimitedJsonTest).
  const Reply wide = Db("PUT", "devices/wide", WideObject(20000), user.idToken, "print=silent");
  EXPECT_EQ(wide.status, 204);
  // A shallow read lists the direct children without their contents, which is enough to count k0
  // to k19999.
  const Reply back = Db("GET", "devices/wide", "", user.idToken, "shallow=true");
  EXPECT_EQ(back.body.size(), 20000u);
}

TEST_F(AttackTest, ASecondServerOnTheSamePortFailsToStart) {
  ServerSettings second = mSettings;
  // The fixture's settings ask for port 0, which would give the second server a free port of its
  // own, so the port actually in use is filled in.
  second.port = mPort;
  std::string error;
  auto admin = AdminToken::Load(mSettings.adminTokenFile, false, error);
  ASSERT_TRUE(admin) << error;
  CloudServer other(second, *mStore, *admin);
  EXPECT_FALSE(other.Start(error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
  // The failed start must not disturb the first server, which shares its store and token.
  ExpectOthersServed("the second server");
}

TEST_F(AttackTest, HalfATlsSetupIsAnError) {
  for (const bool certOnly : {true, false}) {
    // A new copy in each round, so exactly one of the two files is set. Its port is still 0, so
    // the start cannot fail over a port in use.
    ServerSettings half = mSettings;
    (certOnly ? half.tlsCertFile : half.tlsKeyFile) = mData.path() + "/some.pem";
    std::string error;
    auto admin = AdminToken::Load(mSettings.adminTokenFile, false, error);
    ASSERT_TRUE(admin) << error;
    CloudServer server(half, *mStore, *admin);
    EXPECT_FALSE(server.Start(error))
        << "serving plain HTTP with only a " << (certOnly ? "certificate" : "key");
    // The test never creates some.pem, so the message must be about the missing half of the pair
    // and not about a file that cannot be read.
    EXPECT_NE(error.find("--tls-cert and --tls-key"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace orvelcloud::testing
