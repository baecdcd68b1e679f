/*
 * Runs the HTTP/1.1 and TLS front end: it accepts sockets, parses requests, hands them to route
 * handlers and writes the answers or event streams. Start opens the listener and one io_context
 * per I/O thread; State::Accept gives each accepted socket to a Connection on the next context in
 * turn. A Connection loops through WaitForRequest, ReadHead, OnHead, ReadBody, Dispatch and
 * Answer, and leaves its I/O thread only to run handlers and stream checks on a pool. Results are
 * posted back to the connection's executor, so its fields need no lock. Stop halts the I/O threads
 * before it joins the pools and destroys the contexts.
 */
#include "HttpServer.h"

#include "LogText.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <spdlog/spdlog.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace orvelcloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// What the listener, the connections and the pools share. Connections keep a plain reference to
// it, so it has to outlive them, and Stop destroys the contexts, with the connections their
// handlers still hold, while it is intact. The router is also held by reference and must outlive
// the server.
struct HttpServer::State {
  const Router& router;
  HttpServerOptions options;
  // Each context is run by exactly one thread, which is what keeps the handlers of one connection
  // from overlapping.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  // A guard keeps run() from returning while its context has nothing to do, as is the case before
  // its first connection arrives.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  std::optional<asio::ssl::context> tls;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> acceptRetry;
  asio::thread_pool storePool;
  asio::thread_pool readPool;
  asio::thread_pool passwordPool;
  std::atomic<size_t> connections{0};
  std::atomic<size_t> streams{0};
  // Atomic because Stop sets it from the caller's thread while the I/O threads read it.
  std::atomic<bool> stopping{false};
  // Not atomic: Accept runs first in Start, before the threads exist, and afterwards only in
  // handlers of contexts[0], where the acceptor lives.
  size_t nextContext = 0;
  bool stopped = false;

  // The pools are sized from the member `options`, not from the moved-from parameter, so `options`
  // has to stay declared before them. A thread count of zero or less becomes 1, since a pool
  // without threads would never run its work.
  State(const Router& r, HttpServerOptions o)
      : router(r),
        options(std::move(o)),
        storePool(static_cast<size_t>(std::max(1, options.storeThreads))),
        readPool(static_cast<size_t>(std::max(1, options.readThreads))),
        passwordPool(static_cast<size_t>(std::max(1, options.passwordThreads))) {}

