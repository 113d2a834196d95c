// Figures over the caller's tasks. Days are the local dates of the stored
// times: a task is "added" on the day of createdAt and "finished" on the day
// it last became done.

#include <algorithm>
#include <array>
#include <charconv>
#include <future>
#include <vector>

#include "model/datetime.h"
#include "model/json_text.h"
#include "model/task_codes.h"
#include "routes/routes.h"
#include "store/task_store.h"

namespace lumeno::http {
namespace {

using model::StatusGroup;
using store::DayNames;
using store::TaskDay;
using store::TaskStore;

// The series and summaries cover the last three months.
std::string since(const Context& c) {
  return model::months_before(c.now, 3);
}

Reply get_task_statistics(Context& c) {
  auto totals = TaskStore(*c.db, c.user_id).totals(model::format_date(c.now));
  return Reply::data({{"alls", totals.all},
                      {"todos", totals.open},
                      {"finisheds", totals.done},
                      {"todays", totals.created_today},
                      {"todays_finished", totals.finished_today}});
}

Reply daily_counts(Context& c, TaskDay day) {
  json list = json::array();
  for (const auto& entry : TaskStore(*c.db, c.user_id).per_day(day, since(c)))
    list.push_back({{"date", entry.date}, {"num", entry.count}});
  return Reply::data(std::move(list));
}

Reply get_tasks_type(Context& c) {
  // The known priorities come first, always present, most urgent first;
  // free texts follow by count, and tasks without a priority come last.
  json known = json::array();
  for (const auto& priority : model::kTaskPriorities)
    known.push_back({{"priorityType", priority.value}, {"count", 0}});
  json others = json::array();
  std::int64_t unset = 0;
  for (const auto& [priority, count] : TaskStore(*c.db, c.user_id).open_by_priority()) {
    if (priority.empty()) {
      unset = count;
      continue;
    }
    auto entry = std::find_if(known.begin(), known.end(), [&wanted = priority](const json& e) {
      return e["priorityType"] == wanted;
    });
    if (entry != known.end())
      (*entry)["count"] = count;
    else
      others.push_back({{"priorityType", priority}, {"count", count}});
  }
  for (auto& entry : others) known.push_back(std::move(entry));
  if (unset > 0) known.push_back({{"priorityType", model::kNoPriorityName}, {"count", unset}});
  return Reply::data(std::move(known));
}

// Writes into the end of a string through a pointer, with room made in
// large steps: a summary writes tens of thousands of small items, where
// appending piece by piece costs more than the items' bytes.
class Writer {
 public:
  // Room for `expected` bytes is made at once.
  Writer(std::string& out, std::size_t expected) : m_out(out), m_size(out.size()) {
    m_out.resize(m_size + expected);
  }
  ~Writer() { m_out.resize(m_size); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // A place for up to `bytes` bytes; `done` takes the end of what was put there.
  char* room(std::size_t bytes) {
    if (m_out.size() - m_size < bytes) m_out.resize(std::max(m_size + bytes, m_out.size() * 2));
    return m_out.data() + m_size;
  }
  void done(const char* end) { m_size = static_cast<std::size_t>(end - m_out.data()); }
  void put(std::string_view text) { done(model::put_text(room(text.size()), text)); }

 private:
  std::string& m_out;
  std::size_t m_size;  // of the text written; the string holds room beyond it
};

constexpr std::string_view kId = "{\\\"id\\\":";
constexpr std::string_view kName = ",\\\"name\\\":";
constexpr std::string_view kQuote = "\\\"";
// The most an item takes besides its name's text.
constexpr std::size_t kItem = 1 + kId.size() + 20 + kName.size() + 2 * kQuote.size() + 1;
// The most a day's head takes: the end of the day before, and the date.
constexpr std::size_t kDayHead = 80;

// Day groups, newest day first; each group's items are the task names as
// JSON text, in the order the tasks were created. The whole list is written
// as text straight from the rows: a summary can hold tens of thousands of
// names, and each group's items are a JSON string inside the JSON reply,
// so that the items are written here already escaped for that string.
void append_day_groups(Writer& writer, const DayNames& found) {
  const auto& list = found.tasks();
  writer.put("[");
  std::string escaped;  // a name that needs escaping
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& task = list[i];
    const bool new_day = i == 0 || !task.same_day(list[i - 1]);
    if (new_day) {
      std::string head = i > 0 ? "]\"},{\"date\":" : "{\"date\":";
      model::append_json_string(head, found.date(task));
      head.append(",\"dataArray\":\"[");
      writer.put(head);
    }
    std::string_view name = found.name(task);
    if (!model::is_plain_json_text(name)) {  // rare: written with its quotes
      escaped.clear();
      model::append_nested_json_string(escaped, name);
      name = std::string_view(escaped).substr(kQuote.size(), escaped.size() - 2 * kQuote.size());
    }
    char* at = writer.room(kItem + name.size());
    if (!new_day) *at++ = ',';
    at = model::put_text(at, kId);
    at = std::to_chars(at, at + 20, task.id).ptr;
    at = model::put_text(model::put_text(at, kName), kQuote);
    at = model::put_text(model::put_text(at, name), kQuote);
    *at++ = '}';
    writer.done(at);
  }
  writer.put(list.empty() ? "]" : "]\"}]");
}

// The finished, open and awaiting tasks of the last three months as data,
// data1 and data2. The three lists are read at once on readers that share
// one snapshot where the pool has them idle (each list is tens of thousands
// of index rows on a large account), then written into one string of about
// their whole size, which the envelope goes around.
Reply get_last_3_month_abstract(Context& c, store::Pool& pool) {
  const auto from = since(c);
  struct List {
    StatusGroup group;
    TaskDay day;
  };
  constexpr std::array<List, 3> kLists = {{{StatusGroup::Done, TaskDay::Finished},
                                           {StatusGroup::Open, TaskDay::Created},
                                           {StatusGroup::Awaiting, TaskDay::Updated}}};
  std::array<DayNames, kLists.size()> lists;
  auto read = pool.shared_read(kLists.size());
  // Reader k reads lists k, k + n, …; the first on this thread.
  auto read_share = [&](std::size_t k) {
    TaskStore tasks(read[k], c.user_id);
    for (std::size_t i = k; i < kLists.size(); i += read.size())
      lists[i] = tasks.names_per_day(kLists[i].group, kLists[i].day, from);
  };
  {
    std::vector<std::future<void>> others;
    for (std::size_t k = 1; k < read.size(); ++k)
      others.push_back(std::async(std::launch::async, read_share, k));
    read_share(0);
    for (auto& other : others) other.get();
  }
  read.commit();

  // Room for every list whose names need no escaping, made at once.
  std::size_t size = 64;
  for (const auto& list : lists)
    size += list.names_size() + kItem * list.tasks().size() + kDayHead * list.days();
  std::string text;
  {
    Writer writer(text, size);
    append_day_groups(writer, lists[0]);
    writer.put(",\"data1\":");
    append_day_groups(writer, lists[1]);
    writer.put(",\"data2\":");
    append_day_groups(writer, lists[2]);
  }
  return Reply::data_text(std::move(text));
}

}  // namespace

void register_statistics_routes(Api& api) {
  api.post("/web/getTaskStatistics", Access::User, Mode::Read, get_task_statistics);
  api.post("/web/getLast3MonthTasks", Access::User, Mode::Read,
           [](Context& c) { return daily_counts(c, TaskDay::Created); });
  api.post("/web/getLast3MonthFinishedTasks", Access::User, Mode::Read,
           [](Context& c) { return daily_counts(c, TaskDay::Finished); });
  api.post("/web/getTasksType", Access::User, Mode::Read, get_tasks_type);
  api.post("/web/getLast3MonthAbstractTasks", Access::User, Mode::Own,
           [&pool = api.shared().pool](Context& c) { return get_last_3_month_abstract(c, pool); });
}

}  // namespace lumeno::http
