// A single-sheet spreadsheet (.xlsx) of text cells, written row by row into
// a file: the rows pass through a small buffer into the zip's compressor, so
// a sheet of any length costs the same memory.

#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/zip_writer.h"

namespace lumeno::exporting {

struct SheetColumn {
  std::string_view title;
  double width;  // in characters of the default font, as spreadsheet programs show it
};

// Every cell is an inline string, so that nothing is ever taken for a
// number, a date or a formula ("=1+1" stays text). Text is cleaned on the
// way: invalid UTF-8 becomes U+FFFD, and characters XML cannot carry are
// written as the escapes spreadsheet programs read back ("_x0001_").
//
// Not thread-safe. Throws std::runtime_error on a write error and
// ZipLimitError past the format's 4 GiB; the file is then left for the caller
// to remove.
class XlsxWriter {
 public:
  // Creates the file and writes the sheet's header: the column titles, bold
  // on a light grey fill, in a frozen first row. `created` is the workbook's
  // date.
  XlsxWriter(const std::filesystem::path& path, std::string_view sheet_name,
             std::span<const SheetColumn> columns, std::time_t created);

  // Appends a row below the last; `cells` are the values from the first
  // column on (at most one per column). An empty value writes no cell.
  void add_row(std::span<const std::string_view> cells);

  // Ends the sheet and the file. Without it the file is not a workbook.
  void finish();

 private:
  void write_row(std::span<const std::string_view> cells, std::string_view style);

  ZipWriter m_zip;
  std::vector<std::string> m_column_names;  // "A", "B", …
  std::string m_buffer;                     // sheet text not yet compressed
  std::uint64_t m_rows = 0;
};

}  // namespace lumeno::exporting
