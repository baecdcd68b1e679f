#pragma once
// How a cloud operation failed: a kind the caller can act on and the message its users see
// (the hosted service's client wording for account errors). Plain value.

#include <string>

namespace platform {

enum class CloudErrorKind {
  NONE = 0,
  NETWORK = 1,            // the server could not be reached or the exchange broke
  AUTH = 2,               // an account operation was refused (message names why)
  PERMISSION_DENIED = 3,  // the access rules refused the request
  NOT_SIGNED_IN = 4,
  BAD_REQUEST = 5,  // the server refused the request as malformed
  NOT_FOUND = 6,
  SERVER = 7,            // the server failed (5xx)
  CANCELLED = 8,         // the client was shut down before the operation ended
  INVALID_ARGUMENT = 9,  // refused before sending (bad path, bad JSON)
  LOCAL_IO = 10,         // a local file could not be written or read
};

struct CloudError {
  CloudErrorKind kind = CloudErrorKind::NONE;
  std::string code;     // the server's code where it gave one ("EMAIL_EXISTS")
  std::string message;  // what callers show or log

  bool ok() const { return kind == CloudErrorKind::NONE; }
  explicit operator bool() const { return !ok(); }

  static CloudError Ok() { return {}; }
  static CloudError Make(CloudErrorKind kind, std::string message, std::string code = {}) {
    return CloudError{kind, std::move(code), std::move(message)};
  }
};

// The message the client shows for an account error code, as the hosted service's client words
// it ("EMAIL_EXISTS" gives "The email address is already in use by another account.").
std::string AuthErrorMessage(const std::string& code);

inline constexpr const char* kNetworkErrorMessage =
    "A network error (such as timeout, interrupted connection or unreachable host) has occurred.";

}  // namespace platform
