/*
 * Connects the account endpoints under /auth/v1 to Accounts. Each handler first calls KeyAccepted,
 * then gathers its arguments from the header, body or query, and sends the resulting AuthReply as
 * JSON. Missing or malformed fields are passed on as empty values, so the error answer for them is
 * left to Accounts.
 */
#include "AuthRoutes.h"

#include "Http.h"
#include "LimitedJson.h"

#include "cloudcommon/TreePath.h"

#include <algorithm>

namespace orvelcloud {

namespace {

void Send(Response& res, const AuthReply& reply) { SendJson(res, reply.status, reply.body); }

// A JSON body, or {} when the body is not a JSON object (or is nested or sized past the limits).
Json JsonBody(const Request& req) { return ParseJsonObjectBody(req.body); }

// One field of an application/x-www-form-urlencoded body; "" when absent or malformed.
std::string FormField(const std::string& body, const std::string& name) {
  size_t start = 0;
  // For "a=1&b=2" the pairs start at 0 and 4; the next start, 8, is past the size of 7 and ends
  // the loop. The first pair with the name wins.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos && pair.substr(0, equals) == name) {
      std::string value = pair.substr(equals + 1);
      // Must come before percent-decoding: an encoded plus, %2B, would otherwise turn into a space
      // too.
      std::replace(value.begin(), value.end(), '+', ' ');
      return cloudcommon::PercentDecode(value).value_or("");
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

// An empty key list accepts every request. On false the error answer has already been set, so the
// handler must return without sending another.
bool AuthRoutes::KeyAccepted(const Request& req, Response& res) const {
  const auto& keys = mContext.settings.apiKeys;
  if (keys.empty()) return true;
  if (std::find(keys.begin(), keys.end(), Param(req, "key")) != keys.end()) return true;
  Send(res, AuthReply::Error("INVALID_API_KEY"));
  return false;
}

void AuthRoutes::Register(Router& server) {
  // Sign-up and sign-in hash passwords: they run on the password pool.
  server.Post(
      "/auth/v1/accounts:signUp",
      [this](const Request& req, Response& res) {
        if (!KeyAccepted(req, res)) return;
        Send(res, mContext.accounts.SignUp(JsonBody(req), req.remote_addr));
      },
      Work::PASSWORD);
  server.Post(
      "/auth/v1/accounts:signInWithPassword",
      [this](const Request& req, Response& res) {
        if (!KeyAccepted(req, res)) return;
        Send(res, mContext.accounts.SignIn(JsonBody(req), req.remote_addr));
      },
      Work::PASSWORD);
  // No password is hashed for sign-out or token refresh, so neither asks for the password pool.
  server.Post("/auth/v1/accounts:signOut", [this](const Request& req, Response& res) {
    if (!KeyAccepted(req, res)) return;
    std::string token = BearerToken(req);
    if (token.empty()) {
      const Json body = JsonBody(req);
      // `contains` has to come first, because operator[] on a const object must not be given an
      // absent key.
      if (body.contains("idToken") && body["idToken"].is_string()) token = body["idToken"].get<std::string>();
    }
    Send(res, mContext.accounts.SignOut(token));
  });
  server.Post("/auth/v1/token", [this](const Request& req, Response& res) {
    if (!KeyAccepted(req, res)) return;
    std::string grantType;
    std::string refreshToken;
    const std::string contentType = req.get_header_value("Content-Type");
    // Searched for, not compared, as the header may also carry a charset.
    if (contentType.find("application/json") != std::string::npos) {
      const Json body = JsonBody(req);
      if (body.contains("grant_type") && body["grant_type"].is_string()) grantType = body["grant_type"];
      if (body.contains("refresh_token") && body["refresh_token"].is_string())
        refreshToken = body["refresh_token"];
    } else {
      grantType = FormField(req.body, "grant_type");
      refreshToken = FormField(req.body, "refresh_token");
      // The query only fills in what the form body left empty; a JSON body has no such fallback.
      if (grantType.empty()) grantType = Param(req, "grant_type");
      if (refreshToken.empty()) refreshToken = Param(req, "refresh_token");
    }
    Send(res, mContext.accounts.Refresh(grantType, refreshToken));
  });
}

}  // namespace orvelcloud