  asio::thread_pool& Pool(Work work) {
    switch (work) {
      case Work::READ:
        return readPool;
      case Work::PASSWORD:
        return passwordPool;
      case Work::STORE:
        break;
    }
    return storePool;
  }
  void Accept();
};

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// A parse error of the request itself (as against the connection failing or timing out).
bool IsMalformed(const beast::error_code& ec) {
  // The HTTP error category also covers a client that hangs up between requests (end_of_stream) or
  // within one (partial_message). Those two are excluded because nobody is left to read a 400.
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// Reaches the TCP socket under either stream type, so the same Connection code serves plain and
// TLS clients.
template <class Stream>
tcp::socket& Socket(Stream& stream) {
  return beast::get_lowest_layer(stream).socket();
}

// One client connection: requests one after another (keep-alive), or one event stream.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  template <class... Args>
  Connection(HttpServer::State& state, Args&&... args) : mState(state), mStream(std::forward<Args>(args)...) {
    ++mState.connections;
    beast::error_code ec;
    // The client may already be gone, in which case the lookup fails without throwing and mRemote
    // stays empty.
    const tcp::endpoint remote = Socket(mStream).remote_endpoint(ec);
    if (!ec) mRemote = remote.address().to_string();
    mClient = mRemote;
    Socket(mStream).set_option(tcp::no_delay(true), ec);
  }

  // Runs when the last handler holding the connection is gone. EndEvents sets mEventsEnded and
  // posts onEnd itself, so the test here keeps onEnd from running twice and `streams` from being
  // lowered twice.
  ~Connection() {
    // A stream cut off by the server's stop still ends properly for the routes.
    if (mEvents && !mEventsEnded) {
      --mState.streams;
      if (mEvents->onEnd) mEvents->onEnd();
    }
    --mState.connections;
  }

  // Must be called on an object already owned by a shared_ptr, because the handlers capture
  // shared_from_this(). Those captures are all that keeps the connection alive: once no operation
  // is pending, it is destroyed.
  void Run() {
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      beast::get_lowest_layer(mStream).expires_after(std::chrono::seconds(mState.options.headerSeconds));
      mStream.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->Close();
                                self->WaitForRequest();
                              });
    } else {
      WaitForRequest();
    }
  }

 private:
  const HttpServerOptions& options() const { return mState.options; }

  void WaitForRequest() {
    // A client may send its next request before the last answer is out. Those bytes were read
    // along with the previous request, so waiting on the socket here could stall although a
    // request is at hand.
    if (mBuffer.size() > 0) return ReadHead();
    // The long wait between requests has its own deadline. The first bytes end it and ReadHead
    // sets the header deadline, so a client cannot stretch its header over the idle time.
    beast::get_lowest_layer(mStream).expires_after(std::chrono::seconds(options().idleSeconds));
    mStream.async_read_some(mBuffer.prepare(1024),
                            [self = this->shared_from_this()](beast::error_code ec, size_t read) {
                              if (ec) return self->Close();
                              self->mBuffer.commit(read);
                              self->ReadHead();
                            });
  }

  void ReadHead() {
    // Timing starts once the request's first bytes are here, so the logged duration leaves out the
    // idle wait.
    mStart = Clock::now();
    // A parser handles one message only, so each request gets a new one. The limits are set before
    // reading because they apply while the parser consumes input.
    mParser.emplace();
    mParser->header_limit(static_cast<std::uint32_t>(options().maxHeaderBytes));
    mParser->body_limit(options().maxBodyBytes);
    beast::get_lowest_layer(mStream).expires_after(std::chrono::seconds(options().headerSeconds));
    http::async_read_header(
        mStream, mBuffer, *mParser,
        [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnHead(ec); });
  }

  void OnHead(beast::error_code ec) {
    // The two limit errors belong to the same category that IsMalformed accepts, so they are
    // tested first; otherwise they would be answered with 400.
    if (ec == http::error::header_limit) return Refuse(431);
    // Seen here when the announced Content-Length is already too large. A chunked body announces
    // no size, so its excess shows up only in ReadBody.
    if (ec == http::error::body_limit) return Refuse(413);
    if (ec) return IsMalformed(ec) ? Refuse(400) : Close();
    const auto& head = mParser->get();
    if (head.target().size() > options().maxTargetBytes) return Refuse(414);
    const auto encoding = head[http::field::content_encoding];
    if (!encoding.empty() && !beast::iequals(encoding, "identity")) return Refuse(415);
    if (mParser->is_done()) return Dispatch();
    beast::get_lowest_layer(mStream).expires_after(std::chrono::seconds(options().bodySeconds));
    // The go-ahead is sent only after the checks above, so a client that waits for it does not
    // upload a body that would be refused. The write and the body that follows share the one body
    // deadline.
    if (beast::iequals(head[http::field::expect], "100-continue")) {
      asio::async_write(mStream, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = this->shared_from_this()](beast::error_code ec, size_t) {
                          if (ec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(mStream, mBuffer, *mParser,
                     [self = this->shared_from_this()](beast::error_code ec, size_t) {
                       if (ec == http::error::body_limit) return self->Refuse(413);
                       if (ec) return IsMalformed(ec) ? self->Refuse(400) : self->Close();
                       self->Dispatch();
                     });
  }

  // Turns the parsed message into a Request for the routes.
  Request TakeRequest() {
    // Takes the message out of the parser so that the body can be moved into the Request instead
    // of copied.
    auto message = mParser->release();
    mParser.reset();
    Request req;
    req.method = std::string(message.method_string());
    req.target = std::string(message.target());
    ParseTarget(req.target, req.path, req.params);
    // Headers is a multimap, so repeated fields stay separate entries in the order they arrived.
    // The X-Forwarded-For lookup below relies on that order and on the case-insensitive
    // comparison.
    for (const auto& field : message)
      req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    req.body = std::move(message.body());
    // Behind a trusted proxy the client is the one it names; otherwise the peer itself.
    mClient = mRemote;
    if (!options().trustedProxies.empty()) {
      std::vector<std::string> forwardedFor;
      const auto [from, to] = req.headers.equal_range("X-Forwarded-For");
      for (auto it = from; it != to; ++it) forwardedFor.push_back(it->second);
      mClient = options().trustedProxies.ClientAddress(mRemote, forwardedFor);
    }
    req.remote_addr = mClient;
    // Kept in a member because the message is gone by the time Answer decides whether the
    // connection goes on.
    mKeepAlive = message.keep_alive();
    return req;
  }

  void Dispatch() {
    Request req = TakeRequest();
    const Router::Route* route = mState.router.Find(req.method, req.path, req.matches);
    if (!route) {
      Response res;
      // A path known under another method gives 405, an unknown one 404. With only a GET route for
      // "/a", a POST to "/a" gets 405 and a GET of "/b" gets 404.
      mState.options.errorAnswer(req, res, mState.router.HasPath(req.path) ? 405 : 404);
      return Answer(req.method, req.path, std::move(res));
    }
    // While the route runs, nothing is read from this connection (requests are answered in order).
    beast::get_lowest_layer(mStream).expires_never();
    // The handler may block, so it runs on the pool its route names. The lambda owns the request
    // and a reference to the connection, and the answer is posted back because the stream may be
    // used only on the connection's own thread.
    asio::post(
        mState.Pool(route->work), [self = this->shared_from_this(), route, req = std::move(req)]() mutable {
          Response res;
          try {
            route->handler(req, res);
          } catch (const std::exception& e) {
            spdlog::error("{} {} failed: {}", LogText(req.method), LogText(req.path), LogText(e.what()));
            // Starts afresh so that headers, a body or a stream the handler had set before
            // throwing do not leak into the 500 answer.
            res = Response();
            SendServiceError(res, 500, "Internal error.");
          }
          // A handler that returns without setting a status or a stream leaves the initial -1,
          // which could not be sent as a status; it becomes a 404.
          if (res.status < 0 && !res.stream) self->mState.options.errorAnswer(req, res, 404);
          asio::post(self->mStream.get_executor(),
                     [self, method = std::move(req.method), path = std::move(req.path),
                      res = std::move(res)]() mutable { self->Answer(method, path, std::move(res)); });
        });
  }

  // Answers a request refused before it reached a route, then closes.
  void Refuse(int status) {
    Request req;
    std::string method;
    // The parser may have stopped partway, so the method and target are whatever it had read by
    // then. The target is cut to the permitted length before it is decoded and logged.
    if (mParser) {
      const auto& head = mParser->get();
      req.method = std::string(head.method_string());
      req.target = std::string(head.target().substr(0, options().maxTargetBytes));
      ParseTarget(req.target, req.path, req.params);
      mParser.reset();
    }
    if (req.path.empty()) req.path = "-";
    // The rest of the refused request may still be on its way. Keeping the connection would parse
    // those bytes as the next request.
    mKeepAlive = false;
    Response res;
    mState.options.errorAnswer(req, res, status);
    Answer(req.method.empty() ? "-" : req.method, req.path, std::move(res));
  }

  void Log(const std::string& method, const std::string& path, int status) {
    if (!options().logRequests) return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - mStart).count();
    spdlog::info("{} {} {} {} {:.2f}ms", LogText(mClient), LogText(method), LogText(path), status, ms);
  }

  void Answer(const std::string& method, const std::string& path, Response res) {
    if (res.stream) {
      Log(method, path, 200);
      return StartEvents(std::move(res));
    }
    ++mServed;
    // The answer just counted is included. With a limit of 100, the 100th answer finds 100 < 100
    // false, tells the client the connection closes, and ends it.
    const bool keepAlive = mKeepAlive && !mState.stopping && mServed < options().maxRequestsPerConnection;
    // async_write keeps a reference to the message until it completes, so the answer lives in a
    // member rather than on the stack.
    auto& answer = mAnswer.emplace();
    answer.version(11);
    answer.result(static_cast<unsigned>(res.status));
    // insert() adds a field beside an existing one of the same name, so repeated headers such as
    // Set-Cookie all go out.
    for (const auto& [name, value] : res.headers) answer.insert(name, value);
    answer.body() = std::move(res.body);
    answer.keep_alive(keepAlive);
    // Derives Content-Length from the body, so it has to come after the body is set.
    answer.prepare_payload();
    Log(method, path, res.status);
    beast::get_lowest_layer(mStream).expires_after(std::chrono::seconds(options().writeSeconds));
    http::async_write(mStream, answer,
                      [self = this->shared_from_this(), keepAlive](beast::error_code ec, size_t) {
                        self->mAnswer.reset();
                        if (ec) return self->Close();
                        if (!keepAlive) return self->Linger();
                        self->WaitForRequest();
                      });
  }

  // After an answer that ends the connection: stop sending, and read what the client still
  // sends for a moment, so that it sees the answer instead of a reset.
  void Linger() {
    beast::error_code ignored;
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      Socket(mStream).shutdown(tcp::socket::shutdown_send, ignored);
      // Set once and not renewed by Drain, so a client that keeps sending is cut off after two
      // seconds in all.
      beast::get_lowest_layer(mStream).expires_after(std::chrono::seconds(2));
      mBuffer.clear();
      Drain();
    } else {
      Close();
    }
  }

  // Reads and discards until the client closes or the deadline set in Linger fails the read. The
  // bytes are never committed to the buffer, so it does not grow.
  void Drain() {
    mBuffer.clear();
    mStream.async_read_some(mBuffer.prepare(4096),
                            [self = this->shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) return self->Close();
                              self->Drain();
                            });
  }

  // Closing the socket makes pending operations finish with an error, and their handlers then
  // release the connection. Errors are ignored, so closing twice does no harm.
  void Close() {
    beast::error_code ignored;
    Socket(mStream).shutdown(tcp::socket::shutdown_both, ignored);
    Socket(mStream).close(ignored);
  }

  void StartEvents(Response res) {
    mEvents = std::move(res.stream);
    ++mState.streams;
    mBuffer = beast::flat_buffer();  // an idle stream keeps no read buffer
    mTimer.emplace(mStream.get_executor());
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n";
    for (const auto& [name, value] : res.headers) {
      // Both are already in the fixed head above; a route's own values would send them twice.
      if (beast::iequals(name, "Content-Type") || beast::iequals(name, "Cache-Control")) continue;
      head += name + ": " + value + "\r\n";
    }
    head += "Transfer-Encoding: chunked\r\n\r\n";
    // The waker is installed only once the head is written, so no event can get ahead of it.
    // Messages pushed earlier are picked up at the latest when the keep-alive timer fires.
    WriteStreamText(std::move(head), [](const std::shared_ptr<Connection>& self) {
      self->WatchClient();
      // The route may keep the EventStream long after the client has left. A strong reference in
      // the waker would hold the connection alive with it, since the connection owns the stream in
      // turn.
      std::weak_ptr<Connection> weak = self;
      auto executor = self->mStream.get_executor();
      self->mEvents->SetWaker([weak, executor] {
        asio::post(executor, [weak] {
          if (auto connection = weak.lock()) connection->Wake();
        });
      });
      self->ArmKeepAlive();
    });
  }

  // Writes one piece of an event stream under the write deadline; on success the deadline is
  // lifted and `then` runs, on failure the stream ends.
  template <class Then>
  void WriteStreamText(std::string text, Then then) {
    // The buffer must stay unchanged until the write completes, so only one write may be under
    // way; Wake checks mWriting to ensure that.
    mOut = std::move(text);
    mWriting = true;
    beast::get_lowest_layer(mStream).expires_after(std::chrono::seconds(options().writeSeconds));
    asio::async_write(
        mStream, asio::buffer(mOut),
        [self = this->shared_from_this(), then = std::move(then)](beast::error_code ec, size_t) {
          self->mWriting = false;
          self->mOut = std::string();
          if (ec) return self->EndEvents(false);
          // Between events a stream may be silent for long, so no deadline may stay armed.
          beast::get_lowest_layer(self->mStream).expires_never();
          then(self);
        });
  }

  // A client of an event stream sends nothing more: anything readable is its end.
  void WatchClient() {
    // Waits on the bare socket without reading, below TLS. The pending wait also holds a reference
    // to the connection until the socket becomes readable or is closed.
    Socket(mStream).async_wait(tcp::socket::wait_read, [self = this->shared_from_this()](beast::error_code) {
      self->EndEvents(false);
    });
  }

  void ArmKeepAlive() {
    // Setting a new expiry cancels the wait before it, whose handler sees operation_aborted and
    // returns. Re-arming after each write thus counts the silence from the last write.
    mTimer->expires_after(std::chrono::milliseconds(mEvents->keepAliveMs()));
    mTimer->async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      self->Wake();
    });
  }

  // Reached from the waker and from the timer, always on the connection's thread. While a check or
  // a write is under way it only sets a flag, so several pushes during one write lead to one more
  // round instead of overlapping writes.
  void Wake() {
    if (mEventsEnded) return;
    if (mWriting || mChecking) {
      mWokenMeanwhile = true;
      return;
    }
    mChecking = true;
    // Whether the stream may still be fed is a store question: asked on the store's pool.
    asio::post(mState.storePool, [self = this->shared_from_this()] {
      const bool live = !self->mEvents->stillLive || self->mEvents->stillLive();
      asio::post(self->mStream.get_executor(), [self, live] {
        // Back on the connection's thread. The stream may have ended while the check ran, which is
        // why WriteEvents tests mEventsEnded again.
        self->mChecking = false;
        self->WriteEvents(live);
      });
    });
  }

  void WriteEvents(bool live) {
    if (mEventsEnded) return;
    bool closed = false;
    std::string text = mEvents->TakeMessages(closed);
    if (closed || !live) return EndEvents(true);
    if (text.empty()) text = ": keep-alive\n\n";
    // Large enough for the 16 hex digits of a 64-bit size, CR, LF and the final zero. The
    // keep-alive text is 14 bytes long, so its chunk starts with "e\r\n".
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", text.size());
    // Wakes noted so far concern messages that were queued before TakeMessages ran. A later push
    // posts its Wake behind this handler, where it finds mWriting set and raises the flag again,
    // so none is lost.
    mWokenMeanwhile = false;
    WriteStreamText(size + text + "\r\n", [](const std::shared_ptr<Connection>& self) {
      self->ArmKeepAlive();
      if (self->mWokenMeanwhile) self->Wake();
    });
  }

  // Ends the stream: with the last chunk when the client is still there (`tellClient`).
  void EndEvents(bool tellClient) {
    if (mEventsEnded) return;
    // Set first, because the client watch, a failing write and a running check can each still
    // arrive here afterwards.
    mEventsEnded = true;
    mEvents->SetWaker(nullptr);
    // The cancelled wait gives up its reference to the connection, which would otherwise live on
    // until the timer fired.
    if (mTimer) mTimer->cancel();
    // The stream counts as open until the route has let it go (its share freed).
    asio::post(mState.storePool, [events = mEvents, &state = mState] {
      if (events->onEnd) events->onEnd();
      --state.streams;
    });
    // The last chunk cannot be sent in the middle of another write, so the socket is just closed
    // then; that write fails and its own call to EndEvents returns at once.
    if (!tellClient || mWriting) return Close();
    mOut = "0\r\n\r\n";
    mWriting = true;
    beast::get_lowest_layer(mStream).expires_after(std::chrono::seconds(2));
    asio::async_write(mStream, asio::buffer(mOut),
                      [self = this->shared_from_this()](beast::error_code, size_t) {
                        self->mWriting = false;
                        // During a stop, the two seconds of lingering are skipped.
                        self->mState.stopping ? self->Close() : self->Linger();
                      });
  }

  HttpServer::State& mState;
  Stream mStream;
  beast::flat_buffer mBuffer;
  std::optional<http::request_parser<http::string_body>> mParser;
  std::optional<http::response<http::string_body>> mAnswer;
  std::string mRemote;  // the peer
  std::string mClient;  // whom the current request is from (see TrustedProxies)
  Clock::time_point mStart;
  int mServed = 0;
  bool mKeepAlive = false;

  std::shared_ptr<EventStream> mEvents;
  std::optional<asio::steady_timer> mTimer;
  std::string mOut;
  bool mWriting = false;
  bool mChecking = false;
  bool mWokenMeanwhile = false;
  bool mEventsEnded = false;
};

}  // namespace

