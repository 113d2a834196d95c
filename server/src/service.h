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
  // PEM files; both empty: plain HTTP. The certificate file may hold the
  // chain after the certificate.
  std::string tls_certificate;
  std::string tls_key;
  // Reverse proxies (CIDR) whose forwarding headers name the client: the
  // address that sign-in throttling, the registration limit and the sign-in
  // log then go by.
  std::vector<std::string> trusted_proxies;
  // Plain HTTP on this address answers every request with 308 to the same
  // path on https (only with TLS); empty host: not listened on.
  std::string redirect_host;
  int redirect_port = 0;
};

class Service {
 public:
  // Opens (and migrates) the database; throws store::DatabaseError
  // (store::UnavailableError when its server cannot be reached),
  // std::filesystem::filesystem_error when the data folder is unusable, or
  // std::runtime_error naming the certificate or key file that cannot serve.
  explicit Service(ServiceConfig config);
  ~Service();

  // Binds host:port (port 0: any free port), and the redirecting address
  // if there is one; the bound port, or -1.
  int bind(const std::string& host, int port);
  // The redirecting listener's bound port, or -1.
  int redirect_port() const { return m_redirect_port; }
  // Serves until stop(); requests in flight are finished first.
  bool listen();
  // Safe from any thread.
  void stop();
  bool is_running() const { return m_server.is_running(); }
  bool serves_tls() const { return !m_config.tls_certificate.empty(); }
  // Reads the certificate and key files again: new connections get them,
  // open ones go on with what they began with. When the files cannot serve,
  // the certificate in use stays and the reason is logged; false then.
  bool reload_tls();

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
  net::Router m_redirect_router;
  std::unique_ptr<net::HttpServer> m_redirect;  // with redirect_host only
  int m_redirect_port = -1;
  int m_https_port = 0;
  std::string m_https_host;
  net::HttpServer m_server;  // last: stops before what its routes use goes away
  std::thread m_optimizer;
  std::mutex m_optimizer_mutex;
  std::condition_variable m_optimizer_wake;
  bool m_stopping = false;
};

}  // namespace lumeno::http
