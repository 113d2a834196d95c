#include <array>
#include <vector>

#include "model/focus.h"
#include "store/database.h"
#include "store/task_store.h"

namespace lumeno::store {
namespace {

constexpr std::string_view kFirstSchema = R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  nickname TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE sessions (
  token_hash BLOB PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE TABLE login_logs (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  nickname TEXT NOT NULL,
  login_type TEXT NOT NULL,
  login_ip TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX login_logs_by_user ON login_logs(user_id, id);
CREATE TABLE suggestions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE tasks (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  status TEXT NOT NULL,
  priority TEXT NOT NULL DEFAULT '',
  end_time TEXT NOT NULL DEFAULT '',
  optime TEXT NOT NULL DEFAULT '',
  memo TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '',
  types TEXT NOT NULL DEFAULT '',
  delay TEXT NOT NULL DEFAULT '',
  is_repeat TEXT NOT NULL DEFAULT '0',
  repeat_type TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  finished_at TEXT
);
CREATE INDEX tasks_by_status ON tasks(user_id, status, id);
CREATE INDEX tasks_by_created ON tasks(user_id, created_at);
CREATE INDEX tasks_by_finished ON tasks(user_id, finished_at) WHERE finished_at IS NOT NULL;
CREATE TABLE tags (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (user_id, name)
);
CREATE TABLE categories (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (user_id, name)
);
CREATE TABLE habits (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX habits_by_user ON habits(user_id, id);
CREATE TABLE clocks (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  duration TEXT NOT NULL,
  mode TEXT NOT NULL,
  sid TEXT NOT NULL,
  begin_time TEXT NOT NULL,
  end_time TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX clocks_by_begin ON clocks(user_id, begin_time);
CREATE TABLE okrs (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  okr_type INTEGER NOT NULL,
  okr_list TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX okrs_by_user ON okrs(user_id, id);
CREATE TABLE sentences (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  author TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX sentences_by_user ON sentences(user_id, id);
)sql";

// Sign-in attempts and registrations are counted in the database, so that
// every service on it counts them together.
constexpr std::string_view kLimitTables = R"sql(
CREATE TABLE login_attempts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account TEXT NOT NULL,
  address TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX login_attempts_by_account ON login_attempts(account, at);
CREATE INDEX login_attempts_by_address ON login_attempts(address, at);
CREATE INDEX login_attempts_by_time ON login_attempts(at);
CREATE TABLE registrations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  address TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX registrations_by_address ON registrations(address, at);
CREATE INDEX registrations_by_time ON registrations(at);
)sql";

// How many tasks each user has in each status, kept in step by triggers in
// the writing transaction: SQLite counts an index range entry by entry, and
// a list's page comes with its total, which for a user with thousands of
// open tasks cost more than reading the page itself.
constexpr std::string_view kTaskCounts = R"sql(
CREATE TABLE task_counts (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  status TEXT NOT NULL,
  tasks INTEGER NOT NULL,
  PRIMARY KEY (user_id, status)
) WITHOUT ROWID;
CREATE TRIGGER task_counts_insert AFTER INSERT ON tasks BEGIN
  INSERT INTO task_counts (user_id, status, tasks) VALUES (new.user_id, new.status, 1)
    ON CONFLICT (user_id, status) DO UPDATE SET tasks = tasks + 1;
END;
CREATE TRIGGER task_counts_delete AFTER DELETE ON tasks BEGIN
  UPDATE task_counts SET tasks = tasks - 1 WHERE user_id = old.user_id AND status = old.status;
END;
CREATE TRIGGER task_counts_update AFTER UPDATE OF user_id, status ON tasks
WHEN old.user_id IS NOT new.user_id OR old.status IS NOT new.status BEGIN
  UPDATE task_counts SET tasks = tasks - 1 WHERE user_id = old.user_id AND status = old.status;
  INSERT INTO task_counts (user_id, status, tasks) VALUES (new.user_id, new.status, 1)
    ON CONFLICT (user_id, status) DO UPDATE SET tasks = tasks + 1;
END;
INSERT INTO task_counts (user_id, status, tasks)
  SELECT user_id, status, count(*) FROM tasks GROUP BY user_id, status;
)sql";

// Ids are never handed out twice: a deleted task's id must not come back as
// another task, or a stale reference (a pinned id, an open page) would reach
// it. Every table with an id is rebuilt with AUTOINCREMENT, keeping its rows
// and indexes.
void use_autoincrement(Connection& db) {
  struct Table {
    std::string name, sql;
    std::vector<std::string> indexes;
  };
  std::vector<Table> tables;
  {
    Statement rows(db,
                   "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND "
                   "sql LIKE '%id INTEGER PRIMARY KEY,%' AND sql NOT LIKE '%AUTOINCREMENT%'");
    while (rows.step()) tables.push_back({rows.text(0), rows.text(1), {}});
  }
  for (auto& table : tables) {
    Statement indexes(db,
                      "SELECT sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ? AND "
                      "sql IS NOT NULL");
    indexes.bind(1, table.name);
    while (indexes.step()) table.indexes.push_back(indexes.text(0));
  }
  for (const auto& table : tables) {
    std::string sql = table.sql;
    sql.replace(sql.find("id INTEGER PRIMARY KEY,"), 23, "id INTEGER PRIMARY KEY AUTOINCREMENT,");
    sql.replace(sql.find(table.name), table.name.size(), table.name + "_rebuilt");
    db.exec(sql);
    db.exec("INSERT INTO " + table.name + "_rebuilt SELECT * FROM " + table.name);
    db.exec("DROP TABLE " + table.name);
    db.exec("ALTER TABLE " + table.name + "_rebuilt RENAME TO " + table.name);
    for (const auto& index : table.indexes) db.exec(index);
  }
}

// Focus time is counted from the record's duration text where it says it;
// the seconds are kept with the record so that the figures are one sum.
void count_focus_seconds(Connection& db) {
  db.exec("ALTER TABLE clocks ADD COLUMN seconds INTEGER NOT NULL DEFAULT 0");
  Statement rows(db, "SELECT id, duration, begin_time, end_time FROM clocks");
  while (rows.step())
    Statement(db, "UPDATE clocks SET seconds = ? WHERE id = ?")
        .bind(1, model::focus_seconds(rows.text_view(1), rows.text_view(2), rows.text_view(3)))
        .bind(2, rows.integer(0))
        .run();
}

// Substring search through an index: a trigram full-text table over the
// texts a search reads (names, notes, tags), holding no copy of them (its
// content is the tasks table), kept in step by triggers and built here for
// the tasks already stored. An update only touches it when one of those
// texts changed. Also the indexes the figures are counted from, each
// holding every column its query reads, so that no figure reads the wide
// rows: the user's tasks newest first, tasks by status and priority, tasks
// by status and day with their names, finished tasks by their finishing
// time with their status and name, and focus records by begin time with
// their seconds.
constexpr std::string_view kSearchAndFigures = R"sql(
CREATE VIRTUAL TABLE tasks_text USING fts5(
  name, memo, tags, content='tasks', content_rowid='id', tokenize='trigram'
);
CREATE TRIGGER tasks_text_insert AFTER INSERT ON tasks BEGIN
  INSERT INTO tasks_text (rowid, name, memo, tags) VALUES (new.id, new.name, new.memo, new.tags);
END;
CREATE TRIGGER tasks_text_delete AFTER DELETE ON tasks BEGIN
  INSERT INTO tasks_text (tasks_text, rowid, name, memo, tags)
    VALUES ('delete', old.id, old.name, old.memo, old.tags);
END;
CREATE TRIGGER tasks_text_update AFTER UPDATE OF name, memo, tags ON tasks
WHEN old.name IS NOT new.name OR old.memo IS NOT new.memo OR old.tags IS NOT new.tags BEGIN
  INSERT INTO tasks_text (tasks_text, rowid, name, memo, tags)
    VALUES ('delete', old.id, old.name, old.memo, old.tags);
  INSERT INTO tasks_text (rowid, name, memo, tags) VALUES (new.id, new.name, new.memo, new.tags);
END;
INSERT INTO tasks_text (tasks_text) VALUES ('rebuild');
CREATE INDEX tasks_by_user ON tasks(user_id);
CREATE INDEX tasks_by_priority ON tasks(user_id, status, priority);
DROP INDEX tasks_by_finished;
CREATE INDEX tasks_by_finished ON tasks(user_id, finished_at, status, name)
  WHERE finished_at IS NOT NULL;
CREATE INDEX tasks_by_day ON tasks(user_id, status, created_at, updated_at, name);
DROP INDEX clocks_by_begin;
CREATE INDEX clocks_by_begin ON clocks(user_id, begin_time, seconds);
)sql";

// Each task row keeps the JSON members of its record for the lists (see
// fill_listed_members, which writes them for the rows already stored). A
// row another program changes without them loses them, and is read whole
// until the next start fills it in again.
constexpr std::string_view kListedMembers = R"sql(
ALTER TABLE tasks ADD COLUMN listed TEXT;
CREATE INDEX tasks_unlisted ON tasks(id) WHERE listed IS NULL;
CREATE TRIGGER tasks_listed_stale AFTER UPDATE OF name, status, priority, end_time, optime, memo,
  tags, types, delay, is_repeat, repeat_type, created_at, updated_at, finished_at ON tasks
WHEN new.listed IS old.listed AND new.listed IS NOT NULL AND (
  old.name IS NOT new.name OR old.status IS NOT new.status OR old.priority IS NOT new.priority OR
  old.end_time IS NOT new.end_time OR old.optime IS NOT new.optime OR old.memo IS NOT new.memo OR
  old.tags IS NOT new.tags OR old.types IS NOT new.types OR old.delay IS NOT new.delay OR
  old.is_repeat IS NOT new.is_repeat OR old.repeat_type IS NOT new.repeat_type OR
  old.created_at IS NOT new.created_at OR old.updated_at IS NOT new.updated_at OR
  old.finished_at IS NOT new.finished_at) BEGIN
  UPDATE tasks SET listed = NULL WHERE id = new.id;
END;
)sql";

struct Migration {
  std::string_view sql;
  void (*step)(Connection&) = nullptr;  // runs after the SQL
};

// Each entry moves the schema up by one version. Never edit a released
// entry: add a new one.
const std::array<Migration, 7> kMigrations = {{
    {kFirstSchema},
    {"", use_autoincrement},
    {"", count_focus_seconds},
    {kSearchAndFigures},
    {kLimitTables},
    {kTaskCounts},
    {kListedMembers},
}};

// PostgreSQL: the same tables in its dialect. Ids come from identity
// columns (a sequence never hands out an id twice); texts that lists sort
// by compare byte by byte, as in SQLite.
constexpr std::string_view kPostgresFirstSchema = R"sql(
CREATE TABLE users (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  nickname TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE sessions (
  token_hash BYTEA PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE TABLE login_logs (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  nickname TEXT NOT NULL,
  login_type TEXT NOT NULL,
  login_ip TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX login_logs_by_user ON login_logs(user_id, id);
CREATE TABLE suggestions (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE tasks (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  status TEXT COLLATE "C" NOT NULL,
  priority TEXT COLLATE "C" NOT NULL DEFAULT '',
  end_time TEXT NOT NULL DEFAULT '',
  optime TEXT NOT NULL DEFAULT '',
  memo TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '',
  types TEXT NOT NULL DEFAULT '',
  delay TEXT NOT NULL DEFAULT '',
  is_repeat TEXT NOT NULL DEFAULT '0',
  repeat_type TEXT NOT NULL DEFAULT '',
  created_at TEXT COLLATE "C" NOT NULL,
  updated_at TEXT COLLATE "C" NOT NULL,
  finished_at TEXT COLLATE "C"
);
CREATE INDEX tasks_by_status ON tasks(user_id, status, id);
CREATE INDEX tasks_by_created ON tasks(user_id, created_at);
CREATE INDEX tasks_by_finished ON tasks(user_id, finished_at) WHERE finished_at IS NOT NULL;
CREATE TABLE tags (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (user_id, name)
);
CREATE TABLE categories (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (user_id, name)
);
CREATE TABLE habits (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX habits_by_user ON habits(user_id, id);
CREATE TABLE clocks (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  duration TEXT NOT NULL,
  mode TEXT NOT NULL,
  sid TEXT NOT NULL,
  begin_time TEXT COLLATE "C" NOT NULL,
  end_time TEXT NOT NULL,
  created_at TEXT NOT NULL,
  seconds BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX clocks_by_begin ON clocks(user_id, begin_time);
CREATE TABLE okrs (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  okr_type INTEGER NOT NULL,
  okr_list TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX okrs_by_user ON okrs(user_id, id);
CREATE TABLE sentences (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  author TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX sentences_by_user ON sentences(user_id, id);
CREATE TABLE login_attempts (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  account TEXT NOT NULL,
  address TEXT NOT NULL,
  at BIGINT NOT NULL
);
CREATE INDEX login_attempts_by_account ON login_attempts(account, at);
CREATE INDEX login_attempts_by_address ON login_attempts(address, at);
CREATE INDEX login_attempts_by_time ON login_attempts(at);
CREATE TABLE registrations (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  address TEXT NOT NULL,
  at BIGINT NOT NULL
);
CREATE INDEX registrations_by_address ON registrations(address, at);
CREATE INDEX registrations_by_time ON registrations(at);
)sql";

// The indexes the figures and the search are read from, as on SQLite: the
// user's tasks newest first, tasks by status and priority, tasks by status
// and day with their names, finished tasks with their status and name, and
// focus records by begin time with their seconds, so that no figure reads
// the wide rows.
constexpr std::string_view kPostgresFigureIndexes = R"sql(
CREATE INDEX tasks_by_user ON tasks(user_id, id);
CREATE INDEX tasks_by_priority ON tasks(user_id, status, priority);
DROP INDEX tasks_by_finished;
CREATE INDEX tasks_by_finished ON tasks(user_id, finished_at) INCLUDE (status, name)
  WHERE finished_at IS NOT NULL;
CREATE INDEX tasks_by_day ON tasks(user_id, status, created_at) INCLUDE (updated_at, name);
DROP INDEX clocks_by_begin;
CREATE INDEX clocks_by_begin ON clocks(user_id, begin_time) INCLUDE (seconds);
)sql";

// Each entry moves the PostgreSQL schema up by one version. Never edit a
// released entry: add a new one.
// Each task row keeps the JSON members of its record for the lists, as on
// SQLite; every writer of this database is one of the services.
constexpr std::string_view kPostgresListedMembers = R"sql(
ALTER TABLE tasks ADD COLUMN listed TEXT;
CREATE INDEX tasks_unlisted ON tasks(id) WHERE listed IS NULL;
)sql";

const std::array<std::string_view, 3> kPostgresMigrations = {{
    kPostgresFirstSchema,
    kPostgresFigureIndexes,
    kPostgresListedMembers,
}};

// Several services may start at once on one database: one of them
// migrates while the others wait (a lock held by the session).
constexpr const char* kMigrationLock = "SELECT pg_advisory_lock(7423019)";
constexpr const char* kMigrationUnlock = "SELECT pg_advisory_unlock(7423019)";

int postgres_version(Connection& connection) {
  Statement query(connection, "SELECT coalesce(max(version), 0) FROM lumeno_schema_version");
  query.step();
  return static_cast<int>(query.integer(0));
}

void migrate_postgres(Connection& connection) {
  connection.exec(kMigrationLock);
  struct Unlock {
    Connection& connection;
    ~Unlock() {
      try {
        connection.exec(kMigrationUnlock);
      } catch (...) {
        // The lock ends with the session anyway.
      }
    }
  } unlock{connection};
  connection.exec("CREATE TABLE IF NOT EXISTS lumeno_schema_version (version INTEGER NOT NULL)");
  int version = postgres_version(connection);
  if (version > static_cast<int>(kPostgresMigrations.size()))
    throw DatabaseError("the database was written by a newer lumeno-server (schema " +
                        std::to_string(version) + ")");
  for (auto i = static_cast<std::size_t>(version); i < kPostgresMigrations.size(); ++i) {
    Transaction transaction(connection, Transaction::Kind::Write);
    connection.exec(kPostgresMigrations[i]);
    connection.exec("DELETE FROM lumeno_schema_version");
    Statement(connection, "INSERT INTO lumeno_schema_version (version) VALUES (?)")
        .bind(1, static_cast<std::int64_t>(i + 1))
        .run();
    transaction.commit();
  }
  fill_listed_members(connection);
}

void migrate_sqlite(Connection& connection) {
  int version = schema_version(connection);
  if (version > static_cast<int>(kMigrations.size()))
    throw DatabaseError("the database was written by a newer lumeno-server (schema " +
                        std::to_string(version) + ")");
  if (version == static_cast<int>(kMigrations.size())) return;
  // Tables are rebuilt by some steps; the references between them are
  // checked once the step is done instead of on every statement.
  connection.exec("PRAGMA foreign_keys=OFF");
  for (auto i = static_cast<std::size_t>(version); i < kMigrations.size(); ++i) {
    Transaction transaction(connection, Transaction::Kind::Write);
    if (!kMigrations[i].sql.empty()) connection.exec(kMigrations[i].sql);
    if (kMigrations[i].step) kMigrations[i].step(connection);
    Statement check(connection, "PRAGMA foreign_key_check");
    if (check.step()) throw DatabaseError("a migration broke a reference between tables");
    connection.exec("PRAGMA user_version = " + std::to_string(i + 1));
    transaction.commit();
  }
  connection.exec("PRAGMA foreign_keys=ON");
}

}  // namespace

int schema_version(Connection& connection) {
  if (connection.dialect() == Dialect::Postgres) return postgres_version(connection);
  Statement query(connection, "PRAGMA user_version");
  query.step();
  return static_cast<int>(query.integer(0));
}

void migrate(Connection& connection) {
  if (connection.dialect() == Dialect::Postgres) return migrate_postgres(connection);
  migrate_sqlite(connection);
  fill_listed_members(connection);
}

}  // namespace lumeno::store
