/*
 * Performs blocking HTTP and HTTPS exchanges over cpp-httplib: whole answers, downloads handed on
 * piece by piece, and long-running streams. Each call parses its URL, builds a fresh client for
 * that one exchange, makes the client reachable for cancelling, and runs the shared exchange
 * routine, which sorts the outcome into one error kind. Cancelling works through a flag plus a
 * pointer to the running client, both changed under one mutex, so a cancel from another thread
 * either finds the client or is seen by the exchange before it connects. The flag is never
 * cleared, so a cancelled object answers CANCELLED from then on.
 */
#include "platform/http/HttpClient.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <limits>
#include <set>

#include <sys/socket.h>

#include "cloudcommon/AsciiText.h"

namespace platform {
namespace {

// The cast cuts off what is below a microsecond: 0.25 becomes 250000.
std::chrono::microseconds Micros(double seconds) {
  return std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
}

// `cancelled` is the exchange's cancel flag. The client's stop() reaches only a socket that is
// already open: a cancel that comes between the exchange's start and its connection would be
// lost, and the exchange would wait for the server (a push stream says nothing for many
// seconds). The new socket is therefore shut at once when the flag is already set by then.
std::unique_ptr<httplib::Client> MakeClient(const Url& url, const HttpOptions& options,
                                            const std::atomic<bool>* cancelled) {
  auto client = std::make_unique<httplib::Client>(url.Origin());
  // The callback reads the flag through the pointer without a null check, so the caller must pass
  // a flag that outlives the client.
  client->set_socket_options([cancelled](socket_t socket) {
    if (cancelled->load()) ::shutdown(socket, SHUT_RDWR);
  });
  client->set_connection_timeout(Micros(options.connectTimeoutSeconds));
  client->set_read_timeout(Micros(options.readTimeoutSeconds));
  client->set_write_timeout(Micros(options.writeTimeoutSeconds));
  // Each client serves a single exchange, so there is no second request to keep the connection
  // open for.
  client->set_keep_alive(false);
  // A request whose body follows its headers in a second write would otherwise wait for the
  // server's delayed acknowledgement (some 40 ms) on every call.
  client->set_tcp_nodelay(true);
  // A redirect comes back to the caller as its 3xx answer, with its body treated like that of an
  // error.
  client->set_follow_location(false);
  if (url.scheme == "https") client->enable_server_certificate_verification(options.verifyCertificates);
  return client;
}

// Only a timeout while connecting becomes TIMEOUT. Every value not listed here, such as a failed
// read or write, falls to TRANSFER.
HttpError MapError(httplib::Error error) {
  switch (error) {
    case httplib::Error::Success:
      return HttpError::NONE;
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
      return HttpError::CONNECTION;
    case httplib::Error::ConnectionTimeout:
      return HttpError::TIMEOUT;
    case httplib::Error::Canceled:
      return HttpError::CANCELLED;
    default:
      return HttpError::TRANSFER;
  }
}

httplib::Headers ToHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
  httplib::Headers result;
  for (const auto& [name, value] : headers) result.emplace(name, value);
  return result;
}

// Runs one exchange. The body of a successful (2xx) answer goes to `sink`; any other answer's
// body is kept in the response (up to 64 KiB), since it names the error.
// `announced`, when given, gets the body length the answer's headers announce (0 when they
// announce none, or more than `maxBytes`) before the body's first piece reaches `sink`.
HttpResponse Exchange(httplib::Client& client, httplib::Request& request,
                      const std::function<bool(std::string_view)>& sink, size_t maxBytes,
                      const std::atomic<bool>* cancelled, size_t* announced = nullptr) {
  constexpr size_t kMaxErrorBody = 64 * 1024;
  HttpResponse response;
  // Set by the response handler, which httplib runs once the headers are in, because the content
  // receiver is not given the status and must know where a piece belongs.
  int status = 0;
  size_t received = 0;
  bool tooLarge = false;
  std::string errorBody;
  request.response_handler = [&status, announced, maxBytes](const httplib::Response& r) {
    status = r.status;
    if (announced != nullptr) {
      const std::string length = r.get_header_value("Content-Length");
      size_t bytes = 0;
      // The number must fill the whole header value: "1000" gives 1000, while "12x" or a missing
      // header gives 0. With a cap of 500, "1000" also gives 0, so an oversized announcement never
      // leads to a large reservation.
      const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
      *announced =
          error == std::errc() && end == length.data() + length.size() && bytes <= maxBytes ? bytes : 0;
    }
    return true;
  };
  request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
    if (cancelled != nullptr && cancelled->load()) return false;
    if (status < 200 || status >= 300) {
      // Appends only what still fits: with 65000 bytes kept and a piece of 1000, 536 are added.
      // Later pieces add nothing, but reading goes on, so the exchange still ends normally and
      // keeps its status. The inner min keeps the unsigned subtraction from wrapping.
      errorBody.append(data, std::min(length, kMaxErrorBody - std::min(kMaxErrorBody, errorBody.size())));
      return true;
    }
    // The piece is counted before it is passed on, so the one that crosses the cap never reaches
    // the sink: with a cap of 100 and pieces of 60, the sink gets the first 60 only.
    received += length;
    if (received > maxBytes) {
      tooLarge = true;
      return false;
    }
    return sink(std::string_view(data, length));
  };
  httplib::Response raw;
  httplib::Error error = httplib::Error::Success;
  const bool sent = client.send(request, raw, error);
  // When the exchange breaks off before the raw answer has a status, the one noted by the response
  // handler is used.
  response.status = raw.status > 0 ? raw.status : status;
  for (const auto& [name, value] : raw.headers) response.headers.emplace(name, value);
  response.body = std::move(errorBody);
  // The order of these cases matters. Stopping at the cap makes the receiver return false, which
  // httplib reports as a cancel, so the cap is tested first. A stopped socket can show up as a
  // connection or read error, so the flag is tested before httplib's own error.
  if (tooLarge) {
    response.error = HttpError::TOO_LARGE;
    response.errorText = "the answer is larger than " + std::to_string(maxBytes) + " bytes";
  } else if (cancelled != nullptr && cancelled->load()) {
    response.error = HttpError::CANCELLED;
    response.errorText = "cancelled";
  } else if (!sent || error != httplib::Error::Success) {
    // A sink that declined more data ends the exchange as cancelled.
    response.error = MapError(error == httplib::Error::Success ? httplib::Error::Canceled : error);
    response.errorText = httplib::to_string(error);
  }
  return response;
}

}  // namespace

