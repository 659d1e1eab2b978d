#include "search/scoring/query_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace search {
namespace {

const char* OpName(std::int32_t op) {
    switch (op) {
        case kOpNot:
            return "NOT";
        case kOpOr:
            return "OR";
        case kOpAnd:
            return "AND";
        case kOpNear:
            return "NEAR";
        case kOpBefore:
            return "BEFORE";
        case kOpAfter:
            return "AFTER";
        case kOpNotNear:
            return "NOTNEAR";
        case kOpNotBefore:
            return "NOTBEFORE";
        case kOpNotAfter:
            return "NOTAFTER";
        default:
            return "?";
    }
}

// The postfix with term numbers replaced by their texts ('word' for a raw
// -100 pair, [phrase] for a term), so that cases read as postfix.
std::string Rpn(const ParsedQuery& q) {
    std::string out;
    for (std::int32_t i = 0; i < q.postfix_length; ++i) {
        const std::int32_t w = q.postfix[static_cast<std::size_t>(i)];
        if (!out.empty()) out += ' ';
        if (w == kWordMarker) {
            out += '\'';
            out += q.words.Get(q.postfix[static_cast<std::size_t>(++i)]);
            out += '\'';
        } else if (w > 0) {
            out += '[';
            out += q.terms.Get(w);
            out += ']';
        } else {
            out += OpName(w);
        }
    }
    EXPECT_EQ(q.postfix[static_cast<std::size_t>(q.postfix_length)], 0);
    return out;
}

// Parse, resolve, expand, check; the code of the first step that fails.
int ParseAllSteps(ParsedQuery* q, const std::string& text) {
    if (int rc = ParseQuery(q, text); rc != 0) return rc;
    if (int rc = ResolveWords(q, nullptr); rc != 0) return rc;
    if (int rc = ExpandProximity(q); rc != 0) return rc;
    return CheckQuery(q);
}

std::string Words(int n, const char* op) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += op;
        s += "w" + std::to_string(i);
    }
    return s;
}

