// Test peers for the network client: a scripted server on 127.0.0.1 (each
// connection handled by the test's own function on a thread of its own), and
// a real nginx run from a temporary directory on a free port.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/net/wsock32.h"

extern char** environ;

namespace testnet {

namespace ws = winsock;

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelnet.XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Keeps the socket functions started for the peers' own use.
struct WinsockUser {
    WinsockUser() {
        ws::WSADATA d;
        // Without it every socket call fails, which the caller sees.
        started = ws::WSAStartup(0x0101, &d) == 0;
    }
    ~WinsockUser() {
        // Nothing is left to do when it fails.
        if (started) (void)ws::WSACleanup();
    }
    bool started = false;
};

inline void SendAll(ws::SOCKET s, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        int n = ws::send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Reads up to the blank line that ends a request's header, then Content-Length
// bytes of body when one is announced (or until the peer closes).
inline std::string ReadRequest(ws::SOCKET s) {
    std::string got;
    char buf[4096];
    std::size_t header_end = std::string::npos;
    std::size_t want = 0;
    for (;;) {
        if (header_end == std::string::npos) {
            header_end = got.find("\r\n\r\n");
            if (header_end != std::string::npos) {
                header_end += 4;
                const std::size_t cl = got.find("Content-Length: ");
                if (cl != std::string::npos && cl < header_end)
                    want = std::strtoul(got.c_str() + cl + 16, nullptr, 10);
            }
        }
        if (header_end != std::string::npos && got.size() >= header_end + want) return got;
        int n = ws::recv(s, buf, sizeof buf, 0);
        if (n <= 0) return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

// 127.0.0.1 and the port (0: any).
inline ws::sockaddr_in LoopbackAddress(int port) {
    ws::sockaddr_in a{};
    a.sin_family = ws::AF_INET;
    a.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
    a.sin_port = ws::htons(static_cast<ws::u_short>(port));
    return a;
}

// The local port of a socket, or 0 when it cannot be read.
inline int LocalPort(ws::SOCKET s) {
    ws::sockaddr_in a{};
    int len = sizeof a;
    if (ws::getsockname(s, reinterpret_cast<ws::sockaddr*>(&a), &len) != 0) return 0;
    return ws::ntohs(a.sin_port);
}

// A socket listening on 127.0.0.1:port (0: a free one), or INVALID_SOCKET.
inline ws::SOCKET ListenLoopback(int port, int backlog) {
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ws::sockaddr_in a = LoopbackAddress(port);
    if (ws::bind(s, reinterpret_cast<ws::sockaddr*>(&a), sizeof a) != 0 ||
        ws::listen(s, backlog) != 0) {
        // Given up either way.
        (void)ws::closesocket(s);
        return ws::INVALID_SOCKET;
    }
    return s;
}

// Closes with a reset instead of an orderly close; false when it could not
// (the socket is closed either way).
[[nodiscard]] inline bool Reset(ws::SOCKET s) {
    ws::linger l{1, 0};
    const bool lingers = ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_LINGER,
                                        reinterpret_cast<const char*>(&l), sizeof l) == 0;
    return ws::closesocket(s) == 0 && lingers;
}

// A listener on 127.0.0.1 and a free port; each accepted connection goes to
// the handler (with its number from 0) on a thread of its own. The handler
// owns the socket and closes it.
class LoopbackServer {
  public:
    using Handler = std::function<void(ws::SOCKET conn, int index)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        listen_ = ListenLoopback(0, 64);
        port_ = LocalPort(listen_);
        acceptor_ = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        // Wakes the accept with a connection of our own, which queues behind
        // every connection already waiting, so that none of those is lost.
        stopping_ = true;
        ws::SOCKET wake = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
        ws::sockaddr_in a = LoopbackAddress(0);
        bool woken = ws::bind(wake, reinterpret_cast<ws::sockaddr*>(&a), sizeof a) == 0;
        wake_port_ = ws::htons(static_cast<ws::u_short>(LocalPort(wake)));
        a = LoopbackAddress(port_);
        woken = woken && wake_port_ != 0 &&
                ws::connect(wake, reinterpret_cast<ws::sockaddr*>(&a), sizeof a) == 0;
        // Without the wake connection the accept would wait for ever: ending
        // the listener ends it (the connections still waiting go with it).
        if (!woken) (void)ws::shutdown(listen_, ws::SD_BOTH);
        acceptor_.join();
        // Closing: nothing is left to do when these fail.
        (void)ws::closesocket(wake);
        (void)ws::closesocket(listen_);
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& t : workers_)
            t.join();
    }
    int port() const { return port_; }
    int connections() const { return count_.load(); }

  private:
    void Run() {
        for (;;) {
            ws::sockaddr_in peer{};
            int len = sizeof peer;
            ws::SOCKET c = ws::accept(listen_, reinterpret_cast<ws::sockaddr*>(&peer), &len);
            if (c == ws::INVALID_SOCKET) return;
            if (stopping_ && peer.sin_port == wake_port_) {
                (void)ws::closesocket(c);  // our own wake connection
                return;
            }
            const int index = count_++;
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.emplace_back([this, c, index] { handler_(c, index); });
        }
    }

    WinsockUser user_;
    Handler handler_;
    ws::SOCKET listen_ = ws::INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<ws::u_short> wake_port_{0};
    std::atomic<int> count_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

// A port nothing listens on right now (0 when none can be had).
inline int FreePort() {
    WinsockUser user;
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ws::sockaddr_in a = LoopbackAddress(0);
    const int port =
        ws::bind(s, reinterpret_cast<ws::sockaddr*>(&a), sizeof a) == 0 ? LocalPort(s) : 0;
    // Its port is all that is wanted.
    (void)ws::closesocket(s);
    return port;
}

// True once something accepts connections on 127.0.0.1:port.
inline bool CanConnect(int port) {
    WinsockUser user;
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    const ws::sockaddr_in a = LoopbackAddress(port);
    const bool ok = ws::connect(s, reinterpret_cast<const ws::sockaddr*>(&a), sizeof a) == 0;
    (void)ws::closesocket(s);  // only the connect was wanted
    return ok;
}

// Runs argv as a child process, its output dropped; its pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Waits until the port accepts connections or the child ends; false when it
// never came up.
inline bool WaitForPort(pid_t pid, int port) {
    for (int i = 0; i < 1000; ++i) {
        if (CanConnect(port)) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A real nginx serving <dir>/html on 127.0.0.1:port, in the foreground, as a
// child of the test. extra_servers holds further server blocks (virtual
// hosts), extra_location further lines of the default server; "@PORT@" in
// either is replaced by the port.
class Nginx {
  public:
    // With more than one worker a master process starts them; stopping it
    // stops them.
    explicit Nginx(const std::string& extra_servers = "", const std::string& extra_location = "",
                   int workers = 1) {
        std::filesystem::create_directories(dir_ / "html");
        std::filesystem::create_directories(dir_ / "logs");
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
            port_ = FreePort();
            const auto with_port = [this](std::string text) {
                for (std::size_t p; (p = text.find("@PORT@")) != std::string::npos;)
                    text.replace(p, 6, std::to_string(port_));
                return text;
            };
            const std::string servers = with_port(extra_servers);
            const std::string location = with_port(extra_location);
            const std::string conf =
                "daemon off;\n" +
                std::string(workers > 1 ? "master_process on;\n" : "master_process off;\n") +
                // A master started by root hands its workers to "nobody",
                // who cannot read the pages of this user's temporary folder.
                std::string(workers > 1 && geteuid() == 0 ? "user root;\n" : "") +
                "worker_processes " + std::to_string(workers > 1 ? workers : 1) + ";\n" + "pid " +
                (dir_ / "nginx.pid") +
                ";\n"
                "error_log " +
                (dir_ / "logs/error.log") +
                " warn;\n"
                "events { worker_connections 1024; }\n"
                "http {\n"
                "  access_log off;\n"
                "  client_body_temp_path " +
                (dir_ / "tmp_body") +
                ";\n"
                "  proxy_temp_path " +
                (dir_ / "tmp_proxy") +
                ";\n"
                "  fastcgi_temp_path " +
                (dir_ / "tmp_fcgi") +
                ";\n"
                "  uwsgi_temp_path " +
                (dir_ / "tmp_uwsgi") +
                ";\n"
                "  scgi_temp_path " +
                (dir_ / "tmp_scgi") +
                ";\n"
                "  default_type application/octet-stream;\n"
                "  server {\n"
                "    listen 127.0.0.1:" +
                std::to_string(port_) +
                " default_server;\n"
                "    server_name _;\n"
                "    root " +
                (dir_ / "html") + ";\n" + location + "  }\n" + servers + "}\n";
            WriteFile(dir_ / "nginx.conf", conf);
            pid_ = Spawn({"nginx", "-p", dir_.path(), "-e", dir_ / "logs/error.log", "-c",
                          dir_ / "nginx.conf"});
            if (pid_ > 0 && !WaitForPort(pid_, port_)) {
                Stop(pid_);
                pid_ = -1;
            }
        }
    }
    ~Nginx() { Stop(pid_); }
    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string root() const { return dir_ / "html"; }
    std::string dir() const { return dir_.path(); }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace testnet
