#pragma once

// Database access for the task service: one interface, two back ends chosen
// at start.
//
// - SQLite (the default): one database file in WAL mode; one writer
//   connection that write transactions take in turn, and a small pool of
//   reader connections. Only the writer ever writes, so a write transaction
//   never waits on SQLite's own busy handler, and readers never wait for a
//   writer.
// - PostgreSQL: a pool of connections that reads and writes share; several
//   services may use one database at once. Round trips are what a request
//   waits for: a transaction's BEGIN travels with its first statement, and
//   a read's COMMIT is sent without waiting for its answer.
//
// The stores write one SQL text for both wherever the dialects agree: `?`
// and `?N` placeholders (the PostgreSQL driver numbers them), ids come back
// through `RETURNING id`, counts through `count(*) FILTER (WHERE …)`. Where
// the dialects differ a small function below gives each its own text.
// Every request runs inside one transaction, or, for a read split between
// threads, inside read transactions that share one snapshot (SharedRead).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::store {

// A failure of the database itself (disk full, corrupt file, a broken
// query); answered as a 500.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database cannot be reached now (its server is down or restarting);
// answered as a 503, and the pool reconnects by itself.
class UnavailableError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// A row that would break a uniqueness rule (two requests racing for one
// name); answered as a 409.
class ConflictError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

enum class Dialect { Sqlite, Postgres };

// Where the data lives.
struct DatabaseSettings {
  Dialect dialect = Dialect::Sqlite;
  // SQLite: the file's path. PostgreSQL: a libpq connection string or URI,
  // without a password (that comes from PGPASSWORD or a password file).
  std::string target;
  // SQLite: reader connections beside the one writer. PostgreSQL: all
  // connections.
  std::size_t connections = 4;
};

// Reads `--database` text: `sqlite:PATH`, `postgresql://…` / `postgres://…`
// or a `key=value` libpq connection string. A connection string that holds a
// password is refused (a command line is visible to every user of the
// machine). Throws std::invalid_argument with a message that never repeats
// a password.
DatabaseSettings parse_database(const std::string& text);
// The database for logs and errors: a PostgreSQL target without any
// password, whatever it held.
std::string describe(const DatabaseSettings& settings);

// One compiled statement of a back end; see Statement.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual void bind_text(int index, std::string_view text) = 0;
  virtual void bind_integer(int index, std::int64_t value) = 0;
  virtual void bind_null(int index) = 0;
  virtual void bind_blob(int index, const void* data, std::size_t size) = 0;
  virtual bool step() = 0;
  virtual std::string_view text(int column) const = 0;
  virtual std::int64_t integer(int column) const = 0;
  virtual bool is_null(int column) const = 0;
};

// Read: every statement sees one snapshot. Single: a read whose answer
// comes from one statement (the session's lookup aside), which needs no
// snapshot shared with another; a database server runs each of its
// statements on its own, without a transaction around them. Write: one
// writer at a time.
enum class TransactionKind { Read, Single, Write };

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Dialect dialect() const = 0;
  // Runs SQL text without parameters (may hold several statements).
  virtual void exec(std::string_view sql) = 0;
  // Rows changed by the last statement run.
  virtual int changes() const = 0;

  virtual void begin(TransactionKind kind) = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;

  // The statement for `sql`, from the connection's cache where possible;
  // given back (reset, bindings cleared) when the Statement ends.
  virtual Cursor* borrow(std::string_view sql) = 0;
  virtual void give_back(Cursor* cursor) noexcept = 0;

  // A connection whose link to its server broke; reconnect() opens it again
  // (throws UnavailableError while that fails). SQLite's never break.
  virtual bool broken() const { return false; }
  virtual void reconnect() {}
};

std::unique_ptr<Connection> open_sqlite(const std::string& path);
// Throws UnavailableError when the server cannot be reached.
std::unique_ptr<Connection> open_postgres(const std::string& conninfo);
// Whether a PostgreSQL server accepts connections (no sign-in needed).
bool ping_postgres(const std::string& conninfo);

