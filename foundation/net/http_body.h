// The body of a whole response, checked against what its header announces,
// and a chunked body decoded. The client reads until the server closes, so
// a server that closes early would pass a cut page off as whole; here a body
// shorter than its Content-Length, or a chunked body that ends before its
// last chunk, is short, and a Content-Length that is not one decimal number
// or a chunk that is not well formed is a bad body.
//
// Framing, in the order it is decided:
//
//   response                                   body
//   not beginning with "HTTP/" (any case)      everything, as it came
//   no blank line after the header             short
//   HEAD request; status 1xx, 204 or 304       none expected: as it came
//   Transfer-Encoding, last coding "chunked"   decoded (Content-Length ignored)
//   Transfer-Encoding, another last coding     to the close, as it came
//   Content-Length (every value the same)      at least that many bytes
//   neither                                    to the close, as it came
//
// Chunked body, as it comes after the header's blank line (a line may end
// with LF alone):
//
//   part        form
//   chunk       <hex size> [blanks] [";" extensions] CRLF, size bytes, CRLF
//   last chunk  "0" [blanks] [";" extensions] CRLF
//   trailer     header lines and a blank line: dropped, and may be cut short
//
// Decoded, the body is the chunks' bytes alone: no size line, line end or
// trailer of the coding reaches the text.
#pragma once

#include <cstddef>

// Offset just past the blank line (CR LF CR LF or LF LF, whichever comes
// first) that ends the header at the start of text (size bytes), or
// kHttpNoHeaderEnd when there is none.
inline constexpr std::size_t kHttpNoHeaderEnd = static_cast<std::size_t>(-1);
std::size_t HttpHeaderEnd(const char* text, std::size_t size);

// 200 unless the text begins with "http/" (any case) and has a blank; else
// the number after the first blank (blanks skipped; 0 when none).
int HttpStatusCode(const char* text);

// Checks a whole response as ReadHttpResponse gives it (*length counts the
// trailing NUL) and decodes a chunked body in place, *length shrinking with
// it and the page staying NUL-terminated; the status line and header stay
// as received. head_request: the response of a HEAD, which has no body.
// Returns HTTP_PAGE_READ (4), HTTP_SHORT_BODY (9) or HTTP_BAD_BODY (10); on
// the last two the body may be left partly decoded, and *length as it was.
[[nodiscard]] int DecodeHttpBody(char* page, int* length, bool head_request);
