#include "host/ipc/cross_process.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "host/base/byte_order.h"
#include "host/files/os_error.h"
#include "host/kernel/kernel_hooks.h"
#include "host/kernel/last_error.h"
#include "host/kernel/window_handles.h"
#include "host/kernel/window_messages.h"

namespace {

constexpr std::uint32_t kPost = 1;
constexpr std::uint32_t kAskWindow = 2;
constexpr std::uint32_t kWindowAnswer = 3;
constexpr int kBufferBytes = 4 << 20;  // socket buffers: bursts of thousands of posts
constexpr int kSendWaitSeconds = 10;   // a full receiver makes a post wait this long at most
constexpr int kAnswerWaitMilliseconds = 5000;

// g_install_mutex orders installations and is held while the kernel's hook
// setters run; g_objects_mutex guards the state below and is never held while
// calling out, so the hooks (called under the kernel's own locks) may take it.
std::mutex g_install_mutex;
std::mutex g_objects_mutex;
bool g_installed = false;
int g_listener = -1;
int g_sender = -1;
std::map<std::string, int> g_names;  // names this process holds -> bound socket
std::atomic<std::uint32_t> g_next_token{1};
std::string g_namespace;  // fixed when the host is installed

// An abstract socket address for `name`; names too long for the address are
// replaced by a hash of themselves.
socklen_t AbstractAddress(const std::string& name, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::string n = name;
    const std::size_t room = sizeof addr->sun_path - 1;
    if (n.size() > room) {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : name)
            h = (h ^ c) * 1099511628211ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        n = name.substr(0, room - 20) + "/#" + hex;
    }
    std::memcpy(addr->sun_path + 1, n.data(), n.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n.size());
}

std::string WindowSocketName(DWORD pid) {
    return HostNamespace() + "/win/" + std::to_string(pid);
}

int NewSocket() {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kBufferBytes, sizeof kBufferBytes);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
    }
    return fd;
}

// Receives one datagram with its sender's credentials; false when the
// socket failed for good.
bool Receive(int fd, unsigned char* buf, std::size_t size, ssize_t* n, sockaddr_un* from,
             socklen_t* from_len, bool* same_user) {
    iovec iov{buf, size};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_name = from;
    msg.msg_namelen = sizeof *from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    *n = recvmsg(fd, &msg, 0);
    if (*n < 0) return errno == EINTR;
    *from_len = msg.msg_namelen;
    *same_user = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred cred;
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            *same_user = cred.uid == getuid();
        }
    }
    return true;
}

void ListenerLoop(int fd) {
    for (;;) {
        unsigned char buf[64];
        sockaddr_un from{};
        socklen_t from_len = 0;
        ssize_t n = -1;
        bool same_user = false;
        if (!Receive(fd, buf, sizeof buf, &n, &from, &from_len, &same_user)) return;
        // Abstract names are open to every user of the machine: only our
        // own user's processes may reach our windows.
        if (n < 0 || !same_user) continue;
        if (n < 4) continue;
        const std::uint32_t kind = le::Get32(buf);
        if (kind == kPost && n == 20) {
            const HWND hwnd = le::Get32(buf + 4);
            if (host::WindowHandleProcessId(hwnd) != host::OwnWindowProcessId()) continue;
            // wParam travels as an unsigned word, lParam as a signed one.
            PostMessage(hwnd, le::Get32(buf + 8), static_cast<WPARAM>(le::Get32(buf + 12)),
                        static_cast<LPARAM>(le::GetS32(buf + 16)));
        } else if (kind == kAskWindow && n == 12 && from_len > sizeof(sa_family_t)) {
            const HWND hwnd = le::Get32(buf + 4);
            const bool ours = host::WindowHandleProcessId(hwnd) == host::OwnWindowProcessId();
            unsigned char answer[12];
            le::Put32(answer, kWindowAnswer);
            std::memcpy(answer + 4, buf + 8, 4);
            le::Put32(answer + 8, ours && IsWindow(hwnd) ? 1u : 0u);
            sendto(fd, answer, sizeof answer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                   from_len);
        }
    }
}

