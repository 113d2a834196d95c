#pragma once

// Reads back what the spreadsheet export writes, for the tests: the zip's
// entries (checked against their CRCs and sizes), whether an XML part is
// well-formed, and the cells of the sheet.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::testing {

struct ZipEntry {
  std::string name;
  std::string data;  // inflated
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
};

// The entries in central-directory order. Throws std::runtime_error with the
// reason when the archive is not sound: a wrong signature, CRC or size, a
// local header that disagrees with the central directory, stray bytes.
std::vector<ZipEntry> read_zip(std::string_view archive);
const ZipEntry* find_entry(const std::vector<ZipEntry>& entries, std::string_view name);

// Empty when `xml` is a well-formed XML document (one root element, balanced
// tags, quoted attributes, known entities, valid UTF-8 of XML characters);
// else what is wrong and where.
std::string xml_problem(std::string_view xml);

struct SheetCell {
  std::string ref;    // "B2"
  std::string style;  // the s attribute; empty for none
  std::string type;   // the t attribute
  std::string text;   // the text as a spreadsheet program reads it
  bool preserve_space = false;
};
struct SheetRow {
  std::string ref;  // the r attribute
  std::vector<SheetCell> cells;
};

// The rows of a worksheet of inline-string cells, with entities and the
// "_xHHHH_" escapes decoded.
std::vector<SheetRow> read_sheet(std::string_view sheet_xml);

}  // namespace lumeno::testing
