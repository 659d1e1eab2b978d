// The bytecode interpreter. The hot opcodes run in VmRun's own loop on local
// copies of the stack pointer and code position; the rest go through
// SlowOp, which works on the Machine they are synced into.
#include "runtime/vm/vm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/support/number_text.h"
#include "foundation/support/picture.h"
#include "foundation/support/string_lib.h"
#include "foundation/support/tolerance.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/engines/engine_table.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/hooks/interface_hooks.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/operands/operand.h"
#include "runtime/output/number_format.h"
#include "runtime/output/output.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/session/session.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace {

// The opcodes named here, by their rows in opcodes.h.
constexpr std::uint8_t kOpTextToReal = VmOpcode("text to real");
constexpr std::uint8_t kOpTextToSymbol = VmOpcode("text to symbol");
constexpr std::uint8_t kOpTextToDate = VmOpcode("text to date");
constexpr std::uint8_t kOpTextToFlag = VmOpcode("text to flag");
constexpr std::uint8_t kOpRealToText = VmOpcode("real to text");
constexpr std::uint8_t kOpRealToHundredths = VmOpcode("real to hundredths");
constexpr std::uint8_t kOpNearZero = VmOpcode("near zero");
constexpr std::uint8_t kOpNameToText = VmOpcode("name to text");
constexpr std::uint8_t kOpNameToNumber = VmOpcode("name to number");
constexpr std::uint8_t kOpDateToText = VmOpcode("date to text");
constexpr std::uint8_t kOpHundredthsToText = VmOpcode("hundredths to text");
constexpr std::uint8_t kOpTrueOrFalse = VmOpcode("TRUE or FALSE");
constexpr std::uint8_t kOpFlagTo20Or6 = VmOpcode("flag to 20 or 6");
constexpr std::uint8_t kOpLoopWord5 = VmOpcode("loop word 5");
constexpr std::uint8_t kOpLoopWord6 = VmOpcode("loop word 6");
constexpr std::uint8_t kOpVariable = VmOpcode("variable");
constexpr std::uint8_t kOpNegateReal = VmOpcode("negate real");
constexpr std::uint8_t kOpPower = VmOpcode("power");
constexpr std::uint8_t kOpAnd = VmOpcode("and");
constexpr std::uint8_t kOpOr = VmOpcode("or");
constexpr std::uint8_t kOpCompareTexts = VmOpcode("compare texts");
constexpr std::uint8_t kOpAbove0 = VmOpcode("above 0");
constexpr std::uint8_t kOpNotBelow0 = VmOpcode("not below 0");
constexpr std::uint8_t kOpNotAbove0 = VmOpcode("not above 0");
constexpr std::uint8_t kOpInterpolate = VmOpcode("interpolate");
constexpr std::uint8_t kOpValueText = VmOpcode("value text");
constexpr std::uint8_t kOpReadText = VmOpcode("read text");
constexpr std::uint8_t kOpReadReal = VmOpcode("read real");
constexpr std::uint8_t kOpReadName = VmOpcode("read name");
constexpr std::uint8_t kOpPush0 = VmOpcode("push 0");
constexpr std::uint8_t kOpPushMinus1e300 = VmOpcode("push -1e300");
constexpr std::uint8_t kOpSmaller = VmOpcode("smaller");
constexpr std::uint8_t kOpLarger = VmOpcode("larger");
constexpr std::uint8_t kOpTextsEqual = VmOpcode("texts equal");
constexpr std::uint8_t kOpFileExists = VmOpcode("file exists");
constexpr std::uint8_t kOpDeleteFile = VmOpcode("delete file");
constexpr std::uint8_t kOpRecordRatio = VmOpcode("record ratio");
constexpr std::uint8_t kOpNext = VmOpcode("next");
constexpr std::uint8_t kOpForEach = VmOpcode("for each");
constexpr std::uint8_t kOpStoreText = VmOpcode("store text");
constexpr std::uint8_t kOpWriteText = VmOpcode("write text");
constexpr std::uint8_t kOpWriteReal = VmOpcode("write real");
constexpr std::uint8_t kOpWriteName = VmOpcode("write name");
constexpr std::uint8_t kOpSetCurrent = VmOpcode("set current");
constexpr std::uint8_t kOpSetEmpty = VmOpcode("set empty");
constexpr std::uint8_t kOpSetAdd = VmOpcode("set add");
constexpr std::uint8_t kOpIntegerToAccumulator = VmOpcode("integer to accumulator");
constexpr std::uint8_t kOpSetAddRange = VmOpcode("set add range");
constexpr std::uint8_t kOpOpenDefinedFile = VmOpcode("open defined file");
constexpr std::uint8_t kOpDumpWords = VmOpcode("dump words");
constexpr std::uint8_t kOpShowUsage = VmOpcode("show usage");
constexpr std::uint8_t kOpChooseMembers = VmOpcode("choose members");
constexpr std::uint8_t kOpChooseSymbol = VmOpcode("choose symbol");
constexpr std::uint8_t kOpImageText = VmOpcode("image text");
constexpr std::uint8_t kOpResetState = VmOpcode("reset state");
constexpr std::uint8_t kOpSetState = VmOpcode("set state");
constexpr std::uint8_t kOpPush1 = VmOpcode("push 1");
constexpr std::uint8_t kOpRelease = VmOpcode("release");
constexpr std::uint8_t kOpReleaseAll = VmOpcode("release all");
constexpr std::uint8_t kOpEnterValues = VmOpcode("enter values");
constexpr std::uint8_t kOpNulsFrom = VmOpcode("NULs from");
constexpr std::uint8_t kOpChooseFile = VmOpcode("choose file");
constexpr std::uint8_t kOpChooseLine = VmOpcode("choose line");
constexpr std::uint8_t kOpFileNamePart = VmOpcode("file name part");
constexpr std::uint8_t kOpDirectoryPart = VmOpcode("directory part");
constexpr std::uint8_t kOpExtensionPart = VmOpcode("extension part");
constexpr std::uint8_t kOpHundredthsToReal = VmOpcode("hundredths to real");
constexpr std::uint8_t kOpRandom = VmOpcode("random");
constexpr std::uint8_t kOpPopReal = VmOpcode("pop real");
constexpr std::uint8_t kOpSetStatementFlag = VmOpcode("set statement flag");
constexpr std::uint8_t kOpSymbolWord1 = VmOpcode("symbol word 1");
constexpr std::uint8_t kOpEmitSegment = VmOpcode("emit segment");
constexpr std::uint8_t kOpStartSession = VmOpcode("start session");
constexpr std::uint8_t kOpSendKeys = VmOpcode("send keys");
constexpr std::uint8_t kOpOpenScreen = VmOpcode("open screen");
constexpr std::uint8_t kOpElementIndex = VmOpcode("element index");
constexpr std::uint8_t kOpIntegerToText = VmOpcode("integer to text");
constexpr std::uint8_t kOpCloseScreen = VmOpcode("close screen");
constexpr std::uint8_t kOpSlotSymbolWord3 = VmOpcode("slot symbol word 3");
constexpr std::uint8_t kOpDesignScreens = VmOpcode("design screens");
constexpr std::uint8_t kOpDiscardText = VmOpcode("discard text");
constexpr std::uint8_t kOpEmitProcedure = VmOpcode("emit procedure");
constexpr std::uint8_t kOpEntryLink = VmOpcode("entry link");
constexpr std::uint8_t kOpEmitObject = VmOpcode("emit object");
constexpr std::uint8_t kOpSymbolWord = VmOpcode("symbol word");
constexpr std::uint8_t kOpReturn = VmOpcode("return");
constexpr std::uint8_t kOpRebuildPatched = VmOpcode("rebuild patched");
constexpr std::uint8_t kOpRealsEqual = VmOpcode("reals equal");
constexpr std::uint8_t kOpSymbolNumber = VmOpcode("symbol number");
constexpr std::uint8_t kOpParsePicture = VmOpcode("parse picture");
constexpr std::uint8_t kOpFormatPicture = VmOpcode("format picture");
constexpr std::uint8_t kOpCheckSubscripts = VmOpcode("check subscripts");
constexpr std::uint8_t kOpSubstr = VmOpcode("SUBSTR");
constexpr std::uint8_t kOpUpper = VmOpcode("UPPER");
constexpr std::uint8_t kOpLower = VmOpcode("LOWER");
constexpr std::uint8_t kOpTrimLeft = VmOpcode("TRIM LEFT");
constexpr std::uint8_t kOpTrimRight = VmOpcode("TRIM RIGHT");
constexpr std::uint8_t kOpTrim = VmOpcode("TRIM");
constexpr std::uint8_t kOpIndex = VmOpcode("INDEX");
constexpr std::uint8_t kOpLastIndex = VmOpcode("LAST INDEX");
constexpr std::uint8_t kOpAsc = VmOpcode("ASC");
constexpr std::uint8_t kOpChr = VmOpcode("CHR");
constexpr std::uint8_t kOpLength = VmOpcode("length");

