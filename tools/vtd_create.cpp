// Makes an empty result database (".vtd") for tests, benchmarks and the
// demonstration search, or an empty link database template.
//
//   vtd_create FILE.vtd [urls=N] [terms=N] [methods=N] [queries=N] [areas=N]
//              [levels=N] [engines=N] [termoccur=N] [links]
//   vtd_create --link-template FILE.idb CAPACITY
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "search/micro/vtd_creator.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: vtd_create FILE.vtd [urls=N] [terms=N] [methods=N] [queries=N]\n"
                 "                  [areas=N] [levels=N] [engines=N] [termoccur=N] [links]\n"
                 "       vtd_create --link-template FILE.idb CAPACITY\n");
    return 2;
}

// Parses a positive count; false for anything else.
bool ParseCount(const char* text, std::uint32_t* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v == 0 || v > 0x7fffffffUL || text[0] == '-') return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--link-template") == 0) {
        std::uint32_t capacity = 0;
        if (argc != 4 || !ParseCount(argv[3], &capacity)) return Usage();
        if (search::LinkTemplateCreate(argv[2], capacity) != 0) {
            std::fprintf(stderr, "vtd_create: cannot make %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc < 2) return Usage();
    search::VtdSizes sizes;
    struct Option {
        const char* name;
        std::uint32_t* value;
    };
    const Option options[] = {
        {"urls", &sizes.urls},       {"terms", &sizes.terms},         {"methods", &sizes.methods},
        {"queries", &sizes.queries}, {"areas", &sizes.areas},         {"levels", &sizes.levels},
        {"engines", &sizes.engines}, {"termoccur", &sizes.termoccur},
    };
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "links") {
            sizes.links_db = true;
            continue;
        }
        const std::size_t eq = arg.find('=');
        bool known = false;
        for (const Option& o : options) {
            if (eq != std::string::npos && arg.compare(0, eq, o.name) == 0 &&
                std::strlen(o.name) == eq) {
                if (!ParseCount(argv[i] + eq + 1, o.value)) return Usage();
                known = true;
            }
        }
        if (!known) return Usage();
    }
    const int rc = search::VtdCreate(argv[1], sizes);
    if (rc != 0) {
        std::fprintf(stderr, "vtd_create: cannot make %s (code %d)\n", argv[1], rc);
        return 1;
    }
    return 0;
}
