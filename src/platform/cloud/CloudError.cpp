/*
 * Turns an account error code into the message for the user by searching a fixed table for the
 * part of the code before the first space.
 */
#include "platform/cloud/CloudError.h"

#include <array>
#include <string_view>
#include <utility>

namespace platform {

std::string AuthErrorMessage(const std::string& code) {
  // The size must match the number of rows. Too many rows do not compile; too few leave empty
  // entries at the end, and an empty code would match one of them and return an empty message.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kMessages{{
      {"EMAIL_NOT_FOUND",
       "There is no user record corresponding to this identifier. The user may have been deleted."},
      {"INVALID_PASSWORD", "The password is invalid or the user does not have a password."},
      {"INVALID_LOGIN_CREDENTIALS", "The supplied auth credential is incorrect, malformed or has expired."},
      {"EMAIL_EXISTS", "The email address is already in use by another account."},
      {"INVALID_EMAIL", "The email address is badly formatted."},
      {"WEAK_PASSWORD", "The password must be 6 characters long or more."},
      {"TOO_MANY_ATTEMPTS_TRY_LATER",
       "We have blocked all requests from this device due to unusual activity. Try again later."},
      {"MISSING_PASSWORD", "A password must be provided."},
      {"MISSING_EMAIL", "An email address must be provided."},
      {"USER_DISABLED", "The user account has been disabled by an administrator."},
      {"TOKEN_EXPIRED", "The user's credential is no longer valid. The user must sign in again."},
      {"INVALID_REFRESH_TOKEN", "The user's credential is no longer valid. The user must sign in again."},
      {"INVALID_ID_TOKEN", "The user's credential is no longer valid. The user must sign in again."},
      {"INVALID_API_KEY", "Your API key is invalid, please check you have copied it correctly."},
  }};
  // Codes may carry a detail after " : " ("WEAK_PASSWORD : Password should be ...").
  const std::string_view bare = std::string_view(code).substr(0, code.find(' '));
  // For "WEAK_PASSWORD : too short" the first space is at index 13, so the 13 characters
  // "WEAK_PASSWORD" are compared. A code without a space is compared whole.
  for (const auto& [known, message] : kMessages) {
    if (known == bare) return std::string(message);
  }
  // An unknown code is returned whole, with any detail after the space.
  return code.empty() ? "An internal error has occurred." : code;
}

}  // namespace platform
