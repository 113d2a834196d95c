/*
 * Writes a zip archive of deflated entries one at a time. begin_entry writes a local header; write
 * feeds data through a raw deflate stream into the file, updating the CRC and both sizes;
 * end_entry drains the compressor and patches the header with the final sums; finish appends the
 * central directory and the end record, then closes the file. Every appended byte goes through
 * put, which keeps m_offset equal to the file length and enforces m_max_size. Only one entry may
 * be open at a time, and m_entries keeps each entry's name, offset, CRC and sizes for the
 * directory.
 */
#include "export/zip_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumeno::exporting {
namespace {

// The size of the buffer that deflate fills before each write to the file.
constexpr std::size_t kOutputChunk = 64 * 1024;
constexpr std::uint16_t kVersion = 20;  // 2.0: deflate
constexpr std::uint16_t kDeflated = 8;
// The end record counts entries in 16-bit fields, so this is the most an archive can hold.
constexpr std::size_t kMaxEntries = 0xFFFF;

// Little-endian fields of a header, appended in order.
class Header {
 public:
  // Least significant byte first: 20 is written as 14 00.
  Header& u16(std::uint16_t value) {
    m_bytes.push_back(static_cast<unsigned char>(value));
    m_bytes.push_back(static_cast<unsigned char>(value >> 8));
    return *this;
  }
  Header& u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      m_bytes.push_back(static_cast<unsigned char>(value >> shift));
    return *this;
  }
  Header& text(std::string_view value) {
    m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    return *this;
  }
  const unsigned char* data() const { return m_bytes.data(); }
  std::size_t size() const { return m_bytes.size(); }

 private:
  std::vector<unsigned char> m_bytes;
};

// Appends the text for the current errno, so it must be called right after the failing call.
[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("cannot write the spreadsheet: ") + what + ": " +
                           std::strerror(errno));
}

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& path, std::time_t modified, int level,
                     std::uint64_t max_size)
    : m_max_size(max_size), m_out(kOutputChunk) {
  // Raw deflate: the zip headers take the place of zlib's own.
  if (deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("cannot start the compressor");
  // Binary mode, so the bytes are written exactly as given.
  m_file = std::fopen(path.c_str(), "wb");
  if (!m_file) {
    // A throwing constructor runs no destructor, so the compressor is released here before fail
    // throws.
    deflateEnd(&m_stream);
    fail("open");
  }

  // DOS dates run from 1980 to 2107 and count seconds in twos.
  std::tm local{};
  localtime_r(&modified, &local);
  // tm_year counts from 1900, so 80 is the first year a DOS date can hold.
  if (local.tm_year < 80) {
    // Year field 0, month 1, day 1; the time is not set here.
    m_dos_date = 1 << 5 | 1;  // 1980-01-01 00:00:00
  } else if (local.tm_year > 207) {
    // The largest date the fields hold (year field 127, month 12, day 31) with 23:59:58, since the
    // seconds field 29 counts twos.
    m_dos_date = 127 << 9 | 12 << 5 | 31;
    m_dos_time = 23 << 11 | 59 << 5 | 29;
  } else {
    // Hour in bits 11-15, minute in 5-10, seconds halved in 0-4: 14:30:45 gives 14<<11 | 30<<5 |
    // 22.
    m_dos_time =
        static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    // Years since 1980 go in bits 9-15, the month (1-12) in 5-8 and the day in 0-4.
    m_dos_date = static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                            local.tm_mday);
  }
}

// m_file is null after a successful finish, so the file is not closed twice.
ZipWriter::~ZipWriter() {
  deflateEnd(&m_stream);
  if (m_file) std::fclose(m_file);
}

// The check runs before writing, so a write that would pass the limit writes nothing and m_offset
// stays equal to the file length.
void ZipWriter::put(const void* data, std::size_t size) {
  if (m_offset + size > m_max_size)
    throw ZipLimitError("the spreadsheet would pass the 4 GiB a zip file can hold");
  // Zero-size writes, such as a deflate pass that produced nothing, skip fwrite.
  if (size && std::fwrite(data, 1, size, m_file) != size) fail("write");
  m_offset += size;
}

// At this point the CRC and sizes are whatever the new entry holds; end_entry rewrites these three
// fields once the data is done.
void ZipWriter::put_local_header(const Entry& entry) {
  Header header;
  header.u32(0x04034b50)
      .u16(kVersion)
      .u16(0)  // flags: sizes and CRC are in this header (patched in after the data)
      .u16(kDeflated)
      .u16(m_dos_time)
      .u16(m_dos_date)
      .u32(entry.crc)
      .u32(static_cast<std::uint32_t>(entry.compressed))
      .u32(static_cast<std::uint32_t>(entry.size))
      .u16(static_cast<std::uint16_t>(entry.name.size()))
      .u16(0)
      .text(entry.name);
  put(header.data(), header.size());
}

void ZipWriter::begin_entry(std::string_view name) {
  if (m_in_entry) throw std::logic_error("ZipWriter: the entry before is not ended");
  // The directory and end-record counts are 16-bit.
  if (m_entries.size() == kMaxEntries) throw ZipLimitError("too many entries for a zip file");
  // The local and central headers store the name length in 16 bits.
  if (name.size() > 0xFFFF) throw ZipLimitError("an entry name too long for a zip file");
  Entry& entry = m_entries.emplace_back();
  entry.name = name;
  entry.offset = m_offset;
  put_local_header(entry);
  // Each entry becomes its own deflate stream while the same compressor memory is reused.
  if (deflateReset(&m_stream) != Z_OK) throw std::runtime_error("cannot reset the compressor");
  m_in_entry = true;
}

