#include "foundation/net/http_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/log/logging.h"
#include "foundation/net/cgi_input.h"
#include "foundation/net/conversation.h"
#include "foundation/net/http_body.h"
#include "foundation/net/http_date.h"
#include "foundation/net/url_parser.h"
#include "host/base/ascii.h"

namespace {

constexpr int kReadStep = 32768;        // bytes per exact receive
constexpr int kPerReceiveTimeout = 30;  // seconds
constexpr std::size_t kMaxHostName = 253;

// "http/" at the start of text, in any case (never the locale's idea of case).
bool StartsWithHttp(const char* text) {
    return ascii::StartsWithNoCase(text, "http/");
}

void LogWeb(const char* text) {
    LogPost(nullptr, text, std::strlen(text), 15, 2, "WEB_ERRORS");
}

const char* OrDefault(const char* text, const char* fallback) {
    return text == nullptr || text[0] == '0' ? fallback : text;
}

bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Without control bytes: a line break would add request lines of its own,
// and addresses come from fetched pages.
bool HasNoControlBytes(const char* url) {
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32 || *p == 127) return false;
    return true;
}

// "name[:port]" that a connection can be made to: a name of letters, digits,
// "-", "." and "_", and a port of digits up to 65535 (empty: 80).
bool IsFetchableHost(std::string_view host) {
    const std::size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty() || name.size() > kMaxHostName) return false;
    for (char c : name)
        if (!IsAlnum(c) && c != '-' && c != '.' && c != '_') return false;
    if (colon == std::string_view::npos) return true;
    long port = 0;
    for (char c : host.substr(colon + 1)) {
        if (c < '0' || c > '9') return false;
        port = std::min(port * 10 + (c - '0'), 100000L);
    }
    return port <= 0xFFFF;
}

// Whether the byte may stand in a request target as it is.
bool StaysInTarget(char c) {
    return IsAlnum(c) || std::strchr("-._~!$&'()*+,;=:@/?", c) != nullptr;
}

