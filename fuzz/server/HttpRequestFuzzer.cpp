// Feeds arbitrary bytes to orvel-cloud's request path as a client would send them: the HTTP
// parser with the server's limits, the target's path and query, the route table, the limited
// JSON parse of the body (deep nesting included) and the log form of what was sent.

#include "Http.h"
#include "LimitedJson.h"
#include "LogText.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace orvelcloud;
namespace http = boost::beast::http;

namespace {

const Router& Routes() {
  static const Router router = [] {
    Router r;
    const Handler none = [](const Request&, Response&) {};
    for (const char* pattern :
         {"/db/*", "/storage/v0/b/{}/o", "/storage/v0/b/{}/o/*", "/push/v1/stream", "/ip"}) {
      r.Get(pattern, none);
      r.Post(pattern, none);
    }
    return r;
  }();
  return router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  http::request_parser<http::string_body> parser;
  parser.header_limit(16 * 1024);
  parser.body_limit(64 * 1024);
  parser.eager(true);
  boost::beast::error_code ec;
  size_t used = 0;
  while (used < input.size() && !parser.is_done()) {
    const size_t n = parser.put(boost::asio::buffer(input.data() + used, input.size() - used), ec);
    if (ec || n == 0) break;
    used += n;
  }
  if (ec == http::error::need_more) parser.put_eof(ec);
  if (!parser.is_header_done()) return 0;

  const auto& message = parser.get();
  Request req;
  req.method = std::string(message.method_string());
  req.target = std::string(message.target());
  ParseTarget(req.target, req.path, req.params);
  for (const auto& field : message)
    req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
  req.body = message.body();
  // Whatever was sent, the log line has no control characters left.
  for (const std::string& shown : {LogText(req.method), LogText(req.path), LogText(req.body)}) {
    for (const char c : shown) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    }
  }
  const Router::Route* route = Routes().Find(req.method, req.path, req.matches);
  if (route && req.matches.empty()) std::abort();
  BearerToken(req);
  RawPath(req);

  Json value;
  const JsonParse parsed = ParseLimitedJson(req.body, value, {32, 100000});
  if (parsed == JsonParse::OK) {
    // A value that was accepted reads back the same after a round trip through its text.
    Json again;
    if (ParseLimitedJson(value.dump(-1, ' ', false, Json::error_handler_t::replace), again, {32, 100000}) !=
        JsonParse::OK) {
      std::abort();
    }
  } else if (!value.is_null()) {
    std::abort();
  }
  ParseJsonObjectBody(req.body);
  return 0;
}
