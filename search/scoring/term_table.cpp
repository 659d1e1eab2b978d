/*
 * Counts the terms of one document per area, remembers their newest positions per level, and
 * recognises compound terms while the words arrive. Compounds are added to the set first; then
 * each document begins with BeginDocument and is fed through RecordOccurrence in reading order. A
 * completed compound is recorded like a word of its own, so it can complete further compounds and
 * also reaches the linked totals table. The counts last until the next BeginDocument, so raising
 * the document counts or rolling back has to happen before that.
 */
#include "search/scoring/term_table.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <limits>

#include "search/scoring/query_parser.h"

namespace search {

namespace {

// Rows x P beyond this is refused rather than allocated.
constexpr std::int64_t kMaxLinkWords = std::int64_t{1} << 26;
// Compounds of compounds nest at most this deep when recording.
constexpr int kMaxCompoundNesting = 16;

// The newest occurrence is at k = 0. With 2 levels and depth 3, row 1, level 1, k = 2 is at (1 * 2
// + 1) * 3 + 2 = 11.
std::size_t PosIndex(const TermTable& t, std::int32_t row, std::int32_t lv, std::int32_t k) {
    assert(row >= 0 && row < t.rows && lv >= 0 && lv < t.levels && k >= 0 && k < t.depth);
    return (static_cast<std::size_t>(row) * static_cast<std::size_t>(t.levels) +
            static_cast<std::size_t>(lv)) *
               static_cast<std::size_t>(t.depth) +
           static_cast<std::size_t>(k);
}

// Depth follows the highest number of times one compound repeats a member: members {7, 7, 9} need
// two remembered positions for term 7. A change of size clears every position, so a compound added
// in the middle of a document can make it lose what was seen so far.
void SizePositions(TermTable* t) {
    const std::int32_t want = t->compound_set ? std::max(1, t->compound_set->max_repeat) : 1;
    if (want != t->depth || t->positions.size() != static_cast<std::size_t>(t->rows) *
                                                       static_cast<std::size_t>(t->levels) *
                                                       static_cast<std::size_t>(want)) {
        t->depth = want;
        t->positions.assign(static_cast<std::size_t>(t->rows) *
                                static_cast<std::size_t>(t->levels) *
                                static_cast<std::size_t>(want),
                            0);
    }
}

// Orders where later members take the more recent occurrences of a repeated
// word: everything but AFTER, whose chain runs backwards.
bool LaterIsNewer(std::int32_t op) {
    const QueryOpRow* row = QueryOpOf(op);
    return row == nullptr || row->order != kLeftLast;
}

// Position 0 means not seen, and an absent member fails even a negated operator. With distance 5,
// positions 10 and 14 satisfy a left-first operator; 14 and 10 do not, so its negated form holds
// there. Equal positions fail both ordered kinds but pass the either-order one.
bool PairHolds(std::int32_t op, std::int32_t distance, std::int32_t p1, std::int32_t p2) {
    if (p1 == 0 || p2 == 0) return false;
    const QueryOpRow* row = QueryOpOf(op);
    if (row == nullptr || row->order == kNoProximity) return true;  // members merely present
    const std::int64_t d = static_cast<std::int64_t>(p2) - p1;
    const bool within = (d < 0 ? -d : d) <= distance;
    const bool in_order = row->order == kEitherOrder || (row->order == kLeftFirst ? d > 0 : d < 0);
    return (in_order && within) != row->negated;
}

// Is compound c satisfied with member j standing at the newest occurrence of
// its term? Other places of the same word take older occurrences; each member
// takes the most recent occurrence not claimed by another place.
bool CompoundHolds(const TermTable& t, const CompoundRecord& c, std::size_t j) {
    const std::size_t n = c.members.size();
    const bool later_newer = LaterIsNewer(c.op);
    std::int32_t prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t term = c.members[i];
        // Member j holds rank 0, so other places of its term start at 1. For members {7, 7, 7}
        // with j = 2 and later members newer, the ranks are 2, 1, 0, which is oldest to newest.
        // When the chain runs backwards and j = 0, they are 0, 1, 2.
        std::int32_t rank = 0;  // which past occurrence member i takes
        if (i != j) {
            if (term == c.members[j]) rank = 1;
            for (std::size_t k = 0; k < n; ++k) {
                if (k == i || k == j || c.members[k] != term) continue;
                if (later_newer ? k > i : k < i) ++rank;
            }
        }
        if (rank >= t.depth) return false;
        const std::int32_t pos = t.positions[PosIndex(t, term - 1, t.level, rank)];
        if (pos == 0) return false;
        // Only neighbouring members are compared, so the distance limits each step and not the
        // whole span.
        if (i > 0 && !PairHolds(c.op, c.distance, prev, pos)) return false;
        prev = pos;
    }
    return true;
}

// Counts the occurrence, stores its position, then looks for compounds that it completes. The
// position has to be stored first, because CompoundHolds expects the new occurrence at rank 0.
int Record(TermTable* t, std::int32_t term, std::int32_t p, std::int32_t a, int nesting) {
    // RecordOccurrence checked what it was given; compounds stay in the set.
    assert(term >= 1 && term <= t->rows && a >= 0 && a < t->areas && p >= 1);
    const std::int32_t row = term - 1;
    const std::size_t ci = static_cast<std::size_t>(row) * static_cast<std::size_t>(t->areas) +
                           static_cast<std::size_t>(a);
    // Counts stop at the 32-bit maximum, as going past it would overflow.
    if (t->counts[ci] < std::numeric_limits<std::int32_t>::max()) ++t->counts[ci];
    TermTable* totals = t->totals;
    if (totals != nullptr && ci < totals->counts.size() &&
        totals->counts[ci] < std::numeric_limits<std::int32_t>::max()) {
        ++totals->counts[ci];
    }
    // Every level up to the current one gets the position, so clearing an inner level later leaves
    // the outer ones intact.
    for (std::int32_t lv = 0; lv <= t->level; ++lv) {
        std::int32_t* slot = &t->positions[PosIndex(*t, row, lv, 0)];
        // Keep the newest first; a repeat at the same position is one occurrence.
        if (slot[0] == p) continue;
        for (std::int32_t k = t->depth - 1; k > 0; --k)
            slot[k] = slot[k - 1];
        slot[0] = p;
    }
    const CompoundSet* set = t->compound_set;
    // The nesting limit also ends cycles: AddCompound accepts a member number not yet in use, so
    // two compounds can name each other.
    if (set == nullptr || set->compounds == 0 || nesting >= kMaxCompoundNesting) return 0;
    const std::size_t base =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(set->compounds);
    // The term's link row holds k + 1 in column k when compound k + 1 contains the term.
    for (std::int32_t k = 0; k < set->used; ++k) {
        if (set->links[base + static_cast<std::size_t>(k)] != k + 1) continue;
        const CompoundRecord& c = set->records[static_cast<std::size_t>(k)];
        if (c.level > t->level || k + 1 == term) continue;
        for (std::size_t j = 0; j < c.members.size(); ++j) {
            if (c.members[j] != term) continue;
            // Each place of the term in the compound is tried as the newest one. The compound
            // takes the position and area of the word that completed it, and the break records it
            // once at most for this word.
            if (CompoundHolds(*t, c, j)) {
                Record(t, k + 1, p, a, nesting + 1);
                break;
            }
        }
    }
    return 0;
}

}  // namespace

