/*
 * Finds how many words a compiled statement takes, so that a reader can step from one statement
 * code to the next. StatementWords reads the code word, looks up its row in the layout table, and
 * either takes the fixed count or lets ComputedWords walk the operands. All reads of the code
 * buffer go through CodeAt, and a failed one ends as a count of 0, which callers must treat as
 * "cannot step" and not as a length. LinkPack stands apart and builds the link words of block
 * headers.
 */
#include "runtime/vm/job_codes.h"

#include "runtime/core/runtime_state.h"
#include "runtime/vm/opcodes.h"

#include <array>

namespace {

using enum JobWords;

constexpr JobLayout kIllegalLayout{"", kIllegal, 0, false};

// Index = code. Word counts include the code word.
constexpr std::array<JobLayout, kJobCodeMax + 1> kLayouts = {{
    kIllegalLayout,
    {"", kExecutor, 0, false},                          // 1 item
    {"WRITE", kExecutor, 0, false},                     // 2 BROWSE/WRITE/EDIT
    {"READ variable", kExecutor, 0, true},              // 3
    {"COPY", kComputed, 0, false},                      // 4: word 7 its last word
    {"SELECT", kComputed, 0, false},                    // 5 options
    {"BREAK", kFixed, 1, true},                         // 6
    {"", kComputed, 0, false},                          // 7 set operation
    {"RETURN", kFixed, 1, false},                       // 8
    {"READ values", kExecutor, 0, true},                // 9
    {"OPEN offline", kExecutor, 0, true},               // 10
    {"", kComputed, 0, false},                          // 11 byte-code record
    {"READ DISK", kComputed, 0, false},                 // 12
    {"WRITE DISK", kComputed, 0, false},                // 13
    {"SHOW table", kExecutor, 0, true},                 // 14
    {"READ SEGMENT", kFixed, 4, false},                 // 15
    {"DO IF", kFixed, 3, false},                        // 16
    {"DO UNTIL conditional", kFixed, 4, true},          // 17
    {"DO WHILE conditional", kFixed, 4, true},          // 18
    {"ASK", kExecutor, 0, false},                       // 19
    {"ASK CONTINUE", kFixed, 1, false},                 // 20
    {"DEFINE decision", kComputed, 0, true},            // 21
    {"DO decision", kFixed, 1, true},                   // 22
    {"WRITE", kExecutor, 0, false},                     // 23 items
    {"PLOT variables", kExecutor, 0, true},             // 24
    {"SELECT indirect", kFixed, 3, true},               // 25
    {"SORT", kFixed, 4, true},                          // 26
    {"STOP", kFixed, 1, false},                         // 27
    {"CLEAR", kComputed, 0, true},                      // 28
    {"DO", kFixed, 7, false},                           // 29
    {"WRITE VALUE", kFixed, 3, false},                  // 30
    {"OPEN SEGMENT", kComputed, 0, false},              // 31
    {"READ VALUE", kFixed, 3, true},                    // 32
    {"DIALOG file", kExecutor, 0, true},                // 33
    {"MENU statements", kExecutor, 0, true},            // 34
    {"", kFixed, 1, false},                             // 35 loop step
    {"WRITE menu", kFixed, 3, true},                    // 36
    {"SELECT data or index", kExecutor, 0, true},       // 37
    {"STATISTICS", kExecutor, 0, true},                 // 38
    {"TALLY", kFixed, 1, true},                         // 39
    {"RUN external", kComputed, 0, true},               // 40
    {"DECODE record", kExecutor, 0, true},              // 41
    {"LOAD", kFixed, 2, true},                          // 42
    {"STOP VORNATE", kFixed, 1, true},                  // 43
    {"BROWSE, WRITE, EDIT table", kExecutor, 0, true},  // 44
    kIllegalLayout,                                     // 45
    {"RATE", kComputed, 0, true},                       // 46: symbols up to a 0
    {"LEVEL", kComputed, 0, true},                      // 47
    {"TIME", kExecutor, 0, true},                       // 48
    {"ADD", kExecutor, 0, true},                        // 49
    {"END", kFixed, 1, false},                          // 50
    {"SUBSYSTEM", kExecutor, 0, true},                  // 51
    {"SELECT", kFixed, 7, false},                       // 52
    {"WRITE or INPUT DISK", kFixed, 5, true},           // 53
    {"DO CONFIGURE", kFixed, 1, true},                  // 54
    {"", kExecutor, 0, false},                          // 55 file sort
    {"", kExecutor, 0, false},                          // 56 unit entry
    {"", kFixed, 1, false},                             // 57
    {"", kFixed, 1, false},                             // 58
    {"", kFixed, 7, false},                             // 59
}};

// SELECT options whose value is a text operand, and the one with two more words.
bool TextOption(std::int32_t option) {
    return option == 40 || option == 55 || option == 60 || option == 61;
}
// This option takes four words in all, where a plain option takes two: itself and its value.
constexpr std::int32_t kEventOption = 54;

bool CodeAt(std::uint64_t index, std::int32_t* out) {
    const Runtime& rt = Rt();
    // Bounded by the buffer's capacity; on false the walks above it give up and report 0 words.
    if (index >= rt.code.capacity) return false;
    return AreaGet(rt.code, index, out);
}

// Byte `at` (from the first byte of word `first`) of the code buffer.
bool Byte(std::uint32_t first, std::uint64_t at, std::uint8_t* out) {
    std::int32_t w = 0;
    // Bytes lie low end first within a word: byte 5 is in word first + 1, shifted down by 8.
    if (!CodeAt(first + at / 4, &w)) return false;
    *out = static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * (at % 4)));
    return true;
}

