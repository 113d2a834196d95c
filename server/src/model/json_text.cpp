#include "model/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumeno::model {

namespace {

// True for the bytes that must be escaped; a table keeps the scan over long
// texts (mostly multi-byte UTF-8) to one load and one test per byte.
constexpr auto kEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// Whether any of the eight bytes in `word` must be escaped: below 0x20, a
// quote or a backslash. Each test sets a byte's high bit where the byte
// matches (exact for the word as a whole, the usual has-zero-byte trick).
bool any_to_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto zero_byte = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
  return (control | zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\'))) != 0;
}

// The length of the run at the start of `text` that needs no escaping.
// Texts are mostly plain: passed over eight bytes at a time, and byte by
// byte only in the word that holds what needs escaping.
std::size_t plain_run(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has SSE2 (every x86-64):
  // a byte below 0x20 (compared unsigned, as signed after flipping the top
  // bit), a quote or a backslash sets its bit in the mask.
  const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i below = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const auto to_escape = [&](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i found =
        _mm_or_si128(_mm_cmplt_epi8(_mm_xor_si128(bytes, top), below),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    return static_cast<unsigned>(_mm_movemask_epi8(found));
  };
  if (text.size() >= 16) {
    for (; text.size() - i >= 16; i += 16)
      if (const unsigned mask = to_escape(i); mask != 0) return i + __builtin_ctz(mask);
    if (i == text.size()) return i;
    // The last sixteen bytes, overlapping the block before: the bytes
    // already passed over are plain, so the first bit found is the answer.
    const std::size_t last = text.size() - 16;
    const unsigned mask = to_escape(last);
    return mask != 0 ? last + __builtin_ctz(mask) : text.size();
  }
#endif
  for (; text.size() - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (any_to_escape(word)) break;
  }
  while (i < text.size() && !kEscape[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// What goes between the quotes of `text`'s JSON string literal.
void append_json_string_body(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (;;) {
    const std::size_t plain = plain_run(text);
    out.append(text.substr(0, plain));
    if (plain == text.size()) return;
    auto c = static_cast<unsigned char>(text[plain]);
    text.remove_prefix(plain + 1);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
}

}  // namespace

bool is_plain_json_text(std::string_view text) {
  return plain_run(text) == text.size();
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  append_json_string_body(out, text);
  out.push_back('"');
}

void append_nested_json_string(std::string& out, std::string_view text) {
  out.append("\\\"");
  if (plain_run(text) == text.size()) {  // most texts: escaped twice, still themselves
    out.append(text);
  } else {
    std::string once;
    append_json_string_body(once, text);
    append_json_string_body(out, once);
  }
  out.append("\\\"");
}

}  // namespace lumeno::model