// The link table has one row per term and one column per compound slot. The row limit is tested
// first, which keeps the product within 64 bits.
int CompoundSetInit(CompoundSet* set, std::int32_t compounds, std::int32_t singles) {
    if (set == nullptr || compounds < 0 || singles < 0) return -1;
    const std::int64_t rows = std::int64_t{compounds} + singles;
    if (rows > std::numeric_limits<std::int32_t>::max() || rows * compounds > kMaxLinkWords) {
        return -1;
    }
    set->compounds = compounds;
    set->singles = singles;
    set->records.assign(static_cast<std::size_t>(compounds), CompoundRecord{});
    set->used = 0;
    set->links.assign(static_cast<std::size_t>(rows * compounds), 0);
    set->max_repeat = 1;
    return 0;
}

// Compounds are numbered from 1 in the order added, and single terms come after all compound
// slots, used or not. All checks precede the first write, so a refused compound leaves the set
// unchanged.
int AddCompound(CompoundSet* set, std::int32_t op, std::int32_t distance, std::int32_t level,
                const std::vector<std::int32_t>& members) {
    if (set == nullptr || set->used >= set->compounds || members.size() < 2) return -1;
    if (op != 0 && !IsProximityOp(op)) return -1;
    const std::int32_t rows = set->compounds + set->singles;
    const std::int32_t number = set->used + 1;
    for (std::int32_t m : members) {
        if (m < 1 || m > rows || m == number) return -1;
    }
    CompoundRecord& c = set->records[static_cast<std::size_t>(set->used)];
    c.distance = std::max(0, distance);
    c.op = op;
    c.level = level;
    c.members = members;
    for (std::int32_t m : members) {
        set->links[static_cast<std::size_t>(m - 1) * static_cast<std::size_t>(set->compounds) +
                   static_cast<std::size_t>(set->used)] = number;
        const auto repeat =
            static_cast<std::int32_t>(std::count(members.begin(), members.end(), m));
        set->max_repeat = std::max(set->max_repeat, repeat);
    }
    set->used = number;
    return number;
}

