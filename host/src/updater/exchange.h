// The executable exchange at restart. The running program starts a copy of
// the executable with the arguments below and waits for its "ready" line on
// file descriptor 3; the copy then waits for the old process to end, renames
// the staged file over the executable (keeping the executable's file mode),
// starts the new program and removes the staging folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/result.h"

namespace lumeno::updater {

inline constexpr const char* kExchangeFlag = "--lumeno-update-exchange";

struct ExchangeRequest {
  std::string exchange_program;  // the program started for the exchange (this executable)
  pid_t old_pid = 0;             // the process that must end before the exchange
  std::string staged_file;
  std::string target;          // the executable to replace
  std::string staging_folder;  // removed once the exchange is over
  std::vector<std::string> relaunch_arguments;
  std::chrono::milliseconds ready_timeout{30'000};
};

// Starts the exchange copy and waits until it reports ready. On an error the
// copy is stopped again and nothing has changed.
Result<void> start_exchange(const ExchangeRequest& request);

// How long the copy waits for the old process to end before giving up.
inline constexpr std::chrono::seconds kOldProcessWait{120};

}  // namespace lumeno::updater
