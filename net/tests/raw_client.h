// A raw HTTP client socket on the loopback address, for what a library
// client cannot do: send half a request, stop reading, hang up mid-reply.
// Shared by the tests of the HTTP layer here and of the host's browser mode,
// which is served by the same layer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumeno::test_clients {

class RawClient {
 public:
  explicit RawClient(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
    int yes = 1;
    if (m_fd >= 0) setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool ok() const { return m_fd >= 0; }
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      auto sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // Reads until `part` has arrived (true), the peer closes or `limit`
  // passes; what arrived is kept in received().
  bool read_until(std::string_view part, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (m_received.find(part) == std::string::npos) {
      if (!read_some(until)) return false;
    }
    return true;
  }
  // Reads until the peer closes (true) or `limit` passes.
  bool read_to_end(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!m_closed) {
      if (!read_some(until)) return m_closed;
    }
    return true;
  }
  // Whether the peer has closed or sent something, without waiting.
  bool has_news() {
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  const std::string& received() const { return m_received; }
  bool closed_by_peer() const { return m_closed; }

 private:
  bool read_some(std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_closed) return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[16384];
    auto got = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got <= 0) {
      m_closed = true;
      return false;
    }
    m_received.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int m_fd = -1;
  bool m_closed = false;
  std::string m_received;
};

}  // namespace lumeno::test_clients
