/*
 * Restarts the server with a freshly made certificate and key, then asks the same port once over
 * TLS and once over plain HTTP.
 */
#include "CloudFixture.h"

#include <cstdlib>

namespace orvelcloud::testing {
namespace {

using TlsTest = CloudFixture;

TEST_F(TlsTest, ServesHttpsWhenACertificateAndKeyAreSet) {
  const std::string cert = mData.path() + "/cert.pem";
  const std::string key = mData.path() + "/key.pem";
  // Needs the openssl program on the PATH. With -nodes the key is written without a passphrase, so
  // it can be loaded unattended.
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key + " -out " +
      cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a test certificate";
  RestartWith([&](ServerSettings& settings) {
    settings.tlsCertFile = cert;
    settings.tlsKeyFile = key;
  });
  httplib::SSLClient tls("127.0.0.1", mPort);
  // The certificate is self-signed, so verification would fail before any request is sent.
  tls.enable_server_certificate_verification(false);
  tls.set_connection_timeout(5, 0);
  auto reply = tls.Get("/db/pluginVersion.json");
  ASSERT_TRUE(reply) << httplib::to_string(reply.error());
  EXPECT_EQ(reply->status, 200);
  // Plain HTTP gets no answer from the TLS port.
  httplib::Client plain("127.0.0.1", mPort);
  plain.set_connection_timeout(2, 0);
  plain.set_read_timeout(2, 0);
  auto refused = plain.Get("/db/pluginVersion.json");
  // Either no reply or an error status passes; only a 200 fails.
  EXPECT_FALSE(refused && refused->status == 200);
}

}  // namespace
}  // namespace orvelcloud::testing
