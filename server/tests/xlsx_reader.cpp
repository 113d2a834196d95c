/*
 * Reads back zip archives and worksheet XML strictly, throwing std::runtime_error through broken
 * on the first inconsistency. read_zip walks the central directory, checks each local header
 * against it, inflates each entry to exactly its stated size and compares the CRC. On the XML
 * side, read_tag parses one tag, decode_xml decodes character data, and walk_xml drives both while
 * keeping a stack of open elements, calling back for each tag and each run of text. xml_problem
 * turns walk_xml's exception into a message, and read_sheet uses the same callbacks to collect
 * rows and inline-string cells.
 */
#include "xlsx_reader.h"

#include <zlib.h>

#include <map>
#include <stdexcept>

namespace lumeno::testing {
namespace {

// Every failure in this file goes through here as std::runtime_error; xml_problem catches exactly
// that type to report the reason.
[[noreturn]] void broken(const std::string& why) {
  throw std::runtime_error(why);
}

// Little-endian, as zip headers are: the bytes 0x34 then 0x12 give 0x1234. The bounds check throws
// rather than reading past the archive.
std::uint32_t u16(std::string_view bytes, std::size_t at) {
  if (at + 2 > bytes.size()) broken("a header runs past the end");
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Built from two bounds-checked halves, so a field cut off at the end of the archive throws
// instead of being read.
std::uint32_t u32(std::string_view bytes, std::size_t at) {
  return u16(bytes, at) | u16(bytes, at + 2) << 16;
}

// A negative window size tells zlib to expect raw deflate data with no zlib header, which is how
// zip stores it. A single Z_FINISH call must consume all input and fill the buffer exactly, so
// data that inflates to more or fewer bytes than the header states is rejected.
std::string inflate_raw(std::string_view compressed, std::size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) broken("inflateInit2");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_FINISH);
  bool whole = status == Z_STREAM_END && stream.avail_in == 0 && stream.avail_out == 0;
  inflateEnd(&stream);
  if (!whole) broken("the deflated data does not inflate to the stated size exactly");
  return out;
}

}  // namespace

// The 22-byte end record is taken to be the last 22 bytes, which only holds when there is no
// archive comment. Its fields at offsets 8 and 10 are the entry counts, 12 the directory size and
// 16 the directory offset, and the directory must end exactly where the end record begins.
std::vector<ZipEntry> read_zip(std::string_view zip) {
  if (zip.size() < 22) broken("too short for a zip");
  std::size_t end = zip.size() - 22;  // no archive comment is written
  if (u32(zip, end) != 0x06054b50) broken("no end of central directory record at the end");
  std::uint32_t count = u16(zip, end + 10);
  if (u16(zip, end + 8) != count) broken("entry counts differ");
  std::size_t directory_size = u32(zip, end + 12);
  std::size_t directory = u32(zip, end + 16);
  if (directory + directory_size != end) broken("the central directory does not end the file");

  std::vector<ZipEntry> entries;
  std::size_t at = directory;
  // The first local header must start at byte 0, and each later one exactly where the previous
  // entry's compressed data ended; this is checked before each entry, and after the loop the last
  // entry must end at the directory.
  std::size_t expected_offset = 0;  // entries follow each other without gaps
  for (std::uint32_t i = 0; i < count; ++i) {
    if (u32(zip, at) != 0x02014b50) broken("bad central directory signature");
    std::uint32_t method = u16(zip, at + 10);
    std::uint32_t crc = u32(zip, at + 16);
    std::size_t compressed = u32(zip, at + 20);
    std::size_t size = u32(zip, at + 24);
    std::size_t name_length = u16(zip, at + 28);
    // The extra-field and comment lengths together; along with the 46-byte fixed header and the
    // name, they give the length of this directory record, so that at moves to the next one.
    std::size_t extra = u16(zip, at + 30) + u16(zip, at + 32);
    std::size_t offset = u32(zip, at + 42);
    ZipEntry entry;
    entry.name = std::string(zip.substr(at + 46, name_length));
    entry.dos_time = static_cast<std::uint16_t>(u16(zip, at + 12));
    entry.dos_date = static_cast<std::uint16_t>(u16(zip, at + 14));
    at += 46 + name_length + extra;

    const std::string where = " (" + entry.name + ")";
    // Method 8 is deflate; the reader only handles deflated entries.
    if (method != 8) broken("not deflated" + where);
    if (offset != expected_offset) broken("a gap or overlap before the entry" + where);
    if (u32(zip, offset) != 0x04034b50) broken("bad local header signature" + where);
    // Flag bit 3 means the sizes and CRC follow the data instead of sitting in the local header,
    // so the comparison just below could not be made.
    if (u16(zip, offset + 6) & 0x0008) broken("sizes left to a data descriptor" + where);
    if (u32(zip, offset + 14) != crc || u32(zip, offset + 18) != compressed ||
        u32(zip, offset + 22) != size)
      broken("the local header disagrees with the central directory" + where);
    if (u16(zip, offset + 10) != entry.dos_time || u16(zip, offset + 12) != entry.dos_date)
      broken("the local header's date differs" + where);
    // The local header is 30 fixed bytes, then the name, then an extra field whose length is at
    // offset 28. The data starts after all three.
    std::size_t local_name = u16(zip, offset + 26);
    if (zip.substr(offset + 30, local_name) != entry.name) broken("the local name differs" + where);
    std::size_t data = offset + 30 + local_name + u16(zip, offset + 28);
    if (data + compressed > directory) broken("the data runs into the directory" + where);
    entry.data = inflate_raw(zip.substr(data, compressed), size);
    // The CRC is computed over the inflated bytes, since that is what the directory's CRC covers.
    auto actual_crc = crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                            static_cast<uInt>(entry.data.size()));
    if (actual_crc != crc) broken("CRC mismatch" + where);
    expected_offset = data + compressed;
    entries.push_back(std::move(entry));
  }
  // After the loop, at must sit at the end record, so a directory larger than its declared entries
  // is caught.
  if (at != end) broken("the central directory holds more than its entries");
  if (expected_offset != directory) broken("bytes between the last entry and the directory");
  return entries;
}