// A prepared statement with positional binding (1-based) and column reads
// (0-based). Texts are copied, so temporaries may be bound.
class Statement {
 public:
  Statement(Connection& connection, std::string_view sql)
      : m_connection(connection), m_cursor(connection.borrow(sql)) {}
  ~Statement() { m_connection.give_back(m_cursor); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text) {
    m_cursor->bind_text(index, text);
    return *this;
  }
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value) {
    m_cursor->bind_integer(index, value);
    return *this;
  }
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind_null(int index) {
    m_cursor->bind_null(index);
    return *this;
  }
  Statement& bind_blob(int index, const void* data, std::size_t size) {
    m_cursor->bind_blob(index, data, size);
    return *this;
  }

  // Advances to the next row; false when the statement is done.
  bool step() { return m_cursor->step(); }
  // Runs a statement that returns no rows.
  void run() {
    while (step()) {
    }
  }
  // Runs an INSERT that ends in `RETURNING id`: the new row's id, or
  // nullopt when no row was inserted (ON CONFLICT DO NOTHING).
  std::optional<std::int64_t> insert_returning_id() {
    if (!step()) return std::nullopt;
    std::int64_t id = integer(0);
    run();
    return id;
  }

  std::string text(int column) const { return std::string(m_cursor->text(column)); }
  // The column's text without a copy; valid until the next step().
  std::string_view text_view(int column) const { return m_cursor->text(column); }
  std::int64_t integer(int column) const { return m_cursor->integer(column); }
  bool is_null(int column) const { return m_cursor->is_null(column); }

 private:
  Connection& m_connection;
  Cursor* m_cursor;
};

// Rolls back unless commit() was called.
class Transaction {
 public:
  using Kind = TransactionKind;
  Transaction(Connection& connection, Kind kind) : m_connection(connection) {
    m_connection.begin(kind);
  }
  ~Transaction() {
    if (!m_done) m_connection.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    m_done = true;
    m_connection.commit();
  }

 private:
  Connection& m_connection;
  bool m_done = false;
};

class ConnectionQueue;

// A connection borrowed from the pool; returned when the lease ends.
class Lease {
 public:
  Lease(ConnectionQueue& queue, Connection* connection, bool counted)
      : m_queue(&queue), m_connection(connection), m_counted(counted) {}
  Lease(Lease&& other) noexcept
      : m_queue(other.m_queue), m_connection(other.m_connection), m_counted(other.m_counted) {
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
  bool m_counted;  // against the queue's limit (see ConnectionQueue)
};

// Connections handed out in arrival order, so that no request starves
// behind later ones under load.
class ConnectionQueue {
 public:
  void add(Connection* connection) { m_free.push_back(connection); }
  // At most `most` connections out through acquire() at once.
  void limit(std::size_t most) { m_limit = most; }
  Lease acquire();
  // A free connection when one is free and nobody waits, beyond the limit;
  // never waits itself.
  std::optional<Lease> try_acquire();

 private:
  friend class Lease;
  void release(Connection* connection, bool counted);

  struct Waiter {
    std::condition_variable handed_over;
    Connection* connection = nullptr;
  };
  std::vector<Connection*> m_free;
  std::deque<Waiter*> m_waiters;
  std::size_t m_limit = SIZE_MAX;
  std::size_t m_counted = 0;  // out through acquire()
  std::mutex m_mutex;
};

// Read transactions on one or more reader connections that all see the
// same data, for a read that splits its work between threads.
class SharedRead {
 public:
  std::size_t size() const { return m_leases.size(); }
  Connection& operator[](std::size_t i) const { return *m_leases[i]; }
  // Ends every transaction; without it they are rolled back.
  void commit();

