/*
 * Scores documents against queries and keeps the results in flat arrays owned by one ScoreCube.
 * ScoringJobSetup comes first: it sizes the arrays, links the document table to the totals table
 * and creates the evaluator. The evaluator methods read the document table, so a document is
 * scored while its own terms are still recorded there. ComputeVsmScores instead takes the counts
 * of all documents at once, because its scaling depends on values across the whole collection.
 * Both paths store cells and method scores, from which the remaining functions derive their means.
 */
#include "search/scoring/score_cube.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "search/scoring/query_parser.h"

namespace search {

namespace {

// Cells beyond this are refused rather than allocated.
constexpr std::int64_t kMaxCells = std::int64_t{1} << 28;

// Numbers start at 1. Scoring accepts a method above the cube's M, which has no storage, so
// writers test this before they index.
bool InCube(const ScoreCube& c, std::int32_t d, std::int32_t m) {
    return d >= 1 && d <= c.documents && m >= 1 && m <= c.methods;
}

// Queries vary fastest, then methods, then documents. With M = 5 and Q = 3, cell (2, 4, 1) is at
// (1 * 5 + 3) * 3 + 0 = 24.
std::size_t CellIndex(const ScoreCube& c, std::int32_t d, std::int32_t m, std::int32_t q) {
    assert(InCube(c, d, m) && q >= 1 && q <= c.queries);
    return ((static_cast<std::size_t>(d) - 1) * static_cast<std::size_t>(c.methods) +
            static_cast<std::size_t>(m) - 1) *
               static_cast<std::size_t>(c.queries) +
           static_cast<std::size_t>(q) - 1;
}

// A leading 0 is the end mark, so such an expression counts as missing. The caller keeps q within
// 1 .. Q; nothing is checked here.
bool HasExpression(const ScoreCube& c, std::int32_t q) {
    const auto& e = c.expressions[static_cast<std::size_t>(q - 1)];
    return !e.empty() && e[0] != 0;
}

// Takes 64 bits so that a large quotient is clamped before it is narrowed.
std::int32_t ClampCubeScore(std::int64_t s) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, 0, 100));
}

}  // namespace

// Leaves the weights, method list, tables and evaluator alone; ScoringJobSetup fills those
// afterwards.
int ScoreCubeInit(ScoreCube* cube, std::int32_t documents, std::int32_t methods,
                  std::int32_t queries, std::int32_t terms, std::int32_t compounds,
                  std::int32_t singles) {
    if (cube == nullptr || documents < 0 || methods < 0 || queries < 0 || terms < 0) return -1;
    // Each factor is checked before it multiplies, so the product never
    // passes 64 bits whatever sizes a damaged database gives.
    const std::int64_t per_document = std::int64_t{methods} * queries;
    // Documents x methods needs its own test: with no queries per_document is 0, yet method_scores
    // still takes that many words. The division avoids multiplying first; with per_document = 15,
    // more than 17895697 documents are refused.
    if (per_document > kMaxCells || std::int64_t{documents} * methods > kMaxCells ||
        (per_document > 0 && documents > kMaxCells / per_document)) {
        return -1;
    }
    const std::int64_t cells = std::int64_t{documents} * per_document;
    // CompoundSetInit checks its sizes before it changes the set, and it runs before any field is
    // stored here, so a refused size leaves the cube as it was.
    if (CompoundSetInit(&cube->compound_set, compounds, singles) != 0) return -1;
    cube->documents = documents;
    cube->methods = methods;
    cube->queries = queries;
    cube->terms = terms;
    cube->cells.assign(static_cast<std::size_t>(cells), 0);
    cube->method_scores.assign(
        static_cast<std::size_t>(documents) * static_cast<std::size_t>(methods), 0);
    cube->expressions.assign(static_cast<std::size_t>(queries), {});
    return 0;
}

