// Makes reports from a real orvel-cloud: a clinician's account created with the admin command,
// a client, a prescription and sessions written over the protocol, the data files uploaded to
// its storage; then the tool signs in with the password on stdin.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "ProgressSeed.h"
#include "ReportTestSupport.h"
#include "cloudcommon/TreePath.h"
#include "report/ProgressReport.h"

namespace {

using reporttest::ProgressSeed;

// Runs the report tool as a separate process against a live server and judges it by exit code,
// printed output and the text of the PDF. The set-up order is fixed: the account and catalogues
// are made in a scratch folder, the server is started on that folder and polled until it answers,
// and then a sign-in supplies the token and user id with which the records and files are written.
// Some records are made faulty on purpose, so a good report still comes with complaints. Without a
// server binary the tests are skipped.
constexpr const char* EMAIL = "cleo.nurse@example.org";
constexpr const char* PASSWORD = "correct-horse-battery-9";

// Binds to port 0 so that the system picks a free port, reads the number back, and closes the
// socket so that the server can take it. Returns 0 when binding or reading back fails, which SetUp
// rejects.
int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

class CloudReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ORVEL_CLOUD_BINARY
    // Skipping leaves SetUp here, with the folder empty and no server started; TearDown checks for
    // both.
    GTEST_SKIP()
        << "orvel-cloud is not part of this build; the report is tested against exported folders only";
#else
    dir = reporttest::ScratchDir();
    std::string data = (dir / "cloud").string();
    // The server is started below with the same two hashing settings.
    std::string hashing = "--hash-ops 1 --hash-mem-kib 8 ";
    // Bounded, so that a server command that never returns fails the test instead of hanging it.
    std::string create = std::string("timeout 60 '") + ORVEL_CLOUD_BINARY + "' " + hashing +
                         "admin --data '" + data + "' create-clinician --create --email " + EMAIL +
                         " --first-name Cleo --last-name Nurse --expires 2099-12-31 > '" +
                         (dir / "admin.log").string() + "' 2>&1";
    // The password goes in through the command's standard input, so it does not appear among its
    // arguments.
    FILE* pipe = ::popen(create.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    std::fputs((std::string(PASSWORD) + "\n").c_str(), pipe);
    // Closing the pipe ends the command's input, waits for it and gives its exit status. A run cut
    // off by the time limit is not zero and fails here with the log.
    ASSERT_EQ(::pclose(pipe), 0) << reporttest::ReadFile(dir / "admin.log");
    // The catalogues and game information every installation is seeded with.
    std::string seedCommand = std::string("timeout 60 '") + ORVEL_CLOUD_BINARY + "' admin --data '" + data +
                              "' seed '" + ORVEL_SOURCE_DIR + "/assets/cloud-seed' >> '" +
                              (dir / "admin.log").string() + "' 2>&1";
    // This command appends to the same log, so the output of the account step is still there to
    // print.
    ASSERT_EQ(std::system(seedCommand.c_str()), 0) << reporttest::ReadFile(dir / "admin.log");

    port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    server = ::fork();
    ASSERT_GE(server, 0);
    // The child must not return into the test program: it either becomes the server or leaves
    // through _exit with 127.
    if (server == 0) {
      std::string log = (dir / "server.log").string();
      FILE* out = std::freopen(log.c_str(), "w", stdout);
      // Standard output already goes to the log here; pointing standard error at the same place
      // keeps both in one file.
      if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
      std::string listen = "127.0.0.1:" + std::to_string(port);
      ::execl(ORVEL_CLOUD_BINARY, ORVEL_CLOUD_BINARY, "--listen", listen.c_str(), "--data", data.c_str(),
              "--quiet", "--hash-ops", "1", "--hash-mem-kib", "8", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    base = "http://127.0.0.1:" + std::to_string(port);
    httplib::Client probe(base);
    // Zero seconds and 200000 microseconds, so one attempt to connect waits at most 200 ms.
    probe.set_connection_timeout(0, 200000);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool up = false;
    // Asks until the server answers 200, pausing 50 ms after each miss, and gives up once 15
    // seconds have passed.
    while (!up && std::chrono::steady_clock::now() < deadline) {
      auto reply = probe.Get("/ip");
      up = reply && reply->status == 200;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up) << reporttest::ReadFile(dir / "server.log");
    SeedServer();
#endif
  }

  void TearDown() override {
    // The id is still -1 when no server was started, and kill with -1 would signal every process
    // this user may signal.
    if (server > 0) {
      ::kill(server, SIGTERM);
      // Waiting for the server to end comes before the folder is removed, so it is no longer
      // writing there.
      int status = 0;
      ::waitpid(server, &status, 0);
    }
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  // Sends PUT when asked and POST for any other method, with the token from the sign-in, so it is
  // of use only after idToken is set.
  httplib::Result Send(const std::string& method, const std::string& target, const std::string& body,
                       const std::string& contentType = "application/json") {
    httplib::Client client(base);
    httplib::Headers headers = {{"Authorization", "Bearer " + idToken}};
    if (method == "PUT") return client.Put(target.c_str(), headers, body, contentType.c_str());
    return client.Post(target.c_str(), headers, body, contentType.c_str());
  }

  void Put(const std::vector<std::string>& path, const nlohmann::json& value) {
    auto reply = Send("PUT", "/db/" + cloudcommon::JoinPath(path) + ".json?auth=" + idToken, value.dump());
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << cloudcommon::JoinPath(path) << ": " << reply->body;
  }

  // Stores one file and returns the address the tool will fetch it from, built from the token in
  // the reply. On failure it records the failure and returns an empty string; the fatal assertions
  // cannot be used in a function that returns a value.
  std::string Upload(const std::string& name, const std::string& bytes) {
    // Object names contain slashes, so the name is encoded to pass as one query value.
    auto reply = Send("POST", "/storage/v0/b/orvel/o?name=" + cloudcommon::PercentEncodeSegment(name), bytes,
                      "text/plain; charset=utf-8");
    EXPECT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no answer");
    if (!reply || reply->status != 200) return "";
    auto meta = nlohmann::json::parse(reply->body);
    std::string token = meta["downloadTokens"].get<std::string>();
    return reporttest::DownloadAddress(base + "/storage", name, token);
  }

  void SeedServer() {
    httplib::Client client(base);
    nlohmann::json body = {{"email", EMAIL}, {"password", PASSWORD}, {"returnSecureToken", true}};
    auto reply =
        client.Post("/auth/v1/accounts:signInWithPassword?key=test", body.dump(), "application/json");
    ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no answer");
    auto answer = nlohmann::json::parse(reply->body);
    idToken = answer["idToken"];
    // The seed is built around the user id the server gave this account, so the sign-in has to
    // come first; the session paths below use that id.
    seed = reporttest::MakeProgressSeed(answer["localId"]);
    Put({"users", seed.client}, seed.user);
    Put({"prescriptions", seed.client, seed.key}, seed.prescription);
    nlohmann::json sessions;
    for (const auto& session : seed.sessions) {
      nlohmann::json record = session.record;
      // A session without an object name keeps its record as it is, with no address added here.
      if (!session.objectName.empty()) {
        if (session.storeFile) {
          record["rawDataURL"] = Upload(session.objectName, session.fileText);
        } else {
          // Nothing is uploaded for this record, so its address leads to a file the server does
          // not have. The report test expects a 404 for file-5.
          record["rawDataURL"] =
              reporttest::DownloadAddress(base + "/storage", session.objectName, "no-such-token");
        }
      }
      sessions[session.id] = record;
    }
    // A record whose address points away from the server the tool signed in to.
    nlohmann::json elsewhere = seed.sessions[0].record;
    elsewhere["timeStamp"] = reporttest::SecondsOn(seed.asOf, 1, 18);
    // Host and port differ from the server's, so the tool must name this record and not fetch it.
    elsewhere["rawDataURL"] = reporttest::DownloadAddress(
        "http://127.0.0.2:9/storage", "sessions/" + seed.clinician + "/" + seed.client + "/elsewhere.data",
        "x");
    sessions["session-elsewhere"] = elsewhere;
    sessions[seed.otherSessionId] = seed.otherSession;
    // The records are gathered first and written in one request under the clinician and client.
    Put({"sessions", seed.clinician, seed.client}, sessions);
  }

  std::string Arguments(const std::string& output, const std::string& extra = "") {
    // The fixed --as-of day keeps streaks and totals the same whenever the test runs. The output
    // path is quoted because the tool is given one command string.
    return "prescription --server " + base + " --email " + EMAIL + " --client " + seed.client +
           " --prescription " + seed.key + " --as-of 2026-03-15 -o '" + output + "' " + extra;
  }

  std::filesystem::path dir;
  // Stays -1 until the fork; TearDown stops a server only when this is positive.
  pid_t server = -1;
  int port = 0;
  std::string base;
  std::string idToken;
  ProgressSeed seed;
};

TEST_F(CloudReportTest, ReportFromTheServerAndFromItsSavedExportAgree) {
  std::filesystem::path pdf = dir / "cloud.pdf";
  std::filesystem::path saved = dir / "saved";
  auto result = reporttest::RunTool(Arguments(pdf.string(), "--save '" + saved.string() + "'"),
                                    std::string(PASSWORD) + "\n");
  // Exit code 1 goes with a report that was made although some session files had problems; a clean
  // run gives 0 and a refused sign-in 2.
  EXPECT_EQ(result.exitCode, 1) << result.output;
  // The password must not show up in what the tool prints.
  EXPECT_EQ(result.output.find(PASSWORD), std::string::npos);
  EXPECT_NE(result.output.find("Downloading session file 11 of 11"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("file-5.data: the server answered 404"), std::string::npos) << result.output;
  EXPECT_TRUE(std::regex_search(result.output, std::regex("file-7\\.data:[0-9]+: .*truncated")))
      << result.output;
  // This is the record that points to another host.
  EXPECT_NE(result.output.find("not on " + base + "; not fetched"), std::string::npos) << result.output;
  EXPECT_EQ(reporttest::PdfPages(pdf), report::ReportPageCount(11));
  std::string text = reporttest::PdfText(pdf);
  for (const std::string& pattern : {std::string("Ada Lovelace"), std::string("Repetition streak +5 days"),
                                     std::string("Total repetitions +420"), std::string("11 play sessions"),
                                     std::string("Hoop Shot +120")}) {
    EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << pattern << "\n" << text;
  }

  // The saved folder makes the same report offline.
  std::filesystem::path offline = dir / "offline.pdf";
  // No server, email or password is given, so the report can come only from the saved folder.
  auto again = reporttest::RunTool("prescription --from '" + saved.string() + "' --client " + seed.client +
                                   " --prescription " + seed.key + " --as-of 2026-03-15 -o '" +
                                   offline.string() + "'");
  // The same exit code as online: the file problems are still there in the saved copy.
  EXPECT_EQ(again.exitCode, 1) << again.output;
  // The extracted text must match in full, not just in the patterns checked above.
  EXPECT_EQ(reporttest::PdfText(offline), text);
}

TEST_F(CloudReportTest, SessionPlotFromStorageAndFailedSignIns) {
  std::string address;
  // The session from one day back only has to exist; the file name is written out. It belongs to
  // seed.sessions[9], whose repetition count is checked below.
  for (const auto& session : seed.sessions) {
    if (session.daysBack == 1)
      address = "sessions/" + seed.clinician + "/" + seed.client + "/" + "file-9.data";
  }
  std::filesystem::path png = dir / "stored.png";
  auto plot = reporttest::RunTool(
      "session '" + address + "' --server " + base + " --email " + EMAIL + " -o '" + png.string() + "'",
      std::string(PASSWORD) + "\n");
  EXPECT_EQ(plot.exitCode, 0) << plot.output;
  EXPECT_NE(plot.output.find(std::to_string(seed.sessions[9].repetitions) + " repetitions found"),
            std::string::npos)
      << plot.output;
  EXPECT_TRUE(std::filesystem::exists(png));

  // The input is the whole of the tool's standard input, so an empty one means the input ends
  // before a password is read.
  struct Case {
    std::string input;
    std::string outputPart;
  };
  const Case cases[] = {
      {"not-the-password\n", "The supplied auth credential is incorrect"},
      {"", "no password given"},
  };
  for (const auto& c : cases) {
    auto result = reporttest::RunTool(Arguments((dir / "refused.pdf").string()), c.input);
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find(c.outputPart), std::string::npos) << result.output;
    // A refused password must not be repeated in the error message.
    EXPECT_EQ(result.output.find("not-the-password"), std::string::npos);
    // A refused sign-in must not leave an empty or partial PDF behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "refused.pdf"));
  }
}

}  // namespace