std::string Url::Origin() const { return scheme + "://" + host + ":" + std::to_string(port); }

std::optional<Url> ParseUrl(std::string_view text) {
  Url url;
  const size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  url.scheme = cloudcommon::AsciiLower(text.substr(0, schemeEnd));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(schemeEnd + 3);
  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view target =
      authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  // A fragment is meant for the client alone and is not part of an HTTP request.
  if (const size_t hash = target.find('#'); hash != std::string_view::npos) {
    target = target.substr(0, hash);
  }
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  // Spaces and control characters, line breaks included, would split the request line or add
  // headers. The cast keeps bytes from 0x80 up from counting as negative and being refused.
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  url.port = url.scheme == "https" ? 443 : 80;
  // An IPv6 address has colons of its own, so its host ends at the bracket: "[::1]:8080" leaves
  // "[::1]" as host and ":8080" for the port step.
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    url.host.assign(authority.substr(0, close + 1));
    authority = authority.substr(close + 1);
  } else {
    const size_t colon = authority.find(':');
    url.host.assign(authority.substr(0, colon));
    // The colon stays in front, so both branches leave either nothing or ":port" for the check
    // below.
    authority = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  if (!authority.empty()) {
    if (authority.front() != ':' || authority.size() < 2) return std::nullopt;
    int port = 0;
    const auto digits = authority.substr(1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The digits must be used up completely: "80a" stops early, a number too big for int sets the
    // error, and 0 or 70000 is out of range.
    if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) {
      return std::nullopt;
    }
    url.port = port;
  }
  if (url.host.empty() || url.host == "[]") return std::nullopt;
  url.target = target.empty() ? "/" : std::string(target);
  // A query straight after the host still needs a path: "?a=1" becomes "/?a=1".
  if (url.target.front() == '?') url.target.insert(url.target.begin(), '/');
  return url;
}