// The steps build on each other and stop at the first failure, which can leave the cube partly
// built. The term tables keep pointers to the cube's own compound_set and totals_table, so the
// cube has to stay at the same address once this has run.
int ScoringJobSetup(ScoreCube* cube, const ScoringJob& job) {
    if (cube == nullptr) return kCubeSetupNoCube;
    // The product is tested in 64 bits because the next statement computes it in 32.
    if (job.areas < 1 || job.levels < 1 || job.capacity < 0 ||
        std::int64_t{job.capacity} * job.areas > std::numeric_limits<std::int32_t>::max()) {
        return kCubeDimensions;
    }
    const std::int32_t terms = job.capacity * job.areas;
    if (ScoreCubeInit(cube, job.documents, job.methods, job.queries, terms, job.compounds,
                      job.singles) != 0) {
        return kCubeDimensions;
    }
    cube->areas = job.areas;
    if (job.methods < 1) return kCubeNoMethodList;
    cube->method_list.assign(static_cast<std::size_t>(job.methods), 0);
    cube->method_list[0] = job.method >= 1 && job.method <= 5 ? job.method : 1;
    cube->weights.assign(static_cast<std::size_t>(terms), 0);
    cube->weight_found.assign(static_cast<std::size_t>(job.capacity), 0);
    cube->weights_found = 0;
    // The two zeros have no effect: given a compound set, TermTableInit takes its row counts from
    // there.
    if (TermTableInit(&cube->totals_table, &cube->compound_set, 0, 0, job.areas, job.levels) != 0) {
        return kCubeTotals;
    }
    if (TermTableInit(&cube->document_table, &cube->compound_set, 0, 0, job.areas, job.levels) !=
        0) {
        return kCubeDocumentTable;
    }
    // With this link each occurrence recorded for the document also raises the totals, and
    // RollBackDocument can subtract it again.
    cube->document_table.totals = &cube->totals_table;
    cube->evaluator = EvaluatorCreate(job.threshold, job.weight_method);
    if (!cube->evaluator) return kCubeEvaluator;
    if (job.expressions.size() > static_cast<std::size_t>(job.queries)) return kExpressionRefused;
    // The sum fits 32 bits, since CompoundSetInit has already refused larger ones.
    const std::int32_t rows = job.compounds + job.singles;
    for (std::size_t q = 0; q < job.expressions.size(); ++q) {
        const auto& e = job.expressions[q];
        // The slot stays empty and is not closed up, so later queries keep their numbers.
        if (e.empty() || e[0] == 0) continue;
        if (CheckEvaluatorExpression(e, job.compounds, rows) != 0) return kExpressionRefused;
        cube->expressions[q] = e;
        if (cube->expressions[q].back() != 0) cube->expressions[q].push_back(0);
    }
    return kCubeOk;
}

// Finding is counted per term, not per area: weighting one term in two areas raises weights_found
// once. A weight of 0 also marks the term as found.
int SetTermWeight(ScoreCube* cube, std::int32_t t, std::int32_t a, std::int32_t weight) {
    if (cube == nullptr || t < 1 || a < 0 || a >= cube->areas) return -1;
    // Computed in 64 bits so that a large t fails the range test below and does not wrap. With 4
    // areas, term 3 in area 1 gives 2 * 4 + 1 = 9.
    const std::int64_t i = (std::int64_t{t} - 1) * cube->areas + a;
    if (i >= static_cast<std::int64_t>(cube->weights.size()) ||
        static_cast<std::size_t>(t - 1) >= cube->weight_found.size()) {
        return -1;
    }
    cube->weights[static_cast<std::size_t>(i)] = std::clamp(weight, 0, 100);
    auto& found = cube->weight_found[static_cast<std::size_t>(t - 1)];
    if (!found) {
        found = 1;
        ++cube->weights_found;
    }
    return 0;
}

// The document table must hold the counts of document d at the time of the call, because d itself
// only selects where the results are stored.
std::int32_t ScoreDocumentMethod(ScoreCube* cube, std::int32_t d, std::int32_t m) {
    if (cube == nullptr || !cube->evaluator || d < 1 || d > cube->documents) return 0;
    // Method 4 is not computed here. Its stored score is read back, which is 0 until
    // ComputeVsmScores has filled it.
    if (m == kVsmMethod) return CubeMethodScore(*cube, d, m);
    PostfixEvaluator* ev = cube->evaluator.get();
    // The last argument says whether the user weighted at least one term, which decides the
    // default weight of the others.
    EvaluatorInit(ev, cube->weights.data(), cube->terms, &cube->document_table, m,
                  cube->weights_found > 0 ? 1 : 0);
    std::int64_t sum = 0, n = 0;
    for (std::int32_t q = 1; q <= cube->queries; ++q) {
        if (!HasExpression(*cube, q)) continue;
        EvaluatorSetExpression(ev, cube->expressions[static_cast<std::size_t>(q - 1)]);
        const std::int32_t s = EvaluatePostfix(ev);
        if (InCube(*cube, d, m)) cube->cells[CellIndex(*cube, d, m, q)] = s;
        sum += s;
        ++n;
    }
    // Only queries with an expression enter n, so empty slots do not pull the mean down.
    const std::int32_t score = n ? ClampCubeScore(RoundedQuotient(sum, n)) : 0;
    if (InCube(*cube, d, m)) {
        cube->method_scores[static_cast<std::size_t>(d - 1) *
                                static_cast<std::size_t>(cube->methods) +
                            static_cast<std::size_t>(m - 1)] = score;
    }
    return score;
}

