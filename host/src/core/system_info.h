// The system-information record the version page shows, and the readers of
// this machine's facts it is filled from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumeno {

struct OSInfo {
  std::string Name;         // "Debian GNU/Linux"
  std::string Version;      // "12"
  std::string Description;  // "Debian GNU/Linux 12 (bookworm)"
};

struct PhysicalMem {
  std::uint64_t Total = 0;      // bytes
  std::uint64_t Available = 0;  // bytes
};

struct MemInfo {
  PhysicalMem Physical;
};

struct CPUInfo {
  std::string Model;
  int LogicalThreads = 0;
  int PhysicalCores = 0;
};

struct SystemInfo {
  static constexpr const char* kBoundTypeName = "SystemInfo";

  std::string AppVersion;
  std::string AppId;
  std::string AppPath;
  std::string ElectronVersion;  // the window shell's label, e.g. "GTK 3 / WebKitGTK"
  std::string ChromeVersion;    // the web engine and its version
  std::string NodeVersion;
  OSInfo OS;
  MemInfo Memory;
  CPUInfo CPU;
};

void to_json(nlohmann::json& out, const OSInfo& value);
void to_json(nlohmann::json& out, const PhysicalMem& value);
void to_json(nlohmann::json& out, const MemInfo& value);
void to_json(nlohmann::json& out, const CPUInfo& value);
void to_json(nlohmann::json& out, const SystemInfo& value);

// Parsers of the system files (their text in, the facts out). Missing facts
// stay empty or zero.
OSInfo parse_os_release(std::string_view text);    // /etc/os-release
PhysicalMem parse_meminfo(std::string_view text);  // /proc/meminfo
CPUInfo parse_cpuinfo(std::string_view text);      // /proc/cpuinfo

// Reads the facts of the machine whose root folder is `root` ("/" normally).
// The OS name falls back to "Linux"; the thread count to the online
// processors, the core count to the thread count.
OSInfo read_os_info(const std::filesystem::path& root = "/");
PhysicalMem read_physical_memory(const std::filesystem::path& root = "/");
CPUInfo read_cpu_info(const std::filesystem::path& root = "/");

}  // namespace lumeno
