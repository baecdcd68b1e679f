/*
 * Gives each test a server of its own on a local port, with a temporary data folder, a known
 * administrator token and a clock the test controls. SetUp writes the token file, opens the store
 * and starts the server; RestartWith replaces only the server, and TearDown takes things down in
 * reverse. Requests go through Send, on which Db and the account helpers build. Clinician and
 * RegisterClient prepare linked records for tests that need them.
 */
#include "CloudFixture.h"

#include "LimitedJson.h"
#include "PostgresStore.h"

#include <cstdlib>
#include <random>

namespace orvelcloud::testing {

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  // Draws names until one is not taken, so tests running at the same time do not share a folder.
  do {
    mPath = (base / ("orvel-cloud-test-" + std::to_string(random()) + std::to_string(random()))).string();
  } while (std::filesystem::exists(mPath));
  std::filesystem::create_directories(mPath);
}

TempDir::~TempDir() {
  // The overload with an error code does not report failures by throwing, which would end the
  // program from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(mPath, ignored);
}

void CloudFixture::SetUp() {
  // A token left in the shell's environment must not interfere with the one the tests write.
  unsetenv("ORVEL_ADMIN_TOKEN");
  mAdminToken = "test-admin-token-0123456789abcdef0123456789";
  std::string error;
  // Has to come before StartServer, which loads the token from this file.
  ASSERT_TRUE(AdminToken::Write(mData.path() + "/admin-token", mAdminToken, error)) << error;
  mSettings.host = "127.0.0.1";
  // Port 0 lets the system choose a free port; StartServer reads the real one into mPort.
  mSettings.port = 0;
  mSettings.dataDir = mData.path();
  mSettings.adminTokenFile = mData.path() + "/admin-token";
  mSettings.hashLimits = HashLimits::Minimum();
  mSettings.threads = 16;
  // The suites sign many accounts up from one address; the throttle has tests of its own.
  mSettings.signUpsPerHour = 1000000;
  mSettings.logRequests = false;
  const char* storeKind = std::getenv("ORVEL_TEST_STORE");
  if (storeKind && std::string(storeKind) == "postgresql") {
    mPostgres = std::make_unique<PgDatabase>();
    // Skipping returns from SetUp with no store and no server, but TearDown still runs, which is
    // why it checks mServer.
    if (mPostgres->url().empty()) GTEST_SKIP() << "ORVEL_TEST_POSTGRES_URL is not set (./test.sh sets it)";
    mStore = PostgresStore::Open(mPostgres->url(), 8, error);
  } else {
    mStore = SqliteStore::Open(mData.path() + "/orvel.sqlite3", error);
  }
  ASSERT_TRUE(mStore) << error;
  StartServer();
}

void CloudFixture::StartServer() {
  std::string error;
  auto admin = AdminToken::Load(mSettings.adminTokenFile, false, error);
  ASSERT_TRUE(admin) << error;
  // The server asks the fixture for the time in milliseconds, so a test can move it on by hours at
  // once. The value is loaded atomically because server threads read it while the test runs.
  mServer = std::make_unique<CloudServer>(mSettings, ServedStore(), *admin, [this] { return mNowMs.load(); });
  ASSERT_TRUE(mServer->Start(error)) << error;
  mPort = mServer->port();
}

// The store stays open, so accounts and data survive. Changes add up over several calls, and the
// port may be different afterwards because mSettings.port is still 0.
void CloudFixture::RestartWith(const std::function<void(ServerSettings&)>& change) {
  mServer->Stop();
  mServer.reset();
  change(mSettings);
  StartServer();
}

void CloudFixture::TearDown() {
  // The order matters: the server uses the store, and the store may be connected to the PostgreSQL
  // database, so each goes before what it depends on.
  if (mServer) mServer->Stop();
  mServer.reset();
  mStore.reset();
  mPostgres.reset();
}

httplib::Client CloudFixture::Client() const {
  httplib::Client client("127.0.0.1", mPort);
  client.set_connection_timeout(5, 0);
  // A 10 MiB body takes the unoptimised sanitizer build about 9 s to parse and store on a
  // quiet machine; the answer is waited for well beyond that.
  client.set_read_timeout(30, 0);
  // Targets go out exactly as written, so callers encode them themselves and can also send odd
  // ones unchanged.
  client.set_url_encode(false);
  return client;
}