std::string ToString(HttpError error) {
  switch (error) {
    case HttpError::NONE:
      return "none";
    case HttpError::BAD_URL:
      return "bad URL";
    case HttpError::CONNECTION:
      return "connection failed";
    case HttpError::TIMEOUT:
      return "timed out";
    case HttpError::TRANSFER:
      return "transfer broken";
    case HttpError::TOO_LARGE:
      return "answer too large";
    case HttpError::CANCELLED:
      return "cancelled";
  }
  // Reached only by a value outside the enum.
  return "unknown";
}

// Compares names without regard to case and returns the first match. The size test comes first
// because std::equal would otherwise read past a shorter `name`. A missing header and an empty one
// both give "".
std::string HttpResponse::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return "";
}

// The mutex guards the set. Its pointers are borrowed: the call that made a client owns it and
// takes it out before destroying it.
struct HttpClient::InFlight {
  std::mutex mutex;
  std::set<httplib::Client*> clients;
  std::atomic<bool> cancelled{false};
};

namespace {

// Registers an exchange's connection for CancelAll while it runs.
class Registration {
 public:
  Registration(std::mutex& mutex, std::set<httplib::Client*>& clients, const std::atomic<bool>& cancelled,
               httplib::Client* client)
      : mMutex(mutex), mClients(clients), mClient(client) {
    // Flag test and insertion share the lock CancelAll takes, so a client is either in the set
    // when CancelAll walks it or refused here.
    std::lock_guard lock(mMutex);
    mRefused = cancelled.load();
    if (!mRefused) mClients.insert(mClient);
  }
  ~Registration() {
    // Waits for a CancelAll in progress, so no client is destroyed while its stop() runs. For a
    // refused client the erase does nothing.
    std::lock_guard lock(mMutex);
    mClients.erase(mClient);
  }
  bool refused() const { return mRefused; }

 private:
  std::mutex& mMutex;
  std::set<httplib::Client*>& mClients;
  httplib::Client* mClient;
  bool mRefused = false;
};

// A connection that was cancelled (or that the peer closed) while a request was being written
// must answer an error, not end the process with SIGPIPE. A handler the program set stays.
void IgnoreBrokenPipes() {
  // A static initialiser runs once per process, even when several threads construct clients
  // together.
  static const bool pipeIgnored = [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      std::signal(SIGPIPE, SIG_IGN);
    }
    return true;
  }();
  (void)pipeIgnored;
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : mOptions(options), mInFlight(std::make_shared<InFlight>()) {
  IgnoreBrokenPipes();
}

HttpClient::~HttpClient() = default;

void HttpClient::CancelAll() const {
  std::lock_guard lock(mInFlight->mutex);
  // Set before the sockets are stopped, so an exchange that wakes with a broken connection finds
  // the flag and reports CANCELLED.
  mInFlight->cancelled = true;
  for (httplib::Client* client : mInFlight->clients) client->stop();
}

HttpResponse HttpClient::Send(const HttpRequest& request) const {
  const std::optional<Url> url = ParseUrl(request.url);
  if (!url) return HttpResponse{HttpError::BAD_URL, "not an http or https URL", 0, {}, {}};
  auto client = MakeClient(*url, mOptions, &mInFlight->cancelled);
  // Must be declared after `client`: locals are destroyed in reverse order, so the pointer leaves
  // the set before the client is gone.
  Registration registration(mInFlight->mutex, mInFlight->clients, mInFlight->cancelled, client.get());
  if (registration.refused()) return HttpResponse{HttpError::CANCELLED, "cancelled", 0, {}, {}};
  httplib::Request raw;
  raw.method = request.method;
  raw.path = url->target;
  raw.headers = ToHeaders(request.headers);
  // POST, PUT and PATCH carry a content type even with an empty body; other methods get one only
  // when there is a body.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
      request.method == "PATCH") {
    raw.body = request.body;
    raw.set_header("Content-Type",
                   request.contentType.empty() ? "application/octet-stream" : request.contentType);
  }
  // The body is sized once from its announced length, instead of growing (and being copied)
  // step by step: a large database answer is megabytes.
  std::string body;
  size_t announced = 0;
  HttpResponse response = Exchange(
      *client, raw,
      [&body, &announced](std::string_view piece) {
        // Runs for the first piece, when `announced` is already filled in. If it is 0, room is
        // made for that piece alone and the string grows as usual.
        if (body.empty()) body.reserve(std::max(announced, piece.size()));
        body.append(piece);
        return true;
      },
      mOptions.maxResponseBytes, &mInFlight->cancelled, &announced);
  // A body cut short by an error is thrown away, while a refusal keeps the text Exchange
  // collected.
  if (response.ok()) response.body = std::move(body);
  return response;
}

