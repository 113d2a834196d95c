// The spreadsheet export of all the caller's tasks.

#include <sodium.h>
#include <xlsxwriter.h>

#include <array>

#include "model/datetime.h"
#include "model/task_codes.h"
#include "routes/routes.h"
#include "store/task_store.h"

namespace lumeno::http {
namespace {

constexpr const char* kXlsxType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

struct Column {
  const char* title;
  double width;
};
constexpr std::array<Column, 15> kColumns = {{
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

std::string status_name(std::string_view code) {
  const auto* status = model::find_status(code);
  return std::string(status ? status->name : code);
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

// Writes the workbook row by row: in constant-memory mode each row goes to
// a scratch file as soon as the next one starts, so a large account costs
// no more memory than a small one.
void write_workbook(const std::filesystem::path& path, const std::filesystem::path& scratch_dir,
                    store::TaskStore& tasks) {
  std::string tmpdir = scratch_dir.string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir.data();
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  if (!workbook) throw std::runtime_error("cannot create the spreadsheet");
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "任务");
  lxw_format* header = workbook_add_format(workbook);
  format_set_bold(header);
  format_set_bg_color(header, 0xF2F3F5);
  for (lxw_col_t col = 0; col < kColumns.size(); ++col) {
    worksheet_set_column(sheet, col, col, kColumns[col].width, nullptr);
    worksheet_write_string(sheet, 0, col, kColumns[col].title, header);
  }
  worksheet_freeze_panes(sheet, 1, 0);

  lxw_row_t row = 1;
  tasks.for_each([&](const model::TaskRecordView& task) {
    const auto& t = task.texts;  // name, status, priority, endTime, optime, memo, tags, types,
                                 // delay, isRepeat, repeatType, createdAt, updatedAt
    // Every value is written as a string cell, dates included, so that no
    // text a user typed is ever taken for a formula or a number.
    std::array<std::string, 15> cells = {
        std::to_string(row),
        std::string(t[0]),
        status_name(t[1]),
        std::string(t[2]),
        std::string(t[3]),
        std::string(t[4]),
        std::string(t[6]),
        std::string(t[7]),
        std::string(t[5]),
        std::string(t[8]),
        std::string(model::repeat_name(t[9], t[10])),
        std::string(t[11]),
        std::string(t[12]),
        std::string(task.finished_at.value_or("")),
        std::to_string(task.id),
    };
    for (lxw_col_t col = 0; col < cells.size(); ++col)
      if (!cells[col].empty()) worksheet_write_string(sheet, row, col, cells[col].c_str(), nullptr);
    ++row;
  });
  if (workbook_close(workbook) != LXW_NO_ERROR)
    throw std::runtime_error("cannot write the spreadsheet");
}

Reply export_tasks(Api& api, Context& c) {
  auto folder = api.shared().data_dir / "tmp";
  std::filesystem::create_directories(folder);
  auto path = folder / ("export-" + random_hex() + ".xlsx");
  // Owns the file from here on: removed when the export fails, or once the
  // reply has been sent.
  auto file = std::make_shared<FileBody>(path, 0, FileBody::Lifetime::RemoveAfterSending);
  store::TaskStore tasks(*c.db, c.user_id);
  write_workbook(path, folder, tasks);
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
