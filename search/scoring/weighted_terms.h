// The weighted-term automaton: a table that accepts a word when the entered
// characters of a weighted term ("dog*" enters d, o, g) are a prefix of it.
//
// Table: 127 rows (characters 0 .. 126) by states + 1 columns (state 0 is the
// start); cell (c, s) at c * (states + 1) + s holds 0 (no transition), the
// next state 1 .. states, or an accepting value: the term's number in the
// term set with bit 30 set (always above any state number).
//
// A term whose entered characters extend an already accepted prefix is never
// reached (the shorter term accepts first); a shorter term entered after a
// longer one takes over the shared transition, so every word whose prefix is
// some entered term is accepted by the shortest such term.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace search {

inline constexpr std::int32_t kWeightedAccept = 1 << 30;
inline constexpr int kWeightedRows = 127;

// Codes of the automaton.
inline constexpr int kWeightedNoTable = 1250;  // table not allocated
inline constexpr int kWeightedNoSet = 1251;    // no term list
inline constexpr int kMatchNoTransition = 106;
inline constexpr int kMatchBadCharacter = 112;

struct WeightedTerm {
    std::string text;         // lower case; a final '*' ends the entered characters
    std::int32_t number = 0;  // term number in the term set
};

struct WeightedTermAutomaton {
    std::int32_t states = 0;
    std::vector<std::int32_t> table;  // kWeightedRows x (states + 1)
};

// Builds the automaton from the terms in order. Terms with a character of
// 127 or above, or with nothing to enter, are left out. Returns 0, 1251 for
// a null list, 1250 when the table cannot be allocated.
int BuildWeightedTermList(const std::vector<WeightedTerm>* terms, WeightedTermAutomaton* automaton);

// Runs word (leading white space skipped) through the automaton. Returns 0
// with *term the accepted term number (bit 30 cleared), 106 when no entered
// term is a prefix of the word, 112 for a character of 127 or above.
int MatchWeightedTerm(const WeightedTermAutomaton& automaton, std::string_view word,
                      std::int32_t* term);

}  // namespace search