// The sink may already have taken pieces when the download fails, so the caller must check the
// response before using them.
HttpResponse HttpClient::Download(const std::string& url,
                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                  const std::function<bool(std::string_view)>& sink) const {
  const std::optional<Url> parsed = ParseUrl(url);
  if (!parsed) return HttpResponse{HttpError::BAD_URL, "not an http or https URL", 0, {}, {}};
  auto client = MakeClient(*parsed, mOptions, &mInFlight->cancelled);
  Registration registration(mInFlight->mutex, mInFlight->clients, mInFlight->cancelled, client.get());
  if (registration.refused()) return HttpResponse{HttpError::CANCELLED, "cancelled", 0, {}, {}};
  httplib::Request raw;
  raw.method = "GET";
  raw.path = parsed->target;
  raw.headers = ToHeaders(headers);
  return Exchange(*client, raw, sink, mOptions.maxResponseBytes, &mInFlight->cancelled);
}

// `client` is borrowed from the running Open and null outside its exchange; the mutex guards it.
struct HttpStream::State {
  std::mutex mutex;
  httplib::Client* client = nullptr;
  std::atomic<bool> cancelled{false};
};

HttpStream::HttpStream(HttpOptions options) : mOptions(options), mState(std::make_shared<State>()) {
  IgnoreBrokenPipes();
}

HttpStream::~HttpStream() { Cancel(); }

HttpResponse HttpStream::Open(const std::string& url,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              const std::function<bool(std::string_view)>& onData) {
  const std::optional<Url> parsed = ParseUrl(url);
  if (!parsed) return HttpResponse{HttpError::BAD_URL, "not an http or https URL", 0, {}, {}};
  auto client = MakeClient(*parsed, mOptions, &mState->cancelled);
  {
    std::lock_guard lock(mState->mutex);
    // Tested under the lock Cancel takes, so a cancel made before this point ends the call without
    // a connection.
    if (mState->cancelled) return HttpResponse{HttpError::CANCELLED, "cancelled", 0, {}, {}};
    mState->client = client.get();
  }
  httplib::Request raw;
  raw.method = "GET";
  raw.path = parsed->target;
  raw.headers = ToHeaders(headers);
  // A stream has no natural size, so the cap is lifted; the read timeout still limits the silence
  // between pieces.
  HttpResponse response =
      Exchange(*client, raw, onData, std::numeric_limits<size_t>::max(), &mState->cancelled);
  // The pointer is cleared under the lock before `client` is destroyed on return, so a later
  // Cancel finds null instead of a dead client.
  std::lock_guard lock(mState->mutex);
  mState->client = nullptr;
  return response;
}

void HttpStream::Cancel() {
  std::lock_guard lock(mState->mutex);
  mState->cancelled = true;
  if (mState->client != nullptr) mState->client->stop();
}

}  // namespace platform
