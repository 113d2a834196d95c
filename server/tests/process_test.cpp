// The shipped binary: its command line, its start-up line and a clean stop.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using json = nlohmann::json;

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

Child spawn(std::vector<std::string> args) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    std::string bin = LUMENO_SERVER_BIN;
    argv.push_back(bin.data());
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  return {pid, fdopen(pipe_fds[0], "r")};
}

std::string read_line(FILE* in) {
  char buffer[512];
  if (!fgets(buffer, sizeof buffer, in)) return "";
  std::string line(buffer);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ProcessTest, VersionAndHelpExitZero) {
  auto version = spawn({"--version"});
  EXPECT_EQ(read_line(version.out), std::string("lumeno-server ") + LUMENO_VERSION);
  EXPECT_EQ(wait_exit(version.pid), 0);
  fclose(version.out);

  auto help = spawn({"--help"});
  EXPECT_NE(read_line(help.out).find("--listen"), std::string::npos);
  EXPECT_EQ(wait_exit(help.pid), 0);
  fclose(help.out);

  auto bad = spawn({"--bogus"});
  EXPECT_NE(wait_exit(bad.pid), 0);
  fclose(bad.out);
}

TEST(ProcessTest, AnnouncesItsPortServesAndStopsCleanlyOnSignalsKeepingData) {
  char pattern[] = "/tmp/lumeno-server-proc-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::path dir = pattern;

  std::string token;
  for (int signal : {SIGTERM, SIGINT}) {
    auto child = spawn({"--listen", "127.0.0.1:0", "--data-dir", (dir / "data").string()});
    std::string line = read_line(child.out);
    const std::string prefix = "lumeno-server listening on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    int port = std::stoi(line.substr(prefix.size()));

    httplib::Client client("127.0.0.1", port);
    if (signal == SIGTERM) {
      client.Post("/web/register", R"({"nickname":"alice","password":"secret1"})",
                  "application/json");
      auto login = client.Post("/web/login", R"({"nickname":"alice","password":"secret1"})",
                               "application/json");
      ASSERT_TRUE(login);
      token = json::parse(login->body)["data"]["token"];
      auto added = client.Post("/web/insertTasks", {{"Authorization", token}},
                               R"({"name":"survives a restart"})", "application/json");
      ASSERT_TRUE(added);
      EXPECT_EQ(added->status, 200);
    } else {
      auto rows = client.Post("/web/getTasks", {{"Authorization", token}},
                              R"({"status":"1","pageNum":1,"pageSize":10})", "application/json");
      ASSERT_TRUE(rows);
      ASSERT_EQ(rows->status, 200);
      EXPECT_EQ(json::parse(rows->body)["data"]["data"][0]["name"], "survives a restart");
    }
    kill(child.pid, signal);
    EXPECT_EQ(wait_exit(child.pid), 0) << "signal " << signal;
    fclose(child.out);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
