#include "CloudFixture.h"

#include "cloudcommon/TreeJson.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace orvelcloud::testing {
namespace {

using DatabaseProtocolTest = CloudFixture;

TEST_F(DatabaseProtocolTest, TreeRulesHoldOnTheWayInAndOut) {
  struct Case {
    const char* written;
    const char* readBack;
  };
  const Case cases[] = {
      // The child order: 32-bit integer keys numerically, then byte order.
      {R"({"a":1,"10":2,"-Nabc":3,"2":4,"B":5,"2147483648":6,"-7":7})",
       R"({"-7":7,"2":4,"10":2,"-Nabc":3,"2147483648":6,"B":5,"a":1})"},
      // Arrays are stored as objects and come back as arrays while more than half is there.
      {R"([10,20,30])", R"([10,20,30])"},
      {R"({"0":"a","2":"c"})", R"(["a",null,"c"])"},
      {R"({"0":"a","3":"d"})", R"({"0":"a","3":"d"})"},
      {R"([[1,2],{"1":"x","0":"y"}])", R"([[1,2],["y","x"]])"},
      // Empty objects and nulls are not stored; parents left empty vanish.
      {R"({"keep":1,"gone":null,"empty":{},"deep":{"er":{}}})", R"({"keep":1})"},
      {R"({"only":{"empty":{}}})", "null"},
      // Numbers keep their type.
      {R"({"big":9007199254740993,"min":-9223372036854775808,"f":1.5,"e":1e300,"i":3})",
       R"({"big":9007199254740993,"e":1e300,"f":1.5,"i":3,"min":-9223372036854775808})"},
      {R"("text with \"quotes\" and \u00e9")", R"("text with \"quotes\" and \u00e9")"},
      {R"(true)", R"(true)"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = "t/case" + std::to_string(i++);
    const Reply put = Db("PUT", path, c.written, mAdminToken);
    ASSERT_EQ(put.status, 200) << c.written << " " << put.raw;
    EXPECT_EQ(put.raw, cloudcommon::OrderTree(Json::parse(c.written)).dump())
        << "PUT answers the value written";
    const Reply get = Db("GET", path, "", mAdminToken);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.raw, Canonical(c.readBack)) << c.written;
  }
}

TEST_F(DatabaseProtocolTest, EveryMethodDoesWhatTheProtocolSays) {
  ASSERT_EQ(Db("PUT", "t/n", R"({"a":{"b":1,"c":2},"d":3})", mAdminToken).status, 200);

  // PATCH replaces each named child; keys may be deeper paths.
  const Reply patch = Db("PATCH", "t/n", R"({"a/b":10,"e":{"f":true},"d":null})", mAdminToken);
  EXPECT_EQ(patch.status, 200);
  EXPECT_EQ(patch.raw, Canonical(R"({"a/b":10,"d":null,"e":{"f":true}})")) << "in the child order";
  // The key a/b reaches down to b and leaves its sibling c, whereas naming a itself would have
  // replaced both.
  EXPECT_EQ(Db("GET", "t/n", "", mAdminToken).raw, Canonical(R"({"a":{"b":10,"c":2},"e":{"f":true}})"));

  // POST stores under a new push key, in creation order.
  const Reply first = Db("POST", "t/list", R"({"n":1})", mAdminToken);
  const Reply second = Db("POST", "t/list", R"({"n":2})", mAdminToken);
  ASSERT_EQ(first.status, 200);
  const std::string k1 = first.body["name"];
  const std::string k2 = second.body["name"];
  EXPECT_EQ(k1.size(), 20u);
  // Keys compare as plain text, so a later push key has to be greater for the list to keep
  // creation order.
  EXPECT_LT(k1, k2);
  EXPECT_EQ(Db("GET", "t/list", "", mAdminToken).raw,
            Json::parse("{\"" + k1 + "\":{\"n\":1},\"" + k2 + "\":{\"n\":2}}").dump());

  // shallow answers the child keys; on a leaf the value itself.
  EXPECT_EQ(Db("GET", "t/n", "", mAdminToken, "shallow=true").raw, Canonical(R"({"a":true,"e":true})"));
  EXPECT_EQ(Db("GET", "t/n/a/b", "", mAdminToken, "shallow=true").raw, "10");
  EXPECT_EQ(Db("GET", "t/missing", "", mAdminToken, "shallow=true").raw, "null");

  // print=silent answers 204 with no body.
  const Reply silent = Db("PUT", "t/n/a/c", "5", mAdminToken, "print=silent");
  EXPECT_EQ(silent.status, 204);
  EXPECT_EQ(silent.raw, "");
  EXPECT_EQ(Db("GET", "t/n/a/c", "", mAdminToken, "print=silent").status, 204);

  // DELETE removes the subtree; a parent left empty disappears too.
  const Reply removed = Db("DELETE", "t/n/e/f", "", mAdminToken);
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.raw, "null");
  EXPECT_EQ(Db("GET", "t/n/e", "", mAdminToken).raw, "null");
  EXPECT_EQ(Db("GET", "t/n", "", mAdminToken, "shallow=true").raw, Canonical(R"({"a":true})"));
  // Writing null acts as a delete; a was the last child of t/n, so t/n reads as null afterwards.
  EXPECT_EQ(Db("PUT", "t/n/a", "null", mAdminToken).raw, "null");
  EXPECT_EQ(Db("GET", "t/n", "", mAdminToken).raw, "null");
}

