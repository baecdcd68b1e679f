/*
 * Drives uploads, download addresses and file downloads against a running test server. Each test
 * gets a fresh server and a newly created account, whose uid names the folder under sessions/ that
 * the successful upload goes to. The helpers turn callback calls into blocking ones: they start
 * the call, wait for the callback and hand back its values. Downloads are compared with the bytes
 * that were sent by reading the file the client wrote.
 */
#include "platform/cloud/CloudStorage.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CloudTestSupport.h"

namespace platform {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CloudStorageTest : public CloudClientTest {
 protected:
  // The base class has to start the server first, since App() takes its configuration from it.
  void SetUp() override {
    CloudClientTest::SetUp();
    app = App();
    const AuthOutcome created = Run(app->Auth(), true, "hana@example.org", "secret-pass");
    ASSERT_TRUE(created.error.ok()) << created.error.message;
    uid = created.user->uid;
  }

  std::pair<CloudError, StorageMetadata> Upload(const std::string& path, const std::string& bytes) {
    orveltest::Inbox<std::pair<CloudError, StorageMetadata>> done;
    app->Storage().PutBytesAsync(path, bytes, "application/octet-stream",
                                 [&](const CloudError& e, StorageMetadata m) {
                                   done.Put({e, m});
                                 });
    EXPECT_TRUE(done.Wait());
    // When no callback came, the test is already marked as failed; the CANCELLED value only spares
    // the caller a read from an empty inbox.
    return done.size() ? done[0]
                       : std::make_pair(CloudError::Make(CloudErrorKind::CANCELLED, ""), StorageMetadata());
  }

  std::pair<CloudError, std::string> Url(const std::string& path) {
    orveltest::Inbox<std::pair<CloudError, std::string>> done;
    app->Storage().GetDownloadUrlAsync(path, [&](const CloudError& e, std::string u) { done.Put({e, u}); });
    EXPECT_TRUE(done.Wait());
    return done.size() ? done[0]
                       : std::make_pair(CloudError::Make(CloudErrorKind::CANCELLED, ""), std::string());
  }

  CloudError Fetch(const std::string& source, const std::string& file) {
    orveltest::Inbox<CloudError> done;
    app->Storage().GetFileAsync(source, file, [&](const CloudError& e) { done.Put(e); });
    EXPECT_TRUE(done.Wait());
    return done.size() ? done[0] : CloudError::Make(CloudErrorKind::CANCELLED, "");
  }

  std::shared_ptr<CloudApp> app;
  std::string uid;
};

TEST_F(CloudStorageTest, UploadAddressAndDownloadKeepEveryByte) {
  std::string bytes;
  // 7 and 256 share no factor, so the pattern runs through all 256 byte values before it repeats,
  // zero bytes and line ends included. Text handling or a stop at a zero byte would show up in the
  // comparison.
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  const std::string path = "sessions/" + uid + "/run.data";
  auto [uploaded, metadata] = Upload(path, bytes);
  ASSERT_TRUE(uploaded.ok()) << uploaded.message;
  EXPECT_EQ(metadata.name, path);
  EXPECT_EQ(metadata.size, static_cast<int64_t>(bytes.size()));
  ASSERT_FALSE(metadata.downloadTokens.empty());

  auto [error, url] = Url(path);
  ASSERT_TRUE(error.ok()) << error.message;
  EXPECT_EQ(url, app->Storage().DownloadUrl(path, metadata.downloadTokens.front()));
  // The slashes of the object path appear as %2F, which keeps the whole path in one segment of the
  // address.
  EXPECT_NE(url.find("sessions%2F" + uid + "%2Frun.data?alt=media&token="), std::string::npos);

  const std::string folder = server.appDataDir();
  ASSERT_TRUE(Fetch(url, folder + "/by-url.data").ok());
  EXPECT_EQ(ReadFile(folder + "/by-url.data"), bytes);
  ASSERT_TRUE(Fetch(path, folder + "/by-path.data").ok());
  EXPECT_EQ(ReadFile(folder + "/by-path.data"), bytes);

  // A failed download leaves no file behind, not even a partial one.
  EXPECT_FALSE(Fetch("sessions/" + uid + "/missing.data", folder + "/missing.data").ok());
  EXPECT_FALSE(std::filesystem::exists(folder + "/missing.data"));
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
  }
}

TEST_F(CloudStorageTest, BadNamesAndOthersFoldersAreRefused) {
  EXPECT_EQ(Upload("../escape", "x").first.kind, CloudErrorKind::INVALID_ARGUMENT);
  EXPECT_EQ(Upload("/rooted", "x").first.kind, CloudErrorKind::INVALID_ARGUMENT);
  EXPECT_EQ(Upload("sessions/someone-else/x.data", "x").first.kind, CloudErrorKind::PERMISSION_DENIED);
  // None of the three refused uploads may stay queued for another try.
  EXPECT_EQ(app->Writes().Pending(), 0u);
  EXPECT_EQ(Fetch("sessions/x", "/nonexistent-folder/file").kind, CloudErrorKind::LOCAL_IO);
}

TEST_F(CloudStorageTest, TheAccountTokenGoesOnlyToItsOwnServer) {
  httplib::Server other;
  // A missing header reads as an empty string, so this start value tells a handler that never ran
  // from a request without the header.
  std::string seenAuthorization = "unset";
  other.Get("/picture.png", [&](const httplib::Request& request, httplib::Response& response) {
    seenAuthorization = request.get_header_value("Authorization");
    response.set_content("png-bytes", "image/png");
  });
  const int port = other.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { other.listen_after_bind(); });
  const std::string file = server.appDataDir() + "/picture.png";
  const CloudError error = Fetch("http://127.0.0.1:" + std::to_string(port) + "/picture.png", file);
  other.stop();
  serving.join();
  // Checked only after the join: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  ASSERT_TRUE(error.ok()) << error.message;
  EXPECT_EQ(ReadFile(file), "png-bytes");
  EXPECT_EQ(seenAuthorization, "");
}

}  // namespace
}  // namespace platform