// Keeps a pointer to the set, not a copy, so the set must outlive the table. The totals link is
// not touched here; callers set it themselves.
int TermTableInit(TermTable* table, const CompoundSet* set, std::int32_t singles,
                  std::int32_t compounds, std::int32_t areas, std::int32_t levels) {
    if (table == nullptr) return -1;
    if (set != nullptr) {
        singles = set->singles;
        compounds = set->compounds;
    }
    const std::int64_t rows = std::int64_t{singles} + compounds;
    if (singles < 0 || compounds < 0 || areas < 1 || levels < 1 ||
        rows * areas > std::numeric_limits<std::int32_t>::max() ||
        rows * levels > std::numeric_limits<std::int32_t>::max() / 64) {
        return -1;
    }
    table->singles = singles;
    table->compounds = compounds;
    table->rows = static_cast<std::int32_t>(rows);
    table->areas = areas;
    table->levels = levels;
    table->compound_set = set;
    table->counts.assign(static_cast<std::size_t>(rows * areas), 0);
    table->positions.clear();
    // Depth 0 never matches the depth SizePositions wants, which is at least 1, so it allocates
    // zeroed positions.
    table->depth = 0;
    table->level = 0;
    SizePositions(table);
    return 0;
}

std::int32_t TermCount(const TermTable& table, std::int32_t t, std::int32_t a) {
    if (t < 1 || t > table.rows || a < 0 || a >= table.areas) return 0;
    return table.counts[static_cast<std::size_t>(t - 1) * static_cast<std::size_t>(table.areas) +
                        static_cast<std::size_t>(a)];
}

std::int32_t LastPosition(const TermTable& table, std::int32_t t, std::int32_t lv) {
    if (t < 1 || t > table.rows || lv < 0 || lv >= table.levels) return 0;
    return table.positions[PosIndex(table, t - 1, lv, 0)];
}

// Clears the document's own counts only; what was already added to the totals stays.
void BeginDocument(TermTable* table) {
    std::fill(table->counts.begin(), table->counts.end(), 0);
    SizePositions(table);
    std::fill(table->positions.begin(), table->positions.end(), 0);
    table->level = 0;
}

// The document's counts are the only record of what it added to the totals, so they are subtracted
// before BeginDocument clears them.
void RollBackDocument(TermTable* table) {
    TermTable* totals = table->totals;
    if (totals != nullptr) {
        const std::size_t n = std::min(totals->counts.size(), table->counts.size());
        for (std::size_t i = 0; i < n; ++i) {
            totals->counts[i] = std::max(0, totals->counts[i] - table->counts[i]);
        }
    }
    BeginDocument(table);
}

// Call once per finished document. A term found 7 times in an area raises that word by 1, not by
// 7.
void RaiseDocumentCounts(const TermTable& table, std::vector<std::int32_t>* doc_counts) {
    // The counts' own layout: one word per term and area.
    if (doc_counts->size() < table.counts.size()) doc_counts->resize(table.counts.size(), 0);
    for (std::size_t i = 0; i < table.counts.size(); ++i) {
        if (table.counts[i] > 0) ++(*doc_counts)[i];
    }
}

// Term 0 is a marker, with p as the level that starts anew. With 3 levels, a marker at 1 clears
// levels 1 and 2 and keeps level 0. For real terms p starts at 1, because a stored 0 means not
// seen.
int RecordOccurrence(TermTable* table, std::int32_t t, std::int32_t p, std::int32_t a) {
    if (table == nullptr) return -1;
    SizePositions(table);
    if (t == 0) {
        if (p < 0 || p >= table->levels) return -1;
        table->level = p;
        for (std::int32_t row = 0; row < table->rows; ++row) {
            for (std::int32_t lv = p; lv < table->levels; ++lv) {
                for (std::int32_t k = 0; k < table->depth; ++k) {
                    table->positions[PosIndex(*table, row, lv, k)] = 0;
                }
            }
        }
        return 0;
    }
    if (t < 1 || t > table->rows || p < 1 || a < 0 || a >= table->areas) return -1;
    return Record(table, t, p, a, 0);
}

}  // namespace search
