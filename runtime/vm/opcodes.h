// The interpreter's opcodes: one row each, with its number, its name and the
// operand it reads from the code after its own byte. An opcode's code length
// follows from that operand, so the interpreter's length table (by which the
// error exit skips the rest of an expression), the names the interpreter and
// the test assembler use, and tools/pakgen's check of the language
// description's length table all come from these rows.
//
//   OPERAND     CODE AFTER THE OPCODE BYTE                  LENGTH
//   none        nothing                                     1
//   byte        one byte                                    2
//   half        a signed 16-bit offset, little-endian       3
//   word        4 bytes, little-endian                      5
//   text        byte n, then n characters                   0 (2 + n)
//   frame       byte n, n dimension words (a set, or        0 (6 + 4n)
//               -count), a word: the bytes from after it
//               to after the loop's 99
//   membership  a symbol word, byte c, c + 1 words          0 (10 + 4c)
//
// A length of 0 marks a variable length, as the language description's
// table does.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr int kVmOpcodes = 227;

enum VmOperand : std::uint8_t {
    kNoOperand,
    kByteOperand,
    kHalfOperand,
    kWordOperand,
    kTextOperand,
    kFrameOperand,
    kMembershipOperand,
};

// The code bytes an opcode with this operand takes, its own included; 0 for
// the variable ones.
constexpr std::uint8_t VmOperandLength(VmOperand operand) {
    switch (operand) {
        case kNoOperand:
            return 1;
        case kByteOperand:
            return 2;
        case kHalfOperand:
            return 3;
        case kWordOperand:
            return 5;
        default:
            return 0;
    }
}

struct VmOpcodeRow {
    int opcode;
    std::string_view name;
    VmOperand operand;
};

