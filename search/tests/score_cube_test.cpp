#include "search/scoring/score_cube.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "search/scoring/query_parser.h"
#include "search/scoring/query_record.h"

namespace search {
namespace {

// Terms 1 = a and 2 = b, five query slots as the specification file pads
// them, two documents.
ScoringJob TwoTermJob(std::int32_t method) {
    ScoringJob job;
    job.documents = 2;
    job.methods = 5;
    job.queries = 5;
    job.capacity = 2;
    job.singles = 2;
    job.method = method;
    job.expressions.resize(5);
    return job;
}

TEST(ScoreCube, MethodMeansCountOnlySlotsWithAnExpression) {
    ScoringJob job = TwoTermJob(1);
    job.expressions[0] = {1, 2, kOpOr, 0};
    job.expressions[2] = {1, 2, kOpAnd, 0};
    ScoreCube cube;
    ASSERT_EQ(ScoringJobSetup(&cube, job), 0);
    ASSERT_EQ(SetTermWeight(&cube, 1, 0, 100), 0);
    ASSERT_EQ(SetTermWeight(&cube, 2, 0, 100), 0);
    // Document 1: a 12 times, b absent. Term scores: a = 100, b = 0 under
    // methods 1 and 2. Query 1 (a OR b): 71, 71, 100. Query 3 (a AND b): 29,
    // 29, 0. Method means over the two queries: (floor(10 x 100 / 2) + 5) /
    // 10 = 50 for each method. Final: 50.
    BeginDocument(&cube.document_table);
    for (int p = 1; p <= 12; ++p)
        ASSERT_EQ(RecordOccurrence(&cube.document_table, 1, p, 0), 0);
    EXPECT_EQ(ScoreDocument(&cube, 1), 50);
    EXPECT_EQ(CubeCell(cube, 1, 1, 1), 71);
    EXPECT_EQ(CubeCell(cube, 1, 1, 3), 29);
    EXPECT_EQ(CubeCell(cube, 1, 3, 1), 100);
    EXPECT_EQ(CubeCell(cube, 1, 3, 3), 0);
    EXPECT_EQ(CubeCell(cube, 1, 1, 2), 0);
    EXPECT_EQ(CubeMethodScore(cube, 1, 1), 50);
    EXPECT_EQ(CubeMethodScore(cube, 1, 3), 50);
    EXPECT_EQ(MeanOfMethods(cube, 1, 3), 50);
    // Combined: non-zero cells 71 + 29 + 71 + 29 + 100 = 300 over 3 methods
    // x 2 queries: (floor(3000 / 6) + 5) / 10 = 50.
    EXPECT_EQ(CombinedScore(cube, 1, 3), 50);
    // One query's cells averaged over methods 1 .. k (methods 4 and 5 hold 0
    // here): query 1 is 71, 71, 100, 0, 0; query 3 is 29, 29, 0, 0, 0.
    struct MeanCase {
        std::int32_t q, k, want;
    };
    const MeanCase means[] = {
        {1, 4, 61},  // (floor(10 x 242 / 4) + 5) / 10 = (605 + 5) / 10
        {3, 4, 15},  // (floor(580 / 4) + 5) / 10 = (145 + 5) / 10
        {1, 3, 81},  // (floor(2420 / 3) + 5) / 10 = (806 + 5) / 10
        {1, 1, 71},  // one method: its cell
        {1, 9, 48},  // k cut to 5: (floor(2420 / 5) + 5) / 10 = 489 / 10
        {2, 4, 0},   // no expression in slot 2
        {6, 4, 0},   // no query 6
        {1, 0, 0},   // no method
    };
    for (const MeanCase& c : means)
        EXPECT_EQ(QueryMeanOfMethods(cube, 1, c.q, c.k), c.want) << c.q << " " << c.k;

    // Document 2: a and b both 12 times: every cell 100; two queries scoring
    // 100 average 100, not 40 over five slots.
    BeginDocument(&cube.document_table);
    for (int p = 1; p <= 12; ++p) {
        ASSERT_EQ(RecordOccurrence(&cube.document_table, 1, 2 * p - 1, 0), 0);
        ASSERT_EQ(RecordOccurrence(&cube.document_table, 2, 2 * p, 0), 0);
    }
    EXPECT_EQ(ScoreDocument(&cube, 2), 100);
    // Out of the cube.
    EXPECT_EQ(ScoreDocument(&cube, 3), 0);
    EXPECT_EQ(ScoreDocument(&cube, 0), 0);
    EXPECT_EQ(CubeCell(cube, 3, 1, 1), 0);
    EXPECT_EQ(CubeMethodScore(cube, 1, 6), 0);
    // A method outside the cube scores nothing and writes no cell, not even
    // one of a neighbouring document or method.
    const std::vector<std::int32_t> cells = cube.cells;
    const std::vector<std::int32_t> scores = cube.method_scores;
    for (const auto& [d, m] : {std::pair{1, 0}, {2, 0}, {2, -4}, {1, 6}}) {
        EXPECT_EQ(ScoreDocumentMethod(&cube, d, m), 0) << d << " " << m;
        EXPECT_EQ(cube.cells, cells) << d << " " << m;
        EXPECT_EQ(cube.method_scores, scores) << d << " " << m;
    }
}

TEST(ScoreCube, SelectedBooleanMethodGatesTheFinalScore) {
    // Only query 1 (a OR b): 71, 71, 100 -> (floor(2420 / 3) + 5) / 10 = 81,
    // the Boolean score being 100 whichever method is selected.
    for (std::int32_t method : {1, 3}) {
        ScoringJob job = TwoTermJob(method);
        job.expressions[0] = {1, 2, kOpOr, 0};
        ScoreCube cube;
        ASSERT_EQ(ScoringJobSetup(&cube, job), 0);
        ASSERT_EQ(SetTermWeight(&cube, 1, 0, 100), 0);
        BeginDocument(&cube.document_table);
        for (int p = 1; p <= 12; ++p)
            RecordOccurrence(&cube.document_table, 1, p, 0);
        EXPECT_EQ(ScoreDocument(&cube, 1), 81) << method;
    }
    // Two queries of which one fails the Boolean test: Boolean mean 50, so
    // with method 3 selected the final score is 0, otherwise the mean.
    for (std::int32_t method : {1, 3}) {
        ScoringJob job = TwoTermJob(method);
        job.expressions[0] = {1, 2, kOpOr, 0};
        job.expressions[1] = {1, 2, kOpAnd, 0};
        ScoreCube cube;
        ASSERT_EQ(ScoringJobSetup(&cube, job), 0);
        ASSERT_EQ(SetTermWeight(&cube, 1, 0, 100), 0);
        BeginDocument(&cube.document_table);
        for (int p = 1; p <= 12; ++p)
            RecordOccurrence(&cube.document_table, 1, p, 0);
        EXPECT_EQ(ScoreDocument(&cube, 1), method == 3 ? 0 : 50) << method;
        EXPECT_EQ(CubeMethodScore(cube, 1, 3), 50);
    }
}

TEST(ScoreCube, SetupKeepsMethodsAndRefusesUnsoundExpressions) {
    ScoringJob job = TwoTermJob(7);
    ScoreCube cube;
    ASSERT_EQ(ScoringJobSetup(&cube, job), 0);
    EXPECT_EQ(cube.method_list[0], 1);  // method 7 keeps method 1
    job.method = 5;
    ASSERT_EQ(ScoringJobSetup(&cube, job), 0);
    EXPECT_EQ(cube.method_list[0], 5);

    struct Case {
        std::vector<std::int32_t> expr;
        int code;
    } cases[] = {
        {{1, 2, kOpOr, 0}, 0},
        {{1, kOpOr, 0}, kExpressionRefused},    // would pop an empty stack
        {{1, 2, 0}, kExpressionRefused},        // leaves two values
        {{3, 0}, kExpressionRefused},           // no term 3
        {{1, kOpNear, 0}, kExpressionRefused},  // no compound 1
    };
    for (const Case& c : cases) {
        job.expressions[0] = c.expr;
        EXPECT_EQ(ScoringJobSetup(&cube, job), c.code);
    }
    job.expressions.resize(6);
    EXPECT_EQ(ScoringJobSetup(&cube, job), kExpressionRefused);
    job = TwoTermJob(1);
    job.areas = 0;
    EXPECT_EQ(ScoringJobSetup(&cube, job), kCubeDimensions);
    job = TwoTermJob(1);
    job.methods = 0;
    EXPECT_EQ(ScoringJobSetup(&cube, job), kCubeNoMethodList);
    EXPECT_EQ(ScoringJobSetup(static_cast<ScoreCube*>(nullptr), job), kCubeSetupNoCube);
    EXPECT_EQ(ScoringJobSetup(static_cast<QueryRecord*>(nullptr), job), kCubeSetupNoRecord);
    // The record's form keeps the record's method with the cube's.
    QueryRecord record;
    job = TwoTermJob(5);
    ASSERT_EQ(ScoringJobSetup(&record, job), 0);
    EXPECT_EQ(record.scoring_method, 5);
    EXPECT_EQ(record.cube.method_list[0], 5);
    job.method = 9;
    ASSERT_EQ(ScoringJobSetup(&record, job), 0);
    EXPECT_EQ(record.scoring_method, 1);
    job.methods = 0;
    EXPECT_EQ(ScoringJobSetup(&record, job), kCubeNoMethodList);
    job = TwoTermJob(1);
    EXPECT_EQ(SetTermWeight(&cube, 3, 0, 50), -1);
    // Set sizes a damaged database may hold: the cube is refused, never sized
    // from a product that passed 64 bits.
    constexpr std::int32_t kBig = 0x7FFFFFFF;
    for (auto [d, m, q] : {std::tuple{kBig, kBig, kBig}, {kBig, 4, kBig}, {1 << 20, 1 << 20, 64}}) {
        job = TwoTermJob(1);
        job.documents = d;
        job.methods = m;
        job.queries = q;
        EXPECT_EQ(ScoringJobSetup(&cube, job), kCubeDimensions) << d << " " << m << " " << q;
    }
}

// Four documents, one query a OR b (terms 1, 2), no weights (97 each).
// a is in every document: idf = log10(4 / 3) = 0.12494, not 0; b only in
// document 3: idf = log10(4) = 0.60206.
//   x1 = 1 x 0.12494 x 97 = 12.119      x2 = 24.238
//   x3 = 12.119 + 58.400  = 70.519      x4 = 36.357
struct VsmFixture {
    ScoreCube cube;
    std::vector<std::int32_t> counts = {1, 0, 2, 0, 1, 1, 3, 0};
    std::vector<std::int32_t> postings = {4, 1};

