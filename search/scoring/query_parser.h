// The query parser: a user's query text (words, quoted phrases, parentheses,
// NOT, AND, OR and the proximity operators NEAR, BEFORE, AFTER with their NOT
// forms) becomes a postfix expression of term numbers and operator codes that
// the postfix evaluator runs. The parser keeps the texts of its terms, spreads
// proximity operators over groups so that every proximity joins two terms or
// proximities of terms, and writes a parsed query back as normalised infix or
// as a term list.
//
// Postfix words, as the evaluator and the query model read them:
//   > 0      a term number (record number in the term set)
//   0        end of the expression
//   -1..-9   operators (QueryOp, query_ops.h)
//   -100, w  an unquoted word not yet resolved: w is its number in the word set
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search/scoring/query_ops.h"

namespace search {

// Result codes of the parser.
enum QueryCode : int {
    kQueryOk = 0,
    kQueryOpenPhrase = 103,      // phrase not closed at the end
    kQueryBadCharacter = 106,    // character with no transition (also a keyword ending the text)
    kQueryNoOperand = 107,       // operator without a term before it (or after it)
    kQueryNone = 108,            // no ParsedQuery
    kQueryEmptyPhrase = 109,     // a pair of double quotes with nothing between
    kQueryParentheses = 110,     // unbalanced parentheses
    kQueryProximityTerms = 111,  // operator other than AND/OR without its two terms
    kQueryNonAscii = 112,        // character above 127
    kQueryMisplacedNot = 113,    // NOT after a term, after NOT or after a proximity operator
    kQueryTwoTerms = 114,        // two terms without an operator
    kQueryTooLarge = 115,        // too long for the postfix or too deep for the evaluator's stack
    kQueryOneWordPhrase = 116,   // a phrase needs two or more words
    kQueryLexiconOpen = 1300,    // the lexicon cannot be opened
    kQueryExcludeWord = 1306,    // an Exclude List word in feedback text
    kQueryNoParsedQuery = 1307,  // no ParsedQuery (listing, expansion)
    kQueryNotDistributable = 1308,  // a proximity operand that cannot be spread
    kQueryCannotCreate = 1309,      // RunQuery cannot make a ParsedQuery
    kQueryNoInfix = 3072,           // postfix cannot be rebuilt as infix
};

// Words of the postfix array (the last one holds the ending 0) and of the
// operator stack.
inline constexpr int kPostfixWords = 300;
inline constexpr int kOperatorStackWords = 300;
// Operand pairs the evaluator's 300-word value stack can hold at once.
inline constexpr int kEvaluatorStackPairs = 150;

// A set of texts numbered from 1 in order of entry; adding a text already held
// gives its old number. Holds the parser's term and word sets, which live only
// as long as one ParsedQuery.
class TextSet {
  public:
    // The text's record number, adding it when new.
    std::int32_t Add(std::string_view text);
    // The record number of text, or 0 when absent.
    std::int32_t Find(std::string_view text) const;
    // Record n (1-based); empty for n out of range.
    std::string_view Get(std::int32_t n) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(texts_.size()); }
    void Clear();

  private:
    std::vector<std::string> texts_;
    std::unordered_map<std::string, std::int32_t> numbers_;
};

// One query being parsed; the term and word sets accumulate over several
// ParseQuery calls (the query model parses all its query strings into one),
// while the postfix and the operator stack belong to the last parse.
struct ParsedQuery {
    TextSet terms;  // phrases and resolved words; record number = term number
    TextSet words;  // unquoted words before resolution
    std::array<std::int32_t, kPostfixWords> postfix{};  // ended by 0
    std::int32_t postfix_length = 0;                    // words before the 0
    std::array<std::int32_t, kOperatorStackWords> stack{};
    std::int32_t stack_top = -1;  // -1 when empty
};

// A fresh ParsedQuery with empty sets and an empty expression.
std::unique_ptr<ParsedQuery> QueryCreate();
void QueryFree(std::unique_ptr<ParsedQuery>& query);

// Parses text into query->postfix (words as -100 pairs, phrases as term
// numbers). Returns 0 or a QueryCode; on failure the postfix is empty. An
// empty or blank text gives 0 and an empty expression.
int ParseQuery(ParsedQuery* query, std::string_view text);

// Replaces every -100 pair by the term number of its word (added to the term
// set when new) and records map[term] = word number. map may be null.
// Returns 0 or 108.
int ResolveWords(ParsedQuery* query, std::vector<std::int32_t>* map);

// Spreads each proximity operator whose operands are not both plain terms
// over its groups, so that every proximity joins two chains: a term, or a
// proximity of chains (a compound of compounds). A term x against a group
// (a group holding a proximity too) becomes x op t for each term t of the
// group, the group's operators kept; two groups pair every term of one with
// every term of the other, unless both are chains already. Requires resolved
// words. Returns 0, 1307, 1308 (a malformed expression) or 115 (the result
// would not fit).
int ExpandProximity(ParsedQuery* query);

// Checks that every proximity operator joins two chains and that every
// operator has its operands. Returns 0, 108 or 111.
int CheckQuery(const ParsedQuery* query);

// word written so that the parser reads it back as that word wherever it
// stands: a keyword (and, or, not, near, before, after, any case) goes in
// parentheses, as "(and)"; any other word as it is.
std::string QueryWordText(std::string_view word);

// The postfix as infix with one pair of parentheses per operator; terms in
// lower case, phrases in double quotes. Returns 0, 1307 or 3072.
int QueryToText(const ParsedQuery* query, std::string* out);

// The term set's texts in record order joined by ",". Returns 0 or 108.
int ListQueryTerms(const ParsedQuery* query, std::string* out);

// Parses, resolves, expands and checks *text, then writes the normalised infix
// over it. Returns 0 or a code (1309 when no ParsedQuery can be made; -1 for a
// null text). *text is left alone on failure.
int RunQuery(std::string* text);

// As RunQuery, but writes the comma-separated term list over *buffer.
int QueryTermsOfText(std::string* buffer);

// Lists the terms of a freshly made ParsedQuery: always the empty text.
int StoredQueryTerms(std::string* buffer);

// The largest number of operands on the evaluator's stack while running the
// expression (a -100 pair counts as one operand), or -1 when an operator lacks
// its operands or the expression does not leave exactly one value. Reads
// until 0 or the end of the span.
int PostfixStackDepth(const std::int32_t* expression, std::size_t words);

}  // namespace search
