// The clinicians' portal as orvel-cloud serves it: its static files with headers that allow
// no inline script, no framing and no other origin, and the plot, figures and report routes,
// which read only what the caller's own token may read.

#include "CloudFixture.h"

#include "PortalRoutes.h"
#include "report/SessionAnalysis.h"
#include "report/SessionFile.h"
#include "report/SessionScript.h"

#include "cloudcommon/TreePath.h"

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace orvelcloud::testing {
namespace {

// Adds a plain GET with an optional bearer token to the common fixture. The report tests below
// build on it.
class PortalTest : public CloudFixture {
 protected:
  // An empty bearer sends no Authorization header at all, which is how the tests ask as an unknown
  // caller.
  httplib::Result Get(const std::string& target, const std::string& bearer = "") {
    httplib::Client client = Client();
    httplib::Headers headers;
    if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
    return client.Get(target, headers);
  }
};

// The headers are checked for refused targets too, because an error page is served from the same
// origin as the portal.
TEST_F(PortalTest, ServesItsOwnFilesOnlyWithHeadersThatForbidInlineScriptAndFraming) {
  struct Case {
    std::string target;
    int status;
    std::string contentType;  // its start, for a 200
    std::string bodyPart;
  };
  // The targets with %2F decode to paths such as ../../CMakeLists.txt. A check made before
  // decoding would see a single harmless-looking segment, so these rows hold the server to judging
  // the decoded path.
  const Case cases[] = {
      {"/portal/", 200, "text/html", "<script type=\"module\" src=\"js/app.js\"></script>"},
      {"/portal/icon.svg", 200, "image/svg+xml", "<svg"},
      {"/portal/index.html", 200, "text/html", "<main"},
      {"/portal/js/app.js", 200, "text/javascript", "import"},
      {"/portal/style.css", 200, "text/css", "@media"},
      {"/portal/phrases/de.json", 200, "application/json", "phrases"},
      // The app's own phrase files, for the words the two share.
      {"/portal/translations/fr.json", 200, "application/json", "logout-btn"},
      {"/portal/translations/..%2F..%2FCMakeLists.txt", 404, "", ""},
      {"/portal/..%2FCloudServer.cpp", 404, "", ""},
      {"/portal/js/..%2F..%2F..%2Fserver%2Fmain.cpp", 404, "", ""},
      {"/portal/.hidden", 404, "", ""},
      {"/portal/js/app.js.map", 404, "", ""},
      {"/portal/a/b/c.js", 404, "", ""},
      {"/portal/missing.html", 404, "", ""},
  };
  for (const auto& c : cases) {
    auto result = Get(c.target);
    ASSERT_TRUE(result) << c.target;
    EXPECT_EQ(result->status, c.status) << c.target;
    const std::string csp = result->get_header_value("Content-Security-Policy");
    // The semicolon belongs to the search: it proves that 'self' is the last source of the
    // directive, with no other host behind it.
    EXPECT_NE(csp.find("script-src 'self';"), std::string::npos) << c.target << ": " << csp;
    EXPECT_EQ(csp.find("unsafe"), std::string::npos) << c.target << ": " << csp;
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << c.target;
    EXPECT_EQ(result->get_header_value("X-Frame-Options"), "DENY") << c.target;
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff") << c.target;
    if (c.status == 200) {
      // Compares the start only, since a charset may follow the type.
      EXPECT_EQ(result->get_header_value("Content-Type").rfind(c.contentType, 0), 0u) << c.target;
      EXPECT_NE(result->body.find(c.bodyPart), std::string::npos) << c.target;
    }
  }
  auto bare = Get("/portal");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 301);
  EXPECT_EQ(bare->get_header_value("Location"), "/portal/");
}

// What the pages may do is fixed by their files: no inline script or handlers, no other host,
// and the token kept in memory, never in the browser's storage.
TEST_F(PortalTest, PagesHaveNoInlineScriptNoOtherHostsAndNoStoredTokens) {
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DefaultAssetFolder() / "portal")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    // The SVG namespace names no host to fetch from.
    const std::string svgNamespace = "http://www.w3.org/2000/svg";
    for (size_t at = content.find(svgNamespace); at != std::string::npos; at = content.find(svgNamespace)) {
      content.erase(at, svgNamespace.size());
    }
    const std::string name = entry.path().filename().string();
    ++files;
    // A plain text search, so these words are forbidden in comments and strings of the portal's
    // files as well. The leading blanks in " onclick=" and " onload=" limit those two to
    // attributes.
    for (const char* forbidden :
         {"http://", "https://", "//cdn", "localStorage", "sessionStorage", "document.cookie", "eval(",
          "innerHTML", " onclick=", " onload=", "javascript:"}) {
      EXPECT_EQ(content.find(forbidden), std::string::npos) << name << " holds " << forbidden;
    }
    if (entry.path().extension() == ".html") {
      // Every script element loads a file of the portal's own.
      for (size_t at = content.find("<script"); at != std::string::npos;
           at = content.find("<script", at + 1)) {
        // 21 is the length of the text compared with.
        EXPECT_EQ(content.compare(at, 21, "<script type=\"module\""), 0) << name;
        // The src must have a blank before it, so data-src does not count. When no src follows at
        // all, npos is compared with npos + 1, which is 0, and the check fails as it should.
        EXPECT_EQ(content.find("src=\"", at), content.find(" src=\"", at) + 1) << name;
        // The first ">" after the tag's start must be the one directly before the closing tag, so
        // nothing stands between the two.
        EXPECT_EQ(content.find('>', at), content.find("></script>", at))
            << name << ": a script with inline code";
      }
      EXPECT_EQ(content.find("style=\""), std::string::npos) << name << ": inline style";
    }
  }
  // Without this, an empty or wrong folder would pass, because the loop would have nothing to
  // complain about.
  EXPECT_GT(files, 5);
}

