// Ten thousand push streams held open on one orvel-cloud (a process of its own, so that the
// server's descriptors and memory are its own): they are all served, others are still served
// promptly, a message reaches its account's streams, and each idle stream costs little memory.

#include "server/RawClient.h"
#include "server_pg/PgCluster.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace orvelcloud::testing {
namespace {

// Must be a multiple of kPerAccount: 10000 / 16 gives 625 accounts, and stream 9999 uses token
// 624, the last one. With a remainder the last streams would index past the tokens.
constexpr int kStreams = 10000;
// Also given to the server as its limit per account, so every account is filled exactly to it.
constexpr int kPerAccount = 16;

// Resident memory of a process in KiB, as Linux reports it, or -1 if the process or the line is
// not there. stol skips the blanks after "VmRSS:" and stops at the unit.
long ResidentKib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(ManyStreamsTest, TenThousandStreamsStayOpenWithBoundedMemoryAndOthersAreServed) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // This process needs a descriptor for each stream, plus some to spare. The soft limit can be
  // raised only up to the hard one, and this comes before the server starts because a child
  // process inherits the limits.
  if (files.rlim_cur < kStreams + 1000) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, kStreams + 2000);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < kStreams + 1000)
    GTEST_SKIP() << "this machine allows " << files.rlim_cur << " open files";

  const std::string data = TempFolder();
  const std::string admin = "many-streams-admin-token-0123456789abcdef";
  // All streams and sign-ups come from this one machine, so the limits per address and per hour
  // are raised well above what the test uses.
  CloudProcess server(
      "", data, admin,
      {"--max-streams", "20000", "--max-streams-per-account", std::to_string(kPerAccount),
       "--max-streams-per-address", "20000", "--max-connections", "20000", "--signups-per-hour", "100000"});
  ASSERT_TRUE(server.Start());
  const int port = server.port();

  std::vector<std::string> tokens;
  std::vector<std::string> uids;
  for (int account = 0; account < kStreams / kPerAccount; ++account) {
    std::string body;
    ASSERT_EQ(
        RawRequest(port, "127.0.0.1", "POST", "/auth/v1/accounts:signUp?key=k",
                   R"({"email":"s)" + std::to_string(account) + R"(@example.org","password":"secret-pass"})",
                   &body),
        200)
        << body;
    const std::string idToken = Json::parse(body)["idToken"];
    httplib::Client client = server.Client();
    auto registered =
        client.Post("/push/v1/register", {{"Authorization", "Bearer " + idToken}}, "", "text/plain");
    ASSERT_TRUE(registered && registered->status == 200);
    tokens.push_back(Json::parse(registered->body)["token"]);
    uids.push_back(Json::parse(body)["localId"]);
  }
  // Measured once all accounts exist, so the difference to the later reading is down to the
  // streams and not the accounts.
  const long before = ResidentKib(server.pid());

  std::vector<std::unique_ptr<RawConnection>> streams;
  streams.reserve(kStreams);
  for (int i = 0; i < kStreams; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(streams.back()->connected()) << "stream " << i;
    streams.back()->Write("GET /push/v1/stream?token=" + tokens[static_cast<size_t>(i / kPerAccount)] +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  // Reading every response head first makes sure that all streams are being served when the memory
  // is measured.
  for (int i = 0; i < kStreams; ++i) {
    const std::string head = streams[static_cast<size_t>(i)]->ReadUntil("\r\n\r\n", 20000);
    ASSERT_EQ(head.substr(0, 12), "HTTP/1.1 200") << "stream " << i << ": " << head;
  }
  const long after = ResidentKib(server.pid());
  // KiB to bytes, shared among the streams: growth of 100000 KiB would be 10240 bytes each, under
  // the limit of 16384.
  const double perStream = static_cast<double>(after - before) * 1024.0 / kStreams;
  std::printf("resident memory %ld KiB before, %ld KiB with %d idle streams: %.0f bytes per stream\n", before,
              after, kStreams, perStream);
  EXPECT_LT(perStream, 16 * 1024) << "bytes per idle stream";

  // Others are still served promptly.
  for (int probe = 0; probe < 20; ++probe) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RawRequest(port, "127.0.0.2", "GET", "/db/pluginVersion.json", ""), 200);
    // Applies to each probe by itself, so a single slow answer fails and cannot hide in an
    // average.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "probe " << probe;
  }
  // A message to the last account reaches each of its streams (the administrator may send to anyone).
  httplib::Client client = server.Client();
  auto sent = client.Post("/push/v1/send", {{"Authorization", "Bearer " + admin}},
                          Json{{"to", uids.back()}, {"data", {{"n", 1}}}}.dump(), "application/json");
  ASSERT_TRUE(sent);
  // The 16 is kPerAccount written out; change both together.
  EXPECT_EQ(sent->body, R"({"delivered":16})");
  // Streams 9984 to 9999 belong to the last account, the one uids.back() names.
  for (int i = kStreams - kPerAccount; i < kStreams; ++i) {
    const std::string text = streams[static_cast<size_t>(i)]->ReadUntil(R"({"data":{"n":1}})");
    EXPECT_NE(text.find(R"(data: {"data":{"n":1}})"), std::string::npos) << "stream " << i;
  }
}

}  // namespace
}  // namespace orvelcloud::testing
