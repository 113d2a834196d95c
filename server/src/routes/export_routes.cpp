// The spreadsheet export of all the caller's tasks.

#include <sodium.h>
#include <xlsxwriter.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

#include "model/datetime.h"
#include "model/task.h"
#include "routes/routes.h"

namespace lumeno::http {
namespace {

using store::Statement;

std::string status_text(const std::string& status) {
  if (status == "1") return "待完成";
  if (status == "11") return "进行中";
  if (status == "7") return "已完成";
  if (status == "8") return "待验证";
  if (status == "6") return "已删除";
  return status;
}

std::string repeat_text(const std::string& is_repeat, const std::string& type) {
  if (is_repeat != "1") return "否";
  if (type == "weekly") return "每周";
  if (type == "monthly") return "每月";
  return "每天";
}

// Removes the scratch file however the export ends.
struct ScratchFile {
  std::filesystem::path path;
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

json export_tasks(Api& api, Context& c) {
  auto folder = api.shared().data_dir / "tmp";
  std::filesystem::create_directories(folder);
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  ScratchFile scratch{folder / ("export-" + std::string(hex) + ".xlsx")};

  lxw_workbook* workbook = workbook_new(scratch.path.c_str());
  if (!workbook) throw std::runtime_error("cannot create the spreadsheet");
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "任务");
  lxw_format* header = workbook_add_format(workbook);
  format_set_bold(header);
  format_set_bg_color(header, 0xF2F3F5);

  static constexpr std::array<std::pair<const char*, double>, 15> kColumns = {{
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
  for (lxw_col_t col = 0; col < kColumns.size(); ++col) {
    worksheet_write_string(sheet, 0, col, kColumns[col].first, header);
    worksheet_set_column(sheet, col, col, kColumns[col].second, nullptr);
  }
  worksheet_freeze_panes(sheet, 1, 0);

  Statement rows(*c.db, std::string("SELECT ") + model::kTaskColumns +
                            " FROM tasks WHERE user_id = ? ORDER BY id");
  rows.bind(1, c.user_id);
  lxw_row_t row = 1;
  while (rows.step()) {
    // Every value is written as a string cell, dates included, so that no
    // text a user typed is ever taken for a formula or a number.
    std::array<std::string, 15> cells = {
        std::to_string(row),
        rows.text(1),
        status_text(rows.text(2)),
        rows.text(3),
        rows.text(4),
        rows.text(5),
        rows.text(7),
        rows.text(8),
        rows.text(6),
        rows.text(9),
        repeat_text(rows.text(10), rows.text(11)),
        rows.text(12),
        rows.text(13),
        rows.is_null(14) ? std::string() : rows.text(14),
        std::to_string(rows.integer(0)),
    };
    for (lxw_col_t col = 0; col < cells.size(); ++col)
      if (!cells[col].empty()) worksheet_write_string(sheet, row, col, cells[col].c_str(), nullptr);
    ++row;
  }
  if (workbook_close(workbook) != LXW_NO_ERROR)
    throw std::runtime_error("cannot write the spreadsheet");

  std::ifstream in(scratch.path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw std::runtime_error("the spreadsheet came out empty");

  std::string stamp = model::format_datetime(c.now);  // "YYYY-MM-DD HH:mm:ss"
  std::string name = "tasks-" + stamp.substr(0, 4) + stamp.substr(5, 2) + stamp.substr(8, 2) + "-" +
                     stamp.substr(11, 2) + stamp.substr(14, 2) + stamp.substr(17, 2) + ".xlsx";
  c.file = FileReply{std::move(bytes),
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", name};
  return nullptr;
}

}  // namespace

void register_export_routes(Api& api) {
  api.post("/web/exportTasksByExcel", Access::User, Mode::Read,
           [&api](Context& c) { return export_tasks(api, c); });
}

}  // namespace lumeno::http
