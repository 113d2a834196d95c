#pragma once

// The server's own reading of where a request begins and ends, where
// Beast's parser is more lenient than a front end (a proxy, a load
// balancer) may be. When the two disagree about the end of a body, the
// bytes one takes for body the other runs as a request of its own; so the
// server refuses every form that HTTP leaves open to more than one reading,
// before it reads or acts on the body.

#include <cstddef>
#include <string_view>
#include <vector>

namespace lumeno::net {

// Where the head of the request at the start of `bytes` ends (just past
// its empty line), or npos while it is incomplete. The search begins at
// `from`, so that a caller reading more can go on where it stopped.
std::size_t find_head_end(std::string_view bytes, std::size_t from = 0);

// Whether a request head continues a field on the next line (obs-fold: a
// line break followed by a space or a tab). Beast joins such lines into
// one value; a front end may read them as two fields, or drop the folded
// one, so that "Transfer-Encoding:" folded onto "\tchunked" is chunked for
// one and no framing at all for the other.
bool has_folded_line(std::string_view head);

enum class TransferCoding {
  None,         // no Transfer-Encoding: Content-Length, or no body
  Chunked,      // chunked alone
  Malformed,    // no coding, chunked not last, or chunked more than once: the end is unknown
  Unsupported,  // other codings before the final chunked: framed, but not one we decode
};

// What the values of the Transfer-Encoding fields ask for, every field of
// the request in order (several fields are one comma-separated list).
TransferCoding transfer_coding(const std::vector<std::string_view>& values);

// Whether the extensions of a chunk (what follows its size on the line, as
// Beast hands it over) are well formed:
//   *( BWS ";" BWS token [ BWS "=" BWS ( token / quoted-string ) ] )
// with no control character inside a quoted string. Beast lets a quoted
// string hold any byte but CR, bare LF and NUL included, which a front end
// that ends lines at LF reads as the end of the chunk's line.
bool chunk_extensions_valid(std::string_view extensions);

}  // namespace lumeno::net
