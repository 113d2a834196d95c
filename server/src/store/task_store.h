#pragma once

// Tasks of one user: the rows, the lists and the figures over them. Every
// query is scoped to the user the store was made for.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/fields.h"
#include "model/task.h"
#include "store/database.h"

namespace lumeno::store {

// What a task list asks for. Empty filters match every task.
struct TaskListQuery {
  std::string status, priority, tag, type, name;
  model::Page page;
};

// Tasks with their day and name: newest day first, each day's tasks in
// creation order.
class DayNames {
 public:
  struct Task {
    std::int64_t id = 0;
    std::uint32_t day = 0;                     // in the days seen, in the order first seen
    std::uint32_t name_at = 0, name_size = 0;  // in the names' text

    bool same_day(const Task& other) const { return day == other.day; }
  };

  void add(std::string_view date, std::int64_t id, std::string_view name);
  void sort();

  const std::vector<Task>& tasks() const { return m_tasks; }
  std::string_view date(const Task& task) const { return m_days[task.day]; }
  std::string_view name(const Task& task) const {
    return std::string_view(m_names).substr(task.name_at, task.name_size);
  }
  // The bytes of every name together.
  std::size_t names_size() const { return m_names.size(); }
  std::size_t days() const { return m_days.size(); }

 private:
  std::uint32_t day_of(std::string_view date);

  std::vector<Task> m_tasks;
  std::string m_names;              // each task's name, one after another
  std::vector<std::string> m_days;  // each day's text once
  std::unordered_map<std::string, std::uint32_t> m_day_index;  // a day's place in m_days
  std::uint32_t m_last_day = 0;  // rows mostly come in runs of one day
};

struct DayCount {
  std::string date;  // "YYYY-MM-DD"
  std::int64_t count = 0;
};

struct PriorityCount {
  std::string priority;
  std::int64_t count = 0;
};

struct TaskTotals {
  std::int64_t all = 0, open = 0, done = 0, created_today = 0, finished_today = 0;
};

// A task as stored, for a change: what pages write, and the times the
// store keeps that a change carries over.
struct StoredTask {
  model::Task task;
  std::string created_at;
  std::optional<std::string> finished_at;
};

// Which time of a task places it on a day.
enum class TaskDay { Created, Updated, Finished };

class TaskStore {
 public:
  TaskStore(Connection& db, std::int64_t user_id) : m_db(db), m_user(user_id) {}

  // The task a write is about to change; on PostgreSQL its row stays locked
  // until the transaction ends, so that two services never both act on the
  // same old state (a repeating task finished twice at once repeats once).
  // Only inside a write transaction.
  std::optional<StoredTask> find_for_change(std::int64_t id);
  // `now` becomes the creation and update time; a task inserted done is
  // finished now.
  std::int64_t insert(const model::Task& task, const std::string& now);
  // The same, answering the stored record as JSON text in the same statement.
  std::string insert_json(const model::Task& task, const std::string& now);
  // Stores every member of `task` and the update time over `before`, as
  // found for the change. The finishing time is set when the task becomes
  // done and cleared when it stops being done.
  void update(std::int64_t id, const StoredTask& before, const model::Task& task,
              const std::string& now);
  bool remove(std::int64_t id);

  // The stored record as JSON text, read from its columns; nullopt for a
  // task that is not there.
  std::optional<std::string> record_json(std::int64_t id);
  // One page of a list, newest first, as a JSON array text, and the number
  // of all matches.
  std::pair<std::string, std::int64_t> list_json(const TaskListQuery& query);
  // Tasks whose name, notes or tags hold `keyword` (any letter case),
  // newest first, leaving out deleted tasks; a JSON array text.
  std::string search_json(const std::string& keyword, std::int64_t limit);
  // Every task, oldest first.
  void for_each(const std::function<void(const model::TaskRecordView&)>& visit);

  std::vector<std::pair<std::string, std::int64_t>> count_by_status();
  TaskTotals totals(const std::string& today);
  // Tasks per day of `day` since `since` (inclusive), oldest day first.
  // Finished days count only tasks still done.
  std::vector<DayCount> per_day(TaskDay day, const std::string& since);
  // Open tasks by priority text, most first.
  std::vector<PriorityCount> open_by_priority();
  // The tasks of a status group by day since `since`.
  DayNames names_per_day(model::StatusGroup group, TaskDay day, const std::string& since);

 private:
  // The insert: the new id, and the members text stored with the row.
  std::pair<std::int64_t, std::string> insert_row(const model::Task& task, const std::string& now);
  // Which texts of a task a search looks through.
  enum class TextColumns { Name, NameNotesTags };
  // The part of a substring search that depends on the database's own text
  // index. Returns a condition on `id` that narrows the rows to those that
  // may hold `needle` in `columns`, with parameter ?9 bound by
  // bind_text_index(); or nothing when the index cannot serve `needle`, or
  // would hand back more candidates than reading the `scope_rows()` rows of
  // the user that the query narrows to without it. The caller always keeps its own
  // exact LIKE test, so the condition may let through more than the match.
  struct TextIndexFilter {
    std::string condition;  // e.g. "id IN (...)"
    std::string argument;   // bound to ?9
  };
  std::optional<TextIndexFilter> text_index_filter(const std::string& needle, TextColumns columns,
                                                   const std::function<std::int64_t()>& scope_rows);

  Connection& m_db;
  std::int64_t m_user;
};

// Every row keeps the JSON members of its record after the id (`listed`),
// written by each insert and update here, so that a list copies them instead
// of reading fifteen columns and writing them out. This writes them for the
// rows that have none: rows stored before they were kept, and rows another
// program wrote (on SQLite a trigger clears them when another program
// changes a row without them). Lists read such a row whole meanwhile.
void fill_listed_members(Connection& db);

}  // namespace lumeno::store
