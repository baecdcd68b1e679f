/*
 * Checks address parsing, plain request and answer exchanges, and cancelling, against servers that
 * run inside the test process. The first test needs no network. The second sends through a real
 * local HTTP server and then stops it to see a refused connection. The third uses a bare socket
 * that accepts and stays silent, and times how long a cancelled exchange takes to return.
 */
#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {
namespace {

TEST(HttpClientTest, UrlsAreParsedOrRefused) {
  struct Case {
    const char* text;
    bool ok;
    const char* origin;
    const char* target;
  };
  // In the accepted cases the origin has an explicit port and the target starts with a slash:
  // https without a port gets 443 and "/", and the upper-case scheme with ?q=1#frag gets port 80
  // and "/?q=1", its fragment dropped. Refused are other schemes, a missing host, ports outside 1
  // to 65535, a user name before the host and a raw space.
  const Case cases[] = {
      {"http://127.0.0.1:8642/db/a.json?auth=x", true, "http://127.0.0.1:8642", "/db/a.json?auth=x"},
      {"https://example.org", true, "https://example.org:443", "/"},
      {"HTTP://host?q=1#frag", true, "http://host:80", "/?q=1"},
      {"http://[::1]:9/x", true, "http://[::1]:9", "/x"},
      {"ftp://host/x", false, "", ""},
      {"http://", false, "", ""},
      {"http://host:0/", false, "", ""},
      {"http://host:99999/", false, "", ""},
      {"http://user@host/", false, "", ""},
      {"http://host/a b", false, "", ""},
      {"file:///etc/passwd", false, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<Url> url = ParseUrl(c.text);
    ASSERT_EQ(url.has_value(), c.ok) << c.text;
    if (!url) continue;
    EXPECT_EQ(url->Origin(), c.origin) << c.text;
    EXPECT_EQ(url->target, c.target) << c.text;
  }
}

TEST(HttpClientTest, AnswersErrorsAndSizeCaps) {
  httplib::Server server;
  server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.body + "|" + request.get_header_value("Content-Type"), "text/plain");
  });
  server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(4096, 'x'), "text/plain");
  });
  server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("{\"error\":\"nope\"}", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  HttpOptions options;
  // The 4096-byte answer of /big is four times this cap, while the other answers stay well below
  // it.
  options.maxResponseBytes = 1024;
  HttpClient client(options);
  HttpRequest post;
  post.method = "POST";
  post.url = base + "/echo";
  post.body = "hello";
  post.contentType = "application/json";
  const HttpResponse echoed = client.Send(post);
  EXPECT_TRUE(echoed.ok());
  EXPECT_EQ(echoed.body, "hello|application/json");

  HttpRequest big;
  big.url = base + "/big";
  EXPECT_EQ(client.Send(big).error, HttpError::TOO_LARGE);

  HttpRequest missing;
  missing.url = base + "/missing";
  const HttpResponse notFound = client.Send(missing);
  // A 404 is still an answer: reached() holds, and the status and body come through for the caller
  // to read.
  EXPECT_TRUE(notFound.reached());
  EXPECT_EQ(notFound.status, 404);
  EXPECT_EQ(notFound.body, "{\"error\":\"nope\"}");

  server.stop();
  serving.join();
  const HttpResponse refused = client.Send(post);
  EXPECT_FALSE(refused.reached());
  EXPECT_EQ(refused.error, HttpError::CONNECTION);
  HttpRequest bad;
  bad.url = "gopher://x";
  EXPECT_EQ(client.Send(bad).error, HttpError::BAD_URL);
}

// A cancel from another thread ends the exchange at once whenever it comes, also in the moment
// between the exchange's start and its connection (a push stream's sign-out, a quit). The peer
// takes connections and never answers, so an exchange that missed its cancel runs on until its
// read time-out. The cancels sweep the first 50 microseconds of the exchange.
TEST(HttpClientTest, ACancelEndsTheExchangeAtOnceWheneverItComes) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(listener, 1024));
  // The port was left at zero for the system to choose, so it has to be read back before the
  // address can be built.
  ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/events";
  // Takes every connection and answers nothing; the exchanges run one after another, so only
  // the newest connections can still be in use.
  std::thread taking([listener] {
    std::deque<int> taken;
    for (int connection; (connection = accept(listener, nullptr, nullptr)) >= 0;) {
      taken.push_back(connection);
      // Without this limit the 400 exchanges could hold up to 400 descriptors open until the end.
      if (taken.size() > 8) {
        close(taken.front());
        taken.pop_front();
      }
    }
    for (int connection : taken) close(connection);
  });

  HttpOptions options;
  // An exchange that missed its cancel runs for the full 5 seconds, so the 2.5-second limit below
  // tells it clearly from a prompt end.
  options.readTimeoutSeconds = 5.0;
  using Clock = std::chrono::steady_clock;
  struct Exchange {
    std::function<HttpResponse()> run;
    std::function<void()> cancel;
  };
  struct Kind {
    const char* name;
    std::function<Exchange()> make;
  };
  // Both lambdas of an exchange hold the same shared object, so cancel acts on the object that run
  // uses, and each step starts from a new one.
  const Kind kinds[] = {
      {"stream",
       [&] {
         auto stream = std::make_shared<HttpStream>(options);
         return Exchange{
             [stream, url] { return stream->Open(url, {}, [](std::string_view) { return true; }); },
             [stream] { stream->Cancel(); }};
       }},
      {"request",
       [&] {
         auto client = std::make_shared<HttpClient>(options);
         return Exchange{[client, url] {
                           return client->Send(HttpRequest{"GET", url, {}, {}, {}});
                         },
                         [client] { client->CancelAll(); }};
       }},
  };
  for (const Kind& kind : kinds) {
    int late = 0;
    for (int step = 0; step < 200; ++step) {
      const Exchange exchange = kind.make();
      std::atomic<bool> started{false};
      HttpResponse answer;
      double seconds = 0;
      std::thread exchanging([&] {
        const auto start = Clock::now();
        started = true;
        answer = exchange.run();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
      });
      while (!started) {}
      // Spins because a sleep is far too coarse here: the delay grows by 250 ns a step, from 0 up
      // to 49,750 ns at step 199. At the earliest steps the cancel may come before run() has done
      // anything, and must still take effect.
      for (const auto until = Clock::now() + std::chrono::nanoseconds(step * 250); Clock::now() < until;) {}
      exchange.cancel();
      exchanging.join();
      EXPECT_FALSE(answer.reached()) << kind.name << " at step " << step;
      if (seconds > 2.5) ++late;
    }
    EXPECT_EQ(0, late) << kind.name << ": exchanges that ran on after their cancel";
  }
  // The shutdown makes the blocked accept() fail, which ends the loop; the descriptor is closed
  // only after the join, so its number cannot be reused while the thread still uses it.
  shutdown(listener, SHUT_RDWR);
  taking.join();
  close(listener);
}

}  // namespace
}  // namespace platform
