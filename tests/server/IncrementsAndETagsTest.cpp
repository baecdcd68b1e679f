// Server-side increments ({".sv": {"increment": N}}) and conditional writes by ETag, on the
// store the suite runs on (SQLite, and PostgreSQL under the "Postgres." prefix).

#include "CloudFixture.h"

#include <string>
#include <thread>
#include <vector>

namespace orvelcloud::testing {
namespace {

using IncrementsAndETagsTest = CloudFixture;

// What the ETag tests need of an answer. Status stays 0 when no answer came, and etag is empty
// when the header was not sent.
struct HeaderReply {
  int status = 0;
  std::string body;
  std::string etag;
};

// Adds requests with headers of the test's choice to the common fixture, since conditions and tags
// travel in headers.
class Conditional : public CloudFixture {
 protected:
  // Uses a client of its own for each call, so the writer threads below can call it at the same
  // time. A request without an answer is recorded as a test failure and returns status 0, which
  // matches no expected status.
  HeaderReply Request(const std::string& method, const std::string& path, const std::string& body,
                      httplib::Headers headers, const std::string& token) {
    httplib::Client client = Client();
    const std::string target = "/db/" + path + ".json?auth=" + token;
    // Starts as an error, so a method that none of the lines below handles ends in the "no answer"
    // failure instead of passing unnoticed.
    httplib::Result result(nullptr, httplib::Error::Unknown);
    if (method == "GET") result = client.Get(target, headers);
    if (method == "PUT") result = client.Put(target, headers, body, "application/json");
    if (method == "PATCH") result = client.Patch(target, headers, body, "application/json");
    if (method == "DELETE") result = client.Delete(target, headers);
    if (method == "POST") result = client.Post(target, headers, body, "application/json");
    HeaderReply reply;
    if (!result) {
      ADD_FAILURE() << method << " " << target << ": no answer";
      return reply;
    }
    reply.status = result->status;
    reply.body = result->body;
    reply.etag = result->get_header_value("ETag");
    return reply;
  }
  // Reads a value together with its tag. The header is the request for the tag: a GET without it
  // is answered with none.
  HeaderReply Tagged(const std::string& path, const std::string& token) {
    return Request("GET", path, "", {{"X-Orvel-ETag", "true"}}, token);
  }
};

// Each row prepares a value, sends one write and checks both the answer and what is stored
// afterwards. The two can differ in shape, as a PATCH answers with the keys it was sent while the
// tree holds them nested.
TEST_F(IncrementsAndETagsTest, IncrementsAddToWhatIsStored) {
  struct Case {
    const char* name;
    const char* before;  // JSON at t/n, or "null"
    const char* method;
    const char* path;  // below t/n
    const char* body;
    const char* answer;
    const char* after;  // t/n afterwards
  };
  // In the overflow row 9223372036854775807 is the largest signed 64-bit integer, so adding 1 has
  // no integer result and 9.223372036854776e18 is expected. In the PATCH row "day/d1" goes from 4
  // to 5, the absent "day/d2" starts from 0 and becomes 1, and "keep" is left alone because the
  // body does not name it.
  const Case cases[] = {
      {"missing leaf counts as 0", "null", "PUT", "total", R"({".sv":{"increment":5}})", "5",
       R"({"total":5})"},
      {"adds to a stored integer", R"({"total":40})", "PUT", "total", R"({".sv":{"increment":2}})", "42",
       R"({"total":42})"},
      {"negative amounts subtract", R"({"total":40})", "PUT", "total", R"({".sv":{"increment":-50}})", "-10",
       R"({"total":-10})"},
      {"a double makes a double", R"({"total":1})", "PUT", "total", R"({".sv":{"increment":0.5}})", "1.5",
       R"({"total":1.5})"},
      {"a text counts as 0", R"({"total":"x"})", "PUT", "total", R"({".sv":{"increment":3}})", "3",
       R"({"total":3})"},
      {"a subtree counts as 0 and is replaced", R"({"total":{"a":1}})", "PUT", "total",
       R"({".sv":{"increment":3}})", "3", R"({"total":3})"},
      {"overflow turns into a double", R"({"total":9223372036854775807})", "PUT", "total",
       R"({".sv":{"increment":1}})", "9.223372036854776e18", R"({"total":9.223372036854776e18})"},
      {"PATCH mixes increments and plain values", R"({"a":1,"day":{"d1":4},"keep":true})", "PATCH", "",
       R"({"a":{".sv":{"increment":10}},"day/d1":{".sv":{"increment":1}},"day/d2":{".sv":{"increment":1}},"name":"x"})",
       R"({"a":11,"day/d1":5,"day/d2":1,"name":"x"})",
       R"({"a":11,"day":{"d1":5,"d2":1},"keep":true,"name":"x"})"},
      {"an increment deep inside a PUT", R"({"s":{"n":7,"gone":1}})", "PUT", "s",
       R"({"n":{".sv":{"increment":1}},"label":"b"})", R"({"label":"b","n":8})",
       R"({"s":{"label":"b","n":8}})"},
      {"an increment inside an array", R"({"l":{"0":1,"1":5}})", "PUT", "l", R"([1,{".sv":{"increment":1}}])",
       "[1,6]", R"({"l":[1,6]})"},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Rows get separate places, t/n0, t/n1 and so on, so no row sees what another one stored.
    const std::string base = "t/n" + std::to_string(i++);
    // For "null" nothing is written, as the place is absent already.
    if (std::string(c.before) != "null") {
      ASSERT_EQ(Db("PUT", base, c.before, mAdminToken).status, 200) << c.name;
    }
    // An empty path aims the write at the base itself, without a trailing slash.
    const std::string at = std::string(c.path).empty() ? base : base + "/" + c.path;
    const Reply write = Db(c.method, at, c.body, mAdminToken);
    EXPECT_EQ(write.status, 200) << c.name << ": " << write.raw;
    // The answer carries the computed numbers, not the {".sv": ...} objects that were sent.
    EXPECT_EQ(write.raw, Canonical(c.answer)) << c.name;
    EXPECT_EQ(Db("GET", base, "", mAdminToken).raw, Canonical(c.after)) << c.name;
  }
}

TEST_F(IncrementsAndETagsTest, MalformedServerValuesAndForbiddenIncrementsAreRefused) {
  ASSERT_EQ(Db("PUT", "t/total", "1", mAdminToken).status, 200);
  // In turn: an amount given as text, a server value that is no object, an extra key beside the
  // amount, an extra key beside ".sv", and an unknown operation. The stored 1 lets the read
  // afterwards show that no refused body changed it.
  for (const char* body :
       {R"({".sv":{"increment":"1"}})", R"({".sv":"timestamp"})", R"({".sv":{"increment":1,"more":2}})",
        R"({".sv":{"increment":1},"x":1})", R"({".sv":{"decrement":1}})"}) {
    const Reply reply = Db("PUT", "t/total", body, mAdminToken);
    EXPECT_EQ(reply.status, 400) << body;
  }
  EXPECT_EQ(Db("GET", "t/total", "", mAdminToken).raw, "1") << "nothing written";

  // An increment is a write of its leaf: who may not write there may not add there.
  const Login alice = SignUp("alice@example.com");
  const Login bob = SignUp("bob@example.com");
  const std::string own = "prescriptions/" + alice.uid + "/p/totalReps";
  EXPECT_EQ(Db("PUT", own, R"({".sv":{"increment":3}})", alice.idToken).status, 200);
  EXPECT_EQ(Db("PUT", own, R"({".sv":{"increment":3}})", bob.idToken).status, 401);
  // The same leaf reached from its parent: the access check has to look at the leaf a PATCH
  // changes, not only at the path in the address.
  EXPECT_EQ(Db("PATCH", "prescriptions/" + alice.uid + "/p", R"({"totalReps":{".sv":{"increment":1}}})",
               bob.idToken)
                .status,
            401);
  // Only Alice's 3 counts. Had one of Bob's requests been applied before its refusal, this would
  // be 6 or 4.
  EXPECT_EQ(Db("GET", own, "", alice.idToken).raw, "3");
}

// Six writers with 15 requests each make 90 PATCHes, so total must be 90 and days/d, raised by 2
// each time, 180. Reading the old number and writing the new one in separate steps would lose some
// of them.
TEST_F(IncrementsAndETagsTest, ConcurrentIncrementsFromManyConnectionsAllCount) {
  constexpr int kWriters = 6;
  constexpr int kEach = 15;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      // A connection per thread, so that the requests really overlap at the server.
      httplib::Client client = Client();
      for (int i = 0; i < kEach; ++i) {
        auto result = client.Patch("/db/t/p.json?auth=" + mAdminToken,
                                   R"({"total":{".sv":{"increment":1}},"days/d":{".sv":{"increment":2}}})",
                                   "application/json");
        // Counted here and checked once after the join, so a failing thread still runs through its
        // share.
        if (!result || result->status != 200) ++failures;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0);
  // The comparison is of text, so the keys stand here in the order in which the answer has them,
  // "days" before "total".
  const Json expected = {{"days", {{"d", 2 * kWriters * kEach}}}, {"total", kWriters * kEach}};
  EXPECT_EQ(Db("GET", "t/p", "", mAdminToken).raw, expected.dump());
}

using ETagTest = Conditional;

TEST_F(ETagTest, GetAnswersATagOnlyWhenAskedAndEqualTreesShareIt) {
  ASSERT_EQ(Db("PUT", "t/a", R"({"x":1,"y":{"z":2}})", mAdminToken).status, 200);
  // The same value as t/a with its keys written in another order. The tag must depend on the value
  // alone.
  ASSERT_EQ(Db("PUT", "t/b", R"({"y":{"z":2},"x":1})", mAdminToken).status, 200);
  const HeaderReply a = Tagged("t/a", mAdminToken);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, Canonical(R"({"x":1,"y":{"z":2}})"));
  // 32 characters of digest and the two quotes around them.
  ASSERT_EQ(a.etag.size(), 34u) << "a quoted digest";
  EXPECT_EQ(a.etag.front(), '"');
  EXPECT_EQ(Tagged("t/b", mAdminToken).etag, a.etag);
  EXPECT_EQ(Request("GET", "t/a", "", {}, mAdminToken).etag, "") << "not asked";
  const HeaderReply missing = Tagged("t/none", mAdminToken);
  EXPECT_EQ(missing.body, "null");
  EXPECT_FALSE(missing.etag.empty()) << "null has a tag too";
  EXPECT_NE(missing.etag, a.etag);
  // Changes a leaf below t/a, not t/a itself: the tag of a parent covers its whole subtree.
  ASSERT_EQ(Db("PUT", "t/a/x", "2", mAdminToken).status, 200);
  EXPECT_NE(Tagged("t/a", mAdminToken).etag, a.etag) << "a changed value has another tag";
}

TEST_F(ETagTest, IfMatchWritesOnlyOverTheValueItWasTaggedFor) {
  ASSERT_EQ(Db("PUT", "t/best", R"({"score":10})", mAdminToken).status, 200);
  const std::string tag = Tagged("t/best", mAdminToken).etag;
  // Nothing is stored at t/fresh yet, so this is the tag of null. Sent with a write, it means
  // "only if absent".
  const std::string nullTag = Tagged("t/fresh", mAdminToken).etag;
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    const char* body;
    std::string ifMatch;
    int status;
    const char* answer;     // body of the answer
    const char* afterPath;  // what to read back
    const char* after;
  };
  // The rows run in this order and build on each other. The first is refused and leaves 10. The
  // second replaces 10 by 12, which makes its own tag stale, so the third is refused and shows 12.
  // The null tag then creates t/fresh once and fails the second time, because a value is there.
  const Case cases[] = {
      {"a stale tag is refused with the current value", "PUT", "t/best", R"({"score":5})", nullTag, 412,
       R"({"score":10})", "t/best", R"({"score":10})"},
      {"the current tag lets the write through", "PUT", "t/best", R"({"score":12})", tag, 200,
       R"({"score":12})", "t/best", R"({"score":12})"},
      {"the tag is spent once the value changed", "PATCH", "t/best", R"({"score":30})", tag, 412,
       R"({"score":12})", "t/best", R"({"score":12})"},
      {"the null tag creates only what is absent", "PUT", "t/fresh", R"({"v":1})", nullTag, 200, R"({"v":1})",
       "t/fresh", R"({"v":1})"},
      {"and not twice", "PUT", "t/fresh", R"({"v":2})", nullTag, 412, R"({"v":1})", "t/fresh", R"({"v":1})"},
      {"a garbage tag never matches", "DELETE", "t/fresh", "", "\"nope\"", 412, R"({"v":1})", "t/fresh",
       R"({"v":1})"},
  };
  for (const Case& c : cases) {
    // Sent in lower case on purpose or not, the name works either way, as HTTP header names ignore
    // case.
    const HeaderReply reply = Request(c.method, c.path, c.body, {{"if-match", c.ifMatch}}, mAdminToken);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(reply.body, Canonical(c.answer)) << c.name;
    if (c.status == 412) {
      // A refusal carries the value and its tag, so a client can decide again and retry without
      // another GET.
      EXPECT_EQ(reply.etag, Tagged(c.path, mAdminToken).etag) << c.name << ": the current tag";
    }
    EXPECT_EQ(Db("GET", c.afterPath, "", mAdminToken).raw, Canonical(c.after)) << c.name;
  }
  // Compare-and-set deletes too, and POST takes no condition.
  EXPECT_EQ(Request("DELETE", "t/fresh", "", {{"if-match", Tagged("t/fresh", mAdminToken).etag}}, mAdminToken)
                .status,
            200);
  EXPECT_EQ(Db("GET", "t/fresh", "", mAdminToken).raw, "null");
  EXPECT_EQ(Request("POST", "t/list", "1", {{"if-match", nullTag}}, mAdminToken).status, 400);
}

