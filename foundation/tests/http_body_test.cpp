/*
 * Checks the decoding of a whole HTTP response held in one NUL-terminated buffer: whether its body
 * is complete by Content-Length or chunked framing, and the removal of the chunk framing in place.
 * Decode copies a response into such a buffer, runs DecodeHttpBody, checks the length and
 * terminator, and hands the result code and page to the tests. A table fixes the answer for single
 * framings, and random bodies cut into chunks must come back whole. HttpHeaderEnd is tried on its
 * own for where the header stops.
 */
#include "foundation/net/http_body.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/net/http_client.h"

namespace {

struct Decoded {
    int result;
    std::string page;  // without the NUL; unchanged unless the result is 4
};

// The length counts the closing NUL both going in and coming out, so it is 1 and not 0 for an
// empty response. The page is built from that length, which keeps NULs inside a body. The checks
// are EXPECT because an ASSERT cannot be used in a function that returns a value.
Decoded Decode(const std::string& response, bool head = false) {
    std::vector<char> buf(response.begin(), response.end());
    buf.push_back('\0');
    int length = static_cast<int>(buf.size());
    const int rc = DecodeHttpBody(buf.data(), &length, head);
    EXPECT_GE(length, 1);
    EXPECT_LE(static_cast<std::size_t>(length), buf.size());
    EXPECT_EQ(buf[static_cast<std::size_t>(length) - 1], '\0');
    if (rc != HTTP_PAGE_READ) {
        EXPECT_EQ(static_cast<std::size_t>(length), buf.size());
    }
    return {rc, std::string(buf.data(), static_cast<std::size_t>(length) - 1)};
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// HTTP_SHORT_BODY means the response ended before its framing said it would, HTTP_BAD_BODY that
// the framing itself is not acceptable. So a chunk size of FFFFFFFF is short, while
// 10000000000000000, which is 2 to the 64th, is bad; a Content-Length too large for 64 bits still
// counts as short.
TEST(HttpBodyTest, FramingTable) {
    struct Case {
        const char* name;
        std::string response;
        bool head;
        int result;
        std::string page;  // for result 4; "=" means the response as it is
    };
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    // Bytes beyond Content-Length stay in the page, and HEAD, 204 and 304 are complete without a
    // body whatever length they state. Chunked framing wins over Content-Length, but only as the
    // last coding. Chunks of 5 and 6 bytes give the 11 of "hello world"; the header is kept, still
    // saying chunked, so a decoded page must not be decoded again.
    const std::vector<Case> cases = {
        {"length met", ok + "Content-Length: 5\r\n\r\nhello", false, HTTP_PAGE_READ, "="},
        {"length exceeded", ok + "Content-Length: 3\r\n\r\nhello", false, HTTP_PAGE_READ, "="},
        {"short body", ok + "Content-Length: 100\r\n\r\n" + std::string(40, 'b'), false,
         HTTP_SHORT_BODY, ""},
        {"empty body", ok + "content-length:  7 \r\n\r\n", false, HTTP_SHORT_BODY, ""},
        {"no length", ok + "\r\nanything at all", false, HTTP_PAGE_READ, "="},
        {"header cut", ok + "Content-Le", false, HTTP_SHORT_BODY, ""},
        {"status line only", "HTTP/1.0 200 OK", false, HTTP_SHORT_BODY, ""},
        {"LF lines", "HTTP/1.0 200 OK\nContent-Length: 2\n\nab", false, HTTP_PAGE_READ, "="},
        {"HEAD", ok + "Content-Length: 100\r\n\r\n", true, HTTP_PAGE_READ, "="},
        {"304", "HTTP/1.0 304 Not Modified\r\nContent-Length: 50\r\n\r\n", false, HTTP_PAGE_READ,
         "="},
        {"204", "HTTP/1.0 204 No Content\r\nContent-Length: 50\r\n\r\n", false, HTTP_PAGE_READ,
         "="},
        {"same length twice", ok + "Content-Length: 2, 2\r\nContent-Length: 2\r\n\r\nab", false,
         HTTP_PAGE_READ, "="},
        {"lengths differ", ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false,
         HTTP_BAD_BODY, ""},
        {"length not a number", ok + "Content-Length: 1x\r\n\r\n1x", false, HTTP_BAD_BODY, ""},
        {"negative length", ok + "Content-Length: -1\r\n\r\n", false, HTTP_BAD_BODY, ""},
        {"empty length", ok + "Content-Length:\r\n\r\n", false, HTTP_BAD_BODY, ""},
        {"huge length", ok + "Content-Length: 99999999999999999999999\r\n\r\nx", false,
         HTTP_SHORT_BODY, ""},
        {"not a response", "<html>Content-Length: 99\r\n\r\n", false, HTTP_PAGE_READ, "="},
        {"empty", "", false, HTTP_PAGE_READ, "="},

        {"chunked", kChunkedHead + "5\r\nhello\r\n6;name=v\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n",
         false, HTTP_PAGE_READ, kChunkedHead + "hello world"},
        {"chunked LF lines, upper-case size",
         "HTTP/1.1 200 OK\nTransfer-Encoding: Chunked\n\nA\nabcdefghij\n0\n\n", false,
         HTTP_PAGE_READ, "HTTP/1.1 200 OK\nTransfer-Encoding: Chunked\n\nabcdefghij"},
        {"chunked, blanks and leading zeros in the size",
         kChunkedHead + "0003 \t;x\r\nabc\r\n00\r\n\r\n", false, HTTP_PAGE_READ,
         kChunkedHead + "abc"},
        {"chunked, no trailer end", kChunkedHead + "1\r\nz\r\n0\r\n", false, HTTP_PAGE_READ,
         kChunkedHead + "z"},
        {"chunked, bytes after the trailer dropped", kChunkedHead + "1\r\nz\r\n0\r\n\r\nleft over",
         false, HTTP_PAGE_READ, kChunkedHead + "z"},
        {"chunked beats Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Length: 999\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2\r\nok\r\n0\r\n\r\n",
         false, HTTP_PAGE_READ,
         "HTTP/1.1 200 OK\r\nContent-Length: 999\r\nTransfer-Encoding: chunked\r\n\r\nok"},
        {"chunked last of two codings",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2\r\nok\r\n0\r\n\r\n",
         false, HTTP_PAGE_READ,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\nok"},
        {"another coding last: to the close",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\nContent-Length: 99\r\n\r\n2\r\n",
         false, HTTP_PAGE_READ, "="},
        {"chunked, empty body", kChunkedHead + "0\r\n\r\n", false, HTTP_PAGE_READ, kChunkedHead},
        {"chunked, nothing", kChunkedHead, false, HTTP_SHORT_BODY, ""},
        {"chunked, cut before the last chunk", kChunkedHead + "5\r\nhello\r\n", false,
         HTTP_SHORT_BODY, ""},
        {"chunked, cut in a chunk", kChunkedHead + "5\r\nhel", false, HTTP_SHORT_BODY, ""},
        {"chunked, cut after a chunk's bytes", kChunkedHead + "5\r\nhello", false, HTTP_SHORT_BODY,
         ""},
        {"chunked, cut in a size line", kChunkedHead + "5", false, HTTP_SHORT_BODY, ""},
        {"chunked, cut in an extension", kChunkedHead + "5;ext=", false, HTTP_SHORT_BODY, ""},
        {"chunked, size not hexadecimal", kChunkedHead + "zz\r\nhello\r\n0\r\n\r\n", false,
         HTTP_BAD_BODY, ""},
        {"chunked, no size", kChunkedHead + "\r\nhello\r\n0\r\n\r\n", false, HTTP_BAD_BODY, ""},
        {"chunked, size with a sign", kChunkedHead + "-5\r\nhello\r\n0\r\n\r\n", false,
         HTTP_BAD_BODY, ""},
        {"chunked, junk after the size", kChunkedHead + "5x\r\nhello\r\n0\r\n\r\n", false,
         HTTP_BAD_BODY, ""},
        {"chunked, bytes beyond the chunk", kChunkedHead + "5\r\nhelloX\r\n0\r\n\r\n", false,
         HTTP_BAD_BODY, ""},
        {"chunked, size beyond 64 bits", kChunkedHead + "10000000000000000\r\nx", false,
         HTTP_BAD_BODY, ""},
        {"chunked, size beyond the page", kChunkedHead + "FFFFFFFF\r\nx\r\n0\r\n\r\n", false,
         HTTP_SHORT_BODY, ""},
        {"chunked HEAD", kChunkedHead, true, HTTP_PAGE_READ, "="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.response, c.head);
        EXPECT_EQ(d.result, c.result);
        if (c.result == HTTP_PAGE_READ) {
            EXPECT_EQ(d.page, c.page == "=" ? c.response : c.page);
        }
    }
    // A null page counts as read, so this result alone does not prove that there is a page.
    int length = 5;
    EXPECT_EQ(DecodeHttpBody(nullptr, &length, false), HTTP_PAGE_READ);
}

// Bytes of every value, NULs among them, in chunks of every size from one
// byte up, come back whole.
TEST(HttpBodyTest, ChunkedBodiesOfAnyBytesRoundTrip) {
    // The fixed seed gives the same bodies and cuts on each run, so the round shown in the trace
    // is enough to find a failure again.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::string body(rng() % 70000, '\0');
        for (char& c : body)
            c = static_cast<char>(rng());
        std::string coded;
        char line[32];
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t n = std::min<std::size_t>(body.size() - at, 1 + rng() % 5000);
            // Odd rounds write a lower-case size and CR LF, even ones an upper-case size with an
            // extension and a bare LF. The line end after the chunk's bytes follows round % 3
            // instead, so both kinds can meet in one chunk: round 3 has CR LF after the size and
            // LF after the data.
            std::snprintf(line, sizeof line, round % 2 ? "%zx\r\n" : "%zX;e=\"1\"\n", n);
            coded += line + body.substr(at, n) + (round % 3 ? "\r\n" : "\n");
            at += n;
        }
        coded += "0\r\n\r\n";
        const Decoded d = Decode(kChunkedHead + coded);
        ASSERT_EQ(d.result, HTTP_PAGE_READ);
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to 70000 bytes of
        // binary data.
        EXPECT_TRUE(d.page == kChunkedHead + body);
    }
}

// The result is the offset just behind the header, where the body starts: 5 for "A\r\n\r\nb", the
// index of the b. The size is passed along, so a NUL does not stop the search, and text with no
// blank line, empty text included, gives kHttpNoHeaderEnd.
TEST(HttpBodyTest, HeaderEnd) {
    struct {
        std::string text;
        std::size_t end;
    } cases[] = {
        {"A\r\n\r\nb", 5},
        {"A\n\nb", 3},
        {"A\r\n\nb", 4},
        {"A\n\r\n\r\nb", 6},
        {std::string("A\0\r\n\r\n", 6), 6},  // a NUL in the header does not end it
        {"A\r\nB", kHttpNoHeaderEnd},
        {"", kHttpNoHeaderEnd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpHeaderEnd(c.text.data(), c.text.size()), c.end) << c.text;
}

}  // namespace
