/*
 * Talks HTTP to one configured server through a single httplib client and turns each answer into a
 * value or a message for the user. SignIn comes first, since it fills the ID token that GetJson
 * puts into the query and GetSessionFile into a header. Both readers check their keys or address
 * before sending anything, and report a failure through the result's error text without setting
 * ok.
 */
#include "report/CloudSource.h"

#include <httplib.h>

#include "cloudcommon/TreePath.h"
#include "report/SessionFile.h"

namespace report {
namespace {

// Accepts two shapes of error body: {"error":{"message":"X"}} and {"error":"X"} both answer "X".
// Parsing runs with exceptions off, so a body that is not JSON becomes a discarded value, fails
// is_object() and answers "".
std::string ErrorCode(const std::string& body) {
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_object() && value.contains("error")) {
    const auto& error = value["error"];
    if (error.is_object() && error.contains("message") && error["message"].is_string()) {
      return error["message"].get<std::string>();
    }
    if (error.is_string()) return error.get<std::string>();
  }
  return "";
}

std::string NetworkError() {
  return "A network error (such as timeout, interrupted connection or unreachable host) has occurred.";
}

}  // namespace

// Codes are compared as whole strings. One that is not listed is shown in brackets, so it still
// reaches the user.
std::string SignInMessage(const std::string& code) {
  if (code == "EMAIL_NOT_FOUND")
    return "There is no user record corresponding to this identifier. The user may have been deleted.";
  if (code == "INVALID_PASSWORD") return "The password is invalid or the user does not have a password.";
  if (code == "INVALID_LOGIN_CREDENTIALS")
    return "The supplied auth credential is incorrect, malformed or has expired.";
  if (code == "INVALID_EMAIL") return "The email address is badly formatted.";
  if (code == "TOO_MANY_ATTEMPTS_TRY_LATER")
    return "We have blocked all requests from this device due to unusual activity. Try again later.";
  if (code == "USER_DISABLED") return "The user account has been disabled by an administrator.";
  if (code == "MISSING_PASSWORD") return "A password is required.";
  if (code.empty()) return "The server refused the sign-in.";
  return "The server refused the sign-in (" + code + ").";
}

CloudSource::CloudSource(CloudSettings cloudSettings) : settings(std::move(cloudSettings)) {
  while (!settings.serverUrl.empty() && settings.serverUrl.back() == '/') settings.serverUrl.pop_back();
  client = std::make_unique<httplib::Client>(settings.serverUrl);
  // These limit each wait for the connection or for data, not a whole transfer, so a steady large
  // download may last longer than timeoutSeconds.
  client->set_connection_timeout(settings.timeoutSeconds, 0);
  client->set_read_timeout(settings.timeoutSeconds, 0);
  client->set_write_timeout(settings.timeoutSeconds, 0);
  // A redirect comes back as its own 3xx status, which the callers here report as an error because
  // they accept only 200.
  client->set_follow_location(false);
}

// Defined here because the header only declares httplib::Client, and unique_ptr needs the complete
// type to delete it.
CloudSource::~CloudSource() = default;

std::string CloudSource::SignIn(const std::string& email, const std::string& password) {
  if (!client->is_valid()) return "the server address " + settings.serverUrl + " is not usable";
  nlohmann::json body = {{"email", email}, {"password", password}, {"returnSecureToken", true}};
  std::string target = settings.authPath + "/accounts:signInWithPassword?key=" +
                       cloudcommon::PercentEncodeSegment(settings.apiKey);
  std::string payload = body.dump();
  auto response = client->Post(target, payload, "application/json");
  // The request body held the password: wipe our copy.
  std::fill(payload.begin(), payload.end(), '\0');
  if (!response) return NetworkError();
  if (response->status != 200) return SignInMessage(ErrorCode(response->body));
  nlohmann::json answer = nlohmann::json::parse(response->body, nullptr, false);
  if (!answer.is_object() || !answer.contains("idToken") || !answer["idToken"].is_string() ||
      !answer.contains("localId") || !answer["localId"].is_string()) {
    return "the server's sign-in answer is not understood";
  }
  // Token and uid are set, and on a bad uid cleared, as a pair. The failures above return before
  // touching either field.
  idToken = answer["idToken"].get<std::string>();
  uid = answer["localId"].get<std::string>();
  if (!cloudcommon::IsValidKey(uid)) {
    idToken.clear();
    uid.clear();
    return "the server's sign-in answer names an invalid account id";
  }
  return "";
}

