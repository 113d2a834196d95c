/*
 * Turns a typed service address into a ServiceOrigin and renders one back as text.
 * parse_service_origin trims the text, checks and lower-cases the scheme, and refuses paths,
 * queries, fragments and user names. It then splits the host from the port, handling a bracketed
 * IPv6 literal first, and fills in 80 or 443 when no port is written. to_string and host_and_port
 * put brackets back around a host that holds a colon; loopback decides by name or by the parsed
 * address.
 */
#include "core/service_origin.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace lumeno {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

int default_port(const std::string& scheme) {
  // Any scheme other than "https" gets 80; the parser lets only "http" and "https" through.
  return scheme == "https" ? 443 : 80;
}

// A DNS name or an IPv4 literal: letters, digits, "-" and "." only.
bool is_host_name(std::string_view host) {
  // 253 bounds the whole name; a leading dot or hyphen is refused, and a colon never passes the
  // character check.
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  return std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

}  // namespace

bool ServiceOrigin::loopback() const {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    static const in6_addr kLoopback = IN6ADDR_LOOPBACK_INIT;
    return std::equal(std::begin(v6.s6_addr), std::end(v6.s6_addr), std::begin(kLoopback.s6_addr));
  }
  return false;
}

std::string ServiceOrigin::to_string() const {
  std::string text =
      scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
  if (port != default_port(scheme)) text += ":" + std::to_string(port);
  return text;
}

std::string ServiceOrigin::host_and_port() const {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
         std::to_string(port);
}

Result<ServiceOrigin> parse_service_origin(std::string_view text) {
  text = trim(text);
  if (text.empty()) return Error{"地址为空"};
  auto separator = text.find("://");
  if (separator == std::string_view::npos) return Error{"地址须以 http:// 或 https:// 开头"};
  ServiceOrigin origin;
  origin.scheme = lower(text.substr(0, separator));
  if (origin.scheme != "http" && origin.scheme != "https")
    return Error{"地址须以 http:// 或 https:// 开头"};
  std::string_view rest = text.substr(separator + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find_first_of("/?#") != std::string_view::npos)
    return Error{"地址只写到主机和端口，不带路径"};
  if (rest.find('@') != std::string_view::npos) return Error{"地址不能带用户名"};

  std::string_view host = rest;
  std::string_view port;
  bool has_port = false;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return Error{"IPv6 地址缺少“]”"};
    host = rest.substr(1, close - 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Error{"主机名无效"};
      port = after.substr(1);
      has_port = true;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, std::string(host).c_str(), &v6) != 1) return Error{"IPv6 地址无效"};
  } else {
    // The last colon splits host from port; an unbracketed "::1" leaves host ":", which
    // is_host_name then refuses.
    if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      has_port = true;
    }
    if (!is_host_name(host)) return Error{"主机名无效"};
  }
  origin.host = lower(host);
  origin.port = default_port(origin.scheme);
  if (has_port) {
    int value = 0;
    // The whole text must parse: "80x" stops early and "+80" does not parse, so both give the port
    // error; "0" and "65536" fail the range check.
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535)
      return Error{"端口须是 1 到 65535 之间的数字"};
    origin.port = value;
  }
  return origin;
}

}  // namespace lumeno
