#pragma once

// Focus (pomodoro) records: what pages send, and how long a record counts.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "model/result.h"

namespace lumeno::model {

using json = nlohmann::json;

struct FocusRecord {
  std::string title, duration, mode, sid, begin_time, end_time;
  std::int64_t seconds = 0;  // the focus time it counts
};

Result<FocusRecord> read_focus_record(const json& body);

// The focus time of a record. Its duration text says it when it reads
// "N分钟" or "N秒钟": a session paused and resumed begins at its last resume,
// so end − begin would count only the last stretch. Otherwise end − begin
// (never negative).
std::int64_t focus_seconds(std::string_view duration, std::string_view begin_time,
                           std::string_view end_time);

}  // namespace lumeno::model