// The path and query as a request line can hold them.
std::string EncodeTarget(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        const bool escape_follows =
            c == '%' && i + 2 < path.size() && HexPairToByte(path[i + 1], path[i + 2]) >= 0;
        if ((c != '\0' && StaysInTarget(c)) || escape_follows) {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// What a request is made of an address.
struct FetchTarget {
    std::string host;    // "name[:port]", as the Host line carries it
    std::string target;  // the encoded path and query, or the whole URL through a proxy
};

// Fills *t for the URL; false when no request can be made of it: an http
// address (or one without a scheme) without control bytes, of a fetchable
// host.
bool ParseFetchUrl(const char* url, bool proxied, FetchTarget* t) {
    if (url == nullptr || !HasNoControlBytes(url)) return false;
    UrlParts parts = SplitUrl(url);
    if (!parts.scheme.empty() && parts.scheme != "http") return false;
    if (!IsFetchableHost(parts.host)) return false;
    t->target =
        proxied ? "http://" + parts.host + EncodeTarget(parts.path) : EncodeTarget(parts.path);
    t->host = std::move(parts.host);
    return t->target.size() <= kHttpMaxTarget;
}

bool IsProxied(const HttpRequest& r) {
    return r.proxy != nullptr && r.proxy[0] != '\0';
}

// The request text; false when the method does not make a request.
bool RequestText(const HttpRequest& r, const FetchTarget& t, std::string* out) {
    static const char* const kMethods[] = {"GET", "HEAD", "POST"};
    if (r.method < 0 || r.method > 2) return false;
    std::string target = t.target;
    std::string body;
    if (r.method == 2) {
        // The form's fields travel as the body, not in the request line.
        const std::size_t q = target.rfind('?');
        if (q == std::string::npos) return false;
        body = target.substr(q + 1);
        target.erase(q);
    }
    std::string& s = *out;
    s.clear();
    s.reserve(512 + target.size() + body.size());
    s += kMethods[r.method];
    s += ' ';
    s += target;
    s += " HTTP/1.0\r\nAccept: ";
    s += OrDefault(r.accept, "text/*");
    s += "\r\nHost: ";
    s += t.host;
    s += "\r\nAccept-Language: ";
    s += OrDefault(r.accept_language, "en");
    s += "\r\nUser-Agent: ";
    s += OrDefault(r.user_agent, "ZRK Agent");
    s += "\r\n";
    if (r.if_modified_since != -1) {
        char date[48];
        if (FormatHttpTime(r.if_modified_since, date, sizeof date) > 0) {
            s += "If-Modified-Since: ";
            s += date;
            s += "\r\n";
        }
    }
    if (r.extra_headers != nullptr) s += r.extra_headers;
    const char* cookie = OrDefault(r.cookie, nullptr);
    if (cookie != nullptr) {
        s += "Cookie: ";
        s += cookie;
        s += "\r\n";
    }
    if (r.method == 2) {
        s += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
        s += std::to_string(body.size());
        s += "\r\n\r\n";
        s += body;
    } else {
        s += "\r\n";
    }
    return true;
}

void Tell(HttpProgress progress, void* context, int event, const char* url) {
    if (progress != nullptr && event != 0) progress(event, url, context);
}

// What both attempts of a fetch share.
struct Fetch {
    const char* url;
    std::string server;  // "host[:port]" connected to: the URL's host, or the proxy
    std::string request;
    int per_receive;  // seconds each receive waits
    int retries;      // extra receives after a time-out with some bytes in
    const HttpSettings* settings;
    std::int64_t deadline;  // SockNowMs time by which the whole fetch is over
    HttpProgress progress;
    void* context;
};

// The whole fetch's time, from the settings (see HttpSettings).
std::int64_t FetchLimitMs(const HttpSettings& s) {
    const std::int64_t wait = s.recv_timeout > 0 ? s.recv_timeout : kPerReceiveTimeout;
    const std::int64_t tries = s.retries > 0 ? std::int64_t{s.retries} + 1 : 1;
    return std::min<std::int64_t>(wait * tries, 1 << 30) * 1000;
}

// How each attempt reports: the retry, made after an empty page or a reset,
// has its own events, log line, and leaves its sending side open.
struct AttemptSteps {
    int connect_failed, sending, send_failed, reading, read_failed;  // events; 0 none
    bool shut_send;
    void (*log_send_failure)(int rc, const std::string& request);
};

constexpr AttemptSteps kFirstAttempt{
    .connect_failed = HTTP_EV_CONNECT_FAILED,
    .sending = HTTP_EV_SENDING,
    .send_failed = HTTP_EV_SEND_FAILED,
    .reading = HTTP_EV_READING,
    .read_failed = 0,
    .shut_send = true,
    .log_send_failure =
        [](int rc, const std::string& request) {
            LogWeb(MkLogSz("CsvSendConvData returned an error:%d", rc));
            LogWeb(MkLogSz("Sending request for Web page failed.\n%.3000s",
                           HttpRequestForLog(request).c_str()));
        },
};

constexpr AttemptSteps kSecondAttempt{
    .connect_failed = HTTP_EV_RECONNECT_FAILED,
    .sending = HTTP_EV_SENDING_AGAIN,
    .send_failed = HTTP_EV_RESEND_FAILED,
    .reading = HTTP_EV_READING_AGAIN,
    .read_failed = HTTP_EV_REREAD_FAILED,
    .shut_send = false,
    .log_send_failure =
        [](int rc, const std::string& request) {
            LogWeb(MkLogSz("ConMan send error %d on this request:\n%.3000s", rc,
                           HttpRequestForLog(request).c_str()));
        },
};

// Reads the whole response of a conversation into *page (see
// ReadHttpResponse).
int ReadResponse(int conv, HttpPage* page) {
    page->reset();
    HttpPage got;
    std::size_t have = 0, capacity = kReadStep;
    got.data = static_cast<char*>(std::calloc(capacity + 1, 1));
    if (got.data == nullptr) return HTTP_READ_FAILED;
    for (;;) {
        // Receives stay 32768 bytes each; the buffer doubles, so a large
        // page is not copied over and over.
        if (have + kReadStep > capacity) {
            const std::size_t wanted = std::max(capacity * 2, have + kReadStep);
            if (wanted > kHttpMaxPage) {
                LogWeb(MkLogSz("Web page larger than %zu bytes refused.", kHttpMaxPage));
                return HTTP_READ_FAILED;
            }
            char* grown = static_cast<char*>(std::realloc(got.data, wanted + 1));
            if (grown == nullptr) return HTTP_READ_FAILED;
            got.data = grown;
            capacity = wanted;
        }
        int size = kReadStep;
        const int rc = CsvRecvConvData(conv, got.data + have, &size, kRecvExact);
        if (size > 0) have += static_cast<std::size_t>(size);
        if (rc == SOCK_RECV_COMPLETE) continue;
        if (rc == SOCK_PEER_CLOSED) {
            got.data[have] = '\0';
            got.length = static_cast<int>(have + 1);
            *page = std::move(got);
            return HTTP_PAGE_READ;
        }
        if (rc == SOCK_TIMED_OUT) return kHttpReadTimedOut;
        if (rc == SOCK_RESET) return kHttpReadReset;
        LogWeb(MkLogSz("CsvRecvConvData returned an error:%d", rc));
        return HTTP_READ_FAILED;
    }
}

// Connects, sends the request and reads the response. HTTP_NO_CONNECTION or
// HTTP_SEND_FAILED (nothing left open); else ReadResponse's result, with
// *conv open.
int Attempt(const Fetch& f, const AttemptSteps& steps, WebConvOwner* conv, HttpPage* page) {
    // The send time-out bounds the connect: never past the whole fetch's end.
    const std::int64_t left_ms = std::max<std::int64_t>(f.deadline - SockNowMs(), 1);
    const int left = static_cast<int>(std::min<std::int64_t>((left_ms + 999) / 1000, 1 << 30));
    const int send_timeout =
        f.settings->send_timeout > 0 ? std::min(f.settings->send_timeout, left) : left;
    conv->reset(WebOpenServerConv(f.server.c_str(), f.per_receive, send_timeout, f.retries,
                                  f.settings->recv_buffer, f.settings->send_buffer));
    if (!*conv) {
        Tell(f.progress, f.context, steps.connect_failed, f.url);
        return HTTP_NO_CONNECTION;
    }
    // Fails only for a bad handle, and this one was just made.
    (void)CsvSetConvDeadline(conv->get(), f.deadline);
    Tell(f.progress, f.context, steps.sending, f.url);
    int size = static_cast<int>(f.request.size());
    const int rc = CsvSendConvData(conv->get(), f.request.data(), &size);
    if (rc != SOCK_OK) {
        Tell(f.progress, f.context, steps.send_failed, f.url);
        conv->reset();
        steps.log_send_failure(rc, f.request);
        return HTTP_SEND_FAILED;
    }
    // A failed half-close shows in the read that follows.
    if (steps.shut_send) (void)CsvShutdownSend(conv->get());
    Tell(f.progress, f.context, steps.reading, f.url);
    const int read = ReadResponse(conv->get(), page);
    if (read != HTTP_PAGE_READ) Tell(f.progress, f.context, steps.read_failed, f.url);
    return read;
}

}  // namespace

std::string HttpRequestForLog(const std::string& request) {
    std::string out;
    std::size_t at = 0;
    while (at < request.size()) {
        std::size_t end = request.find('\n', at);
        end = end == std::string::npos ? request.size() : end + 1;
        const std::string_view line(request.data() + at, end - at);
        if (ascii::StartsWithNoCase(line, "authorization:") ||
            ascii::StartsWithNoCase(line, "proxy-authorization:")) {
            const std::size_t ending = line.ends_with("\r\n") ? 2 : line.ends_with('\n') ? 1 : 0;
            out.append(line.substr(0, line.find(':') + 1));
            out += " (hidden)";
            out.append(line.substr(line.size() - ending));
        } else {
            out.append(line);
        }
        at = end;
    }
    return out;
}

int BuildHttpRequest(const HttpRequest& request, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return -2;
    buffer[0] = '\0';
    FetchTarget t;
    if (!ParseFetchUrl(request.url, IsProxied(request), &t)) {
        LogWeb("ParseUrl failed creating an Http Request.");
        return -1;
    }
    std::string text;
    if (!RequestText(request, t, &text)) return -1;
    if (text.size() + 1 > size) return -2;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size() + 1);
}

