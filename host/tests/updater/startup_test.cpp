// The updater as main() configures it.
#include "updater/updater.h"

#include <gtest/gtest.h>

#include "build_config.h"
#include "test_support.h"

namespace lumeno::updater::testing {
namespace {

// The handler records the full request target, query included, and answers 404.
TEST(ConfigureUpdater, AsksTheServiceForItsManifest) {
  LoopbackServer service;
  std::string seen;
  service.server().Get("/update-manifest.json",
                       [&](const httplib::Request& request, httplib::Response& response) {
                         seen = request.target;
                         response.status = 404;
                       });
  // A trailing slash on the service address does not double the separator.
  auto updater =
      configure_updater({service.url("/"), {}, {}, nullptr, [] {}, {}, "/usr/bin/lumeno", {}});
  ASSERT_TRUE(updater.has_value()) << updater.error().message;
  auto found = updater.value()->check();
  ASSERT_TRUE(found.has_value()) << found.error().message;
  // A 404 for the manifest yields a value of false (no update), not an error.
  EXPECT_FALSE(found.value());
  // The version asked about is the build's own.
  EXPECT_EQ(seen,
            std::string("/update-manifest.json?arch=amd64&channel=stable&platform=linux&version=") +
                lumeno::build::kVersion);
  // Without a found update, download_and_install returns an error.
  EXPECT_FALSE(updater.value()->download_and_install().has_value());
  updater.value()->stop();
}

// Every operation tested returns the message that was passed to error_updater, unchanged.
TEST(ErrorUpdater, EveryOperationReportsTheConfigurationError) {
  auto updater = error_updater("更新清单地址无效");
  auto check = updater->check();
  ASSERT_FALSE(check.has_value());
  EXPECT_EQ(check.error().message, "更新清单地址无效");
  EXPECT_EQ(updater->download_and_install().error().message, "更新清单地址无效");
  EXPECT_EQ(updater->restart().error().message, "更新清单地址无效");
  EXPECT_EQ(updater->check_and_install().error().message, "更新清单地址无效");
}

}  // namespace
}  // namespace lumeno::updater::testing
