#include "request_framing.h"

#include <algorithm>

namespace lumeno::net {
namespace {

bool is_whitespace(char c) {
  return c == ' ' || c == '\t';
}

// tchar of RFC 9110: the characters of a token.
bool is_token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_control(char c) {
  auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7f;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

bool is_chunked(std::string_view coding) {
  constexpr std::string_view kChunked = "chunked";
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return coding.size() == kChunked.size() &&
         std::equal(coding.begin(), coding.end(), kChunked.begin(),
                    [&](char a, char b) { return lower(a) == b; });
}

// Reads the chunk extensions one piece of the grammar at a time.
class ExtensionReader {
 public:
  explicit ExtensionReader(std::string_view text) : m_text(text) {}

  bool valid() {
    while (m_at < m_text.size()) {
      skip_whitespace();
      if (!take(';')) return false;
      skip_whitespace();
      if (!token()) return false;
      // "=" and a value may follow after whitespace; whitespace alone may
      // only stand before the next ";".
      std::size_t after_name = m_at;
      skip_whitespace();
      if (take('=')) {
        skip_whitespace();
        if (!token() && !quoted_string()) return false;
      } else {
        m_at = after_name;
      }
    }
    return true;
  }

 private:
  void skip_whitespace() {
    while (m_at < m_text.size() && is_whitespace(m_text[m_at])) ++m_at;
  }
  bool take(char c) {
    if (m_at == m_text.size() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
  }
  bool token() {
    std::size_t begin = m_at;
    while (m_at < m_text.size() && is_token_char(m_text[m_at])) ++m_at;
    return m_at > begin;
  }
  // DQUOTE *( qdtext / "\" octet ) DQUOTE, no control character but HTAB
  // inside, escaped or not.
  bool quoted_string() {
    if (!take('"')) return false;
    while (m_at < m_text.size()) {
      char c = m_text[m_at++];
      if (c == '"') return true;
      if (c == '\\') {
        if (m_at == m_text.size()) return false;
        c = m_text[m_at++];
      }
      if (is_control(c)) return false;
    }
    return false;
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

}  // namespace

std::size_t find_head_end(std::string_view bytes, std::size_t from) {
  auto at = bytes.find("\r\n\r\n", from);
  return at == std::string_view::npos ? at : at + 4;
}

bool has_folded_line(std::string_view head) {
  for (auto at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();
       at = head.find('\n', at + 1))
    if (is_whitespace(head[at + 1])) return true;
  return false;
}

TransferCoding transfer_coding(const std::vector<std::string_view>& values) {
  if (values.empty()) return TransferCoding::None;
  // Empty list elements are allowed and mean nothing.
  std::vector<std::string_view> codings;
  for (auto value : values) {
    for (std::size_t begin = 0;;) {
      auto comma = value.find(',', begin);
      auto coding = trim(value.substr(begin, comma - begin));
      if (!coding.empty()) codings.push_back(coding);
      if (comma == std::string_view::npos) break;
      begin = comma + 1;
    }
  }
  // Without chunked last the body's end is not known (RFC 9112 6.3); a
  // sender never applies chunked twice (6.1), and a recipient that undid it
  // once would take the rest for a body of its own.
  if (codings.empty() || !is_chunked(codings.back()) ||
      std::count_if(codings.begin(), codings.end(), is_chunked) > 1)
    return TransferCoding::Malformed;
  return codings.size() == 1 ? TransferCoding::Chunked : TransferCoding::Unsupported;
}

bool chunk_extensions_valid(std::string_view extensions) {
  return ExtensionReader(extensions).valid();
}

}  // namespace lumeno::net
