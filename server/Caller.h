#pragma once
// Who sent a request, as found from its token.

#include <string>

namespace orvelcloud {

struct Caller {
  enum class Kind { ANONYMOUS, USER, ADMIN, INVALID };
  Kind kind = Kind::ANONYMOUS;
  std::string uid;  // for USER

  bool IsAdmin() const { return kind == Kind::ADMIN; }
  bool IsUser() const { return kind == Kind::USER; }
  static Caller Anonymous() { return {}; }
  static Caller Admin() { return {Kind::ADMIN, {}}; }
  static Caller User(std::string uid) { return {Kind::USER, std::move(uid)}; }
  static Caller Invalid() { return {Kind::INVALID, {}}; }
};

}  // namespace orvelcloud
