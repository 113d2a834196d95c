/*
 * Formats each log call as one escaped "[tag] message" line. It hands the line, under one
 * process-wide mutex, either to a replaceable sink or to standard error. The mutex and the sink
 * are function-local statics, so they are built on first use from any thread. set_log_sink takes
 * the same lock, so swapping the sink cannot interleave with a write.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace lumeno {
namespace {

std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& log_sink() {
  static LogSink sink;
  return sink;
}

// Keeps one call on one line: control characters become visible escapes.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
}

}  // namespace

void log_line(std::string_view tag, std::string_view message) {
  std::string line;
  line.reserve(tag.size() + message.size() + 4);
  line += '[';
  append_escaped(line, tag);
  line += "] ";
  append_escaped(line, message);

  std::lock_guard lock(log_mutex());
  if (log_sink()) {
    log_sink()(line);
    return;
  }
  // A sink receives the line without a line feed; only the standard-error path appends one.
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(log_mutex());
  return std::exchange(log_sink(), std::move(sink));
}

}  // namespace lumeno