void HttpServer::State::Accept() {
  // Round robin: with four contexts, successive sockets go to 0, 1, 2, 3 and 0 again. The
  // completion handler itself runs on contexts[0], whichever context the new socket belongs to.
  asio::io_context& context = *contexts[nextContext++ % contexts.size()];
  acceptor->async_accept(context, [this](beast::error_code ec, tcp::socket socket) {
    // Returning without a new async_accept is what ends the accept loop.
    if (stopping) return;
    if (ec) {
      // Out of descriptors and the like: wait a moment instead of spinning.
      if (ec != asio::error::operation_aborted)
        spdlog::warn("accepting a connection failed: {}", ec.message());
      acceptRetry->expires_after(std::chrono::milliseconds(50));
      acceptRetry->async_wait([this](beast::error_code waitError) {
        if (!waitError && !stopping) Accept();
      });
      return;
    }
    // Over the limit the socket is closed without an answer, and accepting goes on so that clients
    // get in again once others leave. Lingering connections still count, since the number falls
    // only in the destructor.
    if (connections >= static_cast<size_t>(options.maxConnections)) {
      beast::error_code ignored;
      socket.close(ignored);
    } else if (tls) {
      std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket), *tls)
          ->Run();
    } else {
      std::make_shared<Connection<beast::tcp_stream>>(*this, std::move(socket))->Run();
    }
    Accept();
  });
}

