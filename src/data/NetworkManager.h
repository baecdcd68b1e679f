#pragma once
// The account manager: who is signed in and which application this is. Lives on an object kept
// across scene changes; one instance for the run. Main thread only, except the static time
// helpers, which any thread may call.
#include <cstdint>
#include <string>

#include "data/DateTime.h"
#include "engine/Behaviour.h"

namespace OrvelConnect {

class NetworkManager : public engine::Behaviour {
 public:
  static NetworkManager* instance;

  // The application's package id as built (a build setting).
  static std::string ApplicationPackageId();
  // The id with ".ios" removed and "foxtrail" spelt "foxstrail".
  static std::string AdjustPackageName(std::string identifier);

  // Seconds from 1970-01-01 00:00:00 to the local wall-clock time, read as if it were UTC
  // (no time-zone conversion), the fraction dropped.
  static std::int64_t UnixTimeNow();
  static std::int64_t UnixTime(const DateTime& dateTime);

  ~NetworkManager() override;
  void Awake() override;
  void OnDestroy() override;

  std::string packageName;
  std::string userId;

 private:
  void Release();
};

}  // namespace OrvelConnect
