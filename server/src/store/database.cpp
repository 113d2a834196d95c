/*
 * Implements the connection pool and the database setting. ConnectionQueue lends connections as
 * Leases in arrival order, optionally counted against a limit. A Lease's destructor returns its
 * connection, sometimes straight to a waiting thread. Pool opens connections per dialect,
 * reconnects a broken PostgreSQL connection no more than once a second across all pools, runs
 * queued SQLite writes through one thread at a time, and starts shared-snapshot reads. The rest
 * parses and describes the setting and builds LIKE patterns and dialect-specific SQL.
 */
#include "store/database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace lumeno::store {

Lease::~Lease() {
  // A moved-from lease has a null connection and returns nothing.
  if (m_connection) m_queue->release(m_connection, m_counted);
}

Lease ConnectionQueue::acquire() {
  std::unique_lock lock(m_mutex);
  // Taking a free connection while others wait would overtake them, so any waiter sends this
  // caller to the back of the queue.
  if (!m_free.empty() && m_counted < m_limit && m_waiters.empty()) {
    Connection* connection = m_free.back();
    m_free.pop_back();
    ++m_counted;
    return Lease(*this, connection, true);
  }
  // The Waiter lives in this stack frame. release() sets its connection under the mutex and has
  // already counted it, so this lease is counted too.
  Waiter waiter;
  m_waiters.push_back(&waiter);
  waiter.handed_over.wait(lock, [&] { return waiter.connection != nullptr; });
  return Lease(*this, waiter.connection, true);
}

std::optional<Lease> ConnectionQueue::try_acquire() {
  std::lock_guard lock(m_mutex);
  // This lease is not counted, so the limit does not stop it, but it still yields to waiters.
  if (m_free.empty() || !m_waiters.empty()) return std::nullopt;
  Connection* connection = m_free.back();
  m_free.pop_back();
  return Lease(*this, connection, false);
}

void ConnectionQueue::release(Connection* connection, bool counted) {
  std::lock_guard lock(m_mutex);
  if (counted) --m_counted;
  // At the limit, a waiter gets nothing from an uncounted lease's return; the connection sits in
  // m_free until a counted release makes room.
  if (m_waiters.empty() || m_counted >= m_limit) {
    m_free.push_back(connection);
    return;
  }
  // Handed straight to the longest waiter.
  Waiter* next = m_waiters.front();
  m_waiters.pop_front();
  next->connection = connection;
  ++m_counted;
  next->handed_over.notify_one();
}

