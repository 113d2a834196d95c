/*
 * Builds and runs the task service. The constructor opens the database pool, wires the helpers
 * that every route shares, registers all route groups on one router, and loads trusted proxies and
 * TLS. bind and then listen serve requests until stop. When a redirect host is set, a second
 * plain-HTTP server answers each request with a 308 to the https address. listen also starts a
 * thread that refreshes the pool's planner statistics every three hours, until shutdown sets
 * m_stopping under the mutex and wakes it.
 */
#include "service.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "routes/routes.h"

namespace lumeno::http {
namespace {

// Where a plain-HTTP request is sent: the same name it asked for (without
// its port) on the https port, the same path and query. A Host that is not
// a plain name or address is not echoed: the listening address stands in.
std::string https_location(const std::string& host_header, const std::string& listen_host,
                           int https_port, const std::string& target) {
  // A bracketed IPv6 Host keeps everything through ']', so "[::1]:8080" becomes "[::1]"; an
  // unmatched '[' gives an empty name, which then counts as not plain. Any other Host is cut at
  // its first ':', so "example.org:80" becomes "example.org".
  std::string name = host_header;
  if (!name.empty() && name.front() == '[') {
    name = name.substr(0, name.find(']') == std::string::npos ? 0 : name.find(']') + 1);
  } else {
    name = name.substr(0, name.find(':'));
  }
  bool plain = !name.empty();
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '[' &&
        c != ']' && c != ':')
      plain = false;
  if (!plain) {
    // A listening address containing ':' is bracketed so that an IPv6 literal forms a valid URL
    // authority.
    bool ipv6 = listen_host.find(':') != std::string::npos;
    name = ipv6 ? "[" + listen_host + "]" : listen_host;
  }
  std::string port = https_port == 443 ? "" : ":" + std::to_string(https_port);
  return "https://" + name + port + (target.empty() || target.front() != '/' ? "/" : target);
}

store::DatabaseSettings prepare(const ServiceConfig& config) {
  // The folder is created before settings are chosen, so the default SQLite file can be opened
  // inside it.
  std::filesystem::create_directories(config.data_dir);
  store::DatabaseSettings settings = config.database;
  if (settings.target.empty()) {
    settings.dialect = store::Dialect::Sqlite;
    settings.target = (config.data_dir / "lumeno.db").string();
  }
  return settings;
}

}  // namespace

Service::Service(ServiceConfig config)
    : m_config(std::move(config)),
      m_pool(prepare(m_config)),
      m_passwords(m_config.hash_cost),
      m_throttle(m_config.login_failures_per_account, m_config.login_failures_per_address),
      m_registrations(m_config.registrations_per_address, 3600),
      m_sessions(/*enabled=*/m_pool.dialect() == store::Dialect::Sqlite),
      m_replies(m_config.reply_cache && m_pool.dialect() == store::Dialect::Sqlite
                    ? ReplyCache::Limits{}
                    : ReplyCache::Limits{0, 0, 0}),
      m_origins(m_config.allowed_origins),
      m_shared{m_pool,          m_config.clock, m_passwords, m_throttle,
               m_registrations, m_sessions,     m_replies,   m_config.data_dir},
      m_router(m_origins),
      m_api(m_router, m_shared, m_origins),
      m_server(m_router, m_config.limits, m_config.io_threads, m_config.worker_threads) {
  register_account_routes(m_api);
  register_task_routes(m_api);
  register_label_routes(m_api);
  register_focus_routes(m_api);
  register_okr_routes(m_api);
  register_memo_routes(m_api);
  register_statistics_routes(m_api);
  register_export_routes(m_api);
  register_site_routes(m_api);
  // A single unparsable proxy range aborts construction instead of being skipped.
  net::TrustedProxies proxies;
  for (const auto& range : m_config.trusted_proxies)
    if (!proxies.add(range)) throw std::invalid_argument("not an address range: " + range);
  m_server.set_trusted_proxies(std::move(proxies));
  if (serves_tls()) {
    auto loaded = net::load_tls(m_config.tls_certificate, m_config.tls_key);
    // At startup an unloadable certificate throws; reload_tls instead keeps the old one.
    if (!loaded.context) throw std::runtime_error(loaded.error);
    m_server.set_tls(std::move(loaded.context));
  }
  if (!m_config.redirect_host.empty()) {
    // Answered from the request's head alone, on an I/O thread.
    m_redirect_router.set_head_check([this](const net::Request& head) {
      net::Response response;
      response.status = 308;
      response.set_header("Location", https_location(head.header_or_empty("Host"), m_https_host,
                                                     m_https_port, head.target));
      return std::optional<net::Response>(std::move(response));
    });
    m_redirect = std::make_unique<net::HttpServer>(m_redirect_router, m_config.limits, 1, 1);
  }
}

bool Service::reload_tls() {
  if (!serves_tls()) return false;
  auto loaded = net::load_tls(m_config.tls_certificate, m_config.tls_key);
  if (!loaded.context) {
    std::fprintf(stderr, "[server] certificate not reloaded, the old one still serves: %s\n",
                 loaded.error.c_str());
    return false;
  }
  m_server.set_tls(std::move(loaded.context));
  std::fprintf(stderr, "[server] certificate reloaded from %s\n", m_config.tls_certificate.c_str());
  return true;
}

Service::~Service() {
  // The main server stops before the optimizer thread, so no route is still using the pool when
  // the Service goes away. The thread is joined only if joinable, since listen may never have
  // started it.
  m_server.stop();
  {
    std::lock_guard lock(m_optimizer_mutex);
    m_stopping = true;
  }
  m_optimizer_wake.notify_all();
  if (m_optimizer.joinable()) m_optimizer.join();
}

int Service::bind(const std::string& host, int port) {
  m_https_port = m_server.bind(host, port);
  m_https_host = host;
  if (m_https_port < 0 || !m_redirect) return m_https_port;
  m_redirect_port = m_redirect->bind(m_config.redirect_host, m_config.redirect_port);
  // When the main port bound but the redirect listener failed, the whole call reports -1.
  return m_redirect_port < 0 ? -1 : m_https_port;
}

void Service::stop() {
  m_server.stop();
  if (m_redirect) m_redirect->stop();
}

bool Service::listen() {
  // The planner's statistics follow the data as it grows: refreshed every
  // few hours (cheap when little changed).
  m_optimizer = std::thread([this] {
    std::unique_lock lock(m_optimizer_mutex);
    // The predicate makes wait_for return true only once m_stopping is set; a timeout returns
    // false and runs optimize. The lock is released around optimize so stopping is not held up by
    // it.
    while (!m_optimizer_wake.wait_for(lock, std::chrono::hours(3), [this] { return m_stopping; })) {
      lock.unlock();
      try {
        m_pool.optimize();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "[server] optimize failed: %s\n", error.what());
      }
      lock.lock();
    }
  });
  std::thread redirecting;
  if (m_redirect) redirecting = std::thread([this] { m_redirect->run(); });
  // run blocks until stop. The redirect server and the optimizer are then shut down and joined
  // before returning.
  bool ok = m_server.run();
  if (m_redirect) {
    m_redirect->stop();
    redirecting.join();
  }
  {
    std::lock_guard lock(m_optimizer_mutex);
    m_stopping = true;
  }
  m_optimizer_wake.notify_all();
  m_optimizer.join();
  return ok;
}

}  // namespace lumeno::http
