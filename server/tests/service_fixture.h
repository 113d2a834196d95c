#pragma once

// Runs the real service in-process on 127.0.0.1 (a port chosen at run time)
// over a new database — a temporary SQLite file, or the tests' PostgreSQL
// database emptied (LUMENO_TEST_DATABASE=postgresql) — with a clock the test
// moves by hand and the cheapest password hashing.
//
// With LUMENO_TEST_TLS=1 the service serves HTTPS with a certificate of a
// test CA made at run time (net/tests/tls_client.h), and the fixture's
// clients speak TLS and check that certificate, so the same tests run over
// TLS as deployed on a network.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service.h"

namespace lumeno::testing {

using json = nlohmann::json;

// Whether this run serves TLS (LUMENO_TEST_TLS=1).
bool tls_run();

struct Reply {
  int status = 0;
  json body;  // null when the reply was not JSON
  const json& data() const { return body["data"]; }
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void start();
  void stop();
  void advance(std::int64_t seconds) { m_now += seconds; }
  void set_time(const std::string& local_datetime);
  std::int64_t now() const { return m_now; }

  Reply post(const std::string& path, const json& body, const std::string& token = "");
  // The same to the service listening on `port` (another instance).
  Reply post_at(int port, const std::string& path, const json& body, const std::string& token = "");
  Reply post_raw(const std::string& path, const std::string& body, const std::string& token = "",
                 const httplib::Headers& headers = {});
  httplib::Result get(const std::string& path);
  // A client of the service on `port` (0: this fixture's), speaking TLS
  // when the fixture's service does; it waits as long as a loaded machine
  // may need.
  httplib::Client client(int port = 0) const;
  // One POST on a connection of its own from `source` (an address of 127/8
  // other than 127.0.0.1 is another client to the service), with `fields`
  // added; the reply's status, 0 when none came.
  int post_from(const std::string& source, const std::string& path, const json& body,
                const std::vector<std::pair<std::string, std::string>>& fields = {});
  bool serves_tls() const { return !m_config.tls_certificate.empty(); }
  // Registers the account and signs in; returns the session token.
  std::string sign_up(const std::string& nickname, const std::string& password = "secret1");
  // Inserts a task and returns its id.
  std::int64_t add_task(const std::string& token, json task);

  std::filesystem::path m_dir;
  http::ServiceConfig m_config;
  int m_port = 0;

 private:
  std::atomic<std::int64_t> m_now{0};
  std::unique_ptr<http::Service> m_service;
  std::thread m_thread;
};

}  // namespace lumeno::testing