// clang-format off
inline constexpr VmOpcodeRow kVmOpcodeTable[kVmOpcodes] = {
    {0, "nop", kNoOperand},
    {1, "text to real", kNoOperand},
    {2, "text to symbol", kNoOperand},
    {3, "text to date", kNoOperand},
    {4, "text to flag", kNoOperand},
    {5, "nop", kNoOperand},
    {6, "integer to real", kNoOperand},
    {7, "flag", kNoOperand},
    {8, "nop", kNoOperand},
    {9, "flag", kNoOperand},
    {10, "real to text", kNoOperand},                 // by the format word on top
    {11, "real to integer", kNoOperand},
    {12, "real to integer", kNoOperand},
    {13, "real to integer", kNoOperand},
    {14, "real to hundredths", kNoOperand},
    {15, "near zero", kNoOperand},
    {16, "name to text", kNoOperand},
    {17, "name to number", kNoOperand},
    {18, "date to text", kNoOperand},
    {19, "integer to real", kNoOperand},
    {20, "hundredths to text", kNoOperand},
    {21, "TRUE or FALSE", kNoOperand},
    {22, "flag to 20 or 6", kNoOperand},
    {23, "loop word 5", kNoOperand},
    {24, "loop word 6", kNoOperand},
    {25, "push word", kWordOperand},
    {26, "push word", kWordOperand},
    {27, "push single", kWordOperand},                // the word's bits as a single real
    {28, "push text", kTextOperand},
    {29, "variable", kWordOperand},                   // symbol word
    {30, "not", kNoOperand},
    {31, "negate integer", kNoOperand},
    {32, "negate integer", kNoOperand},
    {33, "negate real", kNoOperand},
    {34, "power", kNoOperand},
    {35, "multiply integers", kNoOperand},
    {36, "multiply integers", kNoOperand},
    {37, "multiply reals", kNoOperand},
    {38, "divide reals", kNoOperand},
    {39, "add integers", kNoOperand},
    {40, "add integers", kNoOperand},
    {41, "add reals", kNoOperand},
    {42, "subtract integers", kNoOperand},
    {43, "subtract integers", kNoOperand},
    {44, "subtract reals", kNoOperand},
    {45, "and", kNoOperand},
    {46, "or", kNoOperand},
    {47, "not", kNoOperand},
    {48, "compare texts", kNoOperand},
    {49, "compare integers", kNoOperand},
    {50, "subtract integers", kNoOperand},
    {51, "compare reals", kNoOperand},
    {52, "flag", kNoOperand},
    {53, "above 0", kNoOperand},
    {54, "not below 0", kNoOperand},
    {55, "not above 0", kNoOperand},
    {56, "below 0", kNoOperand},
    {57, "interpolate", kWordOperand},
    {58, "value text", kByteOperand},                 // words of the text
    {59, "value word", kNoOperand},
    {60, "value word", kNoOperand},
    {61, "value to real", kNoOperand},
    {62, "value word", kNoOperand},
    {63, "value word", kNoOperand},
    {64, "value word", kNoOperand},
    {65, "value word", kNoOperand},
    {66, "read text", kByteOperand},                  // words of the text
    {67, "read word", kNoOperand},
    {68, "read word", kNoOperand},
    {69, "read real", kNoOperand},
    {70, "read name", kNoOperand},
    {71, "read word", kNoOperand},
    {72, "read word", kNoOperand},
    {73, "read word", kNoOperand},
    {74, "push 0", kNoOperand},
    {75, "push -1e300", kNoOperand},
    {76, "push 1e300", kNoOperand},
    {77, "smaller", kNoOperand},
    {78, "larger", kNoOperand},
    {79, "abs", kNoOperand},
    {80, "ln", kNoOperand},
    {81, "log10", kNoOperand},
    {82, "exp", kNoOperand},
    {83, "floor", kNoOperand},
    {84, "sqrt", kNoOperand},
    {85, "cos", kNoOperand},
    {86, "sin", kNoOperand},
    {87, "tan", kNoOperand},
    {88, "cotangent", kNoOperand},
    {89, "atan", kNoOperand},
    {90, "asin", kNoOperand},
    {91, "acos", kNoOperand},
    {92, "round", kNoOperand},
    {93, "texts equal", kNoOperand},
    {94, "file exists", kNoOperand},
    {95, "delete file", kNoOperand},
    {96, "record ratio", kWordOperand},               // symbol word
    {97, "subscript", kByteOperand},                  // dimension
    {98, "dimension size", kWordOperand},             // symbol word
    {99, "next", kWordOperand},                       // bytes back to the loop body
    {100, "for each", kFrameOperand},
    {101, "store text", kByteOperand},                // words of the text
    {102, "store word", kNoOperand},
    {103, "store word", kNoOperand},
    {104, "store real", kNoOperand},
    {105, "store word", kNoOperand},
    {106, "store word", kNoOperand},
    {107, "store word", kNoOperand},
    {108, "store word", kNoOperand},
    {109, "write text", kByteOperand},                // words of the text
    {110, "write word", kNoOperand},
    {111, "write word", kNoOperand},
    {112, "write real", kNoOperand},
    {113, "write name", kNoOperand},
    {114, "write word", kNoOperand},
    {115, "write word", kNoOperand},
    {116, "write word", kNoOperand},
    {117, "set current", kNoOperand},
    {118, "set empty", kNoOperand},
    {119, "set add", kNoOperand},
    {120, "end", kNoOperand},
    {121, "integer to accumulator", kNoOperand},
    {122, "set add range", kNoOperand},
    {123, "concatenate", kNoOperand},
    {124, "open defined file", kNoOperand},
    {125, "dump words", kNoOperand},
    {126, "show usage", kNoOperand},
    {127, "choose members", kByteOperand},            // kind
    {128, "choose symbol", kByteOperand},             // kind
    {129, "image text", kHalfOperand},
    {130, "reset state", kByteOperand},               // which state word
    {131, "set state", kByteOperand},                 // which state word
    {132, "push 1", kNoOperand},
    {133, "member of", kMembershipOperand},
    {134, "release", kWordOperand},                   // symbol word
    {135, "release all", kNoOperand},
    {136, "enter values", kNoOperand},
    {137, "NULs from", kWordOperand},                 // character position
    {138, "choose file", kNoOperand},
    {139, "choose line", kNoOperand},
    {140, "file name part", kNoOperand},
    {141, "directory part", kNoOperand},
    {142, "extension part", kNoOperand},
    {143, "element position", kNoOperand},
    {144, "element position", kNoOperand},
    {145, "hundredths to real", kNoOperand},
    {146, "random", kByteOperand},                    // count of reals
    {147, "pop real", kNoOperand},
    {148, "set statement flag", kNoOperand},
    {149, "symbol word 1", kWordOperand},             // symbol word
    {150, "element position", kNoOperand},
    {151, "value address", kNoOperand},
    {152, "emit segment", kNoOperand},
    {153, "start session", kNoOperand},
    {154, "send keys", kNoOperand},
    {155, "open screen", kNoOperand},
    {156, "element index", kNoOperand},
    {157, "integer to text", kNoOperand},
    {158, "close screen", kNoOperand},
    {159, "slot symbol word 3", kNoOperand},
    {160, "design screens", kNoOperand},
    {161, "discard text", kNoOperand},
    {162, "push half word", kWordOperand},            // its low 16 bits, sign-extended
    {163, "push word", kWordOperand},
    {164, "push word", kWordOperand},
    {165, "add reals", kNoOperand},
    {166, "dimension size", kWordOperand},            // symbol word
    {167, "subscript", kByteOperand},                 // dimension
    {168, "element position", kNoOperand},
    {169, "emit procedure", kNoOperand},
    {170, "entry link", kByteOperand},                // list kind
    {171, "nop", kNoOperand},
    {172, "emit object", kNoOperand},
    {173, "nop", kNoOperand},
    {174, "value address", kNoOperand},
    {175, "symbol word", kWordOperand},               // symbol-table word
    {176, "text address", kByteOperand},              // its width in words
    {177, "nop", kNoOperand},
    {178, "nop", kNoOperand},
    {179, "return", kNoOperand},
    {180, "nop", kNoOperand},
    {181, "nop", kNoOperand},
    {182, "nop", kNoOperand},
    {183, "nop", kNoOperand},
    {184, "nop", kNoOperand},
    // The engine calls (runtime/engines/engine_table.h): an operation byte.
    {185, "engine call", kByteOperand},
    {186, "engine call", kByteOperand},
    {187, "engine call", kByteOperand},
    {188, "engine call", kByteOperand},
    {189, "engine call", kByteOperand},
    {190, "engine call", kByteOperand},
    {191, "engine call", kByteOperand},
    {192, "engine call", kByteOperand},
    {193, "engine call", kByteOperand},
    {194, "engine call", kByteOperand},
    {195, "engine call", kByteOperand},
    {196, "engine call", kByteOperand},
    {197, "engine call", kByteOperand},
    {198, "engine call", kByteOperand},
    {199, "engine call", kByteOperand},
    {200, "engine call", kByteOperand},
    {201, "engine call", kByteOperand},
    {202, "engine call", kByteOperand},
    {203, "engine call", kByteOperand},
    {204, "engine call", kByteOperand},
    {205, "engine call", kByteOperand},
    {206, "engine call", kByteOperand},
    {207, "rebuild patched", kNoOperand},
    {208, "reals equal", kNoOperand},
    {209, "symbol number", kWordOperand},
    {210, "invalid", kNoOperand},
    {211, "parse picture", kNoOperand},
    {212, "format picture", kNoOperand},
    {213, "check subscripts", kWordOperand},          // symbol word
    {214, "nop", kNoOperand},
    {215, "SUBSTR", kNoOperand},
    {216, "UPPER", kNoOperand},
    {217, "LOWER", kNoOperand},
    {218, "TRIM LEFT", kNoOperand},
    {219, "TRIM RIGHT", kNoOperand},
    {220, "TRIM", kNoOperand},
    {221, "INDEX", kNoOperand},
    {222, "LAST INDEX", kNoOperand},
    {223, "ASC", kNoOperand},
    {224, "CHR", kNoOperand},
    {225, "engine call", kByteOperand},
    {226, "length", kNoOperand},
};
// clang-format on

// The first opcode of that name (a compile-time error when there is none).
consteval std::uint8_t VmOpcode(std::string_view name) {
    for (const VmOpcodeRow& row : kVmOpcodeTable)
        if (row.name == name) return static_cast<std::uint8_t>(row.opcode);
    throw "no opcode of that name";
}

// The code length of each opcode, its own byte included; 0 for the variable
// ones. The language description carries the same table.
inline constexpr std::array<std::uint8_t, kVmOpcodes> kVmOpcodeLengths = [] {
    std::array<std::uint8_t, kVmOpcodes> lengths{};
    for (int op = 0; op < kVmOpcodes; ++op) {
        if (kVmOpcodeTable[op].opcode != op) throw "the rows go in opcode order";
        lengths[static_cast<std::size_t>(op)] = VmOperandLength(kVmOpcodeTable[op].operand);
    }
    return lengths;
}();

// The opcodes the interpreter names.
inline constexpr std::uint8_t kOpPushText = VmOpcode("push text");
inline constexpr std::uint8_t kOpEnd = VmOpcode("end");
inline constexpr std::uint8_t kOpMemberOf = VmOpcode("member of");