// An installed orvel-cloud finds the portal in <prefix>/share/orvel-cloud beside its <prefix>/bin;
// a prefix without the portal's start page (a build tree, another program's) gives none.
TEST(PortalFolderTest, AnInstalledProgramFindsThePortalBesideItsBinFolder) {
  namespace fs = std::filesystem;
  const TempDir folder;
  const fs::path root = folder.path();
  const fs::path installed = root / "usr" / "share" / "orvel-cloud";
  fs::create_directories(installed / "portal");
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // lookups below.
  std::ofstream(installed / "portal" / "index.html") << "<!doctype html>";
  // Makes a folder named index.html, so a lookup that only asks whether the name exists would
  // wrongly accept this prefix.
  fs::create_directories(root / "opt" / "share" / "orvel-cloud" / "portal" / "index.html");
  fs::create_directories(root / "build" / "server");
  struct Case {
    fs::path program;
    fs::path expected;
  };
  // From usr/bin/orvel-cloud the lookup goes to usr/share/orvel-cloud. An empty path means that no
  // portal was found.
  const Case cases[] = {
      {root / "usr" / "bin" / "orvel-cloud", installed},
      {root / "opt" / "bin" / "orvel-cloud", {}},  // index.html is no file there
      {root / "build" / "server" / "orvel-cloud", {}},
      {root / "orvel-cloud", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(InstalledAssetFolder(c.program), c.expected) << c.program;
}

// A file that cannot be opened gives an empty text, which callers notice by what is missing from
// it.
std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Collects the "key" of each entry in a file's "phrases" list. A file that does not parse is
// recorded as a failure and gives an empty set, so the calling test goes on and also names the
// keys that are lacking.
std::set<std::string> PhraseKeys(const std::filesystem::path& file) {
  std::set<std::string> keys;
  // The false turns exceptions off: a text that is no JSON comes back as a discarded value.
  const Json phrases = Json::parse(ReadWhole(file), nullptr, false);
  EXPECT_FALSE(phrases.is_discarded()) << file;
  if (phrases.is_discarded()) return keys;
  for (const auto& phrase : phrases["phrases"]) keys.insert(phrase["key"].get<std::string>());
  return keys;
}

// Every word the pages show has a phrase in each of the app's four languages, in the portal's
// phrase files or, for the words the two share, in the app's.
TEST(PortalPhrasesTest, EveryKeyThePagesUseIsInAllFourLanguages) {
  const auto assets = DefaultAssetFolder();
  std::set<std::string> used;
  // Finds calls such as t('portal-title') and captures the key. The word boundary keeps out longer
  // names that end in t, such as format('x'). Keys in other quotes or joined at run time are not
  // found, so the latter are listed below.
  const std::regex call("\\bt\\('([^']+)'");
  for (const auto& entry : std::filesystem::directory_iterator(assets / "portal" / "js")) {
    const std::string code = ReadWhole(entry.path());
    // The iterator points into the text, so the text has to be a named variable that outlives the
    // loop.
    for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it) {
      used.insert((*it)[1]);
    }
  }
  // Keys the pages put together: day states, difficulties, weekdays.
  for (const char* key :
       {"portal-day-met", "portal-day-partly", "portal-day-missed", "portal-day-none", "easy-btn",
        "medium-btn", "hard-btn", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
    used.insert(key);
  }
  // Guards against the pattern or the folder going wrong, as an empty set of used keys would pass
  // every check below.
  EXPECT_GT(used.size(), 60u);
  for (const char* language : {"en", "de", "es", "fr"}) {
    std::set<std::string> known =
        PhraseKeys(assets / "portal" / "phrases" / (std::string(language) + ".json"));
    const std::set<std::string> app = PhraseKeys(assets / "Translations" / (std::string(language) + ".json"));
    // A key may be in one of the two files only, so that a phrase has a single place to be
    // changed. This has to run before the app's keys are merged in, or each of them would be
    // reported.
    for (const auto& key : known) EXPECT_FALSE(app.count(key)) << key << " is the app's already";
    known.insert(app.begin(), app.end());
    for (const auto& key : used) EXPECT_TRUE(known.count(key)) << language << " lacks " << key;
  }
}

// Sets up one clinician with a registered client, a knee prescription and two session records, one
// with an uploaded file and one without. A second clinician has no tie to that client and serves
// as the caller who must be refused.
class PortalReportTest : public PortalTest {
 protected:
  // The data goes in through the server's own routes with the clinician's token, so the set-up
  // itself depends on the access rules allowing these writes. The file is uploaded before the
  // record is written, because the record's address needs the token from the upload's answer.
  void SetUp() override {
    PortalTest::SetUp();
    clinician = Clinician("a@clinic.test");
    other = Clinician("b@clinic.test");
    client = RegisterClient(clinician, "cal@clients.test");
    // The days in dailyReps and dailyActivity are written as day_month_year. The client list later
    // gives 22_12_2025 back as 2025-12-22.
    const Json prescription = {{"client", client.uid},
                               {"dailyGoal", 5},
                               {"repsGoal", 10},
                               {"clinician", clinician.uid},
                               {"expiration", 0},
                               {"personalGoal", "Bend the knee"},
                               {"timeStamp", 1766000000},
                               {"joint", "Knee"},
                               {"movement", "knee-flexion"},
                               {"side", "Left"},
                               {"totalSessions", 1},
                               {"dailyReps", {{"22_12_2025", 10}}},
                               {"dailyActivity", {{"22_12_2025", 42}}}};
    ASSERT_EQ(
        Db("PUT", "prescriptions/" + client.uid + "/-Pknee", prescription.dump(), clinician.idToken).status,
        200);
    reporttest::MovementScript script;
    // Kept in a member so that a test can analyse the same text itself and compare its figures
    // with the server's.
    fileText = reporttest::QuaternionSessionText(script);
    objectName = "sessions/" + clinician.uid + "/" + client.uid + "/f1.data";
    // The object's name contains slashes. Encoded, it stays one value in the query here and one
    // path segment in the address below.
    const Reply uploaded =
        Send("POST", "/storage/v0/b/orvel/o?name=" + cloudcommon::PercentEncodeSegment(objectName), fileText,
             clinician.idToken, "text/plain");
    ASSERT_EQ(uploaded.status, 200) << uploaded.raw;
    const std::string address = "http://127.0.0.1/storage/v0/b/orvel/o/" +
                                cloudcommon::PercentEncodeSegment(objectName) +
                                "?alt=media&token=" + uploaded.body["downloadTokens"].get<std::string>();
    Json record = Json::parse(reporttest::SessionRecordJson(1, 6, 90, 10));
    record["client"] = client.uid;
    record["prescriptionID"] = "-Pknee";
    record["rawDataURL"] = address;
    sessionPath = "sessions/" + clinician.uid + "/" + client.uid + "/s1";
    ASSERT_EQ(Db("PUT", sessionPath, record.dump(), clinician.idToken).status, 200);
    // The second record, s2, is the same session without an address, for the answer given when no
    // file was uploaded.
    record.erase("rawDataURL");
    ASSERT_EQ(
        Db("PUT", "sessions/" + clinician.uid + "/" + client.uid + "/s2", record.dump(), clinician.idToken)
            .status,
        200);
  }

  Login clinician;
  Login other;
  Login client;
  // The text of the uploaded session file.
  std::string fileText;
  std::string objectName;
  // Path of the first record below the database root. The report routes use the same path after
  // /report/v1/.
  std::string sessionPath;
};

// Runs the plot, the figures and the report past callers with different rights, and checks the
// content only for those who are let in.
TEST_F(PortalReportTest, PlotFiguresAndReportFollowTheAccessRules) {
  const std::string session = "/report/v1/" + sessionPath;
  const std::string report = "/report/v1/prescriptions/" + client.uid + "/-Pknee.pdf";
  struct Case {
    std::string target;
    std::string token;
    int status;
    std::string contentType;
  };
  // A missing or unknown token gives 401, a valid token without the right to read gives 403, and a
  // path that names no record gives 404. 2025-02-30 has the form of a date but is no day of the
  // calendar, so it gives 400. In the last row %2E%2E stands for "..", which must not be taken as
  // a step up in the path.
  const Case cases[] = {
      {session + ".svg", clinician.idToken, 200, "image/svg+xml"},
      {session + ".json", clinician.idToken, 200, "application/json"},
      {report + "?asOf=2025-12-22", clinician.idToken, 200, "application/pdf"},
      // The clinician who did not register the client sees none of it.
      {session + ".svg", other.idToken, 403, ""},
      {session + ".json", other.idToken, 403, ""},
      {report, other.idToken, 403, ""},
      // The client reads their own prescription, not the clinician's session records.
      {report, client.idToken, 200, "application/pdf"},
      {session + ".json", client.idToken, 403, ""},
      {session + ".svg", "", 401, ""},
      {report, "not-a-token", 401, ""},
      {report + "?asOf=2025-02-30", clinician.idToken, 400, ""},
      {"/report/v1/sessions/" + clinician.uid + "/" + client.uid + "/none.json", clinician.idToken, 404, ""},
      {"/report/v1/prescriptions/" + client.uid + "/-Nothing.pdf", clinician.idToken, 404, ""},
      {"/report/v1/sessions/" + clinician.uid + "/%2E%2E/s1.json", clinician.idToken, 404, ""},
  };
  for (const auto& c : cases) {
    auto result = Get(c.target, c.token);
    ASSERT_TRUE(result) << c.target;
    EXPECT_EQ(result->status, c.status) << c.target << " " << result->body;
    // Checked before the status is looked at, as refusals must stay out of caches too.
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store") << c.target;
    EXPECT_EQ(result->get_header_value("X-Frame-Options"), "DENY") << c.target;
    if (c.status != 200) {
      // The client's first name is Cal, so finding it in a refusal would mean that the answer
      // gives away whom the record is about.
      EXPECT_EQ(result->body.find("Cal"), std::string::npos) << c.target;
      continue;
    }
    EXPECT_EQ(result->get_header_value("Content-Type").rfind(c.contentType, 0), 0u) << c.target;
    if (c.contentType == "application/pdf") {
      EXPECT_EQ(result->body.rfind("%PDF-", 0), 0u);
      EXPECT_NE(result->body.find("Orvel progress report: Cal Ient"), std::string::npos) << "the PDF's title";
      // The client's name goes into the file name with a hyphen in place of the blank.
      EXPECT_NE(result->get_header_value("Content-Disposition").find("orvel-report-Cal-Ient-"),
                std::string::npos);
    }
    if (c.contentType == "image/svg+xml") {
      EXPECT_NE(result->body.find("<svg"), std::string::npos);
    }
  }
}

TEST_F(PortalReportTest, OnlySessionsAndPrescriptionsHaveReportRoutes) {
  // Another collection, a prescription path without its prescription, and an ending that no route
  // serves. The token is the clinician's, who may read this client's data, so the 404 comes from
  // the path and not from a lack of rights.
  for (const std::string& target :
       {"/report/v1/users/" + client.uid + "/x.json", "/report/v1/prescriptions/" + client.uid + ".pdf",
        "/report/v1/" + sessionPath + ".png"}) {
    auto result = Get(target, clinician.idToken);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404) << target;
    EXPECT_EQ(result->body.find("Cal"), std::string::npos) << target;
  }
}

// The client list in one answer, read as the caller: names, the last day of play and the
// number of prescriptions; an entry whose records the caller may not read shows its name only.
TEST_F(PortalReportTest, ClientListSummariesFollowTheAccessRules) {
  const Login stranger = RegisterClient(other, "s@clients.test");
  // The administrator puts a client of the other clinician into this clinician's list. Being
  // listed must show the name, but it must not open the client's records.
  ASSERT_EQ(
      Db("PUT", "clinicians/" + clinician.uid + "/clients/" + stranger.uid, R"("Some Stranger")", mAdminToken)
          .status,
      200);
  const std::string mine = "/report/v1/clinicians/" + clinician.uid + "/clients.json";
  auto result = Get(mine, clinician.idToken);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;
  EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
  std::map<std::string, Json> byUid;
  const Json answer = Json::parse(result->body);
  // Keyed by uid, so the checks do not depend on the order of the answer. Inside this loop the
  // name client means the list entry and hides the fixture's login.
  for (const auto& client : answer["clients"]) byUid[client["uid"]] = client;
  // Checked before the lookups, because the map's operator[] would quietly create an entry that is
  // missing.
  ASSERT_EQ(byUid.size(), 2u);
  EXPECT_EQ(byUid[client.uid]["name"], "Cal Ient");
  EXPECT_EQ(byUid[client.uid]["lastActivity"], "2025-12-22");
  EXPECT_EQ(byUid[client.uid]["prescriptions"], 2);  // the registration's and the knee's
  EXPECT_EQ(byUid[client.uid]["readable"], true);
  EXPECT_EQ(byUid[stranger.uid]["name"], "Some Stranger");
  // An entry that may not be read has a null day.
  EXPECT_TRUE(byUid[stranger.uid]["lastActivity"].is_null());
  EXPECT_EQ(byUid[stranger.uid]["readable"], false);

  struct Case {
    std::string target;
    std::string token;
    int status;
  };
  // The other clinician and even the listed client are refused the list with 403, and a caller
  // without a token gets 401. The last row has the right token but a file name that is no route.
  const Case cases[] = {
      {mine, other.idToken, 403},
      {mine, client.idToken, 403},
      {mine, "", 401},
      {"/report/v1/clinicians/" + clinician.uid + "/patients.json", clinician.idToken, 404},
  };
  for (const auto& c : cases) {
    auto refused = Get(c.target, c.token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, c.status) << c.target;
    EXPECT_EQ(refused->body.find("Cal"), std::string::npos) << c.target;
  }
  // The other clinician still sees the stranger, and only the stranger: the entry added above
  // changed nothing in this list.
  auto theirs = Get("/report/v1/clinicians/" + other.uid + "/clients.json", other.idToken);
  ASSERT_TRUE(theirs);
  ASSERT_EQ(theirs->status, 200);
  const Json list = Json::parse(theirs->body)["clients"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["uid"], stranger.uid);
}

// A long list is read on several threads; every line still belongs to its own client.
TEST_F(PortalReportTest, ALongClientListKeepsEachClientsOwnLastDay) {
  // The keys are paths, so a single PATCH at the root writes all clients, list entries and
  // prescriptions in one request.
  Json batch = Json::object();
  for (int n = 1; n <= 40; ++n) {
    const std::string uid = "listed-" + std::to_string(n);
    batch["users/" + uid] = {{"userType", "client"},
                             {"firstName", "N"},
                             {"lastName", std::to_string(n)},
                             {"registeredBy", clinician.uid}};
    batch["clinicians/" + clinician.uid + "/clients/" + uid] = "N " + std::to_string(n);
    // Client n last played on day n of March 2026; every fifth never played.
    if (n % 5 != 0) {
      // The day is n % 28 + 1, which stays valid in any month: client 1 gets 2 March, client 28
      // gets 1 March, client 39 gets 12 March. The January day stands second, so taking the last
      // one listed instead of the latest would give a wrong answer.
      batch["prescriptions/" + uid + "/-P"] = {
          {"expiration", 0},
          {"dailySessions", {{std::to_string(n % 28 + 1) + "_3_2026", 1}, {"1_1_2026", 2}}}};
    }
  }
  ASSERT_EQ(Db("PATCH", "", batch.dump(), mAdminToken).status, 200);
  auto result = Get("/report/v1/clinicians/" + clinician.uid + "/clients.json", clinician.idToken);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200);
  const Json answer = Json::parse(result->body);
  int seen = 0;
  for (const auto& line : answer["clients"]) {
    const std::string uid = line["uid"];
    // The client from the set-up is in the list too and is passed over.
    if (uid.rfind("listed-", 0) != 0) continue;
    // 7 is the length of "listed-", so "listed-12" gives 12, from which the expected name and day
    // follow.
    const int n = std::stoi(uid.substr(7));
    ++seen;
    EXPECT_EQ(line["name"], "N " + std::to_string(n));
    if (n % 5 == 0) {
      EXPECT_TRUE(line["lastActivity"].is_null()) << uid;
    } else {
      char day[16];
      // The answer uses year-month-day with leading zeros, so client 1 is expected to show
      // 2026-03-02.
      std::snprintf(day, sizeof day, "2026-03-%02d", n % 28 + 1);
      EXPECT_EQ(line["lastActivity"], day) << uid;
    }
  }
  // The loop checks only the lines that are there, so this count is what catches a client that was
  // left out.
  EXPECT_EQ(seen, 40);
}

