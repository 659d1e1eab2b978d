/*
 * Checks the HTTP client from both ends: the text it makes of a request, and what a whole fetch
 * returns from live servers on the loopback address. Tests of pure text functions go through Build
 * and need no network; the others use a fixture that starts and stops the connection manager, and
 * mostly go through Fetch. Fetch returns the result code, the page, its length and the list of
 * events reported on the way, so a test can tell a retry or an early refusal from a plain failure.
 * Nginx serves the ordinary cases, while a LoopbackServer runs a handler for each connection where
 * a reply must be cut, stalled or malformed. Values written by a handler are read after that
 * server has been destroyed.
 */
#include "foundation/net/http_client.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/conversation.h"
#include "foundation/tests/loopback_server.h"

namespace {

namespace ws = winsock;
using testnet::LoopbackServer;
using testnet::Nginx;

// Each test gets its own start and shutdown of the connection manager, so no connection state
// passes from one test to the next. Tests that only build or parse text use plain TEST and do
// without it.
class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override { ConManInit(); }
    void TearDown() override { ConManShutdown(); }
};

// Turns the result of BuildHttpRequest into one string that a test can compare. The buffer starts
// full of question marks, so "empty" after an error shows that the call itself wrote the
// terminating NUL at the front. On success the returned count must include that NUL: a text of 97
// characters gives 98.
std::string Build(const HttpRequest& r, std::size_t size = 5120) {
    std::vector<char> buf(size, '?');
    const int n = BuildHttpRequest(r, buf.data(), buf.size());
    if (n < 0) return "error " + std::to_string(n) + (buf[0] == '\0' ? " empty" : " not empty");
    EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(buf.data()) + 1);
    return buf.data();
}

TEST(HttpRequestTest, GoldenRequestTexts) {
    HttpRequest get;
    // The anchor after "#" is dropped from the request line, the query stays, and the port goes
    // into the Host line because the address names one.
    get.url = "http://h.example:8080/p/q?x=1&y=2#frag";
    EXPECT_EQ(Build(get),
              "GET /p/q?x=1&y=2 HTTP/1.0\r\nAccept: text/*\r\nHost: h.example:8080\r\n"
              "Accept-Language: en\r\nUser-Agent: ZRK Agent\r\n\r\n");

    HttpRequest head;
    // An address without scheme or path still works: the host is the whole text and the target
    // becomes "/". With every optional field set, this case also fixes the order of the lines: the
    // extra headers come after If-Modified-Since and before Cookie.
    head.url = "h.example";
    head.method = 1;
    head.if_modified_since = 784111777;
    head.extra_headers = "X-One: 1\r\nX-Two: 2\r\n";
    head.accept = "text/html";
    head.accept_language = "de";
    head.user_agent = "Pelinar/1.00";
    head.cookie = "a=b; c=d";
    EXPECT_EQ(Build(head),
              "HEAD / HTTP/1.0\r\nAccept: text/html\r\nHost: h.example\r\nAccept-Language: de\r\n"
              "User-Agent: Pelinar/1.00\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
              "X-One: 1\r\nX-Two: 2\r\nCookie: a=b; c=d\r\n\r\n");

    // The body is the text after the last "?", exactly Content-Length bytes
    // with nothing after it.
    HttpRequest post;
    // The form text "a=1&b=2" leaves the request line and becomes the body, and its 7 bytes are
    // the Content-Length.
    post.url = "http://h/form?a=1&b=2";
    post.method = 2;
    EXPECT_EQ(Build(post),
              "POST /form HTTP/1.0\r\nAccept: text/*\r\nHost: h\r\nAccept-Language: en\r\n"
              "User-Agent: ZRK Agent\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 7\r\n\r\na=1&b=2");
    // With two question marks the split is at the last one, so "/f?x" stays in the request line
    // and "a=1" is the body.
    post.url = "http://h/f?x?a=1";
    EXPECT_NE(Build(post).find("POST /f?x HTTP/1.0\r\n"), std::string::npos);

    // Through a proxy the request line carries the whole address.
    HttpRequest proxied;
    // The Host line names the server of the address, with its port 81, and not the proxy.
    proxied.url = "http://h:81/p?q";
    proxied.proxy = "proxy.example:3128";
    EXPECT_EQ(
        Build(proxied).rfind("GET http://h:81/p?q HTTP/1.0\r\nAccept: text/*\r\nHost: h:81\r\n", 0),
        0u);
    // An empty proxy string means the same as none: the request line goes back to the bare path.
    proxied.proxy = "";
    EXPECT_EQ(Build(proxied).rfind("GET /p?q HTTP/1.0\r\n", 0), 0u);

    // A text starting with "0" is the default; a "0" cookie sends none.
    HttpRequest zeros;
    // Only the first character counts for the defaults, which is why "0, anything" also gives
    // "en". The expected text has no Cookie line at all, rather than one with an empty value.
    zeros.url = "http://h/";
    zeros.accept = "0";
    zeros.accept_language = "0, anything";
    zeros.user_agent = "0";
    zeros.cookie = "0";
    EXPECT_EQ(Build(zeros),
              "GET / HTTP/1.0\r\nAccept: text/*\r\nHost: h\r\nAccept-Language: en\r\n"
              "User-Agent: ZRK Agent\r\n\r\n");
}

