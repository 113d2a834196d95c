// The shipped binary: its command line, its start-up line and a clean stop,
// and its TLS: files that cannot serve, reloading them on SIGHUP, and the
// plain-HTTP listener that only redirects.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "postgres_cluster.h"
#include "raw_client.h"
#include "tls_client.h"

namespace {

using json = nlohmann::json;
using lumeno::testing::postgres_run;
using lumeno::testing::PostgresCluster;

// A spawned server: pid is used for signals and waiting, and out is the read end of its output
// pipe. Both stay at their defaults when the pipe cannot be made.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// `--database` of the run's back end: the PostgreSQL tests' database,
// emptied, or nothing (SQLite in the data folder).
std::vector<std::string> database_args() {
  // Returns nothing when this is not a PostgreSQL run or the cluster is unavailable, so the server
  // uses SQLite in its data folder. Each call empties the database, so earlier tests' rows cannot
  // leak in.
  if (!postgres_run()) return {};
  std::string why;
  auto* cluster = PostgresCluster::get(why);
  if (!cluster) return {};
  cluster->reset();
  return {"--database", cluster->conninfo()};
}

// The child's stdout goes into the pipe, and stderr too with capture_errors. The parent closes the
// write end, so reading reaches end of file once the child exits.
Child spawn(std::vector<std::string> args, bool capture_errors = false) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    if (capture_errors) dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    // execv needs mutable char pointers, so the path is copied into a local string and `args` is
    // taken by value.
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

// Reads at most 511 characters and strips the newline. Returns "" at end of output, which callers
// treat as "nothing more".
std::string read_line(FILE* in) {
  char buffer[512];
  if (!fgets(buffer, sizeof buffer, in)) return "";
  std::string line(buffer);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// A normal exit gives its code; a signal gives 128 plus the signal number, for example 137 for
// SIGKILL, so a killed child never reads as 0.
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

  // An unknown option must end with a non-zero status.
  auto bad = spawn({"--bogus"});
  EXPECT_NE(wait_exit(bad.pid), 0);
  fclose(bad.out);
}

// Two runs share one data folder. The SIGTERM run registers, logs in and adds a task; the SIGINT
// run reads the task back with the first run's token. This shows that data and the session survive
// a restart and that both signals exit 0, so the order of the signal list matters.
TEST(ProcessTest, AnnouncesItsPortServesAndStopsCleanlyOnSignalsKeepingData) {
  char pattern[] = "/tmp/lumeno-server-proc-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::path dir = pattern;

  std::string token;
  // Called once, before the loop, so the database is not emptied between the two runs.
  const auto database = database_args();
  for (int signal : {SIGTERM, SIGINT}) {
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--data-dir",
                                     (dir / "data").string()};
    args.insert(args.end(), database.begin(), database.end());
    auto child = spawn(args);
    std::string line = read_line(child.out);
    const std::string prefix = "lumeno-server listening on http://127.0.0.1:";
    // Listening on port 0 lets the server choose, and the announced line is the only way to learn
    // the port. rfind at position 0 is a starts-with test.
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

// Reads until the child closes its end of the pipe, normally when it exits.
std::string read_all(FILE* in) {
  std::string text;
  char buffer[512];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, in)) text.append(buffer, n);
  return text;
}

TEST(ProcessTest, MigrateOnlyBringsTheSchemaUpAndExits) {
  char pattern[] = "/tmp/lumeno-server-proc-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::path dir = pattern;
  std::vector<std::string> args = {"--data-dir", (dir / "data").string(), "--migrate-only"};
  const auto database = database_args();
  args.insert(args.end(), database.begin(), database.end());
  // The second run finds the schema current and must still print the line and exit 0.
  for (int run = 0; run < 2; ++run) {  // the second finds nothing to do
    auto child = spawn(args);
    std::string line = read_line(child.out);
    EXPECT_NE(line.find("is at schema version"), std::string::npos) << line;
    EXPECT_EQ(wait_exit(child.pid), 0);
    fclose(child.out);
  }
  // Only the SQLite run creates lumeno.db in the data folder.
  if (database.empty()) {
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "lumeno.db"));
  }
  std::filesystem::remove_all(dir);
}

