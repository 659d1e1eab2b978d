// Byte order, addresses and names, blocking hooks and the asynchronous calls
// of the "wsock32.dll" module. Lookup results live in the calling thread's
// storage, as the library promises, so threads resolving at once never share
// them.
#include "host/net/wsock32.h"
#include "host/net/wsock32_host.h"

#include <string>
#include <vector>

namespace ws = winsock;
using namespace wsock_host;

namespace {

// Per-thread storage of the lookup results.
struct HostStore {
    // The pointers in h lead into the members below, so a result stays valid only until this
    // thread's next FillHost.
    ws::hostent h{};
    std::string name;
    std::vector<std::uint32_t> addrs;
    // One pointer for each element of addrs, then a null; h_addr_list points here.
    std::vector<char*> addr_ptrs;
    // A list holding only its terminating null, so callers that walk the aliases find none.
    char* no_aliases[1] = {nullptr};
};
thread_local HostStore t_host;

// The system's lookup works in posix and buf; s is what the caller receives, pointing at the
// copies in name and proto. A failed lookup overwrites only the first two, so the strings of an
// earlier result survive it.
struct ServStore {
    ws::servent s{};
    servent posix{};
    char buf[1024];
    std::string name, proto;
    char* no_aliases[1] = {nullptr};
};
thread_local ServStore t_serv;

// Same split as ServStore: posix and buf are scratch space, p and name carry the result.
struct ProtoStore {
    ws::protoent p{};
    protoent posix{};
    char buf[1024];
    std::string name;
    char* no_aliases[1] = {nullptr};
};
thread_local ProtoStore t_proto;

thread_local char t_ntoa[16];

// Builds the result in this thread's store from IPv4 addresses in network byte order. Strings and
// vectors are filled before their data() is taken, since filling them can move their memory.
ws::hostent* FillHost(const std::string& name, std::vector<std::uint32_t> addrs) {
    HostStore& st = t_host;
    st.name = name;
    st.addrs = std::move(addrs);
    st.addr_ptrs.clear();
    // The loop must bind by reference: the pointers have to name the elements in st.addrs, which
    // is not resized after this.
    for (auto& a : st.addrs)
        st.addr_ptrs.push_back(reinterpret_cast<char*>(&a));
    st.addr_ptrs.push_back(nullptr);
    st.h.h_name = st.name.data();
    st.h.h_aliases = st.no_aliases;
    st.h.h_addrtype = ws::AF_INET;
    st.h.h_length = 4;
    st.h.h_addr_list = st.addr_ptrs.data();
    return &st.h;
}

// Maps a getaddrinfo or getnameinfo result to the library's numbers. Codes without a case,
// EAI_NONAME among them, become WSAHOST_NOT_FOUND.
int EaiToWsa(int rc) {
    switch (rc) {
        case EAI_AGAIN:
            return ws::WSATRY_AGAIN;
        case EAI_FAIL:
            return ws::WSANO_RECOVERY;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return ws::WSANO_DATA;
#endif
        case EAI_MEMORY:
            return ws::WSAENOBUFS;
        default:
            return ws::WSAHOST_NOT_FOUND;
    }
}

// Shared failure of the asynchronous lookups; 0 is the null task handle, and the reason is left in
// the thread's error number.
HANDLE NotOffered() {
    SetError(ws::WSAEOPNOTSUPP);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- byte order

ws::u_long ws::htonl(u_long v) {
    // The leading :: picks the system's function; a plain htonl here would name this one and
    // recurse without end. The three functions below rely on the same qualification.
    return ::htonl(v);
}
ws::u_short ws::htons(u_short v) {
    return ::htons(v);
}
ws::u_long ws::ntohl(u_long v) {
    return ::ntohl(v);
}
ws::u_short ws::ntohs(u_short v) {
    return ::ntohs(v);
}

// ---------------------------------------------------------------- names

ws::u_long ws::inet_addr(const char* cp) {
    if (cp == nullptr) return INADDR_NONE;
    ::in_addr a{};
    if (::inet_aton(cp, &a) == 0) return INADDR_NONE;
    return a.s_addr;
}

char* ws::inet_ntoa(in_addr in) {
    ::in_addr a{};
    a.s_addr = in.s_addr;
    if (::inet_ntop(px::kAfInet, &a, t_ntoa, sizeof t_ntoa) == nullptr) return nullptr;
    return t_ntoa;
}

ws::hostent* ws::gethostbyname(const char* name) {
    if (!Started()) return nullptr;
    if (name == nullptr) {
        SetError(WSAEFAULT);
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = px::kAfInet;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    // An empty name looks up "localhost" instead of failing.
    int rc = ::getaddrinfo(name[0] ? name : "localhost", nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
        SetError(EaiToWsa(rc));
        return nullptr;
    }
    std::vector<std::uint32_t> addrs;
    // Copied into a string because freeaddrinfo below releases the memory that ai_canonname points
    // to. Only the first entry of the list carries the canonical name.
    std::string canon = res->ai_canonname ? res->ai_canonname : name;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family != px::kAfInet) continue;
        ::sockaddr_in a;
        std::memcpy(&a, p->ai_addr, sizeof a);
        bool dup = false;
        for (auto x : addrs)
            dup = dup || x == a.sin_addr.s_addr;
        if (!dup) addrs.push_back(a.sin_addr.s_addr);
    }
    ::freeaddrinfo(res);
    if (addrs.empty()) {
        SetError(WSANO_DATA);
        return nullptr;
    }
    return FillHost(canon, std::move(addrs));
}

ws::hostent* ws::gethostbyaddr(const char* addr, int len, int type) {
    if (!Started()) return nullptr;
    // The length check must come before the memcpy below, which reads four bytes from addr.
    if (addr == nullptr || len != 4) {
        SetError(WSAEFAULT);
        return nullptr;
    }
    if (type != AF_INET) {
        SetError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    ::sockaddr_in a{};
    a.sin_family = px::kAfInet;
    std::memcpy(&a.sin_addr.s_addr, addr, 4);
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name an error; otherwise the numeric text would come
    // back as if it were a host name.
    int rc = ::getnameinfo(reinterpret_cast<::sockaddr*>(&a), sizeof a, host, sizeof host, nullptr,
                           0, NI_NAMEREQD);
    if (rc != 0) {
        SetError(EaiToWsa(rc));
        return nullptr;
    }
    return FillHost(host, {a.sin_addr.s_addr});
}

int ws::gethostname(char* name, int namelen) {
    if (!Started()) return SOCKET_ERROR;
    if (name == nullptr || namelen <= 0) {
        SetError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // The call is given 255 of the 256 zeroed bytes, so the text is terminated even if the system
    // cuts a long name short.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) {
        SetErrno();
        return SOCKET_ERROR;
    }
    // The terminator counts: "alpha" needs namelen 6, and 5 fails with WSAEFAULT, leaving the
    // caller's buffer untouched. This check is what bounds the strcpy.
    if (std::strlen(buf) + 1 > static_cast<std::size_t>(namelen)) {
        SetError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::strcpy(name, buf);
    return 0;
}

namespace {

// Copies the system's record, whose strings may lie in t_serv.buf, into the store's own strings.
// Missing strings become empty ones, and the aliases are dropped.
ws::servent* FillServ(servent* r) {
    ServStore& st = t_serv;
    st.name = r->s_name ? r->s_name : "";
    st.proto = r->s_proto ? r->s_proto : "";
    st.s.s_name = st.name.data();
    st.s.s_aliases = st.no_aliases;
    // Keeps the 16 bits in network order. Port 443 is 0x01BB, held as 0xBB01 on a little-endian
    // host, so the short reads as negative; callers pass it through ntohs.
    st.s.s_port = static_cast<short>(r->s_port);
    st.s.s_proto = st.proto.data();
    return &st.s;
}

// The protocol counterpart of FillServ, writing to t_proto.
ws::protoent* FillProto(protoent* r) {
    ProtoStore& st = t_proto;
    st.name = r->p_name ? r->p_name : "";
    st.p.p_name = st.name.data();
    st.p.p_aliases = st.no_aliases;
    st.p.p_proto = static_cast<short>(r->p_proto);
    return &st.p;
}

}  // namespace

ws::servent* ws::getservbyname(const char* name, const char* proto) {
    if (!Started()) return nullptr;
    if (name == nullptr) {
        SetError(WSAEFAULT);
        return nullptr;
    }
    ::servent* r = nullptr;
    // The call returns 0 with r null when there is simply no entry, so both are tested. Failures
    // such as a record too large for buf give WSANO_DATA too. A null proto matches any protocol.
    if (::getservbyname_r(name, proto, &t_serv.posix, t_serv.buf, sizeof t_serv.buf, &r) != 0 ||
        r == nullptr) {
        SetError(WSANO_DATA);
        return nullptr;
    }
    return FillServ(r);
}

ws::servent* ws::getservbyport(int port, const char* proto) {
    if (!Started()) return nullptr;
    ::servent* r = nullptr;
    // The port goes through unchanged, so the caller supplies it in network byte order, as htons
    // gives it.
    if (::getservbyport_r(port, proto, &t_serv.posix, t_serv.buf, sizeof t_serv.buf, &r) != 0 ||
        r == nullptr) {
        SetError(WSANO_DATA);
        return nullptr;
    }
    return FillServ(r);
}

ws::protoent* ws::getprotobyname(const char* name) {
    if (!Started()) return nullptr;
    if (name == nullptr) {
        SetError(WSAEFAULT);
        return nullptr;
    }
    ::protoent* r = nullptr;
    if (::getprotobyname_r(name, &t_proto.posix, t_proto.buf, sizeof t_proto.buf, &r) != 0 ||
        r == nullptr) {
        SetError(WSANO_DATA);
        return nullptr;
    }
    return FillProto(r);
}

ws::protoent* ws::getprotobynumber(int number) {
    if (!Started()) return nullptr;
    ::protoent* r = nullptr;
    if (::getprotobynumber_r(number, &t_proto.posix, t_proto.buf, sizeof t_proto.buf, &r) != 0 ||
        r == nullptr) {
        SetError(WSANO_DATA);
        return nullptr;
    }
    return FillProto(r);
}

// ---------------------------------------------------------------- blocking hooks

BOOL ws::WSAIsBlocking() {
    return FALSE;
}

int ws::WSACancelBlockingCall() {
    SetError(WSAEINVAL);
    return SOCKET_ERROR;
}

// Takes a hook and returns the previous one in the library's terms; here the argument is ignored
// and null comes back.
void (*ws::WSASetBlockingHook(void (*)()))() {
    SetError(WSAEOPNOTSUPP);
    return nullptr;
}

int ws::WSAUnhookBlockingHook() {
    return 0;
}

// ---------------------------------------------------------------- asynchronous calls

HANDLE ws::WSAAsyncGetHostByName(HWND, UINT, const char*, char*, int) {
    return NotOffered();
}
HANDLE ws::WSAAsyncGetHostByAddr(HWND, UINT, const char*, int, int, char*, int) {
    return NotOffered();
}
HANDLE ws::WSAAsyncGetProtoByName(HWND, UINT, const char*, char*, int) {
    return NotOffered();
}
HANDLE ws::WSAAsyncGetProtoByNumber(HWND, UINT, int, char*, int) {
    return NotOffered();
}
HANDLE ws::WSAAsyncGetServByName(HWND, UINT, const char*, const char*, char*, int) {
    return NotOffered();
}
HANDLE ws::WSAAsyncGetServByPort(HWND, UINT, int, const char*, char*, int) {
    return NotOffered();
}
// Cannot share NotOffered, because its failure value is SOCKET_ERROR rather than a null handle.
int ws::WSAAsyncSelect(SOCKET, HWND, UINT, long) {
    SetError(WSAEOPNOTSUPP);
    return SOCKET_ERROR;
}
// The asynchronous lookups above return no task handle, so there is no request to cancel.
int ws::WSACancelAsyncRequest(HANDLE) {
    SetError(WSAEOPNOTSUPP);
    return SOCKET_ERROR;
}
