// Shared pieces of the updater tests: a loopback HTTP server, a fake update
// window, temporary folders, and archive and digest helpers.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "updater/manifest.h"
#include "updater/update_window.h"

namespace lumeno::updater::testing {

namespace fs = std::filesystem;

// An httplib server on 127.0.0.1 at a port chosen at run time.
class LoopbackServer {
 public:
  // bind_to_any_port picks a free port before the listener thread starts, so url() works at once;
  // the loop waits until the server is running so that early requests are not refused.
  LoopbackServer() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop() makes listen_after_bind return, which lets the join finish.
  ~LoopbackServer() {
    m_server.stop();
    m_thread.join();
  }
  httplib::Server& server() { return m_server; }
  int port() const { return m_port; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

// Creates a uniquely named directory under the system temp path and removes it with all its
// contents on destruction, ignoring any errors.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lumeno-updater-test-XXXXXX").string();
    // mkdtemp rewrites XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_path = ::mkdtemp(buffer.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Reads the whole file byte for byte; a file that cannot be opened gives an empty string.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const std::string& content) {
  // The temporary stream flushes and closes at the end of the statement.
  std::ofstream(path, std::ios::binary) << content;
}

inline std::vector<unsigned char> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

// A 32-byte digest is 44 Base64 characters ending in one '='; with padded false the trailing '='
// is stripped, which leaves 43.
inline std::string sha256_base64(const std::string& content, bool padded = true) {
  std::vector<unsigned char> digest(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(content.data()),
                     content.size());
  std::string text = encode_base64(digest);
  if (!padded) text.erase(text.find_last_not_of('=') + 1);
  return text;
}

// A 64-byte digest, always padded: 88 Base64 characters ending in "==".
inline std::string sha512_base64(const std::string& content) {
  std::vector<unsigned char> digest(crypto_hash_sha512_BYTES);
  crypto_hash_sha512(digest.data(), reinterpret_cast<const unsigned char*>(content.data()),
                     content.size());
  return encode_base64(digest);
}

// One entry for make_archive; content is written only for File, and link_target is read only for
// Symlink.
struct ArchiveEntry {
  enum Kind { File, Directory, Symlink };
  ArchiveEntry(std::string path, std::string content, Kind kind = File,
               std::string link_target = "")
      : path(std::move(path)),
        content(std::move(content)),
        kind(kind),
        link_target(std::move(link_target)) {}
  std::string path;
  std::string content;  // for files
  Kind kind;
  std::string link_target;
};

// Builds a ".zip" or ".tar.gz" archive in memory.
inline std::string make_archive(const std::vector<ArchiveEntry>& entries, bool zip) {
  archive* writer = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(writer);
  } else {
    // The tar variant uses restricted pax format with a gzip filter, which gives a .tar.gz stream.
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
  }
  // Output goes into a fixed 1 MiB buffer, so test archives must fit in it; used receives the
  // number of bytes written.
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    if (item.kind == ArchiveEntry::Directory) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      // Directories and files get mode 0755, so unpacked files are executable; symlinks get 0777.
      archive_entry_set_perm(entry, 0755);
    } else if (item.kind == ArchiveEntry::Symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, item.link_target.c_str());
      archive_entry_set_perm(entry, 0777);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0755);
      // The size is set in the header before any data is written, because tar records it up front.
      archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
    }
    archive_write_header(writer, entry);
    // Only regular files write data; directory and symlink entries consist of a header alone.
    if (item.kind == ArchiveEntry::File)
      archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the archive trailer and the gzip end into the buffer, so used is final only
  // after this call.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

// Records what the updater shows and lets a test press the buttons.
class FakeUpdateWindow final : public UpdateWindow {
 public:
  // State shared by the window the updater owns and the test. The shared_ptr lets the test inspect
  // it after the updater destroys its window. Every change happens under the mutex and notifies
  // changed, so tests can wait on it.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<UpdateView> views;
    bool shown = false;
    int presents = 0;
    std::function<void(UpdateChoice)> handler;
  };

  explicit FakeUpdateWindow(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
  // present marks the window shown, counts the call and records the view.
  void present(const UpdateView& view) override { record(view, true); }
  void refresh(const UpdateView& view) override {
    std::lock_guard lock(m_shared->mutex);
    // Refreshes that arrive while the window is hidden are dropped, so views holds only what would
    // have been visible.
    if (m_shared->shown) m_shared->views.push_back(view);
    m_shared->changed.notify_all();
  }
  void hide() override {
    std::lock_guard lock(m_shared->mutex);
    m_shared->shown = false;
    m_shared->changed.notify_all();
  }
  // The stored handler is what a test calls to simulate a button press.
  void set_choice_handler(std::function<void(UpdateChoice)> handler) override {
    std::lock_guard lock(m_shared->mutex);
    m_shared->handler = std::move(handler);
  }

 private:
  void record(const UpdateView& view, bool present) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->shown = true;
    if (present) ++m_shared->presents;
    m_shared->views.push_back(view);
    m_shared->changed.notify_all();
  }
  std::shared_ptr<Shared> m_shared;
};

}  // namespace lumeno::updater::testing
