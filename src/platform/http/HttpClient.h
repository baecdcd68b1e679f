#pragma once
// One small HTTP(S) client over cpp-httplib: whole requests, downloads into a sink with a size
// cap, and long-lived streams that another thread can cancel. Blocking; called on worker threads
// only, never on the main loop. Never logs URLs, headers or bodies (they carry tokens).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;
  int port = 0;
  std::string target;  // path and query, at least "/"

  // "scheme://host:port", what a connection is made to.
  std::string Origin() const;
};

// Parses an absolute http or https URL; nothing for anything else.
std::optional<Url> ParseUrl(std::string_view text);

enum class HttpError {
  NONE = 0,
  BAD_URL,     // not an http or https URL
  CONNECTION,  // refused, unreachable, TLS failure
  TIMEOUT,
  TRANSFER,   // the connection broke during the exchange
  TOO_LARGE,  // the answer passed the size cap
  CANCELLED,
};

std::string ToString(HttpError error);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string contentType;
};

struct HttpResponse {
  HttpError error = HttpError::NONE;
  std::string errorText;  // for a transport error
  int status = 0;
  std::string body;
  std::multimap<std::string, std::string> headers;

  // The server was reached (whatever it answered).
  bool reached() const { return error == HttpError::NONE; }
  bool ok() const { return reached() && status >= 200 && status < 300; }
  std::string Header(const std::string& name) const;
};

struct HttpOptions {
  double connectTimeoutSeconds = 5.0;
  double readTimeoutSeconds = 30.0;
  double writeTimeoutSeconds = 30.0;
  // Answers larger than this are cut off and reported as TOO_LARGE.
  size_t maxResponseBytes = 64u * 1024u * 1024u;
  // Verify TLS certificates (on unless a test server uses its own certificate).
  bool verifyCertificates = true;
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpOptions& options() const { return mOptions; }

  // Ends every exchange under way at once (they answer CANCELLED) and makes every later one
  // answer CANCELLED without a connection: for shutting down while the server hangs. Any thread.
  void CancelAll() const;

  HttpResponse Send(const HttpRequest& request) const;

  // GETs `url` and hands the body to `sink` in pieces; a sink returning false cancels. The
  // response's body stays empty.
  HttpResponse Download(const std::string& url,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::function<bool(std::string_view)>& sink) const;

 private:
  struct InFlight;
  HttpOptions mOptions;
  std::shared_ptr<InFlight> mInFlight;
};

// A GET whose answer keeps coming (server-sent events). Open blocks the calling worker until the
// stream ends, fails or is cancelled; Cancel may be called from any thread.
class HttpStream {
 public:
  explicit HttpStream(HttpOptions options = {});
  ~HttpStream();
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  // `onData` gets every piece as it arrives; false from it ends the stream.
  HttpResponse Open(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::function<bool(std::string_view)>& onData);
  void Cancel();

 private:
  struct State;
  HttpOptions mOptions;
  std::shared_ptr<State> mState;
};

}  // namespace platform
