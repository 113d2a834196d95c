// The server's own reading of request framing, case by case; the whole
// server on these forms is tested through the service
// (server/tests/http_framing_test.cpp).

#include "request_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace lumeno::net {
namespace {

using namespace std::string_view_literals;

// The end is the index just past "\r\n\r\n": 16 bytes of request line plus 9 of "Host: x\r\n" is
// 25, and the empty line makes 27. The second request is not counted.
TEST(RequestFraming, TheHeadEndsAtItsFirstEmptyLine) {
  const std::string_view request = "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(find_head_end(request), 27u);
  // Resumed three bytes before the end of what an earlier search saw.
  EXPECT_EQ(find_head_end(request, 26 - 3), 27u);
  // A head missing only its final LF is still incomplete, so the caller must read more.
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\nHost: x\r\n\r"), std::string_view::npos);
  // LF alone ends nothing here; the parser refuses it as it stands.
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\nHost: x\n\n"), std::string_view::npos);
}

// A fold is any line break followed by a space or tab: right after the request line, or after a
// bare LF, too. Spaces and tabs inside one value are not a fold.
TEST(RequestFraming, AFieldContinuedOnTheNextLineIsFolded) {
  struct Case {
    std::string_view head;
    bool folded;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", false},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:\r\n\tchunked\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nHost: x\r\nX-Note: a\r\n b\r\n\r\n", true},
      {"POST / HTTP/1.1\r\n Host: x\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nHost: x\n\tb\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nX-Note: a \t b\r\n\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_folded_line(c.head), c.folded) << c.head;
}

// Coding names match in any case. Empty list elements between commas are skipped, but a list with
// no coding at all is Malformed. Fields join into one list, so {"gzip", "chunked"} reads like
// "gzip, chunked". Parameters, quotes, a space instead of a comma and a stray byte after the name
// all make it Malformed.
TEST(RequestFraming, OnlyChunkedAloneIsAFramingTheServerReads) {
  using enum TransferCoding;
  struct Case {
    std::vector<std::string_view> values;
    TransferCoding coding;
  };
  const Case cases[] = {
      {{}, None},
      {{"chunked"}, Chunked},
      {{"Chunked"}, Chunked},
      {{" , chunked ,"}, Chunked},
      {{"gzip, chunked"}, Unsupported},
      {{"identity, chunked"}, Unsupported},
      {{"gzip", "chunked"}, Unsupported},
      {{"x-custom,chunked"}, Unsupported},
      {{""}, Malformed},
      {{" , "}, Malformed},
      {{"gzip"}, Malformed},
      {{"chunked, gzip"}, Malformed},
      {{"chunked", "gzip"}, Malformed},
      {{"chunked, chunked"}, Malformed},
      {{"chunked", "chunked"}, Malformed},
      {{"chunked, gzip, chunked"}, Malformed},
      {{"chunked;q=1"}, Malformed},
      {{"\"chunked\""}, Malformed},
      {{"gzip chunked"}, Malformed},
      {{"xchunked"}, Malformed},
      {{"chunked\xa0"}, Malformed},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Each field is bracketed so that empty and blank values are visible in a failure message.
    for (auto value : c.values) shown += "[" + std::string(value) + "]";
    EXPECT_EQ(transfer_coding(c.values), c.coding) << shown;
  }
}

// Whitespace may surround ";" and "=" but may not trail. Inside quotes, a tab and UTF-8 bytes are
// allowed, while LF, CR and DEL are refused, and a backslash cannot escape a line break. Outside
// quotes, a value must be a token, so a high byte or "@" is refused.
TEST(RequestFraming, ChunkExtensionsMustBeWellFormed) {
  struct Case {
    std::string_view extensions;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {";a", true},
      {";a=1", true},
      {";a=1;b;c=x-y", true},
      {" ; a = 1 ;b", true},
      {";a=\"\"", true},
      {";a=\"x; y=\\\"z\\\"\"", true},
      {";a=\"tab\there\"", true},
      {";a=\"\xe4\xb8\xad\"", true},
      {";", false},
      {";=1", false},
      {";a=", false},
      {";a= ", false},
      {" ", false},
      {";a ", false},
      {"a", false},
      {";a=1 b", false},
      {";a=\"open", false},
      {";a=\"x\\", false},
      {";a=\"x\ny\"", false},
      {";a=\"x\r\ny\"", false},
      {";a=\"x\\\ny\"", false},
      {";a=\"\x7f\"", false},
      {";a\n", false},
      {";a=b\"c\"", false},
      {";a@b", false},
      {";a=\xe4", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chunk_extensions_valid(c.extensions), c.valid) << "[" << c.extensions << "]";
  // Kept out of the table: a plain literal would be measured up to its NUL, while the sv literal
  // keeps the NUL byte inside the view.
  EXPECT_FALSE(chunk_extensions_valid(";a=\"x\0\""sv));
}

}  // namespace
}  // namespace lumeno::net
