#include "foundation/net/loopback_web.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/base/ascii.h"
#include "host/net/wsock32.h"

namespace web {

namespace ws = winsock;

namespace {

constexpr std::size_t kMaxRequest = 1 << 20;

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Loops because send may take only part of the data. A failure is not reported: Serve closes the
// connection next in either case.
void SendAll(ws::SOCKET s, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const int n = ws::send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Reads a request: its head up to the blank line, then Content-Length bytes.
bool ReadRequest(ws::SOCKET s, std::string* head, std::string* body) {
    std::string got;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    std::size_t want = 0;
    for (;;) {
        if (head_end == std::string::npos) {
            head_end = got.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                *head = got.substr(0, head_end);
                // The name is searched in a lowered copy, but the number is read from the head
                // itself at the same offset. The 16 skipped characters are the line feed, the 14
                // of the name and the colon.
                const std::string lowered = ascii::Lowered(*head);
                const std::size_t cl = lowered.find("\ncontent-length:");
                if (cl != std::string::npos)
                    want = std::strtoul(head->c_str() + cl + 16, nullptr, 10);
                // From here on head_end is the start of the body, past the four bytes of the blank
                // line.
                head_end += 4;
            }
        }
        if (head_end != std::string::npos && got.size() >= head_end + want) {
            *body = got.substr(head_end, want);
            return true;
        }
        // Tested only after the check for a whole request, so the last receive may carry a
        // complete request past the limit and still be accepted.
        if (got.size() > kMaxRequest) return false;
        const int n = ws::recv(s, buf, sizeof buf, 0);
        // A client that closes after a whole head still gets its answer, with the body left empty;
        // one that closes earlier gets none.
        if (n <= 0) return head_end != std::string::npos;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

Request ParseRequest(const std::string& head, std::string body) {
    Request r;
    r.body = std::move(body);
    std::istringstream in(head);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // For "GET /a?b=1 HTTP/1.0" sp1 is 3 and sp2 is 10, which gives the six characters of
    // "/a?b=1". With no space at all, the whole line becomes the method and the target stays
    // empty.
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = line.find(' ', sp1 + 1);
    r.method = line.substr(0, sp1);
    const std::string target =
        sp1 == std::string::npos
            ? ""
            : line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    // The headers have to be read before the address is put together, since a direct request takes
    // its host from them. Lines without a colon are skipped.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ')
            ++v;
        r.headers.emplace_back(line.substr(0, colon), line.substr(v));
    }
    // Asked directly: the path, the host in its header; through a proxy: the
    // whole address.
    r.url =
        ascii::StartsWithNoCase(target, "http://") ? target : "http://" + r.Header("Host") + target;
    return r;
}

// Compares whole name=value pieces, so "id=1" is found in "a=2; id=1" but not in "id=12". The
// spaces after a semicolon are dropped first.
bool HoldsCookie(const std::string& cookies, const std::string& wanted) {
    std::size_t at = 0;
    while (at <= cookies.size()) {
        std::size_t end = cookies.find(';', at);
        if (end == std::string::npos) end = cookies.size();
        std::string one = cookies.substr(at, end - at);
        while (!one.empty() && one.front() == ' ')
            one.erase(0, 1);
        if (one == wanted) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

// The first header of that name wins when it was sent more than once.
std::string Request::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (ascii::EqualNoCase(key, name)) return value;
    }
    return "";
}

LoopbackWeb::LoopbackWeb(int port) {
    ws::WSADATA data;
    // Kept even when a later step fails, so that the destructor pairs each successful WSAStartup
    // with one WSACleanup.
    started_ = ws::WSAStartup(0x0101, &data) == 0;
    if (!started_) return;
    const ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    if (s == ws::INVALID_SOCKET) return;
    const int on = 1;
    // Only lets a port just given up be taken again at once.
    (void)ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                         sizeof on);
    ws::sockaddr_in a{};
    a.sin_family = ws::AF_INET;
    a.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
    a.sin_port = ws::htons(static_cast<ws::u_short>(port));
    // With port 0 the system picks a free port at bind; getsockname reads back which one it was,
    // for port() and Origin().
    int len = sizeof a;
    if (ws::bind(s, reinterpret_cast<ws::sockaddr*>(&a), sizeof a) != 0 ||
        ws::listen(s, 128) != 0 ||
        ws::getsockname(s, reinterpret_cast<ws::sockaddr*>(&a), &len) != 0) {
        (void)ws::closesocket(s);  // given up either way
        return;
    }
    // Set only once the socket listens, since listening() and the destructor go by it, and before
    // the thread starts, since Accept reads it.
    listener_ = s;
    port_ = ws::ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

LoopbackWeb::~LoopbackWeb() {
    if (listener_ >= 0) {
        {
            // Both flags go up before the wake connection is made: Accept looks at stopping_ right
            // after its accept returns, and the stalled threads need released_ to end, or the
            // joins below would not return.
            std::lock_guard lock(lock_);
            stopping_ = true;
            released_ = true;
        }
        released_cv_.notify_all();
        // Wakes the accept with a connection of our own, behind every one
        // already waiting.
        const ws::SOCKET wake = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
        ws::sockaddr_in a{};
        a.sin_family = ws::AF_INET;
        a.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
        a.sin_port = ws::htons(static_cast<ws::u_short>(port_));
        // Without the wake connection the accept would wait for ever: ending
        // the listener ends it (the connections still waiting go with it).
        if (wake == ws::INVALID_SOCKET ||
            ws::connect(wake, reinterpret_cast<ws::sockaddr*>(&a), sizeof a) != 0) {
            (void)ws::shutdown(static_cast<ws::SOCKET>(listener_), ws::SD_BOTH);
        }
        // After this join no thread can be added to servers_, so the swap below takes them all.
        acceptor_.join();
        // Closing: nothing is left to do when these fail.
        (void)ws::closesocket(wake);
        (void)ws::closesocket(static_cast<ws::SOCKET>(listener_));
        // Joined outside the lock, because Serve takes lock_ once more before it ends; holding it
        // here would block both sides for ever.
        std::vector<std::thread> servers;
        {
            std::lock_guard lock(lock_);
            servers.swap(servers_);
        }
        for (std::thread& t : servers)
            t.join();
    }
    if (started_) (void)ws::WSACleanup();  // nothing is left to do when it fails
}

std::string LoopbackWeb::Origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// A page added again under the same address replaces the earlier one. Requests already being
// served go on with their own copy.
void LoopbackWeb::Add(const std::string& url, Page page) {
    std::lock_guard lock(lock_);
    pages_[url] = std::move(page);
}

void LoopbackWeb::AddHtml(const std::string& url, const std::string& html) {
    Page page;
    page.body = html;
    Add(url, std::move(page));
}

void LoopbackWeb::AddRedirect(const std::string& url, const std::string& target, int status) {
    Page page;
    page.status = status;
    page.headers = {"Location: " + target};
    Add(url, std::move(page));
}

void LoopbackWeb::SetFallback(Page page) {
    std::lock_guard lock(lock_);
    fallback_ = std::move(page);
    // A flag of its own, because a default Page is itself a valid answer with status 200.
    has_fallback_ = true;
}

void LoopbackWeb::SetObserver(std::function<void(const Request&)> observer) {
    std::lock_guard lock(lock_);
    observer_ = std::move(observer);
}

void LoopbackWeb::SetDelayMs(int ms) {
    std::lock_guard lock(lock_);
    delay_ms_ = ms;
}

void LoopbackWeb::Release() {
    {
        std::lock_guard lock(lock_);
        // Nothing sets this back to false, so a release lasts for the rest of the web's life.
        released_ = true;
    }
    released_cv_.notify_all();
}

std::vector<Request> LoopbackWeb::Log() const {
    std::lock_guard lock(lock_);
    return log_;
}

// Compares the address exactly, query and letter case included.
int LoopbackWeb::Count(const std::string& url) const {
    std::lock_guard lock(lock_);
    int n = 0;
    for (const Request& r : log_)
        n += r.url == url ? 1 : 0;
    return n;
}

int LoopbackWeb::Busy() const {
    std::lock_guard lock(lock_);
    return busy_;
}

int LoopbackWeb::Stalled() const {
    std::lock_guard lock(lock_);
    return stalled_;
}

void LoopbackWeb::Accept() {
    for (;;) {
        const ws::SOCKET c = ws::accept(static_cast<ws::SOCKET>(listener_), nullptr, nullptr);
        // Taken only after accept returns; held across the wait, it would stop every other method.
        std::lock_guard lock(lock_);
        if (stopping_) {
            if (c != ws::INVALID_SOCKET) (void)ws::closesocket(c);  // the wake connection
            return;
        }
        if (c == ws::INVALID_SOCKET) continue;
        // Counted before the thread exists, so that Busy already includes a connection whose
        // request has not been read yet. The finished threads stay in servers_ until the
        // destructor joins them.
        ++busy_;
        servers_.emplace_back([this, c] { Serve(c); });
    }
}

void LoopbackWeb::Serve(std::intptr_t conn) {
    const auto begun = std::chrono::steady_clock::now();
    const auto s = static_cast<ws::SOCKET>(conn);
    std::string head, body;
    if (ReadRequest(s, &head, &body)) {
        Request request = ParseRequest(head, std::move(body));
        Page page;
        int delay = 0;
        {
            std::lock_guard lock(lock_);
            // Logged before the stall and the delay, so Log and Count show requests that are still
            // waiting for their answer.
            log_.push_back(request);
            // Runs with lock_ held, and the mutex is not recursive: an observer that calls Add,
            // Log, Count or another locking method of this web would deadlock.
            if (observer_) observer_(request);
            delay = delay_ms_;
            const auto found = pages_.find(request.url);
            if (found != pages_.end()) {
                page = found->second;
            } else if (has_fallback_) {
                page = fallback_;
            } else {
                page.status = 404;
                page.body = "<html><body>Not found</body></html>";
            }
        }
        if (!page.needs_cookie.empty() &&
            !HoldsCookie(request.Header("Cookie"), page.needs_cookie)) {
            // Starting from a fresh page also drops the stall and the headers, so a refusal is
            // neither held nor sets a cookie. The delay still applies.
            page = Page{};
            page.status = 403;
            page.body = "<html><body>No session</body></html>";
        }
        if (page.stall) {
            std::unique_lock lock(lock_);
            // Counted under the same lock that the wait gives up, so a thread that reads Stalled()
            // sees this connection only once it is waiting. The predicate lets a page that comes
            // after Release pass at once.
            ++stalled_;
            released_cv_.wait(lock, [this] { return released_; });
            --stalled_;
        }
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // Content-Length gives the size of the page's body even for HEAD, where the body itself is
        // left out.
        std::string response =
            "HTTP/1.0 " + std::to_string(page.status) + " " + Reason(page.status) +
            "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.body.size()) +
            "\r\n";
        for (const std::string& h : page.headers)
            response += h + "\r\n";
        response += "\r\n";
        if (request.method != "HEAD") response += page.body;
        SendAll(s, response);
    }
    (void)ws::closesocket(s);  // the answer is sent or the client gone: nothing to do
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // Counted after the close, so a connection seen in Served() has its socket closed already.
    // Connections without a readable request count too, and the seconds include stalls and delays.
    std::lock_guard lock(lock_);
    --busy_;
    ++served_;
    served_seconds_ += seconds;
}

double LoopbackWeb::ServedSeconds() const {
    std::lock_guard lock(lock_);
    return served_seconds_;
}

int LoopbackWeb::Served() const {
    std::lock_guard lock(lock_);
    return served_;
}

// Stops at the first bad line; the pages of the lines before it stay added.
int LoadWebManifest(const std::string& path, LoopbackWeb* web, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return -1;
    }
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Cuts at a '#' anywhere in the line, so an address or a cookie cannot contain one.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string url, status, what;
        if (!(fields >> url)) continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (!(fields >> status >> what)) {
            *error = where + "want <address> <status> <file or target>";
            return -1;
        }
        Page page;
        char* end = nullptr;
        page.status = static_cast<int>(std::strtol(status.c_str(), &end, 10));
        // The whole field has to be a number: "200x" leaves end at the 'x' and is refused.
        if (*end != '\0' || page.status < 100 || page.status > 599) {
            *error = where + "bad status " + status;
            return -1;
        }
        if (page.status >= 300 && page.status < 400) {
            page.headers.push_back("Location: " + what);
        } else if (what != "-") {
            std::ifstream file(dir + "/" + what, std::ios::binary);
            if (!file) {
                *error = where + "cannot read " + dir + "/" + what;
                return -1;
            }
            std::ostringstream text;
            // An empty file inserts nothing and leaves the body empty, which is not an error.
            text << file.rdbuf();
            page.body = text.str();
        }
        // Options are split at white space, so a cookie cannot hold a space. set-cookie may be
        // repeated, each adding a header; of several needs-cookie options the last one counts.
        for (std::string option; fields >> option;) {
            if (option.rfind("set-cookie:", 0) == 0) {
                page.headers.push_back("Set-Cookie: " + option.substr(11));
            } else if (option.rfind("needs-cookie:", 0) == 0) {
                page.needs_cookie = option.substr(13);
            } else {
                *error = where + "unknown option " + option;
                return -1;
            }
        }
        web->Add(url, std::move(page));
    }
    return 0;
}

}  // namespace web
