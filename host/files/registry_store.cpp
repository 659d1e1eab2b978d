// The registry file ("registry.dat" in the registry directory), rewritten
// whole on every change: written to a temporary file beside it, flushed, then
// renamed over it while "registry.lock" is held with flock, so readers see the
// old or the new file and concurrent writers queue. All integers little-endian.
//
//   offset  size  field
//   0       4     magic "PRG1"
//   4       4     entry count N
//   8       ...   N entries, one after another (below)
//   end-4   4     checksum: FNV-1a 32 of every byte before it
//
// Entry:
//   0       1     kind: 1 key, 2 value of the key named by this entry
//   1       1     root: 0 classes root, 1 current user, 2 local machine, 3 users
//   2       2     key path length P (a key's parents have entries of their own)
//   4       P     key path, components joined by '\', no leading or trailing '\'
//   value entries go on:
//   4+P     2     value name length V (0: the key's default value)
//   6+P     V     value name
//   6+P+V   4     type
//   10+P+V  4     data length D
//   14+P+V  D     data
#include "host/files/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/base/ascii.h"
#include "host/base/byte_order.h"
#include "host/files/os_error.h"

namespace {

constexpr std::uint8_t kKindKey = 1;
constexpr std::uint8_t kKindValue = 2;
constexpr std::size_t kMaxFileBytes = 256u << 20;  // far above any real use; bounds a damaged count

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    int root = 0;
    std::string path;
    std::vector<Value> values;
};

using Store = std::vector<Key>;

struct OpenKey {
    int root = 0;
    std::string path;
    DWORD access = 0;
};

std::mutex g_handles_mutex;  // the handle table; also orders this process's own writers
std::map<HKEY, OpenKey> g_open;
HKEY g_next_handle = 1;

bool SameText(std::string_view a, std::string_view b) {
    return ascii::EqualNoCase(a, b);
}

