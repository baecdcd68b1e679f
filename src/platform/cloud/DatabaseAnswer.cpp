#include "platform/cloud/DatabaseAnswer.h"

#include <nlohmann/json.hpp>

#include "cloudcommon/TreePath.h"

namespace platform {

CloudError AnswerError(const HttpResponse& response) {
  if (response.error == HttpError::TOO_LARGE || response.error == HttpError::BAD_URL) {
    return CloudError::Make(CloudErrorKind::INVALID_ARGUMENT, response.errorText);
  }
  if (!response.reached()) {
    return CloudError::Make(CloudErrorKind::NETWORK, kNetworkErrorMessage, "NETWORK_ERROR");
  }
  if (response.status >= 200 && response.status < 300) return CloudError::Ok();
  std::string text;
  const nlohmann::json json = nlohmann::json::parse(response.body, nullptr, false);
  if (json.is_object() && json.contains("error")) {
    const nlohmann::json& error = json["error"];
    if (error.is_string()) {
      text = error.get<std::string>();
    } else if (error.is_object() && error.contains("message") && error["message"].is_string()) {
      text = error["message"].get<std::string>();
    }
  }
  if (text.empty()) text = "HTTP " + std::to_string(response.status);
  switch (response.status) {
    case 400:
    case 413:
      return CloudError::Make(CloudErrorKind::BAD_REQUEST, text);
    case 401:
    case 403:
      return CloudError::Make(CloudErrorKind::PERMISSION_DENIED, text);
    case 404:
      return CloudError::Make(CloudErrorKind::NOT_FOUND, text);
    default:
      return CloudError::Make(CloudErrorKind::SERVER, text);
  }
}

// A bad URL or an oversized transfer would fail the same way again, so neither is retried; nor is
// a status such as 403.
bool IsTransient(const HttpResponse& response) {
  if (!response.reached()) {
    return response.error != HttpError::BAD_URL && response.error != HttpError::TOO_LARGE;
  }
  return response.status == 408 || response.status == 429 || response.status >= 500;
}

// Keys a and b with token T and query q=1 end in "/a/b.json?auth=T&q=1"; no keys give "/.json".
// The extra query is added as it stands, so the caller must have encoded it.
std::string DatabaseUrl(const CloudConfig& config, const std::vector<std::string>& keys,
                        const std::string& idToken, const std::string& extraQuery) {
  std::string url = config.cloudDatabaseUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) url += "/";
    url += cloudcommon::PercentEncodeSegment(keys[i]);
  }
  url += ".json";
  std::string query;
  if (!idToken.empty()) query = "auth=" + cloudcommon::PercentEncodeSegment(idToken);
  if (!extraQuery.empty()) query += (query.empty() ? "" : "&") + extraQuery;
  if (!query.empty()) url += "?" + query;
  return url;
}

// Appends to `keys` instead of replacing them, so a caller can pass a parent's keys and have the
// depth checked for the whole path. After a failure `keys` may hold the segments accepted so far.
bool SplitDatabasePath(const std::string& path, std::vector<std::string>& keys, std::string& why) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::string key = path.substr(start, end - start);
      if (!cloudcommon::IsValidKey(key)) {
        why = "invalid key \"" + key + "\" in path \"" + path + "\"";
        return false;
      }
      keys.push_back(std::move(key));
    }
    start = end + 1;
  }
  if (keys.size() > static_cast<size_t>(cloudcommon::kMaxDepth)) {
    why = "path \"" + path + "\" is deeper than " + std::to_string(cloudcommon::kMaxDepth) + " keys";
    return false;
  }
  return true;
}

}  // namespace platform
