#pragma once

// The client's address behind reverse proxies. Only when the TCP peer is
// one of the trusted proxies is it taken from Forwarded (for=) or, without
// that, X-Forwarded-For: the right-most address there that is not itself a
// trusted proxy, since every proxy appends what it saw and only the ones we
// trust can be believed. From any other peer the headers are ignored, so a
// client cannot pick its own address to slip past per-address limits.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/message.h"

namespace lumeno::net {

class TrustedProxies {
 public:
  // Adds "ADDR/BITS" or a single "ADDR", IPv4 or IPv6; false when malformed.
  bool add(std::string_view cidr);
  bool empty() const { return m_ranges.empty(); }
  bool contains(std::string_view address) const;
  // The client's address for a request from `peer` with `headers`.
  std::string client(const std::string& peer, const Headers& headers) const;

 private:
  struct Range {
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4
    bool v6 = false;
    int bits = 0;
  };
  std::vector<Range> m_ranges;
};

}  // namespace lumeno::net
