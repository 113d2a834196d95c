// The SQLite back end: a connection to the database file and its compiled
// statements.

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <new>

#include "store/cursor_cache.h"
#include "store/database.h"

namespace lumeno::store {
namespace {

class SqliteConnection;

class SqliteCursor final : public Cursor {
 public:
  SqliteCursor(SqliteConnection& connection, sqlite3_stmt* stmt, bool cached)
      : m_connection(connection), m_stmt(stmt), m_cached(cached) {}

  void bind_text(int index, std::string_view text) override {
    check(sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
  }
  void bind_integer(int index, std::int64_t value) override {
    check(sqlite3_bind_int64(m_stmt, index, value));
  }
  void bind_null(int index) override { check(sqlite3_bind_null(m_stmt, index)); }
  void bind_blob(int index, const void* data, std::size_t size) override {
    check(sqlite3_bind_blob(m_stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT));
  }
  bool step() override;
  // Through the column's value: a page of rows reads over a thousand texts,
  // and sqlite3_column_text() with sqlite3_column_bytes() pays the
  // statement's entry and exit checks twice for each. The value is read at
  // once on the thread that holds the connection, as the value interface
  // requires.
  std::string_view text(int column) const override {
    sqlite3_value* value = sqlite3_column_value(m_stmt, column);
    const unsigned char* text = sqlite3_value_text(value);
    if (!text) {
      if (sqlite3_value_type(value) != SQLITE_NULL) throw std::bad_alloc();
      return {};
    }
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_value_bytes(value)));
  }
  std::int64_t integer(int column) const override { return sqlite3_column_int64(m_stmt, column); }
  bool is_null(int column) const override {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
  }

  sqlite3_stmt* stmt() const { return m_stmt; }
  bool cached() const { return m_cached; }
  bool in_use = false;

 private:
  void check(int rc);
  SqliteConnection& m_connection;
  sqlite3_stmt* m_stmt;
  bool m_cached;
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::string& path);
  ~SqliteConnection() override;

  Dialect dialect() const override { return Dialect::Sqlite; }
  void exec(std::string_view sql) override;
  int changes() const override { return sqlite3_changes(m_db); }
  // Prepared once, like any statement: every request begins and commits.
  void begin(TransactionKind kind) override {
    Statement(*this, kind == TransactionKind::Write ? "BEGIN IMMEDIATE" : "BEGIN").run();
  }
  void commit() override { Statement(*this, "COMMIT").run(); }
  void rollback() noexcept override {
    try {
      exec("ROLLBACK");
    } catch (...) {
      // The transaction is gone already when SQLite rolled it back by itself.
    }
  }
  Cursor* borrow(std::string_view sql) override;
  void give_back(Cursor* cursor) noexcept override;

  [[noreturn]] void fail(std::string_view what, int rc) const;

 private:
  sqlite3* m_db = nullptr;
  // Statements are compiled once per connection and reused; a statement
  // still in use (the same SQL twice at once) is compiled afresh.
  CursorCache<SqliteCursor> m_cache;
};

void SqliteCursor::check(int rc) {
  if (rc != SQLITE_OK) m_connection.fail("bind", rc);
}

bool SqliteCursor::step() {
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  m_connection.fail("step", rc);
}

SqliteConnection::SqliteConnection(const std::string& path) {
  // SQLite's memory statistics take a global mutex on every allocation;
  // nothing here reads them. Only possible before SQLite starts.
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  int rc =
      sqlite3_open_v2(path.c_str(), &m_db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw DatabaseError("cannot open " + path + ": " + message);
  }
  sqlite3_extended_result_codes(m_db, 1);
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

SqliteConnection::~SqliteConnection() {
  m_cache.for_each([](SqliteCursor& cursor) { sqlite3_finalize(cursor.stmt()); });
  if (m_db) sqlite3_close_v2(m_db);
}

void SqliteConnection::exec(std::string_view sql) {
  std::string copy(sql);
  char* error = nullptr;
  int rc = sqlite3_exec(m_db, copy.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
      throw ConflictError("sqlite: " + message);
    throw DatabaseError("sqlite: " + message);
  }
}

void SqliteConnection::fail(std::string_view what, int rc) const {
  std::string message = "sqlite " + std::string(what) + ": " + sqlite3_errmsg(m_db);
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
    throw ConflictError(message);
  throw DatabaseError(message);
}

Cursor* SqliteConnection::borrow(std::string_view sql) {
  return m_cache.borrow(sql, [&](bool keep) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()),
                                keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK) fail("prepare", rc);
    return std::make_unique<SqliteCursor>(*this, stmt, keep);
  });
}

void SqliteConnection::give_back(Cursor* cursor) noexcept {
  auto* own = static_cast<SqliteCursor*>(cursor);
  if (!own->cached()) {
    sqlite3_finalize(own->stmt());
    delete own;
    return;
  }
  sqlite3_reset(own->stmt());
  sqlite3_clear_bindings(own->stmt());
  own->in_use = false;
}

}  // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& path) {
  return std::make_unique<SqliteConnection>(path);
}

}  // namespace lumeno::store
