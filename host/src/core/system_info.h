// The system-information record the version page shows. The platform reads
// the machine's facts (platform/linux/system_facts.h).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace lumeno {

// The records keep the field names of their documented form, which the JSON
// keys follow (to_json); the machine's facts below use the house style.
// NOLINTBEGIN(readability-identifier-naming)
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
// NOLINTEND(readability-identifier-naming)

void to_json(nlohmann::json& out, const OSInfo& value);
void to_json(nlohmann::json& out, const PhysicalMem& value);
void to_json(nlohmann::json& out, const MemInfo& value);
void to_json(nlohmann::json& out, const CPUInfo& value);
void to_json(nlohmann::json& out, const SystemInfo& value);

// The facts of the machine, as the platform reads them.
struct MachineFacts {
  OSInfo os;
  PhysicalMem memory;
  CPUInfo cpu;
};

}  // namespace lumeno
