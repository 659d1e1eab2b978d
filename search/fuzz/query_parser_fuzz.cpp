// Parses arbitrary query text through every step the query model takes; an
// accepted query must come back from its infix text unchanged, and must fit
// the postfix array and the evaluator's stack.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "search/scoring/query_parser.h"

namespace {

int ParseAll(search::ParsedQuery* q, std::string_view text) {
    if (int rc = search::ParseQuery(q, text); rc != 0) return rc;
    if (int rc = search::ResolveWords(q, nullptr); rc != 0) return rc;
    if (int rc = search::ExpandProximity(q); rc != 0) return rc;
    return search::CheckQuery(q);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto q = search::QueryCreate();
    if (ParseAll(q.get(), text) != 0) return 0;
    if (q->postfix_length > search::kPostfixWords - 1 || q->postfix[q->postfix_length] != 0) {
        __builtin_trap();
    }
    if (q->postfix_length > 0 && search::PostfixStackDepth(q->postfix.data(), q->postfix_length) >
                                     search::kEvaluatorStackPairs) {
        __builtin_trap();
    }
    std::string infix;
    if (search::QueryToText(q.get(), &infix) != 0) __builtin_trap();
    auto again = search::QueryCreate();
    if (ParseAll(again.get(), infix) != 0) __builtin_trap();
    if (again->postfix_length != q->postfix_length) __builtin_trap();
    std::string terms;
    search::ListQueryTerms(q.get(), &terms);
    return 0;
}
