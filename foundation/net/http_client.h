// The HTTP/1.0 client: one conversation per request, the request written in
// one piece, the sending side shut, and the whole response read until the
// server closes. Failures are logged under "WEB_ERRORS".
//
// Request text, in this order (each line ends CR LF):
//
//   line                        when
//   "<METHOD> <target> HTTP/1.0" always; target = path (full URL through a proxy)
//   "Accept: <accept>"          always ("text/*" by default)
//   "Host: <host[:port]>"       always
//   "Accept-Language: <lang>"   always ("en" by default)
//   "User-Agent: <agent>"       always ("ZRK Agent" by default)
//   "If-Modified-Since: <date>" when the time is not -1
//   <extra header text>         when given (the caller's own CR LFs)
//   "Cookie: <cookie>"          when a cookie is given
//   Content-Type, Content-Length, blank line, body
//                               POST only: body = text after the path's last "?"
//   blank line                  GET and HEAD
//
// A POST sends exactly Content-Length bytes of body and nothing after it.
//
// The target is the URL's path and query with every byte that a request
// line cannot hold as it is written as "%" and two hexadecimal digits: all
// but letters, digits, "-._~!$&'()*+,;=:@/?" and a "%" that begins such an
// escape (a blank becomes "%20"). Through a proxy it is "http://", the host
// and that. A URL that no request can be made of is refused before any
// connection: one with a control byte, a scheme other than http, a host that
// is not a name of letters, digits, "-", "." and "_" (a user name before
// "@", a bracketed address), a port beyond 65535 or not a number, or a target
// longer than kHttpMaxTarget.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "foundation/net/conversation.h"
#include "foundation/net/http_body.h"
#include "foundation/net/http_result.h"

// What to fetch. Nothing in it is freed by the client. A text field that is
// null or starts with "0" selects the default.
struct HttpRequest {
    const char* extra_headers = nullptr;  // added after If-Modified-Since, or null
    const char* url = nullptr;
    const char* proxy = nullptr;  // host[:port]; when not empty the request line has the full URL
    int method = 0;               // 0 GET, 1 HEAD, 2 POST
    std::time_t if_modified_since = -1;     // seconds since 1970 (UTC); -1 none
    const char* accept = nullptr;           // default "text/*"
    const char* accept_language = nullptr;  // default "en"
    const char* user_agent = nullptr;       // default "ZRK Agent"
    const char* cookie = nullptr;           // default: no Cookie line
};

// The whole of one fetch (connections, sends, reads, and the one retry)
// ends within recv_timeout (30 when 0) times (retries + 1) seconds: what the
// settings allow a response that stalls, so that a server trickling a byte
// at a time cannot hold a fetch for longer.
struct HttpSettings {
    int recv_timeout = 0;  // seconds
    int send_timeout = 0;  // seconds; bounds each connect too
    int recv_buffer = 0;   // bytes
    int send_buffer = 0;   // bytes
    int retries = 0;       // extra receive attempts per 30 seconds of time-out
};

// A page as the client hands it back: a heap buffer (std::malloc) holding
// the status line and headers as received, then the body, then a NUL, and
// its length counted with the NUL; no page is null and 0. Owns the buffer
// and frees it when it goes, so that a C++ caller receives into an empty
// one:  HttpPage page;  ReqWebPageEx(request, settings, &page.data, &page.length);
struct HttpPage {
    char* data = nullptr;
    int length = 0;

    HttpPage() = default;
    HttpPage(HttpPage&& other) noexcept
        : data(std::exchange(other.data, nullptr)), length(std::exchange(other.length, 0)) {}
    HttpPage& operator=(HttpPage&& other) noexcept {
        if (this != &other) {
            reset();
            data = std::exchange(other.data, nullptr);
            length = std::exchange(other.length, 0);
        }
        return *this;
    }
    HttpPage(const HttpPage&) = delete;
    HttpPage& operator=(const HttpPage&) = delete;
    ~HttpPage() { std::free(data); }

