/*
 * Keeps a table of modules linked into the program and hands out counted handles to them. A load
 * folds the name to a key, checks that the key is registered and not hidden, then reuses or adds
 * the handle entry for it. A function lookup goes from handle to key and back to the table, so it
 * sees later changes there. One mutex guards all this state, and the helpers ending in Locked
 * expect it to be held.
 */
#include "host/files/modules.h"

#include <cassert>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/base/ascii.h"
#include "host/base/handle_table.h"
#include "host/files/status_texts.h"
#include "host/kernel/last_error.h"

namespace {

struct Module {
    std::string name;  // as registered
    std::vector<std::pair<std::string, FARPROC>> functions;
};

// Holds the key rather than a pointer into g_modules, so replacing or erasing the module leaves no
// dangling reference. At most one entry exists per key.
struct Loaded {
    std::string key;  // folded module name
    int count = 0;
};

std::mutex g_modules_mutex;
std::map<std::string, Module> g_modules;  // by folded name
std::set<std::string> g_hidden_modules;
std::set<std::pair<std::string, std::string>> g_hidden_functions;  // folded module, exact name
host::HandleTable<Loaded>& LoadedModules() {                       // g_modules_mutex
    // Created on first use and never deleted, so it stays usable while other statics are built or
    // destroyed.
    static auto* loaded = new host::HandleTable<Loaded>(host::HandleKind::kModule);
    return *loaded;
}
bool g_seeded = false;

std::string Fold(const std::string& s) {
    return ascii::Lowered(s);
}

// The table key of a module name: no directory, ".dll" added when there is no
// extension, folded.
std::string ModuleKey(const char* name) {
    std::string s(name);
    // The directory goes before the dot test, so a dot in it does not count as an extension:
    // "v1.2\VtApi" gives "vtapi.dll".
    const std::size_t slash = s.find_last_of("\\/");
    if (slash != std::string::npos) s.erase(0, slash + 1);
    if (s.find('.') == std::string::npos) s += ".dll";
    return Fold(s);
}

void AddLocked(const char* name, std::initializer_list<BuiltinFunction> functions) {
    Module m;
    m.name = name;
    for (const BuiltinFunction& f : functions)
        m.functions.emplace_back(f.name, f.proc);
    g_modules[ModuleKey(name)] = std::move(m);
}

// The modules of the host layer itself join the table on first use, so no
// static initialisation order is relied on.
void SeedLocked() {
    if (g_seeded) return;
    g_seeded = true;
    if (!g_modules.contains(ModuleKey(kStatusLibraryName))) {
        AddLocked(kStatusLibraryName, {{"SaveStatus", reinterpret_cast<FARPROC>(&SaveStatus)},
                                       {"SaveResult", reinterpret_cast<FARPROC>(&SaveResult)},
                                       {"GetStatus", reinterpret_cast<FARPROC>(&GetStatus)},
                                       {"GetResult", reinterpret_cast<FARPROC>(&GetResult)}});
    }
}

}  // namespace

void RegisterBuiltinModule(const char* name, std::initializer_list<BuiltinFunction> functions) {
    if (name == nullptr) return;
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    SeedLocked();
    AddLocked(name, functions);
}

void UnregisterBuiltinModule(const char* name) {
    if (name == nullptr) return;
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    // Seeding comes first; otherwise a later first use could put the module just erased back.
    SeedLocked();
    g_modules.erase(ModuleKey(name));
}

void RemoveBuiltinModule(const char* name) {
    if (name == nullptr) return;
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    // Hiding works by key alone, so it may precede registration and outlasts a replacement.
    // Handles already held still find their functions.
    g_hidden_modules.insert(ModuleKey(name));
}

void RemoveBuiltinFunction(const char* module, const char* function) {
    if (module == nullptr || function == nullptr) return;
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    g_hidden_functions.emplace(ModuleKey(module), function);
}

void RestoreBuiltinModules() {
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    g_hidden_modules.clear();
    g_hidden_functions.clear();
}

HMODULE LoadLibrary(const char* name) {
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::string key = ModuleKey(name);
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    SeedLocked();
    // Checked before the search for an existing handle, so hiding also fails a repeated load.
    if (!g_modules.contains(key) || g_hidden_modules.contains(key)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    HMODULE found = 0;
    LoadedModules().ForEach([&](std::uint32_t handle, Loaded& loaded) {
        if (loaded.key == key) found = handle;
    });
    if (found != 0) {
        ++LoadedModules().Find(found)->count;
        return found;
    }
    // The count starts at 1 for this load. Loading "VtApi" and then "vtapi.dll" gives one handle
    // with count 2, which takes two FreeLibrary calls to drop.
    const HMODULE h = LoadedModules().Add(Loaded{key, 1});
    if (h == 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    const Loaded* loaded = LoadedModules().Find(module);
    if (loaded == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto mod = g_modules.find(loaded->key);
    // The null test must come first, because the later tests build or compare strings from `name`.
    // Function names match with case.
    if (name != nullptr && mod != g_modules.end() &&
        !g_hidden_functions.contains({loaded->key, name})) {
        for (const auto& [fname, proc] : mod->second.functions) {
            if (fname == name) return proc;
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    Loaded* loaded = LoadedModules().Find(module);
    if (loaded == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    assert(loaded->count > 0);
    if (--loaded->count == 0) LoadedModules().Remove(module);
    return TRUE;
}
