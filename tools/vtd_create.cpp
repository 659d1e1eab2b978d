// Makes an empty result database (".vtd") for tests, benchmarks and the
// demonstration search, or an empty link database template.
//
//   vtd_create FILE.vtd [urls=N] [terms=N] [methods=N] [queries=N] [areas=N]
//              [levels=N] [engines=N] [termoccur=N] [links]
//   vtd_create --link-template FILE.idb CAPACITY
//
// Exit status: 0, 1 when the file cannot be made, 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "search/micro/vtd_creator.h"

namespace {

// Hands status back unchanged, so main can print the text and leave in one statement: stdout with
// 0 for a help request, stderr with 2 for a bad command line.
int Usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "usage: vtd_create FILE.vtd [urls=N] [terms=N] [methods=N] [queries=N]\n"
                 "                  [areas=N] [levels=N] [engines=N] [termoccur=N] [links]\n"
                 "       vtd_create --link-template FILE.idb CAPACITY\n"
                 "\n"
                 "Makes an empty result database FILE.vtd (replacing one that is there) with\n"
                 "room for N document slots, terms, scoring methods, queries, areas, levels,\n"
                 "engines and minimum-occurrence slots (each N a positive number); \"links\"\n"
                 "turns its link database on. With --link-template, makes the empty link\n"
                 "database template with room for CAPACITY distinct links.\n"
                 "\n"
                 "  --help  this text\n"
                 "\n"
                 "Exit status: 0, 1 when the file cannot be made, 2 for a bad command line.\n");
    return status;
}

// Parses a positive count; false for anything else.
bool ParseCount(const char* text, std::uint32_t* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // end == text catches text without digits, *end a tail as in "12x", and the upper limit also
    // the ULONG_MAX that strtoul gives on overflow. strtoul negates a number with a minus sign
    // into the unsigned range instead of refusing it, hence the look at the sign. *out is written
    // only on success.
    if (end == text || *end != '\0' || v == 0 || v > 0x7fffffffUL || text[0] == '-') return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Help wins wherever it stands, even beside wrong arguments, because this scan ends before
    // anything else is checked or made.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return Usage(stdout, 0);
    }
    // No option but the first: a file name never begins with '-'.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && (i > 1 || std::strcmp(argv[i], "--link-template") != 0))
            return Usage(stderr, 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--link-template") == 0) {
        std::uint32_t capacity = 0;
        // The count is tested first, so argv[3] is read only when it is there.
        if (argc != 4 || !ParseCount(argv[3], &capacity)) return Usage(stderr, 2);
        if (search::LinkTemplateCreate(argv[2], capacity) != 0) {
            std::fprintf(stderr, "vtd_create: cannot make %s: the file cannot be written there\n",
                         argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc < 2) return Usage(stderr, 2);
    search::VtdSizes sizes;
    struct Option {
        const char* name;
        std::uint32_t* value;
    };
    // Each row points into sizes, so ParseCount writes straight into the field; an option not
    // given leaves its field as VtdSizes set it.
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
            // The text before '=' must be the whole name: "urls=500" has eq = 4 and matches
            // "urls", while "url=5" matches no row.
            if (eq != std::string::npos && arg.compare(0, eq, o.name) == 0 &&
                std::strlen(o.name) == eq) {
                // "urls=" passes an empty text and is refused; of a repeated option the last value
                // stays.
                if (!ParseCount(argv[i] + eq + 1, o.value)) return Usage(stderr, 2);
                known = true;
            }
        }
        // Also reached by a word without '=' and by "links=1". Every option is parsed before
        // VtdCreate runs, so a bad command line leaves an existing file untouched.
        if (!known) return Usage(stderr, 2);
    }
    const int rc = search::VtdCreate(argv[1], sizes);
    if (rc != 0) {
        // One code covers both causes, so the message names both. Counts that ParseCount accepts
        // singly can still multiply too far: terms=70000 with areas=70000 makes 4900000000.
        if (rc == -1) {
            std::fprintf(stderr,
                         "vtd_create: cannot make %s: the file cannot be written there, or "
                         "terms x areas is past 4294967295\n",
                         argv[1]);
        } else {
            std::fprintf(stderr,
                         "vtd_create: cannot make %s: writing its arrays failed (code %d)\n",
                         argv[1], rc);
        }
        return 1;
    }
    return 0;
}
