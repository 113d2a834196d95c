#pragma once

// Runs the real service in-process on 127.0.0.1 (a port chosen at run time)
// over a new database — a temporary SQLite file, or the tests' PostgreSQL
// database emptied (LUMENO_TEST_DATABASE=postgresql) — with a clock the test
// moves by hand and the cheapest password hashing.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "service.h"

namespace lumeno::testing {

using json = nlohmann::json;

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
