// Which address a request counts as coming from behind trusted proxies.

#include "net/forwarded.h"

#include <gtest/gtest.h>

namespace lumeno::net {
namespace {

TEST(TrustedProxiesTest, ParsesRangesAndTellsWhatIsInside) {
  TrustedProxies proxies;
  ASSERT_TRUE(proxies.add("10.0.0.0/8"));
  ASSERT_TRUE(proxies.add("192.168.1.7"));
  ASSERT_TRUE(proxies.add("fd00::/8"));
  ASSERT_TRUE(proxies.add("172.16.0.0/12"));
  struct Case {
    const char* address;
    bool inside;
  };
  // An IPv4-mapped IPv6 address is expected to match the IPv4 range it maps to. Text that is not
  // an address, and the empty string, are simply outside rather than an error.
  const Case cases[] = {
      {"10.1.2.3", true},
      {"11.0.0.1", false},
      {"192.168.1.7", true},
      {"192.168.1.8", false},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"fd12::1", true},
      {"fe80::1", false},
      {"::ffff:10.9.9.9", true},
      {"not an address", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(proxies.contains(c.address), c.inside) << c.address;

  // A length past 32 or 128, a missing length, a short IPv4 address, a non-address and a negative
  // length are each refused. Each uses a fresh set.
  for (const char* bad : {"10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0/8", "x/8", "::/-1"})
    EXPECT_FALSE(TrustedProxies().add(bad)) << bad;
}

TEST(TrustedProxiesTest, TakesTheRightMostUntrustedHopOnlyFromATrustedPeer) {
  TrustedProxies proxies;
  ASSERT_TRUE(proxies.add("127.0.0.1"));
  ASSERT_TRUE(proxies.add("10.0.0.0/8"));
  ASSERT_TRUE(proxies.add("::1"));
  struct Case {
    const char* name;
    std::string peer;
    Headers headers;
    std::string client;
  };
  // Forwarded wins over X-Forwarded-For when both are present. Ports and IPv6 brackets are
  // stripped, the "For" key matches in any case, and an unreadable hop such as "unknown" leaves
  // the peer itself as the answer.
  const Case cases[] = {
      {"no headers", "127.0.0.1", {}, "127.0.0.1"},
      {"one hop", "127.0.0.1", {{"X-Forwarded-For", "203.0.113.9"}}, "203.0.113.9"},
      {"spoofed left part",
       "127.0.0.1",
       {{"X-Forwarded-For", "1.1.1.1, 203.0.113.9, 10.0.0.5"}},
       "203.0.113.9"},
      {"headers from an untrusted peer",
       "198.51.100.4",
       {{"X-Forwarded-For", "1.1.1.1"}, {"Forwarded", "for=1.1.1.1"}},
       "198.51.100.4"},
      {"all hops trusted", "127.0.0.1", {{"X-Forwarded-For", "10.0.0.1, 10.0.0.2"}}, "10.0.0.1"},
      {"repeated headers join in order",
       "127.0.0.1",
       {{"X-Forwarded-For", "1.1.1.1"}, {"x-forwarded-for", "203.0.113.9"}},
       "203.0.113.9"},
      {"a port after IPv4", "127.0.0.1", {{"X-Forwarded-For", "203.0.113.9:4711"}}, "203.0.113.9"},
      {"Forwarded first",
       "127.0.0.1",
       {{"X-Forwarded-For", "1.1.1.1"},
        {"Forwarded", "for=198.51.100.1;proto=https, For=\"[2001:db8::7]:4711\";by=x"}},
       "2001:db8::7"},
      {"an unreadable hop stops the walk",
       "127.0.0.1",
       {{"Forwarded", "for=198.51.100.1, for=unknown"}},
       "127.0.0.1"},
      {"an IPv6 peer", "::1", {{"X-Forwarded-For", "2001:db8::1"}}, "2001:db8::1"},
      {"an IPv4-mapped peer",
       "::ffff:127.0.0.1",
       {{"X-Forwarded-For", "203.0.113.9"}},
       "203.0.113.9"},
  };
  for (const auto& c : cases) EXPECT_EQ(proxies.client(c.peer, c.headers), c.client) << c.name;

  // With no ranges added, no peer is trusted, so the headers are ignored.
  EXPECT_EQ(TrustedProxies().client("127.0.0.1", {{"X-Forwarded-For", "1.1.1.1"}}), "127.0.0.1");
}

}  // namespace
}  // namespace lumeno::net
