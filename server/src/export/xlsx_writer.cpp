/*
 * Writes a one-sheet workbook into a zip archive. The constructor stores the fixed package parts,
 * opens the sheet entry and writes the header row; add_row then streams each further row, and
 * finish closes the sheet and the archive. Sheet XML gathers in m_buffer and goes to the
 * compressor whenever it reaches kBufferLimit and once more in finish, so memory does not grow
 * with the number of rows. Every cell is an inline string whose text passes through
 * append_cell_text, which copies runs of ordinary bytes unchanged and escapes or replaces the
 * rest. The calls must come in order: constructor, any number of add_row calls, then finish.
 */
#include "export/xlsx_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace lumeno::exporting {
namespace {

// The fastest level: the export waits on compression, while a fifth more
// bytes cost little to send. On the 94 MB sheet of 100,000 tasks
// (bench/server), in CPU time: level 1 250 ms for 8.3 MB, level 2 5 % slower
// for 7.8 MB, level 3 400 ms, zlib's default 6 1,100 ms for 6.4 MB.
constexpr int kDeflateLevel = 1;

// The sheet text is handed to the compressor once this much has gathered.
constexpr std::size_t kBufferLimit = 128 * 1024;

// Heads every XML part, the fixed ones through with_declaration and the generated ones directly.
constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Each PartName here must match an entry name that the constructor adds; a part listed here but
// not stored would make the package invalid.
constexpr std::string_view kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(</Types>)";

// The three targets are entries that the constructor stores; the core and app properties sit under
// docProps.
constexpr std::string_view kPackageRelationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(</Relationships>)";

// rId1 is the id that workbook_xml gives its one sheet, and rId2 points to the styles part.
constexpr std::string_view kWorkbookRelationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view kApp =
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
    R"(<Application>Lumeno</Application></Properties>)";

// Style 0 is every body cell; style 1 the header: bold, on fill 2 (fills 0
// and 1 are the two every workbook must begin with).
constexpr std::string_view kStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="2">)"
    R"(<font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
    R"(<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
    R"(</fonts>)"
    R"(<fills count="3">)"
    R"(<fill><patternFill patternType="none"/></fill>)"
    R"(<fill><patternFill patternType="gray125"/></fill>)"
    R"(<fill><patternFill patternType="solid"><fgColor rgb="FFF2F3F5"/><bgColor indexed="64"/></patternFill></fill>)"
    R"(</fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="2">)"
    R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/>)"
    R"(</cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(<dxfs count="0"/><tableStyles count="0"/>)"
    R"(</styleSheet>)";

// The bytes that may not be copied into XML text as they are.
constexpr std::array<bool, 256> kNeedsCare = [] {
  // Marks control bytes, every byte of a multi-byte UTF-8 sequence and five ASCII characters. Tab
  // and newline are marked but still pass through unchanged; '_' is marked so that the text after
  // it can be checked.
  std::array<bool, 256> care{};
  for (int b = 0; b < 0x20; ++b) care[b] = true;
  for (int b = 0x80; b < 0x100; ++b) care[b] = true;
  for (unsigned char b : {'&', '<', '>', '"', '_'}) care[b] = true;
  return care;
}();

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Writes four uppercase hex digits, so 0x1F becomes "_x001F_". Only codes up to 0xFFFF fit, and
// every caller here passes one.
void append_escape(std::string& out, std::uint32_t code) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
  out += '_';
}

// The length of the valid UTF-8 sequence at the start of `text` and its code
// point, or 0 when it is not one (overlong forms and surrogates included).
std::size_t decode_utf8(std::string_view text, std::uint32_t& code) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The caller must pass non-empty text; append_cell_text always passes a suffix that starts at a
  // byte it has just read.
  unsigned char lead = byte(0);
  std::size_t length;
  std::uint32_t min;
  // 0xC0 and 0xC1 are left out because they can only begin overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, not partly decoded.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  // C3 A9 decodes to 0xE9 with length 2. E0 80 80 gives 0, below the three-byte minimum 0x800, so
  // it is rejected as overlong; ED A0 80 gives 0xD800, a surrogate.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Appends `text` as XML character data that spreadsheet programs read back
