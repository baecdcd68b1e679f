/*
 * Writes JSON answers in the error shapes of the different APIs and reads paths, tokens and
 * parameters from requests, giving empty strings for what is absent.
 */
#include "Http.h"

namespace orvelcloud {

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // With the `replace` handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw while the answer is being written.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void SendJsonText(httplib::Response& res, int status, std::string body) {
  res.status = status;
  // As set_content does, without copying the body.
  res.body = std::move(body);
  // httplib keeps headers in a multimap, so setting the type without erasing it first could send
  // it twice.
  res.headers.erase("Content-Type");
  res.set_header("Content-Type", "application/json; charset=utf-8");
}

void SendDatabaseError(httplib::Response& res, int status, const std::string& message) {
  SendJson(res, status, Json{{"error", message}});
}

void SendServiceError(httplib::Response& res, int status, const std::string& message) {
  SendJson(res, status, Json{{"error", {{"code", status}, {"message", message}}}});
}

std::string RawPath(const httplib::Request& req) {
  const std::string& target = req.target.empty() ? req.path : req.target;
  // Without a "?" find gives npos, and substr then returns the whole target.
  return target.substr(0, target.find('?'));
}

std::string BearerToken(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "Bearer ";
  // The scheme must match exactly, capitals included, and something must follow the space.
  if (header.size() <= kScheme.size() || header.compare(0, kScheme.size(), kScheme) != 0) return {};
  return header.substr(kScheme.size());
}

std::string Param(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

}  // namespace orvelcloud
