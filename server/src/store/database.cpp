#include "store/database.h"

#include <algorithm>

namespace lumeno::store {

Statement::Statement(Connection& connection, std::string_view sql) : m_connection(connection) {
  m_stmt = connection.borrow(sql, m_entry);
}

Statement::~Statement() {
  if (m_entry)
    Connection::give_back(m_entry);
  else
    sqlite3_finalize(m_stmt);
}

sqlite3_stmt* Connection::borrow(std::string_view sql, void*& entry) {
  constexpr std::size_t kMaxCached = 256;
  auto it = m_cache.find(std::string(sql));
  if (it != m_cache.end() && !it->second.in_use) {
    it->second.in_use = true;
    entry = &it->second;
    return it->second.stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  unsigned flags =
      it == m_cache.end() && m_cache.size() < kMaxCached ? SQLITE_PREPARE_PERSISTENT : 0;
  if (sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr) !=
      SQLITE_OK)
    fail("prepare");
  if (flags != 0)
    entry = &m_cache.emplace(std::string(sql), CachedStatement{stmt, true}).first->second;
  return stmt;
}

void Connection::give_back(void* entry) {
  auto* cached = static_cast<CachedStatement*>(entry);
  sqlite3_reset(cached->stmt);
  sqlite3_clear_bindings(cached->stmt);
  cached->in_use = false;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    m_connection.fail("bind");
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) m_connection.fail("bind");
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) m_connection.fail("bind");
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, int size) {
  if (sqlite3_bind_blob(m_stmt, index, data, size, SQLITE_TRANSIENT) != SQLITE_OK)
    m_connection.fail("bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  m_connection.fail("step");
}

void Statement::run() {
  while (step()) {
  }
}

std::string Statement::text(int column) const {
  const unsigned char* value = sqlite3_column_text(m_stmt, column);
  if (!value) return {};
  return std::string(reinterpret_cast<const char*>(value),
                     static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::string_view Statement::text_view(int column) const {
  const unsigned char* value = sqlite3_column_text(m_stmt, column);
  if (!value) return {};
  return std::string_view(reinterpret_cast<const char*>(value),
                          static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(m_stmt, column);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Connection::Connection(const std::string& path) {
  int rc =
      sqlite3_open_v2(path.c_str(), &m_db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw DatabaseError("cannot open " + path + ": " + message);
  }
  sqlite3_busy_timeout(m_db, 5000);
  exec("PRAGMA journal_mode=WAL");
  // NORMAL is durable across application crashes in WAL mode; only a power
  // loss can drop the last transactions, never corrupt the file.
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
  exec("PRAGMA temp_store=MEMORY");
  // 8 MiB of page cache per connection (a negative size is in KiB): the
  // indexes of a large account stay in memory between requests.
  exec("PRAGMA cache_size=-8192");
}

Connection::~Connection() {
  for (auto& [sql, entry] : m_cache) sqlite3_finalize(entry.stmt);
  if (m_db) sqlite3_close_v2(m_db);
}

void Connection::exec(std::string_view sql) {
  std::string copy(sql);
  char* error = nullptr;
  if (sqlite3_exec(m_db, copy.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw DatabaseError("sqlite: " + message);
  }
}

void Connection::fail(std::string_view what) const {
  throw DatabaseError("sqlite " + std::string(what) + ": " + sqlite3_errmsg(m_db));
}

Transaction::Transaction(Connection& connection, Kind kind) : m_connection(connection) {
  m_connection.exec(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (m_done) return;
  try {
    m_connection.exec("ROLLBACK");
  } catch (...) {
    // The transaction is gone already when SQLite rolled it back by itself.
  }
}

void Transaction::commit() {
  m_connection.exec("COMMIT");
  m_done = true;
}

Lease::~Lease() {
  if (m_connection) m_queue->release(m_connection);
}

Lease ConnectionQueue::acquire() {
  std::unique_lock lock(m_mutex);
  if (!m_free.empty()) {
    Connection* connection = m_free.back();
    m_free.pop_back();
    return Lease(*this, connection);
  }
  Waiter waiter;
  m_waiters.push_back(&waiter);
  waiter.handed_over.wait(lock, [&] { return waiter.connection != nullptr; });
  return Lease(*this, waiter.connection);
}

void ConnectionQueue::release(Connection* connection) {
  std::lock_guard lock(m_mutex);
  if (m_waiters.empty()) {
    m_free.push_back(connection);
    return;
  }
  // Handed straight to the longest waiter.
  Waiter* next = m_waiters.front();
  m_waiters.pop_front();
  next->connection = connection;
  next->handed_over.notify_one();
}

Pool::Pool(const std::string& path, std::size_t readers) {
  // SQLite's memory statistics take a global mutex on every allocation;
  // nothing here reads them. Only possible before SQLite starts.
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  m_connections.push_back(std::make_unique<Connection>(path));
  migrate(*m_connections.front());
  m_writer.add(m_connections.front().get());
  for (std::size_t i = 0; i < std::max<std::size_t>(readers, 1); ++i) {
    m_connections.push_back(std::make_unique<Connection>(path));
    m_readers.add(m_connections.back().get());
  }
  optimize();
}

void Pool::optimize() {
  auto lease = acquire_writer();
  // Bounded work: the planner samples instead of reading whole indexes.
  lease->exec("PRAGMA analysis_limit=1000");
  lease->exec("PRAGMA optimize");
}

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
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

}  // namespace lumeno::store
