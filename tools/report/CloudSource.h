#pragma once
// Reads from a server of the cloud protocol as a signed-in clinician: signs in with e-mail and
// password over the accounts route, reads database paths with the ID token, and downloads
// session files. The password is used for the sign-in request only and never kept, printed or
// logged; the ID token is sent only to the configured server. Called from one thread.

#include <memory>
#include <string>

#include "report/ReportSource.h"

namespace httplib {
class Client;
}

namespace report {

struct CloudSettings {
  std::string serverUrl = "http://127.0.0.1:8642";  // scheme://host[:port]
  std::string authPath = "/auth/v1";
  std::string databasePath = "/db";
  std::string storagePath = "/storage";
  std::string bucket = "orvel";
  std::string apiKey = "orvel-report";  // names the app; no secret
  int timeoutSeconds = 20;
};

class CloudSource : public ReportSource {
 public:
  explicit CloudSource(CloudSettings settings);
  ~CloudSource() override;

  // Answers "" when signed in, else the message for the user.
  std::string SignIn(const std::string& email, const std::string& password);

  FetchedJson GetJson(const std::vector<std::string>& path) override;
  FetchedFile GetSessionFile(const std::string& addressOrName) override;
  std::string SignedInUid() const override { return uid; }

 private:
  CloudSettings settings;
  std::unique_ptr<httplib::Client> client;
  std::string idToken;
  std::string uid;
};

// The user's message for an accounts error code, as the app's cloud client words it.
std::string SignInMessage(const std::string& code);

}  // namespace report
