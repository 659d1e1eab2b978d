#include "foundation/net/http_body.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/net/http_result.h"
#include "host/base/ascii.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What the header says of the body.
struct Framing {
    bool transfer_coded = false;  // a Transfer-Encoding line came
    bool chunked = false;         // ... and its last coding is "chunked"
    bool has_length = false;
    bool bad_length = false;  // a Content-Length value not a number, or two that differ
    std::uint64_t length = 0;
};

// A Content-Length value: digits alone, saturated far above any page.
bool ParseLength(std::string_view text, std::uint64_t* out) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v > (1ull << 40) ? v : v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *out = v;
    return true;
}

// Each element of a comma-separated field value, trimmed.
template <typename Each>
void ForEachElement(std::string_view value, Each each) {
    for (;;) {
        const std::size_t comma = value.find(',');
        each(Trimmed(value.substr(0, comma)));
        if (comma == kNone) return;
        value.remove_prefix(comma + 1);
    }
}

void NoteField(std::string_view name, std::string_view value, Framing* f) {
    if (ascii::EqualNoCase(name, "Transfer-Encoding")) {
        // Codings are listed in the order they were applied, over any number
        // of lines: the last one decides how the body ends.
        f->transfer_coded = true;
        ForEachElement(value, [&](std::string_view coding) {
            if (!coding.empty()) f->chunked = ascii::EqualNoCase(coding, "chunked");
        });
    } else if (ascii::EqualNoCase(name, "Content-Length")) {
        ForEachElement(value, [&](std::string_view text) {
            std::uint64_t n = 0;
            if (!ParseLength(text, &n) || (f->has_length && n != f->length)) f->bad_length = true;
            f->has_length = true;
            f->length = n;
        });
    }
}

// The fields of the header (the status line skipped).
Framing ReadFraming(std::string_view header) {
    Framing f;
    std::size_t at = header.find('\n');
    while (at != kNone && at + 1 < header.size()) {
        const std::size_t start = at + 1;
        at = header.find('\n', start);
        std::string_view line = header.substr(start, at == kNone ? kNone : at - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon != kNone) NoteField(line.substr(0, colon), Trimmed(line.substr(colon + 1)), &f);
    }
    return f;
}

// Steps over the line end at *at (CR LF or LF): HTTP_PAGE_READ, or short
// when the text ends first, bad when something else stands there.
int LineEnd(const char* text, std::size_t size, std::size_t* at) {
    if (*at < size && text[*at] == '\r') ++*at;
    if (*at >= size) return HTTP_SHORT_BODY;
    if (text[*at] != '\n') return HTTP_BAD_BODY;
    ++*at;
    return HTTP_PAGE_READ;
}

// Reads a chunk-size line at *at into *chunk.
int ChunkSizeLine(const char* text, std::size_t size, std::size_t* at, std::uint64_t* chunk) {
    std::size_t i = *at;
    std::uint64_t v = 0;
    const std::size_t first = i;
    for (int d; i < size && (d = HexDigit(text[i])) >= 0; ++i) {
        if (v >> 60 != 0) return HTTP_BAD_BODY;  // no page holds a chunk this long
        v = v * 16 + static_cast<std::uint64_t>(d);
    }
    if (i >= size) return HTTP_SHORT_BODY;
    if (i == first) return HTTP_BAD_BODY;
    while (i < size && IsBlank(text[i]))
        ++i;
    if (i < size && text[i] == ';') {
        const void* lf = std::memchr(text + i, '\n', size - i);
        if (lf == nullptr) return HTTP_SHORT_BODY;
        i = static_cast<std::size_t>(static_cast<const char*>(lf) - text);
    }
    const int rc = LineEnd(text, size, &i);
    if (rc != HTTP_PAGE_READ) return rc;
    *at = i;
    *chunk = v;
    return HTTP_PAGE_READ;
}

// Decodes the chunked body (size bytes) in place; *decoded its new size.
int DecodeChunks(char* body, std::size_t size, std::size_t* decoded) {
    std::size_t in = 0, out = 0;
    for (;;) {
        std::uint64_t chunk = 0;
        int rc = ChunkSizeLine(body, size, &in, &chunk);
        if (rc != HTTP_PAGE_READ) return rc;
        if (chunk == 0) break;  // the trailer that may follow is dropped
        if (chunk > size - in) return HTTP_SHORT_BODY;
        std::memmove(body + out, body + in, chunk);
        out += chunk;
        in += chunk;
        rc = LineEnd(body, size, &in);
        if (rc != HTTP_PAGE_READ) return rc;
    }
    *decoded = out;
    return HTTP_PAGE_READ;
}

}  // namespace

std::size_t HttpHeaderEnd(const char* text, std::size_t size) {
    const std::string_view t(text, size);
    const std::size_t crlf = t.find("\r\n\r\n"), lf = t.find("\n\n");
    if (crlf < lf) return crlf + 4;
    return lf == kNone ? kHttpNoHeaderEnd : lf + 2;
}

int HttpStatusCode(const char* text) {
    if (text == nullptr || !ascii::StartsWithNoCase(text, "http/")) return 200;
    const char* blank = std::strchr(text, ' ');
    if (blank == nullptr) return 200;
    while (*blank == ' ')
        ++blank;
    int code = 0;
    for (int i = 0; i < 9 && *blank >= '0' && *blank <= '9'; ++i)
        code = code * 10 + (*blank++ - '0');
    return code;
}

int DecodeHttpBody(char* page, int* length, bool head_request) {
    if (page == nullptr || length == nullptr || *length < 1) return HTTP_PAGE_READ;
    const std::size_t size = static_cast<std::size_t>(*length) - 1;
    assert(page[size] == '\0');  // as ReadHttpResponse leaves it
    if (!ascii::StartsWithNoCase(std::string_view(page, size), "http/")) return HTTP_PAGE_READ;
    const std::size_t header = HttpHeaderEnd(page, size);
    if (header == kHttpNoHeaderEnd) return HTTP_SHORT_BODY;
    const int status = HttpStatusCode(page);
    if (head_request || status / 100 == 1 || status == 204 || status == 304) return HTTP_PAGE_READ;
    const Framing f = ReadFraming(std::string_view(page, header));
    const std::size_t body = size - header;
    if (f.transfer_coded) {
        if (!f.chunked) return HTTP_PAGE_READ;
        std::size_t decoded = 0;
        const int rc = DecodeChunks(page + header, body, &decoded);
        if (rc != HTTP_PAGE_READ) return rc;
        page[header + decoded] = '\0';
        *length = static_cast<int>(header + decoded + 1);
        return HTTP_PAGE_READ;
    }
    if (f.bad_length) return HTTP_BAD_BODY;
    if (f.has_length && body < f.length) return HTTP_SHORT_BODY;
    return HTTP_PAGE_READ;
}
