#include "foundation/net/http_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/log/logging.h"
#include "foundation/net/conversation.h"
#include "foundation/net/http_date.h"
#include "foundation/net/url_parser.h"
#include "host/ascii.h"

namespace {

constexpr int kReadStep = 32768;        // bytes per exact receive
constexpr int kPerReceiveTimeout = 30;  // seconds
constexpr std::size_t kHostSize = 1024;
constexpr std::size_t kPathSize = 8192;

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

// An http address (or one without a scheme) that can go into a request as it
// is: a line break or other control byte in it would add request lines of
// its own, and addresses come from fetched pages.
bool IsFetchableUrl(const char* url) {
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32 || *p == 127) return false;
    char scheme[32];
    if (UrlScheme(url, scheme, sizeof scheme) != kUrlParsed) return false;
    return scheme[0] == '\0' || std::strcmp(scheme, "http") == 0;
}

// The request text; false when the URL or method does not make a request.
bool RequestText(const HttpRequest& r, std::string* out) {
    static const char* const kMethods[] = {"GET", "HEAD", "POST"};
    if (r.method < 0 || r.method > 2 || r.url == nullptr || !IsFetchableUrl(r.url)) return false;
    char host[kHostSize], path[kPathSize];
    if (ParseUrl(r.url, host, sizeof host, path, sizeof path) != kUrlParsed) {
        LogWeb("ParseUrl failed creating an Http Request.");
        return false;
    }
    const bool proxied = r.proxy != nullptr && r.proxy[0] != '\0';
    std::string target = proxied ? r.url : path;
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
    s += host;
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
    if (progress != nullptr) progress(event, url, context);
}

int SendRequest(int conv, const std::string& text) {
    int size = static_cast<int>(text.size());
    return CsvSendConvData(conv, text.data(), &size);
}

}  // namespace

int BuildHttpRequest(const HttpRequest& request, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return -2;
    buffer[0] = '\0';
    std::string text;
    if (!RequestText(request, &text)) return -1;
    if (text.size() + 1 > size) return -2;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size() + 1);
}

