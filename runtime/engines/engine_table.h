// Engines: the numbered native services that language code calls. An engine
// is one procedure (EngineProc) taking an operation number and the operand
// stack pointer; it reads its operands upward from the stack pointer, writes
// each result through an address operand (it never pushes) and returns the
// stack pointer past everything it consumed. An operation number above the
// engine's last returns the stack pointer it was given.
//
// The engine table: 16 slots, empty until an install function fills one at
// start-up, each called by one interpreter opcode:
//
//   SLOT  ENGINE  OPCODE      SLOT  ENGINE  OPCODE
//   0     EngApp  193 (never  8     EngIfs  187
//                 installed)  9     EngIpc  203
//   1     EngCmd  194         10    EngIst  196
//   2     EngCnv  186         11    EngMth  202
//   3     EngCsv  200         12    EngScf  190
//   4     EngDta  204         13    EngSys  188
//   5     EngDtv  199         14    EngThd  201
//   6     EngErr  195         15    EngVsd  197
//   7     EngAsn  185
//
// Seven more opcodes call fixed engines that only report that they are not
// operational: 225 EngCtl, 189 EngDoc, 206 EngGui, 191 EngCes, 192 EngTxt,
// 198 EngPlt, 205 EngSpm.
//
// Operand stack (as an engine sees it): operands lie one after the other
// from the stack pointer upward, the first read being the one pushed last.
// Stack pointers and addresses are arena offsets.
//
//   OPERAND        BYTES      CONTENT
//   word           4          an integer, flag or code, or the address of a
//                             result variable or buffer
//   StringOperand  n + 5      u32 length n, the n characters, a NUL; the next
//                             operand follows at once (no alignment)
//
// Every operand read is checked against the end of the operand stack and the
// arena; every result write against the arena. A bad word sets the error word
// (530 past the stack's end, 529 a bad address) instead of reaching memory.
#pragma once

#include <cstdint>

using EngineProc = std::uint32_t (*)(std::uint32_t operation, std::uint32_t sp);

enum EngineSlot : int {
    kEngApp,
    kEngCmd,
    kEngCnv,
    kEngCsv,
    kEngDta,
    kEngDtv,
    kEngErr,
    kEngAsn,
    kEngIfs,
    kEngIpc,
    kEngIst,
    kEngMth,
    kEngScf,
    kEngSys,
    kEngThd,
    kEngVsd,
    kEngineSlots
};

// The engine table: an EngineProc for each slot, null until installed.
struct EngineTable {
    EngineProc slots[kEngineSlots] = {};
};

struct EngineName {
    const char* name;     // the caption of its message boxes
    std::uint8_t opcode;  // the interpreter opcode that calls it
};

// The slots in order, and the fixed engines that are not operational.
inline constexpr EngineName kEngineSlotNames[kEngineSlots] = {
    {"EngApp", 193}, {"EngCmd", 194}, {"EngCnv", 186}, {"EngCsv", 200},
    {"EngDta", 204}, {"EngDtv", 199}, {"EngErr", 195}, {"EngAsn", 185},
    {"EngIfs", 187}, {"EngIpc", 203}, {"EngIst", 196}, {"EngMth", 202},
    {"EngScf", 190}, {"EngSys", 188}, {"EngThd", 201}, {"EngVsd", 197},
};
inline constexpr EngineName kEnginesNotOperational[] = {
    {"EngCtl", 225}, {"EngDoc", 189}, {"EngGui", 206}, {"EngCes", 191},
    {"EngTxt", 192}, {"EngPlt", 198}, {"EngSpm", 205},
};

inline constexpr const char* kEngineNotInitialized = "This engine was not Initialized";
inline constexpr const char* kEngineNotOperational = "This engine is not yet operational";

// Stores `proc` in `slot` (nullptr empties it). Called by the install
// functions at start-up, before any language code runs.
void InstallEngine(int slot, EngineProc proc);
EngineProc InstalledEngine(int slot);

// True for the opcodes that call an engine: 185 to 206 and 225.
bool IsEngineOpcode(int opcode);

// The interpreter's engine call for `opcode` with its sub-operation byte:
// an installed engine runs and its stack pointer is returned; an empty slot
// shows "This engine was not Initialized" and a fixed engine "This engine is
// not yet operational", each captioned with the engine's name, and `sp` comes
// back unchanged. The engine runs with the text rooms its operands noted
// (Runtime::vm.engine_call). REQUIRES: IsEngineOpcode(opcode).
std::uint32_t EngineCall(int opcode, std::uint8_t operation, std::uint32_t sp);

// The stop box for an engine whose slot is empty.
void EngNotInitialized(const char* engine);

// A text operand in place on the stack.
struct StringOperand {
    std::uint32_t at = 0;        // arena offset of its first character
    std::uint32_t length = 0;    // n
    const char* text = nullptr;  // the n characters and the NUL
};

// Steps through an engine's operands from the stack pointer. After the first
// bad operand the reader stays failed: every later read gives 0 or an empty
// text, so an engine may read its fixed sequence and test ok() once.
class OperandReader {
  public:
    explicit OperandReader(std::uint32_t sp);

    // The next word; false (value 0) when it runs past the stack's end or
    // the reader has failed.
    bool Word(std::int32_t* value);
    // The next StringOperand; false when its length runs past the stack's end
    // or its NUL is not where its length says.
    bool String(StringOperand* out);

    bool ok() const { return ok_; }
    // The position after the operands read so far: an engine's return value.
    std::uint32_t position() const { return pos_; }

  private:
    bool Fail(int error);

    std::uint32_t pos_;
    std::uint32_t end_;
    bool ok_ = true;
};

// Results through address operands; false (error 529) for an address that
// does not name enough runtime memory.
bool EngPutWord(std::uint32_t address, std::int32_t value);
bool EngPutSingle(std::uint32_t address, float value);
// Writes the n characters and a NUL.
bool EngPutText(std::uint32_t address, const char* text, std::uint32_t n);
