/*
 * Drives the storage endpoints over HTTP: upload by POST with the object name in the query, then
 * metadata or bytes by GET with the name in the path. Both helpers percent-encode the name, so its
 * slashes travel as %2F and the whole name stays one segment. The tests cover the life of one
 * object, who may read and write session files, refused names and the size limit. Throughout, 401
 * means the caller is not known and 403 that the caller or download token has no right to the
 * object.
 */
#include "CloudFixture.h"

#include "cloudcommon/TreePath.h"

namespace orvelcloud::testing {
namespace {

class StorageTest : public CloudFixture {
 protected:
  Reply Upload(const std::string& name, const std::string& bytes, const std::string& token,
               const std::string& bucket = "orvel") {
    return Send("POST", "/storage/v0/b/" + bucket + "/o?name=" + cloudcommon::PercentEncodeSegment(name),
                bytes, token, "text/plain; charset=utf-8");
  }
  std::string ObjectPath(const std::string& name) const {
    return "/storage/v0/b/orvel/o/" + cloudcommon::PercentEncodeSegment(name);
  }
};

TEST_F(StorageTest, UploadMetadataAndDownloadByToken) {
  const Login user = SignUp("player@example.org");
  const std::string name = "sessions/" + user.uid + "/0b8e2f9a-1c1d-4c55-9d43-5a1f0e7c9b11.data";
  const std::string bytes = "time,angle\n0.0,12.5\n0.1,13.0\n";
  const Reply uploaded = Upload(name, bytes, user.idToken);
  ASSERT_EQ(uploaded.status, 200) << uploaded.raw;
  EXPECT_EQ(uploaded.body["name"], name);
  EXPECT_EQ(uploaded.body["bucket"], "orvel");
  // The size is sent as a JSON string, here "29", and not as a number.
  EXPECT_EQ(uploaded.body["size"], std::to_string(bytes.size()));
  EXPECT_EQ(uploaded.body["contentType"], "text/plain; charset=utf-8");
  EXPECT_EQ(uploaded.body["md5Hash"], "FTpNVruhuEp00Yct/EWzMw==") << "base64 of the bytes' MD5";
  // An exact time can only match because the server's clock stands still at 1766440000 seconds
  // after the Unix epoch.
  EXPECT_EQ(uploaded.body["timeCreated"], "2025-12-22T21:46:40.000Z");
  const std::string token = uploaded.body["downloadTokens"];
  ASSERT_FALSE(token.empty());

  const Reply meta = Send("GET", ObjectPath(name), "", user.idToken);
  EXPECT_EQ(meta.status, 200);
  EXPECT_EQ(meta.body["downloadTokens"], token);

  // The download address needs no sign-in, only the token.
  EXPECT_EQ(Send("GET", ObjectPath(name) + "?alt=media&token=" + token).raw, bytes);
  EXPECT_EQ(Send("GET", ObjectPath(name) + "?alt=media&token=wrong").status, 403);
  // With alt=media a missing token is answered like a wrong one, 403; the metadata request below
  // asks for a sign-in instead and gets 401.
  EXPECT_EQ(Send("GET", ObjectPath(name) + "?alt=media").status, 403);
  EXPECT_EQ(Send("GET", ObjectPath(name)).status, 401);

  // Replacing the bytes keeps the download address working.
  ASSERT_EQ(Upload(name, "new", user.idToken).status, 200);
  EXPECT_EQ(Send("GET", ObjectPath(name) + "?alt=media&token=" + token).raw, "new");
  EXPECT_EQ(Send("GET", ObjectPath("sessions/" + user.uid + "/none.data"), "", user.idToken).status, 404);
  // The bucket name is checked too: an unknown one is 404 even for a user writing to their own
  // folder.
  EXPECT_EQ(Upload(name, "x", user.idToken, "elsewhere").status, 404);
}

TEST_F(StorageTest, SessionFilesFollowTheAccessRules) {
  const Login clinician = Clinician("c@clinic.test");
  const Login other = Clinician("o@clinic.test");
  const Login client = RegisterClient(clinician, "x@clients.test");
  const std::string own = "sessions/" + client.uid + "/f.data";
  // A file in the clinician's folder about the client: the client's uid in the path gives the
  // client no right to read it.
  const std::string played = "sessions/" + clinician.uid + "/" + client.uid + "/g.data";
  ASSERT_EQ(Upload(own, "a", client.idToken).status, 200);
  ASSERT_EQ(Upload(played, "b", clinician.idToken).status, 200);
  struct Case {
    const Login* who;
    std::string method;
    std::string name;
    int status;
  };
  // Reading and writing are separate rights: the clinician may read the client's own file but not
  // replace it. The last row names the folder itself, without a file below it, and is refused even
  // to its owner.
  const Case cases[] = {
      {&client, "GET", own, 200},
      {&clinician, "GET", own, 200},
      {&other, "GET", own, 403},
      {&clinician, "GET", played, 200},
      {&client, "GET", played, 403},
      {&other, "GET", played, 403},
      {&other, "POST", own, 403},
      {&clinician, "POST", own, 403},
      {&client, "POST", "exercises/1.png", 403},
      {&client, "POST", "sessions/" + client.uid, 403},
  };
  for (const Case& c : cases) {
    const Reply reply = c.method == "GET" ? Send("GET", ObjectPath(c.name), "", c.who->idToken)
                                          : Upload(c.name, "z", c.who->idToken);
    EXPECT_EQ(reply.status, c.status) << c.who->uid << " " << c.method << " " << c.name;
    // A GET without alt=media returns metadata, so allowed and refused requests alike must answer
    // with a JSON object.
    EXPECT_TRUE(reply.body.is_object()) << reply.raw;
  }
  EXPECT_EQ(Upload("exercises/1.png", "png", mAdminToken).status, 200);
  EXPECT_EQ(Upload(own, "z", "").status, 401);
  EXPECT_EQ(Upload(own, "z", "forged").status, 401);
}

TEST_F(StorageTest, ObjectNamesThatCouldEscapeAreRefused) {
  const Login user = SignUp("p@example.org");
  const std::string base = "sessions/" + user.uid + "/";
  // Most names lie in the user's own folder, so the 400 comes from the name and not from the
  // access rules, which would answer 403. The NUL is added as a counted string because a plain
  // literal would end before it.
  const std::string names[] = {"",
                               "/" + base + "x.data",
                               base + "../../etc/passwd",
                               base + "..",
                               base + "a/../../x",
                               base + "new\nline",
                               base + "nul" + std::string(1, '\0'),
                               base + "bad\xff",
                               base + std::string(1025, 'n')};
  for (const std::string& name : names) {
    const Reply reply = Upload(name, "x", user.idToken);
    EXPECT_EQ(reply.status, 400) << name;
    EXPECT_TRUE(reply.body.contains("error")) << reply.raw;
  }
  // In a download address the name is one segment; an encoded "/.." is still a ".." segment.
  const std::string raw[] = {"sessions%2F..%2Fx", "%2E%2E%2Fx", "%2Fsessions%2Fx", "a%00b", "%zz"};
  for (const std::string& segment : raw) {
    // Sent without ObjectPath, which would encode the percent sign again and turn "%2F" into
    // "%252F", a different and valid name.
    EXPECT_EQ(Send("GET", "/storage/v0/b/orvel/o/" + segment, "", user.idToken).status, 400) << segment;
  }
  // A name holding a literal "%2F.." is only a strange name, stored and found as such.
  const std::string odd = base + "%2F..";
  ASSERT_EQ(Upload(odd, "odd", user.idToken).status, 200);
  // The address carries "%252F..", which one decoding turns back into "%2F.."; a second decoding
  // would make it "/.." and the name would be refused.
  EXPECT_EQ(Send("GET", "/storage/v0/b/orvel/o/" + cloudcommon::PercentEncodeSegment(odd), "", user.idToken)
                .body["name"],
            odd);
}

TEST_F(StorageTest, UploadsOverTheSizeLimitAreRefused) {
  RestartWith([](ServerSettings& settings) { settings.maxBodyBytes = 1024; });
  const Login user = SignUp("big@example.org");
  const Reply reply = Upload("sessions/" + user.uid + "/big.data", std::string(2048, 'b'), user.idToken);
  EXPECT_EQ(reply.status, 413);
  EXPECT_TRUE(reply.body.contains("error")) << reply.raw;
  // The refused upload of 2048 bytes against a limit of 1024 must leave no object behind, not even
  // a shortened one.
  EXPECT_EQ(Send("GET", ObjectPath("sessions/" + user.uid + "/big.data"), "", user.idToken).status, 404);
}

}  // namespace
}  // namespace orvelcloud::testing
