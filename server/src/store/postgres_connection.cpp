// The PostgreSQL back end (libpq): a connection, its prepared statements and
// the translation of the stores' `?` placeholders.

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <memory>

#include "store/cursor_cache.h"
#include "store/database.h"

namespace lumeno::store {
namespace {

constexpr Oid kTextOid = 25;
constexpr Oid kByteaOid = 17;

// `?` and `?N` become `$N` (a bare `?` takes the number after the highest
// so far, as in SQLite); quoted texts and names are left alone.
std::string number_placeholders(std::string_view sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 16);
  int highest = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      std::size_t end = sql.find(c, i + 1);
      if (end == std::string_view::npos) end = sql.size() - 1;
      out.append(sql.substr(i, end - i + 1));
      i = end;
      continue;
    }
    if (c != '?') {
      out.push_back(c);
      continue;
    }
    std::size_t digits = i + 1;
    while (digits < sql.size() && sql[digits] >= '0' && sql[digits] <= '9') ++digits;
    int number = highest + 1;
    if (digits > i + 1) std::from_chars(sql.data() + i + 1, sql.data() + digits, number);
    highest = std::max(highest, number);
    out.push_back('$');
    out.append(std::to_string(number));
    i = digits - 1;
  }
  count = highest;
  return out;
}

bool unavailable_state(const char* sqlstate) {
  if (!sqlstate) return false;
  // Connection exceptions, and the server shutting down or starting up.
  return std::strncmp(sqlstate, "08", 2) == 0 || std::strcmp(sqlstate, "57P01") == 0 ||
         std::strcmp(sqlstate, "57P02") == 0 || std::strcmp(sqlstate, "57P03") == 0;
}

// Owns one PGresult.
struct Result {
  PGresult* result = nullptr;
  explicit Result(PGresult* r = nullptr) : result(r) {}
  ~Result() { PQclear(result); }
  Result(Result&& other) noexcept : result(other.result) { other.result = nullptr; }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  void reset(PGresult* r = nullptr) {
    PQclear(result);
    result = r;
  }
};

class PostgresConnection;

class PostgresCursor final : public Cursor {
 public:
  PostgresCursor(PostgresConnection& connection, std::string_view sql, std::string name)
      : m_connection(connection), m_name(std::move(name)) {
    m_sql = number_placeholders(sql, m_count);
    m_values.resize(static_cast<std::size_t>(m_count));
    m_bound.assign(static_cast<std::size_t>(m_count), false);
    m_null.assign(static_cast<std::size_t>(m_count), false);
    m_binary.assign(static_cast<std::size_t>(m_count), 0);
  }

  void bind_text(int index, std::string_view text) override {
    set(index).assign(text.data(), text.size());
  }
  void bind_integer(int index, std::int64_t value) override { set(index) = std::to_string(value); }
  void bind_null(int index) override {
    set(index);
    m_null[static_cast<std::size_t>(index - 1)] = true;
  }
  void bind_blob(int index, const void* data, std::size_t size) override {
    set(index).assign(static_cast<const char*>(data), size);
    m_binary[static_cast<std::size_t>(index - 1)] = 1;
  }
  bool step() override;
  std::string_view text(int column) const override {
    return std::string_view(PQgetvalue(m_result.result, m_row, column),
                            static_cast<std::size_t>(PQgetlength(m_result.result, m_row, column)));
  }
  std::int64_t integer(int column) const override {
    std::string_view value = text(column);
    std::int64_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
  }
  bool is_null(int column) const override {
    return PQgetisnull(m_result.result, m_row, column) != 0;
  }

  void reset() {
    m_result.reset();
    m_executed = false;
    m_row = -1;
    m_bound.assign(m_bound.size(), false);
    m_null.assign(m_null.size(), false);
    m_binary.assign(m_binary.size(), 0);
  }
  bool cached() const { return !m_name.empty(); }
  // The server forgot the statement (its session ended).
  void unprepare() { m_prepared = false; }
  bool in_use = false;

