/*
 * Reads parts of a request, finds its route, fills the response and queues messages for event
 * streams. Router keeps routes in the order they were added and Find takes the first that fits, so
 * a specific pattern must be registered before a broader one with the same method. In EventStream,
 * Push and Close change the queue and the closed flag, then call the waker; the reading side
 * collects with TakeMessages.
 */
#include "Http.h"

#include <strings.h>

namespace orvelcloud {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string Request::get_header_value(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

std::string Request::get_param_value(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

void EventStream::Push(std::string message) {
  std::function<void()> waker;
  {
    std::lock_guard lock(mMutex);
    if (mClosed) return;
    // A full queue loses its oldest message, so a slow reader misses old messages instead of
    // making the queue grow.
    if (mQueued.size() >= kMaxQueued) mQueued.erase(mQueued.begin());
    mQueued.push_back(std::move(message));
    waker = mWaker;
  }
  // Called after the lock is released: a waker that goes straight to TakeMessages would otherwise
  // lock mMutex twice on one thread.
  if (waker) waker();
}

void EventStream::Close() {
  std::function<void()> waker;
  {
    std::lock_guard lock(mMutex);
    mClosed = true;
    waker = mWaker;
  }
  if (waker) waker();
}

std::string EventStream::TakeMessages(bool& closed) {
  std::vector<std::string> queued;
  {
    std::lock_guard lock(mMutex);
    // Flag and queue are read under one lock. As Push refuses messages after Close, a batch
    // returned with `closed` true is the last one.
    closed = mClosed;
    queued.swap(mQueued);
  }
  std::string text;
  // Server-sent event form: "hi" becomes "data: hi" and a blank line. The prefix is written once,
  // so a message must be a single line.
  for (const std::string& message : queued) text += "data: " + message + "\n\n";
  return text;
}

void EventStream::SetWaker(std::function<void()> waker) {
  bool pending = false;
  {
    std::lock_guard lock(mMutex);
    mWaker = std::move(waker);
    // Messages queued, or a close made, before there was a waker would otherwise go unnoticed
    // until the next Push or Close.
    pending = mClosed || !mQueued.empty();
  }
  if (pending && mWaker) mWaker();
}

void Response::set_header(const std::string& name, const std::string& value) { headers.emplace(name, value); }

void Response::set_redirect(const std::string& location, int code) {
  headers.erase("Location");
  headers.emplace("Location", location);
  status = code;
}

void Response::set_content(std::string content, const std::string& contentType) {
  body = std::move(content);
  headers.erase("Content-Type");
  headers.emplace("Content-Type", contentType);
  // A negative status means none was chosen yet; one set earlier, as SendJson does, is kept.
  if (status < 0) status = 200;
}

void Router::Get(std::string pattern, Handler handler, Work work) {
  Add("GET", std::move(pattern), std::move(handler), work);
}
void Router::Post(std::string pattern, Handler handler, Work work) {
  Add("POST", std::move(pattern), std::move(handler), work);
}
void Router::Put(std::string pattern, Handler handler, Work work) {
  Add("PUT", std::move(pattern), std::move(handler), work);
}
void Router::Patch(std::string pattern, Handler handler, Work work) {
  Add("PATCH", std::move(pattern), std::move(handler), work);
}
void Router::Delete(std::string pattern, Handler handler, Work work) {
  Add("DELETE", std::move(pattern), std::move(handler), work);
}

void Router::Add(std::string method, std::string pattern, Handler handler, Work work) {
  mRoutes.push_back({std::move(method), std::move(pattern), std::move(handler), work});
}

namespace {

// Matches pattern[p..] against path[at..], appending the captures; "{}" tries every length
// of one segment (longest first), so literal text after it (".svg") still matches.
bool MatchFrom(std::string_view pattern, size_t p, std::string_view path, size_t at,
               std::vector<std::string>& matches) {
  while (p < pattern.size()) {
    if (pattern[p] == '*' && p + 1 == pattern.size()) {
      matches.emplace_back(path.substr(at));
      return true;
    }
    if (pattern.compare(p, 2, "{}") == 0) {
      const size_t end = std::min(path.find('/', at), path.size());
      // For "/i/{}.svg" and "/i/a.svg" the tries are "a.svg", "a.sv", "a.s", "a." and then "a",
      // after which ".svg" matches. The capture needs at least one character, so "/i/.svg" fails.
      for (size_t stop = end; stop > at; --stop) {
        matches.emplace_back(path.substr(at, stop - at));
        if (MatchFrom(pattern, p + 2, path, stop, matches)) return true;
        matches.pop_back();
      }
      return false;
    }
    if (at >= path.size() || path[at] != pattern[p]) return false;
    ++p;
    ++at;
  }
  return at == path.size();
}

}  // namespace

bool Router::Match(std::string_view pattern, std::string_view path, std::vector<std::string>& matches) {
  matches.assign(1, std::string(path));
  return MatchFrom(pattern, 0, path, 0, matches);
}

const Router::Route* Router::Find(const std::string& method, const std::string& path,
                                  std::vector<std::string>& matches) const {
  for (const Route& route : mRoutes) {
    if (route.method == method && Match(route.pattern, path, matches)) return &route;
  }
  matches.clear();
  return nullptr;
}

bool Router::HasPath(const std::string& path) const {
  std::vector<std::string> matches;
  for (const Route& route : mRoutes) {
    if (Match(route.pattern, path, matches)) return true;
  }
  return false;
}

std::string DecodeUrl(std::string_view text, bool plusIsSpace) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A malformed escape stays as it is, so "100%" is unchanged. Decoding is done once: "%2541"
    // gives "%41".
    if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void ParseTarget(std::string_view target, std::string& path, Params& params) {
  const size_t question = target.find('?');
  // Splitting comes before decoding, here and in the query, so escaped separators stay data:
  // "/a%3Fb?x=1%262&y" gives the path "/a?b", x as "1&2" and y as empty.
  path = DecodeUrl(target.substr(0, question), false);
  params.clear();
  if (question == std::string_view::npos) return;
  std::string_view query = target.substr(question + 1);
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view field = query.substr(start, end - start);
    if (!field.empty()) {
      const size_t equals = field.find('=');
      const std::string_view key = field.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
      params.emplace(DecodeUrl(key, true), DecodeUrl(value, true));
    }
    start = end + 1;
  }
}

void SendJson(Response& res, int status, const Json& body) {
  res.status = status;
  // Invalid UTF-8 in a string is replaced by U+FFFD; with the default handler dump() would throw.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void SendJsonText(Response& res, int status, std::string body) {
  res.status = status;
  res.set_content(std::move(body), "application/json; charset=utf-8");
}

void SendDatabaseError(Response& res, int status, const std::string& message) {
  SendJson(res, status, Json{{"error", message}});
}

// Here the error is an object with code and message, whereas the database form holds the text
// directly, as in {"error":"Not found"}.
void SendServiceError(Response& res, int status, const std::string& message) {
  SendJson(res, status, Json{{"error", {{"code", status}, {"message", message}}}});
}

// The target is left undecoded, so that "%2F" inside a key can still be told from a separating
// slash.
std::string RawPath(const Request& req) {
  const std::string& target = req.target.empty() ? req.path : req.target;
  return target.substr(0, target.find('?'));
}

std::string BearerToken(const Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "Bearer ";
  if (header.size() <= kScheme.size() || header.compare(0, kScheme.size(), kScheme) != 0) return {};
  return header.substr(kScheme.size());
}

std::string Param(const Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

}  // namespace orvelcloud