FetchedJson CloudSource::GetJson(const std::vector<std::string>& path) {
  FetchedJson result;
  for (const auto& key : path) {
    if (!cloudcommon::IsValidKey(key)) {
      result.error = "invalid database key \"" + key + "\"";
      return result;
    }
  }
  std::string target = settings.databasePath + "/" + cloudcommon::JoinPath(path) +
                       ".json?auth=" + cloudcommon::PercentEncodeSegment(idToken);
  auto response = client->Get(target);
  // Messages name the database path rather than the request target, which carries the token.
  std::string shown = cloudcommon::JoinPath(path);
  if (!response) {
    result.error = shown + ": " + NetworkError();
    return result;
  }
  if (response->status == 401) {
    result.error = shown + ": permission denied for this account";
    return result;
  }
  if (response->status != 200) {
    std::string code = ErrorCode(response->body);
    result.error = shown + ": the server answered " + std::to_string(response->status) +
                   (code.empty() ? "" : " " + code);
    return result;
  }
  // A body of "null" is valid JSON and passes as ok with a null value, so callers must check the
  // type themselves.
  nlohmann::json value = nlohmann::json::parse(response->body, nullptr, false);
  if (value.is_discarded()) {
    result.error = shown + ": the server's answer is not JSON";
    return result;
  }
  result.ok = true;
  result.value = std::move(value);
  return result;
}

FetchedFile CloudSource::GetSessionFile(const std::string& addressOrName) {
  FetchedFile result;
  std::string downloadAddress = addressOrName;
  // A bare object name becomes an address in the configured bucket, so both forms go through the
  // same checks below.
  if (addressOrName.find("://") == std::string::npos) {
    downloadAddress = settings.serverUrl + settings.storagePath + "/v0/b/" +
                      cloudcommon::PercentEncodeSegment(settings.bucket) + "/o/" +
                      cloudcommon::PercentEncodeSegment(addressOrName) + "?alt=media";
  }
  auto name = ObjectNameFromAddress(downloadAddress);
  if (!name) {
    result.error = "the download address names no storage object: " + AddressForMessages(downloadAddress);
    return result;
  }
  result.name = *name;
  // Only addresses on the configured server are fetched, so neither the token nor the
  // clinician's machine is pointed elsewhere by a session record.
  std::string prefix = settings.serverUrl + settings.storagePath + "/";
  // The prefix ends in a slash so that "/storage" does not also match "/storage2/…". The
  // comparison is by exact text, so the same host spelt differently is refused.
  if (downloadAddress.rfind(prefix, 0) != 0) {
    result.error = *name + ": the download address is not on " + settings.serverUrl + "; not fetched";
    return result;
  }
  // The client already holds scheme, host and port, so only the rest of the address, from the path
  // on, is passed.
  std::string target = downloadAddress.substr(settings.serverUrl.size());
  httplib::Headers headers = {{"Authorization", "Bearer " + idToken}};
  std::string bytes;
  bool tooLarge = false;
  // The receiver gets the body in pieces, so the size is checked before each append and bytes
  // never exceeds the limit; a file of exactly that size still passes.
  auto response = client->Get(target, headers, [&](const char* data, size_t length) {
    if (bytes.size() + length > MAX_SESSION_FILE_BYTES) {
      tooLarge = true;
      return false;
    }
    bytes.append(data, length);
    return true;
  });
  // Returning false from the receiver cancels the request and leaves no response, so this test
  // must stay ahead of the next one or the user would read of a network error.
  if (tooLarge) {
    result.error = *name + ": larger than 64 MiB; not read";
    return result;
  }
  if (!response) {
    result.error = *name + ": " + NetworkError();
    return result;
  }
  if (response->status != 200) {
    result.error = *name + ": the server answered " + std::to_string(response->status);
    return result;
  }
  result.ok = true;
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace report