TEST_F(ETagTest, AMismatchShowsTheValueOnlyToWhoMayReadIt) {
  const Login alice = SignUp("alice@example.com");
  const Login bob = SignUp("bob@example.com");
  const std::string path = "prescriptions/" + alice.uid + "/p/highScores";
  ASSERT_EQ(Db("PUT", path, R"({"g":{"easy":{"score":9}}})", alice.idToken).status, 200);
  // The owner may read the value, so the refusal shows what is stored: still 9, not the 1 that was
  // sent.
  const HeaderReply mine =
      Request("PUT", path, R"({"g":{"easy":{"score":1}}})", {{"if-match", "\"stale\""}}, alice.idToken);
  EXPECT_EQ(mine.status, 412);
  EXPECT_EQ(mine.body, Canonical(R"({"g":{"easy":{"score":9}}})"));
  // Bob's tag is just as stale, but he must get 401 and not 412: comparing tags before checking
  // access would hand him the score in the answer.
  const HeaderReply theirs =
      Request("PUT", path, R"({"g":{"easy":{"score":1}}})", {{"if-match", "\"stale\""}}, bob.idToken);
  EXPECT_EQ(theirs.status, 401) << "the rules come first";
  EXPECT_EQ(theirs.body.find("score"), std::string::npos);
}

