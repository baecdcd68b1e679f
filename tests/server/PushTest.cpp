#include "CloudFixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvelcloud::testing {
namespace {

// Reads one push stream on a thread of its own until told to stop.
class StreamReader {
 public:
  StreamReader(int port, const std::string& token) {
    mThread = std::thread([this, port, token] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(10, 0);
      auto result = client.Get("/push/v1/stream?token=" + token, [this](const char* data, size_t length) {
        std::lock_guard lock(mMutex);
        mText.append(data, length);
        mChanged.notify_all();
        return !mStop;
      });
      std::lock_guard lock(mMutex);
      mStatus = result ? result->status : -1;
      mEnded = true;
      mChanged.notify_all();
    });
  }
  ~StreamReader() {
    {
      std::lock_guard lock(mMutex);
      mStop = true;
    }
    mThread.join();
  }
  // Waits (at most 5 s) until the stream holds `needle`.
  bool WaitFor(const std::string& needle) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(5), [&] {
      return mText.find(needle) != std::string::npos || mEnded;
    }) && mText.find(needle) != std::string::npos;
  }
  // Waits (at most 5 s) until the server has ended the stream.
  bool WaitEnded() {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(5), [&] { return mEnded; });
  }
  std::string text() {
    std::lock_guard lock(mMutex);
    return mText;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::string mText;
  bool mStop = false;
  bool mEnded = false;
  int mStatus = 0;
  std::thread mThread;
};

class PushTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the restart.
    if (IsSkipped() || HasFatalFailure()) return;
    // Frequent keep-alives let WaitFor see an open stream soon and let a StreamReader's destructor
    // finish quickly.
    RestartWith([](ServerSettings& settings) { settings.streamKeepAliveMs = 50; });
  }
  // Returns the registration token that goes into the stream's address, which is separate from the
  // ID token; an answer without one gives an empty string.
  std::string Register(const Login& login) {
    const Reply reply = Send("POST", "/push/v1/register", "", login.idToken);
    EXPECT_EQ(reply.status, 200) << reply.raw;
    return reply.body.value("token", "");
  }
};

TEST_F(PushTest, AClinicianReachesEveryStreamOfTheirClient) {
  const Login clinician = Clinician("c@clinic.test");
  const Login other = Clinician("o@clinic.test");
  const Login client = RegisterClient(clinician, "x@clients.test");
  StreamReader phone(mPort, Register(client));
  StreamReader tablet(mPort, Register(client));
  // The keep-alive comment shows each stream is open and subscribed.
  ASSERT_TRUE(phone.WaitFor(": keep-alive"));
  ASSERT_TRUE(tablet.WaitFor(": keep-alive"));

  const std::string message = R"({"to":")" + client.uid + R"(","data":{"type":"update","message":"2-6-0"}})";
  const Reply sent = Send("POST", "/push/v1/send", message, clinician.idToken);
  ASSERT_EQ(sent.status, 200) << sent.raw;
  EXPECT_EQ(sent.body["delivered"], 2);
  const std::string event = R"(data: {"data":{"type":"update","message":"2-6-0"}})";
  EXPECT_TRUE(phone.WaitFor(event)) << phone.text();
  EXPECT_TRUE(tablet.WaitFor(event)) << tablet.text();

  struct Case {
    std::string token;
    int status;
  };
  const Case cases[] = {
      {other.idToken, 403}, {client.idToken, 403}, {"", 401}, {"forged", 401}, {mAdminToken, 200}};
  for (const Case& c : cases)
    EXPECT_EQ(Send("POST", "/push/v1/send", message, c.token).status, c.status) << c.token;
  EXPECT_EQ(Send("POST", "/push/v1/send", R"({"to":"a.b","data":{}})", mAdminToken).status, 400);
  EXPECT_EQ(Send("POST", "/push/v1/send", R"({"to":"x","data":"text"})", mAdminToken).status, 400);
}

