// Term tables and compound terms: the occurrence counts of the document being
// indexed (and the totals over all stored documents) from which the postfix
// evaluator scores a document.
//
// Term numbering: with P compound terms (phrases and proximity expressions)
// and S single terms, term numbers 1 .. P are the compounds and P + 1 .. P + S
// the single terms; row r of a table belongs to term r + 1.
//
// A compound is satisfied at an occurrence of one of its members when every
// consecutive member pair meets the compound's operator within its distance;
// the compound then records an occurrence of its own at the same position and
// area (so compounds of compounds work). A word that appears more than once in
// one compound ("a b a", a NEAR a) needs a distinct occurrence for each place,
// so each row keeps its last few positions, not only the last one.
#pragma once

#include <cstdint>
#include <vector>

namespace search {

// One compound term: a phrase (BEFORE with distance 1) or a proximity pair.
struct CompoundRecord {
    std::int32_t distance = 0;          // largest |position difference| that is "within"
    std::int32_t op = 0;                // kOpNear .. kOpNotAfter; 0 = members merely present
    std::int32_t level = 0;             // checked only while the table's level >= this
    std::vector<std::int32_t> members;  // member term numbers, in order
};

// The compound records and the link table, shared by the ScoreCube and both
// term tables.
struct CompoundSet {
    std::int32_t compounds = 0;           // P: compound slots
    std::int32_t singles = 0;             // S
    std::vector<CompoundRecord> records;  // P slots; filled in order by AddCompound
    std::int32_t used = 0;                // slots filled so far
    // (S + P) x P words: at row r, column k, k + 1 when term r + 1 is a member
    // of compound k + 1, else 0.
    std::vector<std::int32_t> links;
    // Most times one term appears in one compound (at least 1): how many past
    // positions each row keeps.
    std::int32_t max_repeat = 1;
};

// Sets up P empty compound slots for S single terms. Returns 0, or -1 for
// negative counts or a link table too large to allocate.
int CompoundSetInit(CompoundSet* set, std::int32_t compounds, std::int32_t singles);

// Fills the first free compound slot. Returns its compound (term) number, or
// -1 when every slot is used, there are fewer than two members, the operator
// is unknown or a member is not a term number 1 .. S + P other than the
// compound itself.
int AddCompound(CompoundSet* set, std::int32_t op, std::int32_t distance, std::int32_t level,
                const std::vector<std::int32_t>& members);

// Occurrence counts of one document (or the totals of all documents).
struct TermTable {
    std::int32_t singles = 0;    // S
    std::int32_t compounds = 0;  // P
    std::int32_t rows = 0;       // S + P
    std::int32_t areas = 0;
    std::int32_t levels = 0;
    const CompoundSet* compound_set = nullptr;  // shared with the ScoreCube; may be null
    std::vector<std::int32_t> counts;           // rows x areas: occurrences per term and area
    // rows x levels x depth: past positions of each term per level, newest
    // first; 0 = none. Slot 0 is the term's last position.
    std::vector<std::int32_t> positions;
    std::int32_t depth = 1;       // positions kept per row and level
    std::int32_t level = 0;       // current level
    TermTable* totals = nullptr;  // the totals table (document table only)
};

// Sizes the table for the compound set's terms (or for singles + compounds
// when set is null) and clears it. Returns 0, or -1 for bad sizes.
int TermTableInit(TermTable* table, const CompoundSet* set, std::int32_t singles,
                  std::int32_t compounds, std::int32_t areas, std::int32_t levels);

// Count of term t in area a; 0 outside the table.
std::int32_t TermCount(const TermTable& table, std::int32_t t, std::int32_t a);

// The last position of term t at level lv; 0 for none or outside the table.
std::int32_t LastPosition(const TermTable& table, std::int32_t t, std::int32_t lv);

// Clears counts and positions and sets level 0 (a new document).
void BeginDocument(TermTable* table);

// The totals lose this document's counts; then the document table is cleared.
void RollBackDocument(TermTable* table);

// For each term t and area a with a count above 0, doc_counts[(t - 1) x
// areas + a] + 1: the stored documents holding each term in each area, laid
// out as the counts are (a shorter vector is grown to rows x areas words).
void RaiseDocumentCounts(const TermTable& table, std::vector<std::int32_t>* doc_counts);

// Records an occurrence of term t (>= 1) at position p (>= 1) in area a, in
// this table and its totals, then any compound it completes. With t = 0 sets
// the current level to p and forgets positions at levels p and above.
// Returns 0, or -1 for a term, position, area or level outside the table.
int RecordOccurrence(TermTable* table, std::int32_t t, std::int32_t p, std::int32_t a);

}  // namespace search
