/*
 * Provides one throwaway PostgreSQL server per test run. The first PostgresCluster::get call runs
 * init, which finds initdb and pg_ctl, makes a temporary folder, creates a cluster with a random
 * password, starts it on a free loopback port and creates the tests' database. The instance, or
 * the reason it failed, is cached in file-scope globals, so every later call returns the same
 * server or the same reason. start and stop drive pg_ctl through run, which drops to nobody when
 * running as root. A gtest global environment destroys the cluster at program end, stopping the
 * server and deleting the folder.
 */
#include "postgres_cluster.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace lumeno::testing {
namespace {

constexpr const char* kDatabase = "lumeno_test";

// Runs a program (as `nobody` when we are root), its output into `log`;
// the exit status.
int run(const std::vector<std::string>& args, const std::string& log) {
  // Everything the child needs is ready before fork(): other threads of the
  // tests may hold locks the child would wait for.
  const bool as_nobody = geteuid() == 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // 126 is also the child's status when dropping to nobody fails, so callers see one code for
  // "cannot run as nobody" whichever side notices.
  if (as_nobody) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return 126;
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  // The pointers refer into `args`, which stays alive until execv in the child, since the child
  // has its own copy of the parent's memory.
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Append mode lets every start and stop add to the same log. If the log cannot be opened, the
    // child keeps the parent's stdout and stderr.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    // Order matters: groups and gid can only be changed while still root, so setuid comes last.
    if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      _exit(126);
    execv(argv[0], argv.data());
    // execv returns only on failure. _exit skips the parent's atexit handlers and does not flush
    // stdio buffers copied into the child.
    _exit(127);
  }
  int status = 0;
  // Retries until the child is reaped, for example after a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal is reported as 128, so callers comparing with 0 treat it as a
  // failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Binding to port 0 makes the kernel pick an unused port, which is read back and released. Another
// process may take it before the server binds, so init draws a new port on each of its start
// attempts. Returns 0 if the bind fails.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only as root: the server then runs as nobody and must own its folder and read the password file.
// Does nothing if there is no nobody user, and throws if chown fails.
void give_to_nobody(const std::string& path) {
  if (geteuid() != 0) return;
  if (const passwd* nobody = getpwnam("nobody"))
    if (chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      throw std::runtime_error("cannot hand " + path + " to nobody");
}

void exec_on(const std::string& conninfo, const std::string& sql) {
  // The deleters release the connection and the result on every path, including the throws below.
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw std::runtime_error(std::string("test database: ") + PQerrorMessage(conn.get()));
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), PQclear);
  auto status = PQresultStatus(result.get());
  // Commands and row-returning statements both count as success.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
}

// g_tried makes init run once per process even when it fails, so every test gets the same g_why
// instead of retrying the setup.
std::unique_ptr<PostgresCluster> g_cluster;
std::string g_why;
bool g_tried = false;

// Stops the server when the test program ends.
class StopAtExit : public ::testing::Environment {
 public:
  void TearDown() override { g_cluster.reset(); }
};
// gtest takes ownership of the environment. Its TearDown runs after all tests, and resetting
// g_cluster runs the destructor.
[[maybe_unused]] auto* const kStopAtExit = ::testing::AddGlobalTestEnvironment(new StopAtExit);

}  // namespace

bool postgres_run() {
  // Only the exact value "postgresql" selects this back end; an unset or different value means the
  // SQLite run.
  const char* mode = std::getenv("LUMENO_TEST_DATABASE");
  return mode && std::string(mode) == "postgresql";
}

PostgresCluster* PostgresCluster::get(std::string& why) {
  if (!g_tried) {
    g_tried = true;
    std::unique_ptr<PostgresCluster> cluster(new PostgresCluster);
    // On failure the cluster is destroyed here, and its destructor removes any folder init already
    // made.
    if (cluster->init(g_why)) g_cluster = std::move(cluster);
  }
  why = g_why;
  return g_cluster.get();
}