 private:
  std::string& set(int index) {
    if (index < 1 || index > m_count)
      throw DatabaseError("postgresql bind: no parameter " + std::to_string(index));
    auto i = static_cast<std::size_t>(index - 1);
    m_bound[i] = true;
    m_null[i] = false;
    m_binary[i] = 0;
    return m_values[i];
  }
  void execute();

  PostgresConnection& m_connection;
  std::string m_name;  // empty: run unnamed, never cached
  std::string m_sql;
  int m_count = 0;
  bool m_prepared = false;
  std::vector<std::string> m_values;
  std::vector<bool> m_bound, m_null;
  std::vector<int> m_binary;
  Result m_result;
  bool m_executed = false;
  int m_row = -1;
};

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(std::string conninfo) : m_conninfo(std::move(conninfo)) { connect(); }
  ~PostgresConnection() override {
    m_cache.clear();
    PQfinish(m_conn);
  }

  Dialect dialect() const override { return Dialect::Postgres; }
  void exec(std::string_view sql) override {
    settle();
    if (!m_begin.empty()) {
      // Sent alone: the text may hold several statements, which a pipeline
      // does not take.
      std::string begin = std::move(m_begin);
      m_begin.clear();
      first_use([&] { plain_exec(begin, "begin"); });
    }
    m_first_use = false;
    plain_exec(sql, "exec");
  }
  int changes() const override { return m_changes; }
  // BEGIN is not sent on its own: it goes with the transaction's first
  // statement, in one round trip (see exchange()). A single read sends
  // neither BEGIN nor COMMIT: its statements run on their own.
  void begin(TransactionKind kind) override {
    settle();
    m_first_use = true;
    m_read_only = kind != TransactionKind::Write;
    m_autocommit = kind == TransactionKind::Single;
    // A read sees one snapshot throughout (the figures of a summary agree).
    m_begin = kind == TransactionKind::Read    ? "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"
              : kind == TransactionKind::Write ? "BEGIN"
                                               : "";
  }
  void commit() override {
    m_first_use = false;
    if (m_autocommit || !m_begin.empty()) {  // nothing to end
      m_begin.clear();
      return;
    }
    if (!m_read_only) {
      plain_exec("COMMIT", "commit");
      return;
    }
    // A read changed nothing, so its COMMIT is not waited for: the answer is
    // read when the connection is next used, and the request goes on now.
    if (PQenterPipelineMode(m_conn) &&
        PQsendQueryParams(m_conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        PQpipelineSync(m_conn)) {
      m_commit_sent = true;
      return;
    }
    settle();
    check(nullptr, "commit");
  }
  void rollback() noexcept override {
    m_first_use = false;
    if (m_autocommit || !m_begin.empty()) {
      m_begin.clear();
      return;
    }
    if (broken()) return;
    try {
      settle();
    } catch (...) {  // out of memory: the ROLLBACK below still ends it
    }
    PQclear(PQexec(m_conn, "ROLLBACK"));
  }
  // Sends the query that `send` queues — behind the transaction's BEGIN when
  // that is still to be sent — and returns its result; throws the first
  // error of the round trip. `send` returns how many commands it queued (0
  // on failure).
  template <class Send>
  PGresult* exchange(Send&& send) {
    settle();
    if (!m_first_use) return pipeline(nullptr, send);
    m_first_use = false;
    // Taken first: once anything was sent, a failure ends in a ROLLBACK.
    std::string begin = std::move(m_begin);
    m_begin.clear();
    PGresult* result = nullptr;
    first_use([&] { result = pipeline(begin.empty() ? nullptr : begin.c_str(), send); });
    return result;
  }
  Cursor* borrow(std::string_view sql) override;
  void give_back(Cursor* cursor) noexcept override;
  bool broken() const override { return PQstatus(m_conn) != CONNECTION_OK; }
  void reconnect() override {
    // Prepared statements end with their session; the cursors stay (one may
    // be running its first statement again, see first_use()).
    m_cache.for_each([](PostgresCursor& cursor) { cursor.unprepare(); });
    m_commit_sent = false;
    PQfinish(m_conn);
    m_conn = nullptr;
    connect();
  }

  PGconn* handle() const { return m_conn; }
  void set_changes(int changes) { m_changes = changes; }

  // Throws the error a failed result stands for.
  void check(PGresult* result, std::string_view what) const {
    ExecStatusType status = PQresultStatus(result);
    if (result && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) return;
    const char* sqlstate = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    message = "postgresql " + std::string(what) + ": " + message;
    if (broken() || unavailable_state(sqlstate)) throw UnavailableError(message);
    if (sqlstate && std::strcmp(sqlstate, "23505") == 0) throw ConflictError(message);
    throw DatabaseError(message);
  }

 private:
  void connect();
  void plain_exec(std::string_view sql, std::string_view what) {
    Result result(PQexec(m_conn, std::string(sql).c_str()));
    check(result.result, what);
  }
  // Runs the first exchange of a transaction: a connection that sat idle
  // while the server restarted fails on its first use; nothing of the
  // transaction was done yet, so it is opened again once and tried again.
  template <class Work>
  void first_use(Work&& work) {
    try {
      work();
    } catch (const UnavailableError&) {
      reconnect();
      work();
    }
  }
  template <class Send>
  PGresult* pipeline(const char* begin, Send& send);
  std::vector<Result> collect();
  // Reads the answer to a read's COMMIT sent earlier. A read changed
  // nothing, so a failure loses nothing: a connection that broke is opened
  // again on its next use, and one left inside the transaction ends it.
  void settle() {
    if (!m_commit_sent) return;
    m_commit_sent = false;
    auto results = collect();
    bool ended = !results.empty();
    for (auto& result : results)
      if (PQresultStatus(result.result) != PGRES_COMMAND_OK) ended = false;
    if (!ended && !broken()) PQclear(PQexec(m_conn, "ROLLBACK"));
  }

  std::string m_conninfo;
  PGconn* m_conn = nullptr;
  std::string m_begin;       // the transaction's BEGIN while not sent yet
  bool m_first_use = false;  // nothing of the transaction was sent yet
  bool m_read_only = false;
  bool m_autocommit = false;  // a single read: no transaction around it
  bool m_commit_sent = false;
  int m_changes = 0;
  std::uint64_t m_names = 0;
  CursorCache<PostgresCursor> m_cache;
};

