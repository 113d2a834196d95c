#pragma once

// A PostgreSQL server of the tests' own: initdb in a temporary folder, on a
// free port of 127.0.0.1, with a random password that the service reads
// from PGPASSWORD (as a deployment would). Run as the calling user, or as
// "nobody" when the tests run as root (the server refuses to run as root).
//
// The whole service suite runs against it when LUMENO_TEST_DATABASE is
// "postgresql"; otherwise against SQLite. Tests that need PostgreSQL in any
// case (several services on one database) skip in the SQLite run.

#include <string>

namespace lumeno::testing {

// Whether this run tests the PostgreSQL back end.
bool postgres_run();

class PostgresCluster {
 public:
  // The run's server, started at first use; null when it cannot be had
  // (binaries missing), with the reason in `why`.
  static PostgresCluster* get(std::string& why);

  // A libpq connection string of the tests' database (without password).
  std::string conninfo() const;
  // Empties every table of the tests' database and restarts its ids, so
  // each test starts as on a new database.
  void reset();
  // Runs SQL on the tests' database; throws on failure.
  void exec(const std::string& sql);

  // Stops the server (fast: sessions are cut) and starts it again on the
  // same port, for outage tests.
  void stop();
  void start();

  ~PostgresCluster();

 private:
  PostgresCluster() = default;
  bool init(std::string& why);
  int run_ctl(const std::string& action);

  std::string m_bin, m_dir, m_password;
  int m_port = 0;
  bool m_running = false;
};

}  // namespace lumeno::testing