bool PostgresCluster::init(std::string& why) {
  for (const char* dir :
       {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"})
    if (std::filesystem::exists(std::string(dir) + "/initdb") &&
        std::filesystem::exists(std::string(dir) + "/pg_ctl")) {
      m_bin = dir;
      break;
    }
  if (m_bin.empty()) {
    why = "PostgreSQL's initdb and pg_ctl are not installed (Debian: postgresql-15)";
    return false;
  }
  char pattern[] = "/tmp/lumeno-pg-XXXXXX";
  if (!mkdtemp(pattern)) {
    why = "cannot make a temporary folder";
    return false;
  }
  m_dir = pattern;
  give_to_nobody(m_dir);

  // 16 random bytes become 32 hex characters, high nibble first: a byte 0xa3 gives "a3".
  unsigned char random[16];
  randombytes_buf(random, sizeof random);
  static const char* hex = "0123456789abcdef";
  for (unsigned char byte : random) {
    m_password.push_back(hex[byte >> 4]);
    m_password.push_back(hex[byte & 15]);
  }
  const std::string password_file = m_dir + "/password";
  // initdb takes the superuser password from --pwfile. The file is removed right after, leaving
  // the password only in memory and PGPASSWORD.
  std::ofstream(password_file) << m_password << "\n";
  give_to_nobody(password_file);

  const std::string log = m_dir + "/initdb.log";
  // The superuser is lumeno, and scram-sha-256 makes every connection need the password. --no-sync
  // skips flushing to disk.
  if (run({m_bin + "/initdb", "-D", m_dir + "/data", "-U", "lumeno", "--auth=scram-sha-256",
           "--pwfile=" + password_file, "--locale=C", "-E", "UTF8", "--no-sync"},
          log) != 0) {
    why = "initdb failed: " + read_all(log);
    return false;
  }
  std::filesystem::remove(password_file);
  // The service reads its password from the environment, as in production.
  setenv("PGPASSWORD", m_password.c_str(), 1);

  // Up to three tries, each on a fresh port, in case the chosen port was taken before the server
  // bound it. start sets m_running.
  for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
    m_port = free_port();
    start();
  }
  if (!m_running) {
    why = "the PostgreSQL server did not start: " + read_all(m_dir + "/server.log");
    return false;
  }
  try {
    // Connects to the postgres database because the tests' database does not exist yet. libpq
    // takes the password from PGPASSWORD.
    exec_on("host=127.0.0.1 port=" + std::to_string(m_port) + " user=lumeno dbname=postgres",
            std::string("CREATE DATABASE ") + kDatabase);
  } catch (const std::exception& error) {
    why = error.what();
    return false;
  }
  return true;
}

// -w waits up to 120 seconds, so start returns only once the server accepts connections. Every
// action other than "start" gets fast mode, which cuts open sessions instead of waiting for them.
int PostgresCluster::run_ctl(const std::string& action) {
  std::vector<std::string> args = {
      m_bin + "/pg_ctl", "-D", m_dir + "/data", "-l", m_dir + "/server.log", "-w", "-t", "120"};
  // The socket folder is the temporary folder, the server listens only on loopback, and
  // max_connections leaves room for several services' pools.
  if (action == "start") {
    args.push_back("-o");
    // Durability is not under test here; speed on a busy machine is.
    args.push_back("-p " + std::to_string(m_port) + " -k " + m_dir +
                   " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                   " -c full_page_writes=off -c max_connections=200");
  } else {
    args.push_back("-m");
    args.push_back("fast");
  }
  args.push_back(action);
  return run(args, m_dir + "/ctl.log");
}

// The m_running checks make start and stop repeatable. stop clears the flag even when pg_ctl
// fails.
void PostgresCluster::start() {
  if (m_running) return;
  m_running = run_ctl("start") == 0;
}

void PostgresCluster::stop() {
  if (!m_running) return;
  run_ctl("stop");
  m_running = false;
}

PostgresCluster::~PostgresCluster() {
  stop();
  std::error_code ignored;
  // The error_code overload never throws, as a destructor needs.
  if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
}

std::string PostgresCluster::conninfo() const {
  // Holds no password; libpq reads it from PGPASSWORD.
  return "host=127.0.0.1 port=" + std::to_string(m_port) + " user=lumeno dbname=" + kDatabase;
}

void PostgresCluster::exec(const std::string& sql) {
  exec_on(conninfo(), sql);
}

// Builds a quoted, comma-separated list of every public table except the version table and
// truncates them in one statement. RESTART IDENTITY resets serial counters, and CASCADE follows
// foreign keys. Before the first service start there are no tables, the list is NULL, and nothing
// runs.
void PostgresCluster::reset() {
  // Tables appear with the service's first start; the version table stays.
  exec(
      "DO $$ DECLARE list text; BEGIN "
      "SELECT string_agg(quote_ident(tablename), ', ') INTO list FROM pg_tables "
      "WHERE schemaname = 'public' AND tablename <> 'lumeno_schema_version'; "
      "IF list IS NOT NULL THEN EXECUTE 'TRUNCATE ' || list || ' RESTART IDENTITY CASCADE'; "
      "END IF; END $$");
}

}  // namespace lumeno::testing