    std::int32_t areas = 1;

    explicit VsmFixture(std::int32_t areas_ = 1) : areas(areas_) {
        ScoringJob job;
        job.documents = 4;
        job.methods = 5;
        job.queries = 2;
        job.capacity = 2;
        job.singles = 2;
        job.areas = areas;
        job.expressions = {{1, 2, kOpOr, 0}};
        EXPECT_EQ(ScoringJobSetup(&cube, job), 0);
    }
    VsmInput Input(double sdvsm) const {
        VsmInput in;
        in.documents = 4;
        in.row_words = 2 * areas;
        in.counts = counts;
        in.doc_counts = postings;
        in.sdvsm = sdvsm;
        return in;
    }
};

TEST(ScoreCube, VectorSpaceNormalisedByTheBestDocument) {
    VsmFixture f;
    ASSERT_EQ(ComputeVsmScores(&f.cube, f.Input(0)), 0);
    // x / 70.519 x 100: 17.19, 34.37, 100, 51.56.
    const std::int32_t want[] = {17, 34, 100, 52};
    for (std::int32_t d = 1; d <= 4; ++d) {
        EXPECT_EQ(CubeCell(f.cube, d, kVsmMethod, 1), want[d - 1]) << d;
        EXPECT_EQ(CubeMethodScore(f.cube, d, kVsmMethod), want[d - 1]) << d;
        EXPECT_EQ(CubeCell(f.cube, d, kVsmMethod, 2), 0);  // no expression
    }
    EXPECT_EQ(ScoreDocumentMethod(&f.cube, 3, kVsmMethod), 100);
}

// With two areas the postings hold a word per term and area; a term's
// document frequency is its sum over the areas, so the scores are those of
// the one-area cube.
TEST(ScoreCube, VectorSpaceReadsPostingsPerTermAndArea) {
    VsmFixture f(2);
    // The fixture's counts in area 0, nothing in area 1.
    f.counts = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 3, 0, 0, 0};
    for (const std::vector<std::int32_t>& postings :
         {std::vector<std::int32_t>{4, 0, 1, 0}, std::vector<std::int32_t>{3, 1, 0, 1}}) {
        f.postings = postings;
        ASSERT_EQ(ComputeVsmScores(&f.cube, f.Input(0)), 0);
        const std::int32_t want[] = {17, 34, 100, 52};
        for (std::int32_t d = 1; d <= 4; ++d)
            EXPECT_EQ(CubeMethodScore(f.cube, d, kVsmMethod), want[d - 1]) << d;
    }
}

TEST(ScoreCube, VectorSpaceClampedToStandardDeviations) {
    VsmFixture f;
    // Mean and variance divide by Q x N, the query slots (2, one of them
    // without an expression) times the documents (4): 8.
    //   mean = (12.119 + 24.238 + 70.519 + 36.357) / 8 = 143.233 / 8 = 17.904
    //   variance = (5.785^2 + 6.334^2 + 52.615^2 + 18.453^2) / 8
    //            = (33.47 + 40.12 + 2768.3 + 340.5) / 8 = 397.8, sigma 19.945
    // k = 1: upper 37.849, lower -2.041 (nothing raised): x1 -> 32.02 -> 32,
    // x2 -> 64.04 -> 64, x3 clamped to the upper bound (100), x4 -> 96.06 -> 96.
    ASSERT_EQ(ComputeVsmScores(&f.cube, f.Input(1.0)), 0);
    const std::int32_t want[] = {32, 64, 100, 96};
    for (std::int32_t d = 1; d <= 4; ++d) {
        EXPECT_EQ(CubeCell(f.cube, d, kVsmMethod, 1), want[d - 1]) << d;
        EXPECT_EQ(CubeMethodScore(f.cube, d, kVsmMethod), want[d - 1]) << d;
    }
    // k = 0.25: upper 22.890, lower 12.918; x1 is raised to the lower bound,
    // 12.918 / 22.890 = 56.43 -> 56; the others are clamped to 100.
    ASSERT_EQ(ComputeVsmScores(&f.cube, f.Input(0.25)), 0);
    const std::int32_t tight[] = {56, 100, 100, 100};
    for (std::int32_t d = 1; d <= 4; ++d)
        EXPECT_EQ(CubeMethodScore(f.cube, d, kVsmMethod), tight[d - 1]) << d;
    // A deleted document is left out of N: Q x N = 2 x 3 = 6 over x1, x2, x4.
    //   mean = 72.714 / 6 = 12.119; variance = (0 + 12.119^2 + 24.238^2) / 6
    //   = (146.87 + 587.49) / 6 = 122.39, sigma 11.063; k = 1: upper 23.182,
    //   lower 1.056: x1 -> 52.28 -> 52, x2 and x4 clamped to 100.
    std::vector<std::int32_t> deleted = {0, 0, 1, 0};
    VsmInput in = f.Input(1.0);
    in.deleted = deleted;
    ASSERT_EQ(ComputeVsmScores(&f.cube, in), 0);
    const std::int32_t without3[] = {52, 100, 0, 100};
    for (std::int32_t d = 1; d <= 4; ++d)
        EXPECT_EQ(CubeMethodScore(f.cube, d, kVsmMethod), without3[d - 1]) << d;
    // A tight band clamps most documents to 100, never above.
    ASSERT_EQ(ComputeVsmScores(&f.cube, f.Input(0.01)), 0);
    for (std::int32_t d = 1; d <= 4; ++d) {
        EXPECT_LE(CubeMethodScore(f.cube, d, kVsmMethod), 100);
        EXPECT_GE(CubeMethodScore(f.cube, d, kVsmMethod), 0);
    }
    EXPECT_EQ(CubeMethodScore(f.cube, 3, kVsmMethod), 100);
}

TEST(ScoreCube, VectorSpaceEdges) {
    VsmFixture f;
    // A deleted document scores nothing and does not move the others.
    std::vector<std::int32_t> deleted = {0, 0, 1, 0};
    VsmInput in = f.Input(0);
    in.deleted = deleted;
    ASSERT_EQ(ComputeVsmScores(&f.cube, in), 0);
    EXPECT_EQ(CubeMethodScore(f.cube, 3, kVsmMethod), 0);
    EXPECT_EQ(CubeMethodScore(f.cube, 4, kVsmMethod), 100);  // now the best
    // A weighted term: weight 80 for b; a (no weight) counts 50.
    ASSERT_EQ(SetTermWeight(&f.cube, 2, 0, 80), 0);
    ASSERT_EQ(ComputeVsmScores(&f.cube, f.Input(0)), 0);
    // x1 = 0.12494 x 50 = 6.247; x3 = 6.247 + 0.60206 x 80 = 54.412:
    // 6.247 / 54.412 = 11.48 -> 11.
    EXPECT_EQ(CubeMethodScore(f.cube, 1, kVsmMethod), 11);
    EXPECT_EQ(CubeMethodScore(f.cube, 3, kVsmMethod), 100);
    // Counts that do not cover the documents, and a cube without method 4.
    in = f.Input(0);
    in.counts = std::span<const std::int32_t>(f.counts).first(5);
    EXPECT_EQ(ComputeVsmScores(&f.cube, in), kCubeNoQueryRecord);
    ScoreCube small;
    ScoringJob job = TwoTermJob(1);
    job.methods = 3;
    ASSERT_EQ(ScoringJobSetup(&small, job), 0);
    EXPECT_EQ(ComputeVsmScores(&small, f.Input(0)), kCubeNoCube);
    // One document alone: df = N becomes N - 1 = 0, idf 0, every score 0.
    in = f.Input(0);
    in.documents = 1;
    std::vector<std::int32_t> one = {1, 1};
    in.doc_counts = one;
    ASSERT_EQ(ComputeVsmScores(&f.cube, in), 0);
    EXPECT_EQ(CubeMethodScore(f.cube, 1, kVsmMethod), 0);
}

}  // namespace
}  // namespace search
