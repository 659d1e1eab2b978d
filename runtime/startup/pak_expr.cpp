/*
 * Turns the text lines of the expression section into tables and writes them into the image as
 * bytes. PakExprLine takes one line a call, checks its spelling, ranges and argument counts, and
 * stores the entry in a PakExprTables. PakExprPut then checks what a single line can't show, such
 * as whether conversions come to an end, and appends the tables. The PakExprTables is the state
 * the two share, so the lines have to be taken before PakExprPut runs. An operator's place in its
 * list is kept into the image, where it also serves as its row in the result table.
 */
#include "runtime/startup/pak_expr.h"

#include <sstream>

#include "host/base/byte_order.h"
#include "runtime/vm/opcodes.h"

namespace {

// Stands for a conversion that goes through the intermediate type, and for an operator entry with
// no result. 0 is not free for this: in an operator entry it means that the operands are converted
// first.
constexpr std::uint8_t kNoOperation = 255;

// A type letter's code; -1 when it is none. `both` also takes n (integer
// and short).
int TypeOf(char c, bool both = false) {
    switch (c) {
        case 't':
            return 0;
        case 'i':
            return 1;
        case 's':
            return 2;
        case 'r':
            return 3;
        case 'n':
            return both ? 4 : -1;
        default:
            return -1;
    }
}

// The types a letter stands for.
std::vector<int> Types(int code) {
    // n fills the cells of both integer types, so an infix entry that begins with nn sets four
    // cells.
    if (code == 4) return {1, 2};
    return {code};
}

// Takes digits alone, so a sign is refused; four digits at most keep x from overflowing. *v is
// left as it was on failure.
bool ExprNumber(const std::string& s, int lo, int hi, int* v) {
    if (s.empty() || s.size() > 4) return false;
    int x = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        x = x * 10 + (c - '0');
    }
    if (x < lo || x > hi) return false;
    *v = x;
    return true;
}

// An opcode the interpreter runs, with the code operand `operand`.
bool Opcode(const std::string& s, VmOperand operand, int* op) {
    // The range check has to come first: it keeps *op inside kVmOpcodeTable for the two lookups
    // behind it. It also refuses 0, which operator entries use for a conversion.
    return ExprNumber(s, 1, kVmOpcodes - 1, op) && kVmOpcodeTable[*op].name != "invalid" &&
           kVmOpcodeTable[*op].operand == operand;
}

// One operator entry: "T=OP:R" / "T>U" (prefix), "LR=OP:R" / "LR>UV"
// (infix), into `results`.
bool OperatorEntry(const std::string& e, bool infix, std::vector<std::uint8_t>* results) {
    // k is the number of type letters before the sign, and so also the sign's index: 1 in "t>i", 2
    // in "ti>rr".
    const std::size_t k = infix ? 2 : 1;
    if (e.size() < k + 2) return false;
    const int left = TypeOf(e[0], true);
    // A prefix entry has no right type; 0 stands in, so that the loop over right types below runs
    // once.
    const int right = infix ? TypeOf(e[1], true) : 0;
    if (left < 0 || right < 0) return false;
    std::uint8_t first = 0, second = 0;
    if (e[k] == '>') {
        if (e.size() != 2 * k + 1) return false;
        const int u = TypeOf(e[k + 1]);
        const int v = infix ? TypeOf(e[k + 2]) : 0;
        if (u < 0 || v < 0) return false;
        // Two target types share one byte. With kExprTypes at 4, "ir>rr" gives 3 + 3 * 4 = 15.
        // `first` stays 0, which no opcode entry can have.
        second = static_cast<std::uint8_t>(infix ? u + v * kExprTypes : u);
    } else if (e[k] == '=') {
        // Exactly one letter must follow the colon. In "i=12:r" the colon is at 4 and the size is
        // 6, so the opcode text is the two characters from index 2.
        const std::size_t colon = e.find(':', k);
        int op = 0;
        if (colon == std::string::npos || colon + 2 != e.size() ||
            !Opcode(e.substr(k + 1, colon - k - 1), kNoOperand, &op))
            return false;
        const int r = TypeOf(e[colon + 1]);
        if (r < 0) return false;
        first = static_cast<std::uint8_t>(op);
        second = static_cast<std::uint8_t>(r);
    } else {
        return false;
    }
    for (int l : Types(left))
        for (int r : Types(right)) {
            // Two bytes a cell, the left type running fastest. With kExprTypes at 4, "ir" is cell
            // 3 * 4 + 1 = 13, at bytes 26 and 27.
            const std::size_t at = 2 * static_cast<std::size_t>(infix ? r * kExprTypes + l : l);
            (*results)[at] = first;
            (*results)[at + 1] = second;
        }
    return true;
}

