// Saving and reading status texts (one record per call, each under flock),
// and setting and reading a registry value (each set rewrites the file).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "host/bench/bench_rounds.h"
#include "host/files/registry_store.h"
#include "host/files/status_texts.h"

namespace {

const bool g_load_noted = bench::NoteLoad();

std::string MakeDir(const char* stem) {
    // mkdtemp replaces the six X characters in place, so the same string then holds the name of
    // the new directory.
    std::string tmpl = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
    return mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string("/tmp");
}

void BM_SaveStatus(benchmark::State& state) {
    const std::string dir = MakeDir("pelbench-status");
    // The directory is handed over through the environment, so it is set before the first save.
    setenv("PELINAR_STATUS_DIR", dir.c_str(), 1);
    const std::string text(static_cast<std::size_t>(state.range(0)), 'u');
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveStatus(text.c_str()));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveStatus)->Arg(40)->Arg(1023);

void BM_GetStatus(benchmark::State& state) {
    const std::string dir = MakeDir("pelbench-status");
    setenv("PELINAR_STATUS_DIR", dir.c_str(), 1);
    // A thousand records are written before timing starts, and a result below 1 counts as a failed
    // save.
    for (int i = 0; i < 1000; ++i) {
        if (SaveStatus("http://www.example.com/some/page.html") < 1) {
            state.SkipWithError("the status texts cannot be saved");
            return;
        }
    }
    char buf[kStatusTextBytes];
    LONG n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(GetStatus(n++ % 1000 + 1, buf));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GetStatus);

void BM_RegistrySetAndQuery(benchmark::State& state) {
    const std::string dir = MakeDir("pelbench-reg");
    setenv("PELINAR_REGISTRY_DIR", dir.c_str(), 1);
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quenvale\\Bench", 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        state.SkipWithError("the key cannot be made");
        return;
    }
    DWORD v = 0;
    for (auto _ : state) {
        // The counter goes up before the write, so successive passes store different values,
        // beginning with 1.
        ++v;
        // The size is both input and output of the query, so it is set to 4 again in each pass.
        DWORD got = 0, size = 4;
        if (RegSetValueEx(key, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) !=
                ERROR_SUCCESS ||
            RegQueryValueEx(key, "Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&got),
                            &size) != ERROR_SUCCESS) {
            // SkipWithError only marks the run as failed, so the break is needed to leave the loop
            // and still reach the cleanup.
            state.SkipWithError("the value cannot be set or read");
            break;
        }
        benchmark::DoNotOptimize(got);
    }
    // The key is closed while its directory still exists.
    if (RegCloseKey(key) != ERROR_SUCCESS) state.SkipWithError("the key cannot be closed");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RegistrySetAndQuery);

}  // namespace