TEST(QueryParser, RawPostfixAndPriorities) {
    struct Case {
        const char* text;
        const char* rpn;
    } cases[] = {
        {"a", "'a'"},
        {"Apple*", "'apple*'"},
        {"a or b and c", "'a' 'b' 'c' AND OR"},
        {"a and b or c", "'a' 'b' AND 'c' OR"},
        {"(a or b) and c", "'a' 'b' OR 'c' AND"},
        {"a near b and c", "'a' 'b' NEAR 'c' AND"},
        {"a and b near c", "'a' 'b' 'c' NEAR AND"},
        {"a not near b", "'a' 'b' NOTNEAR"},
        {"a NOT  before b", "'a' 'b' NOTBEFORE"},
        {"a not\tafter b", "'a' 'b' NOTAFTER"},
        {"not a and b", "'a' NOT 'b' AND"},
        {"a and not b", "'a' 'b' NOT AND"},
        {"not (not a)", "'a' NOT NOT"},
        {"a or (not b)", "'a' 'b' NOT OR"},
        {"\"New York\" near city", "[new york] 'city' NEAR"},
        {"\"a or not b\"", "[a or not b]"},
        {"\"a (b) c\"", "[a b c]"},
        {"it or '", "'it' ''' OR"},
        {"a and\"b c\"", "'a' [b c] AND"},
        {"a and(b)", "'a' 'b' AND"},
        {"(a)or b", "'a' 'b' OR"},
        {"(\ta or b\t) and c", "'a' 'b' OR 'c' AND"},  // a tab is white space there too
        {"a and (\tb)", "'a' 'b' AND"},
        {"nothing and notes", "'nothing' 'notes' AND"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        auto q = QueryCreate();
        ASSERT_EQ(ParseQuery(q.get(), c.text), 0) << c.text;
        EXPECT_EQ(Rpn(*q), c.rpn) << c.text;
    }
}

TEST(QueryParser, ErrorCodes) {
    struct Case {
        std::string text;
        int code;
    } cases[] = {
        {"a not", kQueryBadCharacter},  // a keyword ending the text
        {"not", kQueryBadCharacter},
        {"a # b", kQueryBadCharacter},
        {"(a)(b)", kQueryBadCharacter},  // ")" followed by "("
        {"(a)x", kQueryBadCharacter},
        {"a**", kQueryBadCharacter},
        {"ab*c", kQueryBadCharacter},
        {"-*", kQueryBadCharacter},
        {"a \xC3\xA9t\xC3\xA9", kQueryNonAscii},
        {"\"x\"", kQueryOneWordPhrase},
        {"\"\"", kQueryEmptyPhrase},
        {"\"a b", kQueryOpenPhrase},
        {"(a or b", kQueryParentheses},
        {"a or b)", kQueryParentheses},
        {"((a)", kQueryParentheses},
        {"a b", kQueryTwoTerms},
        {"a (b)", kQueryTwoTerms},
        {"a \"b c\"", kQueryTwoTerms},
        {"it's", kQueryTwoTerms},
        {"not not a", kQueryMisplacedNot},
        {"a not b", kQueryMisplacedNot},
        {"a near not b", kQueryMisplacedNot},
        {"(a) not b", kQueryMisplacedNot},
        {"and a", kQueryNoOperand},
        {"a and and b", kQueryNoOperand},
        {"a or ()", kQueryNoOperand},
        {"()", kQueryNoOperand},
        {"a and ", kQueryNoOperand},
        {"not ", kQueryNoOperand},
        {"near b", kQueryNoOperand},
        // 101 words joined by OR need 101 pairs and 100 operators: 302 words.
        {Words(101, " or "), kQueryTooLarge},
    };
    for (const Case& c : cases) {
        auto q = QueryCreate();
        EXPECT_EQ(ParseQuery(q.get(), c.text), c.code) << c.text;
        EXPECT_EQ(q->postfix_length, 0) << c.text;
        EXPECT_EQ(q->postfix[0], 0) << c.text;
    }
    // 100 words fill the postfix exactly: 299 words and the ending 0.
    auto q = QueryCreate();
    EXPECT_EQ(ParseQuery(q.get(), Words(100, " or ")), 0);
    EXPECT_EQ(q->postfix_length, kPostfixWords - 1);
    EXPECT_EQ(ParseQuery(nullptr, "a"), kQueryNone);
}

TEST(QueryParser, ResolveWordsNumbersTermsAndMapsThemBack) {
    auto q = QueryCreate();
    ASSERT_EQ(ParseQuery(q.get(), "\"b c\" or a and b"), 0);
    std::vector<std::int32_t> map;
    ASSERT_EQ(ResolveWords(q.get(), &map), 0);
    // The phrase took term 1 while parsing; the words follow in postfix order.
    const std::int32_t want[] = {1, 2, 3, kOpAnd, kOpOr, 0};
    for (std::size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(q->postfix[i], want[i]) << i;
    EXPECT_EQ(q->terms.Get(2), "a");
    EXPECT_EQ(q->terms.Get(3), "b");
    ASSERT_GE(map.size(), 4u);
    EXPECT_EQ(map[1], 0);  // a phrase has no word number
    EXPECT_EQ(q->words.Get(map[2]), "a");
    EXPECT_EQ(q->words.Get(map[3]), "b");

    // A second query in the same ParsedQuery reuses the numbers of its words.
    ASSERT_EQ(ParseQuery(q.get(), "b near z"), 0);
    ASSERT_EQ(ResolveWords(q.get(), &map), 0);
    EXPECT_EQ(q->postfix[0], 3);
    EXPECT_EQ(q->postfix[1], 4);
    EXPECT_EQ(q->terms.Get(4), "z");
}

TEST(QueryParser, RunQueryGivesNormalisedInfix) {
    struct Case {
        const char* text;
        int code;
        const char* infix;
    } cases[] = {
        {"a", 0, "a"},
        {"A Or B", 0, "(a OR b)"},
        {"a or b and c", 0, "(a OR (b AND c))"},
        {"a not near b", 0, "(a NOT NEAR b)"},
        {"not a and b", 0, "((NOT a) AND b)"},
        {"dog* and \"Big Cat\"", 0, "(dog* AND \"big cat\")"},
        // A plain term spreads over a group on its own side.
        {"a near (b or c)", 0, "((a NEAR b) OR (a NEAR c))"},
        {"(b or c) before a", 0, "((b BEFORE a) OR (c BEFORE a))"},
        {"a after (b and not c)", 0, "((a AFTER b) AND (NOT (a AFTER c)))"},
        // NOT binds tighter: NOT a NEAR b is NOT (a NEAR b).
        {"not a near b", 0, "(NOT (a NEAR b))"},
        // Two groups: every pairing, the group with OR outermost.
        {"(a or b) near (c and d)", 0,
         "(((a NEAR c) AND (a NEAR d)) OR ((b NEAR c) AND (b NEAR d)))"},
        {"(a and b) near (c or d)", 0,
         "(((a NEAR c) AND (b NEAR c)) OR ((a NEAR d) AND (b NEAR d)))"},
        {"a near \"b c\"", 0, "(a NEAR \"b c\")"},
        // A keyword followed by ")" is a word; it goes back as one.
        {"(and)", 0, "(and)"},
        {"(a or near)", 0, "(a OR (near))"},
        // A term against a group that holds a proximity: the term goes to
        // each of the group's terms, the group's proximity kept between the
        // two compounds.
        {"a near b near c", 0, "((a NEAR c) NEAR (b NEAR c))"},
        {"a near (b near c)", 0, "((a NEAR b) NEAR (a NEAR c))"},
        {"a before b after c", 0, "((a AFTER c) BEFORE (b AFTER c))"},
        {"a near b near c near d", 0,
         "(((a NEAR d) NEAR (c NEAR d)) NEAR ((b NEAR d) NEAR (c NEAR d)))"},
        {"((a near b) or x) near c", 0, "(((a NEAR c) NEAR (b NEAR c)) OR (x NEAR c))"},
        // Two proximities are one compound of both; a proximity and a plain
        // group pair their terms.
        {"(a near b) near (c near d)", 0, "((a NEAR b) NEAR (c NEAR d))"},
        {"(a near b) near (c or d)", 0,
         "(((a NEAR c) NEAR (b NEAR c)) OR ((a NEAR d) NEAR (b NEAR d)))"},
        {"(a near b) or c before d", 0, "((a NEAR b) OR (c BEFORE d))"},
        {"", 0, ""},
        {"a b", kQueryTwoTerms, nullptr},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(RunQuery(&text), c.code) << c.text;
        EXPECT_EQ(text, c.infix ? c.infix : c.text) << c.text;
    }
    EXPECT_EQ(RunQuery(nullptr), -1);
}

TEST(QueryParser, ExpansionThatCannotFitIsRefused) {
    // Ten terms against ten terms make 100 pairings: 399 postfix words.
    std::string text = "(" + Words(10, " or ") + ") near (" + Words(10, " or ") + ")";
    // Distinct words on the right.
    for (std::size_t i = text.find(") near ("); i < text.size(); ++i) {
        if (text[i] == 'w') text[i] = 'v';
    }
    auto q = QueryCreate();
    EXPECT_EQ(ParseAllSteps(q.get(), text), kQueryTooLarge);
    std::string small = "(a or b or c) near (d or e)";
    EXPECT_EQ(ParseAllSteps(q.get(), small), 0);
    EXPECT_EQ(Rpn(*q),
              "[a] [d] NEAR [a] [e] NEAR OR [b] [d] NEAR [b] [e] NEAR OR OR [c] [d] NEAR [c] [e] "
              "NEAR OR OR");
}

TEST(QueryParser, CheckQueryWantsTwoChainsBeforeProximity) {
    auto q = QueryCreate();
    // Hand-made postfix: (a OR b) NEAR c without expansion.
    q->terms.Add("a");
    q->terms.Add("b");
    q->terms.Add("c");
    const std::int32_t bad[] = {1, 2, kOpOr, 3, kOpNear, 0};
    std::copy(std::begin(bad), std::end(bad), q->postfix.begin());
    q->postfix_length = 5;
    EXPECT_EQ(CheckQuery(q.get()), kQueryProximityTerms);
    const std::int32_t good[] = {1, 2, kOpNear, 3, kOpOr, 0};
    std::copy(std::begin(good), std::end(good), q->postfix.begin());
    EXPECT_EQ(CheckQuery(q.get()), 0);
    // A proximity of a proximity is a compound of a compound.
    const std::int32_t nested[] = {1, 2, kOpNear, 3, kOpBefore, 0};
    std::copy(std::begin(nested), std::end(nested), q->postfix.begin());
    EXPECT_EQ(CheckQuery(q.get()), 0);
    const std::int32_t negated[] = {1, kOpNot, 3, kOpNear, 0};
    std::copy(std::begin(negated), std::end(negated), q->postfix.begin());
    q->postfix_length = 4;
    EXPECT_EQ(CheckQuery(q.get()), kQueryProximityTerms);
    const std::int32_t missing[] = {1, kOpOr, 0};
    std::copy(std::begin(missing), std::end(missing), q->postfix.begin());
    q->postfix_length = 2;
    EXPECT_EQ(CheckQuery(q.get()), kQueryProximityTerms);
    EXPECT_EQ(CheckQuery(nullptr), kQueryNone);
}

TEST(QueryParser, TermListsAndQueryToTextErrors) {
    std::string buffer = "\"Red Fox\" or dog* and not cat";
    EXPECT_EQ(QueryTermsOfText(&buffer), 0);
    EXPECT_EQ(buffer, "red fox,dog*,cat");
    buffer = "";
    EXPECT_EQ(QueryTermsOfText(&buffer), 0);
    EXPECT_EQ(buffer, "");
    buffer = "a b";
    EXPECT_EQ(QueryTermsOfText(&buffer), kQueryTwoTerms);
    buffer = "leftover";
    EXPECT_EQ(StoredQueryTerms(&buffer), 0);
    EXPECT_EQ(buffer, "");

    auto q = QueryCreate();
    q->terms.Add("a");
    const std::int32_t dangling[] = {1, kOpAnd, 0};
    std::copy(std::begin(dangling), std::end(dangling), q->postfix.begin());
    q->postfix_length = 2;
    std::string out;
    EXPECT_EQ(QueryToText(q.get(), &out), kQueryNoInfix);
    const std::int32_t unknown_term[] = {7, 0};
    std::copy(std::begin(unknown_term), std::end(unknown_term), q->postfix.begin());
    q->postfix_length = 1;
    EXPECT_EQ(QueryToText(q.get(), &out), kQueryNoInfix);
    EXPECT_EQ(QueryToText(nullptr, &out), kQueryNoParsedQuery);
}

// Renders a postfix by term texts so that two parses compare regardless of
// the order in which terms were numbered.
std::string ByText(const ParsedQuery& q) {
    return Rpn(q);
}

std::string RandomQuery(std::mt19937& rng) {
    static const char* const pieces[] = {
        "a",          "b",           "c",     "Dog*",   "\"x y\"",  "\"p q r\"",
        " or ",       " and ",       " not ", " near ", " before ", " after ",
        " not near ", " not after ", "(",     ")",      "'",        "-",
    };
    std::uniform_int_distribution<int> len(1, 9);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(pieces)) - 1);
    std::string s;
    for (int i = len(rng); i > 0; --i) {
        s += pieces[pick(rng)];
        s += ' ';
    }
    return s;
}

TEST(QueryParser, InfixOfAcceptedQueryParsesToSamePostfix) {
    std::mt19937 rng(20261212);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = RandomQuery(rng);
        auto first = QueryCreate();
        if (ParseAllSteps(first.get(), text) != 0) continue;
        ++accepted;
        std::string infix;
        ASSERT_EQ(QueryToText(first.get(), &infix), 0) << text;
        auto second = QueryCreate();
        ASSERT_EQ(ParseAllSteps(second.get(), infix), 0) << text << " -> " << infix;
        EXPECT_EQ(ByText(*second), ByText(*first)) << text << " -> " << infix;
        std::string again;
        ASSERT_EQ(QueryToText(second.get(), &again), 0);
        EXPECT_EQ(again, infix);
    }
    // The generator must reach the interesting cases at all.
    EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace search