// A request kept in a log never carries a login.
TEST(HttpRequestTest, LoggedRequestsHideLogins) {
    // The cases cover names in any letter case, lines ending in a bare line feed, a value with no
    // blank after the colon, and a last line with no line end. Whatever followed the colon is
    // replaced by " (hidden)", so a blank appears even where the request had none. X-Authorization
    // is kept, because the whole header name has to match and not just its end.
    const struct {
        std::string request, logged;
    } cases[] = {
        {"GET http://a.test/ HTTP/1.0\r\nHost: a.test\r\nProxy-Authorization: Basic "
         "YW5uZTpwaWU=\r\n"
         "Cookie: c=d\r\n\r\n",
         "GET http://a.test/ HTTP/1.0\r\nHost: a.test\r\nProxy-Authorization: (hidden)\r\n"
         "Cookie: c=d\r\n\r\n"},
        {"GET / HTTP/1.0\nAUTHORIZATION:Basic eDp5\nX-Authorization: kept\n",
         "GET / HTTP/1.0\nAUTHORIZATION: (hidden)\nX-Authorization: kept\n"},
        {"GET / HTTP/1.0\r\nproxy-authorization: Basic eDp5",
         "GET / HTTP/1.0\r\nproxy-authorization: (hidden)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpRequestForLog(c.request), c.logged) << c.request;
    // What a worker's request through a proxy with a login would log.
    HttpRequest proxied;
    proxied.url = "http://a.test/";
    proxied.proxy = "127.0.0.1:8080";
    proxied.extra_headers = "Proxy-Authorization: Basic YW5uZTpwaWU=\r\n";
    // Runs a request that Build really produced through the log filter, so the two are checked
    // together and not just on handwritten text.
    const std::string logged = HttpRequestForLog(Build(proxied));
    EXPECT_EQ(logged.find("YW5u"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Proxy-Authorization: (hidden)\r\n"), std::string::npos) << logged;
}

TEST(HttpRequestTest, RefusedRequests) {
    // One request is reused and changed step by step, so the order matters: each refusal should
    // come from the field just changed. The method goes back to 0 before the https address is
    // tried, or the refusal could be due to the method instead.
    HttpRequest r;
    r.url = "http://h/no-query";
    r.method = 2;
    EXPECT_EQ(Build(r), "error -1 empty");  // a POST needs its form after "?"
    r.method = 3;
    r.url = "http://h/";
    EXPECT_EQ(Build(r), "error -1 empty");
    r.method = 0;
    r.url = "https://h/";
    EXPECT_EQ(Build(r), "error -1 empty");
    r.url = "";
    EXPECT_EQ(Build(r), "error -1 empty");
    r.url = nullptr;
    EXPECT_EQ(Build(r), "error -1 empty");

    // A line break or other control byte in the address (as a link in a
    // fetched page may carry) would add lines of its own to the request.
    r.cookie = nullptr;
    // Both the path and the host are tried, with a CR LF pair, a bare line feed, a tab and the
    // byte 7F. These are refused outright, unlike blanks and bytes above 7F in a path, which are
    // percent-encoded and sent.
    for (const char* url : {"http://h/a\r\nX-Injected: 1", "http://h\r\nX-Injected: 1/",
                            "http://h/a\nb", "http://h/a\tb", "http://h/a\x7f"}) {
        r.url = url;
        EXPECT_EQ(Build(r), "error -1 empty") << url;
    }

    // A request that does not fit is refused whole, never cut short.
    std::string cookie(6000, 'c');
    r.url = "http://h/";
    r.cookie = cookie.c_str();
    EXPECT_EQ(Build(r), "error -2 empty");
    EXPECT_EQ(Build(r, 8192).size(), 6000u + 97u);
}

// The request line's target as a server must be able to read it: what a
// request line cannot hold as it is goes as "%" and two hexadecimal digits.
TEST(HttpRequestTest, TargetsAreEncoded) {
    // An escape that is already complete is kept and not encoded twice: in "%41%4a%zz%4%" the
    // first two pass as they are, while each "%" without two hexadecimal digits after it becomes
    // "%25". The last case has neither scheme nor path, so a "/" is put before the query.
    struct {
        const char* url;
        const char* line;
    } cases[] = {
        {"http://h/a b?q=x y", "GET /a%20b?q=x%20y HTTP/1.0"},
        {"http://h/\"<>\\^`{|}", "GET /%22%3C%3E%5C%5E%60%7B%7C%7D HTTP/1.0"},
        {"http://h/a[1]=2", "GET /a%5B1%5D=2 HTTP/1.0"},
        {"http://h/caf\xC3\xA9?\xFF", "GET /caf%C3%A9?%FF HTTP/1.0"},
        {"http://h/%41%4a%zz%4%", "GET /%41%4a%25zz%254%25 HTTP/1.0"},
        {"http://h/a#b#c", "GET /a%23b HTTP/1.0"},  // the anchor is the last "#"
        {"http://h/keep-._~!$&'()*+,;=:@/?x=/?", "GET /keep-._~!$&'()*+,;=:@/?x=/? HTTP/1.0"},
        {"h?q=a b", "GET /?q=a%20b HTTP/1.0"},
    };
    for (const auto& c : cases) {
        HttpRequest r;
        r.url = c.url;
        const std::string text = Build(r);
        EXPECT_EQ(text.substr(0, text.find("\r\n")), c.line) << c.url;
    }
    // Through a proxy the whole address goes, encoded the same way.
    HttpRequest proxied;
    // The scheme is matched in any letter case but written in small letters. The anchor is left
    // out for a proxy as well.
    proxied.url = "HTTP://h:81/a b#x";
    proxied.proxy = "p:3128";
    EXPECT_EQ(Build(proxied).rfind("GET http://h:81/a%20b HTTP/1.0\r\n", 0), 0u);
    // A form's fields are encoded before they become the body.
    HttpRequest post;
    // The length is counted after encoding: "a=x y" has 5 characters, but "a=x%20y" has the 7 that
    // are announced. A blank in a form becomes "%20" here too, not "+".
    post.url = "http://h/f?a=x y";
    post.method = 2;
    const std::string text = Build(post);
    EXPECT_EQ(text.rfind("POST /f HTTP/1.0\r\n", 0), 0u);
    EXPECT_NE(text.find("Content-Length: 7\r\n\r\na=x%20y"), std::string::npos);
}

// Addresses that no request can be made of.
const std::vector<std::string> kUnfetchable = {
    "http://user:pass@h/",
    "http://user@h/",
    "http://[::1]/",
    "http://[::1]:80/",
    "http://h:8080:80/",
    "http://h:80x/",
    "http://h:65536/",
    "http://exa mple/",
    "http://h%2F/",
    "http://h\xC3\xA9/",
    "http://" + std::string(254, 'a') + "/",
    "http://h/" + std::string(8191, 'a'),
    "http://h/" + std::string(2731, ' '),  // 8193 characters once encoded
};

// Pins the limits from both sides. The target may have 8191 characters: "/" and 8190 letters pass
// and one letter more is refused, while 2730 blanks encode to 8190 characters and pass too. The
// host name may have 253 characters and the port may go up to 65535.
TEST(HttpRequestTest, UnfetchableUrlsAreRefused) {
    HttpRequest r;
    for (const std::string& url : kUnfetchable) {
        r.url = url.c_str();
        // The buffer of 20000 bytes holds even the longest address here, so the -1 comes from the
        // address and cannot be a -2 for lack of room.
        EXPECT_EQ(Build(r, 20000), "error -1 empty") << url.substr(0, 40);
    }
    // Up to the limit, the target goes whole, whatever it grows to when
    // encoded; a name of 253 characters and a port of 65535 are fine.
    for (const std::string& url :
         {"http://h/" + std::string(8190, 'a'), "http://h/" + std::string(2730, ' '),
          "http://" + std::string(253, 'a') + ":65535/", std::string("http://h:/"),
          std::string("http://Under_score-9.example:0080/")}) {
        // The accepted set also fixes what is tolerated: an empty port after the colon, leading
        // zeros in a port, and an underscore or capital letters in a host name.
        r.url = url.c_str();
        EXPECT_EQ(Build(r, 20000).rfind("GET /", 0), 0u) << url.substr(0, 40);
    }
    // Through a proxy the limit holds for the whole address on the line.
    r.proxy = "p";
    const std::string url = "http://h/" + std::string(8182, 'a');
    r.url = url.c_str();
    EXPECT_EQ(Build(r, 20000).rfind("GET http://h/aaa", 0), 0u);
    const std::string longer = url + "a";
    r.url = longer.c_str();
    EXPECT_EQ(Build(r, 20000), "error -1 empty");
}

TEST(HttpRequestTest, StatusCodeAndHeaderSkip) {
    // Fixes what both functions make of odd text. Text that does not start like a response counts
    // as status 200 with no header, so all of it is body. A header without a blank line is skipped
    // to its end and leaves an empty body. A status that is present but not a number gives 0,
    // while a missing one gives 200.
    struct {
        const char* text;
        int status;
        int header;  // HttpSkipHeader's result
        const char* rest;
    } cases[] = {
        {"HTTP/1.0 404 Not Found\r\nA: b\r\n\r\nbody", 404, 32, "body"},
        {"http/1.1   301 Moved\n\nx", 301, 22, "x"},
        {"HTTP/1.0 200 OK\r\n\r\n", 200, 19, ""},
        {"HTTP/1.0 200 OK\r\nno blank line", 200, 30, ""},
        {"<html>not a response", 200, 0, "<html>not a response"},
        {"HTTP/1.0", 200, 8, ""},
        {"HTTP/1.0 abc", 0, 12, ""},
        {"", 200, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpStatusCode(c.text), c.status) << c.text;
        // HttpSkipHeader moves the caller's pointer to the body and returns how far it moved. In
        // the first case that is 24 bytes of status line, 6 of "A: b" and 2 of blank line, so 32.
        const char* p = c.text;
        EXPECT_EQ(HttpSkipHeader(&p), c.header) << c.text;
        EXPECT_STREQ(p, c.rest) << c.text;
    }
    EXPECT_EQ(HttpStatusCode(nullptr), 200);
    EXPECT_EQ(HttpSkipHeader(nullptr), -1);
}

// ---- against a real nginx

struct Fetched {
    // What one fetch gave. The length is kept as the client reported it, with the trailing NUL
    // counted, so it is one more than the size of the page, or 0 when there was no page. The
    // events are in the order they were reported.
    int result = 0;
    std::string page;  // without the trailing NUL
    int length = 0;
    std::vector<int> events;
};

// The settings of the fetches here.
HttpSettings Settings(int recv_timeout = 10) {
    return {.recv_timeout = recv_timeout,
            .send_timeout = 10,
            .recv_buffer = 32768,
            .send_buffer = 2048,
            .retries = 1};
}

// Makes one fetch and copies everything a test may want to see. The event callback captures
// nothing and gets the vector through its context pointer. The checks inside hold for every fetch
// made this way: a page ends in a NUL that its length counts, and no page means a length of 0.
// They are EXPECTs, so the function always returns its results to the caller.
Fetched Fetch(const std::string& url, int method = 0, std::time_t ims = -1,
              const char* proxy = nullptr, int recv_timeout = 10, const char* cookie = nullptr) {
    HttpRequest r;
    r.url = url.c_str();
    r.method = method;
    r.if_modified_since = ims;
    r.proxy = proxy;
    r.cookie = cookie;
    Fetched f;
    HttpPage page;
    f.result = ReqWebPageEx(
        r, Settings(recv_timeout), &page.data, &page.length,
        [](int event, const char*, void* ctx) {
            static_cast<std::vector<int>*>(ctx)->push_back(event);
        },
        &f.events);
    f.length = page.length;
    if (page.data != nullptr) {
        EXPECT_GE(f.length, 1);
        EXPECT_EQ(page.data[f.length - 1], '\0');
        f.page.assign(page.data, static_cast<std::size_t>(f.length - 1));
    } else {
        EXPECT_EQ(f.length, 0);
    }
    return f;
}

std::string Header(const std::string& page, const std::string& name) {
    const std::size_t end = page.find("\r\n\r\n");
    std::size_t at = page.find("\r\n" + name + ": ");
    if (at == std::string::npos || at > end) return "<none>";
    at += name.size() + 4;
    return page.substr(at, page.find("\r\n", at) - at);
}

// Splits at the first blank line, so blank lines inside the body stay in it. A page without a
// blank line gives "", the same as an empty body.
std::string BodyOf(const std::string& page) {
    const std::size_t end = page.find("\r\n\r\n");
    return end == std::string::npos ? "" : page.substr(end + 4);
}

// Makes repeatable binary data. As 131 is odd, any 2048 bytes in a row hold each of the 256 byte
// values 8 times, so a body of that size contains NULs and line breaks. Code that treated the body
// as text would cut or change it. With seed 0 the data starts 0, 16, 32, 49.
std::string Bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed) >> 3);
    return s;
}

TEST_F(HttpClientTest, FilesFromNginxByteForByte) {
    Nginx nginx;
    ASSERT_TRUE(nginx.running());
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());
    // An empty file, a single byte, sizes just below and at the receive buffer, and files that
    // need several receives. The header comes on top of these sizes.
    for (std::size_t size : {0u, 1u, 32767u, 32768u, 70000u, 1u << 20}) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size) + ".bin";
        const std::string data = Bytes(size, static_cast<unsigned>(size));
        testnet::WriteFile(nginx.root() + "/" + name, data);
        Fetched f = Fetch(base + "/" + name);
        ASSERT_EQ(f.result, HTTP_PAGE_READ);
        EXPECT_EQ(HttpStatusCode(f.page.c_str()), 200);
        EXPECT_EQ(Header(f.page, "Content-Length"), std::to_string(size));
        EXPECT_TRUE(BodyOf(f.page) == data);
        const std::size_t header = f.page.find("\r\n\r\n") + 4;
        EXPECT_EQ(static_cast<std::size_t>(f.length), header + size + 1);
        // These four events are what a fetch reports when its first connection is made and not
        // given up for a second one. The other tests compare against this list.
        EXPECT_EQ(f.events, (std::vector<int>{1, 3, 5, 14}));

        // A caller that wants no page gets none (and nothing leaks).
        HttpRequest r;
        const std::string url = base + "/" + name;
        r.url = url.c_str();
        EXPECT_EQ(ReqWebPageEx(r, Settings(), nullptr, nullptr), HTTP_PAGE_READ);

        // HEAD: the same header, no body.
        Fetched h = Fetch(base + "/" + name, 1);
        ASSERT_EQ(h.result, HTTP_PAGE_READ);
        EXPECT_EQ(Header(h.page, "Content-Length"), std::to_string(size));
        EXPECT_EQ(BodyOf(h.page), "");
    }
}

