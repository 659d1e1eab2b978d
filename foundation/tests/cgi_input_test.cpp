/*
 * Checks the form decoding and encoding on plain buffers first, then ReadCgiInput, which takes its
 * request from environment variables and standard input. That reader is run twice over: in this
 * process, with the variables and stdin set up by hand, and inside a small program started by a
 * real CGI server and fetched through the project's HTTP client. The environment and stdin belong
 * to the whole process, so the in-process cases set all four variables afresh and rewind the body
 * each time. The server test needs ConManInit before its requests and ConManShutdown after them.
 */
#include "foundation/net/cgi_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/net/conversation.h"
#include "foundation/net/http_client.h"
#include "foundation/tests/loopback_server.h"

namespace {

// The rejected characters sit right beside the valid ranges: ':' follows '9' and 'g' follows 'f'.
// The pair "fF" must give 255 and stay distinct from the -1 that reports a bad pair.
TEST(CgiInputTest, HexPairs) {
    EXPECT_EQ(HexPairToByte('4', '1'), 0x41);
    EXPECT_EQ(HexPairToByte('f', 'F'), 0xFF);
    EXPECT_EQ(HexPairToByte('0', '0'), 0);
    EXPECT_EQ(HexPairToByte('z', 'z'), -1);
    EXPECT_EQ(HexPairToByte('4', 'g'), -1);
    EXPECT_EQ(HexPairToByte(':', '0'), -1);
}

// Decoding is a single pass: the '+' that comes out of %2B stays a plus and is not turned into a
// space afterwards.
TEST(CgiInputTest, Decode) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a+b", "a b"},
        {"%41%62c", "Abc"},
        {"100%", "100%"},  // no two characters after it
        {"50%2", "50%2"},
        {"%zz%4", "%zz%4"},  // not hexadecimal: kept as it is
        {"x%2By%3d", "x+y="},
        {"%C3%B6", "\xC3\xB6"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // UrlDecode rewrites the text where it stands, so it gets a writable copy. The string
        // object keeps its old length, which is why the result is compared as a C string, up to
        // the new NUL.
        std::string buf = c.in;
        UrlDecode(buf.data());
        EXPECT_STREQ(buf.c_str(), c.out) << c.in;
    }
    // A null pointer has to be accepted; returning at all is the whole check.
    UrlDecode(nullptr);
}

// Output stops at the first character that does not fit: with limit 5, "abc/def" gives "abc",
// because %2F would need a sixth place, and the "def" behind it is not taken either.
TEST(CgiInputTest, Encode) {
    struct {
        const char* in;
        std::size_t limit;
        const char* out;
    } cases[] = {
        {"a b", 100, "a+b"},
        {"!\"#$%&'()*+", 100, "%21%22%23%24%25%26%27%28%29%2A%2B"},
        {",-./09", 100, ",-.%2F09"},
        {":;<=>?@", 100, "%3A%3B%3C%3D%3E%3F@"},
        {"[\\]^_`", 100, "%5B%5C%5D%5E%5F%60"},
        {"{|}~", 100, "%7B%7C%7D%7E"},
        {"\xC3\xB6\t\x7F", 100, "%C3%B6%09%7F"},  // high, control and DEL bytes
        // At most limit characters, the NUL not counted; an escape that does
        // not fit whole is left out.
        {"abc/def", 6, "abc%2F"},
        {"abc/def", 5, "abc"},
        {"abc/def", 3, "abc"},
        {"abc/def", 2, "ab"},
        {"abc/def", 0, ""},
        {"a b", 3, "a+b"},
        {"a b", 2, "a+"},
    };
    for (const auto& c : cases) {
        char out[128];
        // The inputs are string literals, so the cast is valid only as long as UrlEncode leaves
        // the source untouched when it has a separate target.
        const int n = UrlEncode(const_cast<char*>(c.in), out, c.limit);
        EXPECT_STREQ(out, c.out) << c.in;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)));
        // Decoding gives the text back (when it was not cut).
        if (c.limit == 100) {
            // Only uncut results can be compared with the input; a limit of 100 marks those cases.
            UrlDecode(out);
            EXPECT_STREQ(out, c.in);
        }
    }
    // In place, the text holds limit characters and the NUL.
    char in_place[8] = "x y/z";
    // A null target means encoding within the source. The slash grows to three characters, so 5
    // characters become 7 and the NUL takes the eighth byte.
    EXPECT_EQ(UrlEncode(in_place, nullptr, sizeof in_place - 1), 7);
    EXPECT_STREQ(in_place, "x+y%2Fz");
    // The target is never written past limit characters and the NUL.
    char guarded[8];
    // With limit 4 the text takes bytes 0 to 3 and the NUL byte 4, so byte 5 must still hold the
    // filler.
    std::memset(guarded, '#', sizeof guarded);
    EXPECT_EQ(UrlEncode(const_cast<char*>("abcdefgh"), guarded, 4), 4);
    EXPECT_STREQ(guarded, "abcd");
    EXPECT_EQ(guarded[5], '#');
    EXPECT_EQ(UrlEncode(nullptr, in_place, 10), -1);
}

