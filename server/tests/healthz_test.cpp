/*
 * Starts the server binary in the background through a shell, takes its pid and the port from its
 * output, and expects GET /healthz to answer 200 before sending SIGTERM.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

TEST(Healthz, ServerAnswers) {
  // Port 0 lets the system pick the port; "echo $!" prints the pid first.
  FILE* proc = popen(LUMENO_SERVER_BIN " --listen 127.0.0.1:0 & echo $!", "r");
  ASSERT_NE(proc, nullptr);
  char line[256];
  ASSERT_NE(fgets(line, sizeof line, proc), nullptr);
  int pid = std::atoi(line);
  ASSERT_NE(fgets(line, sizeof line, proc), nullptr);
  std::smatch m;
  std::string text = line;
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(:(\d+))")));
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  auto res = client.Get("/healthz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  kill(pid, SIGTERM);
  pclose(proc);
}