TEST(ProcessTest, DatabaseProblemsAtStartAreClearErrorsThatNeverShowAPassword) {
  // A port nobody listens on: closed at once.
  int port = 0;
  {
    // Bind to port 0, read the port, then close: nothing listens there now, so a connection is
    // refused at once instead of timing out.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    close(fd);
  }
  struct Case {
    std::string database;
    int exit_code;
    const char* says;
  };
  const std::string where = "127.0.0.1:" + std::to_string(port);
  // A connection string without a password fails to connect with status 1. A password written into
  // the string is refused with status 2 and a pointer to PGPASSWORD. An unsupported scheme is
  // refused with status 2 naming --database. In each case the secret must never be echoed.
  const Case cases[] = {
      {"host=127.0.0.1 port=" + std::to_string(port) + " dbname=lumeno user=lumeno", 1,
       "cannot connect"},
      {"postgresql://lumeno@" + where + "/lumeno", 1, "cannot connect"},
      {"postgresql://lumeno:hunter2secret@" + where + "/lumeno", 2, "PGPASSWORD"},
      {"host=127.0.0.1 password=hunter2secret dbname=lumeno", 2, "PGPASSWORD"},
      {"mysql://somewhere", 2, "--database"},
      {"sqlite:", 2, "--database"},
  };
  for (const auto& c : cases) {
    // Errors are captured too, so the password check covers everything the process prints.
    auto child = spawn({"--listen", "127.0.0.1:0", "--database", c.database}, true);
    std::string output = read_all(child.out);
    EXPECT_EQ(wait_exit(child.pid), c.exit_code) << c.database;
    fclose(child.out);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_EQ(output.find("hunter2secret"), std::string::npos) << output;
    EXPECT_EQ(output.find("listening"), std::string::npos) << output;
  }
}

// Reads lines until one holds `part` (or the output ends); that line.
std::string read_line_with(FILE* in, const std::string& part) {
  // Skips other output until a line holds `part`. A blank line or end of output also ends the
  // search and returns it, which the callers' checks then reject.
  for (;;) {
    std::string line = read_line(in);
    if (line.empty() || line.find(part) != std::string::npos) return line;
  }
}

TEST(ProcessTest, CertificateOrKeyThatCannotServeStopsTheStartNamingTheFile) {
  const auto& pki = lumeno::test_clients::pki();
  ASSERT_TRUE(pki.ok());
  struct Case {
    const char* name;
    std::string certificate, key;
    std::string named;
  };
  // Each case is a pair the server must refuse, and the path its message must name.
  const Case cases[] = {
      {"key of another certificate", pki.cert("first"), pki.key("second"), pki.key("second")},
      {"missing certificate", pki.cert("absent"), pki.key("first"), pki.cert("absent")},
      {"not a certificate", pki.cert("not-pem"), pki.key("first"), pki.cert("not-pem")},
  };
  char pattern[] = "/tmp/lumeno-server-proc-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::path dir = pattern;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = spawn({"--listen", "127.0.0.1:0", "--data-dir", (dir / "data").string(),
                        "--tls-cert", c.certificate, "--tls-key", c.key},
                       true);
    std::string output = read_all(child.out);
    EXPECT_EQ(wait_exit(child.pid), 1);
    fclose(child.out);
    EXPECT_NE(output.find(c.named), std::string::npos) << output;
    EXPECT_EQ(output.find("listening"), std::string::npos) << output;
    // Exactly one newline: the failure is a single line, with nothing announced before it.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  }
  std::filesystem::remove_all(dir);
}