// as `text`.
void append_cell_text(std::string& out, std::string_view text) {
  // Bytes from plain up to i are pending and are copied in one append, either when an escape must
  // be written or at the end.
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  std::size_t i = 0;
  // Copies the pending run; each call must be followed by setting plain past whatever was escaped.
  auto flush = [&] { out.append(text.data() + plain, i - plain); };
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!kNeedsCare[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::uint32_t code;
      std::size_t length = decode_utf8(text.substr(i), code);
      // A valid sequence simply extends the plain run, so ordinary multi-byte text is copied
      // without being re-encoded.
      if (length && code != 0xFFFE && code != 0xFFFF) {
        i += length;
        continue;
      }
      flush();
      if (length) {
        append_escape(out, code);  // U+FFFE and U+FFFF are no XML characters
      } else {
        out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
        length = 1;
      }
      i += length;
      plain = i;
      continue;
    }
    // Tab and newline are allowed in XML text and read back unchanged, so they stay in the run.
    if (c == '\t' || c == '\n') {
      ++i;
      continue;
    }
    // An underscore that would start an escape like the ones below is
    // escaped itself, so that "_x0041_" typed by a user stays as typed.
    if (c == '_' &&
        !(i + 6 < text.size() && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
          is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_')) {
      // An underscore not followed by x, four hex digits and an underscore stays plain. "_x0041_"
      // instead becomes "_x005F_x0041_", which is read back as the literal text.
      ++i;
      continue;
    }
    // Closes the run before the escape so that the output keeps the original byte order.
    flush();
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";
        break;  // a raw CR would be read back as a line feed
      default:
        append_escape(out, c);  // '_' and the controls XML 1.0 forbids
    }
    ++i;
    plain = i;
  }
  // Copies whatever run remains after the last escape, or the whole text if nothing needed
  // escaping.
  flush();
}

void append_xml_attribute(std::string& out, std::string_view text) {
  append_cell_text(out, text);  // the same escapes serve in quoted attribute values
}

// The four characters XML counts as white space, which spreadsheet programs trim from cell edges.
bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Bijective base 26: index 0 gives "A", 25 gives "Z", and 26 gives n=27, so 'A' from (27-1)%26,
// then n=1 adds another 'A', giving "AA".
std::string column_name(std::size_t index) {
  std::string name;
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26)
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

// Spreadsheet programs store a column's width with the cell padding of the
// default font (5 pixels beside 7-pixel digits) added to the characters,
// rounded down to 1/256.
std::string stored_width(double characters) {
  // For 10 characters: (70+5)/7*256 = 2742.86, floored to 2742, and 2742/256 = 10.7109375 is
  // stored.
  double width = std::floor((characters * 7 + 5) / 7 * 256) / 256;
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, width).ptr;
  return std::string(text, end);
}

// "YYYY-MM-DDTHH:MM:SSZ".
std::string w3c_time(std::time_t moment) {
  // Converts to UTC, matching the Z suffix of the format.
  std::tm utc{};
  gmtime_r(&moment, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The sheet name goes through the cell-text escapes because it sits in a quoted attribute; r:id
// rId1 must match kWorkbookRelationships.
std::string workbook_xml(std::string_view sheet_name) {
  std::string xml(kXmlDeclaration);
  xml += "<workbook xmlns=\"";
  xml += kMain;
  xml += "\" xmlns:r=\"";
  xml += kRelationships;
  xml += "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"";
  append_xml_attribute(xml, sheet_name);
  xml += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  return xml;
}

// Creation and modification are both set to the same moment.
std::string core_xml(std::time_t created) {
  std::string when = w3c_time(created);
  return std::string(kXmlDeclaration) +
         R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
         R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/")"
         R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
         R"(<dc:creator>Lumeno</dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">)" +
         when + R"(</dcterms:created><dcterms:modified xsi:type="dcterms:W3CDTF">)" + when +
         R"(</dcterms:modified></cp:coreProperties>)";
}

std::string with_declaration(std::string_view xml) {
  return std::string(kXmlDeclaration) += xml;
}

}  // namespace

