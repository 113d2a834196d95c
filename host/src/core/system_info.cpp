/*
 * Serialises the system-information records to JSON through nlohmann's to_json hooks, so each
 * record converts by assignment to a json value. SystemInfo nests OSInfo, MemInfo (holding
 * PhysicalMem) and CPUInfo, each converted by its own overload, with camel-case keys in place of
 * the field names.
 */
#include "core/system_info.h"

namespace lumeno {

void to_json(nlohmann::json& out, const OSInfo& value) {
  out = {{"name", value.Name}, {"version", value.Version}, {"description", value.Description}};
}
void to_json(nlohmann::json& out, const PhysicalMem& value) {
  out = {{"total", value.Total}, {"available", value.Available}};
}
void to_json(nlohmann::json& out, const MemInfo& value) {
  out = {{"physical", value.Physical}};
}
void to_json(nlohmann::json& out, const CPUInfo& value) {
  out = {{"model", value.Model},
         {"logicalThreads", value.LogicalThreads},
         {"physicalCores", value.PhysicalCores}};
}
void to_json(nlohmann::json& out, const SystemInfo& value) {
  out = {{"appVersion", value.AppVersion},
         {"appId", value.AppId},
         {"appPath", value.AppPath},
         {"electronVersion", value.ElectronVersion},
         {"chromeVersion", value.ChromeVersion},
         {"nodeVersion", value.NodeVersion},
         {"os", value.OS},
         {"memory", value.Memory},
         {"cpu", value.CPU}};
}

}  // namespace lumeno