TEST_F(PushTest, RegistrationAndStreamsNeedValidTokens) {
  EXPECT_EQ(Send("POST", "/push/v1/register", "").status, 401);
  EXPECT_EQ(Send("POST", "/push/v1/register", "", "forged").status, 401);
  const Reply stream = Send("GET", "/push/v1/stream?token=forged");
  EXPECT_EQ(stream.status, 401);
  EXPECT_TRUE(stream.body.contains("error"));
  EXPECT_EQ(Send("GET", "/push/v1/stream").status, 401);
}

TEST_F(PushTest, ASignedOutDeviceReceivesNothingMore) {
  const Login clinician = Clinician("c@clinic.test");
  const Login phone = RegisterClient(clinician, "x@clients.test");
  const Reply tabletSignIn = SignInReply("x@clients.test", "secret-pass");
  ASSERT_EQ(tabletSignIn.status, 200) << tabletSignIn.raw;
  const Login tablet{phone.uid, tabletSignIn.body.value("idToken", ""),
                     tabletSignIn.body.value("refreshToken", "")};
  const std::string phoneToken = Register(phone);
  const std::string tabletToken = Register(tablet);
  StreamReader phoneStream(mPort, phoneToken);
  StreamReader tabletStream(mPort, tabletToken);
  ASSERT_TRUE(phoneStream.WaitFor(": keep-alive"));
  ASSERT_TRUE(tabletStream.WaitFor(": keep-alive"));

  ASSERT_EQ(Send("POST", "/auth/v1/accounts:signOut?key=k", Json{{"idToken", phone.idToken}}.dump()).status,
            200);
  const std::string message =
      R"({"to":")" + phone.uid + R"(","data":{"type":"clinitian-message","message":"hi"}})";
  ASSERT_EQ(Send("POST", "/push/v1/send", message, clinician.idToken).status, 200);
  const std::string event = R"(data: {"data":{"type":"clinitian-message","message":"hi"}})";
  EXPECT_TRUE(tabletStream.WaitFor(event)) << "the account's other sign-in still receives";
  EXPECT_TRUE(phoneStream.WaitEnded()) << "the open stream of the signed-out device ends";
  EXPECT_EQ(phoneStream.text().find(event), std::string::npos) << phoneStream.text();
  EXPECT_EQ(Send("GET", "/push/v1/stream?token=" + phoneToken).status, 401) << "its registration is gone";
  EXPECT_EQ(Send("POST", "/push/v1/register", "", phone.idToken).status, 401);

  // A registration lasts as long as its sign-in: it lapses with the refresh token.
  AdvanceSeconds(mSettings.refreshTokenSeconds + 1);
  EXPECT_TRUE(tabletStream.WaitEnded());
  EXPECT_EQ(Send("GET", "/push/v1/stream?token=" + tabletToken).status, 401);
}

TEST_F(PushTest, DisablingAnAccountEndsItsOpenStreams) {
  const Login user = SignUp("s@example.org");
  StreamReader reader(mPort, Register(user));
  ASSERT_TRUE(reader.WaitFor(": keep-alive"));
  // Written straight to the store with no request to the server, so the stream has to end without
  // an HTTP call announcing the change.
  ASSERT_TRUE(mStore->SetAccountDisabled(user.uid, true).ok);
  EXPECT_TRUE(reader.WaitEnded());
}

TEST_F(PushTest, StoppingTheServerEndsOpenStreams) {
  const Login user = SignUp("s@example.org");
  StreamReader reader(mPort, Register(user));
  ASSERT_TRUE(reader.WaitFor(": keep-alive"));
  const auto start = std::chrono::steady_clock::now();
  // The reader is still connected and would go on reading, so Stop has to end the stream itself to
  // return in time.
  mServer->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(PushTest, PublicIpEcho) {
  const Reply reply = Send("GET", "/ip");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.raw, "127.0.0.1");
}

}  // namespace
}  // namespace orvelcloud::testing
