#include <array>

#include "store/database.h"

namespace lumeno::store {
namespace {

// Each entry moves the schema up by one version. Never edit a released
// entry: add a new one.
constexpr std::array<std::string_view, 1> kMigrations = {
    R"sql(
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
)sql",
};

}  // namespace

int schema_version(Connection& connection) {
  Statement query(connection, "PRAGMA user_version");
  query.step();
  return static_cast<int>(query.integer(0));
}

void migrate(Connection& connection) {
  int version = schema_version(connection);
  if (version > static_cast<int>(kMigrations.size()))
    throw DatabaseError("the database was written by a newer lumeno-server (schema " +
                        std::to_string(version) + ")");
  for (auto i = static_cast<std::size_t>(version); i < kMigrations.size(); ++i) {
    Transaction transaction(connection, Transaction::Kind::Write);
    connection.exec(kMigrations[i]);
    connection.exec("PRAGMA user_version = " + std::to_string(i + 1));
    transaction.commit();
  }
}

}  // namespace lumeno::store