HttpServer::HttpServer(const Router& router, HttpServerOptions options)
    : mState(std::make_unique<State>(router, std::move(options))) {}

HttpServer::~HttpServer() { Stop(); }

size_t HttpServer::connections() const { return mState->connections; }
size_t HttpServer::streams() const { return mState->streams; }

bool HttpServer::Start(std::string& error) {
  State& state = *mState;
  const HttpServerOptions& options = state.options;
  // An empty certificate path means plain HTTP. TLS is loaded before the contexts and the listener
  // exist, so a failure here leaves nothing to undo.
  if (!options.tlsCertFile.empty()) {
    try {
      state.tls.emplace(asio::ssl::context::tls_server);
      state.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                             asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                             asio::ssl::context::no_tlsv1_1);
      state.tls->use_certificate_chain_file(options.tlsCertFile);
      state.tls->use_private_key_file(options.tlsKeyFile, asio::ssl::context::pem);
    } catch (const std::exception&) {
      error = "cannot load the TLS certificate or key";
      return false;
    }
  }
  const int threads = options.ioThreads > 0
                          ? options.ioThreads
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 0; i < threads; ++i) {
    state.contexts.push_back(std::make_unique<asio::io_context>(1));
    state.guards.push_back(asio::make_work_guard(*state.contexts.back()));
  }
  beast::error_code ec;
  tcp::resolver resolver(*state.contexts[0]);
  const auto found = resolver.resolve(options.host, std::to_string(options.port), tcp::resolver::passive, ec);
  state.acceptor.emplace(*state.contexts[0]);
  // Only the first resolved address is used. Each step runs only if those before it succeeded, so
  // `ec` keeps the first failure for the message below.
  if (!ec && !found.empty()) {
    const tcp::endpoint endpoint = found.begin()->endpoint();
    state.acceptor->open(endpoint.protocol(), ec);
    // SO_REUSEADDR only (never SO_REUSEPORT): a port still in TIME_WAIT may be taken again,
    // but a port another server listens on is refused.
    if (!ec) state.acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) state.acceptor->bind(endpoint, ec);
    if (!ec) state.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec || found.empty()) {
    error = "cannot listen on " + options.host + ":" + std::to_string(options.port) +
            (ec ? ": " + ec.message() : std::string());
    // The acceptor and the guards refer to the contexts, so they have to go first.
    state.acceptor.reset();
    state.guards.clear();
    state.contexts.clear();
    return false;
  }
  // Asked of the socket because port 0 in the options lets the system choose one.
  mPort = state.acceptor->local_endpoint().port();
  state.acceptRetry.emplace(*state.contexts[0]);
  state.Accept();
  for (auto& context : state.contexts) {
    state.threads.emplace_back([raw = context.get()] { raw->run(); });
  }
  return true;
}