// Sets or clears the CGI variables for one case.
void SetCgi(const char* method, const char* query, const char* type, const char* length) {
    // A null value removes the variable instead of setting it empty, since the reader has a result
    // of its own for a missing query.
    const auto put = [](const char* name, const char* value) {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    put("REQUEST_METHOD", method);
    put("QUERY_STRING", query);
    put("CONTENT_TYPE", type);
    put("CONTENT_LENGTH", length);
}

TEST(CgiInputTest, ReaderResultsInProcess) {
    testnet::TempDir dir;
    const std::string body = dir / "body";
    testnet::WriteFile(body, "a=1%262&b=x+y");
    // The reader takes a POST body from stdin, so the file stands in for it. Its 13 bytes match
    // the "13" in the cases; a declared length of 100 runs out of data.
    ASSERT_NE(std::freopen(body.c_str(), "rb", stdin), nullptr);
    struct {
        const char *method, *query, *type, *length;
        // The size counts the NUL: 5 leaves room for "abcd". At 6 the body is cut to "a=1%2",
        // whose broken escape then stays as it is.
        std::size_t size;
        int result;
        const char* text;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, 64, CGI_NO_METHOD, ""},
        {"GET", nullptr, nullptr, nullptr, 64, CGI_NO_QUERY, ""},
        {"GET", "q=a+b%21", nullptr, nullptr, 64, CGI_OK, "q=a b!"},
        {"GET", "abcdefgh", nullptr, nullptr, 5, CGI_OK, "abcd"},
        {"PUT", "x", nullptr, nullptr, 64, CGI_BAD_METHOD, ""},
        {"POST", nullptr, nullptr, "5", 64, CGI_BAD_CONTENT_TYPE, ""},
        {"POST", nullptr, "text/plain", "5", 64, CGI_BAD_CONTENT_TYPE, ""},
        {"POST", nullptr, "application/x-www-form-urlencoded", nullptr, 64, CGI_BAD_LENGTH, ""},
        {"POST", nullptr, "application/x-www-form-urlencoded", "0", 64, CGI_BAD_LENGTH, ""},
        {"POST", nullptr, "application/x-www-form-urlencoded", "-3", 64, CGI_BAD_LENGTH, ""},
        {"POST", nullptr, "application/x-www-form-urlencoded", "x", 64, CGI_BAD_LENGTH, ""},
        {"POST", nullptr, "Application/X-WWW-Form-Urlencoded", "13", 64, CGI_OK, "a=1&2&b=x y"},
        {"POST", nullptr, "application/x-www-form-urlencoded", "13", 6, CGI_OK,
         "a=1%2"},  // cut, then decoded
        {"POST", nullptr, "application/x-www-form-urlencoded", "100", 64, CGI_SHORT_READ, ""},
    };
    for (const auto& c : cases) {
        SetCgi(c.method, c.query, c.type, c.length);
        // Cases share one stream, so each has to start again at the first byte of the body.
        std::rewind(stdin);
        // The filler makes sure that an empty text after a failure was written by the reader and
        // was not there already.
        std::vector<char> buf(c.size, '?');
        EXPECT_EQ(ReadCgiInput(buf.data(), buf.size()), c.result)
            << (c.method ? c.method : "-") << " " << (c.length ? c.length : "-");
        EXPECT_STREQ(buf.data(), c.text);
    }
    SetCgi(nullptr, nullptr, nullptr, nullptr);
}

