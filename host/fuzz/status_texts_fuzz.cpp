// Feeds arbitrary bytes to the status library as its status file, then reads
// records back and saves one more: damaged records are refused, the reader's
// buffer is never overrun.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/files/status_texts.h"

namespace {

const std::string& Dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/pelstatus-fuzz-XXXXXX";
        const char* d = mkdtemp(tmpl);
        std::string s = d != nullptr ? d : "/tmp";
        setenv("PELINAR_STATUS_DIR", s.c_str(), 1);
        return s;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = Dir() + "/VtStatus.dat";
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // Exactly the documented buffer, so any overrun reaches the sanitizer.
    std::vector<char> buf(kStatusTextBytes);
    for (LONG n = 0; n <= 4; ++n)
        GetStatus(n, buf.data());
    const LONG saved = SaveStatus("after");
    if (saved > 0) GetStatus(saved, buf.data());
    return 0;
}