// Methods 1, 2 and 3 all run whatever method is selected, and each stores its cells and method
// score on the way.
std::int32_t ScoreDocument(ScoreCube* cube, std::int32_t d) {
    if (cube == nullptr || d < 1 || d > cube->documents) return 0;
    const std::int32_t s1 = ScoreDocumentMethod(cube, d, kMebirMethod);
    const std::int32_t s2 = ScoreDocumentMethod(cube, d, kEbirMethod);
    const std::int32_t s3 = ScoreDocumentMethod(cube, d, kBooleanMethod);
    const std::int32_t mean = ClampCubeScore(RoundedQuotient(std::int64_t{s1} + s2 + s3, 3));
    const std::int32_t selected = cube->method_list.empty() ? 1 : cube->method_list[0];
    // The Boolean score acts as a gate, not as the result. Scores 60, 40 and 100 give the mean 67,
    // while 60, 40 and 99 give 0.
    if (selected == kBooleanMethod) return s3 == 100 ? mean : 0;
    return mean;
}

std::int32_t CubeCell(const ScoreCube& cube, std::int32_t d, std::int32_t m, std::int32_t q) {
    if (!InCube(cube, d, m) || q < 1 || q > cube.queries) return 0;
    return cube.cells[CellIndex(cube, d, m, q)];
}

std::int32_t CubeMethodScore(const ScoreCube& cube, std::int32_t d, std::int32_t m) {
    if (!InCube(cube, d, m)) return 0;
    return cube
        .method_scores[static_cast<std::size_t>(d - 1) * static_cast<std::size_t>(cube.methods) +
                       static_cast<std::size_t>(m - 1)];
}

// Methods that scored 0 still count in the divisor: 90, 0 and 60 with k = 3 give 50. A k above M
// is cut, so the divisor covers existing methods only.
std::int32_t MeanOfMethods(const ScoreCube& cube, std::int32_t d, std::int32_t k) {
    k = std::min(k, cube.methods);
    if (k < 1) return 0;
    std::int64_t sum = 0;
    for (std::int32_t m = 1; m <= k; ++m)
        sum += CubeMethodScore(cube, d, m);
    return ClampCubeScore(RoundedQuotient(sum, k));
}

// Works like MeanOfMethods but on one query's cells. A sum of 200 over 3 methods gives floor(2000
// / 3) = 666, then (666 + 5) / 10 = 67.
std::int32_t QueryMeanOfMethods(const ScoreCube& cube, std::int32_t d, std::int32_t q,
                                std::int32_t k) {
    k = std::min(k, cube.methods);
    if (k < 1 || q < 1 || q > cube.queries) return 0;
    std::int64_t sum = 0;
    for (std::int32_t m = 1; m <= k; ++m)
        sum += CubeCell(cube, d, m, q);
    return ClampCubeScore(RoundedQuotient(sum, k));
}

// The divisor is the full grid of methods and queries that hit, gaps included. If method 1 has 80
// and 60 for queries 1 and 2, and method 2 has 70 for query 1 only, the sum 210 is divided by 2 *
// 2 and rounds to 53.
std::int32_t CombinedScore(const ScoreCube& cube, std::int32_t d, std::int32_t k) {
    k = std::min(k, cube.methods);
    std::int64_t sum = 0;
    std::int64_t methods_hit = 0;
    std::vector<bool> query_hit(static_cast<std::size_t>(std::max(0, cube.queries)), false);
    for (std::int32_t m = 1; m <= k; ++m) {
        bool hit = false;
        for (std::int32_t q = 1; q <= cube.queries; ++q) {
            const std::int32_t c = CubeCell(cube, d, m, q);
            if (c == 0) continue;
            sum += c;
            hit = true;
            query_hit[static_cast<std::size_t>(q - 1)] = true;
        }
        if (hit) ++methods_hit;
    }
    const auto queries_hit = std::count(query_hit.begin(), query_hit.end(), true);
    if (methods_hit == 0 || queries_hit == 0) return 0;
    return ClampCubeScore(RoundedQuotient(sum, methods_hit * queries_hit));
}