// Python's CGI server runs the test program built on the reader; the page
// comes back through our own client.
class CgiServer {
  public:
    CgiServer() {
        std::filesystem::create_directories(dir_ / "cgi-bin");
        std::filesystem::copy_file(CGI_ECHO_PATH, dir_ / "cgi-bin/cgi_echo");
        // Run as root, the server drops to "nobody" before it starts the
        // program, which must then still reach it.
        using std::filesystem::perms;
        // A directory needs its execute bit to be passed through, so both levels above the program
        // are opened up as well.
        for (const std::string& p : {dir_.path(), dir_ / "cgi-bin", dir_ / "cgi-bin/cgi_echo"})
            std::filesystem::permissions(p, perms::owner_all | perms::group_read |
                                                perms::group_exec | perms::others_read |
                                                perms::others_exec);
        port_ = testnet::FreePort();
        pid_ = testnet::Spawn({"python3", "-m", "http.server", "--cgi", "--bind", "127.0.0.1",
                               "--directory", dir_.path(), std::to_string(port_)});
        if (pid_ > 0 && !testnet::WaitForPort(pid_, port_)) pid_ = -1;
    }
    // Members are destroyed after this body, so the server is stopped while its directory still
    // exists.
    ~CgiServer() { testnet::Stop(pid_); }
    // The constructor reports a failed start only through pid_, so ask this before using url().
    bool running() const { return pid_ > 0; }
    std::string url(const std::string& rest) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/cgi_echo" + rest;
    }

  private:
    testnet::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// HttpSkipHeader moves the local pointer past the header; the rest is returned as a copy,
// independent of the page buffer.
std::string Body(const char* page) {
    const char* body = page;
    HttpSkipHeader(&body);
    return body;
}

TEST(CgiInputTest, UnderARealCgiServer) {
    ConManInit();
    CgiServer server;
    ASSERT_TRUE(server.running());
    struct {
        std::string url;
        int method;
        std::string expected;
    } cases[] = {
        {server.url("?a=1&b=x+y%21"), 0, "result=0\nhex=613d3126623d78207921\ntext=a=1&b=x y!\n"},
        {server.url("?name=J%C3%B6rg&odd=%zz"), 2,
         "result=0\nhex=6e616d653d4ac3b67267266f64643d257a7a\ntext=name=J\xC3\xB6rg&odd=%zz\n"},
        {server.url("?"), 2, "result=5\nhex=\ntext=\n"},  // no body: no length
    };
    for (const auto& c : cases) {
        HttpRequest r;
        r.url = c.url.c_str();
        r.method = c.method;
        HttpSettings s{.recv_timeout = 10,
                       .send_timeout = 10,
                       .recv_buffer = 32768,
                       .send_buffer = 2048,
                       .retries = 1};
        HttpPage page;
        ASSERT_EQ(ReqWebPageEx(r, s, &page.data, &page.length), HTTP_PAGE_READ) << c.url;
        // The status is 200 even where the reader fails, because the program reports the reader's
        // result in the page text.
        EXPECT_EQ(HttpStatusCode(page.data), 200);
        EXPECT_EQ(Body(page.data), c.expected) << c.url;
    }
    ConManShutdown();
}

}  // namespace
