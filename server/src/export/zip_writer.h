// A zip archive written entry by entry straight into a file, for the
// spreadsheet export. Entries are deflated as they are written, so memory
// stays constant however large an entry grows.
//
// The archive is the classic format without the 64-bit extension: every
// entry, the central directory and the whole file must stay below 4 GiB, and
// at most 65,535 entries. Passing a limit throws ZipLimitError instead of
// writing a file that readers would misread.

#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::exporting {

// The archive would pass one of the limits of the format above.
class ZipLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Not thread-safe; one writer per file. Every method throws
// std::runtime_error on a write error (a full disk, say). The file is left as
// it is then; removing it is the caller's business.
class ZipWriter {
 public:
  // The most a file of this format can hold: offsets and sizes are 32-bit,
  // and their all-ones value is reserved for the 64-bit extension.
  static constexpr std::uint64_t kMaxSize = 0xFFFFFFFEu;

  // Creates (or truncates) the file. `level` is zlib's compression level
  // (1 fastest … 9 smallest); every entry gets `modified`, in local time, as
  // its date. `max_size` bounds every entry's size, before and after
  // compression, and the file's; only tests lower it.
  ZipWriter(const std::filesystem::path& path, std::time_t modified, int level,
            std::uint64_t max_size = kMaxSize);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts the next entry; the one before must be ended.
  void begin_entry(std::string_view name);
  // Appends to the current entry.
  void write(std::string_view data);
  void end_entry();
  // Writes the central directory and closes the file.
  void finish();

  // An entry written whole.
  void add_entry(std::string_view name, std::string_view data) {
    begin_entry(name);
    write(data);
    end_entry();
  }

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };

  void deflate_input(int flush);
  void put(const void* data, std::size_t size);
  void put_local_header(const Entry& entry);

  std::FILE* m_file = nullptr;
  z_stream m_stream{};
  bool m_in_entry = false;
  std::uint16_t m_dos_time = 0;
  std::uint16_t m_dos_date = 0;
  std::uint64_t m_max_size;
  std::uint64_t m_offset = 0;  // bytes written to the file so far
  std::vector<Entry> m_entries;
  std::vector<unsigned char> m_out;  // deflate's output, before it goes to the file
};

}  // namespace lumeno::exporting