TEST_F(DatabaseProtocolTest, WritesReplaceLeavesAndSubtreesAcrossLevels) {
  ASSERT_EQ(Db("PUT", "t/x", "7", mAdminToken).status, 200);
  // Writing below a leaf turns it into an object.
  ASSERT_EQ(Db("PUT", "t/x/y", "8", mAdminToken).status, 200);
  EXPECT_EQ(Db("GET", "t", "", mAdminToken).raw, Canonical(R"({"x":{"y":8}})"));
  // Deleting below a leaf leaves the leaf alone.
  ASSERT_EQ(Db("PUT", "t/x", "9", mAdminToken).status, 200);
  ASSERT_EQ(Db("DELETE", "t/x/nothing", "", mAdminToken).status, 200);
  EXPECT_EQ(Db("GET", "t/x", "", mAdminToken).raw, "9");
  // Siblings whose keys extend another key stay apart ("a" and "a-b", "a b").
  ASSERT_EQ(Db("PUT", "s", R"({"a":{"z":1},"a-b":2,"a b":{"q":3},"a0":4})", mAdminToken).status, 200);
  // In byte order the space and - come before /, and 0 directly after it, so the sibling keys lie
  // on both sides of the paths that start with a/. Replacing s/a removes a/z and must not touch
  // them.
  ASSERT_EQ(Db("PUT", "s/a", "1", mAdminToken).status, 200);
  EXPECT_EQ(Db("GET", "s", "", mAdminToken).raw, Canonical(R"({"a":1,"a b":{"q":3},"a-b":2,"a0":4})"));
  EXPECT_EQ(Db("GET", "s", "", mAdminToken, "shallow=true").raw,
            Canonical(R"({"a":true,"a b":true,"a-b":true,"a0":true})"));
  // Percent-encoded path segments address the same keys.
  EXPECT_EQ(Db("GET", "s/a%20b/q", "", mAdminToken).raw, "3");
}

TEST_F(DatabaseProtocolTest, BadInputIsRefusedWithTheProtocolsErrors) {
  std::string deep = "1";
  for (int i = 0; i < 32; ++i) deep = "{\"k\":" + deep + "}";  // 32 levels below t/ = 33 keys
  // Both depth cases go over the limit: this path has 1 + 32 = 33 keys, and deep written at t/a
  // reaches 2 + 32 = 34.
  std::string deepPath = "t";
  for (int i = 0; i < 32; ++i) deepPath += "/k";
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int status;
  };
  // Path segments are checked after percent-decoding: %2E becomes a dot, %2F a slash inside a key,
  // %FF invalid UTF-8, and %zz is no escape. One PATCH names b and also b/c inside it, so its two
  // targets overlap. The final GET answers 200, which shows that t/a itself is a valid path.
  const Case cases[] = {
      {"PUT", "t/a", "{not json", 400},
      {"PUT", "t/a", "", 400},
      {"PUT", "t/a", R"({"a.b":1})", 400},
      {"PUT", "t/a", R"({"ok":{"$x":1}})", 400},
      {"PUT", "t/a", "{\"bad\xff\":1}", 400},  // invalid UTF-8 in a key
      {"PUT", "t/a", deep, 400},
      {"PUT", deepPath, "1", 400},
      {"PUT", "t/a.b", "1", 400},
      {"PUT", "t/%2E", "1", 400},
      {"PUT", "t/a%2Fb", "1", 400},
      {"PUT", "t/%FF", "1", 400},
      {"PUT", "t/%zz", "1", 400},
      {"PATCH", "t/a", "[1,2]", 400},
      {"PATCH", "t/a", R"({"b":1,"b/c":2})", 400},
      {"PATCH", "t/a", R"({"b/.x":1})", 400},
      {"GET", "t/a", "", 200},
  };
  for (const Case& c : cases) {
    const Reply reply = Db(c.method, c.path, c.body, mAdminToken);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 40);
    if (c.status == 400) {
      ASSERT_TRUE(reply.body.is_object()) << reply.raw;
      EXPECT_TRUE(reply.body["error"].is_string());
    }
  }
  // Nothing of the refused writes is stored.
  EXPECT_EQ(Db("GET", "t", "", mAdminToken).raw, "null");
  EXPECT_EQ(Send("GET", "/nothing/here").status, 404);
  EXPECT_EQ(Send("GET", "/db/t").status, 404);
}

