#pragma once
// The server's own HTTP types and the helpers the routes answer with. A route is a function of
// a Request that fills a Response; HttpServer (HttpServer.h) reads the requests, runs the
// routes on worker threads and writes the answers. A Response may instead hand over an
// EventStream, which the connection then keeps open and feeds.

#include "Store.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvelcloud {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using Params = std::multimap<std::string, std::string>;

struct Request {
  std::string method;  // "GET", "POST" ...
  std::string target;  // as sent: percent-encoded path and query
  std::string path;    // the target's path, percent-decoded
  Params params;       // the query's fields, decoded
  Headers headers;
  std::string body;
  std::string remote_addr;  // the client's IP address
  // The path pattern's captures: [0] the whole path, then one per "{}" or "*".
  std::vector<std::string> matches;

  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  // The first value of a header, or "".
  std::string get_header_value(const std::string& name) const;
  bool has_param(const std::string& name) const { return params.count(name) > 0; }
  std::string get_param_value(const std::string& name) const;
};

// Server-sent events to one client. The route makes it and keeps it (to push to it from any
// thread); the connection writes what is pushed, a comment line when nothing was for a while,
// and ends when the client goes away or Close() is called. At most `kMaxQueued` messages wait;
// older ones give way.
class EventStream {
 public:
  static constexpr size_t kMaxQueued = 256;

  explicit EventStream(int64_t keepAliveMs) : mKeepAliveMs(keepAliveMs) {}
  // Any thread.
  void Push(std::string message);
  void Close();

  // Checked on a worker thread before each write: false ends the stream (nothing queued is sent).
  std::function<bool()> stillLive;
  // Run once on a worker thread when the stream has ended, however it ended.
  std::function<void()> onEnd;

  // For the connection: what to write next ("" for nothing yet), whether it is closed, and
  // the function to run when something arrives (replacing the last one; any thread).
  std::string TakeMessages(bool& closed);
  void SetWaker(std::function<void()> waker);
  int64_t keepAliveMs() const { return mKeepAliveMs; }

 private:
  const int64_t mKeepAliveMs;
  std::mutex mMutex;
  std::vector<std::string> mQueued;
  bool mClosed = false;
  std::function<void()> mWaker;
};

struct Response {
  int status = -1;  // -1: no route answered
  std::string body;
  Headers headers;
  std::shared_ptr<EventStream> stream;  // set: the answer is this stream (status 200)

  void set_header(const std::string& name, const std::string& value);
  void set_content(std::string content, const std::string& contentType);
  void set_redirect(const std::string& location, int code = 302);
};

using Handler = std::function<void(const Request&, Response&)>;

// Where a route runs: the store's pool (writes and everything else), the pool of reads, or
// the pool that hashes passwords (sign-in, sign-up). Slow hashing never holds up store work,
// writers waiting on locks or on their commit never hold up reads, and nothing ever holds up
// the connections.
enum class Work { STORE, READ, PASSWORD };

// The routes by method and path pattern. A pattern is literal text where "{}" matches one
// non-empty piece of a path segment (no "/"; "/{}.svg" takes "x.svg") and a "*" at the end
// matches the rest, which may be empty.
// Routes are tried in the order they were added; the first match answers.
class Router {
 public:
  void Get(std::string pattern, Handler handler, Work work = Work::STORE);
  void Post(std::string pattern, Handler handler, Work work = Work::STORE);
  void Put(std::string pattern, Handler handler, Work work = Work::STORE);
  void Patch(std::string pattern, Handler handler, Work work = Work::STORE);
  void Delete(std::string pattern, Handler handler, Work work = Work::STORE);
  void Add(std::string method, std::string pattern, Handler handler, Work work = Work::STORE);

  struct Route {
    std::string method;
    std::string pattern;
    Handler handler;
    Work work;
  };
  // The route for a method and decoded path, with the captures in `matches`; null for none.
  const Route* Find(const std::string& method, const std::string& path,
                    std::vector<std::string>& matches) const;
  // Whether any route has this path (for 405 against 404).
  bool HasPath(const std::string& path) const;

  static bool Match(std::string_view pattern, std::string_view path, std::vector<std::string>& matches);

 private:
  std::vector<Route> mRoutes;
};

// Splits a target into its decoded path and query fields.
void ParseTarget(std::string_view target, std::string& path, Params& params);
// Percent-decoding as browsers and HTTP clients expect: a malformed escape stays as written;
// `plusIsSpace` for query fields.
std::string DecodeUrl(std::string_view text, bool plusIsSpace);

void SendJson(Response& res, int status, const Json& body);
// The same for a body already written as JSON text.
void SendJsonText(Response& res, int status, std::string body);
// The database's error answer: {"error": message}.
void SendDatabaseError(Response& res, int status, const std::string& message);
// The storage and push error answer: {"error": {"code": status, "message": message}}.
void SendServiceError(Response& res, int status, const std::string& message);
// The request target's path exactly as sent (still percent-encoded), without the query.
std::string RawPath(const Request& req);
// The token of an "Authorization: Bearer <token>" header, or "".
std::string BearerToken(const Request& req);
std::string Param(const Request& req, const char* name);

}  // namespace orvelcloud
