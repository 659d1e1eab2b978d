// The operators of the query language, one row each: what the parser, the
// proximity rewrite, the query model, the evaluator, the term tables and the
// engine query formatter know of an operator, they read here.
//
// Priorities are the shunting-yard's, arriving and on the operator stack.
// Operands are counted twice: in the parser's postfix, and in the
// evaluator's form, where a proximity takes one operand, the number of the
// compound term the query model registered for it ("k NEAR").
#pragma once

#include <cstdint>

namespace search {

// Operator codes shared by the parser, the compound terms and the evaluator.
enum QueryOp : std::int32_t {
    kOpNot = -1,         // NOT x
    kOpOr = -2,          // x OR y
    kOpAnd = -3,         // x AND y
    kOpNear = -4,        // x NEAR y (either order, within the distance)
    kOpBefore = -5,      // x BEFORE y (x first, within the distance)
    kOpAfter = -6,       // x AFTER y (x last, within the distance)
    kOpNotNear = -7,     // x NOT NEAR y
    kOpNotBefore = -8,   // x NOT BEFORE y
    kOpNotAfter = -9,    // x NOT AFTER y
    kOpOpen = -10,       // "(" (operator stack only)
    kOpClose = -11,      // ")" (token only)
    kWordMarker = -100,  // raw postfix: the next word is a word-set number
};

// Where a proximity's left operand stands against its right one; the
// setting that gives its distance follows from it (NearDistance,
// BeforeDistance, AfterDistance).
enum ProximityOrder : std::int8_t {
    kNoProximity,  // not a proximity
    kEitherOrder,  // NEAR: either order
    kLeftFirst,    // BEFORE: the left operand first
    kLeftLast,     // AFTER: the left operand last
};

struct QueryOpRow {
    QueryOp code;
    const char* keyword;    // the word that writes it in a query; null: none of its own
    const char* infix;      // as normalised infix text shows it
    const char* compound;   // between the operand texts of its compound term; null: none
    int incoming;           // priority arriving at the operator stack
    int stacked;            // priority on the operator stack
    int operands;           // in the parser's postfix (0: never in a postfix)
    int scored_operands;    // in the evaluator's form
    ProximityOrder order;   // kNoProximity for all but the six proximities
    bool negated;           // holds exactly where its positive form does not
    std::int32_t not_form;  // what a NOT before it fuses into; 0: nothing
};

// Row n holds the code -(n + 1); the columns are QueryOpRow's, in order.
// clang-format off
inline constexpr QueryOpRow kQueryOps[] = {
    {kOpNot,       "not",    "NOT ",         nullptr,        4, 4, 1,  1, kNoProximity, false, 0},
    {kOpOr,        "or",     " OR ",         nullptr,        1, 1, 2,  2, kNoProximity, false, 0},
    {kOpAnd,       "and",    " AND ",        nullptr,        2, 2, 2,  2, kNoProximity, false, 0},
    {kOpNear,      "near",   " NEAR ",       " near ",       3, 3, 2,  1, kEitherOrder, false, kOpNotNear},
    {kOpBefore,    "before", " BEFORE ",     " before ",     3, 3, 2,  1, kLeftFirst,   false, kOpNotBefore},
    {kOpAfter,     "after",  " AFTER ",      " after ",      3, 3, 2,  1, kLeftLast,    false, kOpNotAfter},
    {kOpNotNear,   nullptr,  " NOT NEAR ",   " not near ",   3, 3, 2,  1, kEitherOrder, true,  0},
    {kOpNotBefore, nullptr,  " NOT BEFORE ", " not before ", 3, 3, 2,  1, kLeftFirst,   true,  0},
    {kOpNotAfter,  nullptr,  " NOT AFTER ",  " not after ",  3, 3, 2,  1, kLeftLast,    true,  0},
    {kOpOpen,      nullptr,  nullptr,        nullptr,        5, 0, 0,  0, kNoProximity, false, 0},
    {kOpClose,     nullptr,  nullptr,        nullptr,        0, 5, 0,  0, kNoProximity, false, 0},
};
// clang-format on

inline constexpr int kQueryOpCount = static_cast<int>(sizeof kQueryOps / sizeof kQueryOps[0]);

// The row of an operator code (parentheses included), or null for any
// other word.
constexpr const QueryOpRow* QueryOpOf(std::int32_t code) {
    return code <= -1 && code >= -kQueryOpCount ? &kQueryOps[-code - 1] : nullptr;
}

// Rows in code order; a NOT form is the negated proximity of the same order.
constexpr bool QueryOpsHoldTogether() {
    for (int n = 0; n < kQueryOpCount; ++n) {
        const QueryOpRow& row = kQueryOps[n];
        if (row.code != -(n + 1)) return false;
        if (row.not_form == 0) continue;
        const int m = -row.not_form - 1;
        if (m < 0 || m >= kQueryOpCount) return false;
        const QueryOpRow& negated = kQueryOps[m];
        if (!negated.negated || row.negated || negated.order != row.order ||
            row.order == kNoProximity) {
            return false;
        }
    }
    return true;
}
static_assert(QueryOpsHoldTogether());

// True for the six proximity codes -9 .. -4.
constexpr bool IsProximityOp(std::int32_t code) {
    const QueryOpRow* row = QueryOpOf(code);
    return row != nullptr && row->order != kNoProximity;
}

}  // namespace search