// A byte-code record from word `first`: the words up to the one holding its
// end byte, walked opcode by opcode; 0 when it runs off the buffer.
std::int32_t RecordWords(std::uint32_t first) {
    std::uint64_t at = 0;
    for (;;) {
        std::uint8_t op = 0;
        if (!Byte(first, at, &op)) return 0;
        // Tested before the table lookup, because opcode 120 also has an ordinary one-byte row
        // there and would be stepped over. An end byte at position 6 lies in the second word, so
        // the record has 6 / 4 + 1 = 2 words.
        if (op == kRecordEndByte) return static_cast<std::int32_t>(at / 4 + 1);
        // Keeps the byte from indexing past the table; a byte of 227 or more means the walk is not
        // on an opcode.
        if (op >= kVmOpcodes) return 0;
        std::uint64_t length = VmOperandLength(kVmOpcodeTable[op].operand);
        std::uint8_t n = 0;
        // Only the three variable operands need a case, since their table length is 0. Each case
        // must replace that 0, or the walk would stay on the same byte for ever.
        switch (kVmOpcodeTable[op].operand) {
            case kTextOperand:
                if (!Byte(first, at + 1, &n)) return 0;
                length = 2u + n;
                break;
            case kFrameOperand:
                if (!Byte(first, at + 1, &n)) return 0;
                // Opcode byte, count byte, n dimension words and one closing word: n = 2 gives 14
                // bytes.
                length = 6u + 4u * n;
                break;
            case kMembershipOperand:
                // The count byte follows the opcode byte and the 4-byte symbol word, hence
                // position 5. The c + 1 words after it bring the total to 10 + 4c.
                if (!Byte(first, at + 5, &n)) return 0;
                length = 10u + 4u * n;
                break;
            default:
                break;
        }
        at += length;
    }
}

// Text operands from word `at` up to a zero length word: the words they
// take with that zero word, or 0 when they run off the buffer.
std::int32_t TextListWords(std::uint64_t at) {
    const std::uint64_t first = at;
    for (std::int32_t n = 0;;) {
        if (!CodeAt(at, &n)) return 0;
        // A length of 0 closes the list here, so the form of a text operand that names a symbol
        // cannot occur in it. A single text of 5 bytes takes 4 words (length, two of text, zero),
        // and the closing zero makes the result 5.
        if (n == 0) return static_cast<std::int32_t>(at - first + 1);
        if (n < 0) return 0;
        at += static_cast<std::uint64_t>(TextOperandWords(n));
    }
}

