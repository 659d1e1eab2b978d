#include "search/scoring/weighted_terms.h"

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
    // Every entered character may need a state of its own; the last one of
    // each term is an accepting value instead, so this bound is never passed.
    std::int64_t bound = 0;
    for (const WeightedTerm& t : *terms) {
        const std::string_view e = Entered(t.text);
        if (Enterable(e)) bound += static_cast<std::int64_t>(e.size()) - 1;
    }
    if (bound >= kWeightedAccept / 2) return kWeightedNoTable;
    const std::int32_t columns = static_cast<std::int32_t>(bound) + 1;
    try {
        automaton->table.assign(static_cast<std::size_t>(kWeightedRows) * columns, 0);
    } catch (const std::bad_alloc&) {
        automaton->table.clear();
        automaton->states = 0;
        return kWeightedNoTable;
    }
    std::int32_t used = 0;
    for (const WeightedTerm& t : *terms) {
        const std::string_view e = Entered(t.text);
        if (!Enterable(e) || t.number < 1) continue;
        std::int32_t state = 0;
        for (std::size_t i = 0; i < e.size(); ++i) {
            std::int32_t& cell =
                automaton
                    ->table[static_cast<std::size_t>(static_cast<unsigned char>(e[i])) * columns +
                            state];
            if (cell >= kWeightedAccept) break;  // a shorter term accepts here already
            if (i + 1 == e.size()) {
                cell = t.number | kWeightedAccept;
                break;
            }
            if (cell == 0) cell = ++used;
            state = cell;
        }
    }
    automaton->states = columns - 1;
    return 0;
}

int MatchWeightedTerm(const WeightedTermAutomaton& automaton, std::string_view word,
                      std::int32_t* term) {
    std::size_t i = 0;
    while (i < word.size() && IsCharBlank(word[i]))
        ++i;
    const std::int32_t columns = automaton.states + 1;
    if (automaton.table.size() < static_cast<std::size_t>(kWeightedRows) * columns) {
        return kMatchNoTransition;
    }
    std::int32_t state = 0;
    for (; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c >= kWeightedRows) return kMatchBadCharacter;
        const std::int32_t next = automaton.table[static_cast<std::size_t>(c) * columns + state];
        if (next == 0) return kMatchNoTransition;
        if (next > automaton.states) {
            if (term != nullptr) *term = next & ~kWeightedAccept;
            return 0;
        }
        state = next;
    }
    return kMatchNoTransition;
}

}  // namespace search