int ReadHttpResponse(int conv_slot, char** page, int* length) {
    *page = nullptr;
    *length = 0;
    std::size_t have = 0, capacity = kReadStep;
    char* buf = static_cast<char*>(std::calloc(capacity + 1, 1));
    if (buf == nullptr) return HTTP_READ_FAILED;
    for (;;) {
        // Receives stay 32768 bytes each; the buffer doubles, so a large
        // page is not copied over and over.
        if (have + kReadStep > capacity) {
            const std::size_t wanted = std::max(capacity * 2, have + kReadStep);
            if (wanted > kHttpMaxPage) {
                LogWeb(MkLogSz("Web page larger than %zu bytes refused.", kHttpMaxPage));
                std::free(buf);
                return HTTP_READ_FAILED;
            }
            char* grown = static_cast<char*>(std::realloc(buf, wanted + 1));
            if (grown == nullptr) {
                std::free(buf);
                return HTTP_READ_FAILED;
            }
            buf = grown;
            capacity = wanted;
        }
        int size = kReadStep;
        const int rc = CsvRecvConvData(conv_slot, buf + have, &size, kRecvExact);
        if (size > 0) have += static_cast<std::size_t>(size);
        if (rc == SOCK_RECV_COMPLETE) continue;
        if (rc == SOCK_PEER_CLOSED) {
            buf[have] = '\0';
            *page = buf;
            *length = static_cast<int>(have + 1);
            return HTTP_PAGE_READ;
        }
        std::free(buf);
        if (rc == SOCK_TIMED_OUT) return kHttpReadTimedOut;
        if (rc == SOCK_RESET) return kHttpReadReset;
        LogWeb(MkLogSz("CsvRecvConvData returned an error:%d", rc));
        return HTTP_READ_FAILED;
    }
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

int WebCloseServerConv(int conv_slot) {
    ConManFreeConfig(ConManConvConfigSlot(conv_slot));
    int none = 0;
    CsvEndConv(conv_slot, nullptr, &none);
    return 1;
}

int ReqWebPageEx(const HttpRequest& request, const HttpSettings& settings, char** page, int* length,
                 HttpProgress progress, void* context) {
    char* dummy_page = nullptr;
    int dummy_length;
    if (page == nullptr) page = &dummy_page;
    if (length == nullptr) length = &dummy_length;
    *page = nullptr;
    *length = 0;
    const char* url = request.url != nullptr ? request.url : "";
    char host[kHostSize];
    if (request.url == nullptr || !IsFetchableUrl(url) ||
        ParseUrl(url, host, sizeof host, nullptr, 0) != kUrlParsed || host[0] == '\0') {
        LogWeb(MkLogSz("ParseUrl failed in ReqWebPageEx with this URL:\n  %.3000s", url));
        return HTTP_BAD_URL;
    }
    const bool proxied = request.proxy != nullptr && request.proxy[0] != '\0';
    const std::string target = proxied ? request.proxy : host;
    Tell(progress, context, HTTP_EV_STARTING, url);
    // The request is made before any connection: one that cannot be made
    // (a form without its "?" fields) costs the server nothing.
    std::string text;
    if (!RequestText(request, &text)) {
        LogWeb(MkLogSz("Sending request for Web page failed.\n%.3000s", url));
        return HTTP_SEND_FAILED;
    }

    // Each receive waits at most 30 seconds (less when the settings ask for
    // less); a longer time-out becomes retries after a partial receive.
    const int per_receive = settings.recv_timeout > 0 && settings.recv_timeout < kPerReceiveTimeout
                                ? settings.recv_timeout
                                : kPerReceiveTimeout;
    const int retries = settings.retries * (settings.recv_timeout / kPerReceiveTimeout);
    const auto open = [&] {
        return WebOpenServerConv(target.c_str(), per_receive, settings.send_timeout, retries,
                                 settings.recv_buffer, settings.send_buffer);
    };
    int conv = open();
    if (conv < 0) {
        Tell(progress, context, HTTP_EV_CONNECT_FAILED, url);
        return HTTP_NO_CONNECTION;
    }

    Tell(progress, context, HTTP_EV_SENDING, url);
    int rc = SendRequest(conv, text);
    if (rc != SOCK_OK) {
        Tell(progress, context, HTTP_EV_SEND_FAILED, url);
        LogWeb(MkLogSz("CsvSendConvData returned an error:%d", rc));
        WebCloseServerConv(conv);
        LogWeb(MkLogSz("Sending request for Web page failed.\n%.3000s", text.c_str()));
        return HTTP_SEND_FAILED;
    }
    CsvShutdownSend(conv);
    Tell(progress, context, HTTP_EV_READING, url);
    int read = ReadHttpResponse(conv, page, length);

    // An empty page or a reset often means the server dropped an idle
    // connection: one more try on a new one.
    if ((read == HTTP_PAGE_READ && *length <= 1) || read == kHttpReadReset) {
        Tell(progress, context, HTTP_EV_RETRYING, url);
        std::free(*page);
        *page = nullptr;
        *length = 0;
        WebCloseServerConv(conv);
        Tell(progress, context, HTTP_EV_FIRST_CLOSED, url);
        conv = open();
        if (conv < 0) {
            Tell(progress, context, HTTP_EV_RECONNECT_FAILED, url);
            return HTTP_NO_CONNECTION;
        }
        Tell(progress, context, HTTP_EV_SENDING_AGAIN, url);
        rc = SendRequest(conv, text);
        if (rc != SOCK_OK) {
            Tell(progress, context, HTTP_EV_RESEND_FAILED, url);
            LogWeb(MkLogSz("ConMan send error %d on this request:\n%.3000s", rc, text.c_str()));
            WebCloseServerConv(conv);
            return HTTP_SEND_FAILED;
        }
        Tell(progress, context, HTTP_EV_READING_AGAIN, url);
        read = ReadHttpResponse(conv, page, length);
        if (read != HTTP_PAGE_READ) Tell(progress, context, HTTP_EV_REREAD_FAILED, url);
    }
    int result = HTTP_PAGE_READ;
    if (read != HTTP_PAGE_READ) {
        char path[kPathSize];
        UrlPath(url, path, sizeof path);
        LogWeb(MkLogSz("Reading Web page %.2000s from %.1000s failed.", path, target.c_str()));
        result = HTTP_READ_FAILED;
    }
    Tell(progress, context, HTTP_EV_FINISHED, url);
    WebCloseServerConv(conv);
    std::free(dummy_page);  // a caller that wanted no page gets none
    return result;
}

int HttpStatusCode(const char* text) {
    if (text == nullptr || !StartsWithHttp(text)) return 200;
    const char* blank = std::strchr(text, ' ');
    if (blank == nullptr) return 200;
    while (*blank == ' ')
        ++blank;
    int code = 0;
    for (int i = 0; i < 9 && *blank >= '0' && *blank <= '9'; ++i)
        code = code * 10 + (*blank++ - '0');
    return code;
}

int HttpSkipHeader(const char** text) {
    if (text == nullptr || *text == nullptr) return -1;
    const char* t = *text;
    if (!StartsWithHttp(t)) return 0;
    for (const char* p = t; *p; ++p) {
        if (p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n') {
            *text = p + 4;
            return static_cast<int>(*text - t);
        }
        if (p[0] == '\n' && p[1] == '\n') {
            *text = p + 2;
            return static_cast<int>(*text - t);
        }
    }
    *text = t + std::strlen(t);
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
    HttpSettings s{90, 90, 32768, 2048, 1};
    char* page = nullptr;
    int length = 0;
    const int rc = ReqWebPageEx(r, s, &page, &length, nullptr, nullptr);
    if (rc != HTTP_PAGE_READ) return rc;
    const char* body = page;
    HttpSkipHeader(&body);
    // The body is written as it came: binary, NULs and CR LFs kept.
    const std::size_t body_size = static_cast<std::size_t>(page + (length - 1) - body);
    if (file_name != nullptr) {
        if (std::FILE* f = std::fopen(file_name, "wb")) {
            std::fwrite(body, 1, body_size, f);
            std::fclose(f);
        }
    }
    std::free(page);
    return 0;
}
