// Arbitrary bytes as an HTTP response: sent by a loopback peer and read back
// by the response reader, then given to the status and header readers; and
// the same bytes as an address for the URL parser and the request builder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/net/cgi_input.h"
#include "foundation/net/conversation.h"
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

void CheckResponse(const std::uint8_t* data, std::size_t size) {
    static Peer peer;
    int conv = -1;
    if (CsvBeginConv(peer.config, &conv) != 0) return;
    ws::SOCKET c = ws::accept(peer.listener, nullptr, nullptr);
    if (c == ws::INVALID_SOCKET) {
        CsvEndConv(conv, nullptr, nullptr);
        return;
    }
    std::size_t sent = 0;
    while (sent < size) {
        int n = ws::send(c, reinterpret_cast<const char*>(data) + sent,
                         static_cast<int>(size - sent), 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ws::closesocket(c);
    char* page = nullptr;
    int length = 0;
    const int rc = ReadHttpResponse(conv, &page, &length);
    CsvEndConv(conv, nullptr, nullptr);
    if (rc != HTTP_PAGE_READ) return;
    // The page is the bytes as sent, then a NUL.
    if (static_cast<std::size_t>(length) != sent + 1 || page[sent] != '\0' ||
        std::memcmp(page, data, sent) != 0)
        std::abort();
    HttpStatusCode(page);
    const char* body = page;
    const int header = HttpSkipHeader(&body);
    if (header < 0 || body < page || body > page + sent) std::abort();
    std::free(page);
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

    if (size <= 32768) CheckResponse(data, size);
    return 0;
}
