#pragma once
// One account, clinician or client, as stored at users/<uid>. Plain data; no locks.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace OrvelConnect {

// A postal address. Declared for the account record; no operation fills or stores it.
class Address {
 public:
  std::string country;
  std::string state;
  std::string city;
  std::string streetName;
  std::string number;
  std::string prefix;

  Address() = default;
  Address(std::string country_, std::string state_, std::string city_, std::string streetName_,
          std::string number_, std::string prefix_);
};

class User {
 public:
  std::string userType;  // "clinician"; any other value is a client
  std::string firstName;
  std::string lastName;
  std::string userName;  // a client account's user name, lower case
  std::string email;
  std::string registeredBy;            // uid of the clinician who registered the client
  int64_t subscriptionExpiration = 0;  // Unix seconds

 private:
  std::string phoneNumber;
  Address address;

 public:
  int64_t lastSignIn = 0;
  std::string profilePhotoUrl;

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("userType", self.userType);
    visit("firstName", self.firstName);
    visit("lastName", self.lastName);
    visit("userName", self.userName);
    visit("email", self.email);
    visit("registeredBy", self.registeredBy);
    visit("subscriptionExpiration", self.subscriptionExpiration);
    visit("lastSignIn", self.lastSignIn);
    visit("profilePhotoUrl", self.profilePhotoUrl);
  }

  // Kept on the device only; never part of the record's JSON.
  const std::string& PhoneNumber() const { return phoneNumber; }
  void PhoneNumber(std::string value) { phoneNumber = std::move(value); }
  const Address& GetAddress() const { return address; }
  void SetAddress(Address value) { address = std::move(value); }

  bool IsClinician() const { return userType == "clinician"; }
  // An account whose expiry is 0 or in the past has expired.
  bool IsExpired() const;
  bool IsExpired(int64_t nowUnixSeconds) const;

  // "User -> <first> <last>: <e-mail>"
  std::string ToString() const;
  // users/<userID>/lastSignIn -> now.
  std::map<std::string, nlohmann::json> GetUpdateData(const std::string& userID) const;
};

}  // namespace OrvelConnect