// The limit of 20 characters helps keep an entry's length within the one byte PutList gives it.
// Bytes above 127 are refused whether char is signed (they compare below the space) or not.
bool Spelling(const std::string& w) {
    if (w.empty() || w.size() > 20) return false;
    for (char c : w)
        if (c <= ' ' || c >= 127 || (c >= 'A' && c <= 'Z')) return false;
    return true;
}

// Writes a count byte, then the entries. An entry's length byte counts itself, the word, the
// closing zero and the value, so adding it leads to the next entry: "+" with a four-byte value has
// length 7. The caller keeps the count within 255.
void PutList(std::vector<std::uint8_t>* img,
             const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries) {
    img->push_back(static_cast<std::uint8_t>(entries.size()));
    for (const auto& [word, value] : entries) {
        img->push_back(static_cast<std::uint8_t>(2 + word.size() + value.size()));
        img->insert(img->end(), word.begin(), word.end());
        img->push_back(0);
        img->insert(img->end(), value.begin(), value.end());
    }
}

// An operator table: its result table's offset, the keyword list, the
// result table.
void PutOperators(std::vector<std::uint8_t>* img, const std::vector<PakExprOperator>& ops) {
    const std::size_t start = img->size();
    // Room for the result table's offset, which isn't known until the keyword list has been
    // written.
    img->resize(start + 2);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
    for (std::size_t row = 0; row < ops.size(); ++row) {
        const PakExprOperator& op = ops[row];
        entries.push_back({op.word,
                           {static_cast<std::uint8_t>(op.precedence), 0,
                            static_cast<std::uint8_t>(op.second), static_cast<std::uint8_t>(row)}});
    }
    PutList(img, entries);
    // The offset counts from this table's start, not from the image's. The address is taken after
    // PutList because growing the vector may move its bytes.
    le::Put16(&(*img)[start], static_cast<std::uint16_t>(img->size() - start));
    for (const PakExprOperator& op : ops)
        img->insert(img->end(), op.results.begin(), op.results.end());
}

}  // namespace

// Stores into *t as it reads, and looks for leftover words last, so a false return can leave *t
// changed.
bool PakExprLine(const std::string& line, int number, PakExprTables* t, std::string* why) {
    std::istringstream in(line);
    std::string what, a, b, c;
    in >> what;
    t->given = true;
    if (what == "intermediate" || what == "convert") {
        if (!(in >> a >> b) || a.size() != 1 || b.size() != 1 || TypeOf(a[0]) < 0 ||
            TypeOf(b[0]) < 0) {
            *why = "types are t, i, s or r";
            return false;
        }
        const int from = TypeOf(a[0]), to = TypeOf(b[0]);
        if (what == "intermediate") {
            t->intermediate[from] = static_cast<std::uint8_t>(to);
        } else {
            // With "via" the opcode check is skipped and this value is what gets stored, sending
            // PakExprPut's walk through the intermediate.
            int op = kNoOperation;
            if (!(in >> c) || (c != "via" && !Opcode(c, kNoOperand, &op))) {
                *why = "a conversion is an opcode without a code operand, or via";
                return false;
            }
            t->conversion[from][to] = static_cast<std::uint8_t>(op);
        }
    } else if (what == "prefix" || what == "infix") {
        const bool infix = what == "infix";
        PakExprOperator op;
        op.line = number;
        op.results.assign(2 * (infix ? kExprTypes * kExprTypes : kExprTypes), 0);
        // Cells that no entry names keep this mark.
        for (std::size_t i = 0; i < op.results.size(); i += 2)
            op.results[i] = kNoOperation;
        if (!(in >> op.word >> a >> b) || !Spelling(op.word) ||
            !ExprNumber(a, 0, 5, &op.precedence) ||
            (b != "-" && !Opcode(b, kNoOperand, &op.second))) {
            *why = "an operator is: " + what + " word precedence(0-5) second-opcode-or-- entries";
            return false;
        }
        // Entries are applied in the order written, which lets a specific one behind an n entry
        // replace part of it.
        while (in >> c)
            if (!OperatorEntry(c, infix, &op.results)) {
                *why = "operator entry \"" + c + "\" is not " +
                       (infix ? "LR=opcode:R or LR>UV" : "T=opcode:R or T>U");
                return false;
            }
        std::vector<PakExprOperator>& list = infix ? t->infix : t->prefix;
        // The comparison asks whether the new word starts with an earlier one: "<=" after "<" is
        // refused, "<" after "<=" is accepted. Prefix and infix words are compared in their own
        // lists, so "-" may stand in both.
        for (const PakExprOperator& o : list)
            if (op.word.compare(0, o.word.size(), o.word) == 0) {
                // The scan takes the first word that matches: this one
                // would never be found.
                *why = "operator \"" + op.word + "\" begins with \"" + o.word +
                       "\" given before it (or is given twice)";
                return false;
            }
        list.push_back(std::move(op));
    } else if (what == "function") {
        PakExprFunction f;
        f.line = number;
        int op = 0, form = 0, first = 0;
        std::string r;
        // The form must be parsed before the opcode, since it decides which code operand the
        // opcode has to have. For form 2, `first` is then read again as an opcode, which is
        // stricter than 0-255.
        if (!(in >> f.word >> a >> b >> c >> r) || !Spelling(f.word) ||
            !ExprNumber(b, 0, 20, &form) || form == 1 || form == 5 ||
            !ExprNumber(c, 0, 255, &first) || r.size() != 1 || TypeOf(r[0]) < 0 ||
            !Opcode(a, form == 3 ? kWordOperand : kNoOperand, &op) ||
            (form == 2 && !Opcode(c, kNoOperand, &first))) {
            *why =
                "a function is: function word opcode form(0, 2-4, 6+) first result "
                "argument-types; its opcode takes a word only in form 3, and form 2's first "
                "is an opcode";
            return false;
        }
        std::vector<std::uint8_t> types;
        while (in >> c) {
            if (c.size() != 1 || TypeOf(c[0]) < 0) {
                *why = "argument types are t, i, s or r";
                return false;
            }
            types.push_back(static_cast<std::uint8_t>(TypeOf(c[0])));
        }
        // From form 6 on the count is form - 5: form 7 takes two types, and form 20, the highest,
        // takes 15.
        const std::size_t want = form == 0 || form == 3 ? 0 : form == 2 || form == 4 ? 1 : form - 5;
        if (types.size() != want) {
            *why = "function \"" + f.word + "\" takes " + std::to_string(want) +
                   " argument types for its form";
            return false;
        }
        for (const PakExprFunction& g : t->functions)
            if (g.word == f.word) {
                *why = "function \"" + f.word + "\" is given twice";
                return false;
            }
        f.value = {static_cast<std::uint8_t>(op), static_cast<std::uint8_t>(TypeOf(r[0])),
                   static_cast<std::uint8_t>(form), static_cast<std::uint8_t>(first),
                   static_cast<std::uint8_t>(types.size())};
        f.value.insert(f.value.end(), types.begin(), types.end());
        t->functions.push_back(std::move(f));
    } else {
        *why = "an expression entry begins with intermediate, convert, prefix, infix or function";
        return false;
    }
    std::string rest;
    if (in >> rest) {
        *why = "words are left at the end of the entry";
        return false;
    }
    return true;
}