TEST_F(DatabaseProtocolTest, SizeLimitsOfBodiesAndStrings) {
  // With the limit at 65536 bytes, 70 KiB plus two quotes is 71682 and refused, while 60 KiB plus
  // quotes is 61442 and fits.
  RestartWith([](ServerSettings& settings) { settings.maxBodyBytes = 64 * 1024; });
  const Reply tooLarge = Db("PUT", "t/big", "\"" + std::string(70 * 1024, 'x') + "\"", mAdminToken);
  EXPECT_EQ(tooLarge.status, 400);
  EXPECT_TRUE(tooLarge.body.contains("error")) << tooLarge.raw;
  EXPECT_EQ(Db("PUT", "t/fits", "\"" + std::string(60 * 1024, 'x') + "\"", mAdminToken).status, 200);

  // The body limit is now well above 10 MiB, so the last refusal comes from the limit on a single
  // string: 10485760 bytes pass and one more does not. print=silent spares sending the value back.
  RestartWith([](ServerSettings& settings) { settings.maxBodyBytes = 16 * 1024 * 1024; });
  const std::string tenMiB(10 * 1024 * 1024, 's');
  EXPECT_EQ(Db("PUT", "t/s", "\"" + tenMiB + "\"", mAdminToken, "print=silent").status, 204);
  EXPECT_EQ(Db("PUT", "t/s", "\"" + tenMiB + "s\"", mAdminToken).status, 400);
}

TEST_F(DatabaseProtocolTest, MissingForgedAndExpiredTokens) {
  const Login user = SignUp("u@orvel.test");
  ASSERT_EQ(Db("PUT", "devices/d1/batteryLevel", "80", user.idToken).status, 200);
  struct Case {
    std::string token;
    int status;
  };
  const Case cases[] = {
      {"", 401},
      {"forged-token", 401},
      {user.idToken + "x", 401},
      {user.refreshToken, 401},  // a refresh token is no ID token
      {user.idToken, 200},
  };
  for (const Case& c : cases) {
    const Reply reply = Db("GET", "devices/d1", "", c.token);
    EXPECT_EQ(reply.status, c.status) << c.token;
    if (c.status == 401) {
      EXPECT_EQ(reply.raw, R"({"error":"Permission denied"})");
    }
  }
  // Moves the server's clock one second past an hour without waiting; the ID token that got 200
  // above is now too old.
  AdvanceSeconds(3601);
  EXPECT_EQ(Db("GET", "devices/d1", "", user.idToken).status, 401);
}

}  // namespace
}  // namespace orvelcloud::testing

namespace orvelcloud::testing {
namespace {

TEST_F(DatabaseProtocolTest, ABurstOfNewConnectionsIsServedInFull) {
  ASSERT_EQ(Db("PUT", "pluginVersion/2-5-1", R"("https://help.example/video")", mAdminToken).status, 200);
  std::atomic<int> answered{0};
  // The threads wait on this flag so that their connections start nearly together, 96 of them
  // against the 16 threads the fixture configures.
  std::atomic<bool> go{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < 96; ++i) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", mPort);
      client.set_connection_timeout(10, 0);
      client.set_read_timeout(10, 0);
      while (!go) std::this_thread::yield();
      auto reply = client.Get("/db/pluginVersion/2-5-1.json");
      if (reply && reply->status == 200) ++answered;
    });
  }
  go = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, 96);
}

}  // namespace
}  // namespace orvelcloud::testing