// May be called again, as the destructor does, or after a failed Start, when there are no contexts
// or threads to stop. `stopped` is a plain bool, so calls must not overlap.
void HttpServer::Stop() {
  State& state = *mState;
  if (state.stopped) return;
  state.stopped = true;
  state.stopping = true;
  if (state.acceptor) {
    // The acceptor and the retry timer are used on the thread of contexts[0], so they are closed
    // there rather than from this one.
    asio::post(*state.contexts[0], [&state] {
      beast::error_code ignored;
      state.acceptor->close(ignored);
      state.acceptRetry->cancel();
    });
  }
  // Streams the routes closed end with their last chunk; give them a moment to be written.
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  // `streams` falls only after a stream's onEnd has run, so this also waits for the routes to let
  // go, for at most a second. Without I/O threads nothing could make progress, so the wait is
  // skipped.
  while (state.streams > 0 && Clock::now() < deadline && !state.threads.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The contexts are stopped here but not yet destroyed: pool work still running posts its result
  // to their executors, so they must exist until the pools are joined.
  for (auto& context : state.contexts) context->stop();
  for (std::thread& thread : state.threads) thread.join();
  state.threads.clear();
  // Route work still under way finishes (the store outlives this server); its answers go
  // nowhere. Then the connections left are destroyed with their contexts.
  state.storePool.join();
  state.readPool.join();
  state.passwordPool.join();
  state.acceptor.reset();
  state.acceptRetry.reset();
  state.guards.clear();
  // Destroys the handlers that never ran and with them the last references to their connections.
  // Streams still open then run onEnd from the destructor, on this thread.
  state.contexts.clear();
}

}  // namespace orvelcloud