// Words on the stack and in the value area are little-endian, as the arena's;
// the machine's own order, so that a word stored is one store the next load
// can take at once.
static_assert(std::endian::native == std::endian::little);
// p needs no alignment, which is why memcpy is used: a text takes its length plus 5 bytes of
// stack, so after "AB" (7 bytes) the words pushed next lie at odd addresses.
inline void PutWord(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// The stack's size in value-area words, the unit of stack_base; Interpret checks that so many
// words fit above the base, and VmRun moves a nested run's base up by as many.
constexpr int kStackWords = static_cast<int>(kVmStackBytes / 4);

// The interpreter's operand stack: 32-bit words and 8-byte reals pushed
// downward from its top; texts as StringOperands (engine_table.h).
struct OperandStack {
    std::uint8_t* lo;  // the stack's bottom and top
    std::uint8_t* hi;
    // Kept between lo and hi; sp equal to hi is the empty stack, and a push moves sp toward lo.
    // The size checks below subtract pointers and rely on this order.
    std::uint8_t* sp;

    // Reports both a push without room and a pop of more than the stack holds. It returns false so
    // that callers can hand the failure on in one expression, and sp has not moved when it is
    // called.
    static bool Overrun() {
        RtSetError(kErrStackOverrun);
        return false;
    }

    bool PushWord(std::int32_t v) {
        if (sp - lo < 4) return Overrun();
        sp -= 4;
        PutWord(sp, static_cast<std::uint32_t>(v));
        return true;
    }
    bool PopWord(std::int32_t* v) {
        if (hi - sp < 4) return Overrun();
        *v = le::GetS32(sp);
        sp += 4;
        return true;
    }
    bool PushReal(double v) {
        if (sp - lo < 8) return Overrun();
        sp -= 8;
        std::memcpy(sp, &v, 8);
        return true;
    }
    bool PopReal(double* v) {
        if (hi - sp < 8) return Overrun();
        std::memcpy(v, sp, 8);
        sp += 8;
        return true;
    }
    // A text; its characters may lie on the stack itself, where the length
    // word goes (a popped text's first part pushed back), so they move first.
    bool PushText(const void* text, std::size_t n) {
        // A text takes n + 5 bytes: a length word, the characters and a NUL that the length does
        // not count. "AB" takes 7 bytes: 2 in the word, then A, B and 0.
        if (static_cast<std::size_t>(sp - lo) < n + 5) return Overrun();
        sp -= n + 5;
        if (n > 0) std::memmove(sp + 4, text, n);
        PutWord(sp, static_cast<std::uint32_t>(n));
        sp[4 + n] = 0;
        return true;
    }
    bool PushText(std::string_view t) { return PushText(t.data(), t.size()); }
    // The top text, popped; its characters stay valid until the next push.
    bool PopText(std::string_view* t) {
        if (hi - sp < 5) return Overrun();
        const std::uint32_t n = le::Get32(sp);
        // The length word is data that an earlier operation may have left wrong, so it is held
        // against the bytes really above sp. The caller's check for 5 bytes comes first and keeps
        // the subtraction from going below zero.
        if (n > static_cast<std::uint32_t>(hi - sp - 5)) return Overrun();
        *t = std::string_view(reinterpret_cast<const char*>(sp + 4), n);
        sp += n + 5;
        return true;
    }
};

// The interpreter's state during a run: its operand stack, the value area
// and the code it steps through.
struct Machine : OperandStack {
    Runtime* rt;
    std::uint8_t* values;  // the value area's word 0
    std::uint32_t value_words;
    const std::uint8_t* code;
    std::uint32_t code_size;  // bytes
    std::uint32_t pc;

    // The arena offset of a pointer into the value area. Services take and return stack positions
    // in this form, and a waiting run saves its stack pointer so, because Interpret asks the arena
    // for the pointers anew when it resumes.
    std::uint32_t Offset(const std::uint8_t* p) const {
        return rt->values.base + static_cast<std::uint32_t>(p - values);
    }
    std::uint8_t* Pointer(std::uint32_t offset) const {
        return values + (offset - rt->values.base);
    }
    // True when `offset` is a stack pointer inside the stack.
    bool OnStack(std::uint32_t offset) const {
        // The top itself is accepted, since a stack pointer equal to hi means an empty stack.
        return offset >= Offset(lo) && offset <= Offset(hi);
    }

    bool Fail(int error) {
        RtSetError(error);
        return false;
    }

    bool Byte(std::uint32_t* b) {
        if (pc >= code_size) return Fail(kErrBadAddress);
        *b = code[pc++];
        return true;
    }
    bool Word(std::int32_t* w) {
        // The subtraction is unsigned and relies on pc being no greater than code_size; Byte, the
        // jumps in StepFrame and OpenFrame and the check of saved_pc on resumption keep it so.
        if (code_size - pc < 4) return Fail(kErrBadAddress);
        *w = le::GetS32(code + pc);
        pc += 4;
        return true;
    }

    // The value-area words [index, index + count), or nullptr (error 529).
    std::uint8_t* ValueWords(std::int64_t index, std::int64_t count) {
        // The 64-bit arguments let a negative index be seen as such and keep index + count from
        // overflowing: index 2147483647 with count 255 is refused by the comparison instead of
        // wrapping round.
        if (index < 0 || count < 0 || index + count > value_words) {
            Fail(kErrBadAddress);
            return nullptr;
        }
        return values + index * 4;
    }
};

// The common answer to a result that does not exist, such as a division by zero. The result
// becomes 0, and the return value tells the caller whether to go on with it: false once an error
// is set, which the option decides here.
bool MathDomain(double* result) {
    *result = 0.0;
    if (Rt().math_error_option) RtSetError(kErrMathDomain);
    return Rt().error == 0;
}

std::int32_t ToInt(double v) {
    // A real with no 32-bit integer must be dealt with before the cast, which C++ leaves undefined
    // for it. NaN gives 0, and values beyond the range give the nearest limit, so 3e9 becomes
    // 2147483647; the rest are cut toward zero.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

std::int32_t Wrap(std::int64_t v) {
    // Keeps the low 32 bits. Negating -2147483648 gives 2147483648 in 64 bits and comes back as
    // -2147483648 instead of overflowing.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// Loading a value cell as a real: a raw 1 to 4 is a missing-value code.
double CellReal(Runtime& rt, std::int32_t bits) {
    // As floats the bit patterns 1 to 4 are denormals of about 1e-45. The value loads as 0.0, and
    // with the option on the highest code met so far stays pending until RealCell stores it:
    // loading a 2 and then a 3 leaves 3.
    if (bits >= 1 && bits <= 4) {
        if (rt.missing_value_option) rt.vm.pending_missing = std::max(rt.vm.pending_missing, bits);
        return 0.0;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Storing a real into a value cell: the pending missing-value code wins.
std::int32_t RealCell(Runtime& rt, double v) {
    // A missing operand makes the stored result missing: if one cell held the raw value 2 and
    // another 5.0, their sum is stored as the code 2 and not as 5.0. The code is cleared here so
    // that it marks this one store and not the next.
    if (rt.vm.pending_missing != 0) {
        const std::int32_t code = rt.vm.pending_missing;
        rt.vm.pending_missing = 0;
        return code;
    }
    const float f = static_cast<float>(v);
    std::int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// A text read from n bytes of memory: cut at its first NUL when its last
// byte is NUL.
std::string_view StoredText(const std::uint8_t* p, std::size_t n) {
    const char* c = reinterpret_cast<const char*>(p);
    // A fixed field has no NUL when its text fills it, so the last byte tells the two cases apart.
    // In 4 bytes "AB" is stored with two NULs and read back as 2 characters, while "ABCD" is read
    // whole.
    if (n > 0 && p[n - 1] == 0) return std::string_view(c, strnlen(c, n));
    return std::string_view(c, n);
}

bool IsBlankOrEmpty(std::string_view t) {
    return t.empty() || (t.size() == 1 && t[0] == ' ');
}

// Where an error exit resumes: after the end opcode of the expression, found
// by the opcode lengths, never past the code's end.
std::uint32_t SkipExpression(const std::uint8_t* code, std::uint32_t size, std::uint32_t pc,
                             std::span<const std::uint8_t> lengths) {
    while (pc < size) {
        const std::uint8_t op = code[pc];
        if (op == kOpEnd) return pc + 1;
        // A length of 0 marks an opcode whose length depends on its operands, worked out below. An
        // opcode beyond the table counts as one byte, so the walk still moves on.
        std::uint64_t len = op < lengths.size() ? lengths[op] : 1;
        if (len == 0) {
            std::uint64_t at = pc + 1;
            if (op == kOpPushText) {
                if (at >= size) return size;
                // The opcode byte, the count byte and the characters: a text of 3 characters is 5
                // bytes long. Without this, a character equal to the end opcode would be taken for
                // the end.
                len = 2 + code[at];
            } else {
                // Member of has a symbol word before its count byte; for each reads its count at
                // once.
                if (op == kOpMemberOf) at += 4;
                if (at >= size) return size;
                // Both forms hold one word more than their count says: for each its skip distance,
                // member of because its count is one less than its words. A count of 2 gives 14
                // bytes for for each and 18 for member of.
                len = at + 1 + 4 * static_cast<std::uint64_t>(code[at]) + 4 - pc;
            }
        }
        if (len > size - pc) return size;
        pc += static_cast<std::uint32_t>(len);
    }
    return size;
}

// The chosen name as a text (empty on failure), so that language code can
// use it as any other.
bool PushChosenFile(Machine& m) {
    Runtime& rt = *m.rt;
    // With an error pending rt.line is not used and an empty text is pushed; the callers still end
    // in kFail, because they also test the step that Waiting returned.
    const int n = rt.error != 0 ? 0 : std::clamp(rt.line_length, 0, kLineBytes);
    return m.PushText(rt.line, static_cast<std::size_t>(n));
}

bool PushLine(Machine& m) {
    const Runtime& rt = *m.rt;
    return m.PushText(rt.line, static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
}

// Copies a text into the waiting operation's words.
void KeepWaitText(Runtime& rt, std::string_view t) {
    // A popped text lies on the stack and lasts only until the next push, so a text that may be
    // needed again on resumption is copied. Longer texts are cut at kLineBytes, which leaves the
    // buffer's next byte for the NUL.
    const std::size_t n = std::min<std::size_t>(t.size(), kLineBytes);
    std::memcpy(rt.vm.wait_text, t.data(), n);
    rt.vm.wait_text[n] = 0;
    rt.vm.wait_length = static_cast<int>(n);
}

void ToLine(Runtime& rt, std::string_view t) {
    const std::size_t n = std::min<std::size_t>(t.size(), kLineBytes);
    std::memcpy(rt.line, t.data(), n);
    rt.line[n] = 0;
    rt.line_length = static_cast<int>(n);
    // The line is new, so its scanning starts again from the first character.
    rt.scan_position = 0;
}

// Copies a NUL-terminated text at an arena address onto the stack.
bool PushArenaText(Machine& m, std::uint32_t address) {
    const Arena& arena = m.rt->arena;
    // The length is unknown beforehand, so the characters are checked one at a time. The search
    // ends at the NUL, at an address outside the arena or when the count and its 5 extra bytes
    // exceed this room, so a text without a NUL cannot run on.
    const std::size_t room = static_cast<std::size_t>(m.sp - m.lo);
    std::uint32_t n = 0;
    for (;;) {
        const std::uint8_t* c = arena.At(address + n, 1);
        if (c == nullptr) return m.Fail(kErrBadAddress);
        if (*c == 0) break;
        if (++n + 5 > room) return m.Fail(kErrStackOverrun);
    }
    return m.PushText(arena.At(address, n + 1), n);
}

// Opcode 10: the real below the format word to text.
bool RealToText(Machine& m) {
    std::int32_t w;
    double v;
    if (!m.PopWord(&w) || !m.PopReal(&v)) return false;
    NumberFormat& f = m.rt->fmt;
    // The exponent and sign flags set below hold for this one number, so the flags are put back
    // after formatting. The width and decimals stay in the shared format.
    const int flags = f.flags;
    if (w == 0) {
        f.width = 0;
        f.decimals = 0;
    } else {
        // The format word is width times 256 plus decimals plus 1, with the word's sign given to
        // the width: 2563 is width 10 and 2 decimals, -2563 is width -10 and 2 decimals. Taking
        // the absolute value in 64 bits also covers -2147483648.
        const std::int64_t a64 = (std::llabs(w) % 65536) / 256;
        const int a = static_cast<int>(w < 0 ? -a64 : a64);
        const int b = static_cast<int>(std::llabs(w) % 256);
        f.width = a;
        // A low byte of 0 names no decimals and leaves the number that was set before.
        if (b >= 1) f.decimals = b - 1;
        // Ten or more decimals select the exponent form instead: a low byte of 11 gives 10 here,
        // which becomes 0 decimals with the exponent flag, and a positive width adds the sign
        // flag.
        if (f.decimals >= 10) {
            f.decimals = 0;
            f.flags |= fmtf::kExponent;
            if (a > 0) f.flags |= fmtf::kSign;
        }
    }
    char text[kNumberTextSize];
    const int n = FormatNumber(text, v);
    f.flags = flags;
    return m.PushText(text, static_cast<std::size_t>(n));
}

bool PushView(Machine& m, std::string_view t) {
    // A view with a length but no characters stands for a string function that had no result to
    // give; it ends here as an error, so PushText is not handed a null pointer to copy from.
    if (t.data() == nullptr && !t.empty()) return m.Fail(kErrStackOverrun);
    return m.PushText(t);
}

// SUBSTR to CHR.
bool StringBuiltin(Machine& m, int op) {
    std::string_view t, s;
    std::int32_t a = 0, b = 0;
    switch (op) {
        case kOpSubstr: {
            // The operands come off in reverse: the last one pushed, b, is on top and the text
            // lies deepest.
            if (!m.PopWord(&b) || !m.PopWord(&a) || !m.PopText(&t)) return false;
            std::string_view r = StrSubstr(t, a, b);
            // An empty result is replaced. When a is not below b the whole text is pushed,
            // otherwise the text from byte offset a on, where a negative a counts as 0 and one
            // past the end gives an empty text.
            if (r.empty())
                r = a >= b ? t : t.substr(std::min<std::size_t>(std::max(a, 0), t.size()));
            return PushView(m, r);
        }
        case kOpUpper:
            return m.PopText(&t) && PushView(m, StrUpper(t));
        case kOpLower:
            return m.PopText(&t) && PushView(m, StrLower(t));
        case kOpTrimLeft:
            return m.PopText(&t) && PushView(m, StrTrimLeft(t));
        case kOpTrimRight:
            return m.PopText(&t) && PushView(m, StrTrimRight(t));
        case kOpTrim:
            return m.PopText(&t) && PushView(m, StrTrim(t));
        case kOpIndex:
        case kOpLastIndex:
            // The text searched for is on top and the text searched in below it, so s comes off
            // first.
            if (!m.PopText(&s) || !m.PopText(&t)) return false;
            return m.PushWord(op == kOpIndex ? StrIndex(t, s) : StrRindex(t, s));
        case kOpAsc:
            return m.PopText(&t) && m.PushWord(StrAsc(t));
        default:  // kOpChr
            return m.PopWord(&a) && PushView(m, StrChar(a));
    }
}

// A path's file name, directory and extension part.
bool PathPart(Machine& m, int op) {
    std::string_view t;
    if (!m.PopText(&t)) return false;
    int name = 0, ext = -1;
    CompilerCalls.DefSplitPath(t.data(), static_cast<int>(t.size()), &name, &ext);
    // The two positions split the path. For "a/b.txt" with name 2 and ext 3 the file name is
    // "b.txt", the directory "a" and the extension "txt". The clamp keeps substr within the text,
    // as it throws for a start past the end.
    const auto n = static_cast<std::size_t>(std::clamp(name, 0, static_cast<int>(t.size())));
    if (op == kOpFileNamePart) return m.PushText(t.substr(n));
    if (op == kOpDirectoryPart) {
        std::string_view d = t.substr(0, n);
        // The separator is dropped from a directory, but a directory that is just one separator
        // keeps it, since without it the root would become an empty text.
        if (d.size() > 1 && (d.back() == '\\' || d.back() == '/')) d.remove_suffix(1);
        return m.PushText(d);
    }
    // No extension gives an empty text, and so does a position past the text's end.
    if (ext < 0 || static_cast<std::size_t>(ext) >= t.size()) return m.PushText("", 0);
    return m.PushText(t.substr(static_cast<std::size_t>(ext) + 1));
}

// Reset and set state: the window variable and the executors' state words.
bool StateWord(Machine& m, int op) {
    std::uint32_t k;
    if (!m.Byte(&k)) return false;
    Runtime& rt = *m.rt;
    VmState& vm = rt.vm;
    std::int32_t sym = 0;
    if (op == kOpResetState) {
        // Kind 0 closes the open window variable and sets the window to 0, 0, 79, 24, keeping its
        // attribute. The word is cleared so that a second reset closes nothing.
        if (k == 0) {
            if (vm.window_words[0] != 0)
                CompilerCalls.CpCloseWindowVar(static_cast<std::uint32_t>(vm.window_words[0]));
            vm.window_words[0] = 0;
            if (rt.out.window != nullptr)
                *rt.out.window = TwnWindow{0, 0, 79, 24, rt.out.window->attribute};
        } else if (k <= 3) {
            vm.window_words[k] = 0;
        }
        // Kind 3 does two things: its state word was cleared above, and the error flags are
        // cleared here as for kind 4.
        if (k == 3 || k == 4) std::memset(vm.error_flags, 0, sizeof vm.error_flags);
        return true;
    }
    if (!m.PopWord(&sym)) return false;
    // Kind 0 opens the window variable even when it is the current one. Kinds above 4 open it only
    // when another is current, so repeating the opcode for the same symbol changes nothing.
    if (k == 0 || (k > 4 && vm.window_words[0] != sym)) {
        std::int32_t rect[3] = {};
        CompilerCalls.CpOpenWindowVar(static_cast<std::uint32_t>(sym), rect);
        vm.window_words[0] = sym;
        if (rt.out.window != nullptr)
            std::memcpy(static_cast<void*>(rt.out.window), rect, sizeof rect);
    } else if (k <= 3) {
        vm.window_words[k] = sym;
    } else if (k == 4) {
        // The flags are reached through two symbols: word 2 of the given one names a second, whose
        // word 0 packs three flags from the low byte up. A word of 0x00030201 gives the flags 1, 2
        // and 3.
        const std::int32_t word =
            SymWord(static_cast<std::uint32_t>(SymWord(static_cast<std::uint32_t>(sym), 2)), 0);
        for (int i = 0; i < 3; ++i)
            vm.error_flags[i] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(word) >> (8 * i));
    }
    return true;
}

// Opcode 100: opens a subscript frame; with nothing to visit it is closed
// again and the loop skipped.
bool OpenFrame(Machine& m) {
    Runtime& rt = *m.rt;
    std::uint32_t n;
    if (!m.Byte(&n)) return false;
    // Sized for a count byte's range of 0 to 255. The words are read before the count is judged,
    // so that after an error pc stands at the next opcode and SkipExpression does not take operand
    // words for opcodes.
    std::int32_t dims[256];
    for (std::uint32_t i = 0; i < n; ++i)
        if (!m.Word(&dims[i])) return false;
    std::int32_t skip;
    if (!m.Word(&skip)) return false;
    if (n > static_cast<std::uint32_t>(kMaxOdometerDims) || rt.vm.frame_depth >= kVmMaxFrames)
        return m.Fail(kErrTooManySubscripts);
    // The odometer in use is hidden on the frame stack and a cleared one takes its place.
    // StepFrame brings it back when the loop is done, and Leave does so when the expression ends
    // inside the loop.
    rt.vm.frames[rt.vm.frame_depth++] = rt.odometer;
    Odometer& o = rt.odometer;
    o = Odometer{};
    o.dims = static_cast<int>(n);
    for (std::uint32_t i = 0; i < n; ++i)
        o.dim[i].set = dims[i];
    // The first step on a cleared odometer looks for the first combination of subscripts; state 0
    // afterwards means that there is none, and the body must not run even once.
    OpndStepSubscripts();
    if (o.state != 0) return true;
    rt.odometer = rt.vm.frames[--rt.vm.frame_depth];
    // The distance counts from the first byte after the operands, where pc stands now, and may
    // reach the code's end but not pass it.
    if (skip < 0 || static_cast<std::uint32_t>(skip) > m.code_size - m.pc)
        return m.Fail(kErrBadAddress);
    m.pc += static_cast<std::uint32_t>(skip);
    return true;
}

// Opcode 99: steps the odometer; back to the body, or the frame closes.
bool StepFrame(Machine& m) {
    Runtime& rt = *m.rt;
    std::int32_t back;
    if (!m.Word(&back)) return false;
    // The distance counts back from the byte after this word. A larger one than pc would wrap the
    // unsigned position round.
    if (back < 0 || static_cast<std::uint32_t>(back) > m.pc) return m.Fail(kErrBadAddress);
    Odometer& o = rt.odometer;
    OdometerDim& d = o.dim[0];
    // A negative set marks a dimension that is a plain count, and first being 1 says that stepping
    // starts at it. Then no member list has to be looked up; anything else, also a count that has
    // reached its limit, goes to OpndStepSubscripts, which can carry into the other dimensions.
    if (o.first == 1 && o.dims >= 1 && o.dims <= kMaxOdometerDims && d.set < 0 && o.state != 0 &&
        d.current < d.limit) {
        ++d.current;  // the common case: the first dimension is a count
        d.element = d.current - 1;
        o.state = 1;
    } else {
        OpndStepSubscripts();
    }
    if (o.state != 0) {
        // More to visit: the body runs again. Otherwise pc stays behind the opcode and the hidden
        // odometer returns, so an enclosing loop goes on with its own subscripts.
        m.pc -= static_cast<std::uint32_t>(back);
    } else if (rt.vm.frame_depth > 0) {
        rt.odometer = rt.vm.frames[--rt.vm.frame_depth];
    }
    return true;
}

// The interactive operations: false when they wait (the state is saved by
// the caller) or failed.
enum class Step { kGo, kWait, kFail };

Step Waiting(Runtime& rt) {
    // The error is tested first: an operation that failed and also left a suspend code must end
    // the expression, not wait.
    if (rt.error != 0) return Step::kFail;
    return rt.suspend_code != 0 ? Step::kWait : Step::kGo;
}

// Each operation's operands are popped before the user is asked, so what a later resumption needs
// of them goes into vm.wait or wait_text first. Results are pushed only once the operation is
// through; a waiting one leaves its push to Resume.
Step Interactive(Machine& m, int op, std::uint32_t op_at) {
    Runtime& rt = *m.rt;
    VmState& vm = rt.vm;
    std::uint32_t k = 0;
    std::int32_t a = 0, b = 0, c = 0;
    std::string_view t;
    switch (op) {
        case kOpChooseMembers:
            if (!m.Byte(&k) || !m.PopWord(&a)) return Step::kFail;
            if (k == 99) {
                InterfaceCalls.OpenSelectSetScreen(static_cast<std::uint32_t>(a));
                return Waiting(rt);
            }
            vm.wait[0] = a;
            vm.wait[1] = static_cast<std::int32_t>(k);
            ExecutorCalls.EntPickSetMembers(static_cast<std::uint32_t>(a), static_cast<int>(k));
            return Waiting(rt);
        case kOpChooseSymbol: {
            if (!m.Byte(&k)) return Step::kFail;
            // The kind is kept for Resume, which calls the operation again; its other operands
            // stay on the stack until the return value tells how many bytes they took.
            vm.wait[0] = static_cast<std::int32_t>(k);
            const int used =
                ExecutorCalls.EntPickSymbol(m.Offset(m.sp), static_cast<int>(k), op_at);
            const Step s = Waiting(rt);
            // Resume passes pc as the opcode's position, just as op_at is passed here, and then
            // steps over two bytes, the opcode and its kind. So a waiting run has to be saved at
            // the opcode itself.
            if (s == Step::kWait) m.pc = op_at;  // resumption steps past the kind byte
            if (s != Step::kGo) return s;
            // The number of stack bytes used comes from outside, so it is checked before sp moves;
            // a wrong one could put sp beyond the top.
            if (used < 0 || used > m.hi - m.sp) {
                m.Fail(kErrStackOverrun);
                return Step::kFail;
            }
            m.sp += used;
            return Step::kGo;
        }
        case kOpEnterValues: {
            if (!m.PopWord(&c) || !m.PopWord(&b) || !m.PopWord(&a)) return Step::kFail;
            vm.wait[0] = a;
            vm.wait[1] = b;
            vm.wait[2] = c;
            const std::int32_t v = ExecutorCalls.EntReadValues(a, b, c, 0);
            const Step s = Waiting(rt);
            if (s != Step::kGo) return s;
            return m.PushWord(v) ? Step::kGo : Step::kFail;
        }
        case kOpChooseFile: {
            if (!m.PopText(&t)) return Step::kFail;
            // An empty text asks for every file. The replacement is what is kept, so a resumed
            // choice uses the same pattern.
            KeepWaitText(rt, t.empty() ? std::string_view("*.*") : t);
            ExecutorCalls.EntPickFile(vm.wait_text, vm.wait_length);
            const Step s = Waiting(rt);
            if (s == Step::kWait) return s;
            // After an error the push still happens, with an empty text, but the step is kFail
            // whatever the push returned.
            return PushChosenFile(m) && s == Step::kGo ? Step::kGo : Step::kFail;
        }
        default: {  // kOpChooseLine
            if (!m.PopText(&t)) return Step::kFail;
            KeepWaitText(rt, t);
            ExecutorCalls.EntPickFromFile(vm.wait_text, vm.wait_length);
            const Step s = Waiting(rt);
            if (s != Step::kGo) return s;
            return PushLine(m) ? Step::kGo : Step::kFail;
        }
    }
}

// Re-enters the operation that waited, by the suspend code.
Step Resume(Machine& m) {
    Runtime& rt = *m.rt;
    VmState& vm = rt.vm;
    const int code = rt.suspend_code;
    // Cleared before the operation is called again, because Waiting takes a nonzero code as a new
    // wait; a stale one would suspend the run again even though the user has finished.
    rt.suspend_code = 0;
    switch (code) {
        case kResumeSymbol: {
            const int used = ExecutorCalls.EntPickSymbol(m.Offset(m.sp), vm.wait[0], m.pc);
            const Step s = Waiting(rt);
            if (s != Step::kGo) return s;
            // Two more code bytes must be there before pc passes the opcode and its kind.
            if (used < 0 || used > m.hi - m.sp || m.code_size - m.pc < 2) {
                m.Fail(kErrStackOverrun);
                return Step::kFail;
            }
            m.sp += used;
            m.pc += 2;
            return Step::kGo;
        }
        case kResumeFile: {
            ExecutorCalls.EntPickFile(vm.wait_text, vm.wait_length);
            const Step s = Waiting(rt);
            if (s == Step::kWait) return s;
            return PushChosenFile(m) && s == Step::kGo ? Step::kGo : Step::kFail;
        }
        case kResumeLine: {
            ExecutorCalls.EntPickFromFile(vm.wait_text, vm.wait_length);
            const Step s = Waiting(rt);
            if (s != Step::kGo) return s;
            return PushLine(m) ? Step::kGo : Step::kFail;
        }
        case kResumeMembers:
            ExecutorCalls.EntPickSetMembers(static_cast<std::uint32_t>(vm.wait[0]), vm.wait[1]);
            return Waiting(rt);
        // The remaining suspend codes belong to the entry of values; its three operands were
        // popped in the first attempt and come from the wait words.
        default: {
            const std::int32_t v =
                ExecutorCalls.EntReadValues(vm.wait[0], vm.wait[1], vm.wait[2], 0);
            const Step s = Waiting(rt);
            if (s != Step::kGo) return s;
            return m.PushWord(v) ? Step::kGo : Step::kFail;
        }
    }
}

// Read text to read word (66-73): an element read through a reference.
bool ReadThrough(Machine& m, int op) {
    Runtime& rt = *m.rt;
    std::uint32_t n = 0;
    if (op == kOpReadText && !m.Byte(&n)) return false;
    // A reference is three words, pushed as storage, base and index, so they come off in the
    // opposite order. VariableReference and the symbol word opcode push them this way.
    std::int32_t index, base, storage;
    if (!m.PopWord(&index) || !m.PopWord(&base) || !m.PopWord(&storage)) return false;
    // A positive type is a text's length in bytes, the count byte times 4; the other kinds pass
    // their type constants.
    const std::int32_t type = op == kOpReadText   ? static_cast<std::int32_t>(n * 4)
                              : op == kOpReadReal ? kTypeSingle
                              : op == kOpReadName ? kTypeName
                                                  : kTypeInteger;
    // Tested after the three pops, so that a text of no words still takes its reference off the
    // stack before the empty text replaces it.
    if (op == kOpReadText && n == 0) return m.PushText("", 0);
    if (VarReadValues(storage, base, index, type) < 0) return false;
    if (op == kOpReadText)
        return m.PushText(StoredText(reinterpret_cast<const std::uint8_t*>(rt.accum_area), n * 4));
    if (op == kOpReadReal) return m.PushReal(CellReal(rt, rt.accum_area[0]));
    return m.PushWord(rt.accum_area[0]);
}

// Write text to write word (109-116): an element written through a
// reference.
bool WriteThrough(Machine& m, int op) {
    Runtime& rt = *m.rt;
    std::uint32_t n = 0;
    if (op == kOpWriteText && !m.Byte(&n)) return false;
    std::string_view t;
    std::int32_t word = 0;
    double real = 0;
    // The value lies above its reference and must come off first. The text's characters are still
    // on the stack afterwards, which is fine as nothing is pushed before they are copied.
    if (op == kOpWriteText   ? !m.PopText(&t)
        : op == kOpWriteReal ? !m.PopReal(&real)
                             : !m.PopWord(&word))
        return false;
    std::int32_t index, base, storage;
    if (!m.PopWord(&index) || !m.PopWord(&base) || !m.PopWord(&storage)) return false;
    std::int32_t type = op == kOpWriteReal   ? kTypeSingle
                        : op == kOpWriteName ? kTypeName
                                             : kTypeInteger;
    if (op == kOpWriteText) {
        if (n == 0) return true;
        if (n * 4 > sizeof rt.accum_area) return m.Fail(kErrBeyondArea);
        type = static_cast<std::int32_t>(n * 4);
        // The area is cleared first, so that a short text is padded with NULs and nothing of an
        // earlier value is written along: "AB" in one word goes out as A, B, 0, 0. A longer text
        // is cut at the field's end.
        std::memset(rt.accum_area, 0, n * 4);
        std::memcpy(rt.accum_area, t.data(), std::min<std::size_t>(t.size(), n * 4));
    } else {
        // Through RealCell, so that a pending missing-value code is stored in place of the number
        // and used up.
        rt.accum_area[0] = op == kOpWriteReal ? RealCell(rt, real) : word;
    }
    return VarWriteValues(storage, base, index, type) >= 0;
}

// Opcode 29: the reference of a variable, its data paged in.
bool VariableReference(Machine& m) {
    std::int32_t sym;
    if (!m.Word(&sym)) return false;
    const std::uint32_t rec = VarChainRecord(static_cast<std::uint32_t>(sym));
    if (rec == 0 || m.rt->error != 0) return m.Fail(kErrNoData);
    // A data address of 0 means that the data is not in memory. It has to be paged in before the
    // address is pushed, because the reads and writes that follow use that address as it stands.
    if (VarDataAddress(rec) == 0 && VarDiskOp(kDiskPageIn, rec) != 0) return false;
    return m.PushWord(VarStorage(rec)) && m.PushWord(VarDataAddress(rec)) && m.PushWord(0);
}

bool TextStores(Machine& m, int op) {
    Runtime& rt = *m.rt;
    std::uint32_t n;
    if (!m.Byte(&n)) return false;
    std::int32_t index;
    if (op == kOpValueText) {
        if (!m.PopWord(&index)) return false;
        // A count of 0 marks a text that is not held in the value area: the word there is the
        // arena address of a NUL-terminated text, and its length comes from the NUL.
        if (n == 0) {
            const std::uint8_t* w = m.ValueWords(index, 1);
            return w != nullptr && PushArenaText(m, le::Get32(w));
        }
        const std::uint8_t* p = m.ValueWords(index, n);
        return p != nullptr && m.PushText(StoredText(p, n * 4));
    }
    std::string_view t;  // kOpStoreText
    if (!m.PopText(&t) || !m.PopWord(&index)) return false;
    if (n == 0) {
        const std::uint8_t* w = m.ValueWords(index, 1);
        if (w == nullptr) return false;
        // Room for the characters and their NUL is asked for as one span, so a text that does not
        // fit in the arena is refused before a byte is written.
        std::uint8_t* to = rt.arena.At(le::Get32(w), static_cast<std::uint32_t>(t.size()) + 1);
        if (to == nullptr) return m.Fail(kErrBadAddress);
        std::memmove(to, t.data(), t.size());
        to[t.size()] = 0;
        return true;
    }
    std::uint8_t* p = m.ValueWords(index, n);
    if (p == nullptr) return false;
    // A fixed field of n words: the text is cut to fit and the rest filled with NULs, the form
    // StoredText reads back. Since the stack itself lies in the value area, the field and the
    // popped text may overlap, hence memmove.
    const std::size_t k = std::min<std::size_t>(t.size(), n * 4);
    std::memmove(p, t.data(), k);
    std::memset(p + k, 0, n * 4 - k);
    return true;
}

// The functions run unguarded and a result that does not exist shows as NaN, tested once at the
// end. Infinity is not NaN and is pushed as it is, as for an exp that overflows.
bool MathFunction(Machine& m, int op) {
    double x, r = 0;
    if (!m.PopReal(&x)) return false;
    switch (op) {
        case 79:
            r = std::fabs(x);
            break;
        case 80:
            // The logarithms turn away arguments up to the tolerance, not just those up to 0, so a
            // tiny positive x gives a domain error and not a huge negative number.
            r = x > kComparisonTolerance ? std::log(x) : std::nan("");
            break;
        case 81:
            r = x > kComparisonTolerance ? std::log10(x) : std::nan("");
            break;
        case 82:
            r = std::exp(x);
            break;
        case 83:
            r = std::floor(x);
            break;
        case 84:
            r = std::sqrt(x);
            break;
        case 85:
            r = std::cos(x);
            break;
        case 86:
            r = std::sin(x);
            break;
        case 87:
            r = std::tan(x);
            break;
        case 88:
            r = RtCotangent(x);
            break;
        case 89:
            r = std::atan(x);
            break;
        case 90:
            r = std::asin(x);
            break;
        case 91:
            r = std::acos(x);
            break;
        default:
            r = RoundHalfUp(x);
            break;  // 92
    }
    // MathDomain either sets the error and ends the expression or turns the result into 0 and lets
    // it go on: arcsine of 2 then pushes 0.0.
    if (std::isnan(r) && !MathDomain(&r)) return false;
    return m.PushReal(std::isnan(r) ? 0.0 : r);
}

bool Conversion(Machine& m, int op) {
    // A popped text stays in place until the next push, so each conversion finishes its result, in
    // a word, a real or a local buffer, before pushing it over the operand.
    Runtime& rt = *m.rt;
    std::string_view t;
    std::int32_t w;
    double v;
    char text[kNumberTextSize];
    switch (op) {
        case kOpTextToReal:
            return m.PopText(&t) && m.PushReal(RtTextToReal(t.data(), static_cast<int>(t.size())));
        case kOpTextToSymbol:
            return m.PopText(&t) && m.PushWord(static_cast<std::int32_t>(
                                        NameToSymbol(t.data(), static_cast<int>(t.size()))));
        case kOpTextToDate:
            return m.PopText(&t) && m.PushWord(TextToDate(t.data(), static_cast<int>(t.size())));
        case kOpTextToFlag:
            return m.PopText(&t) && m.PushWord(t.empty() ? 0 : 1);
        case kOpRealToText:
            return RealToText(m);
        case kOpRealToHundredths:
            // Rounded, not cut: 12.345 becomes 1235 when the product comes out at 1234.5, and
            // 19.99 becomes 1999 even if the product falls just short of it. ToInt limits what
            // exceeds 32 bits.
            return m.PopReal(&v) && m.PushWord(ToInt(RoundHalfUp(v * 100.0)));
        case kOpNearZero:
            return m.PopReal(&v) && m.PushWord(std::fabs(v) < kComparisonTolerance ? 1 : 0);
        case kOpNameToText: {
            char name[kPackedNameTextMax + 1];
            if (!m.PopWord(&w)) return false;
            const int n = DecodePackedName(name, static_cast<std::uint32_t>(w));
            return m.PushText(name, static_cast<std::size_t>(n));
        }
        case kOpNameToNumber:
            return m.PopWord(&w) && m.PushWord(PackedNameNumber(static_cast<std::uint32_t>(w)));
        case kOpDateToText: {
            if (!m.PopWord(&w)) return false;
            const int n = DateToText(w, text, rt.date_order);
            return m.PushText(text, static_cast<std::size_t>(n));
        }
        case kOpHundredthsToText: {
            if (!m.PopWord(&w)) return false;
            const int n = FormatNumber(text, w / 100.0);
            return m.PushText(text, static_cast<std::size_t>(n));
        }
        case kOpTrueOrFalse:
            return m.PopWord(&w) &&
                   m.PushText(w != 0 ? std::string_view("TRUE") : std::string_view("FALSE"));
        case kOpFlagTo20Or6:
            return m.PopWord(&w) && m.PushWord(w != 0 ? 20 : 6);
        case kOpHundredthsToReal:
            return m.PopWord(&w) && m.PushReal(w / 100.0);
        case kOpIntegerToText:
            return m.PopWord(&w) && m.PushText(std::string_view(IntToText(w)));
        default:  // kOpLength
            return m.PopText(&t) && m.PushWord(StrLen(t));
    }
}

bool FileTest(Machine& m, int op) {
    std::string_view t;
    if (!m.PopText(&t)) return false;
    // An empty name is answered with 0 before the name is resolved. A file that is missing or
    // cannot be deleted is likewise an answer for the program to test, not an error that ends the
    // expression.
    if (t.empty()) return m.PushWord(0);
    char name[kLineBytes + 1];
    const std::size_t n = std::min<std::size_t>(t.size(), kLineBytes);
    std::memcpy(name, t.data(), n);
    name[n] = 0;
    const char* path = CompilerCalls.LangResolveFileName(name);
    if (path == nullptr) return m.PushWord(0);
    if (op == kOpDeleteFile) return m.PushWord(std::remove(path) == 0 ? 1 : 0);
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        m.rt->io_status = 0;
        return m.PushWord(0);
    }
    std::fclose(f);
    return m.PushWord(1);
}

// Opcode 48: the second text against the top one over the top's length and
// its NUL (one blank counts as empty); the second reads as NULs past its end.
int CompareTexts(std::string_view a, std::string_view b) {
    if (IsBlankOrEmpty(b)) b = std::string_view();
    // Runs one position past b, where b reads as NUL: "ABC" against "AB" differs there by its C
    // and gives 1, and "AB" against "ABC" gives -1. Bytes are compared unsigned, so characters
    // from 128 up sort after ASCII.
    for (std::size_t i = 0; i <= b.size(); ++i) {
        const int x = i < a.size() ? static_cast<std::uint8_t>(a[i]) : 0;
        const int y = i < b.size() ? static_cast<std::uint8_t>(b[i]) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool SetOperation(Machine& m, int op) {
    Runtime& rt = *m.rt;
    VmState& vm = rt.vm;
    std::int32_t w;
    double a, b;
    switch (op) {
        case kOpSetCurrent:
            if (!m.PopWord(&w)) return false;
            vm.current_set = static_cast<std::uint32_t>(w);
            // The set is made current before its members are set up, so that the add and empty
            // opcodes that follow find it in vm.current_set.
            SetInitMembers(vm.current_set);
            return rt.error == 0;
        case kOpSetEmpty: {
            const std::int32_t list = SetMemberList(vm.current_set);
            if (list > 0) SetSymWord(static_cast<std::uint32_t>(list), 0, 0);
            return rt.error == 0;
        }
        case kOpSetAdd:
            if (!m.PopReal(&a)) return false;
            SetAddMember(vm.current_set, a);
            // A member that cannot be added undoes the whole set. The error is taken away while
            // the members are set up again, so that this does not run with an error pending, and
            // then put back so that the expression still fails with it.
            if (rt.error != 0) {
                const int error = rt.error;
                rt.error = 0;
                SetInitMembers(vm.current_set);
                rt.error = error;
            }
            return rt.error == 0;
        default: {  // kOpSetAddRange
            if (!m.PopReal(&b) || !m.PopReal(&a)) return false;
            // Steps from a toward b and stops before passing it: 3 to 1 adds 3, 2 and 1, while 1
            // to 2.5 adds 1 and 2.
            const double step = a <= b ? 1.0 : -1.0;
            // A step lost to the reals' precision would never reach b.
            for (double x = a; rt.error == 0 && (step > 0 ? x <= b : x >= b) && x + step != x;
                 x += step)
                SetAddMember(vm.current_set, x);
            return rt.error == 0;
        }
    }
}

// Member of: 1 when one of the code words equals the symbol's word 2.
bool Membership(Machine& m) {
    std::int32_t sym, w;
    std::uint32_t c;
    if (!m.Word(&sym) || !m.Byte(&c)) return false;
    const std::int32_t value = SymWord(static_cast<std::uint32_t>(sym), 2);
    int found = 0;
    // The count byte is one less than the number of words, so a count of 0 still has one. The loop
    // reads on after a match, because pc must end behind the last word for the next opcode to be
    // found.
    for (std::uint32_t i = 0; i <= c; ++i) {
        if (!m.Word(&w)) return false;
        if (w == value) found = 1;
    }
    return m.PushWord(found);
}

// A size in 4096-byte units replaces the setting when positive; one beyond
// 32 bits stays too large for any context.
void SetSizeUnits(std::int32_t units, std::uint32_t* bytes) {
    // The product is taken in 64 bits and capped: 2 units give 8192 bytes, while 2000000 units
    // would be 8192000000 and become 0xFFFFFFFF instead of a small wrapped size.
    if (units <= 0) return;
    *bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{static_cast<std::uint32_t>(units)} * 4096, 0xFFFFFFFFu));
}

bool SessionAndScreens(Machine& m, int op) {
    Runtime& rt = *m.rt;
    std::string_view t;
    std::int32_t a = 0, b = 0, c = 0, d = 0;
    char text[kLineBytes + 1];
    // The services get a buffer of their own, because a text on the stack could be overwritten
    // while they run. Texts are cut at kLineBytes, and the returned length is that of the cut
    // text.
    auto copy = [&](std::string_view s) {
        const std::size_t n = std::min<std::size_t>(s.size(), kLineBytes);
        std::memcpy(text, s.data(), n);
        text[n] = 0;
        return static_cast<int>(n);
    };
    // Another session current after a start or a delivery (one that kept its
    // command screen) ends the expression: its rest is never run against
    // that session's tables.
    SessionRecord* const caller = SessCurrent();
    switch (op) {
        case kOpStartSession: {
            // The three sizes lie on top, symbols first, then the command-screen word and deepest
            // the session's name.
            if (!m.PopWord(&c) || !m.PopWord(&b) || !m.PopWord(&a) || !m.PopWord(&d) ||
                !m.PopText(&t))
                return false;
            // The present sizes are read first, so that a size of 0 or less keeps its setting when
            // they are written back together.
            SessAreaSizes sizes = SessGetAreaSizes();
            SetSizeUnits(a, &sizes.value_bytes);
            SetSizeUnits(b, &sizes.code_bytes);
            SetSizeUnits(c, &sizes.symbol_bytes);
            SessSetAreaSizes(sizes);
            // The name is packed as a name, not read as one: the I/O status
            // stays the program's.
            const std::int32_t io_status = rt.io_status;
            const std::uint32_t name = NameToSymbol(t.data(), static_cast<int>(t.size()));
            rt.io_status = io_status;
            SessStart(name, d != 0);
            // When another session is current this returns false without an error being set.
            // SlowOp makes it kFail, and the error exit then moves the statement pointer past the
            // expression.
            return rt.error == 0 && SessCurrent() == caller;
        }
        case kOpSendKeys: {
            if (!m.PopText(&t) || !m.PopWord(&a)) return false;
            const int n = copy(t);
            SessSendKeys(a, text, n);
            return rt.error == 0 && SessCurrent() == caller;
        }
        case kOpOpenScreen: {
            if (!m.PopWord(&a)) return false;
            int width = 0, height = 0;
            InterfaceCalls.ScrOpen(static_cast<std::uint32_t>(a), InterfaceCalls.ScrCurrentObject(),
                                   &width, &height);
            return rt.error == 0;
        }
        case kOpCloseScreen:
            InterfaceCalls.ScrCloseCurrent();
            return rt.error == 0;
        case kOpDesignScreens:
            InterfaceCalls.OpenDesignScreens();
            return rt.error == 0;
        case kOpRebuildPatched: {
            // This service reads its operands from the stack itself and returns the bytes it used;
            // they are checked before sp moves over them.
            const int used = InterfaceCalls.ScrRebuildPatched(m.Offset(m.sp));
            if (used < 0 || used > m.hi - m.sp) return m.Fail(kErrStackOverrun);
            m.sp += used;
            return rt.error == 0;
        }
        case kOpSlotSymbolWord3: {
            if (!m.PopWord(&b) || !m.PopWord(&a)) return false;
            int slot = 0;
            std::uint32_t sym = 0;
            const bool found = SegSymbolRecord(static_cast<std::uint32_t>(a),
                                               static_cast<std::uint32_t>(b), &slot, &sym);
            // A pair that names no symbol pushes 0, not an error; an error raised while reading
            // the word still ends the expression.
            return m.PushWord(found ? SegSymbolWord(slot, sym, 3) : 0) && rt.error == 0;
        }
        case kOpEntryLink: {
            std::uint32_t kind;
            if (!m.Byte(&kind) || !m.PopWord(&a)) return false;
            const auto handle = static_cast<std::uint32_t>(a);
            if (kind == 13) return m.PushWord(a);
            // Kinds and selectors are separate numberings that share values: kind 17 selects 14,
            // while kind 14 selects 26. Kind 13 was answered above with the handle itself, and the
            // kinds not named here select 20.
            const int selector = kind == 17 ? 14 : kind == 14 ? 26 : kind == 8 ? 15 : 20;
            return m.PushWord(static_cast<std::int32_t>(SegEntryLink(handle, selector))) &&
                   rt.error == 0;
        }
        case kOpEmitSegment: {
            if (!m.PopWord(&a) || !m.PopText(&t)) return false;
            const int n = copy(t);
            CompilerCalls.EmitInterfaceSource(text, n, static_cast<std::uint32_t>(a));
            return rt.error == 0;
        }
        case kOpEmitProcedure:
        case kOpEmitObject:
            if (!m.PopWord(&b) || !m.PopWord(&a)) return false;
            CompilerCalls.EmitObjectSource(static_cast<std::uint32_t>(a), b,
                                           op == kOpEmitProcedure ? 2 : 1);
            return rt.error == 0;
        case kOpDumpWords:
            if (!m.PopWord(&d) || !m.PopWord(&c) || !m.PopWord(&b) || !m.PopWord(&a)) return false;
            CompilerCalls.CpDumpWords(a, b, c, static_cast<std::uint32_t>(d));
            return rt.error == 0;
        case kOpShowUsage:
            CompilerCalls.WsShowUsage();
            return rt.error == 0;
        case kOpOpenDefinedFile:
            if (!m.PopText(&t) || !m.PopWord(&b) || !m.PopWord(&a)) return false;
            ToLine(rt, t);
            ExecutorCalls.JobOpenDefinedFile(a, static_cast<std::uint32_t>(b));
            return rt.error == 0;
        default: {  // kOpElementIndex
            if (!m.PopWord(&a) || !m.PopText(&t)) return false;
            ToLine(rt, t);
            const int index = CompilerCalls.CmpSetElementIndex(static_cast<std::uint32_t>(a), 0);
            // Whatever went wrong in the lookup is reported as the text not being an element. The
            // first error is cleared so that this one takes its place.
            if (rt.error != 0) {
                rt.error = 0;
                RtSetError(kErrNotElement);
                return false;
            }
            return m.PushWord(index);
        }
    }
}

// Every opcode that VmRun's loop does not run itself. kWait: the operation
// waits for the user.
Step SlowOp(Machine& m, int op, std::uint32_t op_at) {
    Runtime& rt = *m.rt;
    std::int32_t a = 0, b = 0;
    double x = 0, y = 0;
    std::string_view s, t;
    bool ok = true;
    switch (op) {
        case 0:
        case 5:
        case 8:
        case 171:
        case 173:
        case 177:
        case 178:
        case 180:
        case 181:
        case 182:
        case 183:
        case 184:
        case 214:
            // These opcodes take no operand and leave the stack alone; the loop goes on with the
            // byte after them.
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 10:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 20:
        case 21:
        case 22:
        case 145:
        case 157:
        case 226:
            ok = Conversion(m, op);
            break;
        case 7:
        case 9:
        case 52:
            // Turns a word into a truth value of exactly 0 or 1.
            ok = m.PopWord(&a) && m.PushWord(a != 0 ? 1 : 0);
            break;
        case 30:
        case 47:
            ok = m.PopWord(&a) && m.PushWord(a == 0 ? 1 : 0);
            break;
        case 31:
        case 32:
            ok = m.PopWord(&a) && m.PushWord(Wrap(-static_cast<std::int64_t>(a)));
            break;
        case kOpNegateReal:
            ok = m.PopReal(&x) && m.PushReal(-x);
            break;
        case kOpPower:
            ok = m.PopReal(&y) && m.PopReal(&x) && m.PushReal(VmPower(x, y)) && rt.error == 0;
            break;
        case kOpAnd:
        case kOpOr:
            // Bitwise, not logical: 2 and 1 gives 0. Truth values must therefore be 0 or 1
            // beforehand, as the opcodes above make them.
            ok = m.PopWord(&b) && m.PopWord(&a) && m.PushWord(op == kOpAnd ? (a & b) : (a | b));
            break;
        case kOpRealsEqual:
            // An exact comparison with a real as its result, whereas op_compare_reals allows the
            // tolerance and leaves a word.
            ok = m.PopReal(&y) && m.PopReal(&x) && m.PushReal(x == y ? 1.0 : 0.0);
            break;
        case kOpCompareTexts:
            ok = m.PopText(&t) && m.PopText(&s) && m.PushWord(CompareTexts(s, t));
            break;
        case kOpTextsEqual:
            ok = m.PopText(&t) && m.PopText(&s) &&
                 m.PushWord((IsBlankOrEmpty(s) && IsBlankOrEmpty(t)) || s == t ? 1 : 0);
            break;
        case kOpSmaller:
        case kOpLarger:
            ok = m.PopReal(&y) && m.PopReal(&x) &&
                 m.PushReal(op == kOpSmaller ? std::min(x, y) : std::max(x, y));
            break;
        case 79:
        case 80:
        case 81:
        case 82:
        case 83:
        case 84:
        case 85:
        case 86:
        case 87:
        case 88:
        case 89:
        case 90:
        case 91:
        case 92:
            ok = MathFunction(m, op);
            break;
        case kOpInterpolate: {
            if (!m.Word(&a)) return Step::kFail;
            std::int32_t xs, ys;
            ok = m.PopWord(&ys) && m.PopWord(&xs) && m.PopReal(&x) &&
                 m.PushReal(VarInterpolate(x, static_cast<std::uint32_t>(xs),
                                           static_cast<std::uint32_t>(ys)));
            break;
        }
        case kOpRandom: {
            std::uint32_t n;
            if (!m.Byte(&n)) return Step::kFail;
            // Room for the count byte's largest value, 255. The arguments come off last first and
            // are stored from the end, so args[0] is the first one pushed.
            double args[256];
            for (std::uint32_t i = n; ok && i > 0; --i)
                ok = m.PopReal(&args[i - 1]);
            ok = ok && m.PushReal(RtRandom(args, static_cast<int>(n)));
            break;
        }
        case kOpLoopWord5:
        case kOpLoopWord6: {
            const std::int32_t r = rt.current_record;
            std::int32_t v = 0;
            // The loop's word is read only while the current record's word 0 is 29 and its word 3
            // is not positive; in other cases, and without a current record, the opcode pushes 0.
            if (r > 0 && CodeWord(static_cast<std::uint32_t>(r)) == 29 &&
                CodeWord(static_cast<std::uint32_t>(r) + 3) <= 0)
                v = CodeWord(static_cast<std::uint32_t>(r) + (op == kOpLoopWord5 ? 5 : 6));
            ok = m.PushWord(v);
            break;
        }
        case kOpVariable:
            ok = VariableReference(m);
            break;
        case kOpSymbolWord:
            // Pushes a reference into the symbol table in the order ReadThrough and WriteThrough
            // take it apart: storage, base 0, and the word's index on top.
            ok = m.Word(&a) && m.PushWord(kStorageSymbolTable) && m.PushWord(0) && m.PushWord(a);
            break;
        case kOpValueText:
        case kOpStoreText:
            ok = TextStores(m, op);
            break;
        case 66:
        case 67:
        case 68:
        case 69:
        case 70:
        case 71:
        case 72:
        case 73:
            ok = ReadThrough(m, op);
            break;
        case 109:
        case 110:
        case 111:
        case 112:
        case 113:
        case 114:
        case 115:
        case 116:
            ok = WriteThrough(m, op);
            break;
        case 151:
        case 174: {
            if (!m.PopWord(&a)) return Step::kFail;
            // An offset of 0 means that the index lies outside the value area. The sign is tested
            // as well, because the conversion to unsigned turns a negative index into a large one.
            const std::uint32_t at = rt.values.Offset(static_cast<std::uint32_t>(a));
            ok = a >= 0 && at != 0 ? m.PushWord(static_cast<std::int32_t>(at))
                                   : m.Fail(kErrBadAddress);
            break;
        }
        case 176: {
            // A text variable's address for an engine, its room noted.
            std::uint32_t words;
            if (!m.Byte(&words) || !m.PopWord(&a)) return Step::kFail;
            const std::uint32_t at = rt.values.Offset(static_cast<std::uint32_t>(a), words);
            if (a < 0 || at == 0) {
                ok = m.Fail(kErrBadAddress);
                break;
            }
            TextRooms& noted = rt.vm.noted;
            // When the list is full the oldest note makes way and the others move down one place,
            // so the latest kTextRoomsMax rooms remain. The room is noted in bytes, 4 for each
            // word.
            if (noted.count == kTextRoomsMax) {
                std::copy(noted.rooms + 1, noted.rooms + kTextRoomsMax, noted.rooms);
                --noted.count;
            }
            noted.rooms[noted.count++] = {at, words * 4};
            ok = m.PushWord(static_cast<std::int32_t>(at));
            break;
        }
        case kOpImageText: {
            std::uint32_t lo8, hi8;
            if (!m.Byte(&lo8) || !m.Byte(&hi8)) return Step::kFail;
            // The two bytes are the low and the high half of a signed offset, so texts on both
            // sides of image_texts can be reached: 0xFE and 0xFF are -2. The sign must be extended
            // before the addition, or -2 would count as 65534.
            const auto offset = static_cast<std::int16_t>(lo8 | (hi8 << 8));
            const std::uint32_t at =
                rt.vm.image_texts + static_cast<std::uint32_t>(static_cast<std::int32_t>(offset));
            ok = rt.vm.image_texts != 0 && rt.arena.Contains(at, 1)
                     ? m.PushWord(static_cast<std::int32_t>(at))
                     : m.Fail(kErrBadAddress);
            break;
        }
        case kOpSymbolWord1:
            ok = m.Word(&a) && m.PushWord(SymWord(static_cast<std::uint32_t>(a), 1));
            break;
        case 98:
        case 166:
            if (!m.Word(&a)) return Step::kFail;
            // No symbol counts as 1. Otherwise word 3 of the symbol names another one, whose word
            // 1 is the result.
            ok = m.PushWord(a <= 0 ? 1
                                   : SymWord(static_cast<std::uint32_t>(
                                                 SymWord(static_cast<std::uint32_t>(a), 3)),
                                             1));
            break;
        case kOpForEach:
            ok = OpenFrame(m);
            break;
        case kOpCheckSubscripts:
            if (!m.Word(&a)) return Step::kFail;
            // The subscripts stay on the stack, since the opcodes after this one use them; the
            // check gets their address and reports through rt.error, tested at the end.
            VmSubscriptCheck(static_cast<std::uint32_t>(a), m.Offset(m.sp));
            break;
        case kOpMemberOf:
            ok = Membership(m);
            break;
        case kOpSetCurrent:
        case kOpSetEmpty:
        case kOpSetAdd:
        case kOpSetAddRange:
            ok = SetOperation(m, op);
            break;
        case kOpIntegerToAccumulator:
            if ((ok = m.PopWord(&a))) SetAccumReal(a);
            break;
        case kOpPopReal:
            if ((ok = m.PopReal(&x))) SetAccumReal(x);
            break;
        case kOpSetStatementFlag:
            rt.vm.statement_flag = 1;
            break;
        case kOpNulsFrom: {
            if (!m.Word(&a) || !m.PopText(&t)) return Step::kFail;
            // The start is limited to 0 up to the text's length, so memset gets no negative size.
            // From 2 on, "ABCDE" becomes A, B and three NULs, with its length word still 5.
            const std::size_t from =
                std::min<std::size_t>(static_cast<std::size_t>(std::max(a, 0)), t.size());
            m.sp -= t.size() + 5;  // the text stays where it was
            std::memset(m.sp + 4 + from, 0, t.size() - from);
            break;
        }
        case kOpDiscardText:
            ok = m.PopText(&t);
            break;
        case kOpFileExists:
        case kOpDeleteFile:
            ok = FileTest(m, op);
            break;
        case kOpRecordRatio:
            ok = m.Word(&a) && m.PushReal(VarRecordCount(static_cast<std::uint32_t>(a)));
            break;
        case kOpRelease:
            if (!m.Word(&a)) return Step::kFail;
            VarDiskOp(kDiskRelease, static_cast<std::uint32_t>(a));
            break;
        case kOpReleaseAll:
            VarDiskOp(kDiskRelease, 0);
            break;
        case kOpFileNamePart:
        case kOpDirectoryPart:
        case kOpExtensionPart:
            ok = PathPart(m, op);
            break;
        case kOpParsePicture: {
            char out[kMaxPictureLength];
            if (!m.PopText(&t) || !m.PopText(&s)) return Step::kFail;
            // Copied because the function takes a NUL-terminated string. The result is built in
            // out, so the text in s, still on the stack, stays readable until PushText.
            const std::string picture(t);
            const int n = ParsePicture(out, sizeof out, 0, s.data(), static_cast<int>(s.size()),
                                       picture.c_str());
            ok = m.PushText(out, static_cast<std::size_t>(n));
            break;
        }
        case kOpFormatPicture: {
            char out[kMaxPictureLength];
            if (!m.PopText(&t) || !m.PopReal(&x)) return Step::kFail;
            const std::string picture(t);
            const int n = FormatPicture(x, picture.c_str(), out, sizeof out, rt.fmt.digits);
            ok = m.PushText(out, static_cast<std::size_t>(n));
            break;
        }
        case 215:
        case 216:
        case 217:
        case 218:
        case 219:
        case 220:
        case 221:
        case 222:
        case 223:
        case 224:
            ok = StringBuiltin(m, op);
            break;
        case kOpResetState:
        case kOpSetState:
            ok = StateWord(m, op);
            break;
        case kOpOpenDefinedFile:
        case kOpDumpWords:
        case kOpShowUsage:
        case kOpEmitSegment:
        case kOpStartSession:
        case kOpSendKeys:
        case kOpOpenScreen:
        case kOpElementIndex:
        case kOpCloseScreen:
        case kOpSlotSymbolWord3:
        case kOpDesignScreens:
        case kOpEmitProcedure:
        case kOpEntryLink:
        case kOpEmitObject:
        case kOpRebuildPatched:
            ok = SessionAndScreens(m, op);
            break;
        case kOpChooseMembers:
        case kOpChooseSymbol:
        case kOpEnterValues:
        case kOpChooseFile:
        case kOpChooseLine:
            return Interactive(m, op, op_at);
        case kOpSymbolNumber:
            if (!m.Word(&a) || !m.PopWord(&b)) return Step::kFail;
            // The popped word is dropped and the code word takes its place, so the stack keeps its
            // depth.
            ok = m.PushWord(a);
            break;
        case kOpReturn:
            break;  // handled by the loop
        default: {
            if (!IsEngineOpcode(op)) {
                m.Fail(kErrBadOpcode);
                return Step::kFail;
            }
            std::uint32_t sub;
            if (!m.Byte(&sub)) return Step::kFail;
            // An engine takes its operands from the stack and leaves its results there itself; it
            // is given the stack pointer as an arena offset and returns the new one, accepted only
            // if it lies within this run's stack.
            const std::uint32_t before = m.Offset(m.sp);
            const std::uint32_t after = EngineCall(op, static_cast<std::uint8_t>(sub), before);
            if (!m.OnStack(after)) {
                m.Fail(kErrStackOverrun);
                return Step::kFail;
            }
            m.sp = m.Pointer(after);
            break;
        }
    }
    return ok && rt.error == 0 ? Step::kGo : Step::kFail;
}

// Leaves the expression at `pc` (stored as the statement pointer: the word
// after it); frames left open give back the odometer they hid.
std::uint32_t Leave(const Machine& m, const std::uint8_t* sp, std::uint32_t pc, bool store) {
    Runtime& rt = *m.rt;
    if (rt.vm.frame_depth > 0) {
        // frames[0] is the odometer that was current before the outermost loop opened, so an
        // expression that ends two loops deep restores that one and drops those in between.
        rt.odometer = rt.vm.frames[0];
        rt.vm.frame_depth = 0;
    }
    // Statements start on word boundaries, so the byte position is rounded up: pc 41 to 44 gives
    // word 11, and 40 gives word 10.
    if (store) rt.statement_pointer = static_cast<std::int32_t>((pc + 3) / 4);
    rt.suspend_code = 0;
    return m.Offset(sp);
}

}  // namespace

double VmPower(double x, double y) {
    double r = 0.0;
    if (x > 0) return std::pow(x, y);
    // A negative base has a real power only for a whole exponent. It is taken of the positive base
    // and the sign put back for odd exponents: -2 to the 3 is -8, -2 to the 2 is 4.
    if (x < 0 && y == std::floor(y)) {
        r = std::pow(-x, y);
        return std::fmod(y, 2.0) != 0.0 ? -r : r;
    }
    if (x == 0 && y > 0) return 0.0;
    // What remains has no value: a negative base with a fractional exponent, and 0 to the power 0
    // or a negative one. r becomes 0, with an error if the option asks for it.
    MathDomain(&r);
    return r;
}

void VmSubscriptCheck(std::uint32_t symbol, std::uint32_t subscripts) {
    Runtime& rt = Rt();
    std::uint32_t rec = symbol;
    // Without data of its own the symbol's chain record is looked up, and its data paged in if
    // need be. The dimensions below are still those of the symbol itself.
    if (VarSize(symbol) == 0 || VarDataAddress(symbol) == 0) {
        rec = VarChainRecord(symbol);
        if (rec == 0) {
            RtSetError(kErrNoData);
            return;
        }
        if (VarDataAddress(rec) == 0 && VarDiskOp(kDiskPageIn, rec) != 0) return;
    }
    const int n = std::clamp(VarDims(symbol), 0, kMaxOdometerDims);
    bool bad = false;
    for (int i = 1; i <= n; ++i) {
        const std::int32_t entry = VarDimension(symbol, i - 1);
        const std::int64_t size = DimensionElements(entry);
        std::uint32_t word;
        // The last subscript was pushed last and lies at the address given, the first one deepest:
        // with three dimensions subscript 1 is 8 bytes up and subscript 3 at 0. A word that would
        // reach past stack_end is not a subscript of this run.
        if (!rt.arena.Get32(subscripts + 4 * static_cast<std::uint32_t>(n - i), &word) ||
            subscripts + 4 * static_cast<std::uint32_t>(n - i) + 4 > rt.stack_end) {
            RtSetError(kErrStackOverrun);
            return;
        }
        const auto sub = static_cast<std::int32_t>(word);
        // Subscripts count from 1. The loop goes on after one that is out of range, so that a
        // single run lists each bad subscript on a line of its own; the error is set once, after
        // the loop.
        if (sub >= 1 && sub <= size) continue;
        OutAppendText("Subscript number", 16, 0);
        OutFieldValue(i, 0, -1);
        OutAppendText(" for variable", 13, 0);
        OutFieldValue(SymName(symbol), 0, -2);
        OutAppendText(" with value", 11, 0);
        OutFieldValue(sub, 0, -1);
        OutAppendText(" is out of range.", 17, 0);
        OutEmitLine();
        bad = true;
    }
    if (bad) RtSetError(kErrSubscriptRange);
}

// GCC would merge the dispatch jumps that end the operations into a few
// shared ones, each then harder to predict.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-crossjumping")))
#endif
static std::uint32_t
Interpret(std::uint32_t fresh_base) {
    // Runs one expression from the statement pointer, or goes on with a suspended one, and returns
    // the stack pointer as an arena offset, where the caller finds the result. A return of 0 means
    // that the run could not start.
    Runtime& rt = Rt();
    VmState& vm = rt.vm;
    const bool resume = rt.suspend_code != 0;
    if (!resume) {
        // A suspended run keeps these words, since its operands, open loops and pending code must
        // still be there when it goes on; fresh_base counts only for a new run.
        vm.stack_base = fresh_base;
        vm.frame_depth = 0;
        vm.pending_missing = 0;
        vm.work = 0;
    }
    Machine m{};
    m.rt = &rt;
    m.value_words = rt.values.capacity;
    m.values = rt.arena.At(rt.values.base, rt.values.capacity * 4);
    m.code_size = rt.code.capacity * 4;
    m.code = rt.code.capacity != 0 ? rt.arena.At(rt.code.base, m.code_size) : nullptr;
    // The stack is part of the value area, so the base and the stack's words must fit within its
    // capacity. The sum is taken in 64 bits so that a large base cannot wrap round and pass.
    if (m.values == nullptr || m.code == nullptr ||
        static_cast<std::uint64_t>(vm.stack_base) + kStackWords > rt.values.capacity) {
        RtSetError(kErrStackOverrun);
        rt.suspend_code = 0;
        return 0;
    }
    m.lo = m.values + vm.stack_base * 4;
    m.hi = m.lo + kVmStackBytes;
    // Set for this run so that VmSubscriptCheck, which gets only an address, knows where the stack
    // ends.
    rt.stack_end = m.Offset(m.hi);
    if (resume) {
        // The saved positions are checked against the present areas before they become a pointer
        // and a code position again.
        if (!m.OnStack(vm.saved_sp) || vm.saved_pc > m.code_size) {
            RtSetError(kErrStackOverrun);
            rt.suspend_code = 0;
            return 0;
        }
        m.sp = m.Pointer(vm.saved_sp);
        m.pc = vm.saved_pc;
    } else {
        if (rt.statement_pointer < 0 ||
            static_cast<std::uint32_t>(rt.statement_pointer) >= rt.code.capacity) {
            RtSetError(kErrBadAddress);
            return 0;
        }
        m.sp = m.hi;
        // The statement's first word is not code: with statement pointer 10 the first opcode is
        // the byte at 44. The check above keeps pc within the code, at its end at most.
        m.pc = (static_cast<std::uint32_t>(rt.statement_pointer) + 1) * 4;
    }

    // The loop's own copies; the slow path gets them through the Machine and
    // gives them back.
    std::uint8_t* sp = m.sp;
    std::uint32_t pc = m.pc;
    std::uint8_t* const lo = m.lo;
    std::uint8_t* const hi = m.hi;
    const std::uint8_t* const code = m.code;
    const std::uint32_t size = m.code_size;
    std::uint8_t* const values = m.values;
    const std::uint32_t value_words = m.value_words;
    Step step = Step::kGo;
    std::uint32_t op_at = pc;
    std::int32_t a, b;
    double x, y;
    int op = 0;

#define VM_POP(n) \
    if (hi - sp < (n)) goto overrun
#define VM_ROOM(n) \
    if (sp - lo < (n)) goto overrun
#define VM_CODE(n) \
    if (size - pc < (n)) goto bad_code
#define VM_WORD_AT(p) le::GetS32(p)
#define VM_PUT_WORD(p, v) PutWord((p), static_cast<std::uint32_t>(v))

    // The operation that waited is finished before the next opcode is fetched. It may wait again,
    // and is then saved anew, or fail and skip the rest of the expression.
    if (resume) {
        step = Resume(m);
        sp = m.sp;
        pc = m.pc;
        if (step == Step::kWait) goto wait;
        if (step == Step::kFail) goto error_exit;
    }

    // clang-format off
    static void* const kDispatch[256] = {
        &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&op_integer_to_real, &&slow,  // 0
        &&slow, &&slow, &&slow, &&op_real_to_integer, &&op_real_to_integer, &&op_real_to_integer, &&slow, &&slow,  // 8
        &&slow, &&slow, &&slow, &&op_integer_to_real, &&slow, &&slow, &&slow, &&slow,  // 16
        &&slow, &&op_push_word, &&op_push_word, &&op_push_single, &&op_push_text, &&slow, &&slow, &&slow,  // 24
        &&slow, &&slow, &&slow, &&op_multiply_integers, &&op_multiply_integers, &&op_multiply_reals, &&op_divide_reals, &&op_add_integers,  // 32
        &&op_add_integers, &&op_add_reals, &&op_subtract_integers, &&op_subtract_integers, &&op_subtract_reals, &&slow, &&slow, &&slow,  // 40
        &&slow, &&op_compare_integers, &&op_subtract_integers, &&op_compare_reals, &&slow, &&op_integer_test, &&op_integer_test, &&op_integer_test,  // 48
        &&op_integer_test, &&slow, &&slow, &&op_value_word, &&op_value_word, &&op_value_real, &&op_value_word, &&op_value_word,  // 56
        &&op_value_word, &&op_value_word, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow,  // 64
        &&slow, &&slow, &&op_push_constant, &&op_push_constant, &&op_push_constant, &&slow, &&slow, &&slow,  // 72
        &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow,  // 80
        &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow,  // 88
        &&slow, &&op_subscript, &&slow, &&op_next, &&slow, &&slow, &&op_store_word, &&op_store_word,  // 96
        &&op_store_real, &&op_store_word, &&op_store_word, &&op_store_word, &&op_store_word, &&slow, &&slow, &&slow,  // 104
        &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow,  // 112
        &&op_end, &&slow, &&slow, &&op_concatenate, &&slow, &&slow, &&slow, &&slow,  // 120
        &&slow, &&slow, &&slow, &&slow, &&op_push_constant, &&slow, &&slow, &&slow,  // 128
        &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&op_element_position,  // 136
        &&op_element_position, &&slow, &&slow, &&slow, &&slow, &&slow, &&op_element_position, &&slow,  // 144
        &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow,  // 152
        &&slow, &&slow, &&op_push_half, &&op_push_word, &&op_push_word, &&op_add_reals, &&slow, &&op_subscript,  // 160
        &&op_element_position, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow,  // 168
        &&slow, &&slow, &&slow, &&op_return_sp, &&slow, &&slow, &&slow, &&slow,  // 176
        &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow,  // 184
        &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow,  // 192
        &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow,  // 200
        &&slow, &&slow, &&bad_opcode, &&slow, &&slow, &&slow, &&slow, &&slow,  // 208
        &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow,  // 216
        &&slow, &&slow, &&slow, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode,  // 224
        &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode,  // 232
        &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode,  // 240
        &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode,  // 248
    };
    // clang-format on

    // Each operation ends by fetching and jumping to the next: one indirect
    // jump per opcode, from a place of its own.
#define VM_NEXT()                      \
    do {                               \
        if (pc >= size) goto bad_code; \
        op_at = pc;                    \
        op = code[pc++];               \
        goto* kDispatch[op];           \
    } while (0)

    VM_NEXT();

    // An operation steps past its code operands before it can fail, so that
    // the error exit starts at the next opcode.
op_push_word:
    VM_CODE(4);
    pc += 4;
    VM_ROOM(4);
    sp -= 4;
    std::memcpy(sp, code + pc - 4, 4);
    VM_NEXT();
op_push_half:
    VM_CODE(4);
    pc += 4;
    VM_ROOM(4);
    sp -= 4;
    // The operand fills a whole word of code but only its low 16 bits count, and they are
    // sign-extended: 0xFFFF pushes -1.
    VM_PUT_WORD(sp, static_cast<std::int16_t>(le::Get16(code + pc - 4)));
    VM_NEXT();
op_push_single : {
    VM_CODE(4);
    pc += 4;
    VM_ROOM(8);
    float f;
    std::memcpy(&f, code + pc - 4, 4);
    x = f;
    sp -= 8;
    std::memcpy(sp, &x, 8);
    VM_NEXT();
}
op_push_text : {
    VM_CODE(1);
    const std::uint32_t n = code[pc];
    // The count byte is read first, then the check is repeated for the count and its characters
    // together, before pc moves over them.
    VM_CODE(1 + n);
    pc += 1 + n;
    VM_ROOM(static_cast<std::ptrdiff_t>(n) + 5);
    sp -= n + 5;
    VM_PUT_WORD(sp, n);
    std::memcpy(sp + 4, code + pc - n, n);
    sp[4 + n] = 0;
    VM_NEXT();
}
op_push_constant:
    VM_ROOM(8);
    // The opcodes for four constants share this operation; the one not named here pushes 1e300.
    x = op == kOpPush0 ? 0.0 : op == kOpPush1 ? 1.0 : op == kOpPushMinus1e300 ? -1e300 : 1e300;
    sp -= 8;
    std::memcpy(sp, &x, 8);
    VM_NEXT();
op_integer_to_real:
    VM_POP(4);
    // The real replaces the word, so just 4 more bytes are needed. x holds the value before sp
    // moves.
    VM_ROOM(4);
    x = VM_WORD_AT(sp);
    sp -= 4;
    std::memcpy(sp, &x, 8);
    VM_NEXT();
op_real_to_integer:
    VM_POP(8);
    std::memcpy(&x, sp, 8);
    sp += 4;
    VM_PUT_WORD(sp, ToInt(x));
    VM_NEXT();
op_add_integers:
    VM_POP(8);
    // Added as unsigned words, so an overflow wraps round as defined: 2147483647 plus 1 gives
    // -2147483648. Signed addition would be undefined there. Subtraction and multiplication below
    // work the same way.
    VM_PUT_WORD(sp + 4, le::Get32(sp + 4) + le::Get32(sp));
    sp += 4;
    VM_NEXT();
op_subtract_integers:
    VM_POP(8);
    VM_PUT_WORD(sp + 4, le::Get32(sp + 4) - le::Get32(sp));
    sp += 4;
    VM_NEXT();
op_multiply_integers:
    VM_POP(8);
    VM_PUT_WORD(sp + 4, le::Get32(sp + 4) * le::Get32(sp));
    sp += 4;
    VM_NEXT();
op_compare_integers:
    VM_POP(8);
    a = VM_WORD_AT(sp + 4);
    b = VM_WORD_AT(sp);
    sp += 4;
    VM_PUT_WORD(sp, a < b ? -1 : a > b ? 1 : 0);
    VM_NEXT();
op_integer_test:
    VM_POP(4);
    a = VM_WORD_AT(sp);
    VM_PUT_WORD(sp, op == kOpAbove0      ? a > 0
                    : op == kOpNotBelow0 ? a >= 0
                    : op == kOpNotAbove0 ? a <= 0
                                         : a < 0);
    VM_NEXT();

    // Two reals: y on top, x below; the result replaces both.
#define VM_TWO_REALS()          \
    VM_POP(16);                 \
    std::memcpy(&y, sp, 8);     \
    std::memcpy(&x, sp + 8, 8); \
    sp += 8
op_add_reals:
    VM_TWO_REALS();
    x += y;
    std::memcpy(sp, &x, 8);
    VM_NEXT();
op_subtract_reals:
    VM_TWO_REALS();
    x -= y;
    std::memcpy(sp, &x, 8);
    VM_NEXT();
op_multiply_reals:
    VM_TWO_REALS();
    x *= y;
    std::memcpy(sp, &x, 8);
    VM_NEXT();
op_divide_reals:
    VM_TWO_REALS();
    // A divisor within the tolerance of 0 counts as 0. The quotient is then 0, or an error by the
    // option; by now the divisor is off the stack in both cases.
    if (std::fabs(y) < kComparisonTolerance) {
        if (!MathDomain(&x)) goto error_exit;
    } else {
        x /= y;
    }
    std::memcpy(sp, &x, 8);
    VM_NEXT();
op_compare_reals : {
    VM_TWO_REALS();
    const double d = x - y;
    sp += 4;
    // The 16 bytes of two reals become one word. A difference within the tolerance counts as
    // equal, so values that differ just by rounding give 0.
    VM_PUT_WORD(sp, std::fabs(d) < kComparisonTolerance ? 0 : d < 0 ? -1 : 1);
    VM_NEXT();
}
#undef VM_TWO_REALS
op_subscript : {
    VM_CODE(1);
    const std::uint32_t k = code[pc++];
    VM_ROOM(4);
    sp -= 4;
    const Odometer& o = rt.odometer;
    // A number outside the open loop's dimensions gives 0 and no error. The second limit keeps the
    // index within the array even if dims were larger.
    VM_PUT_WORD(sp, k >= 1 && static_cast<int>(k) <= std::min(o.dims, kMaxOdometerDims)
                        ? o.dim[k - 1].current
                        : 0);
    VM_NEXT();
}
op_value_word:
    VM_POP(4);
    a = VM_WORD_AT(sp);
    // The comparison is unsigned, so that a negative index, which becomes a very large number, is
    // refused by the same test.
    if (static_cast<std::uint32_t>(a) >= value_words) goto bad_address;
    std::memcpy(sp, values + static_cast<std::uint32_t>(a) * 4, 4);
    VM_NEXT();
op_value_real:
    VM_POP(4);
    VM_ROOM(4);
    a = VM_WORD_AT(sp);
    if (static_cast<std::uint32_t>(a) >= value_words) goto bad_address;
    x = CellReal(rt, VM_WORD_AT(values + static_cast<std::uint32_t>(a) * 4));
    sp -= 4;
    std::memcpy(sp, &x, 8);
    VM_NEXT();
op_store_word:
    VM_POP(8);
    a = VM_WORD_AT(sp + 4);
    if (static_cast<std::uint32_t>(a) >= value_words) goto bad_address;
    std::memcpy(values + static_cast<std::uint32_t>(a) * 4, sp, 4);
    sp += 8;
    VM_NEXT();
op_store_real:
    VM_POP(12);
    a = VM_WORD_AT(sp + 8);
    if (static_cast<std::uint32_t>(a) >= value_words) goto bad_address;
    std::memcpy(&x, sp, 8);
    // Done after the index was checked: RealCell uses up the pending missing-value code, which
    // must go into a cell that is really written.
    VM_PUT_WORD(values + static_cast<std::uint32_t>(a) * 4, RealCell(rt, x));
    sp += 12;
    VM_NEXT();
op_element_position:
    VM_POP(12);
    // a + (b - 1) x c, with c on top.
    VM_PUT_WORD(sp + 8, le::Get32(sp + 8) + (le::Get32(sp + 4) - 1u) * le::Get32(sp));
    sp += 8;
    VM_NEXT();
op_concatenate : {
    // The top text b and the second a become a followed by b.
    VM_POP(5);
    const std::uint32_t nb = le::Get32(sp);
    if (nb > static_cast<std::uint32_t>(hi - sp - 5)) goto overrun;
    std::uint8_t* second = sp + nb + 5;
    VM_POP(static_cast<std::ptrdiff_t>(nb) + 10);
    const std::uint32_t na = le::Get32(second);
    if (na > static_cast<std::uint32_t>(hi - second - 5)) goto overrun;
    // The result ends where the second text ended: its characters stay in
    // place and the top text's move up next to them.
    std::uint8_t scratch[kVmStackBytes];
    std::memcpy(scratch, sp + 4, nb);
    std::uint8_t* end = second + na + 5;
    // The result needs 5 bytes less than the two texts, since one length word and one NUL fall
    // away: "AB" and "C" take 7 and 6 bytes, "ABC" takes 8. The second text moves nb bytes lower,
    // and that must come first, because the top text is then copied over its old place.
    std::uint8_t* to = end - (na + nb + 5);
    std::memmove(to + 4, second + 4, na);
    std::memcpy(to + 4 + na, scratch, nb);
    to[4 + na + nb] = 0;
    VM_PUT_WORD(to, na + nb);
    sp = to;
    VM_NEXT();
}
op_next : {
    VM_CODE(4);
    // pc is not moved yet, because the slow path reads this word again through StepFrame. The
    // distance counts from the byte after it, hence the comparison with pc + 4.
    const std::uint32_t back = le::Get32(code + pc);
    Odometer& o = rt.odometer;
    OdometerDim& d = o.dim[0];
    // The common case: the first dimension is a count with room left.
    if (d.set < 0 && d.current < d.limit && o.state != 0 && o.first == 1 && o.dims >= 1 &&
        back <= pc + 4) {
        ++d.current;
        // current counts from 1 and element from 0: going from 1 to 2 makes element 1.
        d.element = d.current - 1;
        o.state = 1;
        pc = pc + 4 - back;
        VM_NEXT();
    }
    goto slow;
}
op_end:
    // The end opcode stores where the statement after the expression starts; op_return_sp leaves
    // the statement pointer as it was.
    return Leave(m, sp, pc, true);
op_return_sp:
    return Leave(m, sp, pc, false);
slow:
    // The Machine's copies are out of date until now. Both must be stored before the call and read
    // back after it, also on failure, because the error exit skips on from the new pc.
    m.sp = sp;
    m.pc = pc;
    if (op == kOpNext) {
        step = StepFrame(m) && rt.error == 0 ? Step::kGo : Step::kFail;
    } else {
        step = SlowOp(m, op, op_at);
    }
    sp = m.sp;
    pc = m.pc;
    if (step == Step::kWait) goto wait;
    if (step == Step::kFail) goto error_exit;
    VM_NEXT();
#undef VM_NEXT

overrun:
    RtSetError(kErrStackOverrun);
    goto error_exit;
bad_address:
    RtSetError(kErrBadAddress);
    goto error_exit;
bad_code:
    RtSetError(kErrBadAddress);
    // The code has ended inside an operation, so no end opcode can follow; from here
    // SkipExpression returns the code's end at once.
    pc = size;
    goto error_exit;
bad_opcode:
    RtSetError(kErrBadOpcode);
    return Leave(m, sp, pc, true);
error_exit:
    // After an unknown opcode the bytes that follow cannot be told apart into opcodes and
    // operands, so pc stays where it is. After other errors the rest of the expression is skipped,
    // by the runtime's own length table if it has one.
    if (rt.error != kErrBadOpcode) {
        const std::span<const std::uint8_t> lengths =
            rt.opcode_lengths.empty() ? std::span<const std::uint8_t>(kVmOpcodeLengths)
                                      : rt.opcode_lengths;
        pc = SkipExpression(code, size, pc, lengths);
    }
    return Leave(m, sp, pc, true);
wait:
    // Leave is not called here: it would close the open loops and clear the suspend code, and both
    // are needed when VmRun is called again to go on.
    vm.saved_sp = m.Offset(sp);
    vm.saved_pc = pc;
    return vm.saved_sp;
#undef VM_POP
#undef VM_ROOM
#undef VM_CODE
#undef VM_WORD_AT
#undef VM_PUT_WORD
}

std::uint32_t VmRun() {
    Runtime& rt = Rt();
    VmState& vm = rt.vm;
    // A suspended run is continued on its own saved stack even while running is nonzero; the
    // nested path below would start a new expression instead and lose the wait.
    if (vm.running == 0 || rt.suspend_code != 0) {
        ++vm.running;
        const std::uint32_t sp = Interpret(rt.values.used);
        --vm.running;
        return sp;
    }
    // Run from inside a run of the same runtime (a service that evaluates
    // code): a stack of its own above the outer one's, whose words come back
    // afterwards.
    const VmState outer = vm;
    const std::uint32_t stack_end = rt.stack_end;
    // The inner stack starts where the outer one ends, so the outer operands are not touched.
    // Interpret refuses the run when the value area has no room for another whole stack.
    const std::uint32_t sp = Interpret(outer.stack_base + kStackWords);
    vm = outer;
    rt.stack_end = stack_end;
    return sp;
}
