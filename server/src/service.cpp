#include "service.h"

#include <cstdio>

#include "routes/routes.h"

namespace lumeno::http {
namespace {

store::DatabaseSettings prepare(const ServiceConfig& config) {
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
}

Service::~Service() {
  m_server.stop();
  {
    std::lock_guard lock(m_optimizer_mutex);
    m_stopping = true;
  }
  m_optimizer_wake.notify_all();
  if (m_optimizer.joinable()) m_optimizer.join();
}

int Service::bind(const std::string& host, int port) {
  return m_server.bind(host, port);
}

bool Service::listen() {
  // The planner's statistics follow the data as it grows: refreshed every
  // few hours (cheap when little changed).
  m_optimizer = std::thread([this] {
    std::unique_lock lock(m_optimizer_mutex);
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
  bool ok = m_server.run();
  {
    std::lock_guard lock(m_optimizer_mutex);
    m_stopping = true;
  }
  m_optimizer_wake.notify_all();
  m_optimizer.join();
  return ok;
}

}  // namespace lumeno::http