// Returns the first entry with that name, or null. The pointer is into entries and stays valid
// only while that vector is unchanged.
const ZipEntry* find_entry(const std::vector<ZipEntry>& entries, std::string_view name) {
  for (const auto& entry : entries)
    if (entry.name == name) return &entry;
  return nullptr;
}

namespace {

// Decodes one UTF-8 character of `text` at `at`; 0 length when invalid.
std::size_t utf8_at(std::string_view text, std::size_t at, std::uint32_t& code) {
  // Only called with at inside text; later bytes are read only after the length check below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char lead = byte(0);
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and up would
  // exceed 0x10FFFF, so both give length 0. Continuation bytes as leads do too.
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
  if (!length || at + length > text.size()) return 0;
  // Masks off the length marker: for lead 0xE4 and length 3, 0x7F >> 3 is 0x0F, leaving 4. Then E4
  // B8 AD builds 4, 0x138, then 0x4E2D.
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong encodings that pass the lead check (a three-byte form of a value below
  // 0x800), values past 0x10FFFF and UTF-16 surrogates.
  if (code < kMin[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
  return length;
}

// Tab, LF, CR, and everything from 0x20 up except 0xFFFE and 0xFFFF. Control characters such as
// 0x01 fail here, both as raw bytes and as character references.
bool is_xml_char(std::uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code < 0xFFFE) ||
         code >= 0x10000;
}

// The inverse of utf8_at: one to four bytes chosen by the value's range, for example 0x41 gives
// one byte and 0x4E2D gives three.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes character data (text or an attribute value): entities and
// character references. Throws on anything XML does not allow there.
std::string decode_xml(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    std::uint32_t code;
    // '<' must never be raw in character data; '>' is allowed raw, except in the sequence that
    // walk_xml checks for.
    if (raw[i] == '<') broken("a raw '<' in character data");
    if (raw[i] == '&') {
      auto semicolon = raw.find(';', i);
      if (semicolon == std::string_view::npos) broken("an unterminated entity");
      std::string_view name = raw.substr(i + 1, semicolon - i - 1);
      static const std::map<std::string_view, char> kEntities = {
          {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
      if (auto known = kEntities.find(name); known != kEntities.end()) {
        out += known->second;
      } else if (name.size() > 1 && name[0] == '#') {
        // Only a lowercase x marks hex, and the digit set is checked before stoul so that signs,
        // spaces and empty references never reach it.
        bool hex = name[1] == 'x';
        std::string digits(name.substr(hex ? 2 : 1));
        if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF"
                                                           : "0123456789") != std::string::npos)
          broken("a bad character reference &" + std::string(name) + ";");
        code = static_cast<std::uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
        if (!is_xml_char(code)) broken("a reference to a character XML forbids");
        // Characters from references are appended as they are and are not normalised, so a
        // reference to 13 comes back as CR, while a raw CR does not.
        append_utf8(out, code);
      } else {
        broken("an unknown entity &" + std::string(name) + ";");
      }
      i = semicolon + 1;
      continue;
    }
    std::size_t length = utf8_at(raw, i, code);
    if (!length) broken("invalid UTF-8");
    if (!is_xml_char(code)) broken("a character XML forbids: " + std::to_string(code));
    // Line ends are normalised by every XML parser.
    if (code == 0xD) {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out.append(raw.substr(i, length));
    }
    i += length;
  }
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Tag {
  std::string name;
  std::map<std::string, std::string> attributes;
  bool closing = false;
  bool empty = false;
};

// Reads the tag starting at `at` (a '<'); leaves `at` after its '>'.
Tag read_tag(std::string_view xml, std::size_t& at) {
  // at must point at the '<'. A closing tag is marked by the '/' directly after it.
  Tag tag;
  std::size_t i = at + 1;
  if (i < xml.size() && xml[i] == '/') tag.closing = true, ++i;
  // The name runs to the first whitespace, '/' or '>'; an empty name such as in "< a>" throws.
  auto name_end = xml.find_first_of(" \t\r\n/>", i);
  if (name_end == std::string_view::npos || name_end == i) broken("a tag without a name");
  tag.name = std::string(xml.substr(i, name_end - i));
  i = name_end;
  for (;;) {
    while (i < xml.size() && is_space(xml[i])) ++i;
    if (i >= xml.size()) broken("an unterminated tag <" + tag.name);
    if (xml[i] == '>') break;
    // "/>" only ends a start tag; in a closing tag it falls through to the attribute check and
    // throws.
    if (xml.substr(i, 2) == "/>" && !tag.closing) {
      tag.empty = true;
      ++i;
      break;
    }
    if (tag.closing) broken("attributes in a closing tag");
    auto equals = xml.find('=', i);
    if (equals == std::string_view::npos) broken("an attribute without a value in <" + tag.name);
    // Everything up to '=' is the name, so a space before '=' puts whitespace into it and is
    // rejected below.
    std::string name(xml.substr(i, equals - i));
    if (name.empty() || name.find_first_of(" \t\r\n<>\"'") != std::string::npos)
      broken("a bad attribute name in <" + tag.name);
    char quote = equals + 1 < xml.size() ? xml[equals + 1] : 0;
    if (quote != '"' && quote != '\'') broken("an unquoted attribute in <" + tag.name);
    auto close = xml.find(quote, equals + 2);
    if (close == std::string_view::npos) broken("an unterminated attribute in <" + tag.name);
    // Values are decoded like text, so entities and references in attributes are checked too;
    // emplace returning false means the name was already set.
    if (!tag.attributes.emplace(name, decode_xml(xml.substr(equals + 2, close - equals - 2)))
             .second)
      broken("a repeated attribute " + name);
    i = close + 1;
    // A value must be followed by whitespace, '>' or '/', so two attributes run together throw.
    if (i < xml.size() && !is_space(xml[i]) && xml[i] != '>' && xml[i] != '/')
      broken("no space between attributes in <" + tag.name);
  }
  // i is on the '>'; the caller resumes just after it.
  at = i + 1;
  return tag;
}

// Calls `visit(tag)` for every start, end and empty tag and `text(decoded)`
// for the character data between them; throws when not well-formed.
template <typename OnTag, typename OnText>
void walk_xml(std::string_view xml, OnTag visit, OnText text) {
  std::size_t at = 0;
  // The declaration is skipped only at the very start; anywhere else "<?" throws below.
  if (xml.starts_with("<?xml")) {
    at = xml.find("?>");
    if (at == std::string_view::npos) broken("an unterminated declaration");
    at += 2;
  }
  std::vector<std::string> open;
  bool had_root = false;
  while (at < xml.size()) {
    // Text runs to the next '<' or the end, so each callback gets one whole run between two tags,
    // already decoded.
    if (xml[at] != '<') {
      auto next = std::min(xml.find('<', at), xml.size());
      std::string data = decode_xml(xml.substr(at, next - at));
      if (open.empty() && data.find_first_not_of(" \t\r\n") != std::string::npos)
        broken("text outside the root element");
      // The check is on the raw text, since "]]&gt;" decodes to the same characters but is
      // allowed.
      if (xml.substr(at, next - at).find("]]>") != std::string_view::npos) broken("]]> in text");
      if (!open.empty()) text(data);
      at = next;
      continue;
    }
    // Comments, processing instructions, DOCTYPE and CDATA sections are all refused, since none of
    // them is expected in the parts being read.
    if (xml.substr(at, 2) == "<?" || xml.substr(at, 2) == "<!")
      broken("a declaration, comment or section where none is written");
    Tag tag = read_tag(xml, at);
    // The stack changes before visit runs, so the callback sees a closing tag after it has been
    // popped.
    if (tag.closing) {
      if (open.empty() || open.back() != tag.name) broken("a mismatched </" + tag.name + ">");
      open.pop_back();
    } else {
      if (open.empty() && had_root) broken("a second root element");
      had_root = true;
      if (!tag.empty) open.push_back(tag.name);
    }
    visit(tag);
  }
  if (!had_root) broken("no root element");
  if (!open.empty()) broken("<" + open.back() + "> is never closed");
}

// Spreadsheet programs read "_xHHHH_" in a string as the character HHHH.
std::string decode_escapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
        std::string_view(text.substr(i + 2, 4)).find_first_not_of("0123456789abcdefABCDEF") ==
            std::string_view::npos) {
      append_utf8(out, static_cast<std::uint32_t>(
                           std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16)));
      i += 6;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Runs the full walk with callbacks that do nothing, so only the well-formedness checks count;
// success returns an empty string.
std::string xml_problem(std::string_view xml) {
  try {
    walk_xml(
        xml, [](const Tag&) {}, [](const std::string&) {});
    return {};
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

std::vector<SheetRow> read_sheet(std::string_view sheet_xml) {
  std::vector<SheetRow> rows;
  // Names of the currently open elements, kept in step with walk_xml's own stack: pushed on a
  // non-empty start tag, popped on each closing tag.
  std::vector<std::string> path;
  // The text since the last tag; each start tag clears it, so at a closing </t> it holds exactly
  // that element's content.
  std::string text;
  auto attribute = [](const Tag& tag, const std::string& name) {
    auto found = tag.attributes.find(name);
    return found == tag.attributes.end() ? std::string() : found->second;
  };
  walk_xml(
      sheet_xml,
      [&](const Tag& tag) {
        if (tag.closing) {
          // When </t> arrives, t is still on path, so path.size() - 3 is two levels up: t inside
          // is inside c. Escapes are decoded after entities, so "_x0041_" written with entities
          // still decodes.
          if (tag.name == "t" && path.size() >= 3 && path[path.size() - 3] == "c")
            rows.back().cells.back().text += decode_escapes(text);
          path.pop_back();
          return;
        }
        // A row's cells are attached to the last row seen, so cells must come after their row
        // element.
        if (tag.name == "row") rows.push_back({attribute(tag, "r"), {}});
        if (tag.name == "c") {
          if (rows.empty()) broken("a cell outside a row");
          // Fields in SheetCell order: ref, style, type, text (filled at </t>), preserve_space.
          rows.back().cells.push_back(
              {attribute(tag, "r"), attribute(tag, "s"), attribute(tag, "t"), {}, false});
        }
        if (tag.name == "t" && !rows.empty() && !rows.back().cells.empty())
          rows.back().cells.back().preserve_space = attribute(tag, "xml:space") == "preserve";
        text.clear();
        if (!tag.empty) path.push_back(tag.name);
      },
      [&](const std::string& data) { text += data; });
  return rows;
}

}  // namespace lumeno::testing
