// The spreadsheet export of all the caller's tasks.

#include <sodium.h>
#include <array>
#include <charconv>

#include "export/xlsx_writer.h"
#include "model/datetime.h"
#include "model/task_codes.h"
#include "routes/routes.h"
#include "store/task_store.h"

namespace lumeno::http {
namespace {

constexpr const char* kXlsxType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

constexpr std::array<exporting::SheetColumn, 15> kColumns = {{
    {"序号", 6},
    {"任务名称", 36},
    {"状态", 10},
    {"重要程度", 10},
    {"截止时间", 20},
    {"计划时间", 20},
    {"标签", 18},
    {"分类", 18},
    {"备注", 40},
    {"顺延", 8},
    {"重复", 8},
    {"创建时间", 20},
    {"更新时间", 20},
    {"完成时间", 20},
    {"编号", 10},
}};

std::string_view status_name(std::string_view code) {
  const auto* status = model::find_status(code);
  return status ? status->name : code;
}

std::string random_hex() {
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return hex;
}

// "tasks-YYYYMMDD-HHmmss.xlsx" in local time.
std::string file_name(std::int64_t now) {
  std::string stamp = model::format_datetime(now);  // "YYYY-MM-DD HH:mm:ss"
  return "tasks-" + stamp.substr(0, 4) + stamp.substr(5, 2) + stamp.substr(8, 2) + "-" +
         stamp.substr(11, 2) + stamp.substr(14, 2) + stamp.substr(17, 2) + ".xlsx";
}

// Writes the workbook row by row: each row goes through the writer's small
// buffer into the compressed file, so a large account costs no more memory
// than a small one.
void write_workbook(const std::filesystem::path& path, store::TaskStore& tasks, std::int64_t now) {
  exporting::XlsxWriter sheet(path, "任务", kColumns, static_cast<std::time_t>(now));
  std::uint64_t row = 0;
  tasks.for_each([&](const model::TaskRecordView& task) {
    const auto& t = task.texts;  // name, status, priority, endTime, optime, memo, tags, types,
                                 // delay, isRepeat, repeatType, createdAt, updatedAt
    char number[24];
    char id[24];
    std::string_view number_text(number, std::to_chars(number, number + sizeof number, ++row).ptr);
    std::string_view id_text(id, std::to_chars(id, id + sizeof id, task.id).ptr);
    // Every value is a text cell, dates included (see XlsxWriter).
    const std::array<std::string_view, 15> cells = {
        number_text,
        t[0],
        status_name(t[1]),
        t[2],
        t[3],
        t[4],
        t[6],
        t[7],
        t[5],
        t[8],
        model::repeat_name(t[9], t[10]),
        t[11],
        t[12],
        task.finished_at.value_or(""),
        id_text,
    };
    sheet.add_row(cells);
  });
  sheet.finish();
}

Reply export_tasks(Api& api, Context& c) {
  auto folder = api.shared().data_dir / "tmp";
  std::filesystem::create_directories(folder);
  auto path = folder / ("export-" + random_hex() + ".xlsx");
  // Owns the file from here on: removed when the export fails, or once the
  // reply has been sent.
  auto file = std::make_shared<net::FileBody>(path, 0, net::FileBody::Lifetime::RemoveAfterSending);
  store::TaskStore tasks(*c.db, c.user_id);
  write_workbook(path, tasks, c.now);
  auto size = std::filesystem::file_size(path);
  if (size == 0) throw std::runtime_error("the spreadsheet came out empty");
  file->set_size(size);
  return Reply::file(std::move(file), kXlsxType, file_name(c.now));
}

}  // namespace

void register_export_routes(Api& api) {
  api.post("/web/exportTasksByExcel", Access::User, Mode::Read,
           [&api](Context& c) { return export_tasks(api, c); });
}

}  // namespace lumeno::http