std::uint32_t Fnv1a(const BYTE* p, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

std::string RegistryDir() {
    std::string dir = EnvOr("PELINAR_REGISTRY_DIR", "");
    if (!dir.empty()) return dir;
    std::string config = EnvOr("XDG_CONFIG_HOME", "");
    if (config.empty()) config = EnvOr("HOME", "/tmp") + "/.config";
    return config + "/pelinar";
}

// Joins `base` and `sub` into a normal path: empty components dropped.
std::string JoinPath(const std::string& base, const char* sub) {
    std::string out = base;
    if (sub == nullptr) return out;
    std::string_view rest(sub);
    while (!rest.empty()) {
        const std::size_t cut = rest.find('\\');
        const std::string_view part = rest.substr(0, cut);
        if (!part.empty()) {
            if (!out.empty()) out += '\\';
            out.append(part);
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return out;
}

std::optional<int> RootIndex(HKEY key) {
    if (key >= HKEY_CLASSES_ROOT && key <= HKEY_USERS)
        return static_cast<int>(key - HKEY_CLASSES_ROOT);
    return std::nullopt;
}

// Looks up a handle; false when it is neither a root nor an open key.
bool Resolve(HKEY key, OpenKey* out) {
    if (auto root = RootIndex(key)) {
        *out = OpenKey{*root, "", KEY_ALL_ACCESS};
        return true;
    }
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    auto it = g_open.find(key);
    if (it == g_open.end()) return false;
    *out = it->second;
    return true;
}

HKEY AddHandle(const OpenKey& k) {
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    for (;;) {
        HKEY h = g_next_handle++;
        if (g_next_handle >= HKEY_CLASSES_ROOT) g_next_handle = 1;
        if (h != 0 && !g_open.contains(h)) {
            g_open[h] = k;
            return h;
        }
    }
}

// Parses the file image; false when it is damaged.
bool Parse(const std::vector<BYTE>& img, Store* store) {
    store->clear();
    if (img.size() < 12 || std::memcmp(img.data(), "PRG1", 4) != 0) return false;
    const std::size_t end = img.size() - 4;
    if (Fnv1a(img.data(), end) != le::Get32(img.data() + end)) return false;
    const std::uint32_t count = le::Get32(img.data() + 4);
    std::size_t pos = 8;
    std::unordered_map<std::string, std::size_t> index;  // root and folded path -> store slot
    auto have = [&](std::size_t n) { return n <= end && pos <= end - n; };
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!have(4)) return false;
        const BYTE kind = img[pos];
        const BYTE root = img[pos + 1];
        const std::size_t plen = le::Get16(img.data() + pos + 2);
        pos += 4;
        if ((kind != kKindKey && kind != kKindValue) || root > 3 || !have(plen)) return false;
        std::string path(reinterpret_cast<const char*>(img.data() + pos), plen);
        pos += plen;
        // Keys are found through an index: a file of many keys is read in
        // one pass, not in time growing with the square of their number.
        auto [slot, fresh] =
            index.try_emplace(std::to_string(root) + ascii::Lowered(path), store->size());
        if (fresh) store->push_back(Key{root, path, {}});
        Key* key = &(*store)[slot->second];
        if (kind == kKindKey) continue;
        if (!have(2)) return false;
        const std::size_t vlen = le::Get16(img.data() + pos);
        pos += 2;
        if (!have(vlen)) return false;
        Value v;
        v.name.assign(reinterpret_cast<const char*>(img.data() + pos), vlen);
        pos += vlen;
        if (!have(8)) return false;
        v.type = le::Get32(img.data() + pos);
        const std::size_t dlen = le::Get32(img.data() + pos + 4);
        pos += 8;
        if (!have(dlen)) return false;
        v.data.assign(img.begin() + static_cast<std::ptrdiff_t>(pos),
                      img.begin() + static_cast<std::ptrdiff_t>(pos + dlen));
        pos += dlen;
        key->values.push_back(std::move(v));
    }
    return pos == end;
}

// Bytes of one entry of `key`: a key entry, or with `value` a value entry.
std::size_t EntryBytes(const Key& key, const Value* value) {
    const std::size_t head = 4 + key.path.size();
    return value == nullptr ? head : head + 10 + value->name.size() + value->data.size();
}

// Bytes of the file that holds `store`, counted without building it, so that
// a change too large for the file is refused before anything is copied.
std::size_t ImageBytes(const Store& store) {
    std::size_t n = 8 + 4;  // magic and count; checksum
    for (const Key& k : store) {
        n += EntryBytes(k, nullptr);
        for (const Value& v : k.values)
            n += EntryBytes(k, &v);
    }
    return n;
}

std::vector<BYTE> Serialize(const Store& store) {
    std::vector<BYTE> img(8);
    img.reserve(ImageBytes(store));
    std::memcpy(img.data(), "PRG1", 4);
    std::uint32_t count = 0;
    auto put_head = [&](BYTE kind, const Key& k) {
        const std::size_t at = img.size();
        img.resize(at + 4 + k.path.size());
        img[at] = kind;
        img[at + 1] = static_cast<BYTE>(k.root);
        le::Put16(img.data() + at + 2, static_cast<std::uint16_t>(k.path.size()));
        std::memcpy(img.data() + at + 4, k.path.data(), k.path.size());
        ++count;
    };
    for (const Key& k : store) {
        put_head(kKindKey, k);
        for (const Value& v : k.values) {
            put_head(kKindValue, k);
            const std::size_t at = img.size();
            img.resize(at + 10 + v.name.size() + v.data.size());
            BYTE* p = img.data() + at;
            le::Put16(p, static_cast<std::uint16_t>(v.name.size()));
            std::memcpy(p + 2, v.name.data(), v.name.size());
            le::Put32(p + 2 + v.name.size(), v.type);
            le::Put32(p + 6 + v.name.size(), static_cast<std::uint32_t>(v.data.size()));
            if (!v.data.empty()) std::memcpy(p + 10 + v.name.size(), v.data.data(), v.data.size());
        }
    }
    le::Put32(img.data() + 4, count);
    const std::size_t end = img.size();
    img.resize(end + 4);
    le::Put32(img.data() + end, Fnv1a(img.data(), end));
    assert(img.size() == ImageBytes(store));
    return img;
}

// Reads the store; a missing file is an empty store. ERROR_BADDB when damaged.
DWORD Load(Store* store) {
    store->clear();
    const std::string path = RegistryFilePath();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : WinErrorFromErrno(errno);
    std::vector<BYTE> img;
    struct stat st {};
    DWORD rc = ERROR_SUCCESS;
    if (fstat(fd, &st) != 0 || st.st_size < 0 ||
        static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
        rc = ERROR_BADDB;
    } else {
        img.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < img.size()) {
            const ssize_t n = read(fd, img.data() + got, img.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != img.size() || !Parse(img, store)) rc = ERROR_BADDB;
    }
    close(fd);
    if (rc != ERROR_SUCCESS) store->clear();
    return rc;
}

bool WriteAll(int fd, const std::vector<BYTE>& img) {
    std::size_t done = 0;
    while (done < img.size()) {
        const ssize_t n = write(fd, img.data() + done, img.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the store through a temporary file and a rename.
DWORD Save(const Store& store) {
    const std::string path = RegistryFilePath();
    const std::string tmp =
        path + ".tmp." + std::to_string(getpid()) + "." +
        std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    // A file the reader would refuse must never replace a good one.
    if (ImageBytes(store) > kMaxFileBytes) return ERROR_NOT_ENOUGH_QUOTA;
    const std::vector<BYTE> image = Serialize(store);
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return WinErrorFromErrno(errno);
    const bool ok = WriteAll(fd, image) && fsync(fd) == 0;
    const int err = errno;
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        const DWORD rc = WinErrorFromErrno(ok ? errno : err);
        unlink(tmp.c_str());
        return rc;
    }
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return ERROR_SUCCESS;
}

// Runs `change` on the current store under the file lock and writes the
// result when `change` returns ERROR_SUCCESS and reports a modification.
template <typename Change>
DWORD Modify(Change change) {
    const std::string path = RegistryFilePath();
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!MakeDirectories(dir)) return ERROR_ACCESS_DENIED;
    const std::string lock_path = dir + "/registry.lock";
    const int lfd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lfd < 0) return WinErrorFromErrno(errno);
    while (flock(lfd, LOCK_EX) != 0) {
        if (errno != EINTR) {  // never change the file without the lock
            const DWORD rc = WinErrorFromErrno(errno);
            close(lfd);
            return rc;
        }
    }
    Store store;
    DWORD rc = Load(&store);
    bool changed = false;
    if (rc == ERROR_SUCCESS) rc = change(store, &changed);
    if (rc == ERROR_SUCCESS && changed) rc = Save(store);
    close(lfd);  // releases the lock
    return rc;
}

Key* FindKey(Store& store, int root, const std::string& path) {
    if (path.empty()) return nullptr;
    for (Key& k : store) {
        if (k.root == root && SameText(k.path, path)) return &k;
    }
    return nullptr;
}

Value* FindValue(Key& key, const char* name) {
    const std::string_view n = name == nullptr ? std::string_view() : std::string_view(name);
    for (Value& v : key.values) {
        if (SameText(v.name, n)) return &v;
    }
    return nullptr;
}

// Reads one value of an open key into `out`.
DWORD ReadValue(const OpenKey& k, const char* name, Value* out) {
    Store store;
    const DWORD rc = Load(&store);
    if (rc != ERROR_SUCCESS) return rc;
    Key* key = FindKey(store, k.root, k.path);
    if (key == nullptr) return ERROR_FILE_NOT_FOUND;
    Value* v = FindValue(*key, name);
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    *out = std::move(*v);
    return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryFilePath() {
    return RegistryDir() + "/registry.dat";
}

LONG RegCreateKeyEx(HKEY key, const char* sub_key, DWORD, char*, DWORD, DWORD sam, void*,
                    HKEY* result, DWORD* disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = 0;
    OpenKey base;
    if (!Resolve(key, &base)) return ERROR_INVALID_HANDLE;
    const std::string path = JoinPath(base.path, sub_key);
    if (path.size() > 0xFFFF) return ERROR_INVALID_PARAMETER;
    bool created = false;
    if (!path.empty()) {
        const DWORD rc = Modify([&](Store& store, bool* changed) {
            // Every missing ancestor gets a key entry of its own.
            std::size_t cut = 0;
            do {
                cut = path.find('\\', cut + 1);
                const std::string part = path.substr(0, cut);
                if (FindKey(store, base.root, part) == nullptr) {
                    store.push_back(Key{base.root, part, {}});
                    *changed = true;
                    created = part.size() == path.size();
                }
            } while (cut != std::string::npos);
            return static_cast<DWORD>(ERROR_SUCCESS);
        });
        if (rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
    }
    *result = AddHandle(OpenKey{base.root, path, sam});
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY key, const char* sub_key, DWORD, DWORD sam, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = 0;
    OpenKey base;
    if (!Resolve(key, &base)) return ERROR_INVALID_HANDLE;
    const std::string path = JoinPath(base.path, sub_key);
    if (!path.empty()) {
        Store store;
        const DWORD rc = Load(&store);
        if (rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
        if (FindKey(store, base.root, path) == nullptr) return ERROR_FILE_NOT_FOUND;
    }
    *result = AddHandle(OpenKey{base.root, path, sam});
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey k;
    if (!Resolve(key, &k)) return ERROR_INVALID_HANDLE;
    Value v;
    const DWORD rc = ReadValue(k, name, &v);
    if (rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
    if (type != nullptr) *type = v.type;
    const auto need = static_cast<DWORD>(v.data.size());
    if (data != nullptr) {
        if (*size < need) {
            *size = need;
            return ERROR_MORE_DATA;
        }
        if (need != 0) std::memcpy(data, v.data.data(), need);
    }
    if (size != nullptr) *size = need;
    return ERROR_SUCCESS;
}

LONG RegQueryValue(HKEY key, const char* sub_key, char* data, LONG* size) {
    if (data != nullptr && (size == nullptr || *size < 0)) return ERROR_INVALID_PARAMETER;
    HKEY h = 0;
    LONG rc = RegOpenKeyEx(key, sub_key, 0, KEY_QUERY_VALUE, &h);
    if (rc != ERROR_SUCCESS) return rc;
    OpenKey k;
    Resolve(h, &k);
    // The handle only named the key, which k now holds.
    (void)RegCloseKey(h);
    Value v;
    rc = static_cast<LONG>(ReadValue(k, nullptr, &v));
    if (rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) {
        v.data.assign(1, 0);  // a key without a default value reads as ""
        rc = ERROR_SUCCESS;
    } else if (rc == ERROR_SUCCESS && v.type != REG_SZ) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (rc != ERROR_SUCCESS) return rc;
    if (v.data.empty() || v.data.back() != 0) v.data.push_back(0);
    const auto need = static_cast<LONG>(v.data.size());
    if (data != nullptr) {
        if (*size < need) {
            *size = need;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, v.data.data(), v.data.size());
    }
    if (size != nullptr) *size = need;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    if (name != nullptr && std::strlen(name) > 0xFFFF) return ERROR_INVALID_PARAMETER;
    OpenKey k;
    if (!Resolve(key, &k)) return ERROR_INVALID_HANDLE;
    if ((k.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (k.path.empty()) return ERROR_ACCESS_DENIED;           // values live in keys under a root
    if (size > kMaxFileBytes) return ERROR_NOT_ENOUGH_QUOTA;  // without reading the file
    const DWORD rc = Modify([&](Store& store, bool* changed) {
        Key* target = FindKey(store, k.root, k.path);
        if (target == nullptr) return static_cast<DWORD>(ERROR_BADKEY);  // the key went away
        Value* v = FindValue(*target, name);
        // The size the file would have, before the data is copied anywhere.
        const Value sized{name == nullptr ? "" : name, type, {}};
        const std::size_t old_bytes = v == nullptr ? 0 : EntryBytes(*target, v);
        if (ImageBytes(store) - old_bytes + EntryBytes(*target, &sized) + size > kMaxFileBytes)
            return static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA);
        if (v == nullptr) {
            target->values.push_back(Value{name == nullptr ? "" : name, type, {}});
            v = &target->values.back();
        }
        v->type = type;
        v->data.assign(data, data + size);
        *changed = true;
        return static_cast<DWORD>(ERROR_SUCCESS);
    });
    return static_cast<LONG>(rc);
}

LONG RegCloseKey(HKEY key) {
    if (RootIndex(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    return g_open.erase(key) != 0 ? ERROR_SUCCESS : static_cast<LONG>(ERROR_INVALID_HANDLE);
}
