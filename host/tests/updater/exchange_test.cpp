// Restart: the exchange copy replaces the executable once the old process
// has ended. A small stub program stands in for lumeno, and a sleeping
// child process for the running old one.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "updater/exchange.h"
#include "updater_fixture.h"

extern char** environ;

namespace lumeno::updater::testing {
namespace {

// The stub executable sits beside the test binary; /proc/self/exe gives this binary's own path.
fs::path stub_program() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "updater_exchange_stub";
}

// A process standing in for the running program; stopped by its pid.
class StandIn {
 public:
  // A sleeping child stands in for the running program. Only its pid matters, passed as
  // settings.process_id.
  StandIn() {
    const char* argv[] = {"/bin/sleep", "60", nullptr};
    posix_spawn(&m_pid, "/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ);
  }
  ~StandIn() { end(); }
  pid_t pid() const { return m_pid; }
  // Sends SIGTERM and reaps the child. Setting m_pid to 0 makes later calls, including the
  // destructor's, do nothing.
  void end() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = 0;
  }

 private:
  pid_t m_pid = 0;
};

class Exchange : public UpdaterFixture {
 protected:
  void SetUp() override {
    UpdaterFixture::SetUp();
    ::chmod(m_executable.c_str(), 0750);
    m_marker = m_dir.path() / "started-with";
    // The new program writes its arguments into the marker file, showing that it was launched and
    // with which arguments.
    m_program = "#!/bin/sh\necho \"$@\" > '" + m_marker.string() + "'\n";
  }

  // Publishes m_program inside a tar.gz, sets that archive's sha256 as the manifest digest, then
  // checks and stages. The quit callback only records that restart asked the program to end.
  std::shared_ptr<EndpointUpdater> staged_updater(
      const std::string& exchange_program, pid_t old_process,
      std::chrono::milliseconds ready_timeout = std::chrono::seconds(30)) {
    publish(m_program, "lumeno.tar.gz", {{"digest", nullptr}});
    {
      std::lock_guard lock(m_mutex);
      std::string archive = make_archive({{"lumeno", m_program}}, false);
      m_files["lumeno.tar.gz"] = archive;
      auto manifest = nlohmann::json::parse(m_manifest_body);
      manifest["artifacts"][0]["digest"] = sha256_base64(archive);
      m_manifest_body = manifest.dump();
    }
    auto updater = make_updater([&](UpdaterSettings& settings) {
      settings.exchange_program = exchange_program;
      settings.process_id = old_process;
      settings.relaunch_arguments = {"--serve", "two words"};
      settings.ready_timeout = ready_timeout;
      settings.quit = [this] { m_quit_called = true; };
    });
    EXPECT_TRUE(updater->check().has_value());
    auto installed = updater->download_and_install();
    EXPECT_TRUE(installed.has_value()) << installed.error().message;
    return updater;
  }

  fs::path m_marker;
  std::string m_program;
  std::atomic<bool> m_quit_called{false};
};

TEST_F(Exchange, ReplacesTheExecutableAfterTheOldProcessEnds) {
  ASSERT_TRUE(fs::exists(stub_program())) << stub_program();
  StandIn old_process;
  auto updater = staged_updater(stub_program().string(), old_process.pid());
  auto restarted = updater->restart();
  ASSERT_TRUE(restarted.has_value()) << restarted.error().message;
  EXPECT_TRUE(m_quit_called);

  // Until the old process ends, nothing is replaced.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(read_file(m_executable), "old program");
  old_process.end();

  ASSERT_TRUE(eventually([&] { return fs::exists(m_marker) && !read_file(m_marker).empty(); }));
  EXPECT_EQ(read_file(m_executable), m_program);
  struct stat info {};
  ASSERT_EQ(::stat(m_executable.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  // "$@" echoed by the new program joins the two arguments with a space, so "two words" arrives as
  // one argument.
  EXPECT_EQ(read_file(m_marker), "--serve two words\n");
  EXPECT_TRUE(eventually([&] { return staging_folders().empty(); }));
  // Once the staged release has been handed over, a second restart finds nothing to start.
  EXPECT_FALSE(updater->restart().has_value()) << "the staged release was handed over";
}

// A 500 ms ready_timeout covers three failures: a missing program that cannot be spawned, a copy
// that exits at once and a copy that sleeps without reporting ready. In each, quit is never
// called, the state is Error, the release stays staged and the executable is unchanged.
TEST_F(Exchange, FailureToStartOrToReportReadyKeepsTheProgramRunning) {
  StandIn old_process;
  fs::path silent = m_dir.path() / "silent-copy";
  write_file(silent, "#!/bin/sh\nexec sleep 5\n");
  ::chmod(silent.c_str(), 0700);
  struct Case {
    const char* name;
    std::string exchange_program;
    const char* error_part;
  } cases[] = {
      {"missing program", (m_dir.path() / "no-such-program").string(), "无法启动"},
      {"copy exits at once", "/bin/false", "未在"},
      {"copy never reports ready", silent.string(), "未在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_quit_called = false;
    auto updater =
        staged_updater(c.exchange_program, old_process.pid(), std::chrono::milliseconds(500));
    auto restarted = updater->restart();
    ASSERT_FALSE(restarted.has_value());
    EXPECT_NE(restarted.error().message.find(c.error_part), std::string::npos)
        << restarted.error().message;
    EXPECT_FALSE(m_quit_called);
    EXPECT_EQ(updater->state(), UpdateState::Error);
    EXPECT_TRUE(updater->staged_file()) << "the release stays staged for another try";
    EXPECT_EQ(read_file(m_executable), "old program");
    // Each case stages a fresh release, so leftover folders are removed before the next one.
    for (const auto& folder : staging_folders()) fs::remove_all(folder);
  }
}

// run_exchange_if_requested returns -1 for launches without kExchangeFlag. With the flag but a
// --pid lacking its value, it returns 2.
TEST(ExchangeArguments, OtherLaunchesAreNotExchanges) {
  const char* plain[] = {"lumeno", "--serve"};
  EXPECT_EQ(run_exchange_if_requested(2, const_cast<char**>(plain)), -1);
  const char* alone[] = {"lumeno"};
  EXPECT_EQ(run_exchange_if_requested(1, const_cast<char**>(alone)), -1);
  const char* broken[] = {"lumeno", kExchangeFlag, "--pid"};
  EXPECT_EQ(run_exchange_if_requested(3, const_cast<char**>(broken)), 2);
}

// With nothing staged, restart fails before calling quit.
TEST_F(Exchange, RestartWithoutAStagedReleaseFails) {
  auto updater = make_updater(
      [&](UpdaterSettings& settings) { settings.quit = [this] { m_quit_called = true; }; });
  auto restarted = updater->restart();
  ASSERT_FALSE(restarted.has_value());
  EXPECT_NE(restarted.error().message.find("没有已就绪的更新"), std::string::npos)
      << restarted.error().message;
  EXPECT_FALSE(m_quit_called);
}

}  // namespace
}  // namespace lumeno::updater::testing
