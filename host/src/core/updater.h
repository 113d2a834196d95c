// The self-updater as AppService and the menu use it. The real one is in
// updater/; unit tests use a fake. Every member may be called from any thread.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace lumeno {

class Updater {
 public:
  virtual ~Updater() = default;

  // Asks the manifest for a release newer than the running version. Answers
  // the release record as the pages receive it, none when up to date, or an
  // error. A found release becomes the pending release of this run.
  virtual Result<std::optional<nlohmann::json>> check() = 0;
  // Downloads, verifies and stages the pending release.
  virtual Result<void> download_and_install() = 0;
  // Hands the staged release to the exchange copy and quits the application.
  virtual Result<void> restart() = 0;
  // The menu's "检查更新…": opens the update window, checks, and downloads and
  // stages a release it finds. Blocks until done; run it on its own thread.
  virtual Result<void> check_and_install() = 0;
};

}  // namespace lumeno
