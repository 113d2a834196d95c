/*
 * Gathers Linux machine facts from os-release, /proc/meminfo and /proc/cpuinfo under a given root
 * path, so a test tree can stand in for the real one. Each parse function takes file text, split
 * by for_each_pair into trimmed key and value lines. The read functions read a file, parse it and
 * fill gaps: a default name of "Linux", free memory when MemAvailable is absent, sysconf for the
 * thread count, and the thread count when no cores are found.
 */
#include "platform/linux/system_facts.h"

#include <unistd.h>

#include <charconv>
#include <set>
#include <utility>

#include "core/atomic_file.h"

namespace lumeno::platform {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Calls `each(key, value)` for every "key<separator>value" line.
template <typename Each>
void for_each_pair(std::string_view text, char separator, Each&& each) {
  // A last line without a line feed is still handled. A line with no separator is passed with
  // has_value false, which is how blank lines reach the cpuinfo block splitter.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::size_t at = line.find(separator);
    if (at == std::string_view::npos) {
      each(trim(line), std::string_view(), false);
      continue;
    }
    each(trim(line.substr(0, at)), trim(line.substr(at + 1)), true);
  }
}

// os-release values may be quoted with " or ' and use backslash escapes.
std::string unquote(std::string_view value) {
  // Inside double quotes a backslash keeps the next character literally, so a value written as
  // "a\"b" gives a"b. Single quotes keep backslashes, and a trailing lone backslash is kept.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

// Reads the leading number and multiplies it by 1024 when the unit is kB, so "16318396 kB" gives
// 16710037504. A value with no leading digits gives 0.
std::uint64_t kibibytes(std::string_view value) {
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc()) return 0;
  std::string_view unit =
      trim(std::string_view(end, static_cast<std::size_t>(value.data() + value.size() - end)));
  return unit == "kB" ? number * 1024 : number;
}

}  // namespace

// VERSION_ID is preferred over VERSION. Without PRETTY_NAME, the description is the name and
// version joined by a space, so NAME=Debian with VERSION_ID=12 gives "Debian 12".
OSInfo parse_os_release(std::string_view text) {
  OSInfo info;
  std::string version;
  for_each_pair(text, '=', [&](std::string_view key, std::string_view value, bool has_value) {
    if (!has_value || key.starts_with('#')) return;
    if (key == "NAME")
      info.Name = unquote(value);
    else if (key == "VERSION_ID")
      info.Version = unquote(value);
    else if (key == "VERSION")
      version = unquote(value);
    else if (key == "PRETTY_NAME")
      info.Description = unquote(value);
  });
  if (info.Version.empty()) info.Version = version;
  if (info.Description.empty()) {
    info.Description = info.Name;
    if (!info.Version.empty())
      info.Description += (info.Description.empty() ? "" : " ") + info.Version;
  }
  return info;
}

PhysicalMem parse_meminfo(std::string_view text) {
  PhysicalMem memory;
  std::uint64_t free = 0;
  bool has_available = false;
  for_each_pair(text, ':', [&](std::string_view key, std::string_view value, bool has_value) {
    if (!has_value) return;
    if (key == "MemTotal")
      memory.Total = kibibytes(value);
    else if (key == "MemAvailable") {
      memory.Available = kibibytes(value);
      has_available = true;
    } else if (key == "MemFree")
      free = kibibytes(value);
  });
  // Kernels before 3.14 have no MemAvailable; free memory is the next best.
  if (!has_available) memory.Available = free;
  return memory;
}

// Processor lines count threads, and distinct (physical id, core id) pairs count cores; a blank
// line ends each processor's block. The model is the first value of any of the three model keys.
// Blocks without a core id add no core, so PhysicalCores can stay 0 for read_cpu_info to fill.
CPUInfo parse_cpuinfo(std::string_view text) {
  CPUInfo cpu;
  std::set<std::pair<std::string, std::string>> cores;  // (physical id, core id)
  std::string physical_id, core_id;
  auto end_block = [&] {
    if (!core_id.empty()) cores.emplace(physical_id, core_id);
    physical_id.clear();
    core_id.clear();
  };
  for_each_pair(text, ':', [&](std::string_view key, std::string_view value, bool has_value) {
    if (!has_value) {
      if (key.empty()) end_block();
      return;
    }
    if (key == "processor") {
      ++cpu.LogicalThreads;
    } else if ((key == "model name" || key == "Model" || key == "cpu model") && cpu.Model.empty()) {
      cpu.Model = std::string(value);
    } else if (key == "physical id") {
      physical_id = std::string(value);
    } else if (key == "core id") {
      core_id = std::string(value);
    }
  });
  // Closes the last block when the text does not end with a blank line.
  end_block();
  cpu.PhysicalCores = static_cast<int>(cores.size());
  return cpu;
}

OSInfo read_os_info(const std::filesystem::path& root) {
  OSInfo info;
  // etc/os-release is tried first. Only a read failure moves on to the next file; a file that
  // reads but lacks fields still ends the search.
  for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
    if (auto text = read_whole_file(root / file)) {
      info = parse_os_release(text.value());
      break;
    }
  }
  if (info.Name.empty()) info.Name = "Linux";
  if (info.Description.empty()) info.Description = info.Name;
  return info;
}

PhysicalMem read_physical_memory(const std::filesystem::path& root) {
  auto text = read_whole_file(root / "proc/meminfo");
  return text ? parse_meminfo(text.value()) : PhysicalMem{};
}

CPUInfo read_cpu_info(const std::filesystem::path& root) {
  CPUInfo cpu;
  if (auto text = read_whole_file(root / "proc/cpuinfo")) cpu = parse_cpuinfo(text.value());
  // If cpuinfo is unreadable or has no processor lines, the count of online processors is used, or
  // 0 when sysconf fails.
  if (cpu.LogicalThreads == 0) {
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    cpu.LogicalThreads = online > 0 ? static_cast<int>(online) : 0;
  }
  if (cpu.PhysicalCores == 0) cpu.PhysicalCores = cpu.LogicalThreads;
  return cpu;
}

MachineFacts read_machine_facts(const std::filesystem::path& root) {
  return {read_os_info(root), read_physical_memory(root), read_cpu_info(root)};
}

}  // namespace lumeno::platform
