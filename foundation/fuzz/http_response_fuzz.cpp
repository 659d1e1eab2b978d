// Arbitrary bytes as an HTTP response: sent by a loopback peer and read back
// by the response reader, then given to the status and header readers and
// the body decoder; the same bytes as the body of responses framed every
// way (Content-Length, chunked in chunks the bytes choose), which must come
// back whole; and as an address for the URL parser and the request builder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/net/cgi_input.h"
#include "foundation/net/conversation.h"
#include "foundation/net/http_body.h"
#include "foundation/net/http_client.h"
#include "foundation/net/http_date.h"
#include "foundation/net/url_parser.h"

namespace ws = winsock;

namespace {

struct Peer {
    ws::SOCKET listener = ws::INVALID_SOCKET;
    int config = -1;

    Peer() {
        ConManInit();
        ws::WSADATA d;
        ws::WSAStartup(0x0101, &d);
        listener = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
        ws::sockaddr_in a{};
        a.sin_family = ws::AF_INET;
        a.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
        ws::bind(listener, reinterpret_cast<ws::sockaddr*>(&a), sizeof a);
        ws::listen(listener, 16);
        int len = sizeof a;
        ws::getsockname(listener, reinterpret_cast<ws::sockaddr*>(&a), &len);
        CsvConfSocket("fuzz peer", "S", "127.0.0.1", ws::ntohs(a.sin_port), &config);
        ConManSetTimeOuts(config, 0, 5, 5, 0);
    }
};

// Decodes the response; aborts when the result or the page breaks the
// decoder's promises. The result, and *out the page when it was read.
int Decode(const std::string& response, bool head, std::string* out) {
    std::vector<char> page(response.begin(), response.end());
    page.push_back('\0');
    int length = static_cast<int>(page.size());
    const int rc = DecodeHttpBody(page.data(), &length, head);
    if (rc != HTTP_PAGE_READ && rc != HTTP_SHORT_BODY && rc != HTTP_BAD_BODY) std::abort();
    if (rc != HTTP_PAGE_READ) {
        if (static_cast<std::size_t>(length) != page.size()) std::abort();
        return rc;
    }
    if (length < 1 || static_cast<std::size_t>(length) > page.size() ||
        page[static_cast<std::size_t>(length) - 1] != '\0')
        std::abort();
    // The status line and header stay as they came.
    const std::size_t header = HttpHeaderEnd(response.data(), response.size());
    if (header != kHttpNoHeaderEnd && (static_cast<std::size_t>(length) <= header ||
                                       std::memcmp(page.data(), response.data(), header) != 0))
        std::abort();
    out->assign(page.data(), static_cast<std::size_t>(length) - 1);
    return rc;
}

// The bytes as the body of framed responses: each must decode to them.
void CheckFramedBody(const std::string& body) {
    std::string got;
    const std::string sized = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size());
    if (Decode(sized + "\r\n\r\n" + body, false, &got) != HTTP_PAGE_READ ||
        got != sized + "\r\n\r\n" + body)
        std::abort();
    if (Decode(sized + "1\r\n\r\n" + body, false, &got) != HTTP_SHORT_BODY) std::abort();

    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string coded = head;
    char line[32];
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t n =
            std::min<std::size_t>(body.size() - at, 1 + static_cast<unsigned char>(body[at]) % 97);
        std::snprintf(line, sizeof line, at % 2 ? "%zx\r\n" : "%zX ;x=y\n", n);
        coded += line + body.substr(at, n) + "\r\n";
        at += n;
    }
    if (Decode(coded + "0\r\n\r\n", false, &got) != HTTP_PAGE_READ || got != head + body)
        std::abort();
    // Cut anywhere before its last chunk, it is short.
    if (!body.empty() && Decode(coded.substr(0, coded.size() - 1), false, &got) != HTTP_SHORT_BODY)
        std::abort();
}

void CheckResponse(const std::uint8_t* data, std::size_t size) {
    static Peer peer;
    int begun = -1;
    if (CsvBeginConv(peer.config, &begun) != 0) return;
    ConvOwner conv(begun);
    ws::SOCKET c = ws::accept(peer.listener, nullptr, nullptr);
    if (c == ws::INVALID_SOCKET) return;
    std::size_t sent = 0;
    while (sent < size) {
        int n = ws::send(c, reinterpret_cast<const char*>(data) + sent,
                         static_cast<int>(size - sent), 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ws::closesocket(c);
    HttpPage page;
    const int rc = ReadHttpResponse(conv.get(), &page.data, &page.length);
    conv.reset();
    if (rc != HTTP_PAGE_READ) return;
    // The page is the bytes as sent, then a NUL.
    if (static_cast<std::size_t>(page.length) != sent + 1 || page.data[sent] != '\0' ||
        std::memcmp(page.data, data, sent) != 0)
        std::abort();
    HttpStatusCode(page.data);
    const char* body = page.data;
    const int header = HttpSkipHeader(&body);
    if (header < 0 || body < page.data || body > page.data + sent) std::abort();
    // The decoder, in place on the page as read, agrees with itself on a copy.
    std::string copy;
    const int rc_copy = Decode(std::string(page.data, sent), false, &copy);
    const int rc_page = DecodeHttpBody(page.data, &page.length, false);
    if (rc_page != rc_copy ||
        (rc_page == HTTP_PAGE_READ &&
         copy != std::string(page.data, static_cast<std::size_t>(page.length) - 1)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a NUL below
    const char* s = text.c_str();

    char host[64], path[64], scheme[16];
    ParseUrl(s, host, sizeof host, path, sizeof path);
    UrlHost(s, host, sizeof host);
    UrlPath(s, path, sizeof path);
    UrlScheme(s, scheme, sizeof scheme);

    HttpRequest r;
    r.url = s;
    r.method = size > 0 ? data[0] % 3 : 0;
    r.cookie = s;
    char request[512];
    BuildHttpRequest(r, request, sizeof request);

    HttpStatusCode(s);
    const char* p = s;
    HttpSkipHeader(&p);

    std::string decoded = text;
    UrlDecode(decoded.data());
    char encoded[256];
    UrlEncode(decoded.data(), encoded, sizeof encoded - 1);
    std::time_t t;
    ParseSlashDate(s, &t);

    std::string decoded_page;
    const std::string raw(reinterpret_cast<const char*>(data), size);
    Decode(raw, false, &decoded_page);
    Decode(raw, true, &decoded_page);
    CheckFramedBody(raw);

    if (size <= 32768) CheckResponse(data, size);
    return 0;
}
