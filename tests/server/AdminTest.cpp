/*
 * Calls the administration commands in-process on the same data the fixture's server is serving,
 * then checks the result from outside, over HTTP or in the store. Run hands each command a fresh
 * AdminContext with string streams in place of the terminal, so passwords and tokens are typed as
 * input lines and the printed text can be searched. Commands report success as 0. The tests cover
 * creating clinicians, seeding, exporting, replacing the administrator token and the handling of
 * the data folder.
 */
#include "Admin.h"
#include "CloudFixture.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace orvelcloud::testing {
namespace {

class AdminTest : public CloudFixture {
 protected:
  // Returns the command's exit code. Both output streams are emptied first, so mOut and mErr hold
  // only the latest command's text and must be read before the next Run. The cheapest hash limits
  // are the default, which keeps the tests quick.
  int Run(const std::function<int(AdminContext&)>& command, const std::string& input = "",
          HashLimits hashLimits = HashLimits::Minimum()) {
    std::istringstream in(input);
    mOut.str("");
    mErr.str("");
    AdminContext context;
    context.dataDir = mData.path();
    // mPostgres is null unless the suite runs on PostgreSQL, so its address can only be read
    // behind this check.
    context.storeUrl = mPostgres ? mPostgres->url() : "";
    context.adminTokenFile = mSettings.adminTokenFile;
    // The seed's picture addresses start with this, so it has to carry the port the server listens
    // on now.
    context.storageUrl = "http://127.0.0.1:" + std::to_string(mPort) + "/storage";
    // The context only points at this local stream, so a command must be done with it before Run
    // returns.
    context.input = &in;
    context.output = &mOut;
    context.errors = &mErr;
    context.hashLimits = hashLimits;
    return command(context);
  }
  std::ostringstream mOut;
  std::ostringstream mErr;
};

TEST_F(AdminTest, CreateClinicianMakesAnAccountThatSignsInAsClinician) {
  const ClinicianDetails details{"Dr.Who@Clinic.test", "Ada", "Lovelace", "2027-03-31"};
  // The password is the first line of the input and not one of the details.
  ASSERT_EQ(Run([&](AdminContext& c) { return AdminCreateClinician(c, details); }, "long-enough-pw\n"), 0)
      << mErr.str();
  EXPECT_EQ(mOut.str().find("long-enough-pw"), std::string::npos) << "the password is never printed";

  const Reply in = SignInReply("dr.who@clinic.test", "long-enough-pw");
  ASSERT_EQ(in.status, 200) << in.raw;
  const Reply user = Db("GET", "users/" + in.body["localId"].get<std::string>(), "", in.body["idToken"]);
  EXPECT_EQ(user.body["userType"], "clinician");
  EXPECT_EQ(user.body["firstName"], "Ada");
  EXPECT_EQ(user.body["email"], "dr.who@clinic.test");
  // The subscription lasts to the end of the day in UTC: 20,909 whole days up to 1 April 2027 make
  // 1,806,537,600 seconds, less one.
  EXPECT_EQ(user.body["subscriptionExpiration"], 1806537599) << "2027-03-31 23:59:59";

  // A second account with the same e-mail, a weak password and a bad date are refused.
  EXPECT_NE(Run([&](AdminContext& c) { return AdminCreateClinician(c, details); }, "long-enough-pw\n"), 0);
  // Run emptied mErr, so the code found here belongs to the second attempt.
  EXPECT_NE(mErr.str().find("EMAIL_EXISTS"), std::string::npos);
  const ClinicianDetails weak{"weak@clinic.test", "A", "B", "2027-03-31"};
  EXPECT_NE(Run([&](AdminContext& c) { return AdminCreateClinician(c, weak); }, "12345\n"), 0);
  // February 2027 has 28 days. The other details are valid, so the date alone causes the refusal.
  const ClinicianDetails badDate{"date@clinic.test", "A", "B", "2027-02-30"};
  EXPECT_NE(Run([&](AdminContext& c) { return AdminCreateClinician(c, badDate); }, "long-enough-pw\n"), 0);
}

// The password is hashed with the limits the command was given (the server's --hash-ops and
// --hash-mem-kib), so a server with the same limits signs the clinician in without re-hashing.
TEST_F(AdminTest, CreateClinicianHashesWithTheGivenLimits) {
  // Has the server's limits and is only asked whether a stored hash would need replacing under
  // them.
  const PasswordHasher served(mSettings.hashLimits, 1);
  struct Case {
    const char* email;
    HashLimits limits;
    bool rehashedAtSignIn;
  };
  const Case cases[] = {
      {"same@clinic.test", mSettings.hashLimits, false},
      {"default@clinic.test", HashLimits::Interactive(), true},
  };
  for (const Case& c : cases) {
    const ClinicianDetails details{c.email, "Ada", "Lovelace", "2027-03-31"};
    ASSERT_EQ(Run([&](AdminContext& context) { return AdminCreateClinician(context, details); },
                  "long-enough-pw\n", c.limits),
              0)
        << mErr.str();
    // The hash must be read before the sign-in below, which may replace it with one made under the
    // server's limits.
    auto found = mStore->FindAccountByEmail(c.email);
    ASSERT_TRUE(found.ok() && *found.value) << c.email;
    EXPECT_EQ(c.rehashedAtSignIn, served.NeedsRehash((*found.value)->passwordHash)) << c.email;
    EXPECT_EQ(SignInReply(c.email, "long-enough-pw").status, 200) << c.email;
  }
}

TEST_F(AdminTest, DatesOfExpiry) {
  struct Case {
    const char* date;
    int64_t seconds;
  };
  // A date stands for its last second in UTC: the first day of 1970 gives 86400 - 1 = 86399. The
  // -1 rows are a 29 February outside a leap year, a month 13, a two-digit year and a stray
  // character at the end.
  const Case cases[] = {{"1970-01-01", 86399}, {"2024-02-29", 1709251199}, {"2023-02-29", -1},
                        {"2027-13-01", -1},    {"27-01-01", -1},           {"2027-01-01x", -1}};
  for (const Case& c : cases) EXPECT_EQ(EndOfDaySeconds(c.date), c.seconds) << c.date;
}

TEST_F(AdminTest, SeedLoadsTheCataloguesAndPictures) {
  ASSERT_EQ(Run([](AdminContext& c) { return AdminSeed(c, ORVEL_SOURCE_DIR "/assets/cloud-seed"); }), 0)
      << mErr.str();

  EXPECT_TRUE(Db("GET", "pluginVersion/2-5-1").body.is_string());
  EXPECT_EQ(Db("GET", "games/com-orvelrehab-hoopshot/gameName").body, "Hoop Shot");

  const Reply exercises = Db("GET", "exercises");
  ASSERT_EQ(exercises.status, 200);
  ASSERT_TRUE(exercises.body.is_array()) << "keys 0..41 with 20 missing read back as an array";
  std::set<std::string> ids;
  for (const Json& e : exercises.body) {
    // The missing key 20 shows up as a null element in the array.
    if (e.is_null()) continue;
    ids.insert(e["id"]);
    for (const char* key :
         {"movement", "devicePlacement", "joint", "side", "exerciseImageUrl", "instructions"}) {
      EXPECT_TRUE(e.contains(key)) << e["id"] << " " << key;
    }
  }
  // The ids are 0, 40, 41 and the pairs i and i + 20 for i from 1 to 19, which gives 1 to 19 and
  // 21 to 39, 41 ids in all. A pair is the same exercise for the right and the left side, as 1 and
  // 21 show below.
  std::set<std::string> expected = {"0", "40", "41"};
  for (int i = 1; i <= 19; ++i) {
    expected.insert(std::to_string(i));
    expected.insert(std::to_string(i + 20));
  }
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(exercises.body[1]["side"], "Right");
  EXPECT_EQ(exercises.body[21]["side"], "Left");
  EXPECT_EQ(exercises.body[21]["joint"], exercises.body[1]["joint"]);

  // Each picture address downloads a PNG without signing in.
  const std::string url = exercises.body[12]["exerciseImageUrl"];
  const std::string prefix = "http://127.0.0.1:" + std::to_string(mPort);
  // rfind with position 0 tests for a prefix. The prefix is cut off afterwards because Send takes
  // only the path and query.
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const Reply picture = Send("GET", url.substr(prefix.size()));
  ASSERT_EQ(picture.status, 200);
  // These eight bytes are the signature that opens a PNG file.
  EXPECT_EQ(picture.raw.substr(0, 8), "\x89PNG\r\n\x1a\n");

  const Reply workouts = Db("GET", "workouts");
  bool onlyForty = false;
  for (const Json& w : workouts.body) {
    if (w.is_object() && w["exercises"] == "40") onlyForty = true;
  }
  EXPECT_TRUE(onlyForty) << workouts.raw;

  // Seeding again keeps the addresses (same download tokens) and entries added since.
  ASSERT_EQ(Db("PUT", "exercises/42", R"({"id":"42"})", mAdminToken).status, 200);
  // This time the path names the seed file itself; the command takes the folder or the file.
  ASSERT_EQ(
      Run([](AdminContext& c) { return AdminSeed(c, ORVEL_SOURCE_DIR "/assets/cloud-seed/seed.json"); }), 0);
  EXPECT_EQ(Db("GET", "exercises/12/exerciseImageUrl").body, url);
  EXPECT_EQ(Db("GET", "exercises/42/id").body, "42");
}

TEST_F(AdminTest, ExportWritesASubtreeAndSetAdminTokenReplacesTheToken) {
  ASSERT_EQ(Db("PUT", "devices/d1", R"({"b":2,"10":1,"2":3})", mAdminToken).status, 200);
  ASSERT_EQ(Run([](AdminContext& c) { return AdminExport(c, "devices"); }), 0) << mErr.str();
  // Keys that are whole numbers come first, by value, then the others: 2, 10, b. Plain text order
  // would put "10" before "2".
  EXPECT_EQ(Json::parse(mOut.str()).dump(), R"({"d1":{"2":3,"10":1,"b":2}})");
  EXPECT_NE(Run([](AdminContext& c) { return AdminExport(c, "bad.path"); }), 0);

  const std::string token = "a-new-administrator-token-of-enough-length";
  ASSERT_EQ(Run([](AdminContext& c) { return AdminSetAdminToken(c); }, token + "\n"), 0) << mErr.str();
  EXPECT_EQ(mOut.str().find(token), std::string::npos) << "the token is never printed";
  EXPECT_NE(Run([](AdminContext& c) { return AdminSetAdminToken(c); }, "short\n"), 0);
  // The running server takes the new token within about a second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The server picks up the new token file by itself after a short while, so this polls every 50
  // ms for at most 5 seconds instead of sleeping for a fixed time.
  while (Db("GET", "", "", token).status != 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Db("GET", "", "", token).status, 200);
  // The new token takes the old one's place; the two are not valid side by side.
  EXPECT_EQ(Db("GET", "", "", mAdminToken).status, 401);
}

TEST_F(AdminTest, ExportShowsControlsAndDirectionOverridesAsEscapes) {
  // Holds an escape sequence, the control character U+009B and the right-to-left override U+202E.
  // The literal is split because a hex escape takes in all hex digits that follow: "\x9b31m" would
  // be read as one oversized character.
  const Json name =
      "a\x1b[2J\xc2\x9b"
      "31m\xe2\x80\xae"
      "txt";
  ASSERT_EQ(Db("PUT", "devices/d1/name", name.dump(), mAdminToken).status, 200);
  ASSERT_EQ(Run([](AdminContext& c) { return AdminExport(c, "devices"); }), 0) << mErr.str();
  const std::string out = mOut.str();
  for (const char* raw : {"\x1b", "\xc2\x9b", "\xe2\x80\xae"}) {
    EXPECT_EQ(out.find(raw), std::string::npos) << out;
  }
  for (const char* escaped : {"\\u001b", "\\u009b", "\\u202e"})
    EXPECT_NE(out.find(escaped), std::string::npos) << out;
  EXPECT_EQ(Json::parse(out)["d1"]["name"], name) << "still JSON that reads back as the same text";
}

TEST_F(AdminTest, AMissingDataFolderIsRefusedUnlessCreateIsAskedAndAFolderKeepsItsMode) {
  if (mPostgres) GTEST_SKIP() << "the SQLite store's data folder";
  const std::string typo = mData.path() + "/mistyped";
  // Run with another data folder and create flag; the command is wrapped because Run fills in the
  // context itself.
  const auto withData = [&](const std::string& dir, bool create,
                            const std::function<int(AdminContext&)>& command) {
    return Run([&](AdminContext& c) {
      c.dataDir = dir;
      c.createDataDir = create;
      return command(c);
    });
  };
  const auto exportRoot = [](AdminContext& c) { return AdminExport(c, "/"); };
  const auto seed = [](AdminContext& c) { return AdminSeed(c, ORVEL_SOURCE_DIR "/assets/cloud-seed"); };
  EXPECT_EQ(withData(typo, false, exportRoot), 1);
  EXPECT_NE(mErr.str().find("no data folder"), std::string::npos) << mErr.str();
  EXPECT_EQ(mOut.str(), "") << "nothing printed as if it were the data";
  EXPECT_EQ(withData(typo, false, seed), 1);
  // Neither refused command may leave the folder behind. This has to be checked before the run
  // below that creates it.
  EXPECT_FALSE(std::filesystem::exists(typo));

  ASSERT_EQ(withData(typo, true, seed), 0) << mErr.str();
  // A folder the command makes is open to its owner only (0700).
  EXPECT_EQ(std::filesystem::status(typo).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(withData(typo, false, exportRoot), 0) << mErr.str();

  const std::string shared = mData.path() + "/shared";
  // The mode is set by a separate chmod, since the umask would take bits away from a mode given at
  // creation.
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  ASSERT_EQ(withData(shared, true, seed), 0) << mErr.str();
  // Compared without a mask, so losing the sticky bit would fail as well.
  EXPECT_EQ(std::filesystem::status(shared).permissions(),
            std::filesystem::perms::all | std::filesystem::perms::sticky_bit)
      << "a folder it did not make keeps its mode";
}

}  // namespace
}  // namespace orvelcloud::testing
