#pragma once
// Small helpers for the HTTP routes: JSON answers, the raw request path, tokens.

#include "Store.h"

#include <httplib.h>

#include <string>

namespace orvelcloud {

void SendJson(httplib::Response& res, int status, const Json& body);
// The same for a body already written as JSON text.
void SendJsonText(httplib::Response& res, int status, std::string body);
// The database's error answer: {"error": message}.
void SendDatabaseError(httplib::Response& res, int status, const std::string& message);
// The storage and push error answer: {"error": {"code": status, "message": message}}.
void SendServiceError(httplib::Response& res, int status, const std::string& message);
// The request target's path exactly as sent (still percent-encoded), without the query.
std::string RawPath(const httplib::Request& req);
// The token of an "Authorization: Bearer <token>" header, or "".
std::string BearerToken(const httplib::Request& req);
std::string Param(const httplib::Request& req, const char* name);

}  // namespace orvelcloud