int ReadHttpResponse(int conv, char** page, int* length) {
    HttpPage got;
    const int rc = ReadResponse(conv, &got);
    *length = got.length;
    *page = got.release();
    return rc;
}

int WebOpenServerConv(const char* host, int recv_timeout, int send_timeout, int retries,
                      int recv_buffer, int send_buffer) {
    if (host == nullptr) return -1;
    std::string name = host;
    int port = 80;
    const std::size_t colon = name.rfind(':');
    if (colon != std::string::npos) {
        // Read with a cap, never overflowing: a port beyond 65535 stays out
        // of range, so that the connection fails instead of reaching port 80.
        long long wanted = 0;
        for (const char* p = name.c_str() + colon + 1; *p >= '0' && *p <= '9'; ++p)
            wanted = std::min(wanted * 10 + (*p - '0'), 1000000LL);
        port = wanted == 0 ? 80 : static_cast<int>(wanted);
        name.erase(colon);
    }
    // A configuration per fetch: a shared one would let a fetch connect to
    // another thread's host, and be freed under it.
    const std::string config = "WebServer#" + std::to_string(SockCounterNext());
    int cfg = -1;
    int rc = CsvConfSocket(config.c_str(), "Speaker", name.c_str(), port, &cfg);
    if (rc != CONMAN_OK) {
        LogWeb(MkLogSz("CsvConfSocket returned an error:%d", rc));
        return -1;
    }
    ConManSetTimeOuts(cfg, 0, recv_timeout, send_timeout, retries);
    ConManSetBufferSizes(cfg, recv_buffer, send_buffer);
    int conv = -1;
    rc = CsvBeginConv(cfg, &conv);
    if (rc != CONMAN_OK) {
        ConManFreeConfig(cfg);
        LogWeb(MkLogSz("CsvBeginConv returned error %d connecting to server %.3000s", rc, host));
        return -1;
    }
    return conv;
}