// Analyses the uploaded text in the test itself and expects the route to give the same figures, so
// that the portal and the report cannot drift apart.
TEST_F(PortalReportTest, FiguresAreTheReportsOwnAnalysis) {
  auto result = Get("/report/v1/" + sessionPath + ".json", clinician.idToken);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;
  const Json figures = Json::parse(result->body);
  const report::SessionFile file = report::ParseSessionFile(fileText, "f");
  const report::SessionAnalysis analysis = report::AnalyseSession(file);
  EXPECT_EQ(figures["kind"], "joint-angle");
  EXPECT_EQ(figures["clientName"], "Cal Ient");
  EXPECT_EQ(figures["samples"], analysis.values.size());
  EXPECT_EQ(figures["repetitionsFound"], 10);
  EXPECT_EQ(figures["repetitions"].size(), 10u);
  // First a check against the scripted movement, which should reach about 90, then one against the
  // local analysis. The second would pass even if both sides were wrong in the same way, so the
  // first is needed as well.
  EXPECT_NEAR(figures["rangeReached"].get<double>(), 90.0, 3.0);
  EXPECT_DOUBLE_EQ(figures["rangeReached"].get<double>(), analysis.rangeReached);
  EXPECT_DOUBLE_EQ(figures["durationSeconds"].get<double>(), 42.0);  // the record's time played
  EXPECT_EQ(figures["noDataReason"], "");

  // A record without an uploaded file says so instead of a chart.
  auto none = Get("/report/v1/sessions/" + clinician.uid + "/" + client.uid + "/s2.json", clinician.idToken);
  ASSERT_TRUE(none);
  ASSERT_EQ(none->status, 200);
  // The record exists and may be read, so the answer is a 200 with a reason in words and not a
  // 404.
  EXPECT_EQ(Json::parse(none->body)["kind"], "none");
  EXPECT_EQ(Json::parse(none->body)["noDataReason"], "No data file was uploaded for this session.");
}

}  // namespace
}  // namespace orvelcloud::testing
