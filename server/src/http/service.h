#pragma once

// The task service: one HTTP server over one SQLite database.

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/api.h"
#include "http/auth.h"
#include "http/cors.h"
#include "http/reply_cache.h"
#include "model/datetime.h"
#include "store/database.h"

namespace lumeno::http {

struct ServiceConfig {
  std::filesystem::path data_dir;            // holds lumeno.db and releases/
  std::vector<std::string> allowed_origins;  // empty: the desktop and loopback origins
  HashCost hash_cost = HashCost::interactive();
  model::Clock clock = model::system_clock();
  std::size_t worker_threads = 64;  // one per keep-alive connection
  std::size_t db_connections = 4;
  int login_failures_per_account = 5;
  int login_failures_per_address = 20;
};

class Service {
 public:
  // Opens (and migrates) the database; throws store::DatabaseError or
  // std::filesystem::filesystem_error when the data folder is unusable.
  explicit Service(ServiceConfig config);

  // Binds host:port (port 0: any free port); the bound port, or -1.
  int bind(const std::string& host, int port);
  // Serves until stop(); requests in flight are finished first.
  bool listen();
  void stop() { m_server.stop(); }
  bool is_running() const { return m_server.is_running(); }

 private:
  ServiceConfig m_config;
  store::Pool m_pool;
  PasswordHasher m_passwords;
  LoginThrottle m_throttle;
  SessionCache m_sessions;
  ReplyCache m_replies;
  OriginPolicy m_origins;
  Shared m_shared;
  httplib::Server m_server;
  Api m_api;
  int m_listen_socket = -1;
};

inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

}  // namespace lumeno::http