int WebCloseServerConv(int conv) {
    ConManFreeConfig(ConManConvConfigSlot(conv));
    int none = 0;
    CsvEndConv(conv, nullptr, &none);
    return 1;
}

int ReqWebPageEx(const HttpRequest& request, const HttpSettings& settings, char** page, int* length,
                 HttpProgress progress, void* context) {
    if (page != nullptr) *page = nullptr;
    if (length != nullptr) *length = 0;
    const char* url = request.url != nullptr ? request.url : "";
    const bool proxied = IsProxied(request);
    FetchTarget t;
    if (!ParseFetchUrl(request.url, proxied, &t)) {
        LogWeb(MkLogSz("ParseUrl failed in ReqWebPageEx with this URL:\n  %.3000s", url));
        return HTTP_BAD_URL;
    }
    Fetch f{
        .url = url,
        .server = proxied ? request.proxy : t.host,
        .request = {},
        // Each receive waits at most 30 seconds (less when the settings ask
        // for less); a longer time-out becomes retries after a partial receive.
        .per_receive = settings.recv_timeout > 0 && settings.recv_timeout < kPerReceiveTimeout
                           ? settings.recv_timeout
                           : kPerReceiveTimeout,
        .retries = settings.retries * (settings.recv_timeout / kPerReceiveTimeout),
        .settings = &settings,
        .deadline = SockNowMs() + FetchLimitMs(settings),
        .progress = progress,
        .context = context,
    };
    Tell(progress, context, HTTP_EV_STARTING, url);
    // The request is made before any connection: one that cannot be made
    // (a form without its "?" fields) costs the server nothing.
    if (!RequestText(request, t, &f.request)) {
        LogWeb(MkLogSz("Sending request for Web page failed.\n%.3000s", url));
        return HTTP_SEND_FAILED;
    }

    WebConvOwner conv;
    HttpPage got;
    int read = Attempt(f, kFirstAttempt, &conv, &got);
    // A conversation that ConManCloseAll shut was called off: what it read
    // is no page, and it is not tried again.
    if (conv && ConManConvState(conv.get()) == CONV_CLOSED) read = HTTP_READ_FAILED;
    // An empty page or a reset often means the server dropped an idle
    // connection: one more try on a new one, while the fetch has time left.
    if (((read == HTTP_PAGE_READ && got.length <= 1) || read == kHttpReadReset) &&
        SockNowMs() < f.deadline) {
        Tell(progress, context, HTTP_EV_RETRYING, url);
        got.reset();
        conv.reset();
        Tell(progress, context, HTTP_EV_FIRST_CLOSED, url);
        read = Attempt(f, kSecondAttempt, &conv, &got);
        if (conv && ConManConvState(conv.get()) == CONV_CLOSED) read = HTTP_READ_FAILED;
    }
    if (read == HTTP_NO_CONNECTION || read == HTTP_SEND_FAILED) return read;

    const int result = read == HTTP_PAGE_READ
                           ? DecodeHttpBody(got.data, &got.length, request.method == 1)
                           : HTTP_READ_FAILED;
    if (result != HTTP_PAGE_READ) {
        const char* path = t.target.c_str();
        if (read == kHttpReadTimedOut && SockNowMs() >= f.deadline)
            LogWeb(MkLogSz("Fetching Web page %.900s from %.900s took longer than %lld seconds.",
                           path, f.server.c_str(),
                           static_cast<long long>(FetchLimitMs(settings) / 1000)));
        if (result == HTTP_SHORT_BODY)
            LogWeb(MkLogSz("Web page %.900s from %.900s ended before its body was whole.", path,
                           f.server.c_str()));
        else if (result == HTTP_BAD_BODY)
            LogWeb(MkLogSz("Web page %.900s from %.900s has a malformed body.", path,
                           f.server.c_str()));
        else
            LogWeb(
                MkLogSz("Reading Web page %.2000s from %.1000s failed.", path, f.server.c_str()));
        got.reset();
    }
    Tell(progress, context, HTTP_EV_FINISHED, url);
    conv.reset();
    // A caller that wanted no page gets none: the page frees it.
    if (length != nullptr) *length = got.length;
    if (page != nullptr) *page = got.release();
    return result;
}

