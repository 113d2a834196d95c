#include "updater/semver.h"

#include <gtest/gtest.h>

namespace lumeno::updater {
namespace {

TEST(CompareVersions, OrdersBySemanticVersioningPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of compare_versions(a, b)
  } cases[] = {
      {"1.0.4", "1.0.4", 0},
      {"v1.0.4", "1.0.4", 0},
      {"V1.0.4", "v1.0.4", 0},
      {"1.0.5", "1.0.4", 1},
      {"1.0.10", "1.0.9", 1},  // numeric, not text, order
      {"2", "1.9.9", 1},       // short forms
      {"1", "1.0.0", 0},
      {"1.2", "1.2.0", 0},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0+build.9", 0},  // build metadata does not count
      {"garbage", "0.0.1", -1},               // invalid ranks lowest
      {"01.0.0", "0.0.1", -1},                // leading zero: invalid
      {"1.0.0-01", "0.0.1", -1},
      {"1-beta", "0.0.1", -1},   // short forms take no pre-release
      {"vv1.0.0", "0.0.1", -1},  // only one "v" is stripped
      {"", "0.0.1", -1},
      {"nonsense", "garbage", 0},
  };
  for (const auto& c : cases) {
    int result = compare_versions(c.a, c.b);
    int sign = (result > 0) - (result < 0);
    EXPECT_EQ(sign, c.expected) << c.a << " vs " << c.b;
    int reverse = compare_versions(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.expected) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace lumeno::updater
