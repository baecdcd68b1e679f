#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <httplib.h>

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

}  // namespace
}  // namespace platform
