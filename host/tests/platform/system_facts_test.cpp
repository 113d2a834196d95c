/*
 * Checks the parsers for meminfo, cpuinfo and os-release text, and the readers that apply them to
 * the running machine or to a folder treated as the filesystem root. The parser tests feed text
 * straight in. The last test writes etc/os-release, proc/meminfo and proc/cpuinfo under a
 * temporary folder and reads them all through read_machine_facts.
 */
#include "platform/linux/system_facts.h"

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/fakes.h"

namespace lumeno::platform {
namespace {

using lumeno::testing::TempFolder;

TEST(SystemInfoTest, ParsersCopeWithWhatMachinesWrite) {
  // No MemAvailable (old kernels): free memory instead.
  EXPECT_EQ(parse_meminfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n").Available, 1024u * 1024);
  // Unparsable text leaves the totals at zero.
  EXPECT_EQ(parse_meminfo("garbage").Total, 0u);

  // Without core ids (some virtual machines and ARM boards) the count of
  // cores is unknown to the parser; reading the machine falls back.
  CPUInfo arm = parse_cpuinfo("processor\t: 0\nModel\t: Board\n\nprocessor\t: 1\n");
  EXPECT_EQ(arm.LogicalThreads, 2);
  // Zero here means the core count is unknown, not that there are no cores.
  EXPECT_EQ(arm.PhysicalCores, 0);
  // A "Model" line serves as the model when no "model name" line is present.
  EXPECT_EQ(arm.Model, "Board");
  // Two sockets with the same core ids are four cores.
  CPUInfo two = parse_cpuinfo(
      "processor: 0\nphysical id: 0\ncore id: 0\n\nprocessor: 1\nphysical id: 0\ncore id: 1\n\n"
      "processor: 2\nphysical id: 1\ncore id: 0\n\nprocessor: 3\nphysical id: 1\ncore id: 1\n");
  // Cores are the distinct (physical id, core id) pairs: (0,0), (0,1), (1,0) and (1,1) make four.
  EXPECT_EQ(two.PhysicalCores, 4);

  // Single-quoted values are unquoted, escaped double quotes are unescaped, and comment lines are
  // skipped.
  OSInfo os = parse_os_release("NAME='Arch Linux'\n# comment\nPRETTY_NAME=\"Say \\\"hi\\\"\"\n");
  EXPECT_EQ(os.Name, "Arch Linux");
  EXPECT_EQ(os.Description, "Say \"hi\"");
  // Without PRETTY_NAME, the description joins NAME and VERSION with a space.
  EXPECT_EQ(parse_os_release("NAME=Foo\nVERSION=\"3 (x)\"\n").Description, "Foo 3 (x)");

  // This machine: real values, never blanks.
  OSInfo here = read_os_info();
  EXPECT_FALSE(here.Name.empty());
  EXPECT_GT(read_physical_memory().Total, 0u);
  CPUInfo cpu = read_cpu_info();
  EXPECT_GT(cpu.LogicalThreads, 0);
  EXPECT_GT(cpu.PhysicalCores, 0);
  EXPECT_LE(cpu.PhysicalCores, cpu.LogicalThreads);

  // A root with nothing in it still answers a name and counts.
  TempFolder empty;
  EXPECT_EQ(read_os_info(empty.path()).Name, "Linux");
  // Even with no cpuinfo under the given root, the count falls back to a positive number.
  EXPECT_GT(read_cpu_info(empty.path()).PhysicalCores, 0);
}

TEST(SystemInfoTest, AMachineRootIsReadWhole) {
  TempFolder folder;
  const auto root = folder.path();
  std::filesystem::create_directories(root / "etc");
  std::filesystem::create_directories(root / "proc");
  ASSERT_TRUE(write_file_atomically(
      root / "etc/os-release",
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
      "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n"));
  ASSERT_TRUE(write_file_atomically(root / "proc/meminfo",
                                    "MemTotal:        8000000 kB\nMemFree:         1000000 kB\n"
                                    "MemAvailable:    5000000 kB\n"));
  ASSERT_TRUE(write_file_atomically(
      root / "proc/cpuinfo",
      "processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
      "processor\t: 1\nmodel name\t: Example CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
      "processor\t: 2\nmodel name\t: Example CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 1\n\n"
      "processor\t: 3\nmodel name\t: Example CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 1\n"));
  MachineFacts facts = read_machine_facts(root);
  // VERSION_ID, not VERSION, supplies the version.
  EXPECT_EQ(nlohmann::json(facts.os),
            (nlohmann::json{{"name", "Debian GNU/Linux"},
                            {"version", "12"},
                            {"description", "Debian GNU/Linux 12 (bookworm)"}}));
  // 8000000 kB times 1024 gives 8192000000 bytes.
  EXPECT_EQ(facts.memory.Total, 8192000000ull);
  // MemAvailable is used in preference to MemFree: 5000000 kB times 1024 gives 5120000000 bytes.
  EXPECT_EQ(facts.memory.Available, 5120000000ull);
  EXPECT_EQ(facts.cpu.Model, "Example CPU @ 3.00GHz");
  EXPECT_EQ(facts.cpu.LogicalThreads, 4);
  // Four threads share two distinct (physical id, core id) pairs, so there are two cores.
  EXPECT_EQ(facts.cpu.PhysicalCores, 2);
}

}  // namespace
}  // namespace lumeno::platform