TEST(ProcessTest, SighupSwapsTheCertificateForNewConnectionsAndABadOneIsNotTaken) {
  using lumeno::test_clients::client_context;
  using lumeno::test_clients::TlsClient;
  const auto& pki = lumeno::test_clients::pki();
  ASSERT_TRUE(pki.ok());
  char pattern[] = "/tmp/lumeno-server-proc-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::path dir = pattern;
  // Overwrites the paths the server was started with, so SIGHUP re-reads the same files with new
  // contents.
  auto install = [&](const std::string& certificate, const std::string& key) {
    auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(pki.cert(certificate), dir / "cert.pem", overwrite);
    std::filesystem::copy_file(pki.key(key), dir / "key.pem", overwrite);
  };
  install("first", "first");
  std::vector<std::string> args = {"--listen",        "127.0.0.1:0",
                                   "--data-dir",      (dir / "data").string(),
                                   "--tls-cert",      (dir / "cert.pem").string(),
                                   "--tls-key",       (dir / "key.pem").string(),
                                   "--redirect-http", "127.0.0.1:0"};
  const auto database = database_args();
  args.insert(args.end(), database.begin(), database.end());
  // stderr is merged, and read_line_with skips log lines that are not being waited for.
  auto child = spawn(args, true);
  const std::string prefix = "lumeno-server listening on https://127.0.0.1:";
  std::string line = read_line_with(child.out, "listening");
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  int port = std::stoi(line.substr(prefix.size()));
  const std::string redirect_prefix = "lumeno-server redirecting http://127.0.0.1:";
  line = read_line_with(child.out, "redirecting");
  ASSERT_EQ(line.rfind(redirect_prefix, 0), 0u) << line;
  int redirect_port = std::stoi(line.substr(redirect_prefix.size()));

  auto context = client_context();
  // Opens a new TLS connection each time and returns the organisation in the certificate it was
  // served, which shows the pair in use.
  auto organisation = [&] {
    TlsClient client(*context);
    return client.connect(port, "localhost").organisation;
  };
  // Opened before the reload and reused after it, to show that an existing connection keeps
  // working.
  TlsClient kept(*context);
  ASSERT_EQ(kept.connect(port, "localhost").organisation, "first");
  auto health = kept.get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->result_int(), 200);

  install("second", "second");
  kill(child.pid, SIGHUP);
  // Waiting for the reload line keeps the next probe from racing the swap.
  EXPECT_NE(read_line_with(child.out, "reloaded"), "");
  EXPECT_EQ(organisation(), "second");
  health = kept.get("/healthz");
  ASSERT_TRUE(health) << "an open connection goes on over the reload";
  EXPECT_EQ(health->result_int(), 200);

  // The certificate of "first" with the key of "second", so the pair does not match.
  install("first", "second");  // a key that does not match
  kill(child.pid, SIGHUP);
  line = read_line_with(child.out, "not reloaded");
  // The refusal names the key file that does not match.
  EXPECT_NE(line.find((dir / "key.pem").string()), std::string::npos) << line;
  EXPECT_EQ(organisation(), "second") << "the certificate in use still serves";

  // The plain listener answers only with the way to https.
  lumeno::test_clients::RawClient plain(redirect_port);
  // The Host header carries port 8080, but the expected Location keeps Host's name with the
  // server's https port, plus the original path and query.
  plain.send("GET /web/getTasks?pageNum=2 HTTP/1.1\r\nHost: tasks.example.org:8080\r\n\r\n");
  EXPECT_TRUE(plain.read_to_end(std::chrono::seconds(10)));
  // 308 tells the client to repeat the same method and body at the new address.
  EXPECT_EQ(plain.received().rfind("HTTP/1.1 308", 0), 0u) << plain.received();
  EXPECT_NE(plain.received().find("Location: https://tasks.example.org:" + std::to_string(port) +
                                  "/web/getTasks?pageNum=2\r\n"),
            std::string::npos)
      << plain.received();

  // A clean stop with TLS and the redirect listener still exits 0.
  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid), 0);
  fclose(child.out);
  std::filesystem::remove_all(dir);
}

}  // namespace
