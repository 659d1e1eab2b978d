// Runs arbitrary expression words, counts and weights through the evaluator
// under every method: scores stay 0 .. 100, the value stack and the tables
// are never read or written out of bounds, and an expression the set-up
// check accepts is one the evaluator can run.
//
// Input: byte 0 the method, byte 1 the threshold, then 16 counts and 16
// weights (one byte each, for 4 compounds and 4 single terms in 2 areas),
// then the expression as 16-bit little-endian signed words.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/base/byte_order.h"
#include "search/scoring/postfix_evaluator.h"
#include "search/scoring/query_parser.h"
#include "search/scoring/term_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::int32_t kCompounds = 4, kSingles = 4, kAreas = 2;
    constexpr std::size_t kRows = kCompounds + kSingles;
    if (size < 2 + 2 * kRows * kAreas) return 0;
    search::CompoundSet set;
    search::CompoundSetInit(&set, kCompounds, kSingles);
    for (std::int32_t k = 0; k < kCompounds; ++k) {
        search::AddCompound(&set, search::kOpNear - (k % 6), 3, 0,
                            {kCompounds + 1 + k, kCompounds + 1 + (k + 1) % kSingles});
    }
    search::TermTable table;
    search::TermTableInit(&table, &set, 0, 0, kAreas, 1);
    std::vector<std::int32_t> weights(kRows * kAreas);
    const std::uint8_t* p = data + 2;
    for (std::size_t i = 0; i < kRows * kAreas; ++i)
        table.counts[i] = p[i];
    p += kRows * kAreas;
    for (std::size_t i = 0; i < kRows * kAreas; ++i)
        weights[i] = static_cast<std::int8_t>(p[i]);
    p += kRows * kAreas;
    std::vector<std::int32_t> expr;
    for (; p + 1 < data + size; p += 2)
        expr.push_back(le::GetS16(p));

    auto ev = search::EvaluatorCreate(static_cast<std::int8_t>(data[1]), data[0] & 1);
    search::EvaluatorInit(ev.get(), weights.data(), static_cast<std::int32_t>(weights.size()),
                          &table, data[0] % 7, data[0] >> 7);
    search::EvaluatorSetExpression(ev.get(), expr);
    const std::int32_t score = search::EvaluatePostfix(ev.get());
    if (score < 0 || score > 100) __builtin_trap();
    if (search::CheckEvaluatorExpression(expr, kCompounds, static_cast<std::int32_t>(kRows)) == 0) {
        // An accepted expression never fills or empties the stack wrongly:
        // every method gives a percentage.
        for (std::int32_t m = 1; m <= 5; ++m) {
            search::EvaluatorSetMethod(ev.get(), m);
            const std::int32_t s = search::EvaluatePostfix(ev.get());
            if (s < 0 || s > 100) __builtin_trap();
        }
    }
    return 0;
}
