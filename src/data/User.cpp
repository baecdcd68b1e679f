/*
 * Supplies the out-of-line parts of the account record: the address constructor, the expiry test
 * against the clock, a display line and the last sign-in update under its storage path.
 */
#include "data/User.h"

#include <utility>

#include "data/DateTime.h"

namespace OrvelConnect {

Address::Address(std::string country_, std::string state_, std::string city_, std::string streetName_,
                 std::string number_, std::string prefix_)
    : country(std::move(country_)),
      state(std::move(state_)),
      city(std::move(city_)),
      streetName(std::move(streetName_)),
      number(std::move(number_)),
      prefix(std::move(prefix_)) {}

bool User::IsExpired() const { return IsExpired(UnixTimeNow()); }

// The comparison is strict: an expiry of 1000 still counts at 1000 and has run out at 1001.
bool User::IsExpired(int64_t nowUnixSeconds) const { return subscriptionExpiration < nowUnixSeconds; }

std::string User::ToString() const { return "User -> " + firstName + " " + lastName + ": " + email; }

std::map<std::string, nlohmann::json> User::GetUpdateData(const std::string& userID) const {
  return {{"users/" + userID + "/lastSignIn", nlohmann::json(UnixTimeNow())}};
}

}  // namespace OrvelConnect