void ZipWriter::write(std::string_view data) {
  if (!m_in_entry) throw std::logic_error("ZipWriter: no entry begun");
  Entry& entry = m_entries.back();
  // entry.size counts uncompressed bytes and goes into a 32-bit header field, so it is capped as
  // well as the file length.
  if (entry.size + data.size() > m_max_size)
    throw ZipLimitError("a part of the spreadsheet would pass the 4 GiB a zip file can hold");
  entry.size += data.size();
  // zlib counts in 32-bit lengths; the data comes in far smaller pieces, but
  // feed it in slices anyway.
  while (!data.empty()) {
    // 1 GiB slices stay within zlib's uInt lengths.
    auto slice = std::min<std::size_t>(data.size(), 1u << 30);
    auto* bytes = reinterpret_cast<const Bytef*>(data.data());
    // The CRC is computed over the uncompressed bytes, as the zip format requires.
    entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, bytes, static_cast<uInt>(slice)));
    m_stream.next_in = const_cast<Bytef*>(bytes);
    m_stream.avail_in = static_cast<uInt>(slice);
    deflate_input(Z_NO_FLUSH);
    data.remove_prefix(slice);
  }
}

// Runs deflate until it has taken all its input (and, with Z_FINISH, given
// all its output), writing the output out as it comes.
void ZipWriter::deflate_input(int flush) {
  Entry& entry = m_entries.back();
  for (;;) {
    m_stream.next_out = m_out.data();
    m_stream.avail_out = static_cast<uInt>(m_out.size());
    int status = deflate(&m_stream, flush);
    if (status == Z_STREAM_ERROR) throw std::runtime_error("the compressor failed");
    // The bytes deflate placed in m_out during this pass, possibly none.
    std::size_t produced = m_out.size() - m_stream.avail_out;
    if (entry.compressed + produced > m_max_size)
      throw ZipLimitError("a part of the spreadsheet would pass the 4 GiB a zip file can hold");
    put(m_out.data(), produced);
    entry.compressed += produced;
    // Without Z_FINISH, a full output buffer may mean more output is pending, so the loop goes on
    // until input is used up and room is left. With Z_FINISH it stops only at Z_STREAM_END.
    if (flush == Z_FINISH ? status == Z_STREAM_END
                          : m_stream.avail_in == 0 && m_stream.avail_out != 0)
      return;
  }
}

void ZipWriter::end_entry() {
  if (!m_in_entry) throw std::logic_error("ZipWriter: no entry begun");
  // Drains everything the compressor still holds, so entry.compressed and the CRC are final from
  // here on.
  deflate_input(Z_FINISH);
  m_in_entry = false;

  // Back to the local header for the CRC and the sizes, which are known only
  // now: readers that walk the local headers without the central directory
  // then see them too.
  const Entry& entry = m_entries.back();
  Header sums;
  sums.u32(entry.crc)
      .u32(static_cast<std::uint32_t>(entry.compressed))
      .u32(static_cast<std::uint32_t>(entry.size));
  // The CRC sits 14 bytes into the local header, after the signature (4), version, flags, method,
  // time and date (2 each).
  if (std::fseek(m_file, static_cast<long>(entry.offset + 14), SEEK_SET) != 0) fail("seek");
  if (std::fwrite(sums.data(), 1, sums.size(), m_file) != sums.size()) fail("write");
  // Returns to the end so that later puts append; the patch overwrote bytes in place, so m_offset
  // is unchanged.
  if (std::fseek(m_file, 0, SEEK_END) != 0) fail("seek");
}

void ZipWriter::finish() {
  if (m_in_entry) throw std::logic_error("ZipWriter: the last entry is not ended");
  // The central directory starts where the data ends; the end record needs both its offset and its
  // length.
  std::uint64_t directory_offset = m_offset;
  for (const Entry& entry : m_entries) {
    Header header;
    header.u32(0x02014b50)
        .u16(kVersion)  // made by: MS-DOS attributes, version 2.0
        .u16(kVersion)
        .u16(0)
        .u16(kDeflated)
        .u16(m_dos_time)
        .u16(m_dos_date)
        .u32(entry.crc)
        .u32(static_cast<std::uint32_t>(entry.compressed))
        .u32(static_cast<std::uint32_t>(entry.size))
        .u16(static_cast<std::uint16_t>(entry.name.size()))
        .u16(0)  // extra field
        .u16(0)  // comment
        .u16(0)  // disk
        .u16(0)  // internal attributes
        .u32(0)  // external attributes
        .u32(static_cast<std::uint32_t>(entry.offset))
        .text(entry.name);
    put(header.data(), header.size());
  }
  Header end;
  // Disk numbers are zero for a single-file archive, and the entry count appears twice: once for
  // this disk and once in total.
  end.u32(0x06054b50)
      .u16(0)
      .u16(0)
      .u16(static_cast<std::uint16_t>(m_entries.size()))
      .u16(static_cast<std::uint16_t>(m_entries.size()))
      .u32(static_cast<std::uint32_t>(m_offset - directory_offset))
      .u32(static_cast<std::uint32_t>(directory_offset))
      .u16(0);
  put(end.data(), end.size());
  // m_file is cleared first, so the destructor does not close it again even if fclose fails and
  // fail throws.
  std::FILE* file = m_file;
  m_file = nullptr;
  if (std::fclose(file) != 0) fail("close");
}

}  // namespace lumeno::exporting
