#include "store/task_store.h"

#include <algorithm>
#include <numeric>

#include "model/task_codes.h"

namespace lumeno::store {
namespace {

using model::StatusGroup;

constexpr const char* kRecordColumns =
    "id, name, status, priority, end_time, optime, memo, tags, types, delay, is_repeat, "
    "repeat_type, created_at, updated_at, finished_at";
// What lists read of a row: the id and the record's members after it, kept
// with the row by every write of ours (see listed_members).
constexpr const char* kListedColumns = "id, listed";
constexpr int kListedColumnCount = 2;

model::TaskRecordView record_view(const Statement& row) {
  model::TaskRecordView view;
  view.id = row.integer(0);
  for (int i = 0; i < 13; ++i) view.texts[static_cast<std::size_t>(i)] = row.text_view(i + 1);
  if (!row.is_null(14)) view.finished_at = row.text_view(14);
  return view;
}

// The members text a row keeps for the lists.
std::string listed_members(const model::Task& t, std::string_view created_at,
                           std::string_view updated_at,
                           std::optional<std::string_view> finished_at) {
  model::TaskRecordView view;
  view.texts = {t.name,  t.status, t.priority,  t.end_time,    t.optime,   t.memo,    t.tags,
                t.types, t.delay,  t.is_repeat, t.repeat_type, created_at, updated_at};
  view.finished_at = finished_at;
  std::string out;
  model::append_task_members_json(out, view);
  return out;
}

// Rows of kListedColumns of `tasks`' user as a JSON array; `each` is called
// on each row before it is written. A row without its members text (written
// by another program since the service started) is read whole from its
// columns, and left out if it has gone meanwhile.
template <class Each>
std::string array_json(Statement& rows, TaskStore& tasks, Each&& each) {
  std::string out;
  out.reserve(64 * 1024);  // room for a page of 100 and the envelope around it
  out.push_back('[');
  while (rows.step()) {
    each();
    const std::int64_t id = rows.integer(0);
    const std::string_view members = rows.text_view(1);  // empty when missing
    std::optional<std::string> whole;
    if (members.empty() && !(whole = tasks.record_json(id))) continue;
    if (out.size() > 1) out.push_back(',');
    if (whole)
      out.append(*whole);
    else
      model::append_task_json(out, id, members);
  }
  out.push_back(']');
  return out;
}

const char* day_column(TaskDay day) {
  switch (day) {
    case TaskDay::Created:
      return "created_at";
    case TaskDay::Updated:
      return "updated_at";
    case TaskDay::Finished:
      return "finished_at";
  }
  return "created_at";
}

// Characters, not bytes, of UTF-8 text.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// The number of the user's (?1) tasks in one status (?2). SQLite keeps them
// counted in task_counts, in step with every write; PostgreSQL counts them
// from its index.
std::string status_count_sql(Dialect dialect) {
  return dialect == Dialect::Sqlite
             ? "coalesce((SELECT tasks FROM task_counts WHERE user_id = ?1 AND status = ?2), 0)"
             : "(SELECT count(*) FROM tasks WHERE user_id = ?1 AND status = ?2)";
}

std::string in_group(StatusGroup group) {
  return "status IN (" + model::status_sql_list(group) + ")";
}

void bind_optional(Statement& statement, int index, std::optional<std::string_view> text) {
  if (text)
    statement.bind(index, *text);
  else
    statement.bind_null(index);
}

}  // namespace

std::int64_t TaskStore::insert(const model::Task& task, const std::string& now) {
  return insert_row(task, now).first;
}

std::string TaskStore::insert_json(const model::Task& task, const std::string& now) {
  auto [id, members] = insert_row(task, now);
  std::string text;
  model::append_task_json(text, id, members);
  return text;
}

std::pair<std::int64_t, std::string> TaskStore::insert_row(const model::Task& t,
                                                           const std::string& now) {
  // A task inserted done is finished now.
  std::optional<std::string_view> finished;
  if (model::is_done(t.status)) finished = now;
  std::string members = listed_members(t, now, now, finished);
  Statement insert(m_db,
                   "INSERT INTO tasks (user_id, name, status, priority, end_time, optime, memo, "
                   "tags, types, delay, is_repeat, repeat_type, created_at, updated_at, "
                   "finished_at, listed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                   "RETURNING id");
  insert.bind(1, m_user)
      .bind(2, t.name)
      .bind(3, t.status)
      .bind(4, t.priority)
      .bind(5, t.end_time)
      .bind(6, t.optime)
      .bind(7, t.memo)
      .bind(8, t.tags)
      .bind(9, t.types)
      .bind(10, t.delay)
      .bind(11, t.is_repeat)
      .bind(12, t.repeat_type)
      .bind(13, now)
      .bind(14, now);
  bind_optional(insert, 15, finished);
  insert.bind(16, members);
  auto id = insert.insert_returning_id();
  if (!id) throw std::runtime_error("the insert answered no row");
  return {*id, std::move(members)};
}

std::optional<StoredTask> TaskStore::find_for_change(std::int64_t id) {
  Statement query(m_db, std::string("SELECT name, status, priority, end_time, optime, memo, tags, "
                                    "types, delay, is_repeat, repeat_type, created_at, "
                                    "finished_at FROM tasks WHERE id = ? AND user_id = ?") +
                            sql::for_update(m_db.dialect()));
  query.bind(1, id).bind(2, m_user);
  if (!query.step()) return std::nullopt;
  StoredTask stored{model::Task{query.text(0), query.text(1), query.text(2), query.text(3),
                                query.text(4), query.text(5), query.text(6), query.text(7),
                                query.text(8), query.text(9), query.text(10)},
                    query.text(11), std::nullopt};
  if (!query.is_null(12)) stored.finished_at = query.text(12);
  return stored;
}

void TaskStore::update(std::int64_t id, const StoredTask& before, const model::Task& t,
                       const std::string& now) {
  // The finishing time: kept while done, set on becoming done, cleared on leaving.
  std::optional<std::string_view> finished;
  if (model::is_done(t.status) && !model::is_done(before.task.status))
    finished = now;
  else if (model::is_done(t.status) && before.finished_at)
    finished = *before.finished_at;
  std::string members = listed_members(t, before.created_at, now, finished);
  Statement update(m_db,
                   "UPDATE tasks SET name = ?1, status = ?2, priority = ?3, end_time = ?4, "
                   "optime = ?5, memo = ?6, tags = ?7, types = ?8, delay = ?9, is_repeat = ?10, "
                   "repeat_type = ?11, updated_at = ?13, finished_at = ?15, listed = ?16 "
                   "WHERE id = ?12 AND user_id = ?14");
  update.bind(1, t.name)
      .bind(2, t.status)
      .bind(3, t.priority)
      .bind(4, t.end_time)
      .bind(5, t.optime)
      .bind(6, t.memo)
      .bind(7, t.tags)
      .bind(8, t.types)
      .bind(9, t.delay)
      .bind(10, t.is_repeat)
      .bind(11, t.repeat_type)
      .bind(12, id)
      .bind(13, now)
      .bind(14, m_user);
  bind_optional(update, 15, finished);
  update.bind(16, members).run();
}

bool TaskStore::remove(std::int64_t id) {
  Statement(m_db, "DELETE FROM tasks WHERE id = ? AND user_id = ?")
      .bind(1, id)
      .bind(2, m_user)
      .run();
  return m_db.changes() > 0;
}

std::optional<std::string> TaskStore::record_json(std::int64_t id) {
  Statement query(
      m_db, std::string("SELECT ") + kRecordColumns + " FROM tasks WHERE id = ? AND user_id = ?");
  query.bind(1, id).bind(2, m_user);
  if (!query.step()) return std::nullopt;
  std::string text;
  model::append_task_json(text, record_view(query));
  return text;
}

std::pair<std::string, std::int64_t> TaskStore::list_json(const TaskListQuery& q) {
  const Dialect dialect = m_db.dialect();
  std::optional<TextIndexFilter> index;
  if (!q.name.empty())
    index = text_index_filter(q.name, TextColumns::Name, [&] {
      Statement scope(m_db, "SELECT " + status_count_sql(dialect));
      scope.bind(1, m_user).bind(2, q.status).step();
      return scope.integer(0);
    });
  const std::string unfiltered = " FROM tasks WHERE user_id = ?1 AND status = ?2";
  std::string where = unfiltered;
  if (!q.priority.empty()) where += " AND priority = ?3";
  if (!q.tag.empty())
    where += " AND " + sql::position(dialect, "',' || tags || ','", "',' || ?4 || ','") + " > 0";
  if (!q.type.empty())
    where += " AND " + sql::position(dialect, "',' || types || ','", "',' || ?5 || ','") + " > 0";
  if (!q.name.empty())
    where += std::string(" AND name ") + sql::like_any_case(dialect) + " ?6 ESCAPE '\\'";
  if (index) where += " AND " + index->condition;
  auto bind = [&](Statement& s) {
    s.bind(1, m_user).bind(2, q.status);
    if (!q.priority.empty()) s.bind(3, q.priority);
    if (!q.tag.empty()) s.bind(4, q.tag);
    if (!q.type.empty()) s.bind(5, q.type);
    if (!q.name.empty()) s.bind(6, like_substring(q.name));
    if (index) s.bind(9, index->argument);
  };

  // The page and the count in one statement (one round trip, one
  // snapshot): the count is a subquery that the database runs once, and
  // without a filter it is the status's kept count.
  const std::string count =
      where == unfiltered ? status_count_sql(dialect) : "(SELECT count(*)" + where + ")";
  Statement rows(m_db, std::string("SELECT ") + kListedColumns + ", " + count + where +
                           " ORDER BY id DESC LIMIT ?7 OFFSET ?8");
  bind(rows);
  rows.bind(7, q.page.size).bind(8, q.page.offset());
  std::int64_t total = 0;
  std::string out = array_json(rows, *this, [&] { total = rows.integer(kListedColumnCount); });
  // An empty page brings no count with it: none match, or it lies past
  // the end.
  if (total == 0 && q.page.offset() > 0) {
    Statement counted(m_db, "SELECT " + count);
    bind(counted);
    counted.step();
    total = counted.integer(0);
  }
  return {std::move(out), total};
}

std::string TaskStore::search_json(const std::string& keyword, std::int64_t limit) {
  auto index = text_index_filter(keyword, TextColumns::NameNotesTags, [&] {
    Statement scope(m_db, m_db.dialect() == Dialect::Sqlite
                              ? "SELECT coalesce(sum(tasks), 0) FROM task_counts WHERE user_id = ?"
                              : "SELECT count(*) FROM tasks WHERE user_id = ?");
    scope.bind(1, m_user).step();
    return scope.integer(0);
  });
  const std::string like =
      std::string(" ") + sql::like_any_case(m_db.dialect()) + " ?2 ESCAPE '\\'";
  Statement rows(
      m_db, std::string("SELECT ") + kListedColumns + " FROM tasks WHERE user_id = ?1 AND NOT " +
                in_group(StatusGroup::Deleted) + " AND (name" + like + " OR memo" + like +
                " OR tags" + like + ")" + (index ? " AND " + index->condition : std::string()) +
                " ORDER BY id DESC LIMIT ?3");
  rows.bind(1, m_user).bind(2, like_substring(keyword)).bind(3, limit);
  if (index) rows.bind(9, index->argument);
  return array_json(rows, *this, [] {});
}

// SQLite's full-text index with the trigram tokenizer: every run of three
// characters of a task's name, notes and tags, folded to one letter case,
// kept in step with the tasks by triggers. A needle of three or more
// characters is looked up as a phrase of its trigrams, quoted so that no
// character of it is query syntax. The index holds every user's tasks, so
// when a needle is common the candidates are counted first, only up to the
// number of rows a scan of the user's own tasks would read: past that the
// scan is the cheaper way.
std::optional<TaskStore::TextIndexFilter> TaskStore::text_index_filter(
    const std::string& needle, TextColumns columns,
    const std::function<std::int64_t()>& scope_rows) {
  // PostgreSQL has no such table: its ILIKE scans the user's rows.
  if (m_db.dialect() != Dialect::Sqlite) return std::nullopt;
  if (character_count(needle) < 3 || needle.find('\0') != std::string::npos) return std::nullopt;
  std::string phrase = columns == TextColumns::Name ? "{name} : \"" : "\"";
  for (char c : needle) {
    if (c == '"') phrase.push_back('"');
    phrase.push_back(c);
  }
  phrase.push_back('"');
  std::int64_t scope = scope_rows();
  Statement probe(m_db,
                  "SELECT count(*) FROM (SELECT 1 FROM tasks_text WHERE tasks_text MATCH ? "
                  "LIMIT ?)");
  probe.bind(1, phrase).bind(2, scope).step();
  if (probe.integer(0) >= scope) return std::nullopt;
  return TextIndexFilter{"id IN (SELECT rowid FROM tasks_text WHERE tasks_text MATCH ?9)",
                         std::move(phrase)};
}

void TaskStore::for_each(const std::function<void(const model::TaskRecordView&)>& visit) {
  Statement rows(
      m_db, std::string("SELECT ") + kRecordColumns + " FROM tasks WHERE user_id = ? ORDER BY id");
  rows.bind(1, m_user);
  while (rows.step()) visit(record_view(rows));
}

std::vector<std::pair<std::string, std::int64_t>> TaskStore::count_by_status() {
  Statement rows(m_db,
                 m_db.dialect() == Dialect::Sqlite
                     ? "SELECT status, tasks FROM task_counts WHERE user_id = ? AND tasks > 0"
                     : "SELECT status, count(*) FROM tasks WHERE user_id = ? GROUP BY status");
  rows.bind(1, m_user);
  std::vector<std::pair<std::string, std::int64_t>> counts;
  while (rows.step()) counts.emplace_back(rows.text(0), rows.integer(1));
  return counts;
}

TaskTotals TaskStore::totals(const std::string& today) {
  // Three index lookups, none reading a row: the counts by status, and the
  // tasks created and finished today (ranges of the time indexes; a stored
  // time is "YYYY-MM-DD HH:MM:SS", so the day's range ends before day || 'z').
  TaskTotals totals;
  for (const auto& [code, count] : count_by_status()) {
    const model::TaskStatus* status = model::find_status(code);
    if (status && status->group == StatusGroup::Deleted) continue;
    totals.all += count;
    if (status && status->group == StatusGroup::Open) totals.open += count;
    if (status && status->group == StatusGroup::Done) totals.done += count;
  }
  Statement created(m_db,
                    "SELECT count(*) FROM tasks WHERE user_id = ?1 AND created_at >= ?2 AND "
                    "created_at < ?2 || 'z'");
  created.bind(1, m_user).bind(2, today).step();
  totals.created_today = created.integer(0);
  Statement finished(m_db, "SELECT count(*) FROM tasks WHERE user_id = ?1 AND " +
                               in_group(StatusGroup::Done) +
                               " AND finished_at >= ?2 AND finished_at < ?2 || 'z'");
  finished.bind(1, m_user).bind(2, today).step();
  totals.finished_today = finished.integer(0);
  return totals;
}

std::vector<DayCount> TaskStore::per_day(TaskDay day, const std::string& since) {
  const std::string column = day_column(day);
  std::string condition = day == TaskDay::Finished ? in_group(StatusGroup::Done) : "TRUE";
  // Counted here from the index in its order: the database would group by
  // the day's text through a sorter, not knowing that the index's order is
  // the days' order.
  Statement rows(m_db, "SELECT " + column + " FROM tasks WHERE user_id = ?1 AND " + condition +
                           " AND " + column + " >= ?2 ORDER BY " + column);
  rows.bind(1, m_user).bind(2, since);
  std::vector<DayCount> list;
  while (rows.step()) {
    std::string_view date = rows.text_view(0).substr(0, 10);
    if (list.empty() || list.back().date != date) list.push_back({std::string(date), 0});
    ++list.back().count;
  }
  return list;
}

std::vector<PriorityCount> TaskStore::open_by_priority() {
  Statement rows(m_db, "SELECT priority, count(*) FROM tasks WHERE user_id = ? AND " +
                           in_group(StatusGroup::Open) +
                           " GROUP BY priority ORDER BY count(*) DESC, priority");
  rows.bind(1, m_user);
  std::vector<PriorityCount> list;
  while (rows.step()) list.push_back({rows.text(0), rows.integer(1)});
  return list;
}

std::uint32_t DayNames::day_of(std::string_view date) {
  if (m_last_day < m_days.size() && m_days[m_last_day] == date) return m_last_day;
  auto [known, added] =
      m_day_index.try_emplace(std::string(date), static_cast<std::uint32_t>(m_days.size()));
  if (added) m_days.emplace_back(date);
  m_last_day = known->second;
  return m_last_day;
}

void DayNames::add(std::string_view date, std::int64_t id, std::string_view name) {
  m_tasks.push_back({id, day_of(date.substr(0, 10)), static_cast<std::uint32_t>(m_names.size()),
                     static_cast<std::uint32_t>(name.size())});
  m_names.append(name);
}

// The tasks are put into their days' places, newest day first, in one pass;
// then each day's tasks are sorted by id, which the rows often already are.
// The database's sorter, or one sort of every task by day and id, costs
// several times as much on a summary of tens of thousands of names.
void DayNames::sort() {
  std::vector<std::uint32_t> newest_first(m_days.size());
  std::iota(newest_first.begin(), newest_first.end(), 0u);
  std::sort(newest_first.begin(), newest_first.end(),
            [&](std::uint32_t a, std::uint32_t b) { return m_days[a] > m_days[b]; });
  std::vector<std::size_t> count(m_days.size(), 0);
  for (const auto& task : m_tasks) ++count[task.day];
  std::vector<std::size_t> place(m_days.size());
  std::size_t at = 0;
  for (std::uint32_t day : newest_first) {
    place[day] = at;
    at += count[day];
  }
  std::vector<Task> sorted(m_tasks.size());
  for (const auto& task : m_tasks) sorted[place[task.day]++] = task;
  const auto by_id = [](const Task& a, const Task& b) { return a.id < b.id; };
  for (auto first = sorted.begin(); first != sorted.end();) {
    auto last =
        std::find_if(first, sorted.end(), [&](const Task& task) { return task.day != first->day; });
    if (!std::is_sorted(first, last, by_id)) std::sort(first, last, by_id);
    first = last;
  }
  m_tasks = std::move(sorted);
}

DayNames TaskStore::names_per_day(StatusGroup group, TaskDay day, const std::string& since) {
  const std::string column = day_column(day);
  // The rows come in the index's order and are put in day order here:
  // sorting tens of thousands of small records in memory costs a fraction
  // of the database's sorter, which copies whole rows.
  Statement rows(m_db, "SELECT " + column + ", id, name FROM tasks WHERE user_id = ?1 AND " +
                           in_group(group) + " AND " + column + " >= ?2");
  rows.bind(1, m_user).bind(2, since);
  DayNames found;
  while (rows.step()) found.add(rows.text_view(0), rows.integer(1), rows.text_view(2));
  found.sort();
  return found;
}

void fill_listed_members(Connection& db) {
  // In batches, so that no statement reads the rows it is changing.
  constexpr std::int64_t kBatch = 500;
  for (;;) {
    std::vector<std::pair<std::int64_t, std::string>> batch;
    {
      Statement rows(db, std::string("SELECT ") + kRecordColumns +
                             " FROM tasks WHERE listed IS NULL ORDER BY id LIMIT ?");
      rows.bind(1, kBatch);
      while (rows.step()) {
        std::string members;
        model::append_task_members_json(members, record_view(rows));
        batch.emplace_back(rows.integer(0), std::move(members));
      }
    }
    if (batch.empty()) return;
    Transaction transaction(db, TransactionKind::Write);
    for (const auto& [id, members] : batch)
      Statement(db, "UPDATE tasks SET listed = ? WHERE id = ?").bind(1, members).bind(2, id).run();
    transaction.commit();
    if (static_cast<std::int64_t>(batch.size()) < kBatch) return;
  }
}

}  // namespace lumeno::store
