#include "net/forwarded.h"

#include <boost/asio/ip/address.hpp>
#include <optional>

namespace lumeno::net {
namespace {

namespace ip = boost::asio::ip;

// An address with IPv4-mapped IPv6 taken as the IPv4 it carries.
std::optional<ip::address> parse_address(std::string_view text) {
  boost::system::error_code ec;
  auto address = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A node as proxies write it: quoted or not, "[v6]:port", "v4:port", bare.
std::string_view strip_node(std::string_view node) {
  node = trim(node);
  if (node.size() >= 2 && node.front() == '"' && node.back() == '"')
    node = node.substr(1, node.size() - 2);
  if (!node.empty() && node.front() == '[') {
    auto close = node.find(']');
    return close == std::string_view::npos ? std::string_view() : node.substr(1, close - 1);
  }
  // One colon: an IPv4 address and a port. More: a bare IPv6 address.
  auto colon = node.find(':');
  if (colon != std::string_view::npos && node.find(':', colon + 1) == std::string_view::npos)
    node = node.substr(0, colon);
  return node;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

template <class Each>
void split(std::string_view text, char separator, Each each) {
  for (;;) {
    auto at = text.find(separator);
    each(text.substr(0, at));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

// The addresses of the hops, left (the first client) to right (the proxy
// nearest to us), from every Forwarded header or, without one, every
// X-Forwarded-For header, in order.
std::vector<std::string> hops(const Headers& headers) {
  std::vector<std::string> forwarded, forwarded_for;
  for (const auto& [name, value] : headers) {
    if (iequals(name, "Forwarded")) {
      split(value, ',', [&](std::string_view element) {
        std::string node;
        split(element, ';', [&](std::string_view pair) {
          pair = trim(pair);
          auto equals = pair.find('=');
          if (equals != std::string_view::npos && iequals(trim(pair.substr(0, equals)), "for"))
            node = std::string(strip_node(pair.substr(equals + 1)));
        });
        forwarded.push_back(node);  // empty when the element has no for=
      });
    } else if (iequals(name, "X-Forwarded-For")) {
      split(value, ',',
            [&](std::string_view node) { forwarded_for.emplace_back(strip_node(node)); });
    }
  }
  return forwarded.empty() ? forwarded_for : forwarded;
}

}  // namespace

bool TrustedProxies::add(std::string_view cidr) {
  auto slash = cidr.find('/');
  auto address = parse_address(cidr.substr(0, slash));
  if (!address) return false;
  Range range;
  range.v6 = address->is_v6();
  int max_bits = range.v6 ? 128 : 32;
  range.bits = max_bits;
  if (slash != std::string_view::npos) {
    auto bits = cidr.substr(slash + 1);
    if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != bits.npos)
      return false;
    range.bits = std::stoi(std::string(bits));
    if (range.bits > max_bits) return false;
  }
  if (range.v6) {
    range.bytes = address->to_v6().to_bytes();
  } else {
    auto v4 = address->to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), range.bytes.begin());
  }
  m_ranges.push_back(range);
  return true;
}

bool TrustedProxies::contains(std::string_view text) const {
  auto address = parse_address(text);
  if (!address) return false;
  std::array<std::uint8_t, 16> bytes{};
  if (address->is_v6()) {
    bytes = address->to_v6().to_bytes();
  } else {
    auto v4 = address->to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), bytes.begin());
  }
  for (const auto& range : m_ranges) {
    if (range.v6 != address->is_v6()) continue;
    int whole = range.bits / 8, rest = range.bits % 8;
    bool inside = std::equal(bytes.begin(), bytes.begin() + whole, range.bytes.begin());
    if (inside && rest) {
      auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
      inside = (bytes[whole] & mask) == (range.bytes[whole] & mask);
    }
    if (inside) return true;
  }
  return false;
}

std::string TrustedProxies::client(const std::string& peer, const Headers& headers) const {
  if (m_ranges.empty() || !contains(peer)) return peer;
  std::string client = peer;
  auto chain = hops(headers);
  for (auto hop = chain.rbegin(); hop != chain.rend(); ++hop) {
    auto address = parse_address(*hop);
    // A hop we cannot read ("unknown", an obfuscated name): nothing further
    // left can be believed, so the last trusted proxy stands for the client.
    if (!address) break;
    client = address->to_string();
    if (!contains(client)) break;
  }
  return client;
}

}  // namespace lumeno::net
