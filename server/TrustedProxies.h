#pragma once
// The reverse proxies whose word on the client's address is taken (--trusted-proxy). A request
// that comes from one of them names its client in X-Forwarded-For: each proxy on the way adds
// the address it was reached from, so the list is read from its end, past every trusted
// proxy, and the first address that is not one is the client. A request from anywhere else
// is its own peer's, whatever its headers say. With no proxies set (the default) every
// request is its peer's.

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orvelcloud {

class TrustedProxies {
 public:
  // "10.0.0.5,10.1.0.0/16,fd00::/8": addresses or networks, comma-separated. Nothing, with
  // `error` set, when an entry is not one.
  static std::optional<TrustedProxies> Parse(const std::string& list, std::string& error);

  bool empty() const { return mNetworks.empty(); }
  bool Trusts(const std::string& address) const;
  // The client of a request from `peer` carrying these X-Forwarded-For values (every header
  // line, in order).
  std::string ClientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor) const;

 private:
  struct Network {
    boost::asio::ip::address address;
    int prefix = 0;  // bits that must match
  };
  bool Trusts(const boost::asio::ip::address& address) const;

  std::vector<Network> mNetworks;
};

}  // namespace orvelcloud