int HttpSkipHeader(const char** text) {
    if (text == nullptr || *text == nullptr) return -1;
    const char* t = *text;
    if (!StartsWithHttp(t)) return 0;
    const std::size_t size = std::strlen(t);
    const std::size_t end = HttpHeaderEnd(t, size);
    *text = t + (end == kHttpNoHeaderEnd ? size : end);
    return static_cast<int>(*text - t);
}

int FetchUrlToFile(const char* url, int method, const char* file_name) {
    if (url == nullptr || method < 1 || method > 3) return -1;
    HttpRequest r;
    r.url = url;
    r.method = method - 1;
    r.if_modified_since = 0;
    r.accept = "text/*";
    r.accept_language = "en";
    r.user_agent = "Mozilla/4.0 (compatible; MSIE 4.01; Windows NT";
    const HttpSettings s{.recv_timeout = 90,
                         .send_timeout = 90,
                         .recv_buffer = 32768,
                         .send_buffer = 2048,
                         .retries = 1};
    HttpPage page;
    const int rc = ReqWebPageEx(r, s, &page.data, &page.length, nullptr, nullptr);
    if (rc != HTTP_PAGE_READ) return rc;
    const char* body = page.data;
    HttpSkipHeader(&body);
    // The body is written as it came: binary, NULs and CR LFs kept.
    const std::size_t body_size = static_cast<std::size_t>(page.data + (page.length - 1) - body);
    if (file_name != nullptr) {
        if (std::FILE* f = std::fopen(file_name, "wb")) {
            std::fwrite(body, 1, body_size, f);
            std::fclose(f);
        }
    }
    return 0;
}
