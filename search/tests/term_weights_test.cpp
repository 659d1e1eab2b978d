/*
 * Checks how LoadTermWeights fills a table with one weight per term and area, a term's areas side
 * by side, and the count it reports. The weights come from the user's list, matched against a
 * small term mirror, or from a stored row when weight_source is 1. Cells that neither supplies
 * take the default of the weight method. The last test goes through the refusals and their codes.
 */
#include "search/scoring/term_weights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace search {
namespace {

// Terms 1 .. 4 of a database: two words, a starred word and a 50-letter word.
TermMirror Terms() {
    TermMirror m;
    for (const std::string& t :
         std::vector<std::string>{"cat", "dog", "fox*", std::string(50, 'q')}) {
        m.texts.push_back(t);
        // The text is appended first, so the size is already the term's number counted from 1: cat
        // gets 1, dog 2.
        m.numbers.emplace(t, static_cast<std::int32_t>(m.texts.size()));
    }
    return m;
}

using W = std::vector<std::int32_t>;

TEST(TermWeights, FromTheUsersListByTheLoadersRules) {
    const TermMirror terms = Terms();
    struct Case {
        std::vector<UserWeightedTerm> list;
        std::int32_t weight_method;
        W want;  // 5 terms x 2 areas
        std::int32_t found;
    };
    const std::string long_key = std::string(60, 'Q');  // cut to 50 as pages are
    // Case is ignored, and the last of two equal keys wins: cat 10 then CAT 30 gives 30, counted
    // once. A weight of 0 leaves the default and is not counted, while 150 and -3 give 50 even
    // under method 1 and are counted.
    const Case cases[] = {
        {{}, 0, {50, 50, 50, 50, 50, 50, 50, 50, 50, 50}, 0},
        {{}, 1, {97, 97, 97, 97, 97, 97, 97, 97, 97, 97}, 0},
        {{{"Cat", 80}}, 0, {80, 80, 50, 50, 50, 50, 50, 50, 50, 50}, 1},
        {{{"cat", 0}}, 1, {97, 97, 97, 97, 97, 97, 97, 97, 97, 97}, 0},
        {{{"cat", 150}, {"dog", -3}}, 1, {50, 50, 50, 50, 97, 97, 97, 97, 97, 97}, 2},
        {{{"cat", 10}, {"CAT", 30}}, 0, {30, 30, 50, 50, 50, 50, 50, 50, 50, 50}, 1},
        {{{"FOX*", 70}, {long_key, 100}, {"bird", 90}, {"3d", 20}},
         0,
         {50, 50, 50, 50, 70, 70, 100, 100, 50, 50},
         2},
    };
    for (const Case& c : cases) {
        TermWeightSource source;
        source.weight_method = c.weight_method;
        source.weighted_terms = c.list;
        W got;
        std::int32_t found = -1;
        ASSERT_EQ(LoadTermWeights(source, terms, 5, 2, &got, &found), 0);
        EXPECT_EQ(got, c.want) << c.list.size();
        EXPECT_EQ(found, c.found) << c.list.size();
    }
}

// WeightSource 1: the stored row is kept; only words of 0 or less take the
// default, so a database re-scored from its stored weights scores as it
// was indexed.
TEST(TermWeights, FromTheStoredRow) {
    const TermMirror terms = Terms();
    TermWeightSource source;
    source.weight_source = 1;
    source.weighted_terms = {{"cat", 90}};  // not read
    // Six cells are wanted but four words stored, so the last two cells take the default, as 0 and
    // -1 do; found counts the two positive words.
    const W stored = {20, 0, 50, -1};
    source.stored = stored;
    W got;
    std::int32_t found = -1;
    ASSERT_EQ(LoadTermWeights(source, terms, 3, 2, &got, &found), 0);
    EXPECT_EQ(got, (W{20, 50, 50, 50, 50, 50}));
    EXPECT_EQ(found, 2);
    source.weight_method = 1;
    source.has_user_spec = false;  // not needed for the stored row
    ASSERT_EQ(LoadTermWeights(source, terms, 3, 2, &got, &found), 0);
    EXPECT_EQ(got, (W{20, 97, 50, 97, 97, 97}));
}

TEST(TermWeights, Refusals) {
    const TermMirror terms = Terms();
    TermWeightSource source;
    W got;
    source.has_user_spec = false;
    EXPECT_EQ(LoadTermWeights(source, terms, 3, 1, &got, nullptr), kWeightsNoUserSpec);
    source.has_user_spec = true;
    source.has_weighted_set = false;
    EXPECT_EQ(LoadTermWeights(source, terms, 3, 1, &got, nullptr), kWeightsNoWeightedSet);
    source.has_weighted_set = true;
    EXPECT_EQ(LoadTermWeights(source, terms, 3, 0, &got, nullptr), kWeightsNoTable);
    // The product is 2 to the power 32, which would wrap to 0 in 32 bits.
    EXPECT_EQ(LoadTermWeights(source, terms, 0x10000, 0x10000, &got, nullptr), kWeightsNoTable);
    EXPECT_EQ(LoadTermWeights(source, terms, 3, 1, nullptr, nullptr), kWeightsNoTable);
    EXPECT_EQ(DefaultTermWeight(1), 97);
    EXPECT_EQ(DefaultTermWeight(0), 50);
    EXPECT_EQ(DefaultTermWeight(2), 50);
}

}  // namespace
}  // namespace search