void PostgresConnection::connect() {
  // Ours first: what the connection string says wins over them.
  const char* keys[] = {"connect_timeout", "application_name", "client_encoding", "dbname",
                        nullptr};
  const char* values[] = {"5", "lumeno-server", "UTF8", m_conninfo.c_str(), nullptr};
  m_conn = PQconnectdbParams(keys, values, 1);
  if (!m_conn) throw UnavailableError("postgresql: out of memory");
  // Notices ("already exists, skipping") are not errors; stay quiet.
  PQsetNoticeProcessor(
      m_conn, [](void*, const char*) {}, nullptr);
  if (PQstatus(m_conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(m_conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    PQfinish(m_conn);
    m_conn = nullptr;
    throw UnavailableError("cannot connect: " + message);
  }
}

// Everything queued goes in one round trip, closed by a sync point.
template <class Send>
PGresult* PostgresConnection::pipeline(const char* begin, Send& send) {
  bool entered = PQenterPipelineMode(m_conn) != 0;
  bool queued =
      entered &&
      (!begin || PQsendQueryParams(m_conn, begin, 0, nullptr, nullptr, nullptr, nullptr, 0)) &&
      send(m_conn) > 0;
  // Closed even when queueing failed half way, so that what was queued is
  // answered and the connection leaves pipeline mode.
  bool synced = entered && PQpipelineSync(m_conn);
  auto results = collect();
  if (!queued || !synced) check(nullptr, "send");
  if (results.empty()) check(nullptr, "query");
  // The first error stands; the commands after it were skipped.
  for (auto& result : results)
    if (PQresultStatus(result.result) != PGRES_COMMAND_OK &&
        PQresultStatus(result.result) != PGRES_TUPLES_OK)
      check(result.result, begin && &result == &results.front() ? "begin" : "query");
  PGresult* last = results.back().result;
  results.back().result = nullptr;
  return last;
}

// The results of the commands queued since the pipeline began, up to its
// sync point; leaves pipeline mode. On a broken connection, what came.
std::vector<Result> PostgresConnection::collect() {
  std::vector<Result> results;
  if (PQpipelineStatus(m_conn) == PQ_PIPELINE_OFF) return results;
  for (;;) {
    PGresult* result = PQgetResult(m_conn);
    if (!result) {
      // The end of one command's results, or a connection that broke.
      if (broken()) break;
      continue;
    }
    if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
      PQclear(result);
      break;
    }
    results.emplace_back(result);
  }
  PQexitPipelineMode(m_conn);
  return results;
}

Cursor* PostgresConnection::borrow(std::string_view sql) {
  return m_cache.borrow(sql, [&](bool keep) {
    return std::make_unique<PostgresCursor>(
        *this, sql, keep ? "lumeno_" + std::to_string(++m_names) : std::string());
  });
}

void PostgresConnection::give_back(Cursor* cursor) noexcept {
  auto* own = static_cast<PostgresCursor*>(cursor);
  if (!own->cached()) {
    delete own;
    return;
  }
  own->reset();
  own->in_use = false;
}

void PostgresCursor::execute() {
  std::vector<const char*> values(static_cast<std::size_t>(m_count), nullptr);
  std::vector<int> lengths(static_cast<std::size_t>(m_count), 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!m_bound[i] || m_null[i]) continue;
    values[i] = m_values[i].data();
    lengths[i] = static_cast<int>(m_values[i].size());
  }
  // Types: the server infers them from the SQL, but a blob is bytea and a
  // number left out of the text (an unused filter) still needs one.
  std::vector<Oid> types(static_cast<std::size_t>(m_count), 0);
  for (std::size_t i = 0; i < types.size(); ++i)
    types[i] = m_binary[i] ? kByteaOid : (m_bound[i] ? 0 : kTextOid);
  m_result.reset(m_connection.exchange([&](PGconn* conn) {
    if (m_name.empty())
      return PQsendQueryParams(conn, m_sql.c_str(), m_count, types.data(), values.data(),
                               lengths.data(), m_binary.data(), 0);
    int queued = 0;
    if (!m_prepared) {
      if (!PQsendPrepare(conn, m_name.c_str(), m_sql.c_str(), m_count, types.data())) return 0;
      ++queued;
    }
    if (!PQsendQueryPrepared(conn, m_name.c_str(), m_count, values.data(), lengths.data(),
                             m_binary.data(), 0))
      return 0;
    return queued + 1;
  }));
  m_prepared = !m_name.empty();
  const char* tuples = PQcmdTuples(m_result.result);
  m_connection.set_changes(tuples && *tuples ? std::atoi(tuples) : 0);
  m_executed = true;
  m_row = -1;
}

bool PostgresCursor::step() {
  if (!m_executed) execute();
  if (m_row + 1 >= PQntuples(m_result.result)) return false;
  ++m_row;
  return true;
}

}  // namespace

std::unique_ptr<Connection> open_postgres(const std::string& conninfo) {
  return std::make_unique<PostgresConnection>(conninfo);
}

bool ping_postgres(const std::string& conninfo) {
  const char* keys[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {"2", conninfo.c_str(), nullptr};
  return PQpingParams(keys, values, 1) == PQPING_OK;
}

}  // namespace lumeno::store
