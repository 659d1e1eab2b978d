/*
 * Builds a prefix tree over the starred terms, held as a flat table of next states, and walks
 * words through it. BuildWeightedTermList first counts the characters to enter, because that fixes
 * the column count and so the place of every cell, then enters the terms one by one, sharing
 * states where prefixes agree. MatchWeightedTerm indexes the table with the same column count and
 * collects the term numbers it passes on the way.
 */
#include "search/scoring/weighted_terms.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "foundation/support/char_tables.h"

namespace search {
namespace {

// The characters of a term that the automaton enters: up to its '*' or end.
std::string_view Entered(std::string_view text) {
    const std::size_t star = text.find('*');
    return star == std::string_view::npos ? text : text.substr(0, star);
}

bool Enterable(std::string_view entered) {
    if (entered.empty()) return false;
    for (char c : entered) {
        if (static_cast<unsigned char>(c) >= kWeightedRows) return false;
    }
    return true;
}

}  // namespace

int BuildWeightedTermList(const std::vector<WeightedTerm>* terms,
                          WeightedTermAutomaton* automaton) {
    if (terms == nullptr || automaton == nullptr) return kWeightedNoSet;
    // Every entered character may need a state of its own; far more than any
    // user's list of starred terms enters is refused rather than allocated.
    std::int64_t bound = 0;
    for (const WeightedTerm& t : *terms) {
        const std::string_view e = Entered(t.text);
        if (Enterable(e)) bound += static_cast<std::int64_t>(e.size());
    }
    if (bound >= (std::int64_t{1} << 16)) return kWeightedNoTable;
    // "do*" and "dog*" give a bound of 2 + 3 = 5 and so 6 columns, although they share d and o and
    // use 3 states.
    const std::int32_t columns = static_cast<std::int32_t>(bound) + 1;
    try {
        automaton->table.assign(static_cast<std::size_t>(kWeightedRows) * columns, 0);
        automaton->accepts.assign(static_cast<std::size_t>(columns), {});
    } catch (const std::bad_alloc&) {
        automaton->table.clear();
        automaton->accepts.clear();
        automaton->states = 0;
        return kWeightedNoTable;
    }
    std::int32_t used = 0;
    for (const WeightedTerm& t : *terms) {
        const std::string_view e = Entered(t.text);
        if (!Enterable(e) || t.number < 1) continue;
        std::int32_t state = 0;
        for (char c : e) {
            std::int32_t& cell =
                automaton->table[static_cast<std::size_t>(static_cast<unsigned char>(c)) * columns +
                                 static_cast<std::size_t>(state)];
            // States are numbered from 1, so a 0 cell can mean that no transition exists yet.
            if (cell == 0) cell = ++used;
            assert(cell < columns);  // a state for each entered character at most
            state = cell;
        }
        auto& here = automaton->accepts[static_cast<std::size_t>(state)];
        if (std::find(here.begin(), here.end(), t.number) == here.end()) here.push_back(t.number);
    }
    // This is the bound, not the number of states used: matching multiplies by states + 1, which
    // must equal the column count the cells were filled with.
    automaton->states = columns - 1;
    return 0;
}

int MatchWeightedTerm(const WeightedTermAutomaton& automaton, std::string_view word,
                      std::vector<std::int32_t>* terms) {
    if (terms != nullptr) terms->clear();
    std::size_t i = 0;
    while (i < word.size() && IsCharBlank(word[i]))
        ++i;
    const std::int32_t columns = automaton.states + 1;
    // A default automaton, or one cleared after a failed allocation, has no cells for its column
    // count and so matches nothing.
    if (automaton.table.size() < static_cast<std::size_t>(kWeightedRows) * columns ||
        automaton.accepts.size() < static_cast<std::size_t>(columns)) {
        return kMatchNoTransition;
    }
    bool accepted = false;
    std::int32_t state = 0;
    for (; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        // Terms accepted earlier in the word still stand; the bad character decides the result
        // only when there are none.
        if (c >= kWeightedRows) return accepted ? 0 : kMatchBadCharacter;
        state = automaton
                    .table[static_cast<std::size_t>(c) * columns + static_cast<std::size_t>(state)];
        if (state <= 0 || state >= columns) break;
        for (std::int32_t t : automaton.accepts[static_cast<std::size_t>(state)]) {
            accepted = true;
            if (terms != nullptr) terms->push_back(t);
        }
    }
    return accepted ? 0 : kMatchNoTransition;
}

}  // namespace search
