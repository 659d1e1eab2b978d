// Feeds arbitrary page bytes to the indexer of an open result database (both
// forms) and to the scanner. The first byte picks the engine entry and the
// form; the database is set up again whenever it runs out of slots. Checks:
// the scanner's words have the shapes it promises, and the document count
// never passes the document slots.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "search/micro/micro_search.h"
#include "search/micro/page_indexer.h"
#include "search/micro/vtd_creator.h"

namespace {

std::string g_dir;  // the database's directory, removed at exit
int g_page = 0;

void RemoveDir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

bool SetUp() {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/page-indexer-fuzz-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return false;
        g_dir = tmpl;
        std::atexit(RemoveDir);
        search::VtdSizes z;
        z.urls = 64;
        z.terms = 256;
        z.links_db = true;
        if (search::VtdCreate((g_dir + "/fz.vtd").c_str(), z) != 0) return false;
        if (search::LinkTemplateCreate((g_dir + "/VesoLink.idb").c_str(), 16) != 0) return false;
    }
    if (search::MicroSearchIsOpen()) return true;
    // The link database files live in the working directory of the set-up;
    // crash files of the fuzzer stay where it was started.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(g_dir);
    search::MicroSearchInput in;
    in.query.query_strings = {"cat and (dog near bird)", "\"red fox\" or wolf*"};
    in.query.weighted_terms = {{"fox", 80}, {"do*", 30}};
    in.exclude_words = {"spam"};
    in.selected_engines = {0, 1, 2, 3};
    const int rc = search::InitializeMicroSearchWith((g_dir + "/fz").c_str(), in, nullptr);
    std::filesystem::current_path(here);
    return rc == 0;
}

void CheckWord(std::string_view w) {
    if (w.empty() || w.size() > search::kMaxWordLength) __builtin_trap();
    if (w.size() == 1 && std::string_view("',-._").find(w[0]) != std::string_view::npos) return;
    if (!(w[0] >= 'a' && w[0] <= 'z')) __builtin_trap();
    for (char c : w) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || !SetUp()) return 0;
    const std::uint8_t mode = data[0];
    const char* page = reinterpret_cast<const char*>(data + 1);
    const auto length = static_cast<std::int64_t>(size - 1);
    search::ScanPageWords(
        std::string_view(page, size - 1), (mode & 0x10) != 0,
        [](std::string_view w) {
            CheckWord(w);
            return true;
        },
        nullptr);
    const std::string url = "http://fuzz/" + std::to_string(++g_page);
    const int engine = mode & 3;
    const int rc = (mode & 0x20) != 0
                       ? search::RunMicroSearchPostings(url.c_str(), "t", engine, page, length)
                       : search::RunMicroSearch(url.c_str(), "title", engine, page, length);
    if (rc > 100 || rc == -1 || rc == -3 || rc == -4 || rc == -5 || rc < -8) __builtin_trap();
    search::WithMicroSearchDatabase([](search::ResultDatabase& db) {
        if (db.query->document_count >= db.query->documents) __builtin_trap();
        if (db.query->terms_in_use > db.query->term_capacity) __builtin_trap();
    });
    if (rc == search::kIndexNoDocument || rc == search::kIndexNoTerm || mode == 0xFF) {
        search::FinishMicroSearch();
    }
    return 0;
}