namespace {

// Steady-clock milliseconds of the last failed reconnection, shared by the
// connections of all pools: while the server is down, requests answer 503
// at once instead of each waiting for a connection attempt.
std::atomic<std::int64_t> g_last_failed_reconnect{-1000000};

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Pool::Pool(const DatabaseSettings& settings) : m_settings(settings) {
  if (m_settings.dialect == Dialect::Sqlite) {
    // The first connection is the only writer and runs the migrations; at least one reader is
    // opened beside it.
    m_connections.push_back(open_sqlite(m_settings.target));
    migrate(*m_connections.front());
    m_writer.add(m_connections.front().get());
    for (std::size_t i = 0; i < std::max<std::size_t>(m_settings.connections, 1); ++i) {
      m_connections.push_back(open_sqlite(m_settings.target));
      m_readers.add(m_connections.back().get());
    }
    // Reads run on this process's processors: more at once than there are
    // processors only interleaves them, and the writer's thread then waits
    // for a processor behind them. A read split between threads may still
    // take the idle connections beyond this.
    m_readers.limit(std::max(2u, std::thread::hardware_concurrency()));
    optimize();
    return;
  }
  // max(connections, 1) connections in all; the first also runs the migrations, and every one
  // serves both reads and writes.
  m_connections.push_back(open_postgres(m_settings.target));
  migrate(*m_connections.front());
  for (std::size_t i = 1; i < std::max<std::size_t>(m_settings.connections, 1); ++i)
    m_connections.push_back(open_postgres(m_settings.target));
  for (auto& connection : m_connections) m_readers.add(connection.get());
}

Pool::~Pool() = default;

// Worked case: a reconnection fails at 5000 ms. A broken lease taken at 5400 ms throws at once;
// one taken at 6100 ms tries again. On a throw, the lease parameter's destructor returns the
// connection.
Lease Pool::checked(Lease lease) {
  if (!lease->broken()) return lease;
  constexpr std::int64_t kRetryMs = 1000;
  if (steady_ms() - g_last_failed_reconnect.load() < kRetryMs)
    throw UnavailableError("the database is unavailable");
  try {
    lease->reconnect();
  } catch (const UnavailableError&) {
    g_last_failed_reconnect = steady_ms();
    throw;
  }
  return lease;
}

Lease Pool::acquire_reader() {
  return checked(m_readers.acquire());
}

Lease Pool::acquire_writer() {
  if (m_settings.dialect == Dialect::Sqlite) return m_writer.acquire();
  return checked(m_readers.acquire());
}

void Pool::run_write(const std::function<void(Connection&)>& job) {
  if (m_settings.dialect != Dialect::Sqlite) {
    auto lease = acquire_writer();
    job(*lease);
    return;
  }
  // After its own, the thread that runs the queue runs at most this many
  // more before it hands the running on, so that its own reply is not held
  // up for long.
  constexpr std::size_t kMoreAfterOwn = 8;
  // own lives in this stack frame. The leading thread reaches it only through m_write_jobs, and
  // this frame is left only once own.done is set or this thread leads.
  WriteJob own;
  own.job = &job;
  std::unique_lock lock(m_write_mutex);
  m_write_jobs.push_back(&own);
  if (m_write_led) {
    own.woken.wait(lock, [&] { return own.done || own.leads; });
    if (own.done) {
      if (own.error) std::rethrow_exception(own.error);
      return;
    }
  }
  // Here either no thread was leading, so the queue holds only own, or the previous leader handed
  // over with own at the front.
  m_write_led = true;
  lock.unlock();
  {
    // The writer is taken with the mutex released, so other threads can still queue while this one
    // waits for it.
    Lease writer = m_writer.acquire();
    std::size_t after_own = 0;
    lock.lock();
    while (!m_write_jobs.empty() && after_own <= kMoreAfterOwn) {
      WriteJob* next = m_write_jobs.front();
      m_write_jobs.pop_front();
      lock.unlock();
      // Each job runs unlocked, so other threads can queue meanwhile; its exception is kept for
      // its own thread to rethrow.
      try {
        (*next->job)(*writer);
      } catch (...) {
        next->error = std::current_exception();
      }
      lock.lock();
      next->done = true;
      if (next != &own) next->woken.notify_one();
      // after_own becomes 1 when own finishes and grows by one with each later job, so the loop
      // stops after 8 more.
      if (own.done) ++after_own;
    }
    if (m_write_jobs.empty()) {
      m_write_led = false;
    } else {
      // Jobs remain, so the front job's thread is woken to lead; it takes the writer again once
      // this lease is returned.
      m_write_jobs.front()->leads = true;
      m_write_jobs.front()->woken.notify_one();
    }
    lock.unlock();
  }
  if (own.error) std::rethrow_exception(own.error);
}

void SharedRead::commit() {
  for (auto& transaction : m_transactions) transaction->commit();
}

SharedRead Pool::shared_read(std::size_t most) {
  SharedRead read;
  read.m_leases.push_back(acquire_reader());
  std::optional<Lease> writer =
      m_settings.dialect == Dialect::Sqlite && most > 1 ? m_writer.try_acquire() : std::nullopt;
  if (writer) {
    while (read.m_leases.size() < most) {
      auto lease = m_readers.try_acquire();
      if (!lease) break;
      read.m_leases.push_back(std::move(*lease));
    }
  }
  // Snapshots are forced only when more than one lease is held. The writer lease is released only
  // when this function returns, after every snapshot is taken.
  const bool shared = read.m_leases.size() > 1;
  for (auto& lease : read.m_leases) {
    // m_transactions is declared after m_leases, so the transactions are rolled back before their
    // leases are returned.
    read.m_transactions.push_back(std::make_unique<Transaction>(*lease, TransactionKind::Read));
    // SQLite takes a transaction's snapshot at its first read: taken here,
    // while the writer is held.
    if (shared) Statement(*lease, "SELECT 1 FROM sqlite_schema LIMIT 1").run();
  }
  return read;
}

void Pool::optimize() {
  // PostgreSQL's autovacuum keeps its statistics itself.
  if (m_settings.dialect != Dialect::Sqlite) return;
  auto lease = acquire_writer();
  // Bounded work: the planner samples instead of reading whole indexes.
  lease->exec("PRAGMA analysis_limit=1000");
  lease->exec("PRAGMA optimize");
}

bool Pool::reachable() {
  if (m_settings.dialect == Dialect::Sqlite) return true;
  constexpr std::int64_t kPingEveryMs = 1000;
  {
    std::lock_guard lock(m_ping_mutex);
    // While one caller pings, or within a second of the last ping, callers get the stored answer;
    // the ping itself runs without the mutex.
    if (m_pinging || steady_ms() - m_pinged_at < kPingEveryMs) return m_ping_ok;
    m_pinging = true;
  }
  bool ok = ping_postgres(m_settings.target);
  std::lock_guard lock(m_ping_mutex);
  m_ping_ok = ok;
  m_pinged_at = steady_ms();
  m_pinging = false;
  return ok;
}

namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The options of a libpq connection string, or null when it does not parse.
struct Options {
  PQconninfoOption* options = nullptr;
  explicit Options(const std::string& text) {
    char* error = nullptr;
    options = PQconninfoParse(text.c_str(), &error);
    PQfreemem(error);  // may repeat parts of the text: never shown
  }
  ~Options() { PQconninfoFree(options); }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
};

}  // namespace

