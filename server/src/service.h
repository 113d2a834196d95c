#pragma once

// The task service: one HTTP server over one database (SQLite, or
// PostgreSQL shared with other instances of the service).

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/api.h"
#include "http/auth.h"
#include "http/reply_cache.h"
#include "model/datetime.h"
#include "net/cors.h"
#include "net/http_server.h"
#include "net/router.h"
#include "store/database.h"

namespace lumeno::http {

struct ServiceConfig {
  std::filesystem::path data_dir;  // holds lumeno.db (SQLite), releases/ and tmp/
  // Empty target: SQLite in data_dir/lumeno.db.
  store::DatabaseSettings database;
  std::vector<std::string> allowed_origins;  // empty: the desktop and loopback origins
  HashCost hash_cost = HashCost::interactive();
  model::Clock clock = model::system_clock();
  std::size_t io_threads = 2;      // sockets and parsing
  std::size_t worker_threads = 8;  // routes: database work and password hashing
  net::ServerLimits limits;
  int login_failures_per_account = 5;
  int login_failures_per_address = 20;
  int registrations_per_address = 10;  // in an hour
  // Off to measure the service without it; always off on PostgreSQL, where
  // another instance may change a user's data behind this one's back.
  bool reply_cache = true;
};

class Service {
 public:
  // Opens (and migrates) the database; throws store::DatabaseError
  // (store::UnavailableError when its server cannot be reached) or
  // std::filesystem::filesystem_error when the data folder is unusable.
  explicit Service(ServiceConfig config);
  ~Service();

  // Binds host:port (port 0: any free port); the bound port, or -1.
  int bind(const std::string& host, int port);
  // Serves until stop(); requests in flight are finished first.
  bool listen();
  // Safe from any thread.
  void stop() { m_server.stop(); }
  bool is_running() const { return m_server.is_running(); }

 private:
  ServiceConfig m_config;
  store::Pool m_pool;
  PasswordHasher m_passwords;
  LoginThrottle m_throttle;
  RegistrationLimit m_registrations;
  SessionCache m_sessions;
  ReplyCache m_replies;
  net::OriginPolicy m_origins;
  Shared m_shared;
  net::Router m_router;
  Api m_api;
  net::HttpServer m_server;  // last: stops before what its routes use goes away
  std::thread m_optimizer;
  std::mutex m_optimizer_mutex;
  std::condition_variable m_optimizer_wake;
  bool m_stopping = false;
};

}  // namespace lumeno::http