 private:
  friend class Pool;
  std::vector<Lease> m_leases;
  std::vector<std::unique_ptr<Transaction>> m_transactions;  // beside m_leases
};

// The connections of one database. SQLite: writers queue for the one
// writer and readers for their own pool, so neither waits behind the
// other's queue; in WAL mode readers see the last commit while a write
// runs. PostgreSQL: reads and writes share one pool; a connection found
// broken is opened again when next taken (503 while that fails).
class Pool {
 public:
  // Opens the connections and runs the migrations. Throws DatabaseError
  // (UnavailableError when a database server cannot be reached).
  explicit Pool(const DatabaseSettings& settings);
  ~Pool();

  Dialect dialect() const { return m_settings.dialect; }
  Lease acquire_reader();
  Lease acquire_writer();
  // Runs `job` on the writer connection and returns when it has run; what
  // it throws is thrown here. SQLite: the writes that queue meanwhile are
  // run one after the other by the thread that holds the writer, instead
  // of each being handed the writer in turn: on a busy machine a thread
  // woken for it is scheduled only milliseconds later, and every write
  // queued behind would wait for each of those hand-overs.
  void run_write(const std::function<void(Connection&)>& job);
  // Up to `most` reader connections in read transactions that see one
  // snapshot. SQLite: the first reader is waited for as usual; the others
  // are taken only when idle, and only while the writer is idle too: their
  // transactions begin while this service's one writer is held, so that no
  // commit lands between them. Otherwise, and on PostgreSQL (each
  // connection has a snapshot of its own), there is one.
  SharedRead shared_read(std::size_t most);

  // Refreshes the query planner's statistics where they went stale (cheap
  // when nothing changed); run at start and now and then.
  void optimize();
  // Whether the database answers (a PostgreSQL server accepting
  // connections; a SQLite file is always there). The server is asked at
  // most once a second, by one caller at a time; the others get the last
  // answer, so a flood of health checks costs the database nothing.
  bool reachable();

 private:
  Lease checked(Lease lease);

  std::mutex m_ping_mutex;
  std::int64_t m_pinged_at = -1000000;  // steady milliseconds
  bool m_ping_ok = true;
  bool m_pinging = false;

  struct WriteJob {
    const std::function<void(Connection&)>* job = nullptr;
    std::exception_ptr error;
    bool done = false;
    bool leads = false;  // handed the running of the queue
    std::condition_variable woken;
  };
  std::mutex m_write_mutex;
  std::deque<WriteJob*> m_write_jobs;
  bool m_write_led = false;  // a thread runs the queue

  DatabaseSettings m_settings;
  std::vector<std::unique_ptr<Connection>> m_connections;
  ConnectionQueue m_readers;
  ConnectionQueue m_writer;  // SQLite only
};

// Brings the schema up to the newest version of the connection's dialect;
// each step runs in its own transaction and records the version reached.
// Then fills in what the rows keep for the lists where it is missing.
void migrate(Connection& connection);
int schema_version(Connection& connection);

// Escapes %, _ and \ for a LIKE pattern that uses ESCAPE '\'.
std::string escape_like(std::string_view text);
// A LIKE pattern (ESCAPE '\') matching texts that contain `text` literally.
std::string like_substring(std::string_view text);

// Where the dialects differ.
namespace sql {
// A LIKE that ignores the letter case of ASCII letters.
const char* like_any_case(Dialect dialect);
// True (a positive number) when `needle` occurs in `haystack`.
std::string position(Dialect dialect, const std::string& haystack, const std::string& needle);
// Appended to a SELECT inside a write transaction that reads rows it is
// about to change, so that two services cannot both act on the same old
// row. SQLite writes are serial already.
const char* for_update(Dialect dialect);
// Makes the calling write transaction the only one counting in `table`
// until it ends (a table lock on PostgreSQL; SQLite writes are serial).
void lock_for_counting(Connection& connection, const std::string& table);
}  // namespace sql

}  // namespace lumeno::store