// The checks come before the first append, so a false return leaves the image as it was. Without
// any entry the offsets are 0 and nothing is written.
bool PakExprPut(const PakExprTables& t, std::vector<std::uint8_t>* img, std::size_t offsets[5],
                std::string* why) {
    for (int w = 1; w <= 4; ++w)
        offsets[w] = 0;
    if (!t.given) return true;
    // Every conversion walk reaches its target within n steps.
    for (int from = 0; from < kExprTypes; ++from)
        for (int to = 0; to < kExprTypes; ++to) {
            int at = from, steps = 0;
            // Follows intermediates until a direct opcode reaches the target. If t to r is "via",
            // t's intermediate is i, and i to r has an opcode, the walk ends after one step. A
            // walk that circles runs past kExprTypes steps and is refused.
            while (at != to && t.conversion[at][to] == kNoOperation && steps <= kExprTypes) {
                // A hop to the intermediate needs an opcode of its own. Without one, steps is set
                // to the limit so that the increment below passes it and the walk fails.
                if (t.conversion[at][t.intermediate[at]] == kNoOperation) steps = kExprTypes;
                at = t.intermediate[at];
                ++steps;
            }
            if (steps > kExprTypes) {
                *why = "the conversion from type " + std::to_string(from) + " to " +
                       std::to_string(to) +
                       " goes round through its intermediates, or one has no conversion";
                return false;
            }
        }
    if (t.prefix.size() > 255 || t.infix.size() > 255 || t.functions.size() > 255) {
        *why = "an expression table has more than 255 entries";
        return false;
    }
    // Table 1 is the type count, the intermediates, then a row of conversions for each source
    // type.
    offsets[1] = img->size();
    img->push_back(kExprTypes);
    img->insert(img->end(), t.intermediate, t.intermediate + kExprTypes);
    for (const auto& row : t.conversion)
        img->insert(img->end(), row, row + kExprTypes);
    offsets[2] = img->size();
    PutOperators(img, t.prefix);
    offsets[3] = img->size();
    PutOperators(img, t.infix);
    offsets[4] = img->size();
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
    for (const PakExprFunction& f : t.functions)
        entries.push_back({f.word, f.value});
    PutList(img, entries);
    return true;
}
