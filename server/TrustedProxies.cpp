/*
 * Decides which address a request counts as coming from when it may have passed through reverse
 * proxies. Parse turns the comma-separated list into networks, and ClientAddress then walks the
 * forwarded hops, asking Trusts about each one. Configured entries, peers and hops all pass
 * through AddressOf, so an IPv4 address and its IPv6-mapped spelling compare equal. One malformed
 * entry makes the whole list fail.
 */
#include "TrustedProxies.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orvelcloud {

namespace ip = boost::asio::ip;

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// An IPv4 address written as IPv6 (::ffff:a.b.c.d, as a dual-stack socket reports it) is
// that IPv4 address.
ip::address Plain(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

std::optional<ip::address> AddressOf(const std::string& text) {
  boost::system::error_code ec;
  std::string bare = text;
  // "[::1]" as some proxies write it.
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  const ip::address address = ip::make_address(bare, ec);
  if (ec) return std::nullopt;
  return Plain(address);
}

// IPv4 fills the first four bytes and leaves the rest zero, so both families go through one
// comparison loop; the caller must compare families first.
std::array<unsigned char, 16> Bytes(const ip::address& address) {
  std::array<unsigned char, 16> bytes{};
  if (address.is_v4()) {
    const auto v4 = address.to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), bytes.begin());
  } else {
    bytes = address.to_v6().to_bytes();
  }
  return bytes;
}

}  // namespace

std::optional<TrustedProxies> TrustedProxies::Parse(const std::string& list, std::string& error) {
  TrustedProxies proxies;
  size_t start = 0;
  // Empty entries are skipped, so stray commas do no harm.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = Trim(list.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    const size_t slash = entry.find('/');
    const auto address = AddressOf(entry.substr(0, slash));
    // The family sets the longest prefix, which is also the default: a bare address must match in
    // full.
    const int bits = address && address->is_v4() ? 32 : 128;
    int prefix = bits;
    if (address && slash != std::string::npos) {
      const std::string length = entry.substr(slash + 1);
      const bool digits =
          !length.empty() && length.size() <= 3 &&
          std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
      // At most three digits reach stoi, so it cannot throw; -1 marks a bad length for the range
      // check below.
      prefix = digits ? std::stoi(length) : -1;
    }
    if (!address || prefix < 0 || prefix > bits) {
      error = "--trusted-proxy takes addresses or networks (10.0.0.5, 10.1.0.0/16, fd00::/8), not \"" +
              entry + "\"";
      return std::nullopt;
    }
    proxies.mNetworks.push_back({*address, prefix});
  }
  return proxies;
}

bool TrustedProxies::Trusts(const ip::address& address) const {
  const auto bytes = Bytes(address);
  for (const Network& network : mNetworks) {
    if (network.address.is_v4() != address.is_v4()) continue;
    const auto wanted = Bytes(network.address);
    int left = network.prefix;
    bool match = true;
    for (size_t i = 0; i < bytes.size() && left > 0 && match; ++i, left -= 8) {
      // Whole bytes compare under 0xff and the last one under its high bits: a prefix of 12 gives
      // 0xff, then 0xf0. A prefix of 0 skips the loop and matches the whole family.
      const auto mask = static_cast<unsigned char>(left >= 8 ? 0xff : (0xff << (8 - left)) & 0xff);
      match = (bytes[i] & mask) == (wanted[i] & mask);
    }
    if (match) return true;
  }
  return false;
}

bool TrustedProxies::Trusts(const std::string& address) const {
  const auto parsed = AddressOf(address);
  return parsed && Trusts(*parsed);
}

std::string TrustedProxies::ClientAddress(const std::string& peer,
                                          const std::vector<std::string>& forwardedFor) const {
  // An untrusted peer is returned as given, before any header is read.
  if (mNetworks.empty() || !Trusts(peer)) return peer;
  std::vector<std::string> hops;
  for (const std::string& line : forwardedFor) {
    size_t start = 0;
    while (start <= line.size()) {
      size_t end = line.find(',', start);
      if (end == std::string::npos) end = line.size();
      hops.push_back(Trim(line.substr(start, end - start)));
      start = end + 1;
    }
  }
  // From the nearest hop outwards; each trusted one vouches for the hop before it.
  std::string client = peer;
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    const auto address = AddressOf(*hop);
    // Something that is no address: the proxy that passed it on is the last word to take.
    if (!address) break;
    client = address->to_string();
    if (!Trusts(*address)) break;
  }
  return client;
}

}  // namespace orvelcloud
