/*
 * Tests parse_service_origin: well-formed addresses are trimmed, lower-cased and reduced to
 * scheme, host and any non-default port, and malformed ones are refused with a user-facing message
 * per fault.
 */
#include "core/service_origin.h"

#include <gtest/gtest.h>

namespace lumeno {
namespace {

// One expected reading: the typed text, the form kept, the host:port key with the default port
// filled in, and the two flags.
struct Reading {
  const char* typed;
  const char* kept;
  const char* host_and_port;
  bool https;
  bool loopback;
};

TEST(ServiceOriginTest, KeepsTheOriginOfEveryWellFormedAddress) {
  const Reading cases[] = {
      {"https://tasks.example.com", "https://tasks.example.com", "tasks.example.com:443", true,
       false},
      {"  HTTPS://Tasks.Example.COM:8443/ ", "https://tasks.example.com:8443",
       "tasks.example.com:8443", true, false},
      {"https://tasks.example.com:443", "https://tasks.example.com", "tasks.example.com:443", true,
       false},
      {"http://127.0.0.1:8930", "http://127.0.0.1:8930", "127.0.0.1:8930", false, true},
      {"http://127.0.0.2", "http://127.0.0.2", "127.0.0.2:80", false, true},
      {"http://localhost:8930", "http://localhost:8930", "localhost:8930", false, true},
      {"http://[::1]:8930", "http://[::1]:8930", "[::1]:8930", false, true},
      {"https://[2001:db8::1]", "https://[2001:db8::1]", "[2001:db8::1]:443", true, false},
      {"http://192.168.1.20:8930", "http://192.168.1.20:8930", "192.168.1.20:8930", false, false},
      {"http://128.0.0.1", "http://128.0.0.1", "128.0.0.1:80", false, false},
  };
  for (const auto& c : cases) {
    auto origin = parse_service_origin(c.typed);
    ASSERT_TRUE(origin) << c.typed << ": " << origin.error().message;
    EXPECT_EQ(origin->to_string(), c.kept) << c.typed;
    EXPECT_EQ(origin->host_and_port(), c.host_and_port) << c.typed;
    EXPECT_EQ(origin->https(), c.https) << c.typed;
    EXPECT_EQ(origin->loopback(), c.loopback) << c.typed;
  }
}

TEST(ServiceOriginTest, RefusesWhatIsNotAnOriginSayingWhy) {
  // Messages are compared exactly, so changing any text shown to the user means changing it here;
  // a missing, non-numeric or out-of-range port all share one message.
  const std::pair<const char*, const char*> cases[] = {
      {"", "地址为空"},
      {"tasks.example.com", "地址须以 http:// 或 https:// 开头"},
      {"ftp://tasks.example.com", "地址须以 http:// 或 https:// 开头"},
      {"https://tasks.example.com/web", "地址只写到主机和端口，不带路径"},
      {"https://tasks.example.com?x=1", "地址只写到主机和端口，不带路径"},
      {"https://me@tasks.example.com", "地址不能带用户名"},
      {"https://tasks.example.com:0", "端口须是 1 到 65535 之间的数字"},
      {"https://tasks.example.com:65536", "端口须是 1 到 65535 之间的数字"},
      {"https://tasks.example.com:", "端口须是 1 到 65535 之间的数字"},
      {"https://tasks.example.com:80a", "端口须是 1 到 65535 之间的数字"},
      {"https://", "主机名无效"},
      {"https://exa mple.com", "主机名无效"},
      {"https://[::1", "IPv6 地址缺少“]”"},
      {"https://[nothing]:80", "IPv6 地址无效"},
  };
  for (const auto& [typed, message] : cases) {
    auto origin = parse_service_origin(typed);
    ASSERT_FALSE(origin) << typed;
    EXPECT_EQ(origin.error().message, message) << typed;
  }
}

}  // namespace
}  // namespace lumeno
