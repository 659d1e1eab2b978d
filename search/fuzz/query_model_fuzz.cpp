// Feeds arbitrary query strings (one per line, at most five) to the micro
// search's set-up, and, when the query model takes them, indexes a page made
// of the same text. Checks: set-up either refuses with a code or builds
// expressions the evaluator accepts; the terms stay within the term slots;
// a page scores 0 .. 100 or gives an indexing code.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "search/micro/micro_search.h"
#include "search/micro/vtd_creator.h"
#include "search/scoring/postfix_evaluator.h"

namespace {

std::string g_dir;
int g_page = 0;

void RemoveDir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

bool MakeDatabase() {
    if (!g_dir.empty()) return true;
    char tmpl[] = "/tmp/query-model-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return false;
    g_dir = tmpl;
    std::atexit(RemoveDir);
    search::VtdSizes z;
    z.terms = 400;
    z.urls = 16;
    return search::VtdCreate((g_dir + "/qm.vtd").c_str(), z) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096 || !MakeDatabase()) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    search::MicroSearchInput in;
    in.selected_engines = {0, 1, 2};
    std::size_t at = 0;
    while (at <= text.size() && in.query.query_strings.size() < 5) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        in.query.query_strings.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    in.query.method_selection = 1 + static_cast<int>(size % 5);
    in.query.weighted_terms = {{"do*", 30}, {"Cat", 80}};
    const int rc = search::InitializeMicroSearchWith((g_dir + "/qm").c_str(), in, nullptr);
    if (rc != 0) {
        if (search::MicroSearchIsOpen()) __builtin_trap();
        return 0;
    }
    search::WithMicroSearchDatabase([](search::ResultDatabase& db) {
        const search::QueryRecord& qr = *db.query;
        if (qr.terms_in_use > qr.term_capacity) __builtin_trap();
        const search::ScoreCube& cube = qr.cube;
        for (const auto& e : cube.expressions) {
            if (e.empty()) continue;
            if (search::CheckEvaluatorExpression(e, cube.compound_set.compounds,
                                                 qr.term_capacity) != 0) {
                __builtin_trap();
            }
        }
        if (cube.compound_set.used != cube.compound_set.compounds) __builtin_trap();
    });
    const std::string url = "http://q/" + std::to_string(++g_page);
    const int score =
        search::RunMicroSearch(url.c_str(), "t", 2, text.data(), static_cast<std::int64_t>(size));
    if (score > 100 || score == -1 || score < -8) __builtin_trap();
    search::CloseMicroSearchDatabase();
    return 0;
}