// m_zip is built before the body runs, so the file is already created when the empty-columns check
// throws.
XlsxWriter::XlsxWriter(const std::filesystem::path& path, std::string_view sheet_name,
                       std::span<const SheetColumn> columns, std::time_t created)
    : m_zip(path, created, kDeflateLevel) {
  if (columns.empty()) throw std::invalid_argument("a sheet needs a column");
  // The fixed parts are stored first; the sheet entry is begun last and stays open until finish.
  m_zip.add_entry("[Content_Types].xml", with_declaration(kContentTypes));
  m_zip.add_entry("_rels/.rels", with_declaration(kPackageRelationships));
  m_zip.add_entry("docProps/app.xml", with_declaration(kApp));
  m_zip.add_entry("docProps/core.xml", core_xml(created));
  m_zip.add_entry("xl/workbook.xml", workbook_xml(sheet_name));
  m_zip.add_entry("xl/_rels/workbook.xml.rels", with_declaration(kWorkbookRelationships));
  m_zip.add_entry("xl/styles.xml", with_declaration(kStyles));

  // The limit is checked only after a whole cell is appended, so the buffer may go past it; the
  // extra reserve spares a reallocation in the usual case.
  m_buffer.reserve(kBufferLimit + 4096);
  m_buffer += kXmlDeclaration;
  m_buffer += "<worksheet xmlns=\"";
  m_buffer += kMain;
  m_buffer += "\" xmlns:r=\"";
  m_buffer += kRelationships;
  m_buffer +=
      "\"><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
      "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
      "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>"
      "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><cols>";
  // Views into the callers' titles, used only by the header row written below.
  std::vector<std::string_view> titles;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    m_column_names.push_back(column_name(i));
    titles.push_back(columns[i].title);
    // One col element per column, with min and max both set to the 1-based position of that
    // column.
    m_buffer += "<col min=\"";
    append_number(m_buffer, i + 1);
    m_buffer += "\" max=\"";
    append_number(m_buffer, i + 1);
    m_buffer += "\" width=\"";
    m_buffer += stored_width(columns[i].width);
    m_buffer += "\" customWidth=\"1\"/>";
  }
  m_buffer += "</cols><sheetData>";
  // Nothing from m_buffer has been written yet; the text gathered so far is compressed into this
  // entry at the first flush.
  m_zip.begin_entry("xl/worksheets/sheet1.xml");
  // The titles become row 1 with style 1, the bold filled header; the frozen pane above starts at
  // A2 to match.
  write_row(titles, " s=\"1\"");
}

void XlsxWriter::add_row(std::span<const std::string_view> cells) {
  write_row(cells, {});
}

void XlsxWriter::write_row(std::span<const std::string_view> cells, std::string_view style) {
  // Throws before the counter moves, so a rejected row does not use up a row number.
  if (cells.size() > m_column_names.size())
    throw std::invalid_argument("more cells than the sheet has columns");
  // Counts the header too, so the first add_row writes row 2.
  ++m_rows;
  char row_digits[24];
  auto row_end = std::to_chars(row_digits, row_digits + sizeof row_digits, m_rows).ptr;
  std::string_view row(row_digits, static_cast<std::size_t>(row_end - row_digits));

  m_buffer += "<row r=\"";
  m_buffer += row;
  m_buffer += "\">";
  for (std::size_t col = 0; col < cells.size(); ++col) {
    std::string_view value = cells[col];
    // No cell is written for an empty value; the next cell's r attribute names its own column, so
    // the gap is kept.
    if (value.empty()) continue;
    m_buffer += "<c r=\"";
    m_buffer += m_column_names[col];
    m_buffer += row;
    m_buffer += '"';
    m_buffer += style;
    m_buffer += " t=\"inlineStr\"><is><t";
    // Spreadsheet programs trim leading and trailing white space unless told.
    if (is_xml_space(value.front()) || is_xml_space(value.back()))
      m_buffer += " xml:space=\"preserve\"";
    // Spreadsheet programs read cell text back unchanged only through the escapes applied by
    // append_cell_text below.
    m_buffer += '>';
    append_cell_text(m_buffer, value);
    m_buffer += "</t></is></c>";
    // A long row can be split across several writes; the compressor sees one continuous stream, so
    // the split points do not matter.
    if (m_buffer.size() >= kBufferLimit) {
      m_zip.write(m_buffer);
      m_buffer.clear();
    }
  }
  // Appended after the flush check, so it may stay in the buffer until the next row or finish.
  m_buffer += "</row>";
}

void XlsxWriter::finish() {
  // Closes sheetData and the worksheet; the rest of the buffer is then written whatever its size.
  m_buffer +=
      "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
      "header=\"0.3\" footer=\"0.3\"/></worksheet>";
  m_zip.write(m_buffer);
  m_buffer.clear();
  // The sheet entry must be ended before the zip writes its central directory.
  m_zip.end_entry();
  m_zip.finish();
}

}  // namespace lumeno::exporting
