// The statement syntax table (image word 32): the entries that the statement
// compiler walks (compiler/statements/) for the statements of command
// classes 2, 6 and 13, assembled by pakgen from the readable section
// [statement syntax] of tools/pelinar_pak.txt, and disassembled back into
// that spelling.
//
// TABLE: 32-bit words W[i] from image byte (word 32), W[0] first.
//
//   WORD        CONTENT
//   W[0]        E, the highest entry number
//   W[1..E]     the position p of entry n (0: no entry); W[p] holds n
//               again and the entry's words follow from W[p + 1]
//   W[E + 1]    T, the number of words of the table
//   entries     up to W[T - 1]
//
// Word 33 is the entry that syntax number 1 stands for (0: none).
//
// An entry is a sequence of table words ended by 0:
//   1           separator: the end of an alternative
//   below 0     an alternative: minus the PackedName of the keyword that
//               selects it; alternatives are an entry's tail, each running to
//               the next separator; the elements after a separator that no
//               keyword follows are the default alternative
//   2 or more   an element word of nine octal digits d0 (lowest) .. d8,
//               followed by the data words its action takes
//
//   DIGITS   MEANING
//   d1 d2    offset o = 8 x d1 + d2 from the statement's base
//   d0       target: 1 base + o; 2 the end of the link chain that starts at
//            base + o gets the emit index, where a 0 link word is written,
//            the action behind it; 3 the emit index is stored at base + o; 0
//            and 4-7 the emit index, a nonzero o written there first
//   d3-d5    count: 8 x d4 + d5, negated when d3 is 1 or 3; when d3 is 2
//            the code word at base + d4 plus d5; for action 4: 64 x d3 + 8
//            x d4 + d5
//   d6       action; d7, d8 its mode and value
//
// SPELLING, one element a line: the action, then the count (x1 unless
// given: xN, x-N, or x[+W]+O for the code word at base + W plus O), then
// the target (the emit index unless given: @+O, @chain+O, @mark+O, or
// @lead+O for O written at the emit index first).
//
//   MNEMONIC            ELEMENT (d6 d7 d8)              DATA WORDS
//   copy W...           0 0 0, count = the words        the words
//   fill W xN           0 0 1: W written N times        W
//   open                0 1: an optional "("
//   rep N               0 2: ")" (or the line's end when no "(" was
//                       opened) ends the group, else the walk goes back to
//                       the N words before this one
//   move +S xN          0 3 S: N code words from base + S
//   emit V xN           0 4 V (V >= 0) or 0 5 -V: V written N times
//   op K                1, K = d8 + 8 x d7 - 16: an operand of kind K
//   declare S           2, S = 8 x d7 + d8: a definition step
//   text "T" [wait E]   3 0 (3 2 with wait, count E)     [n][the text]
//   names N...          4 0, count = the names           their PackedNames
//   wait E              4 2, count E: the next line goes on in entry E
//   skip N if = V       5: skips N elements when the word at the target
//   skip N if <> V      is (=) or is not (<>) V (-15 .. 15)
//   select [,] W... [from D]
//                       6 (1 with ","), count = the words, d8 = D: the name
//                       that comes next among the words: a name gives its
//                       place - D + 1, kind:N any name of reference kind N
//                       (the word 37 x N) its symbol
//   nest [, | (] E      7 (2 with ",", 1 with "("): entry E walked with the
//                       target as its base
//   alt K               the alternative of keyword K
//   default             the default alternative
//   =OOOOOOOOO          an element word written in octal as it is
//
// A W of copy and fill is a number, or pn:NAME for a PackedName.
//
// Section lines: "entry N label" begins entry N (1-255); "default entry N"
// sets word 33; the element lines of the entry follow.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct LangDescription;

// One line of the section as it stands in the text, with its number.
struct PakWalkLine {
    int number = 0;
    std::string text;
};

// The table's words and word 33.
struct PakWalkTable {
    std::vector<std::int32_t> words;
    int default_entry = 0;
};

// Assembles the section; false with `error` naming the line at fault.
bool PakWalkAssemble(const std::vector<PakWalkLine>& lines, PakWalkTable* out, std::string* error);

// The element lines of entry `entry` in the table `words`, in the spelling
// above, blanks single; empty when there is no such entry.
std::vector<std::string> PakWalkDisassemble(std::span<const std::int32_t> words, int entry);

// ---- Element words ----

// An element word's digits decoded.
struct WalkElement {
    int target = 0;  // d0
    int offset = 0;  // 8 x d1 + d2
    int d3 = 0, d4 = 0, d5 = 0;
    int action = 0;  // d6
    int mode = 0;    // d7
    int value = 0;   // d8
};
WalkElement WalkDecode(std::int32_t word);

inline constexpr std::int32_t kWalkEnd = 0;
inline constexpr std::int32_t kWalkSeparator = 1;
inline constexpr int kWalkKindWord = 37;  // select: 37 x N takes any name of kind N
inline constexpr int kWalkMaxEntry = 255;

// The data words behind the element word at W[at] (`next` reads W[i]: false
// outside the table); -1 when they cannot be read.
template <typename Next>
int WalkDataWords(std::int32_t word, std::int64_t at, Next next) {
    if (word < 2) return 0;
    const WalkElement e = WalkDecode(word);
    const int count = 8 * e.d4 + e.d5;
    switch (e.action) {
        case 0:
            if (e.mode == 0) return e.value == 1 ? 1 : e.value == 0 ? count : 0;
            return 0;
        case 3: {
            std::int32_t n = 0;
            if (!next(at + 1, &n) || n < 0 || n > 255) return -1;
            return 1 + (n + 3) / 4;
        }
        case 4:
            return e.value == 0 ? 64 * e.d3 + count : 0;
        case 6:
            return count;
        default:
            return 0;
    }
}

// Word i of the loaded description's table; false outside it or when the
// description has none.
bool WalkTableWord(const LangDescription& lang, std::int64_t i, std::int32_t* out);
