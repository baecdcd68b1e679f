/*
 * Maps portal paths to files on disk and answers with their content. The wildcard route hands the
 * rest of the path to ServeFile, which has FileFor turn it into a location and ContentType pick
 * the type, then reads the file whole into the answer. The asset folder is chosen when the routes
 * are registered, from the environment, the installed program or the build setting.
 */
#include "PortalRoutes.h"

#include "Http.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef ORVEL_ASSET_DIR
#define ORVEL_ASSET_DIR "assets"
#endif

namespace orvelcloud {

namespace {

// Each request reads its file fully into memory, so this also bounds what one answer holds.
constexpr std::uintmax_t kLargestFile = 4 * 1024 * 1024;

// Doubles as the list of servable kinds: null for any other extension makes ServeFile answer 404.
const char* ContentType(const std::string& extension) {
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".json") return "application/json; charset=utf-8";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".ico") return "image/x-icon";
  return nullptr;
}

// One path segment of a served file: a name, never "." or "..", nor hidden.
bool IsPlainName(const std::string& name) {
  // Refusing a leading dot covers ".", ".." and hidden files at once.
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

// The file a portal path names, or nothing. "" is the start page; "translations/<code>.json"
// is the app's phrase file; "<folder>/<name>" one level deep at most.
std::optional<std::filesystem::path> FileFor(const std::filesystem::path& assets, const std::string& path) {
  if (path.empty()) return assets / "portal" / "index.html";
  size_t slash = path.find('/');
  if (slash == std::string::npos) {
    if (!IsPlainName(path)) return std::nullopt;
    return assets / "portal" / path;
  }
  std::string folder = path.substr(0, slash);
  // Everything after the first slash, so "a/b/c" gives the name "b/c", which IsPlainName refuses
  // for its slash. "js/app.js" becomes portal/js/app.js.
  std::string name = path.substr(slash + 1);
  if (!IsPlainName(folder) || !IsPlainName(name)) return std::nullopt;
  if (folder == "translations") return assets / "Translations" / name;
  return assets / "portal" / folder / name;
}

void ServeFile(const std::filesystem::path& assets, const std::string& path, Response& res) {
  // Set before any check, so the 404 and 500 answers carry these headers too.
  SetPortalHeaders(res);
  auto file = FileFor(assets, path);
  const char* type = file ? ContentType(file->extension().string()) : nullptr;
  std::error_code code;
  // The error-code overloads do not throw. A failed file_size returns the largest value, which
  // exceeds the limit and ends as 404 as well.
  if (!file || !type || !std::filesystem::is_regular_file(*file, code) ||
      std::filesystem::file_size(*file, code) > kLargestFile) {
    res.status = 404;
    res.set_content("Not found.", "text/plain; charset=utf-8");
    return;
  }
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  if (!in) {
    SendServiceError(res, 500, "Internal error.");
    return;
  }
  res.status = 200;
  res.set_content(content.str(), type);
}

}  // namespace

std::filesystem::path InstalledAssetFolder(const std::filesystem::path& program) {
  // A program at /usr/bin/orvel-cloud gives /usr/share/orvel-cloud.
  const std::filesystem::path folder = program.parent_path().parent_path() / "share" / "orvel-cloud";
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / "portal" / "index.html", ec) ? folder
                                                                                : std::filesystem::path();
}

std::filesystem::path DefaultAssetFolder() {
  // An empty variable counts as unset. It is read on each call, while the installed folder is
  // looked up once.
  if (const char* env = std::getenv("ORVEL_ASSET_DIR"); env && *env) return env;
  static const std::filesystem::path installed = [] {
    std::error_code ec;
    // Linux's link to the running program; if it can't be read, the built-in folder is used.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : InstalledAssetFolder(program);
  }();
  return installed.empty() ? std::filesystem::path(ORVEL_ASSET_DIR) : installed;
}

void SetPortalHeaders(Response& res) {
  // Scripts and styles come from the portal's own files only; the pages talk to this server
  // only; plots and downloads are blobs the pages made from this server's answers.
  res.set_header(
      "Content-Security-Policy",
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
      "connect-src 'self'; font-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cross-Origin-Opener-Policy", "same-origin");
  // Browsers may keep a copy but must check with the server before using it again.
  res.set_header("Cache-Control", "no-cache");
}

void RegisterPortalRoutes(Router& server, const std::filesystem::path& assetFolder) {
  server.Get("/portal", [](const Request&, Response& res) {
    SetPortalHeaders(res);
    res.set_redirect("/portal/", 301);
  });
  // The folder is captured by value because the handler runs after this function, and perhaps the
  // caller's path, is gone.
  server.Get("/portal/*", [assetFolder](const Request& req, Response& res) {
    ServeFile(assetFolder, req.matches[1], res);
  });
}

}  // namespace orvelcloud