    // Frees the buffer: no page.
    void reset() {
        std::free(data);
        data = nullptr;
        length = 0;
    }
    // Gives the buffer up to the caller, who frees it with std::free.
    char* release() {
        length = 0;
        return std::exchange(data, nullptr);
    }
};

// The longest request target (the encoded path and query, or the whole URL
// through a proxy) a request is made with, in characters.
inline constexpr std::size_t kHttpMaxTarget = 8191;

// Progress events passed to the caller's progress function with the URL.
enum HttpEvent : int {
    HTTP_EV_STARTING = 1,
    HTTP_EV_CONNECT_FAILED = 2,
    HTTP_EV_SENDING = 3,
    HTTP_EV_SEND_FAILED = 4,
    HTTP_EV_READING = 5,
    HTTP_EV_RETRYING = 7,  // empty page or reset: trying again
    HTTP_EV_FIRST_CLOSED = 8,
    HTTP_EV_RECONNECT_FAILED = 9,
    HTTP_EV_SENDING_AGAIN = 10,
    HTTP_EV_RESEND_FAILED = 11,
    HTTP_EV_READING_AGAIN = 12,
    HTTP_EV_REREAD_FAILED = 13,
    HTTP_EV_FINISHED = 14,
};

using HttpProgress = void (*)(int event, const char* url, void* context);

// A response larger than this is refused (result 8): a server that never
// stops sending must not take all memory.
inline constexpr std::size_t kHttpMaxPage = 64u << 20;

// Fetches the page. *page is a heap buffer (free with std::free) holding the
// status line and headers as received, then the body (a chunked one
// decoded, see http_body.h), then a NUL; *length counts the NUL. On every
// result but 4, *page is null and *length 0. Safe from any number of threads
// at once: each fetch has its own configuration and conversation.
[[nodiscard]] int ReqWebPageEx(const HttpRequest& request, const HttpSettings& settings,
                               char** page, int* length, HttpProgress progress = nullptr,
                               void* context = nullptr);

// Writes the request text into buffer (size bytes): its length with the NUL;
// -1 when the URL cannot be parsed or fetched, a POST URL has no "?" or the
// method is unknown; -2 when the text does not fit (buffer empty).
[[nodiscard]] int BuildHttpRequest(const HttpRequest& request, char* buffer, std::size_t size);

// The request text as a log may keep it: the value of every Authorization
// and Proxy-Authorization line (name in any case) is "(hidden)".
std::string HttpRequestForLog(const std::string& request);

// Reads the whole response of a conversation, as it comes (nothing checked
// or decoded): 4 done (*page, *length as above); 7 timed out; 11 reset; 8
// any other failure.
[[nodiscard]] int ReadHttpResponse(int conv, char** page, int* length);

// Connects to "host[:port]" (80 when none or 0) through a configuration of
// its own: the conversation's handle, or -1 (logged; a port beyond 65535
// among the failures).
[[nodiscard]] int WebOpenServerConv(const char* host, int recv_timeout, int send_timeout,
                                    int retries, int recv_buffer, int send_buffer);
// Frees the conversation's configuration and ends it without draining; 1.
int WebCloseServerConv(int conv);

// Owns a conversation of WebOpenServerConv and closes it with
// WebCloseServerConv.
struct WebConvCloser {
    void operator()(int conv) const { WebCloseServerConv(conv); }
};
using WebConvOwner = BasicConvOwner<WebConvCloser>;

// -1 for null; 0 (text unchanged) when it does not begin with "http/" (any
// case); else moves *text past the blank line ending the header (CR LF CR LF
// or LF LF) and returns the header's length with that line; a text without a
// blank line leaves *text at its end.
int HttpSkipHeader(const char** text);

// Fetches url (method 1 GET, 2 HEAD, 3 POST) and writes the body, as
// binary, to the file: -1 for a null URL or an unknown method; 0 when the
// page was read; else the ReqWebPageEx result. A file that cannot be opened
// is skipped.
[[nodiscard]] int FetchUrlToFile(const char* url, int method, const char* file_name);
