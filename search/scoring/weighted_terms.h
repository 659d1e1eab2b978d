// The weighted-term automaton: a table that accepts a word when the entered
// characters of a starred term ("dog*" enters d, o, g) are a prefix of it.
//
// Table: 127 rows (characters 0 .. 126) by states + 1 columns (state 0 is the
// start); cell (c, s) at c * (states + 1) + s holds 0 (no transition) or the
// next state 1 .. states. accepts[s] lists the terms whose entered
// characters end at state s.
//
// A word is accepted by every term whose entered characters are a prefix of
// it, so terms sharing a prefix ("do*" and "dog*") each count the word: a
// weighted term never takes a word away from a query term.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace search {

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
    std::vector<std::int32_t> table;                 // kWeightedRows x (states + 1)
    std::vector<std::vector<std::int32_t>> accepts;  // states + 1 lists of term numbers
};

// Builds the automaton from the terms in order. Terms with a character of
// 127 or above, or with nothing to enter, are left out. Returns 0, 1251 for
// a null list, 1250 when the table cannot be allocated.
int BuildWeightedTermList(const std::vector<WeightedTerm>* terms, WeightedTermAutomaton* automaton);

// Runs word (leading white space skipped) through the automaton and gives
// every accepting term, shortest entered prefix first, each once. Returns 0
// when some term accepts; else 106 (no entered term is a prefix of the word)
// or 112 (a character of 127 or above before any term accepted).
int MatchWeightedTerm(const WeightedTermAutomaton& automaton, std::string_view word,
                      std::vector<std::int32_t>* terms);

}  // namespace search