Reply CloudFixture::Send(const std::string& method, const std::string& target, const std::string& body,
                         const std::string& bearer, const std::string& contentType) {
  // A new client for each request means no shared connection, so tests can call this from several
  // threads.
  httplib::Client client = Client();
  httplib::Headers headers;
  if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
  // Starts out as an error, so a method not listed below sends nothing and is reported as having
  // no answer.
  httplib::Result result(nullptr, httplib::Error::Unknown);
  if (method == "GET") {
    result = client.Get(target, headers);
  } else if (method == "PUT") {
    result = client.Put(target, headers, body, contentType);
  } else if (method == "PATCH") {
    result = client.Patch(target, headers, body, contentType);
  } else if (method == "POST") {
    result = client.Post(target, headers, body, contentType);
  } else if (method == "DELETE") {
    result = client.Delete(target, headers);
  }
  Reply reply;
  if (!result) {
    ADD_FAILURE() << method << " " << target << ": no answer (" << httplib::to_string(result.error()) << ")";
    return reply;
  }
  reply.status = result->status;
  reply.raw = result->body;
  // Parsed in linear time even when an answer is very wide (the plain ordered parse is not).
  if (ParseLimitedJson(result->body, reply.body, {64, SIZE_MAX}) != JsonParse::OK) {
    // A body that is not JSON becomes a discarded value, which is neither object nor array, so
    // checks on it come out false; raw still has the text.
    reply.body = Json(Json::value_t::discarded);
  }
  return reply;
}

Reply CloudFixture::Db(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& token, const std::string& query) {
  // The token goes into the query and not into a header: path "devices/wide", token T and query
  // "shallow=true" give /db/devices/wide.json?auth=T&shallow=true.
  std::string target = "/db/" + path + ".json";
  std::string separator = "?";
  if (!token.empty()) {
    target += separator + "auth=" + token;
    separator = "&";
  }
  if (!query.empty()) target += separator + query;
  return Send(method, target, body);
}

Reply CloudFixture::SignUpReply(const std::string& email, const std::string& password) {
  return Send("POST", "/auth/v1/accounts:signUp?key=test",
              Json{{"email", email}, {"password", password}, {"returnSecureToken", true}}.dump());
}

Reply CloudFixture::SignInReply(const std::string& email, const std::string& password) {
  return Send("POST", "/auth/v1/accounts:signInWithPassword?key=test",
              Json{{"email", email}, {"password", password}, {"returnSecureToken", true}}.dump());
}

Login CloudFixture::SignUp(const std::string& email, const std::string& password) {
  const Reply reply = SignUpReply(email, password);
  // EXPECT and an early return, because ASSERT works only in functions returning void. After a
  // failure the caller gets an empty Login.
  EXPECT_EQ(reply.status, 200) << reply.raw;
  if (reply.status != 200) return {};
  return {reply.body["localId"], reply.body["idToken"], reply.body["refreshToken"]};
}

Login CloudFixture::Clinician(const std::string& email) {
  Login login = SignUp(email);
  // The record is written with the administrator token. 4102444800 is the start of the year 2100
  // in UTC, so the subscription does not run out during a test; it is too large for 32 signed
  // bits.
  const Json user = {{"userType", "clinician"}, {"firstName", "Cleo"},
                     {"lastName", "Inician"},   {"email", email},
                     {"registeredBy", ""},      {"subscriptionExpiration", 4102444800LL}};
  EXPECT_EQ(Db("PUT", "users/" + login.uid, user.dump(), mAdminToken).status, 200);
  return login;
}

Login CloudFixture::RegisterClient(const Login& clinician, const std::string& email) {
  Login client = SignUp(email);
  const std::string& x = client.uid;
  // From here on the clinician's own token is used, so these writes also have to pass the
  // database's access rules. The body is a JSON string, and its quotes are part of the raw
  // literal.
  EXPECT_EQ(
      Db("PUT", "clinicians/" + clinician.uid + "/clients/" + x, R"("Cal Ient")", clinician.idToken).status,
      200);
  const Json user = {{"email", email},
                     {"userName", "cal"},
                     {"firstName", "Cal"},
                     {"lastName", "Ient"},
                     {"registeredBy", clinician.uid},
                     {"subscriptionExpiration", 4102444800LL},
                     {"userType", "client"},
                     {"lastSignIn", 1766440000},
                     {"profilePhotoUrl", ""}};
  EXPECT_EQ(Db("PUT", "users/" + x, user.dump(), clinician.idToken).status, 200);
  const Json record = {{"firstName", "Cal"},  {"lastName", "Ient"},         {"gender", ""},
                       {"dob", "1990-01-01"}, {"clinician", clinician.uid}, {"prescriptions", Json::array()}};
  EXPECT_EQ(Db("PUT", "clients/" + x, record.dump(), clinician.idToken).status, 200);
  EXPECT_EQ(Db("PUT", "prescriptions/" + x + "/-Nfirst", R"({"client":")" + x + R"(","expiration":0})",
               clinician.idToken)
                .status,
            200);
  return client;
}

}  // namespace orvelcloud::testing