// Works in three passes: term lists per query, raw sums with their statistics, then scaling into
// cells. Input that is refused changes nothing, and documents beyond n_docs keep what they had.
int ComputeVsmScores(ScoreCube* cube, const VsmInput& in) {
    if (cube == nullptr || cube->methods < kVsmMethod) return kCubeNoCube;
    // This is also the N of the idf formula, so a cube smaller than the input changes the idf
    // values as well as the range scored.
    const std::int32_t n_docs = std::min(in.documents, cube->documents);
    if (n_docs < 1 || in.row_words < 0 ||
        in.counts.size() <
            static_cast<std::size_t>(n_docs) * static_cast<std::size_t>(in.row_words)) {
        return kCubeNoQueryRecord;
    }
    const std::int32_t areas = std::max(1, cube->areas);
    // Only the weight in area 0 is used; a term outside the weight table reads as unweighted.
    auto weight = [&](std::int32_t t) -> double {
        const std::int64_t i = (std::int64_t{t} - 1) * areas;
        if (i < 0 || i >= static_cast<std::int64_t>(cube->weights.size())) return 0;
        return std::clamp(cube->weights[static_cast<std::size_t>(i)], 0, 100);
    };
    // Where a term's area 0 count sits in a row; -1 for none.
    auto column = [&](std::int32_t t) -> std::int64_t {
        // A given column list makes the term's place in that list its column: with {7, 12}, term
        // 12 is at 1. Without a list and with 2 areas, term 12 is at 11 * 2 = 22.
        if (!in.columns.empty()) {
            const auto it = std::find(in.columns.begin(), in.columns.end(), t);
            const auto i = static_cast<std::int64_t>(it - in.columns.begin());
            return it == in.columns.end() || i >= in.row_words ? -1 : i;
        }
        const std::int64_t i = (std::int64_t{t} - 1) * areas;
        return i < 0 || i >= in.row_words ? -1 : i;
    };
    auto tf = [&](std::int32_t d, std::int64_t i) -> double {
        if (i < 0) return 0;
        return std::max(
            0, in.counts[static_cast<std::size_t>(d - 1) * static_cast<std::size_t>(in.row_words) +
                         static_cast<std::size_t>(i)]);
    };
    // A document past the end of the list counts as not deleted, which is how an empty list works.
    auto deleted = [&](std::int32_t d) {
        return static_cast<std::size_t>(d - 1) < in.deleted.size() &&
               in.deleted[static_cast<std::size_t>(d - 1)] == 1;
    };
    // Document counts are summed over areas, so a document holding the term in two areas counts
    // twice; the sum can pass N and is cut to it. With N = 1000 and df = 10 the result is 2.
    auto idf = [&](std::int32_t t) -> double {
        std::int64_t df = 0;
        for (std::int32_t a = 0; a < areas; ++a) {
            const std::int64_t i = (std::int64_t{t} - 1) * areas + a;
            if (i >= 0 && i < static_cast<std::int64_t>(in.doc_counts.size())) {
                df += std::max(0, in.doc_counts[static_cast<std::size_t>(i)]);
            }
        }
        // A term in every document keeps a small weight rather than none.
        df = std::min<std::int64_t>(df, n_docs);
        // With N = 1 this turns df into 0, so idf is 0 and a lone document scores 0.
        if (df == n_docs) df = n_docs - 1;
        return df > 0 ? std::log10(static_cast<double>(n_docs) / static_cast<double>(df)) : 0.0;
    };

    // x(d, q) for every query with an expression; term lists and idf first.
    const std::int32_t Q = cube->queries;
    // The three vectors run in parallel. Columns and factors are worked out once per query, so the
    // document loop below does not search for them again.
    struct QueryTerms {
        std::vector<std::int32_t> terms;
        std::vector<std::int64_t> at;  // each listed term's place in a row, or -1
        std::vector<double> factor;    // idf x weight of each listed term
    };
    std::vector<QueryTerms> lists(static_cast<std::size_t>(Q));
    for (std::int32_t q = 1; q <= Q; ++q) {
        if (!HasExpression(*cube, q)) continue;
        QueryTerms& l = lists[static_cast<std::size_t>(q - 1)];
        bool any_weight = false;
        for (std::int32_t w : cube->expressions[static_cast<std::size_t>(q - 1)]) {
            if (w == 0) break;
            // Negative words are passed over, so only the term numbers matter to method 4. A term
            // written twice is listed twice and adds twice.
            if (w > 0) {
                l.terms.push_back(w);
                if (weight(w) > 0) any_weight = true;
            }
        }
        // Decided for each query by its own terms, unlike the evaluator's flag, which covers the
        // whole cube.
        const double fallback = any_weight ? kMiddleTermWeight : kFullTermWeight;
        for (std::int32_t t : l.terms) {
            const double w = weight(t) > 0 ? weight(t) : fallback;
            l.at.push_back(column(t));
            l.factor.push_back(idf(t) * w);
        }
    }
    // A value stays 0 for a deleted document, a query without an expression or a document without
    // a matching term, and the last pass turns each of these into cell 0.
    std::vector<double> x(static_cast<std::size_t>(n_docs) * static_cast<std::size_t>(Q), 0.0);
    double total = 0, largest = 0;
    std::int64_t kept = 0;  // documents not deleted
    for (std::int32_t d = 1; d <= n_docs; ++d) {
        if (deleted(d)) continue;
        ++kept;
        for (std::int32_t q = 1; q <= Q; ++q) {
            if (!HasExpression(*cube, q)) continue;
            const QueryTerms& l = lists[static_cast<std::size_t>(q - 1)];
            double v = 0;
            for (std::size_t i = 0; i < l.terms.size(); ++i)
                v += tf(d, l.at[i]) * l.factor[i];
            x[static_cast<std::size_t>(d - 1) * static_cast<std::size_t>(Q) +
              static_cast<std::size_t>(q - 1)] = v;
            total += v;
            largest = std::max(largest, v);
        }
    }
    // Mean and variance both divide by Q x N: every query slot times the
    // documents not deleted.
    const std::int64_t cells = std::int64_t{Q} * kept;
    double upper = largest, lower = 0;
    // Without this step the largest value becomes 100. With Q = 1, sdvsm = 1 and values 0, 0, 10
    // and 30, the mean is 10 and the variance 400 / 4 = 100, so upper is 20: 30 is cut to 100
    // percent and 10 becomes 50.
    if (in.sdvsm > 0 && cells > 0) {
        const double mean = total / static_cast<double>(cells);
        double var = 0;
        for (double v : x) {
            if (v > 0) var += (v - mean) * (v - mean);
        }
        var /= static_cast<double>(cells);
        upper = mean + in.sdvsm * std::sqrt(var);
        lower = mean - in.sdvsm * std::sqrt(var);
    }
    for (std::int32_t d = 1; d <= n_docs; ++d) {
        double s = 0;
        std::int64_t counted = 0;
        for (std::int32_t q = 1; q <= Q; ++q) {
            const double v = x[static_cast<std::size_t>(d - 1) * static_cast<std::size_t>(Q) +
                               static_cast<std::size_t>(q - 1)];
            std::int32_t cell = 0;
            // Testing v first keeps the lower bound from lifting an empty cell above 0. Testing
            // upper avoids a zero divisor and keeps the clamp's bounds in order.
            if (v > 0 && upper > 0) {
                const double clamped = std::clamp(v, std::max(lower, 0.0), upper);
                const double share = clamped / upper * 100.0;
                cell = ClampCubeScore((static_cast<std::int64_t>(share * 10.0) + 5) / 10);
                s += share;
                ++counted;
            }
            // Written even when 0, so results of an earlier run do not survive for deleted
            // documents.
            cube->cells[CellIndex(*cube, d, kVsmMethod, q)] = cell;
        }
        std::int32_t score = 0;
        // The mean uses unrounded shares and only the queries that matched: shares 50 and 100
        // beside an empty third query give 75, not 50.
        if (counted > 0 && s > 0) {
            score = ClampCubeScore(
                (static_cast<std::int64_t>(s * 10.0 / static_cast<double>(counted)) + 5) / 10);
        }
        cube->method_scores[static_cast<std::size_t>(d - 1) *
                                static_cast<std::size_t>(cube->methods) +
                            static_cast<std::size_t>(kVsmMethod - 1)] = score;
    }
    return kCubeOk;
}

}  // namespace search