DatabaseSettings parse_database(const std::string& text) {
  DatabaseSettings settings;
  if (starts_with(text, "sqlite:")) {
    // sqlite: is 7 characters, so sqlite:data/tasks.db gives the path data/tasks.db.
    settings.target = text.substr(7);
    if (settings.target.empty()) throw std::invalid_argument("--database sqlite: needs a path");
    return settings;
  }
  if (!starts_with(text, "postgresql://") && !starts_with(text, "postgres://") &&
      text.find('=') == std::string::npos)
    throw std::invalid_argument(
        "--database wants sqlite:PATH, postgresql://… or a PostgreSQL connection string");
  Options options(text);
  if (!options.options)
    throw std::invalid_argument("--database is not a valid PostgreSQL connection string or URI");
  // libpq lists every option it knows, set or not; only a non-empty password is refused.
  for (auto* option = options.options; option->keyword; ++option)
    if (std::string_view(option->keyword) == "password" && option->val && *option->val)
      throw std::invalid_argument(
          "--database holds a password; give it in PGPASSWORD or a password file "
          "(~/.pgpass or PGPASSFILE) instead, where other users of the machine cannot read it");
  settings.dialect = Dialect::Postgres;
  settings.target = text;
  settings.connections = 8;
  return settings;
}

std::string describe(const DatabaseSettings& settings) {
  if (settings.dialect == Dialect::Sqlite) return "sqlite:" + settings.target;
  Options options(settings.target);
  std::string out = "postgresql";
  if (!options.options) return out;
  // Only the listed keys with non-empty values are kept: a target with host=db and sslmode=require
  // gives postgresql host=db. An unparsable target gives just postgresql.
  for (auto* option = options.options; option->keyword; ++option) {
    std::string_view key = option->keyword;
    if (key != "host" && key != "hostaddr" && key != "port" && key != "dbname" && key != "user")
      continue;
    if (!option->val || !*option->val) continue;
    out += ' ';
    out += key;
    out += '=';
    out += option->val;
  }
  return out;
}

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Example: 50%_a\b becomes 50\%\_a\\b.
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string like_substring(std::string_view text) {
  std::string pattern;
  pattern.reserve(text.size() + 8);
  pattern.push_back('%');
  pattern.append(escape_like(text));
  pattern.push_back('%');
  return pattern;
}

namespace sql {

const char* like_any_case(Dialect dialect) {
  return dialect == Dialect::Sqlite ? "LIKE" : "ILIKE";
}

std::string position(Dialect dialect, const std::string& haystack, const std::string& needle) {
  return (dialect == Dialect::Sqlite ? "instr(" : "strpos(") + haystack + ", " + needle + ")";
}

const char* for_update(Dialect dialect) {
  return dialect == Dialect::Sqlite ? "" : " FOR UPDATE";
}

void lock_for_counting(Connection& connection, const std::string& table) {
  // table goes into the SQL text as written, since a table name cannot be a bound parameter. SHARE
  // ROW EXCLUSIVE conflicts with itself, so a second counting transaction waits.
  if (connection.dialect() == Dialect::Postgres)
    connection.exec("LOCK TABLE " + table + " IN SHARE ROW EXCLUSIVE MODE");
}

}  // namespace sql

}  // namespace lumeno::store
