#pragma once

// SQLite access for the task service.
//
// Connection model: one database file in WAL mode; one writer connection
// that write transactions take in turn, and a small pool of reader
// connections. Only the writer ever writes, so a write transaction never
// waits on SQLite's own busy handler, and readers never wait for a writer.
// Every request runs inside one transaction.

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumeno::store {

// A failure of SQLite itself (disk full, corrupt file); answered as a 500.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Connection;

// A prepared statement with positional binding (1-based) and column reads
// (0-based). Texts are copied by SQLite, so temporaries may be bound. The
// compiled statement comes from the connection's cache and goes back to it,
// reset, when this object ends.
class Statement {
 public:
  Statement(Connection& connection, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind_null(int index);
  Statement& bind_blob(int index, const void* data, int size);

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  std::string text(int column) const;
  // The column's text without a copy; valid until the next step().
  std::string_view text_view(int column) const;
  std::int64_t integer(int column) const;
  bool is_null(int column) const;

 private:
  Connection& m_connection;
  sqlite3_stmt* m_stmt = nullptr;
  void* m_entry = nullptr;  // the connection's cache entry, when cached
};

class Connection {
 public:
  explicit Connection(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(std::string_view sql);
  std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(m_db); }
  int changes() const { return sqlite3_changes(m_db); }
  sqlite3* handle() const { return m_db; }
  [[noreturn]] void fail(std::string_view what) const;

 private:
  friend class Statement;
  // Statements are compiled once per connection and reused; a statement
  // still in use (the same SQL twice at once) is compiled afresh.
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  sqlite3_stmt* borrow(std::string_view sql, void*& entry);
  static void give_back(void* entry);

  sqlite3* m_db = nullptr;
  std::unordered_map<std::string, CachedStatement> m_cache;
};

// Rolls back unless commit() was called.
class Transaction {
 public:
  enum class Kind { Read, Write };
  Transaction(Connection& connection, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& m_connection;
  bool m_done = false;
};

class ConnectionQueue;

// A connection borrowed from the pool; returned when the lease ends.
class Lease {
 public:
  Lease(ConnectionQueue& queue, Connection* connection)
      : m_queue(&queue), m_connection(connection) {}
  Lease(Lease&& other) noexcept : m_queue(other.m_queue), m_connection(other.m_connection) {
    other.m_connection = nullptr;
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  Connection& operator*() const { return *m_connection; }
  Connection* operator->() const { return m_connection; }

 private:
  ConnectionQueue* m_queue;
  Connection* m_connection;
};

// Connections handed out in arrival order, so that no request starves
// behind later ones under load.
class ConnectionQueue {
 public:
  void add(Connection* connection) { m_free.push_back(connection); }
  Lease acquire();

 private:
  friend class Lease;
  void release(Connection* connection);

  struct Waiter {
    std::condition_variable handed_over;
    Connection* connection = nullptr;
  };
  std::vector<Connection*> m_free;
  std::deque<Waiter*> m_waiters;
  std::mutex m_mutex;
};

// One writer connection and a few reader connections. Writers queue for the
// writer alone and readers for their own pool, so neither waits behind the
// other's queue; in WAL mode readers see the last commit while a write runs.
class Pool {
 public:
  // Opens `readers` + 1 connections to `path`, creating the file and running
  // the migrations on the writer.
  Pool(const std::string& path, std::size_t readers);

  Lease acquire_reader() { return m_readers.acquire(); }
  Lease acquire_writer() { return m_writer.acquire(); }

  // Refreshes the query planner's statistics where they went stale (cheap
  // when nothing changed); run at start and now and then.
  void optimize();

 private:
  std::vector<std::unique_ptr<Connection>> m_connections;
  ConnectionQueue m_readers;
  ConnectionQueue m_writer;
};

// Brings the schema up to the newest version; each step runs in its own
// transaction and bumps PRAGMA user_version.
void migrate(Connection& connection);
int schema_version(Connection& connection);

// Escapes %, _ and \ for a LIKE pattern that uses ESCAPE '\'.
std::string escape_like(std::string_view text);
// A LIKE pattern (ESCAPE '\') matching texts that contain `text` literally.
std::string like_substring(std::string_view text);

}  // namespace lumeno::store
