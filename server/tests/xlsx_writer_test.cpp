/*
 * Writes workbooks and bare zip files through XlsxWriter and ZipWriter into a per-test temporary
 * directory and reads them back with the test reader, so each check goes through the bytes on
 * disk. The XlsxTest fixture prepares the path in SetUp and removes it in TearDown, and round_trip
 * chains writing, read_zip, xml_problem and read_sheet for the cell tests. ZipTest reuses the same
 * fixture for the zip layer alone: entry bytes, DOS timestamps, the size limit and write failures.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <random>
#include <sstream>

#include "export/xlsx_writer.h"
#include "export/zip_writer.h"
#include "xlsx_reader.h"

namespace lumeno::testing {
namespace {

using exporting::SheetColumn;
using exporting::XlsxWriter;
using exporting::ZipLimitError;
using exporting::ZipWriter;

// Titles and widths of three columns; the titles are the expected header row, and widths 6 and 40
// are checked in the sheet XML.
constexpr std::array<SheetColumn, 3> kColumns = {{{"序号", 6}, {"名称", 36}, {"备注", 40}}};

class XlsxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and the two fixture aliases apart.
    // remove_all first clears anything left by an earlier run that did not reach TearDown.
    m_dir = std::filesystem::temp_directory_path() /
            ("lumeno-xlsx-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_path = m_dir / "out.xlsx";
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The whole file as raw bytes; binary mode keeps the zip intact.
  std::string file_bytes() const {
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // Writes a workbook of `rows` under kColumns and reads its sheet back.
  std::vector<SheetRow> round_trip(const std::vector<std::vector<std::string_view>>& rows) {
    // Throws instead of using ASSERT macros, since gtest's ASSERT can only be used in functions
    // returning void; callers wrap it in ASSERT_NO_THROW.
    XlsxWriter writer(m_path, "任务", kColumns, 1774000000);
    for (const auto& row : rows) writer.add_row(row);
    writer.finish();
    auto entries = read_zip(file_bytes());
    const ZipEntry* sheet = find_entry(entries, "xl/worksheets/sheet1.xml");
    if (!sheet) throw std::runtime_error("no sheet");
    if (auto problem = xml_problem(sheet->data); !problem.empty())
      throw std::runtime_error("sheet XML: " + problem);
    return read_sheet(sheet->data);
  }

  std::filesystem::path m_dir;
  std::filesystem::path m_path;
};

TEST_F(XlsxTest, PackageHasEveryPartAsWellFormedXml) {
  // The sheet name contains '&', '<' and '>' to check that it is escaped in workbook.xml below.
  XlsxWriter writer(m_path, "任务 & <计划>", kColumns, 1774000000);
  writer.add_row(std::vector<std::string_view>{"1", "a"});
  writer.finish();

  std::vector<ZipEntry> entries;
  ASSERT_NO_THROW(entries = read_zip(file_bytes()));
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().name, "[Content_Types].xml") << "readers look for it first";
  for (const char* name :
       {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
        "xl/worksheets/sheet1.xml", "xl/styles.xml", "docProps/app.xml", "docProps/core.xml"})
    EXPECT_NE(find_entry(entries, name), nullptr) << name;
  for (const auto& entry : entries)
    EXPECT_EQ(xml_problem(entry.data), "") << entry.name << ":\n" << entry.data;

  // Every part the relationships name exists, with a content type.
  const std::string& types = find_entry(entries, "[Content_Types].xml")->data;
  for (const char* part : {"/xl/workbook.xml", "/xl/worksheets/sheet1.xml", "/xl/styles.xml",
                           "/docProps/core.xml", "/docProps/app.xml"})
    EXPECT_NE(types.find(std::string("PartName=\"") + part + "\""), std::string::npos) << part;
  EXPECT_NE(find_entry(entries, "xl/workbook.xml")->data.find("name=\"任务 &amp; &lt;计划&gt;\""),
            std::string::npos);

  const std::string& styles = find_entry(entries, "xl/styles.xml")->data;
  // The bold font, the header fill colour, and two cell formats: the default and the header's
  // style 1.
  EXPECT_NE(styles.find("<b/>"), std::string::npos);
  EXPECT_NE(styles.find("rgb=\"FFF2F3F5\""), std::string::npos);
  EXPECT_NE(styles.find("<cellXfs count=\"2\">"), std::string::npos);

  const std::string& sheet = find_entry(entries, "xl/worksheets/sheet1.xml")->data;
  EXPECT_NE(sheet.find("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                       "state=\"frozen\"/>"),
            std::string::npos);
  // Widths as spreadsheet programs store them: the characters plus padding.
  EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"6.7109375\" customWidth=\"1\"/>"),
            std::string::npos);
  // Width 6 is stored as 6.7109375 and width 40 as 40.7109375, the same 0.7109375 added to each.
  EXPECT_NE(sheet.find("<col min=\"3\" max=\"3\" width=\"40.7109375\" customWidth=\"1\"/>"),
            std::string::npos);

  // The header row: bold style 1, the titles in order.
  auto rows = read_sheet(sheet);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].cells.size(), kColumns.size());
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    EXPECT_EQ(rows[0].cells[i].text, kColumns[i].title);
    EXPECT_EQ(rows[0].cells[i].style, "1");
  }
  // Data cells carry no s attribute, which read_sheet reports as an empty style.
  EXPECT_EQ(rows[1].cells[0].style, "");
}

TEST_F(XlsxTest, CellTextComesBackAsWritten) {
  using namespace std::string_view_literals;
  struct Case {
    const char* what;
    std::string_view value;
    std::string_view read_back;
    bool preserve_space;
  };
  // For read_back to equal the value, the writer has to avoid anything the reader would change. A
  // lone CR must not be raw, since decode_xml turns it into LF. Control characters, NUL and
  // U+FFFE/U+FFFF cannot be raw or references, since is_xml_char rejects them, so they must come
  // through _xHHHH_ escapes, and a literal "_x0041_" has to be written so it does not decode to
  // "A". Invalid UTF-8 comes back with one replacement character (EF BF BD) per bad byte, as the
  // counts show.
  const Case cases[] = {
      {"markup characters", "<b>&amp;\"'</b>", "<b>&amp;\"'</b>", false},
      {"a formula stays text", "=1+1", "=1+1", false},
      {"a number stays text", "007", "007", false},
      {"leading and trailing spaces", "  padded  ", "  padded  ", true},
      {"a trailing line feed", "end\n", "end\n", true},
      {"tabs, CR LF and CJK inside", "一\t二\r\n三", "一\t二\r\n三", false},
      {"a lone CR", "a\rb", "a\rb", false},
      {"control characters", "a\x01z\x1f", "a\x01z\x1f", false},
      {"a NUL", "a\0b"sv, "a\0b"sv, false},
      {"an escape typed by a user", "_x0041_ and _x00", "_x0041_ and _x00", false},
      {"emoji", "打卡 😀", "打卡 😀", false},
      {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBE\xEF\xBF\xBF", false},
      {"a stray byte", "bad \xFF byte", "bad \xEF\xBF\xBD byte", false},
      {"a cut-off sequence at the end", "中\xE4\xB8", "中\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"an overlong '/'", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       false},
  };
  std::vector<std::vector<std::string_view>> rows;
  // Each case goes in column B behind a fixed A cell, so row i + 1 of the sheet is case i, after
  // the header.
  for (const auto& c : cases) rows.push_back({"x", c.value});
  std::vector<SheetRow> sheet;
  ASSERT_NO_THROW(sheet = round_trip(rows));
  ASSERT_EQ(sheet.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto& row = sheet[i + 1];
    ASSERT_EQ(row.cells.size(), 2u) << c.what;
    EXPECT_EQ(row.cells[1].type, "inlineStr") << c.what;
    EXPECT_EQ(row.cells[1].text, c.read_back) << c.what;
    EXPECT_EQ(row.cells[1].preserve_space, c.preserve_space) << c.what;
  }
}

TEST_F(XlsxTest, RowsKeepTheirOrderAndEmptyValuesWriteNoCell) {
  // The header is row 1, so the first data row is "2". Empty strings write no cell but keep their
  // column, so "c" stays at C2, and an empty row still produces a row element.
  auto sheet = round_trip({{"1", "", "c"}, {}, {"", "", "z"}, {"", "b"}});
  ASSERT_EQ(sheet.size(), 5u);
  auto refs = [](const SheetRow& row) {
    std::string all;
    for (const auto& cell : row.cells) all += cell.ref + "=" + cell.text + " ";
    return all;
  };
  EXPECT_EQ(sheet[1].ref, "2");
  EXPECT_EQ(refs(sheet[1]), "A2=1 C2=c ");
  EXPECT_EQ(sheet[2].ref, "3");
  EXPECT_EQ(refs(sheet[2]), "");
  EXPECT_EQ(refs(sheet[3]), "C4=z ");
  EXPECT_EQ(refs(sheet[4]), "B5=b ");
}

// Far more text than the writer buffers, so that the sheet reaches the
// compressor in many pieces.
TEST_F(XlsxTest, LongSheetStreamsWhole) {
  constexpr int kRows = 3000;
  std::vector<std::string> names;
  for (int i = 0; i < kRows; ++i)
    names.push_back("任务 " + std::to_string(i) + std::string(i % 97, '&'));
  std::string memo(300, 'm');
  std::vector<std::vector<std::string_view>> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back({names[i], names[i], memo});
  auto sheet = round_trip(rows);
  ASSERT_EQ(sheet.size(), static_cast<std::size_t>(kRows) + 1);
  // Samples the first two rows, one in the middle and the last, each with the sheet row number i +
  // 2.
  for (int i : {0, 1, 1234, kRows - 1}) {
    ASSERT_EQ(sheet[i + 1].cells.size(), 3u) << i;
    EXPECT_EQ(sheet[i + 1].ref, std::to_string(i + 2));
    EXPECT_EQ(sheet[i + 1].cells[1].text, names[i]);
    EXPECT_EQ(sheet[i + 1].cells[2].text, memo);
  }
}

TEST_F(XlsxTest, TooManyCellsForTheColumnsAreRefused) {
  // Four values for three columns must throw before anything is written.
  XlsxWriter writer(m_path, "任务", kColumns, 1774000000);
  EXPECT_THROW(writer.add_row(std::vector<std::string_view>{"1", "2", "3", "4"}),
               std::invalid_argument);
}

using ZipTest = XlsxTest;

TEST_F(ZipTest, EntriesKeepTheirBytesAndLocalDate) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  // tm_mon counts from zero, so 2 is March. tm_isdst = -1 lets mktime decide daylight time, so the
  // instant is local 18:04:07 whatever the season.
  local.tm_mon = 2;
  local.tm_mday = 20;
  local.tm_hour = 18;
  local.tm_min = 4;
  local.tm_sec = 7;
  local.tm_isdst = -1;
  std::string binary;
  for (int i = 0; i < 100000; ++i) binary += static_cast<char>((i * 7919) >> 3);
  {
    ZipWriter zip(m_path, std::mktime(&local), 1);
    zip.add_entry("empty", "");
    zip.begin_entry("dir/binary.bin");
    // Pieces of 7777 bytes do not divide 100000, so the last write is shorter and the entry is fed
    // in uneven parts.
    for (std::size_t at = 0; at < binary.size(); at += 7777) zip.write(binary.substr(at, 7777));
    zip.end_entry();
    zip.finish();
  }
  auto entries = read_zip(file_bytes());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "empty");
  EXPECT_EQ(entries[0].data, "");
  EXPECT_EQ(entries[1].name, "dir/binary.bin");
  EXPECT_EQ(entries[1].data, binary);
  // DOS date and time: 2026-03-20 18:04:06 (seconds count in twos).
  EXPECT_EQ(entries[1].dos_date, (2026 - 1980) << 9 | 3 << 5 | 20);
  EXPECT_EQ(entries[1].dos_time, 18 << 11 | 4 << 5 | 7 / 2);
}

TEST_F(ZipTest, DatesBefore1980BecomeItsFirstDay) {
  {
    // Time 0 is before 1980, which DOS dates cannot hold.
    ZipWriter zip(m_path, 0, 1);
    zip.add_entry("a", "a");
    zip.finish();
  }
  auto entries = read_zip(file_bytes());
  ASSERT_EQ(entries.size(), 1u);
  // Year offset 0, month 1, day 1 and time 0: the first moment DOS dates can express.
  EXPECT_EQ(entries[0].dos_date, 1 << 5 | 1);
  EXPECT_EQ(entries[0].dos_time, 0);
}

// The real limit is 4 GiB; the same checks against a small one.
TEST_F(ZipTest, PassingTheSizeLimitIsRefused) {
  // A fixed seed makes the noise the same on every run; random bytes barely compress, so their
  // deflated size is at least their raw size.
  std::mt19937 random(7);
  std::string noise;
  for (int i = 0; i < 50000; ++i) noise += static_cast<char>(random());
  const std::string half = noise.substr(0, 40000);
  struct Case {
    const char* what;
    std::uint64_t limit;
    std::vector<std::string> entries;
    bool refused;
  };
  const Case cases[] = {
      {"the data before compression", 10000, {std::string(20000, 'a')}, true},
      {"the data after compression", 50005, {noise}, true},
      {"the file", 60000, {half, half}, true},
      {"all within", 100000, {half, half}, false},
  };
  for (const auto& c : cases) {
    auto write = [&] {
      ZipWriter zip(m_path, 1774000000, 1, c.limit);
      for (std::size_t i = 0; i < c.entries.size(); ++i)
        zip.add_entry("entry" + std::to_string(i), c.entries[i]);
      zip.finish();
    };
    if (c.refused) {
      EXPECT_THROW(write(), ZipLimitError) << c.what;
    } else {
      EXPECT_NO_THROW(write()) << c.what;
      // When the write is accepted, the file must also read back as a sound archive with every
      // entry.
      EXPECT_EQ(read_zip(file_bytes()).size(), c.entries.size()) << c.what;
    }
  }
}

TEST_F(ZipTest, AWriteErrorThrows) {
  // A device that is always full.
  EXPECT_THROW(
      {
        XlsxWriter writer("/dev/full", "任务", kColumns, 1774000000);
        writer.finish();
      },
      std::runtime_error);
  // Opening the output fails because its parent directory does not exist, and the constructor
  // itself must throw.
  EXPECT_THROW(ZipWriter(m_dir / "missing" / "out.zip", 1774000000, 1), std::runtime_error);
}

}  // namespace
}  // namespace lumeno::testing
