// A small web on 127.0.0.1 for the worker's tests, its benchmark and the
// demonstration search: pages held by their full address ("http://host/path
// ?query"), served to HTTP/1.0 clients that ask either directly (the path in
// the request line, the host in "Host:") or through it as their proxy (the
// whole address in the request line), so that any host name can be served
// from one port. Every request is logged.
//
// Each connection gets one response and is closed: the page registered for
// its address (its status, headers and body; HEAD gets the head only), or
// 404. A page may want a cookie back (403 without it), may stall until the
// web is released, and every response may be delayed.
//
// Manifest (LoadWebManifest), one page a line, '#' starts a comment:
//
//   <address>  <status>  <file, "-" for no body, or a 3xx status's target>  [option...]
//
//   options: set-cookie:<name=value>    sent with the page
//            needs-cookie:<name=value>  without it in "Cookie:", 403
// Files are read relative to the manifest's directory.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace web {

struct Page {
    int status = 200;
    std::vector<std::string> headers;  // "Name: value" lines
    std::string body;
    std::string needs_cookie;  // "name=value" that the request's Cookie must hold
    bool stall = false;        // held until Release or the web's end
};

struct Request {
    std::string method;
    std::string url;  // the whole address asked for
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of a header (name compared without regard to case), "" when absent.
    std::string Header(const std::string& name) const;
};

class LoopbackWeb {
  public:
    // Listens on 127.0.0.1 and a free port (or port, when given).
    explicit LoopbackWeb(int port = 0);
    ~LoopbackWeb();
    LoopbackWeb(const LoopbackWeb&) = delete;
    LoopbackWeb& operator=(const LoopbackWeb&) = delete;

    bool listening() const { return listener_ >= 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string Origin() const;

    void Add(const std::string& url, Page page);
    // A 200 "text/html" page.
    void AddHtml(const std::string& url, const std::string& html);
    // A redirect (Location: target).
    void AddRedirect(const std::string& url, const std::string& target, int status = 302);

    // The page for every address not added (404 when none is set).
    void SetFallback(Page page);
    // Every response waits this long before it is sent.
    void SetDelayMs(int ms);
    // Called with each request as it comes (on the thread serving it).
    void SetObserver(std::function<void(const Request&)> observer);
    // Stalled pages go on (and later ones no longer stall).
    void Release();

    // The requests so far, in the order they came.
    std::vector<Request> Log() const;
    // How often url was asked for.
    int Count(const std::string& url) const;
    // Connections that are being served now.
    int Busy() const;
    // Connections held by a stalled page now.
    int Stalled() const;
    // The seconds connections were served, from their accept to their
    // close, summed over the connections that ended, and how many did.
    double ServedSeconds() const;
    int Served() const;

  private:
    void Accept();
    void Serve(std::intptr_t conn);

    bool started_ = false;  // the socket functions started
    std::intptr_t listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex lock_;
    std::condition_variable released_cv_;
    bool released_ = false;
    bool stopping_ = false;
    int delay_ms_ = 0;
    int busy_ = 0;
    int stalled_ = 0;
    int served_ = 0;
    double served_seconds_ = 0;
    bool has_fallback_ = false;
    Page fallback_;
    std::function<void(const Request&)> observer_;
    std::map<std::string, Page> pages_;
    std::vector<Request> log_;
    std::vector<std::thread> servers_;
};

// Adds the pages of a manifest file. 0, or -1 with *error saying which line
// or file could not be read.
[[nodiscard]] int LoadWebManifest(const std::string& path, LoopbackWeb* web, std::string* error);

}  // namespace web
