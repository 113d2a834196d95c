// This Linux machine's facts for the system-information record: the
// parsers of the system files (their text in, the facts out; missing facts
// stay empty or zero) and the readers of a machine's root folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/system_info.h"

namespace lumeno::platform {

OSInfo parse_os_release(std::string_view text);    // /etc/os-release
PhysicalMem parse_meminfo(std::string_view text);  // /proc/meminfo
CPUInfo parse_cpuinfo(std::string_view text);      // /proc/cpuinfo

// Reads the facts of the machine whose root folder is `root` ("/" normally).
// The OS name falls back to "Linux"; the thread count to the online
// processors, the core count to the thread count.
OSInfo read_os_info(const std::filesystem::path& root = "/");
PhysicalMem read_physical_memory(const std::filesystem::path& root = "/");
CPUInfo read_cpu_info(const std::filesystem::path& root = "/");
MachineFacts read_machine_facts(const std::filesystem::path& root = "/");

}  // namespace lumeno::platform
