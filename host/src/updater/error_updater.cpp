// The updater kept when configuration failed: every operation reports why.
#include "updater/updater.h"

namespace lumeno::updater {
namespace {

// Every operation that returns a result fails with the same configuration message, so callers
// learn why updating is unavailable; the periodic check and stop have nothing to start or join.
class ErrorUpdater final : public AppUpdater {
 public:
  explicit ErrorUpdater(std::string error) : m_error(std::move(error)) {}
  Result<std::optional<nlohmann::json>> check() override { return Error{m_error}; }
  Result<void> download_and_install() override { return Error{m_error}; }
  Result<void> restart() override { return Error{m_error}; }
  Result<void> check_and_install() override { return Error{m_error}; }
  void start_periodic_check() override {}
  void stop() override {}

 private:
  std::string m_error;
};

}  // namespace

// Handed out as the shared AppUpdater pointer, so it takes the place of a configured updater.
std::shared_ptr<AppUpdater> error_updater(std::string configuration_error) {
  return std::make_shared<ErrorUpdater>(std::move(configuration_error));
}

}  // namespace lumeno::updater