TEST_F(ETagTest, CompareAndSetFromManyWritersKeepsEveryAcceptedChange) {
  // Each writer raises a counter by compare-and-set until it has made its share: no change is
  // lost, because a write over a value it did not see is refused.
  ASSERT_EQ(Db("PUT", "t/c", "0", mAdminToken).status, 200);
  constexpr int kWriters = 4;
  constexpr int kEach = 8;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      // The count rises only on a 200. After a refusal the loop reads the value and its tag anew
      // and tries again.
      for (int made = 0; made < kEach;) {
        const HeaderReply current = Tagged("t/c", mAdminToken);
        // Number and tag come from the same answer, so the condition covers exactly the number
        // that is being raised.
        const int value = std::stoi(current.body);
        if (Request("PUT", "t/c", std::to_string(value + 1), {{"if-match", current.etag}}, mAdminToken)
                .status == 200) {
          ++made;
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // 4 writers with 8 accepted raises each give 32. A smaller number would mean that a write
  // replaced a value its writer had not seen.
  EXPECT_EQ(Db("GET", "t/c", "", mAdminToken).raw, std::to_string(kWriters * kEach));
}

// A played round's totals as the app sends them: one PATCH of increments and a marker, made
// only over the prescription it was decided on. Rounds sent at once by several devices of the
// client each count once, and a mismatch answers the prescription as it is, with its tag.
TEST_F(ETagTest, RoundTotalsSentAtOnceByIncrementsUnderIfMatchAllCountOnce) {
  const Login client = SignUp("client@example.com");
  const std::string path = "prescriptions/" + client.uid + "/p1";
  // Only the title and one total exist at first. The other counters are created by their first
  // increment, which counts an absent leaf as 0.
  ASSERT_EQ(Db("PUT", path, R"({"title":"Elbow","totalReps":0})", client.idToken).status, 200);
  constexpr int kDevices = 3;
  constexpr int kRounds = 4;
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d) {
    devices.emplace_back([&, d] {
      for (int r = 0; r < kRounds;) {
        const HeaderReply current = Tagged(path, client.idToken);
        // Keys with a slash reach below the prescription without replacing their neighbours. The
        // marker, such as countedRounds/d1r2, is unique for each device and round, so the number
        // of markers tells how many rounds went in.
        const Json round = {{"totalReps", {{".sv", {{"increment", 10}}}}},
                            {"totalSessions", {{".sv", {{"increment", 1}}}}},
                            {"dailyReps/2026-12-31", {{".sv", {{"increment", 10}}}}},
                            {"countedRounds/d" + std::to_string(d) + "r" + std::to_string(r), true}};
        const HeaderReply sent =
            Request("PATCH", path, round.dump(), {{"if-match", current.etag}}, client.idToken);
        // The round number moves on only when the round was accepted, so a refused round is sent
        // again under the same marker.
        if (sent.status == 200) {
          ++r;
        } else if (sent.status == 412) {
          EXPECT_EQ(sent.etag.size(), 34u) << "the current tag";
          EXPECT_TRUE(Json::parse(sent.body).contains("title")) << sent.body;
        } else {
          // Other statuses end the thread, since repeating the round could go on forever.
          ADD_FAILURE() << sent.status << " " << sent.body;
          return;
        }
      }
    });
  }
  for (std::thread& device : devices) device.join();
  const Json stored = Json::parse(Db("GET", path, "", client.idToken).raw);
  // 3 devices with 4 rounds each make 12 rounds, so 120 repetitions, 12 sessions and 12 markers.
  EXPECT_EQ(stored["totalReps"], 10 * kDevices * kRounds);
  EXPECT_EQ(stored["totalSessions"], kDevices * kRounds);
  EXPECT_EQ(stored["dailyReps"]["2026-12-31"], 10 * kDevices * kRounds);
  EXPECT_EQ(stored["countedRounds"].size(), static_cast<size_t>(kDevices * kRounds));
  // The PATCHes do not name the title, so it has to survive them.
  EXPECT_EQ(stored["title"], "Elbow");
}

}  // namespace
}  // namespace orvelcloud::testing