BOOL PostToOtherProcess(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    sockaddr_un addr;
    const socklen_t len =
        AbstractAddress(WindowSocketName(host::WindowHandleProcessId(hwnd)), &addr);
    unsigned char buf[20];
    le::Put32(buf, kPost);
    le::Put32(buf + 4, hwnd);
    le::Put32(buf + 8, msg);
    le::Put32(buf + 12, static_cast<std::uint32_t>(wParam));
    le::Put32(buf + 16, static_cast<std::uint32_t>(lParam));
    int fd;
    {
        std::lock_guard<std::mutex> lock(g_objects_mutex);
        fd = g_sender;
    }
    for (;;) {
        if (sendto(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&addr), len) == sizeof buf)
            return TRUE;
        if (errno == EINTR) continue;
        // No listener under that name: the process is gone. A receiver that
        // stays full past the bounded wait is reported, never skipped.
        SetLastError(errno == EAGAIN || errno == ENOBUFS ? ERROR_NOT_ENOUGH_QUOTA
                                                         : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
}

BOOL IsWindowOfOtherProcess(HWND hwnd) {
    const int fd = NewSocket();
    if (fd < 0) return FALSE;
    sockaddr_un self{};
    self.sun_family = AF_UNIX;
    // Binding only the family gives the socket an automatic abstract name,
    // so the owner can answer.
    if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) != 0) {
        close(fd);
        return FALSE;
    }
    sockaddr_un addr;
    const socklen_t len =
        AbstractAddress(WindowSocketName(host::WindowHandleProcessId(hwnd)), &addr);
    const std::uint32_t token = g_next_token++;
    unsigned char ask[12];
    le::Put32(ask, kAskWindow);
    le::Put32(ask + 4, hwnd);
    le::Put32(ask + 8, token);
    ssize_t sent;
    do {
        sent = sendto(fd, ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&addr), len);
    } while (sent < 0 && errno == EINTR);
    if (sent != sizeof ask) {
        close(fd);
        return FALSE;  // no such process
    }
    BOOL result = TRUE;  // a live owner that does not answer in time keeps its windows
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, kAnswerWaitMilliseconds) > 0) {
        unsigned char answer[12];
        const ssize_t n = recv(fd, answer, sizeof answer, 0);
        if (n == 12 && le::Get32(answer) == kWindowAnswer && le::Get32(answer + 4) == token) {
            result = le::Get32(answer + 8) != 0 ? TRUE : FALSE;
            break;
        }
    }
    close(fd);
    return result;
}

host::NameClaim ClaimName(host::ObjectKind, std::string_view name) {
    const std::string key(name);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return host::NameClaim::kFailed;
    }
    sockaddr_un addr;
    const socklen_t len = AbstractAddress(HostNamespace() + "/obj/" + key, &addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        const int err = errno;
        close(fd);
        if (err == EADDRINUSE) return host::NameClaim::kHeldElsewhere;
        SetLastError(WinErrorFromErrno(err));
        return host::NameClaim::kFailed;
    }
    std::lock_guard<std::mutex> lock(g_objects_mutex);
    auto [it, fresh] = g_names.emplace(key, fd);
    if (!fresh) close(fd);  // cannot happen: the kernel asks once per name
    return host::NameClaim::kClaimed;
}

void ReleaseName(host::ObjectKind, std::string_view name) {
    std::lock_guard<std::mutex> lock(g_objects_mutex);
    auto it = g_names.find(std::string(name));
    if (it == g_names.end()) return;
    close(it->second);
    g_names.erase(it);
}

}  // namespace

std::string HostNamespace() {
    {
        std::lock_guard<std::mutex> lock(g_objects_mutex);
        if (!g_namespace.empty()) return g_namespace;
    }
    return EnvOr("PELINAR_HOST_NAMESPACE", "pelinar-" + std::to_string(getuid()));
}

BOOL InstallCrossProcessHost() {
    std::lock_guard<std::mutex> install(g_install_mutex);
    std::string name;
    {
        std::lock_guard<std::mutex> lock(g_objects_mutex);
        if (g_installed) return g_listener >= 0 ? TRUE : FALSE;
        g_installed = true;
        g_namespace = EnvOr("PELINAR_HOST_NAMESPACE", "pelinar-" + std::to_string(getuid()));
        g_sender = NewSocket();
        if (g_sender >= 0) {
            const timeval wait{kSendWaitSeconds, 0};
            setsockopt(g_sender, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        }
        name = g_namespace + "/win/" + std::to_string(host::OwnWindowProcessId());
    }
    host::SetNamedObjectHooks(host::NamedObjectHooks{&ClaimName, &ReleaseName});
    host::SetForeignWindowHooks(
        host::ForeignWindowHooks{&PostToOtherProcess, &IsWindowOfOtherProcess, nullptr});
    const int fd = NewSocket();
    if (fd < 0) return FALSE;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on,
               sizeof on);  // the sender's uid comes with each datagram
    sockaddr_un addr;
    const socklen_t len = AbstractAddress(name, &addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        close(fd);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_objects_mutex);
        g_listener = fd;
    }
    std::thread(ListenerLoop, fd).detach();
    return TRUE;
}