// Counts the statement at `index`, its code word included, or gives 0 when its words are malformed
// or leave the buffer. The helpers count only from the word they are given, so each case adds the
// words before that point.
std::int32_t ComputedWords(std::int32_t code, std::uint32_t index) {
    std::int32_t w = 0;
    std::int32_t last = 0;  // the last word, read only to see that it is there
    switch (code) {
        case kJobCopy:
            // Word 7 holds the absolute index of the statement's last word, not a count: at index
            // 100 a value of 120 means 21 words. A value below index + 7 would end the statement
            // before word 7 itself.
            if (!CodeAt(index + 7, &w) || w < static_cast<std::int32_t>(index) + 7) return 0;
            return w - static_cast<std::int32_t>(index) + 1;
        case kJobSelect: {
            std::uint64_t at = index + 1;
            for (;;) {
                if (!CodeAt(at, &w)) return 0;
                if (w == 0) return static_cast<std::int32_t>(at - index + 1);
                std::int32_t value = 0;
                if (!CodeAt(at + 1, &value)) return 0;
                // For these options the value is the length word of a text operand. A text of 5
                // bytes advances 1 + 4 = 5 words; a length of 0 is valid, names a symbol and
                // advances 1 + 3 = 4.
                if (TextOption(w)) {
                    if (value < 0) return 0;
                    at += 1 + static_cast<std::uint64_t>(TextOperandWords(value));
                } else {
                    at += w == kEventOption ? 4 : 2;
                }
            }
        }
        case kJobExpression: {
            const std::int32_t words = RecordWords(index + 1);
            return words == 0 ? 0 : words + 1;
        }
        case kJobReadDisk:
        case kJobWriteDisk:
            // Word 1 counts the words that follow it. The limit refuses a count larger than the
            // code index range and also keeps 2 + w from overflowing.
            if (!CodeAt(index + 1, &w) || w < 0 ||
                static_cast<std::uint64_t>(w) + 2 > kLinkIndexLimit)
                return 0;
            return CodeAt(index + 1 + static_cast<std::uint64_t>(w), &last) ? 2 + w : 0;
        case kJobDefineDecision: {
            const std::int32_t words = TextListWords(index + 1);
            return words == 0 ? 0 : words + 1;
        }
        case kJobClear:
            if (!CodeAt(index + 1, &w)) return 0;
            // A count of 0 or less has no words after it, so the statement is just the code and
            // the count.
            if (w <= 0) return 2;
            if (static_cast<std::uint64_t>(w) + 2 > kLinkIndexLimit) return 0;
            return CodeAt(index + 1 + static_cast<std::uint64_t>(w), &last) ? 2 + w : 0;
        case kJobOpenSegment:
            // The text operand starts at word 2. With 5 bytes it takes 4 words, so the last word
            // is index + 5 and the statement has 6.
            if (!CodeAt(index + 2, &w) || w < 0) return 0;
            return CodeAt(index + 1 + static_cast<std::uint64_t>(TextOperandWords(w)), &last)
                       ? 2 + TextOperandWords(w)
                       : 0;
        case kJobRate:
        case kJobLevel: {
            // Pairs of symbols up to a 0 word.
            std::uint64_t at = index + 1;
            // Every word is tested, not every second one, so a 0 in either half of a pair ends the
            // statement. The bound stops the walk at the code index range.
            for (; at < index + kLinkIndexLimit; ++at) {
                if (!CodeAt(at, &w)) return 0;
                if (w == 0) return static_cast<std::int32_t>(at - index + 1);
            }
            return 0;
        }
        case kJobRun: {
            // The list starts at word 2, so the code word and word 1 are added to its count.
            const std::int32_t words = TextListWords(index + 2);
            return words == 0 ? 0 : words + 2;
        }
        case kJobSetOperation:
            // Only CLEAR of a set has words of its own; the others end in an
            // operand block or list that their executor walks.
            return CodeAt(index + 2, &w) && w == setop::kClear ? 3 : 0;
        default:
            // Each kComputed row has a case above; a new one without a case would count as 0
            // words.
            return 0;
    }
}

}  // namespace

const JobLayout& JobLayoutOf(std::int32_t code) {
    // The check comes first because a code read from the buffer can be any number, and a negative
    // one would become a huge index.
    if (!JobCodeLegal(code)) return kIllegalLayout;
    return kLayouts[static_cast<std::size_t>(code)];
}

bool LinkPack(std::int32_t distance, std::uint32_t end, std::int32_t* out) {
    // An end of 2^19 or more would spill into the distance bits, so it is refused and `out` stays
    // untouched. The shift is done unsigned to move a negative distance's bits as they are:
    // distance 2 with end 100 gives 1048676, and distance -1 with end 5 gives -524283, which
    // LinkDistance reads back as -1.
    if (end >= kLinkIndexLimit || distance > kLinkDistanceMax || distance < -kLinkDistanceMax - 1)
        return false;
    *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(distance) << 19 | end);
    return true;
}

std::int32_t StatementWords(std::uint32_t index) {
    std::int32_t code = 0;
    if (!CodeAt(index, &code)) return 0;
    const JobLayout& layout = JobLayoutOf(code);
    switch (layout.how) {
        case JobWords::kFixed: {
            std::int32_t last = 0;
            // Reading the last word proves that the whole statement lies in the buffer; its value
            // is not used.
            return CodeAt(index + layout.words - 1u, &last) ? layout.words : 0;
        }
        case JobWords::kComputed:
            return ComputedWords(code, index);
        // Executor-counted and illegal codes both give 0; a caller that must tell them apart asks
        // JobLayoutOf.
        default:
            return 0;
    }
}
