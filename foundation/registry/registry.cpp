/*
 * Stores and reads an applet's settings in the Windows registry, under a path built from a company
 * name, an applet name and a subkey. Open keys sit in a fixed table of numbered slots, where 0
 * means failure. The application-level calls build the path, open a slot, read or write one value
 * and close the slot again, while the RegKey functions work on a raw handle the caller owns. One
 * mutex guards the names and the table, and it is not recursive, so no function may call another
 * that locks while holding it.
 */
#include "foundation/registry/registry.h"

#include <cstring>
#include <mutex>
#include <string>

#include "host/base/byte_order.h"

namespace {

// The layer's state. The runtime uses it from one thread, but the worker's
// threads may reach it through the conversation layer, so it is locked.
struct RegistryState {
    std::mutex mutex;
    std::string company = "Quenvale";
    RegAppletNameProvider applet = nullptr;
    HKEY slots[kRegSlotCount] = {};  // 0 = free; slot 0 is never used
    int high_water = 0;              // slots handed out before reuse begins
};

RegistryState& Registry() {
    static RegistryState state;
    return state;
}

// Yields "Software\company\applet\subkey"; a null subkey leaves the path ending in a backslash. It
// takes the lock itself, so call it without holding the mutex.
std::string PathOf(const char* subkey) {
    RegistryState& s = Registry();
    std::string company;
    RegAppletNameProvider provider;
    {
        // Copies the settings and lets go of the lock before the provider runs, so a provider that
        // calls back into this layer does not deadlock.
        std::lock_guard lock(s.mutex);
        company = s.company;
        provider = s.applet;
    }
    char applet[261] = "";
    if (provider != nullptr) {
        provider(applet, sizeof applet);
        // Ends the text even if the provider filled the whole buffer.
        applet[sizeof applet - 1] = '\0';
    }
    std::string path = "Software\\" + company + "\\";
    path += (applet[0] == '\0' || applet[0] == ' ') ? "UnknownApplet" : applet;
    path += "\\";
    path += subkey != nullptr ? subkey : "";
    return path;
}

// The lock covers only the lookup. The handle is used after it is released, so a slot must not be
// closed while another thread still reads or writes through it.
HKEY SlotKey(int slot) {
    if (slot < 1 || slot >= kRegSlotCount) return 0;
    RegistryState& s = Registry();
    std::lock_guard lock(s.mutex);
    return s.slots[slot];
}

int SetValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    if (key == 0) return 0;
    return RegSetValueExA(key, name, 0, type, data, size) == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace

void RegSetAppletNameProvider(RegAppletNameProvider provider) {
    RegistryState& s = Registry();
    std::lock_guard lock(s.mutex);
    s.applet = provider;
}

int RegSetCompany(const char* name) {
    // strnlen looks at no more than one character past the limit, so an overlong text is not
    // scanned to its end. A name of exactly kRegCompanyMax characters passes.
    if (name == nullptr || *name == '\0' || strnlen(name, kRegCompanyMax + 1) > kRegCompanyMax)
        return 0;
    RegistryState& s = Registry();
    std::lock_guard lock(s.mutex);
    s.company = name;
    return 1;
}

int RegMakePath(char* target, std::size_t size, const char* subkey) {
    if (target == nullptr || size == 0) return 0;
    const std::string path = PathOf(subkey);
    if (subkey == nullptr || path.size() + 1 > size) {
        target[0] = '\0';
        return 0;
    }
    std::memcpy(target, path.c_str(), path.size() + 1);
    return 1;
}

// Opens the key if it exists and creates it otherwise, so even a read through RegGetAppString can
// leave a new empty key behind. A root other than 1, 3 or 4 means the current user.
HKEY RegKeyCreate(int root, const char* path) {
    HKEY base = HKEY_CURRENT_USER;
    if (root == 1) base = HKEY_CLASSES_ROOT;
    if (root == 3) base = HKEY_LOCAL_MACHINE;
    if (root == 4) base = HKEY_USERS;
    HKEY key = 0;
    DWORD disposition = 0;
    if (RegCreateKeyExA(base, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS)
        return 0;
    return key;
}

int RegOpenSlot(const char* path) {
    RegistryState& s = Registry();
    // Held across the key creation too, so that two threads cannot pick the same slot.
    std::lock_guard lock(s.mutex);
    int slot = 0;
    // Unused numbers go first: after slot 1 is opened and closed, the next open gives 2. Freed
    // slots are searched only once the highest number has been handed out; with none free, slot
    // stays 0.
    if (s.high_water < kRegSlotCount - 1) {
        slot = s.high_water + 1;
    } else {
        for (int i = 1; i < kRegSlotCount; ++i) {
            if (s.slots[i] == 0) {
                slot = i;
                break;
            }
        }
    }
    if (slot == 0) return 0;
    // A key the store refuses takes no slot: a slot holding 0 would look free
    // and could be handed out twice.
    const HKEY key = RegKeyCreate(2, path);
    if (key == 0) return 0;
    s.slots[slot] = key;
    if (slot > s.high_water) s.high_water = slot;
    return slot;
}

void RegCloseSlot(int slot) {
    if (slot < 1 || slot >= kRegSlotCount) return;
    RegistryState& s = Registry();
    std::lock_guard lock(s.mutex);
    // Closing a slot twice, or one never opened, does nothing.
    if (s.slots[slot] == 0) return;
    // The slot is freed either way; a key handle holds nothing to write.
    (void)RegCloseKey(s.slots[slot]);
    s.slots[slot] = 0;
}

// Returns 1 only when data was delivered. A null buffer asks for the size: the result is 0, but
// *size holds the bytes stored.
int RegKeyReadValue(HKEY key, const char* name, void* buffer, DWORD* size) {
    if (size == nullptr) return 0;
    const DWORD room = buffer != nullptr ? *size : 0;
    auto* bytes = static_cast<BYTE*>(buffer);
    DWORD type = REG_NONE;
    DWORD got = room;
    const LONG rc = key == 0 ? static_cast<LONG>(ERROR_INVALID_HANDLE)
                             : RegQueryValueExA(key, name, nullptr, &type, bytes, &got);
    if (rc == ERROR_SUCCESS && bytes != nullptr) {
        // Takes other types as they are, and strings that already end in a NUL. The NUL added
        // below is not counted in *size, and is left out when the data fills the buffer exactly.
        if (type != REG_SZ || (got > 0 && bytes[got - 1] == '\0')) {
            if (got < room) bytes[got] = '\0';
            *size = got;
            return 1;
        }
        // A string stored without its NUL: it needs one more byte.
        if (got < room) {
            // "abc" stored as 3 bytes succeeds in a buffer of 4 with *size 4; a buffer of 3 fails
            // and also reports 4.
            bytes[got] = '\0';
            *size = got + 1;
            return 1;
        }
        *size = got + 1;
    } else if (rc == ERROR_SUCCESS || rc == static_cast<LONG>(ERROR_MORE_DATA)) {
        // No buffer, or one too small: the size it needs.
        *size = got;
    } else {
        *size = 0;
    }
    // Failures with room in the buffer leave an empty text; room is 0 for a null buffer, so bytes
    // is valid here.
    if (room > 0) bytes[0] = '\0';
    return 0;
}

int RegSlotReadValue(int slot, const char* name, void* buffer, DWORD* size) {
    const HKEY key = SlotKey(slot);
    if (key == 0) {
        if (size != nullptr) {
            if (buffer != nullptr && *size > 0) static_cast<char*>(buffer)[0] = '\0';
            *size = 0;
        }
        return 0;
    }
    return RegKeyReadValue(key, name, buffer, size);
}

int RegGetAppString(const char* subkey, const char* name, char* buffer, DWORD* size) {
    if (buffer == nullptr || size == nullptr) return 0;
    const DWORD room = *size;
    int ok = 0;
    const int slot = RegOpenSlot(PathOf(subkey).c_str());
    if (slot != 0) {
        ok = RegSlotReadValue(slot, name, buffer, size);
        RegCloseSlot(slot);
    }
    // A value of another type that fills the buffer has no NUL inside it:
    // for a text that is a buffer one byte too small.
    if (ok && *size >= room && (*size == 0 || buffer[*size - 1] != '\0')) {
        ok = 0;
        *size += 1;
    }
    if (!ok && room > 0) buffer[0] = '\0';
    return ok;
}

// A bad or free slot gives key 0, which SetValue turns into a result of 0.
int RegSlotSetString(int slot, const char* name, const char* text) {
    return RegKeySetString(SlotKey(slot), name, text);
}

int RegSetAppString(const char* subkey, const char* name, const char* text) {
    const int slot = RegOpenSlot(PathOf(subkey).c_str());
    if (slot == 0) return 0;
    const int ok = RegSlotSetString(slot, name, text);
    RegCloseSlot(slot);
    return ok;
}

int RegKeyGetDword(HKEY key, const char* name, DWORD* target) {
    if (target == nullptr || key == 0) return 0;
    // Zeroed because a value shorter than 4 bytes fills only the first ones. A longer value makes
    // the query fail, and *target then keeps its old content.
    BYTE bytes[4] = {};
    DWORD size = sizeof bytes;
    if (RegQueryValueExA(key, name, nullptr, nullptr, bytes, &size) != ERROR_SUCCESS) return 0;
    *target = le::Get32(bytes);
    return 1;
}

int RegKeySetDword(HKEY key, const char* name, DWORD value) {
    BYTE bytes[4];
    le::Put32(bytes, value);
    return SetValue(key, name, REG_DWORD, bytes, sizeof bytes);
}

int RegKeySetString(HKEY key, const char* name, const char* text) {
    if (text == nullptr) return 0;
    // The stored size counts the NUL, 4 bytes for "abc", so RegKeyReadValue finds the string
    // terminated.
    return SetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text),
                    static_cast<DWORD>(std::strlen(text) + 1));
}

// For keys from RegKeyCreate, which are not in the slot table and so are not released by
// RegCloseSlot.
LONG RegKeyClose(HKEY key) {
    return RegCloseKey(key);
}