TEST_F(HttpClientTest, A70000ByteResponseTakesThreeReceives) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
    // The header is part of the 70000 bytes, so the whole response, and not just its body, decides
    // how many receives are needed.
    const std::string response = head + Bytes(70000 - head.size(), 5);
    LoopbackServer server([&](ws::SOCKET c, int) {
        testnet::ReadRequest(c);
        testnet::SendAll(c, response);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    // An exact-length receive starts with one transport receive asking for
    // all of its 32768 bytes; pieces after that ask only for the rest. The
    // transport's receive is wrapped to count those starts.
    static std::atomic<int> steps{0};
    // Both variables are static because the wrapper is stored as a plain function pointer and so
    // cannot capture anything. The counter is set to 0 again below, since a static keeps its value
    // if the test is run repeatedly in one process.
    static void (*real)() = nullptr;
    void (**slot)() = SockFunctionSlot("recv");
    ASSERT_NE(slot, nullptr);
    real = *slot;
    steps = 0;
    *slot = reinterpret_cast<void (*)()>(+[](SOCKET s, char* buf, int len, int flags) {
        // Counts a receive only when it asks for a full buffer, and passes each call on unchanged,
        // so the client behaves as it would without the wrapper.
        if (len == 32768) ++steps;
        return reinterpret_cast<decltype(&ws::recv)>(real)(s, buf, len, flags);
    });
    // The original function goes back into its slot right after the fetch and before the next
    // ASSERT. An ASSERT that failed earlier would leave the test with the wrapper still in place
    // for the tests that follow.
    Fetched f = Fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/big");
    *slot = real;
    ASSERT_EQ(f.result, HTTP_PAGE_READ);
    EXPECT_EQ(f.length, 70001);
    EXPECT_TRUE(f.page == response);
    EXPECT_EQ(steps, 3);  // 32768 + 32768 + the last 4464 with the close
}

TEST_F(HttpClientTest, NginxStatusesRedirectsCookiesAndVirtualHosts) {
    // The client hands redirects back and does not follow them, so both kinds of Location can be
    // checked. Nginx would turn "/target" into a full address by itself, which is why
    // absolute_redirect is off for the relative one.
    const std::string locations =
        "    location = /absolute { return 301 http://127.0.0.1:$server_port/target; }\n"
        "    location = /relative { absolute_redirect off; return 302 /target; }\n"
        "    location = /cookies {\n"
        "      add_header Set-Cookie \"first=1; Path=/\";\n"
        "      add_header Set-Cookie \"second=2\";\n"
        "      add_header Set-Cookie \"third=3\";\n"
        "      return 200 \"cookies\";\n"
        "    }\n"
        "    location = /echo-host { return 200 \"default $http_host\"; }\n";
    const std::string vhost =
        "  server {\n"
        "    listen 127.0.0.1:@PORT@;\n"
        "    server_name localhost.vhost localhost;\n"
        "    location / { return 200 \"vhost $http_host\"; }\n"
        "  }\n";
    // The default server answers 127.0.0.1; the second one localhost.
    Nginx nginx(vhost, locations);
    ASSERT_TRUE(nginx.running());
    const std::string port = std::to_string(nginx.port());
    const std::string base = "http://127.0.0.1:" + port;
    testnet::WriteFile(nginx.root() + "/page.html", "<html>page</html>");

    Fetched f = Fetch(base + "/absolute");
    ASSERT_EQ(f.result, HTTP_PAGE_READ);
    EXPECT_EQ(HttpStatusCode(f.page.c_str()), 301);
    EXPECT_EQ(Header(f.page, "Location"), base + "/target");

    f = Fetch(base + "/relative");
    EXPECT_EQ(HttpStatusCode(f.page.c_str()), 302);
    EXPECT_EQ(Header(f.page, "Location"), "/target");

    f = Fetch(base + "/cookies");
    // All three Set-Cookie lines must arrive separate and in order, since the page holds the
    // header as the server sent it.
    EXPECT_NE(f.page.find("\r\nSet-Cookie: first=1; Path=/\r\nSet-Cookie: second=2\r\n"
                          "Set-Cookie: third=3\r\n"),
              std::string::npos);

    f = Fetch(base + "/missing.html");
    EXPECT_EQ(f.result, HTTP_PAGE_READ);
    EXPECT_EQ(HttpStatusCode(f.page.c_str()), 404);

    // Nginx does not accept a POST for a plain file. The fetch still succeeds as a fetch: like 404
    // above, the status is for the caller to read from the page.
    f = Fetch(base + "/page.html?a=1", 2);
    EXPECT_EQ(HttpStatusCode(f.page.c_str()), 405);

    // The server's time of the file, asked back: not modified.
    const std::string file = nginx.root() + "/page.html";
    // The file's time is set to a known second, so that the If-Modified-Since date can match it
    // exactly. Asking with a time one hour earlier must bring the page again.
    timeval times[2] = {{784111777, 0}, {784111777, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    f = Fetch(base + "/page.html", 0, 784111777);
    EXPECT_EQ(HttpStatusCode(f.page.c_str()), 304);
    EXPECT_EQ(BodyOf(f.page), "");
    f = Fetch(base + "/page.html", 0, 784111777 - 3600);
    EXPECT_EQ(HttpStatusCode(f.page.c_str()), 200);
    EXPECT_EQ(BodyOf(f.page), "<html>page</html>");

    // Two virtual hosts on one port; the Host header carries the port.
    f = Fetch(base + "/echo-host");
    EXPECT_EQ(BodyOf(f.page), "default 127.0.0.1:" + port);
    // Both names lead to the same address and port, so the Host line alone decides which of the
    // two servers answers.
    f = Fetch("http://localhost:" + port + "/anything");
    EXPECT_EQ(BodyOf(f.page), "vhost localhost:" + port);
}

// Runs curl --http1.0 -i for the URL and returns what it received.
std::string Curl(const std::string& url) {
    FILE* p = popen(("curl --http1.0 -s -i '" + url + "'").c_str(), "r");
    if (p == nullptr) return "";
    std::string out;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Removes the first Date line, because the two fetches being compared may fall in different
// seconds. The search for the line's end starts 2 characters on, past the break in front of
// "Date", and the break after the line stays to separate its neighbours.
std::string WithoutDate(std::string page) {
    const std::size_t at = page.find("\r\nDate: ");
    if (at != std::string::npos) page.erase(at, page.find("\r\n", at + 2) - at);
    return page;
}

TEST_F(HttpClientTest, ReceivesWhatCurlReceives) {
    Nginx nginx("", "    location = /moved { return 302 /elsewhere; }\n");
    ASSERT_TRUE(nginx.running());
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());
    testnet::WriteFile(nginx.root() + "/crlf.txt", "line one\r\nline two\n\0binary\r\n");
    testnet::WriteFile(nginx.root() + "/big.bin", Bytes(70000, 7));
    for (const char* path : {"/crlf.txt", "/big.bin", "/missing", "/moved", "/"}) {
        SCOPED_TRACE(path);
        Fetched f = Fetch(base + path);
        ASSERT_EQ(f.result, HTTP_PAGE_READ);
        const std::string theirs = Curl(base + path);
        ASSERT_FALSE(theirs.empty());
        // Apart from the date the two must agree byte for byte, header included, for errors and
        // redirects as well as for files.
        EXPECT_TRUE(WithoutDate(f.page) == WithoutDate(theirs))
            << WithoutDate(f.page).substr(0, 300) << "\n---\n"
            << WithoutDate(theirs).substr(0, 300);
    }
}

TEST_F(HttpClientTest, SixteenThreadsTwoServers) {
    Nginx first, second;
    ASSERT_TRUE(first.running());
    ASSERT_TRUE(second.running());
    // The pages differ in length and content, so a reply delivered to the wrong thread or mixed
    // with another shows up as wrong and not as failed.
    const std::string one = Bytes(5000, 1), two = Bytes(7000, 2);
    testnet::WriteFile(first.root() + "/page", one);
    testnet::WriteFile(second.root() + "/page", two);
    const std::string url_one = "http://127.0.0.1:" + std::to_string(first.port()) + "/page";
    const std::string url_two = "http://localhost:" + std::to_string(second.port()) + "/page";
    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Each thread alternates between the servers, and neighbouring threads start with
                // different ones. That makes 400 fetches, 200 to each server, with both in use at
                // the same time.
                const bool first_server = (t + i) % 2 == 0;
                Fetched f = Fetch(first_server ? url_one : url_two);
                if (f.result != HTTP_PAGE_READ)
                    ++failed;
                else if (BodyOf(f.page) != (first_server ? one : two))
                    ++wrong;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0);
}

// ---- a scripted server for what nginx will not do

const std::string kReply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nscripted body";

// A first connection that ends without a single byte, closed or reset, is given up and the request
// is sent again on a second one. With one retry allowed there is no third. If the second also
// gives nothing, its ending decides the result: a reset is HTTP_READ_FAILED with the extra event
// 13, while an orderly close counts as a page read that is empty.
TEST_F(HttpClientTest, RetriesOnANewConnectionWhenTheFirstGivesNothing) {
    struct Case {
        const char* name;
        std::function<void(ws::SOCKET, int)> handler;
        int result;
        std::string page;
        std::vector<int> events;
        int connections;
    };
    const std::vector<Case> cases = {
        {"close without a reply, then serve",
         [](ws::SOCKET c, int i) {
             testnet::ReadRequest(c);
             // The second argument counts the connections from 0, so the reply goes out on the
             // second one.
             if (i > 0) testnet::SendAll(c, kReply);
             EXPECT_EQ(ws::closesocket(c), 0);
         },
         HTTP_PAGE_READ,
         kReply,
         {1, 3, 5, 7, 8, 10, 12, 14},
         2},
        {"reset, then serve",
         [](ws::SOCKET c, int i) {
             testnet::ReadRequest(c);
             if (i == 0) {
                 EXPECT_TRUE(testnet::Reset(c));
                 return;
             }
             testnet::SendAll(c, kReply);
             EXPECT_EQ(ws::closesocket(c), 0);
         },
         HTTP_PAGE_READ,
         kReply,
         {1, 3, 5, 7, 8, 10, 12, 14},
         2},
        {"reset twice",
         [](ws::SOCKET c, int) {
             testnet::ReadRequest(c);
             EXPECT_TRUE(testnet::Reset(c));
         },
         HTTP_READ_FAILED,
         "",
         {1, 3, 5, 7, 8, 10, 12, 13, 14},
         2},
        {"nothing twice",
         [](ws::SOCKET c, int) {
             testnet::ReadRequest(c);
             EXPECT_EQ(ws::closesocket(c), 0);
         },
         HTTP_PAGE_READ,
         "",
         {1, 3, 5, 7, 8, 10, 12, 14},
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto server = std::make_unique<LoopbackServer>(k.handler);
        Fetched f = Fetch("http://127.0.0.1:" + std::to_string(server->port()) + "/x");
        EXPECT_EQ(f.result, k.result);
        EXPECT_EQ(f.page, k.page);
        EXPECT_EQ(f.events, k.events);
        EXPECT_EQ(server->connections(), k.connections);
        server.reset();
    }
}

TEST_F(HttpClientTest, AFetchCalledOffByCloseAllIsNotTriedAgain) {
    // The server holds every request until the test ends; ConManCloseAll
    // from another thread ends the fetch, which opens no second connection.
    std::promise<void> done;
    // The future, the counter and the promise are declared before the server, so they are
    // destroyed after it and the handler can still use them while the server is being taken down.
    std::shared_future<void> over = done.get_future().share();
    std::atomic<int> held{0};
    LoopbackServer server([&](ws::SOCKET c, int) {
        testnet::ReadRequest(c);
        ++held;
        over.wait();
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    std::thread closer([&] {
        // Waits until the server has read the request, so that the call to ConManCloseAll meets a
        // fetch already under way and not one that has yet to connect.
        while (held.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ConManCloseAll();
    });
    const Fetched f = Fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/held");
    closer.join();
    EXPECT_NE(f.result, HTTP_PAGE_READ);
    EXPECT_EQ(server.connections(), 1);
    // Lets the handler go before the server is destroyed. The checks above are EXPECTs for this
    // reason: an ASSERT that returned early would leave the handler waiting.
    done.set_value();
}

TEST_F(HttpClientTest, MisbehavingServers) {
    // A stall past the time-out, before and after the first bytes: the
    // server holds the connection open until the fetch is over.
    for (const char* first_bytes : {"", "HTTP/1.0 200 OK\r\n"}) {
        SCOPED_TRACE(first_bytes);
        std::promise<void> fetched;
        std::shared_future<void> done = fetched.get_future().share();
        LoopbackServer server([&](ws::SOCKET c, int) {
            testnet::ReadRequest(c);
            testnet::SendAll(c, first_bytes);
            done.wait();
            EXPECT_EQ(ws::closesocket(c), 0);
        });
        Fetched f =
            Fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/", 0, -1, nullptr, 1);
        fetched.set_value();
        EXPECT_EQ(f.result, HTTP_READ_FAILED);
        EXPECT_EQ(f.page, "");
        EXPECT_EQ(f.events, (std::vector<int>{1, 3, 5, 14}));
        EXPECT_EQ(server.connections(), 1);
    }
    // One byte per send, and everything in one segment.
    for (bool trickle : {true, false}) {
        std::string reply = "HTTP/1.0 200 OK\r\n";
        for (int i = 0; i < 40; ++i)
            reply += "X-Line-" + std::to_string(i) + ": v\r\n";
        reply += "\r\n" + Bytes(trickle ? 3000 : 50000, 3);
        LoopbackServer server([&](ws::SOCKET c, int) {
            testnet::ReadRequest(c);
            const int one = 1;
            // Without TCP_NODELAY the system could gather the single bytes into larger segments,
            // and the client would not see a reply arriving in tiny pieces.
            EXPECT_EQ(ws::setsockopt(c, ws::IPPROTO_TCP, ws::TCP_NODELAY,
                                     reinterpret_cast<const char*>(&one), sizeof one),
                      0);
            if (trickle) {
                for (char ch : reply)
                    if (ws::send(c, &ch, 1, 0) != 1) break;  // the client is gone
            } else {
                testnet::SendAll(c, reply);
            }
            EXPECT_EQ(ws::closesocket(c), 0);
        });
        Fetched f = Fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/");
        EXPECT_EQ(f.result, HTTP_PAGE_READ);
        EXPECT_TRUE(f.page == reply) << trickle;
    }
    // A form without its fields is refused before any connection.
    {
        LoopbackServer server([](ws::SOCKET c, int) { EXPECT_EQ(ws::closesocket(c), 0); });
        // Method 2 takes its body from the text after "?", and this address has none. The result
        // is HTTP_SEND_FAILED and not HTTP_BAD_URL, since the address itself is a good one.
        Fetched f = Fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/form", 2);
        EXPECT_EQ(f.result, HTTP_SEND_FAILED);
        EXPECT_EQ(server.connections(), 0);
    }
    // Nobody listening; a name that does not resolve; addresses we refuse.
    Fetched f = Fetch("http://127.0.0.1:" + std::to_string(testnet::FreePort()) + "/");
    // A failed connection reports events 1 and 2 and is not tried again. A refused address,
    // further down, reports no events at all, which shows that no connection was even begun.
    EXPECT_EQ(f.result, HTTP_NO_CONNECTION);
    EXPECT_EQ(f.events, (std::vector<int>{1, 2}));
    // The ending ".invalid" is reserved for names that do not exist, so this lookup cannot find a
    // real host.
    EXPECT_EQ(Fetch("http://no-such-host.invalid/").result, HTTP_NO_CONNECTION);
    for (const char* url : {"https://127.0.0.1/", "", "http:///", "ftp://127.0.0.1/"}) {
        f = Fetch(url);
        EXPECT_EQ(f.result, HTTP_BAD_URL) << url;
        EXPECT_TRUE(f.events.empty()) << url;
    }
    // An address with a line break in it never reaches the server.
    {
        LoopbackServer server([](ws::SOCKET c, int) {
            testnet::ReadRequest(c);
            testnet::SendAll(c, "HTTP/1.0 200 OK\r\n\r\nx");
            EXPECT_EQ(ws::closesocket(c), 0);
        });
        const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
        // One break is in the path and the other in the part that holds host and port, since the
        // two parts could be checked separately.
        for (const std::string& url : {base + "/a\r\nX-Injected: 1", base + "\r\nX: 1/"}) {
            f = Fetch(url);
            EXPECT_EQ(f.result, HTTP_BAD_URL);
            EXPECT_TRUE(f.events.empty());
        }
        EXPECT_EQ(server.connections(), 0);
    }
}

// A port beyond 65535 reaches nothing: not port 80, nor the port it comes
// to when cut to 16 bits (80 again for 65616). In a URL it is refused before
// any connection; as a proxy's port the connection fails.
TEST_F(HttpClientTest, PortBeyondTheRangeConnectsNowhere) {
    // This test makes socket calls of its own, so it keeps its own use of the socket library. It
    // is declared first and so ends last, after the sockets below are closed.
    testnet::WinsockUser user;
    ws::SOCKET web = testnet::ListenLoopback(80, 8);
    if (web == ws::INVALID_SOCKET) GTEST_SKIP() << "port 80 is not ours to listen on here";
    // 65616 is 65536 + 80, so it would become 80 if cut to 16 bits. The second number does not fit
    // in 64 bits either, so it checks that reading the digits cannot overflow into a port that
    // looks valid.
    for (const char* url : {"http://127.0.0.1:65616/", "http://127.0.0.1:99999999999999999999/"}) {
        Fetched f = Fetch(url, 0, -1, nullptr, 1);
        EXPECT_EQ(f.result, HTTP_BAD_URL) << url;
        EXPECT_TRUE(f.events.empty()) << url;
    }
    for (const char* proxy : {"127.0.0.1:65616", "127.0.0.1:99999999999999999999"}) {
        Fetched f = Fetch("http://far.example/", 0, -1, proxy, 1);
        EXPECT_EQ(f.result, HTTP_NO_CONNECTION) << proxy;
        EXPECT_EQ(f.events, (std::vector<int>{1, 2})) << proxy;
    }
    // Nothing came to port 80.
    ws::fd_set waiting{};
    waiting.fd_count = 1;
    waiting.fd_array[0] = web;
    const ws::timeval now{0, 0};
    EXPECT_EQ(ws::select(0, &waiting, nullptr, nullptr, &now), 0);
    EXPECT_EQ(ws::closesocket(web), 0);
}

TEST_F(HttpClientTest, EndlessResponseIsRefused) {
    std::atomic<bool> send_failed{false};
    auto server = std::make_unique<LoopbackServer>([&](ws::SOCKET c, int) {
        testnet::ReadRequest(c);
        testnet::SendAll(c, "HTTP/1.0 200 OK\r\n\r\n");
        const std::string chunk(65536, 'z');
        // Sends until the client closes its end. The header gives no length and the connection
        // stays open, so nothing in the reply itself would ever end the fetch.
        while (ws::send(c, chunk.data(), static_cast<int>(chunk.size()), 0) > 0) {
        }
        // The client went away: the send fails, and no signal ends us.
        send_failed = true;
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    Fetched f = Fetch("http://127.0.0.1:" + std::to_string(server->port()) + "/endless");
    // What had been received by then is thrown away: the result is a failure with an empty page,
    // not the first part of the body.
    EXPECT_EQ(f.result, HTTP_READ_FAILED);
    EXPECT_EQ(f.page, "");
    server.reset();
    EXPECT_TRUE(send_failed);
}

TEST_F(HttpClientTest, RequestBytesOnTheWire) {
    std::string got;
    auto server = std::make_unique<LoopbackServer>([&](ws::SOCKET c, int) {
        // Everything the client sends, up to its shut sending side.
        char b[4096];
        // The handler answers only after its receive has returned 0, so the test passes only if
        // the client shuts its sending side before it waits for the reply.
        for (int n; (n = ws::recv(c, b, sizeof b, 0)) > 0;)
            got.append(b, n);
        testnet::SendAll(c, kReply);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    const std::string port = std::to_string(server->port());
    Fetched f = Fetch("http://127.0.0.1:" + port + "/form?a=1&b=2", 2);
    EXPECT_EQ(f.result, HTTP_PAGE_READ);
    server.reset();
    // Compares everything that was sent, so extra bytes after the form, such as a line break,
    // would fail the test.
    EXPECT_EQ(got, "POST /form HTTP/1.0\r\nAccept: text/*\r\nHost: 127.0.0.1:" + port +
                       "\r\nAccept-Language: en\r\nUser-Agent: ZRK Agent\r\nContent-Type: "
                       "application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2");

    // A cookie too long for the usual buffer still goes out whole.
    got.clear();
    server = std::make_unique<LoopbackServer>([&](ws::SOCKET c, int) {
        char b[4096];
        for (int n; (n = ws::recv(c, b, sizeof b, 0)) > 0;)
            got.append(b, n);
        testnet::SendAll(c, kReply);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    // A request with a 6000-byte cookie gives -2 in RefusedRequests when it is built into 5120
    // bytes. The fetch has to find the larger room by itself, since its caller never sees that
    // buffer.
    const std::string cookie(6000, 'k');
    f = Fetch("http://127.0.0.1:" + std::to_string(server->port()) + "/", 0, -1, nullptr, 10,
              cookie.c_str());
    EXPECT_EQ(f.result, HTTP_PAGE_READ);
    server.reset();
    EXPECT_NE(got.find("\r\nCookie: " + cookie + "\r\n\r\n"), std::string::npos);

    // Through a proxy: the connection goes to the proxy, the line has the URL.
    got.clear();
    server = std::make_unique<LoopbackServer>([&](ws::SOCKET c, int) {
        char b[4096];
        for (int n; (n = ws::recv(c, b, sizeof b, 0)) > 0;)
            got.append(b, n);
        testnet::SendAll(c, kReply);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    const std::string proxy = "127.0.0.1:" + std::to_string(server->port());
    // The host name in the URL is not the machine connected to. It appears in the request line and
    // in the Host line, while the connection goes to the proxy's address.
    f = Fetch("http://far.example/p?q=1", 0, -1, proxy.c_str());
    EXPECT_EQ(f.result, HTTP_PAGE_READ);
    server.reset();
    EXPECT_EQ(got.rfind("GET http://far.example/p?q=1 HTTP/1.0\r\nAccept: text/*\r\nHost: "
                        "far.example\r\n",
                        0),
              0u);
}

TEST_F(HttpClientTest, FetchToFileWritesTheBodyAsBinary) {
    Nginx nginx;
    ASSERT_TRUE(nginx.running());
    // The length of 12 is given because the text contains a NUL, at which a plain string would
    // end. The blank line inside the body checks that the header is cut off at the first blank
    // line and not at a later one.
    const std::string body = std::string("a\r\nb\nc\0d\r\n\r\n", 12) + Bytes(40000, 9);
    testnet::WriteFile(nginx.root() + "/doc.bin", body);
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/doc.bin";
    testnet::TempDir dir;
    EXPECT_EQ(FetchUrlToFile(url.c_str(), 1, (dir / "get").c_str()), 0);
    EXPECT_TRUE(testnet::ReadFile(dir / "get") == body);
    // The method numbers are one higher here than in HttpRequest: 1 fetches the page and 2 asks
    // for the header only. As the header is not written, the second leaves nothing to read back.
    EXPECT_EQ(FetchUrlToFile(url.c_str(), 2, (dir / "head").c_str()), 0);
    EXPECT_EQ(testnet::ReadFile(dir / "head"), "");
    // Bad arguments give -1, while a refused address gives the fetch's own result code.
    EXPECT_EQ(FetchUrlToFile(nullptr, 1, (dir / "x").c_str()), -1);
    EXPECT_EQ(FetchUrlToFile(url.c_str(), 4, (dir / "x").c_str()), -1);
    EXPECT_EQ(FetchUrlToFile("https://127.0.0.1/", 1, (dir / "x").c_str()), HTTP_BAD_URL);
    // The result speaks for the fetch and not for the file: a path that cannot be created still
    // gives 0.
    EXPECT_EQ(FetchUrlToFile(url.c_str(), 1, (dir / "no/such/dir/file").c_str()), 0);
}

// ---- what a fetch refuses to believe

// An address no request can be made of is refused before any connection:
// a user name was taken for the host, a bracketed address for a host and
// port, and a long address failed only when it was sent.
TEST_F(HttpClientTest, UnfetchableUrlsNeverConnect) {
    LoopbackServer server([](ws::SOCKET c, int) {
        testnet::ReadRequest(c);
        testnet::SendAll(c, kReply);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    const std::string here = "127.0.0.1:" + std::to_string(server.port());
    // These addresses carry the port of a server that is really listening, so one that was wrongly
    // taken as good could reach it and would be counted.
    std::vector<std::string> urls = {"http://user:pass@" + here + "/",
                                     "http://[::1]:" + std::to_string(server.port()) + "/",
                                     "http://" + here + "/" + std::string(8200, 'a')};
    urls.insert(urls.end(), kUnfetchable.begin(), kUnfetchable.end());
    for (const std::string& url : urls) {
        Fetched f = Fetch(url);
        EXPECT_EQ(f.result, HTTP_BAD_URL) << url.substr(0, 40);
        EXPECT_TRUE(f.events.empty()) << url.substr(0, 40);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(HttpClientTest, BlanksInTheAddressGoOutEncoded) {
    std::string got;
    auto server = std::make_unique<LoopbackServer>([&](ws::SOCKET c, int) {
        // The handler stores the request as it came over the wire, so this checks what a server
        // sees and not just what the builder writes.
        got = testnet::ReadRequest(c);
        testnet::SendAll(c, kReply);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    Fetched f = Fetch("http://127.0.0.1:" + std::to_string(server->port()) + "/a b?q=x y");
    EXPECT_EQ(f.result, HTTP_PAGE_READ);
    server.reset();
    EXPECT_EQ(got.rfind("GET /a%20b?q=x%20y HTTP/1.0\r\n", 0), 0u) << got;
}

// Served by a server that sends the reply and closes.
Fetched FetchReply(const std::string& reply, int method = 0) {
    auto server = std::make_unique<LoopbackServer>([&](ws::SOCKET c, int) {
        testnet::ReadRequest(c);
        testnet::SendAll(c, reply);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    Fetched f = Fetch("http://127.0.0.1:" + std::to_string(server->port()) + "/", method);
    server.reset();
    return f;
}

// The end of the connection is not trusted as the end of the body when the header says more. Too
// few bytes, a header without its blank line or a chunk cut short give HTTP_SHORT_BODY; a length
// or chunk size that cannot be read gives HTTP_BAD_BODY. A chunked page keeps its header as sent,
// but the sizes, the extension "x=y" and the trailer "T: 1" are gone from the body.
TEST_F(HttpClientTest, ShortBodiesAndChunkedBodies) {
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct {
        const char* name;
        std::string reply;
        int method;
        int result;
        std::string page;
    } cases[] = {
        {"short", ok + "Content-Length: 100\r\n\r\n" + std::string(40, 'x'), 0, HTTP_SHORT_BODY,
         ""},
        {"whole", ok + "Content-Length: 4\r\n\r\nfour", 0, HTTP_PAGE_READ,
         ok + "Content-Length: 4\r\n\r\nfour"},
        {"HEAD", ok + "Content-Length: 100\r\n\r\n", 1, HTTP_PAGE_READ,
         ok + "Content-Length: 100\r\n\r\n"},
        {"header cut", ok + "Content-Type: te", 0, HTTP_SHORT_BODY, ""},
        {"bad length", ok + "Content-Length: 4, 5\r\n\r\nfour", 0, HTTP_BAD_BODY, ""},
        {"chunked", chunked + "4\r\nWiki\r\n5;x=y\r\npedia\r\n0\r\nT: 1\r\n\r\n", 0, HTTP_PAGE_READ,
         chunked + "Wikipedia"},
        {"chunked, cut", chunked + "4\r\nWiki\r\n5\r\nped", 0, HTTP_SHORT_BODY, ""},
        {"chunked, malformed", chunked + "4\r\nWiki\r\nfive\r\npedia\r\n0\r\n\r\n", 0,
         HTTP_BAD_BODY, ""},
    };
    // The list of events is the same for every case, so a short or malformed body is reported at
    // once and not fetched again. In the malformed case the size "five" begins with a valid
    // hexadecimal digit, so a reader that stopped at the first bad character would take it for 15.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fetched f = FetchReply(c.reply, c.method);
        EXPECT_EQ(f.result, c.result);
        EXPECT_EQ(f.page, c.page);
        EXPECT_EQ(f.events, (std::vector<int>{1, 3, 5, 14}));
    }
    // A large chunked body over many receives, in chunks of odd sizes.
    const std::string body = Bytes(300000, 11);
    std::string coded = chunked;
    // The chunk sizes run 1, 8, 57, 400, 2801, 19608, 17257 and so on, and stay at or below 40000.
    // They share no pattern with the receive buffer, so size lines and data get split between
    // receives at many different places. The position moves on by the old size before the next
    // size is worked out.
    for (std::size_t at = 0, n = 1; at < body.size(); at += n, n = n * 7 % 40000 + 1) {
        // The last chunk is cut to what is left of the body. It cannot come out as 0, which would
        // end the coding early, because the loop runs only while something is left.
        n = std::min(n, body.size() - at);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        coded += size + body.substr(at, n) + "\r\n";
    }
    Fetched f = FetchReply(coded + "0\r\n\r\n");
    ASSERT_EQ(f.result, HTTP_PAGE_READ);
    EXPECT_TRUE(f.page == chunked + body);
    EXPECT_EQ(static_cast<std::size_t>(f.length), chunked.size() + body.size() + 1);
}

// A server that sends a byte every 50 ms never lets a receive time out; the
// fetch's own limit (1 second for a time-out of 1 and no retry) ends it.
TEST_F(HttpClientTest, TricklingServerMeetsTheFetchLimit) {
    std::atomic<bool> cut{false};
    const std::string reply = kReply + std::string(400, '.');  // 20 s at that pace
    auto server = std::make_unique<LoopbackServer>([&](ws::SOCKET c, int) {
        testnet::ReadRequest(c);
        for (char ch : reply) {
            if (ws::send(c, &ch, 1, 0) != 1) {
                cut = true;  // the client went away
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    HttpRequest r;
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
    r.url = url.c_str();
    char* page = nullptr;
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int length = -1;
    // A steady clock is used because a change of the system time would otherwise disturb the
    // measurement.
    const auto t0 = std::chrono::steady_clock::now();
    // With no retries a single connection has to use up the limit. Sending the whole reply would
    // take over 20 seconds, so a fetch that ends in under 10 was stopped by its own limit and did
    // not simply reach the end.
    const int rc = ReqWebPageEx(
        r, HttpSettings{.recv_timeout = 1, .send_timeout = 1, .recv_buffer = 32768, .retries = 0},
        &page, &length);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(rc, HTTP_READ_FAILED);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(length, 0);
    // The handler notices the closed connection only at a later send, so the server is taken down
    // before the flag is read.
    server.reset();
    EXPECT_TRUE(cut);
    EXPECT_LT(took, std::chrono::seconds(10));
}

// A server whose queue of connections is full never answers a connect; the
// fetch's limit ends the connect too (the system would retry for minutes).
TEST_F(HttpClientTest, ConnectMeetsTheFetchLimit) {
    testnet::WinsockUser user;
    // Port 0 lets the system pick a free port, and the queue length of 0 asks for the shortest
    // queue. Nothing in this test ever accepts a connection.
    ws::SOCKET full = testnet::ListenLoopback(0, 0);
    ASSERT_NE(full, ws::INVALID_SOCKET);
    const int port = testnet::LocalPort(full);
    const ws::sockaddr_in a = testnet::LoopbackAddress(port);
    ws::SOCKET queued = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    // This connection takes the place in the queue and is held open until the end, so the fetch's
    // own connect finds no room.
    ASSERT_EQ(ws::connect(queued, reinterpret_cast<const ws::sockaddr*>(&a), sizeof a), 0);
    const auto t0 = std::chrono::steady_clock::now();
    Fetched f = Fetch("http://127.0.0.1:" + std::to_string(port) + "/", 0, -1, nullptr, 1);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(f.result, HTTP_NO_CONNECTION);
    EXPECT_EQ(f.events, (std::vector<int>{1, 2}));
    // The bound is generous on purpose: it only has to separate the fetch's own limit from the
    // minutes that the system would take.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(ws::closesocket(queued), 0);
    EXPECT_EQ(ws::closesocket(full), 0);
}

}  // namespace
