#include "search/scoring/term_table.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "search/scoring/query_parser.h"

namespace search {
namespace {

// A document table over P compounds and S single terms, with totals.
struct Tables {
    CompoundSet set;
    TermTable doc;
    TermTable totals;

    Tables(std::int32_t compounds, std::int32_t singles, std::int32_t levels = 1) {
        EXPECT_EQ(CompoundSetInit(&set, compounds, singles), 0);
        EXPECT_EQ(TermTableInit(&doc, &set, 0, 0, 1, levels), 0);
        EXPECT_EQ(TermTableInit(&totals, &set, 0, 0, 1, levels), 0);
        doc.totals = &totals;
    }
    // Records (term, position) pairs in order.
    void Words(std::initializer_list<std::pair<std::int32_t, std::int32_t>> words) {
        for (auto [t, p] : words)
            EXPECT_EQ(RecordOccurrence(&doc, t, p, 0), 0);
    }
};

TEST(TermTable, PairOperators) {
    // Compound 1 over terms 2 and 3 (term 2 first), distance 2.
    struct Case {
        std::int32_t op;
        std::int32_t pos2, pos3;  // positions of terms 2 and 3, recorded in this order
        bool occurs;
    } cases[] = {
        {kOpBefore, 3, 5, true},    {kOpBefore, 5, 3, false},    {kOpBefore, 3, 6, false},
        {kOpNear, 3, 5, true},      {kOpNear, 5, 3, true},       {kOpNear, 3, 6, false},
        {kOpAfter, 5, 3, true},     {kOpAfter, 3, 5, false},     {kOpNotNear, 3, 9, true},
        {kOpNotNear, 3, 4, false},  {kOpNotBefore, 3, 4, false}, {kOpNotBefore, 4, 3, true},
        {kOpNotAfter, 4, 3, false}, {kOpNotAfter, 3, 4, true},
    };
    for (const Case& c : cases) {
        Tables t(1, 2);
        ASSERT_EQ(AddCompound(&t.set, c.op, 2, 0, {2, 3}), 1);
        t.Words({{2, c.pos2}, {3, c.pos3}});
        EXPECT_EQ(TermCount(t.doc, 1, 0), c.occurs ? 1 : 0)
            << c.op << " " << c.pos2 << " " << c.pos3;
        // The compound occurs where the occurrence that completed it stands.
        if (c.occurs) {
            EXPECT_EQ(LastPosition(t.doc, 1, 0), c.pos3);
        }
    }
}

TEST(TermTable, PhraseOfThreeAndCompoundOfCompound) {
    Tables t(2, 4);
    // Compound 1: the phrase "x y z" (terms 3, 4, 5), BEFORE with distance 1.
    ASSERT_EQ(AddCompound(&t.set, kOpBefore, 1, 0, {3, 4, 5}), 1);
    // Compound 2: the phrase BEFORE term 6 within 3.
    ASSERT_EQ(AddCompound(&t.set, kOpBefore, 3, 0, {1, 6}), 2);
    t.Words({{3, 1}, {4, 2}, {5, 4}});  // a gap before z
    EXPECT_EQ(TermCount(t.doc, 1, 0), 0);
    t.Words({{3, 5}, {4, 6}, {5, 7}});
    EXPECT_EQ(TermCount(t.doc, 1, 0), 1);
    EXPECT_EQ(LastPosition(t.doc, 1, 0), 7);
    t.Words({{6, 10}});
    EXPECT_EQ(TermCount(t.doc, 2, 0), 1);
    // Counts reach the totals too, compounds included.
    EXPECT_EQ(TermCount(t.totals, 3, 0), 2);
    EXPECT_EQ(TermCount(t.totals, 2, 0), 1);
}

TEST(TermTable, RepeatedWordsNeedDistinctOccurrences) {
    {
        // "a b a": terms 2 = a, 3 = b.
        Tables t(1, 2);
        ASSERT_EQ(AddCompound(&t.set, kOpBefore, 1, 0, {2, 3, 2}), 1);
        t.Words({{2, 1}, {3, 2}});
        EXPECT_EQ(TermCount(t.doc, 1, 0), 0);
        t.Words({{2, 3}});
        EXPECT_EQ(TermCount(t.doc, 1, 0), 1);
        // "b a" alone later does not make the phrase again.
        t.Words({{3, 8}, {2, 9}});
        EXPECT_EQ(TermCount(t.doc, 1, 0), 1);
    }
    {
        // a NEAR a within 2: one a is not enough.
        Tables t(1, 1);
        ASSERT_EQ(AddCompound(&t.set, kOpNear, 2, 0, {2, 2}), 1);
        t.Words({{2, 1}});
        EXPECT_EQ(TermCount(t.doc, 1, 0), 0);
        t.Words({{2, 6}});
        EXPECT_EQ(TermCount(t.doc, 1, 0), 0);
        t.Words({{2, 8}});
        EXPECT_EQ(TermCount(t.doc, 1, 0), 1);
    }
    {
        // "a a b" and a AFTER a: terms 3 = a, 4 = b.
        Tables t(2, 2);
        ASSERT_EQ(AddCompound(&t.set, kOpBefore, 1, 0, {3, 3, 4}), 1);
        ASSERT_EQ(AddCompound(&t.set, kOpAfter, 1, 0, {3, 3}), 2);
        t.Words({{3, 1}, {3, 2}, {4, 3}});
        EXPECT_EQ(TermCount(t.doc, 1, 0), 1);
        EXPECT_EQ(TermCount(t.doc, 2, 0), 1);
    }
}

TEST(TermTable, LevelsLimitWhereCompoundsAreSought) {
    Tables t(1, 2, 3);
    // Checked only at level 1 and above.
    ASSERT_EQ(AddCompound(&t.set, kOpNear, 5, 1, {2, 3}), 1);
    t.Words({{2, 1}, {3, 2}});
    EXPECT_EQ(TermCount(t.doc, 1, 0), 0);
    EXPECT_EQ(RecordOccurrence(&t.doc, 0, 1, 0), 0);  // level 1: forgets level 1 and up
    EXPECT_EQ(LastPosition(t.doc, 2, 1), 0);
    EXPECT_EQ(LastPosition(t.doc, 2, 0), 1);
    t.Words({{2, 3}, {3, 4}});
    EXPECT_EQ(TermCount(t.doc, 1, 0), 1);
    EXPECT_EQ(RecordOccurrence(&t.doc, 0, 3, 0), -1);  // no level 3
}

TEST(TermTable, DocumentLifecycleAndBounds) {
    Tables t(0, 3);
    t.Words({{1, 1}, {1, 2}, {3, 3}});
    EXPECT_EQ(TermCount(t.doc, 1, 0), 2);
    std::vector<std::int32_t> postings;
    RaiseDocumentCounts(t.doc, &postings);
    EXPECT_EQ(postings, (std::vector<std::int32_t>{1, 0, 1}));
    BeginDocument(&t.doc);
    t.Words({{1, 1}});
    EXPECT_EQ(TermCount(t.totals, 1, 0), 3);
    RollBackDocument(&t.doc);  // the second document is refused
    EXPECT_EQ(TermCount(t.totals, 1, 0), 2);
    EXPECT_EQ(TermCount(t.doc, 1, 0), 0);
    EXPECT_EQ(LastPosition(t.doc, 1, 0), 0);

    EXPECT_EQ(RecordOccurrence(&t.doc, 4, 1, 0), -1);
    EXPECT_EQ(RecordOccurrence(&t.doc, -1, 1, 0), -1);
    EXPECT_EQ(RecordOccurrence(&t.doc, 1, 0, 0), -1);
    EXPECT_EQ(RecordOccurrence(&t.doc, 1, 1, 1), -1);
    EXPECT_EQ(RecordOccurrence(nullptr, 1, 1, 0), -1);
    EXPECT_EQ(TermCount(t.doc, 9, 0), 0);
    EXPECT_EQ(LastPosition(t.doc, 1, 5), 0);
}

TEST(TermTable, AddCompoundRefusesWhatItCannotHold) {
    CompoundSet set;
    ASSERT_EQ(CompoundSetInit(&set, 1, 2), 0);
    EXPECT_EQ(AddCompound(&set, kOpNear, 1, 0, {2}), -1);     // one member
    EXPECT_EQ(AddCompound(&set, kOpNear, 1, 0, {2, 4}), -1);  // no term 4
    EXPECT_EQ(AddCompound(&set, kOpNear, 1, 0, {1, 2}), -1);  // itself
    EXPECT_EQ(AddCompound(&set, kOpOr, 1, 0, {2, 3}), -1);    // no proximity
    EXPECT_EQ(AddCompound(&set, kOpBefore, 1, 0, {2, 3}), 1);
    EXPECT_EQ(AddCompound(&set, kOpBefore, 1, 0, {2, 3}), -1);  // all slots used
    EXPECT_EQ(set.links[(2 - 1) * 1 + 0], 1);
    EXPECT_EQ(set.links[(3 - 1) * 1 + 0], 1);
    EXPECT_EQ(set.links[0], 0);
    EXPECT_EQ(CompoundSetInit(&set, -1, 2), -1);
    TermTable table;
    EXPECT_EQ(TermTableInit(&table, nullptr, 2, 0, 0, 1), -1);
}

}  // namespace
}  // namespace search
