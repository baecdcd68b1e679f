#pragma once
// What the sensor and motion layers need from the account manager and the session recorder,
// which live in upper layers: those install these hooks when they are created and clear them
// when they go. An absent hook reads as "nothing known" (no user, no session). Main thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace OrvelConnect {

struct AppLink {
  std::function<std::string()> userId;        // signed-in account's uid, "" when signed out
  std::function<std::int64_t()> unixTimeNow;  // local wall-clock Unix seconds
  std::function<std::string()> packageName;   // the application's adjusted package id
  std::function<void()> markSessionValid;     // current play session, when there is one

  static AppLink& instance();

  std::string UserId() const { return userId ? userId() : std::string(); }
  std::int64_t UnixTimeNow() const { return unixTimeNow ? unixTimeNow() : 0; }
  std::string PackageName() const { return packageName ? packageName() : std::string(); }
  void MarkSessionValid() const {
    if (markSessionValid) markSessionValid();
  }
};

}  // namespace OrvelConnect
