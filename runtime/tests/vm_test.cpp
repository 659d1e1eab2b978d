// The bytecode interpreter on hand-assembled programs: every opcode group
// through a table of programs and their results, then the behaviours a table
// cannot show (storage, loops, the error exit, suspension and resumption).
#include "runtime/vm/vm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "host/base/byte_order.h"
#include "runtime/output/number_format.h"
#include "runtime/session/session.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/directory_writer.h"
#include "runtime/tests/service_doubles.h"
#include "runtime/tests/vm_doubles.h"

namespace {

using rtasm::ByteCode;
using segdir::DirectoryWriter;

// What a program leaves: one value on the stack, or an error.
struct W {
    // A word takes 4 bytes on the stack, so a program that leaves one must end with a depth of 4.
    std::int32_t v;
};
// A real takes 8 bytes on the stack even when it was pushed from a single. It is compared with a
// tolerance, because most inputs are singles and carry only about 7 significant digits.
struct R {
    double v;
};
// A text of n characters takes n + 5 bytes on the stack: a 4-byte length, the characters and a
// NUL.
struct T {
    std::string v;
};
// Only the error code is compared for such a program; what it left on the stack is not looked at.
struct E {
    int error;
};
using Result = std::variant<W, R, T, E>;

// Runs hand-assembled programs on the current runtime and reads what they
// leave.
class Programs : public ::testing::Test {
  public:
    // Runs a program from a fresh start; its stack pointer.
    std::uint32_t Run(const ByteCode& program) {
        // The pointer, the error and the suspend code are all set before the run. A suspend code
        // left over from an earlier program would make VmRun resume that wait instead of starting
        // this program.
        Runtime& r = Rt();
        r.statement_pointer = static_cast<std::int32_t>(code.Statement(program));
        r.error = 0;
        r.suspend_code = 0;
        return VmRun();
    }

    // A position outside the arena fails the test but does not stop it, and the word then reads as
    // 0.
    std::int32_t WordAt(std::uint32_t at) {
        std::uint32_t w = 0;
        EXPECT_TRUE(Rt().arena.Get32(at, &w));
        return static_cast<std::int32_t>(w);
    }
    // The eight bytes are copied out rather than read through a pointer to double, because a text
    // below on the stack can take an odd number of bytes and leave the real unaligned.
    double RealAt(std::uint32_t at) {
        double d = 0;
        const std::uint8_t* p = Rt().arena.At(at, 8);
        EXPECT_NE(p, nullptr);
        if (p != nullptr) std::memcpy(&d, p, 8);
        return d;
    }
    // Reads the length word first, then asks the arena for n + 1 bytes so that the NUL is covered
    // by the bounds check as well. A length that runs past its block gives a failure and an empty
    // string, not a read beyond it.
    std::string TextAt(std::uint32_t at) {
        const auto n = static_cast<std::uint32_t>(WordAt(at));
        const std::uint8_t* p = Rt().arena.At(at + 4, n + 1);
        EXPECT_NE(p, nullptr);
        if (p == nullptr) return {};
        EXPECT_EQ(p[n], 0) << "a text ends with its NUL";
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    // Bytes on the stack from sp to its top.
    std::uint32_t Depth(std::uint32_t sp) { return Rt().stack_end - sp; }

    // Runs a program that fails with `error`; the error exit must leave the
    // statement pointer at the word after the end opcode at byte `end` of
    // the program.
    void ExpectExitAfter(const ByteCode& program, std::size_t end, int error) {
        // The runtime is taken before the run, so the error and the statement pointer are read
        // from the session that ran the program even if another one has become current.
        Runtime& r = Rt();
        const std::uint32_t at = code.Statement(program);
        r.statement_pointer = static_cast<std::int32_t>(at);
        r.error = 0;
        VmRun();
        EXPECT_EQ(r.error, error);
        // A statement is one head word followed by its code bytes, packed four to a word, and the
        // pointer must land on the next whole word. With the end opcode at byte 32, 33 bytes are
        // used, which round up to 9 words, so the result is at + 10.
        EXPECT_EQ(r.statement_pointer, static_cast<std::int32_t>(at + 1 + (end + 1 + 3) / 4));
    }

    // A value word of the value area, free for a test.
    std::uint32_t Cell(int i) { return Rt().values.used + 300 + static_cast<std::uint32_t>(i); }

    // Places each program in the code buffer and gives the word index of its statement, which is
    // what the statement pointer holds.
    rtasm::Code code;
};

// A runtime of its own, no sessions.
class Vm : public Programs {
  public:
    // The doubles keep their logs, waits and answers in globals that outlive a fixture, so they
    // are cleared here; otherwise one test's pending waits or logged calls would show up in the
    // next.
    void SetUp() override {
        rtdbl::Reset();
        vmdbl::g = vmdbl::Doubles{};
        sessdbl::Reset();
    }

    rtasm::TestRuntime rt;
};

// Pushes the words in the order given, so the last one lies on top. Binary opcodes take the top as
// their right operand: Words({7, 10}) with a subtraction gives 7 - 10 = -3.
ByteCode Words(std::initializer_list<std::int32_t> words) {
    ByteCode b;
    for (std::int32_t w : words)
        b.Op("push word").Word(w);
    return b;
}
// Each value is held in the code as a 4-byte single and widened to an 8-byte real when it is
// pushed. A value such as 1e-34f is therefore only near its decimal form, and expected results
// must be computed from the single.
ByteCode Singles(std::initializer_list<float> reals) {
    ByteCode b;
    for (float f : reals)
        b.Op("push single").Single(f);
    return b;
}
// Each text goes into the code as a count byte and its characters without a NUL, so 255 characters
// is the longest one instruction can push.
ByteCode Texts(std::initializer_list<std::string> texts) {
    ByteCode b;
    for (const std::string& t : texts)
        b.Op("push text").Text(t);
    return b;
}

// The name is written to be read in a failure message, since it is the only thing that tells the
// rows apart there.
struct Case {
    const char* name;
    ByteCode program;
    Result result;
};

// Some rows hold rules that are easy to miss. The half word 0x1234FFFE keeps only its low 16 bits,
// sign-extended, and gives -2. An element position is base + (index - 1) x size: 10, 3 and 4 give
// 10 + 2 x 4 = 18. Reals as small as 1e-36 count as zero in divisions, comparisons and logarithms,
// while 1e-34 does not, so these pairs of rows fix the threshold from both sides.
TEST_F(Vm, ProgramsOfEveryGroupGiveTheirResults) {
    // Conversions to integers differ: a real is cut toward zero (-2.75 gives -2) and clamped when
    // it is too large (1e300 gives 2147483647), while hundredths are rounded (0.125 gives 12.5,
    // then 13). Comparisons of texts treat an empty text and a single blank as equal. Integer
    // addition wraps around without an error.
    const std::vector<Case> cases = {
        // Integers.
        {"2 + 3", Words({2, 3}).Op("add integers"), W{5}},
        {"7 - 10", Words({7, 10}).Op("subtract integers"), W{-3}},
        {"6 x 7", Words({6, 7}).Op("multiply integers"), W{42}},
        {"-(5)", Words({5}).Op("negate integer"), W{-5}},
        {"wraps", Words({0x7FFFFFFF, 1}).Op("add integers"), W{-2147483647 - 1}},
        {"3 <=> 5", Words({3, 5}).Op("compare integers"), W{-1}},
        {"5 <=> 5", Words({5, 5}).Op("compare integers"), W{0}},
        {"6 and 3", Words({6, 3}).Op("and"), W{2}},
        {"6 or 3", Words({6, 3}).Op("or"), W{7}},
        {"not 0", Words({0}).Op("not"), W{1}},
        {"flag 9", Words({9}).Op("flag"), W{1}},
        {"-1 > 0", Words({-1}).Op("above 0"), W{0}},
        {"0 >= 0", Words({0}).Op("not below 0"), W{1}},
        {"0 <= 0", Words({0}).Op("not above 0"), W{1}},
        {"-4 < 0", Words({-4}).Op("below 0"), W{1}},
        {"half word", ByteCode().Op("push half word").Word(0x1234FFFE), W{-2}},
        {"element position", Words({10, 3, 4}).Op("element position"), W{18}},
        // Reals.
        {"1.5 + 2.25", Singles({1.5f, 2.25f}).Op("add reals"), R{3.75}},
        {"5 - 2", Singles({5, 2}).Op("subtract reals"), R{3}},
        {"2.5 x 4", Singles({2.5f, 4}).Op("multiply reals"), R{10}},
        {"7 / 2", Singles({7, 2}).Op("divide reals"), R{3.5}},
        {"1 / 1e-36", Singles({1, 1e-36f}).Op("divide reals"), E{538}},
        {"1 / 1e-34", Singles({1, 1e-34f}).Op("divide reals"),
         R{1.0 / static_cast<double>(1e-34f)}},
        {"-(2)", Singles({2}).Op("negate real"), R{-2}},
        {"smaller", Singles({2, -3}).Op("smaller"), R{-3}},
        {"larger", Singles({2, -3}).Op("larger"), R{2}},
        {"push constants", ByteCode().Op("push 1").Op("push 1e300").Op("add reals"), R{1e300}},
        {"1e-36 <=> 0", Singles({1e-36f, 0}).Op("compare reals"), W{0}},
        {"1e-34 <=> 0", Singles({1e-34f, 0}).Op("compare reals"), W{1}},
        {"-1 <=> 1", Singles({-1, 1}).Op("compare reals"), W{-1}},
        {"1e-36 == 0", Singles({1e-36f, 0}).Op("reals equal"), R{0}},
        {"2 == 2", Singles({2, 2}).Op("reals equal"), R{1}},
        // Power rules.
        {"0 ^ 2", Singles({0, 2}).Op("power"), R{0}},
        {"0 ^ 0", Singles({0, 0}).Op("power"), E{538}},
        {"(-2) ^ 3", Singles({-2, 3}).Op("power"), R{-8}},
        {"(-2) ^ 2", Singles({-2, 2}).Op("power"), R{4}},
        {"(-2) ^ 0.5", Singles({-2, 0.5f}).Op("power"), E{538}},
        {"2 ^ 10", Singles({2, 10}).Op("power"), R{1024}},
        // Math functions.
        {"abs", Singles({-2.5f}).Op("abs"), R{2.5}},
        {"ln e^2", Singles({1}).Op("exp").Op("ln"), R{1}},
        {"log10 1000", Singles({1000}).Op("log10"), R{3}},
        {"ln 0", Singles({0}).Op("ln"), E{538}},
        {"log10 1e-36", Singles({1e-36f}).Op("log10"), E{538}},
        {"sqrt -1", Singles({-1}).Op("sqrt"), E{538}},
        {"acos 2", Singles({2}).Op("acos"), E{538}},
        {"floor", Singles({-1.5f}).Op("floor"), R{-2}},
        {"round 2.5", Singles({2.5f}).Op("round"), R{3}},
        // Conversions.
        {"integer to real", Words({-7}).Op("integer to real"), R{-7}},
        {"real to integer", Singles({-2.75f}).Op("real to integer"), W{-2}},
        {"huge to integer", ByteCode().Op("push 1e300").Op("real to integer"), W{2147483647}},
        {"x 100 rounded", Singles({0.125f}).Op("real to hundredths"), W{13}},
        {"near zero", Singles({1e-36f}).Op("near zero"), W{1}},
        {"hundredths to real", Words({1234}).Op("hundredths to real"), R{12.34}},
        {"integer to text", Words({-42}).Op("integer to text"), T{"-42"}},
        {"TRUE", Words({3}).Op("TRUE or FALSE"), T{"TRUE"}},
        {"FALSE", Words({0}).Op("TRUE or FALSE"), T{"FALSE"}},
        {"flag code", Words({0}).Op("flag to 20 or 6"), W{6}},
        {"text to real", Texts({" 2.5e1"}).Op("text to real"), R{25}},
        {"text to date", Texts({"12/31/99"}).Op("text to date"), W{991231}},
        {"date to text", Words({20011231}).Op("date to text"), T{"12/31/01"}},
        {"text flag", Texts({""}).Op("text to flag"), W{0}},
        {"name round trip", Texts({"PRICE"}).Op("text to symbol").Op("name to text"), T{"PRICE"}},
        {"length", Texts({"hello"}).Op("length"), W{5}},
        // Texts.
        {"empty = blank", Texts({"", " "}).Op("texts equal"), W{1}},
        {"ab = ab", Texts({"ab", "ab"}).Op("texts equal"), W{1}},
        {"ab = abc", Texts({"ab", "abc"}).Op("texts equal"), W{0}},
        {"abc <=> abd", Texts({"abc", "abd"}).Op("compare texts"), W{-1}},
        {"b <=> a", Texts({"b", "a"}).Op("compare texts"), W{1}},
        {"abc <=> blank", Texts({"abc", " "}).Op("compare texts"), W{1}},
        {"empty <=> blank", Texts({"", " "}).Op("compare texts"), W{0}},
        {"ab <=> abc", Texts({"ab", "abc"}).Op("compare texts"), W{-1}},
        {"concatenate", Texts({"ab", "cde"}).Op("concatenate"), T{"abcde"}},
        {"concatenate empties", Texts({"", ""}).Op("concatenate"), T{""}},
        {"SUBSTR", Texts({"hello"}).Op("push word").Word(2).Op("push word").Word(3).Op("SUBSTR"),
         T{"ell"}},
        // Nothing taken: the whole text when start >= length, else what
        // follows its first start characters.
        {"SUBSTR past the end",
         Texts({"hello"}).Op("push word").Word(9).Op("push word").Word(2).Op("SUBSTR"), T{"hello"}},
        {"SUBSTR start = length",
         Texts({"hello"}).Op("push word").Word(6).Op("push word").Word(6).Op("SUBSTR"), T{"hello"}},
        {"SUBSTR start < length",
         Texts({"hello"}).Op("push word").Word(7).Op("push word").Word(9).Op("SUBSTR"), T{""}},
        {"SUBSTR no length",
         Texts({"hello"}).Op("push word").Word(-3).Op("push word").Word(-1).Op("SUBSTR"),
         T{"hello"}},
        {"UPPER", Texts({"abc"}).Op("UPPER"), T{"ABC"}},
        {"LOWER", Texts({"ABC"}).Op("LOWER"), T{"abc"}},
        {"TRIM", Texts({"  x "}).Op("TRIM"), T{"x"}},
        {"TRIM LEFT", Texts({"  x "}).Op("TRIM LEFT"), T{"x "}},
        {"INDEX", Texts({"hello", "l"}).Op("INDEX"), W{3}},
        {"LAST INDEX", Texts({"hello", "l"}).Op("LAST INDEX"), W{4}},
        {"ASC", Texts({"A"}).Op("ASC"), W{65}},
        {"CHR", Words({66}).Op("CHR"), T{"B"}},
        {"NULs from", Texts({"abcdef"}).Op("NULs from").Word(2), T{std::string("ab\0\0\0\0", 6)}},
        {"discard", Words({9}).Op("push text").Text("zz").Op("discard text"), W{9}},
        {"file name part", Texts({"dir/name.txt"}).Op("file name part"), T{"name.txt"}},
        {"directory part", Texts({"dir/name.txt"}).Op("directory part"), T{"dir"}},
        {"directory part, backslashes", Texts({"a\\b\\c.txt"}).Op("directory part"), T{"a\\b"}},
        {"root directory", Texts({"\\c.txt"}).Op("directory part"), T{"\\"}},
        {"extension part", Texts({"dir/name.txt"}).Op("extension part"), T{"txt"}},
        {"no extension", Texts({"name"}).Op("extension part"), T{""}},
        {"format picture", Singles({12.5f}).Op("push text").Text("999.99").Op("format picture"),
         T{"012.50"}},
        {"parse picture", Texts({"ab", "X-X"}).Op("parse picture"), T{"a-b"}},
        // Code words and the end.
        {"symbol number", Words({5}).Op("symbol number").Word(77), W{77}},
        {"return", Words({4}).Op("return").Op("push word").Word(5), W{4}},
        {"nop", Words({4}).Op("nop"), W{4}},
    };
    // The rows share one runtime, and Run clears just the error and the suspend code between them,
    // so a row must not depend on any other state that an earlier row might change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t sp = Run(c.program);
        // A program that should fail is finished here, because its stack holds whatever operands
        // were there when the error came.
        if (const E* e = std::get_if<E>(&c.result)) {
            EXPECT_EQ(rt->error, e->error);
            continue;
        }
        // This check is fatal on purpose: after an unexpected error the position in sp need not
        // hold a result, and reading it would only add misleading failures.
        ASSERT_EQ(rt->error, 0);
        if (const W* w = std::get_if<W>(&c.result)) {
            // The depth shows that the opcode took all its operands. A right result on top of a
            // forgotten operand would pass the value check alone.
            EXPECT_EQ(Depth(sp), 4u);
            EXPECT_EQ(WordAt(sp), w->v);
        } else if (const R* r = std::get_if<R>(&c.result)) {
            EXPECT_EQ(Depth(sp), 8u);
            // The relative part lets the tolerance follow results such as 1e300, and the small
            // constant keeps it above zero when the expected value is 0.
            EXPECT_NEAR(RealAt(sp), r->v, std::fabs(r->v) * 1e-6 + 1e-9);
        } else {
            const std::string& t = std::get<T>(c.result).v;
            EXPECT_EQ(Depth(sp), t.size() + 5);
            EXPECT_EQ(TextAt(sp), t);
        }
    }
}

// The first two programs give error 538 in the table of results. With the option off, the same
// operations must push an exact 0.0 and let the statement go on.
TEST_F(Vm, MathErrorOptionOffGivesZeroWithoutAnError) {
    rt->math_error_option = false;
    // The list holds the programs by value, so they stay valid for the whole loop although the
    // expressions that built them are temporaries.
    for (const ByteCode& p : {Singles({1, 1e-36f}).Op("divide reals"), Singles({0, 0}).Op("power"),
                              Singles({-1}).Op("ln")}) {
        const std::uint32_t sp = Run(p);
        EXPECT_EQ(rt->error, 0);
        EXPECT_EQ(RealAt(sp), 0.0);
    }
}

// The format word is width x 256 + a second setting. The width and decimals it gives stay in the
// current format after the opcode, while the flags it needs apply to that one text and are then
// put back. The comma flag is set first so that a change of the flags can be seen.
TEST_F(Vm, RealToTextFollowsTheFormatWordAndRestoresTheFlags) {
    rt->fmt.flags = fmtf::kCommas;
    // a = 8 (the width), b = 3 (two decimals).
    std::uint32_t sp =
        Run(Singles({3.14159f}).Op("push word").Word(8 * 256 + 3).Op("real to text"));
    // The number 3.14 has four characters and is padded on the left to the width of 8.
    EXPECT_EQ(TextAt(sp), "    3.14");
    EXPECT_EQ(rt->fmt.width, 8);
    EXPECT_EQ(rt->fmt.decimals, 2);
    EXPECT_EQ(rt->fmt.flags, fmtf::kCommas);
    // A second setting of 10 or more: exponent form with the sign character.
    sp = Run(Singles({1500}).Op("push word").Word(12 * 256 + 12).Op("real to text"));
    // The expected text is made with the number formatter itself. The exponent and sign flags must
    // be added to this copy, because the opcode has already taken them out of the runtime's format
    // again.
    NumberFormat f = rt->fmt;
    f.flags |= fmtf::kExponent | fmtf::kSign;
    char expected[kNumberTextSize];
    const int n = FormatNumberWith(f, expected, static_cast<double>(1500.0f));
    EXPECT_EQ(TextAt(sp), std::string(expected, static_cast<std::size_t>(n)));
    EXPECT_EQ(rt->fmt.decimals, 0);
    EXPECT_EQ(rt->fmt.flags, fmtf::kCommas);
    // 0 clears both settings.
    Run(Singles({1}).Op("push word").Word(0).Op("real to text"));
    EXPECT_EQ(rt->fmt.width, 0);
    EXPECT_EQ(rt->fmt.decimals, 0);
    // Hundredths to text through the current format.
    rt->fmt.decimals = 2;
    // The width is still 0 from the step before, so 12345 hundredths come out as 123.45 without
    // padding.
    sp = Run(Words({12345}).Op("hundredths to text"));
    EXPECT_EQ(TextAt(sp), "123.45");
}

// Addresses here are word indexes into the value area, not arena offsets. The store opcodes take
// the value from the top and the index from below it, so each program pushes the index first.
TEST_F(Vm, ValueAreaWordsRealsAndTextsRoundTrip) {
    const std::int32_t a = static_cast<std::int32_t>(Cell(0));
    const std::int32_t t = static_cast<std::int32_t>(Cell(4));
    // The first store puts 41 in cell 0. The second pushes the index of cell 1, reads the 41 back,
    // adds 1 and stores 42, which shows that a store leaves nothing behind that would upset the
    // next one.
    Run(Words({a, 41})
            .Op("store word")
            .Op("push word")
            .Word(a + 1)
            .Op("push word")
            .Word(a)
            .Op("value word")
            .Op("push word")
            .Word(1)
            .Op("add integers")
            .Op("store word"));
    ASSERT_EQ(rt->error, 0);
    EXPECT_EQ(ValueWord(Cell(0)), 41);
    EXPECT_EQ(ValueWord(Cell(1)), 42);
    // A real in single precision, and a text zero-filled to 8 bytes.
    Run(Words({a + 2}).Op("push single").Single(2.5f).Op("store real"));
    EXPECT_EQ(rtasm::Single(ValueWord(Cell(2))), 2.5f);
    // The second cell is filled with ones first. Without this, a store that wrote only the 4 bytes
    // holding the text would pass, because the cell might already be 0.
    SetValueWord(Cell(5), -1);
    // The byte after the opcode counts cells of 4 bytes, so 2 gives the text 8 bytes of room. The
    // three characters and one zero fill the first cell, and the rest must be zeroed too.
    Run(Words({t}).Op("push text").Text("abc").Op("store text").Byte(2));
    EXPECT_EQ(ValueWord(Cell(4)), rtasm::TextWords("abc")[0]);
    EXPECT_EQ(ValueWord(Cell(5)), 0);
    std::uint32_t sp = Run(Words({t}).Op("value text").Byte(2));
    EXPECT_EQ(TextAt(sp), "abc");
    // Texts longer than the cells are cut to them.
    Run(Words({t}).Op("push text").Text("0123456789").Op("store text").Byte(2));
    // Ten characters were stored in 8 bytes, so the cells hold no NUL at all. The read has to stop
    // at the cell count and not look for a terminator.
    sp = Run(Words({t}).Op("value text").Byte(2));
    EXPECT_EQ(TextAt(sp), "01234567");
    // Outside the value area: error 529.
    const auto outside = static_cast<std::int32_t>(rt->values.capacity);
    for (const ByteCode& p :
         {Words({outside}).Op("value word"), Words({outside, 1}).Op("store word"),
          Words({-1}).Op("value to real"), Words({outside - 1}).Op("value text").Byte(2),
          Words({outside}).Op("value address")}) {
        Run(p);
        EXPECT_EQ(rt->error, kErrBadAddress);
    }
}

// With a cell count of 0, the text opcodes take the value cell as holding an arena offset and
// follow it to a NUL-terminated text. Such an offset is a plain number that a program can set to
// anything, so each use has to be checked against the arena's blocks.
TEST_F(Vm, AddressOperandsAreArenaOffsetsCheckedOnUse) {
    const std::uint32_t buffer = rt->arena.Allocate(16);
    std::memcpy(rt->arena.At(buffer, 6), "hello", 6);
    SetValueWord(Cell(0), static_cast<std::int32_t>(buffer));
    const auto a = static_cast<std::int32_t>(Cell(0));
    std::uint32_t sp = Run(Words({a}).Op("value text").Byte(0));
    EXPECT_EQ(TextAt(sp), "hello");
    // Here the text is stored with its NUL and nothing is padded: "bye" takes 4 bytes of the
    // buffer, and the value cell itself keeps the offset.
    Run(Words({a}).Op("push text").Text("bye").Op("store text").Byte(0));
    EXPECT_STREQ(reinterpret_cast<const char*>(rt->arena.At(buffer, 4)), "bye");
    // The address of a value cell is its arena offset.
    sp = Run(Words({a}).Op("value address"));
    EXPECT_EQ(static_cast<std::uint32_t>(WordAt(sp)), rt->values.Offset(Cell(0)));
    // A text that runs to the end of its block, a store longer than its
    // buffer, an address of nothing: 529.
    std::memset(rt->arena.At(buffer, 16), 'x', 16);
    Run(Words({a}).Op("value text").Byte(0));
    EXPECT_EQ(rt->error, kErrBadAddress);
    // Sixteen characters need 17 bytes with the NUL, one more than the buffer has. This is the
    // smallest store that must be refused.
    Run(Words({a}).Op("push text").Text(std::string(16, 'y')).Op("store text").Byte(0));
    EXPECT_EQ(rt->error, kErrBadAddress);
    // The offset 3 belongs to no block that was allocated, so even its first byte cannot be read.
    SetValueWord(Cell(0), 3);
    Run(Words({a}).Op("value text").Byte(0));
    EXPECT_EQ(rt->error, kErrBadAddress);
    // Image texts: the table's offset plus the signed code offset.
    Run(ByteCode().Op("image text").Half(2));
    EXPECT_EQ(rt->error, kErrBadAddress) << "no language image";
    const std::uint32_t image = rt->arena.Allocate(64);
    // The table's offset is put in the middle of the block so that negative code offsets have
    // room: 32 - 30 gives byte 2 of the image. An offset of +32 gives byte 64, the first one past
    // the block, and is refused.
    rt->vm.image_texts = image + 32;
    sp = Run(ByteCode().Op("image text").Half(-30));
    EXPECT_EQ(static_cast<std::uint32_t>(WordAt(sp)), image + 2);
    Run(ByteCode().Op("image text").Half(32));
    EXPECT_EQ(rt->error, kErrBadAddress);
}

// A missing value is a small integer code kept in a cell that normally holds a single. Reading it
// as a real gives 0.0 for the arithmetic and notes the code in vm.pending_missing. The next real
// store writes the code instead of the computed number.
TEST_F(Vm, MissingValueCodesComeBackWhenStored) {
    SetValueWord(Cell(0), 3);
    SetValueWord(Cell(1), 0);
    const auto from = static_cast<std::int32_t>(Cell(0));
    const auto to = static_cast<std::int32_t>(Cell(1));
    rt->missing_value_option = true;
    // The target index is pushed first and the source on top of it. The read replaces the source
    // index with its value, which leaves the pair that the store expects.
    const ByteCode copy = Words({to, from}).Op("value to real").Op("store real");
    std::uint32_t sp = Run(Words({from}).Op("value to real"));
    EXPECT_EQ(RealAt(sp), 0.0);
    Run(copy);
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(ValueWord(Cell(1)), 3);
    // If the code stayed pending, the next store of an ordinary number would be marked as missing
    // as well.
    EXPECT_EQ(rt->vm.pending_missing, 0) << "the store clears it";
    // Without the option the cell reads as 0.0 and stores as 0.0.
    rt->missing_value_option = false;
    // The target is changed to 7 first, so that the 0.0 found afterwards must come from the store.
    SetValueWord(Cell(1), 7);
    Run(copy);
    EXPECT_EQ(rtasm::Single(ValueWord(Cell(1))), 0.0f);
    // The largest code of an expression wins.
    rt->missing_value_option = true;
    // The two operands carry the codes 3 and 2. The sum is stored as 3, the larger, although the
    // operand with code 2 was read last.
    SetValueWord(Cell(2), 2);
    Run(Words({to, from})
            .Op("value to real")
            .Op("push word")
            .Word(from + 2)
            .Op("value to real")
            .Op("add reals")
            .Op("store real"));
    EXPECT_EQ(ValueWord(Cell(1)), 3);
}

// A reference pushed by the variable opcode names a place rather than a value. The element
// position opcode moves it, and the read and write opcodes then act on the cell it names.
TEST_F(Vm, VariableReferencesReadAndWriteElements) {
    rtasm::Symbols syms;
    const auto data = static_cast<std::int32_t>(Cell(10));
    const std::uint32_t x = syms.Variable("X", {.size = 4, .data = data, .type = -1});
    // Y has a size of 0 and no data cell of its own. A reference to it must follow the link to X
    // and end up in X's cells.
    const std::uint32_t alias = syms.Variable("Y", {.size = 0, .alias = x});
    // X(2) := 42 through the alias, then read back through X.
    Run(ByteCode()
            .Op("variable")
            .Word(static_cast<std::int32_t>(alias))
            .Op("push word")
            .Word(2)
            .Op("push word")
            .Word(1)
            .Op("element position")
            .Op("push word")
            .Word(42)
            .Op("write word"));
    ASSERT_EQ(rt->error, 0);
    EXPECT_EQ(ValueWord(Cell(11)), 42);
    std::uint32_t sp = Run(ByteCode()
                               .Op("variable")
                               .Word(static_cast<std::int32_t>(x))
                               .Op("push word")
                               .Word(2)
                               .Op("push word")
                               .Word(1)
                               .Op("element position")
                               .Op("read word"));
    EXPECT_EQ(WordAt(sp), 42);
    // The reference is gone from the stack and only the word it led to is left.
    EXPECT_EQ(Depth(sp), 4u);
    // A real through a reference, with the missing-value rule; a text.
    Run(ByteCode()
            .Op("variable")
            .Word(static_cast<std::int32_t>(x))
            .Op("push single")
            .Single(1.25f)
            .Op("write real"));
    EXPECT_EQ(rtasm::Single(ValueWord(Cell(10))), 1.25f);
    sp = Run(ByteCode().Op("variable").Word(static_cast<std::int32_t>(x)).Op("read real"));
    EXPECT_EQ(RealAt(sp), 1.25);
    // One cell is 4 bytes, just enough for "hey" and its zero fill. The text replaces the real
    // stored in the same cell, as cells carry no type.
    Run(ByteCode()
            .Op("variable")
            .Word(static_cast<std::int32_t>(x))
            .Op("push text")
            .Text("hey")
            .Op("write text")
            .Byte(1));
    sp = Run(ByteCode().Op("variable").Word(static_cast<std::int32_t>(x)).Op("read text").Byte(1));
    EXPECT_EQ(TextAt(sp), "hey");
    // A symbol-table word by reference.
    sp = Run(ByteCode().Op("symbol word").Word(static_cast<std::int32_t>(x) + 1).Op("read word"));
    EXPECT_EQ(WordAt(sp), 4);
    // An alias chain that ends without storage: 527.
    const std::uint32_t dangling = syms.Variable("Z", {.size = 0, .alias = 0});
    Run(ByteCode().Op("variable").Word(static_cast<std::int32_t>(dangling)));
    EXPECT_EQ(rt->error, kErrNoData);
    // Symbol words from the code.
    const std::uint32_t set = syms.Set("DAYS", 7);
    const std::uint32_t v =
        syms.Variable("V", {.size = 7, .data = data, .dims = {static_cast<std::int32_t>(set)}});
    sp = Run(ByteCode().Op("symbol word 1").Word(static_cast<std::int32_t>(v)));
    EXPECT_EQ(WordAt(sp), 7);
    // Word 3 held V's data cell until here. It now names the set, before the dimension size is
    // asked for.
    SetSymWord(v, 3, static_cast<std::int32_t>(set));
    sp = Run(ByteCode().Op("dimension size").Word(static_cast<std::int32_t>(v)));
    EXPECT_EQ(WordAt(sp), 7);
    // Symbol 0 stands for no dimension and gives 1, which leaves a product of sizes unchanged.
    sp = Run(ByteCode().Op("dimension size").Word(0));
    EXPECT_EQ(WordAt(sp), 1);
}

// start + the index of dimension k, summed over every visit of a frame of
// `dims` (the sum stays on the stack).
ByteCode SubscriptSum(std::int32_t start, const std::vector<std::int32_t>& dims, std::uint8_t k) {
    // This distance in bytes is used twice: the loop's start skips that far forward when there is
    // nothing to visit, and the next opcode jumps that far back to repeat the body. It counts 2 +
    // 1 + 5 = 8, including the next opcode with its own operand. If the body changes, this number
    // has to change with it.
    const int body = 2 + 1 + 5;  // subscript, add, next
    ByteCode b = Words({start});
    b.Op("for each").Byte(static_cast<std::uint8_t>(dims.size()));
    for (std::int32_t d : dims)
        b.Word(d);
    b.Word(body).Op("subscript").Byte(k).Op("add integers").Op("next").Word(body);
    return b;
}

// A negative dimension is a plain count and a positive one is the symbol number of a set, whose
// member list gives the indexes. Each program adds up the index it sees, so the sum shows which
// visits were made: -10 gives 1 + 2 + ... + 10 = 55.
TEST_F(Vm, SubscriptFramesLoopOverTheirDimensions) {
    std::uint32_t sp = Run(SubscriptSum(0, {-10}, 1));
    ASSERT_EQ(rt->error, 0);
    EXPECT_EQ(WordAt(sp), 55);
    EXPECT_EQ(rt->vm.frame_depth, 0);
    // Two dimensions: 3 x 4 visits, the first fastest; the index of the second.
    sp = Run(SubscriptSum(0, {-3, -4}, 2));
    // Each index of the second dimension is met once for every one of the three in the first, so
    // the sum is 3 x 10 = 30.
    EXPECT_EQ(WordAt(sp), 3 * (1 + 2 + 3 + 4));
    // A set with no members: the body is skipped.
    rtasm::Symbols syms;
    // With no members the body must not run even once. The start value of 7 comes back unchanged,
    // and nothing else is left on the stack.
    const std::uint32_t empty = syms.Set("NONE", 0);
    sp = Run(SubscriptSum(7, {static_cast<std::int32_t>(empty)}, 1));
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(WordAt(sp), 7);
    EXPECT_EQ(Depth(sp), 4u);
    // Over a set: its members' positions.
    const std::uint32_t days = syms.Set("DAYS", 5);
    sp = Run(SubscriptSum(0, {static_cast<std::int32_t>(days)}, 1));
    EXPECT_EQ(WordAt(sp), 15);
    // An error inside a frame gives the statement its odometer back.
    rt->odometer = Odometer{};
    rt->odometer.dims = 3;
    rt->odometer.dim[2].set = 77;
    ByteCode failing;
    // Two frames are open when the division by zero comes, so both have to be undone, not just the
    // innermost one. The skip distances are 0 because the loops never reach an end.
    failing.Op("for each")
        .Byte(1)
        .Word(-5)
        .Word(0)
        .Op("for each")
        .Byte(2)
        .Word(-2)
        .Word(-2)
        .Word(0);
    failing.Op("push single").Single(1).Op("push 0").Op("divide reals");
    Run(failing);
    EXPECT_EQ(rt->error, kErrMathDomain);
    EXPECT_EQ(rt->vm.frame_depth, 0);
    EXPECT_EQ(rt->odometer.dims, 3);
    EXPECT_EQ(rt->odometer.dim[2].set, 77);
    // Frames nest to their limit; one more is error 169.
    ByteCode deep;
    // The loop runs to the limit and once more. Each frame has a single visit and is never closed,
    // so the depth grows by one each time.
    for (int i = 0; i <= kVmMaxFrames; ++i)
        deep.Op("for each").Byte(1).Word(-1).Word(0);
    Run(deep);
    EXPECT_EQ(rt->error, kErrTooManySubscripts);
    // A jump back before the code's start is refused.
    Run(ByteCode().Op("for each").Byte(1).Word(-2).Word(5).Op("next").Word(100000));
    EXPECT_EQ(rt->error, kErrBadAddress);
}

// The check looks at all the subscripts before it gives up, so one statement with two bad
// subscripts writes two lines. The values 0 and 5 lie just outside the ranges 1 to 3 and 1 to 4.
TEST_F(Vm, OutOfRangeSubscriptsWriteALineEachAndError558) {
    rtasm::Symbols syms;
    const std::uint32_t set = syms.Set("DAYS", 3);
    const std::uint32_t v = syms.Variable("PRICE", {.size = 12,
                                                    .data = static_cast<std::int32_t>(Cell(0)),
                                                    .dims = {static_cast<std::int32_t>(set), -4}});
    // The window is 80 columns wide, so each message fits on one row and the search below is not
    // upset by a line break.
    TwnWindow window{0, 0, 79, 24};
    rt->out.window = &window;
    // Subscripts (dimension 1, dimension 2): the last dimension's lies on top.
    Run(Words({2, 4}).Op("check subscripts").Word(static_cast<std::int32_t>(v)));
    EXPECT_EQ(rt->error, 0);
    Run(Words({0, 5}).Op("check subscripts").Word(static_cast<std::int32_t>(v)));
    EXPECT_EQ(rt->error, kErrSubscriptRange);
    std::string all;
    // The rows are joined into one text, because the test is about what the messages say and not
    // about the rows they are written on.
    for (int row = 0; row < rtdbl::kScreenRows; ++row)
        all += rtdbl::Row(row) + "\n";
    EXPECT_NE(all.find("Subscript number1 for variablePRICE with value0 is out of range."),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("Subscript number2 for variablePRICE with value5 is out of range."),
              std::string::npos)
        << all;
}

// The set opcodes work on the set made current and add members in the order they are given,
// without sorting. Positions arrive as reals, as other numeric results of an expression do.
TEST_F(Vm, SetOpcodesBuildTheCurrentSetsMembers) {
    rtasm::Symbols syms;
    const std::uint32_t set = syms.Set("DAYS", 7);
    Run(Words({static_cast<std::int32_t>(set)})
            .Op("set current")
            .Op("set empty")
            .Op("push single")
            .Single(5)
            .Op("set add")
            .Op("push single")
            .Single(2)
            .Op("push single")
            .Single(4)
            .Op("set add range"));
    EXPECT_EQ(rt->error, 0);
    // The 5 added first stays in front, and the range from 2 to 4 follows it.
    EXPECT_EQ(rtasm::Members(set), (std::vector<std::int32_t>{5, 2, 3, 4}));
    // Down, and an error refills the list.
    Run(Words({static_cast<std::int32_t>(set)})
            .Op("set current")
            .Op("set empty")
            .Op("push single")
            .Single(3)
            .Op("push single")
            .Single(1)
            .Op("set add range"));
    // A range whose first bound is the larger one counts down and is not taken as empty.
    EXPECT_EQ(rtasm::Members(set), (std::vector<std::int32_t>{3, 2, 1}));
    Run(Words({static_cast<std::int32_t>(set)})
            .Op("set current")
            .Op("set empty")
            .Op("push single")
            .Single(0)
            .Op("set add"));
    EXPECT_EQ(rt->error, kErrNotMember);
    // The list had been emptied when the bad position 0 was met. It is filled again with all 7
    // members, so the set is not left empty for the statements that follow.
    EXPECT_EQ(rtasm::Members(set).size(), 7u);
    // Membership: the symbol's word 2 among the code words.
    SetSymWord(set, 2, 44);
    std::uint32_t sp = Run(ByteCode()
                               .Op("member of")
                               .Word(static_cast<std::int32_t>(set))
                               .Byte(2)
                               .Word(1)
                               .Word(44)
                               .Word(3));
    EXPECT_EQ(WordAt(sp), 1);
    sp = Run(ByteCode().Op("member of").Word(static_cast<std::int32_t>(set)).Byte(0).Word(1));
    EXPECT_EQ(WordAt(sp), 0);
    // The accumulator.
    Run(Words({12}).Op("integer to accumulator"));
    EXPECT_EQ(AccumReal(), 12.0);
    Run(Singles({2.5f}).Op("pop real"));
    EXPECT_EQ(AccumReal(), 2.5);
}

// The opcodes find the loop through current_record and read words of its block by position: 55 +
// 66 = 121.
TEST_F(Vm, LoopBlockWordsAreReadFromTheInnermostLoop) {
    const std::uint32_t loop = code.Words({29, 0, 0, 0, 0, 55, 66});
    rt->current_record = static_cast<std::int32_t>(loop);
    std::uint32_t sp = Run(ByteCode().Op("loop word 5").Op("loop word 6").Op("add integers"));
    EXPECT_EQ(WordAt(sp), 121);
    // Once word 3 of the block is set, the same opcode gives 0 although word 5 still holds 55.
    AreaPut(rt->code, loop + 3, 1);
    sp = Run(ByteCode().Op("loop word 5"));
    EXPECT_EQ(WordAt(sp), 0);
}

// An engine is installed as a plain function, which can carry no state of its own, so its calls
// are recorded in a global. The test has to clear it before use.
std::vector<std::pair<std::uint8_t, std::uint32_t>> g_engine_calls;
// An engine gets its operation number and the stack position, reads its operands from the top
// downwards, and returns the position that remains when they are taken.
std::uint32_t TestEngine(std::uint32_t operation, std::uint32_t sp) {
    OperandReader r(sp);
    std::int32_t value = 0, address = 0;
    StringOperand text;
    r.Word(&value);
    r.String(&text);
    r.Word(&address);
    g_engine_calls.push_back({static_cast<std::uint8_t>(operation), sp});
    // If an operand did not lie within the stack, the values read are not to be used, and the
    // stack goes back as it came.
    if (!r.ok()) return sp;
    // The address is an arena offset. With the value 10 and the text "abcd" it receives 10 + 4 =
    // 14, which proves that both operands arrived.
    EngPutWord(static_cast<std::uint32_t>(address), value + static_cast<std::int32_t>(text.length));
    return r.position();
}

TEST_F(Vm, EngineCallsTakeTheirOperandsAndGiveTheStackBack) {
    g_engine_calls.clear();
    InstallEngine(kEngThd, TestEngine);
    const auto result = static_cast<std::int32_t>(Cell(0));
    // Push order: the address, the text, the value (read first).
    std::uint32_t sp = Run(Words({99, result})
                               .Op("value address")
                               .Op("push text")
                               .Text("abcd")
                               .Op("push word")
                               .Word(10)
                               .Op("EngThd")
                               .Byte(7));
    // The engine is taken out before the first fatal check, so that a failure there cannot leave
    // it installed for another test.
    InstallEngine(kEngThd, nullptr);
    ASSERT_EQ(rt->error, 0);
    ASSERT_EQ(g_engine_calls.size(), 1u);
    EXPECT_EQ(g_engine_calls[0].first, 7);
    EXPECT_EQ(ValueWord(Cell(0)), 14);
    EXPECT_EQ(Depth(sp), 4u) << "only the word below the operands is left";
    EXPECT_EQ(WordAt(sp), 99);
    // An empty slot: the box, and the operands stay.
    sp = Run(Words({1, 2}).Op("EngThd").Byte(0));
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(Depth(sp), 8u);
    ASSERT_FALSE(rtdbl::Boxes().empty());
    EXPECT_EQ(rtdbl::Boxes().back().caption, "EngThd");
    EXPECT_EQ(rtdbl::Boxes().back().text, kEngineNotInitialized);
}

// An engine that evaluates another statement (g_inner) while it runs.
std::int32_t g_inner = 0;
// The result is kept here, because the inner run's stack is only good to read right after that
// run.
std::int32_t g_inner_result = 0;
// Runs a second statement on the same runtime from inside an opcode. It saves and restores the
// statement pointer, since VmRun starts from it and moves it. It takes no operands, so the stack
// position is returned unchanged.
std::uint32_t EvaluatingEngine(std::uint32_t, std::uint32_t sp) {
    Runtime& rt = Rt();
    const std::int32_t outer = rt.statement_pointer;
    rt.statement_pointer = g_inner;
    const std::uint32_t inner_sp = VmRun();
    std::uint32_t w = 0;
    rt.arena.Get32(inner_sp, &w);
    g_inner_result = static_cast<std::int32_t>(w);
    rt.statement_pointer = outer;
    return sp;
}

// The outer run has 5 and 6 on its stack when the engine starts an expression that needs four
// words. If the inner run began at the top of the same stack it would overwrite them, and the
// final sum would not be 11.
TEST_F(Vm, ARunInsideARunKeepsTheOuterStack) {
    InstallEngine(kEngThd, EvaluatingEngine);
    g_inner = static_cast<std::int32_t>(code.Statement(
        Words({1000, 2000, 3000, 4000}).Op("add integers").Op("add integers").Op("add integers")));
    const std::uint32_t sp = Run(Words({5, 6}).Op("EngThd").Byte(0).Op("add integers"));
    InstallEngine(kEngThd, nullptr);
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(g_inner_result, 10000);
    EXPECT_EQ(WordAt(sp), 11);
    EXPECT_EQ(Depth(sp), 4u);
    // The count of nested runs must be back at 0, otherwise a later run would take itself for an
    // inner one.
    EXPECT_EQ(rt->vm.running, 0);
}

// Other errors move the pointer to the end of the expression, but after an unknown opcode the
// lengths of what follows mean nothing. The pointer therefore stops just behind the bad byte: one
// head word and one code word give at + 2.
TEST_F(Vm, InvalidOpcodesGive555WithoutSkipping) {
    for (int op : {210, 227, 240, 255}) {
        SCOPED_TRACE(op);
        const std::uint32_t at = code.Statement(ByteCode()
                                                    .Byte(static_cast<std::uint8_t>(op))
                                                    .Byte(0)
                                                    .Byte(0)
                                                    .Byte(0)
                                                    .Byte(0)
                                                    .Byte(0)
                                                    .Byte(0)
                                                    .Byte(0));
        rt->statement_pointer = static_cast<std::int32_t>(at);
        rt->error = 0;
        VmRun();
        EXPECT_EQ(rt->error, kErrBadOpcode);
        EXPECT_EQ(rt->statement_pointer, static_cast<std::int32_t>(at) + 2)
            << "just past the bad byte";
    }
}

// An opcode given zeros as operands and an empty stack may well fail, and that is accepted. The
// test only rules out the error for an unknown opcode, so a missing case in the interpreter is
// found.
TEST_F(Vm, EveryOtherOpcodeIsAnInstruction) {
    for (int op = 0; op < kVmOpcodes; ++op) {
        if (op == 210) continue;
        SCOPED_TRACE(op);
        Run(ByteCode().Byte(static_cast<std::uint8_t>(op)).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0));
        EXPECT_NE(rt->error, kErrBadOpcode);
        rt->suspend_code = 0;
    }
}

// The code bytes one opcode takes, seen from where the interpreter goes on,
// not from a length table: every byte after the opcode is the end opcode's,
// so the expression ends at the first byte the opcode leaves unread, whether
// it ran or failed (its error exit stops at once on an end opcode), and the
// statement pointer names the word after that byte. Run behind 0 to 3
// no-operations, the four word counts add up to the bytes taken.
int CodeBytesTaken(rtasm::Code& code, std::uint8_t op) {
    Runtime& r = Rt();
    // The buffer is rolled back to this mark for each run, so hundreds of long programs do not
    // fill it up.
    const std::uint32_t base = r.code.used;
    int taken = 0;
    for (int pad = 0; pad < 4; ++pad) {
        ByteCode p;
        for (int i = 0; i < pad; ++i)
            p.Op("nop");
        p.Byte(op);
        // The end opcode is the byte 120, so a count byte asks for 120 items. The longest operand
        // that results makes an instruction of 490 bytes, and 600 leaves it an end byte to stop
        // at.
        for (int i = 0; i < 600; ++i)
            p.Op("end");
        r.code.used = base;
        const std::uint32_t at = code.Statement(p);
        r.statement_pointer = static_cast<std::int32_t>(at);
        r.error = 0;
        r.suspend_code = 0;
        VmRun();
        // With p no-operations and an opcode of n bytes, the pointer gives (p + n) / 4 rounded
        // down. Added up for p = 0 to 3 this is exactly n: for n = 5 the runs give 1 + 1 + 1 + 2 =
        // 5.
        taken += r.statement_pointer - static_cast<std::int32_t>(at) - 2;
    }
    r.code.used = base;
    return taken;
}

// What a row's operand takes when each of its count bytes is 120.
int RowBytes(const VmOpcodeRow& row) {
    // The sizes include the opcode byte. A text has a count byte and its characters; a frame has a
    // count byte, its dimensions and the skip distance; a membership test has the symbol, a count
    // byte and one word more than the count, which comes to 490 bytes.
    switch (row.operand) {
        case kTextOperand:
            return 2 + 120;
        case kFrameOperand:
            return 1 + 1 + 4 * 120 + 4;
        case kMembershipOperand:
            return 1 + 4 + 1 + 4 * (120 + 1);
        default:
            return VmOperandLength(row.operand);
    }
}

// Compares what the interpreter really reads with what the table says. The error exit steps by the
// table's lengths, so a row that disagrees with the interpreter would make it stop in the middle
// of an operand.
TEST_F(Vm, EveryOpcodeTakesTheCodeBytesOfItsRow) {
    for (const VmOpcodeRow& row : kVmOpcodeTable) {
        // The return stores no code position to see; the end and an invalid
        // opcode end the expression themselves, one byte earlier.
        if (row.opcode == VmOpcode("return")) continue;
        // These two stop at their own byte, so the measurement gives 0 for them where the row
        // counts 1.
        const bool ends = row.opcode == kOpEnd || row.opcode == VmOpcode("invalid");
        EXPECT_EQ(CodeBytesTaken(code, static_cast<std::uint8_t>(row.opcode)) + (ends ? 1 : 0),
                  RowBytes(row))
            << "opcode " << row.opcode << " (" << row.name << ")";
    }
}

// The letter x and the word 0x78787878 consist of bytes of value 120, the same as the end opcode.
// A scan that went byte by byte would stop at byte 13, inside the text, instead of at the real
// end.
TEST_F(Vm, ErrorExitSkipsVariableLengthOpcodesToTheEnd) {
    // After the failing division: an inline text and a membership test whose
    // bytes hold 120, then the end; a second statement follows.
    ByteCode p = Singles({1, 0}).Op("divide reals");
    p.Op("push text")
        .Text("xxxx")
        .Op("member of")
        .Word(120)
        .Byte(1)
        .Word(0x78787878)
        .Word(120)
        .Op("add integers")
        .Op("end");
    p.Op("push word").Word(5);
    // The parts are the two singles, the division, the text, the membership test with its two
    // words, and the addition: 10 + 1 + 6 + 14 + 1 = 32.
    const std::size_t end = 5 + 5 + 1 + (2 + 4) + (1 + 4 + 1 + 2 * 4) + 1;
    for (bool own_table : {false, true}) {
        SCOPED_TRACE(own_table);
        std::vector<std::uint8_t> table(kVmOpcodeLengths.begin(), kVmOpcodeLengths.end());
        // The exit must land on the same word with the runtime's own table empty and with a copy
        // of the built-in lengths in it.
        if (own_table) rt->opcode_lengths = table;
        ExpectExitAfter(p, end, kErrMathDomain);
        rt->opcode_lengths = {};
    }
}

TEST_F(Vm, ErrorExitStepsOverEveryOpcodeByItsLength) {
    // Every opcode after the error, its operand bytes all 120 (the end
    // opcode's byte): only the real end stops the scan.
    ByteCode p = Singles({1, 0}).Op("divide reals");
    // The program starts with two pushes of 5 bytes and the division, so the scan begins at byte
    // 11.
    std::size_t end = 11;
    for (int op = 0; op < kVmOpcodes; ++op) {
        const int len = kVmOpcodeLengths[op];
        // A length of 0 marks an opcode whose size depends on a count in the code, so it cannot be
        // written by this loop. A text and a frame are added by hand after it.
        if (op == kOpEnd || op == 210 || len == 0) continue;
        p.Byte(static_cast<std::uint8_t>(op));
        for (int i = 1; i < len; ++i)
            p.Byte(120);
        end += static_cast<std::size_t>(len);
    }
    p.Op("push text").Text("xx").Op("for each").Byte(2).Word(120).Word(120).Word(120).Op("end");
    // The text takes 4 bytes and the frame 1 + 1 + 12: opcode, count, two dimensions and the skip
    // distance.
    end += 4 + 1 + 1 + 12;
    p.Op("push word").Word(5);
    ExpectExitAfter(p, end, kErrMathDomain);
}

// The scan has to stay inside the buffer whatever the lengths say. Only the original error and an
// upper bound for the pointer are checked, since no exact place is right for a damaged table.
TEST_F(Vm, ErrorExitNeverRunsPastTheCodeBuffer) {
    // A damaged length table: every opcode 255 bytes long, or 0 with counts
    // that run off the buffer.
    std::vector<std::uint8_t> long_table(kVmOpcodes, 255);
    std::vector<std::uint8_t> zero_table(kVmOpcodes, 0);
    for (auto* table : {&long_table, &zero_table}) {
        rt->opcode_lengths = *table;
        ByteCode p = Singles({1, 0}).Op("divide reals");
        p.Byte(7).Byte(255).Byte(255);
        Run(p);
        EXPECT_EQ(rt->error, kErrMathDomain);
        EXPECT_LE(static_cast<std::uint32_t>(rt->statement_pointer), rt->code.capacity);
    }
    rt->opcode_lengths = {};
    // Code that ends without an end opcode: the buffer's end stops the loop.
    const std::uint32_t last = rt->code.capacity - 1;
    AreaPut(rt->code, last, 0x19191919);  // "push word" bytes up to the end
    rt->statement_pointer = static_cast<std::int32_t>(last - 1);
    AreaPut(rt->code, last - 1, 11);
    rt->error = 0;
    VmRun();
    EXPECT_EQ(rt->error, kErrBadAddress);
}

// The stack has a fixed size in bytes, not in entries. It overruns with 251 words (1004 bytes) as
// well as with four texts of 255 characters (4 x 260 = 1040 bytes).
TEST_F(Vm, TheOperandStackIsCheckedOnEveryPushAndPop) {
    ByteCode deep;
    for (int i = 0; i < 251; ++i)
        deep.Op("push word").Word(i);
    Run(deep);
    EXPECT_EQ(rt->error, kErrStackOverrun);
    // Each program asks for more than the stack holds: no operand at all, 4 bytes where two reals
    // need 16, or a length word of 3 or 100 with no characters behind it. The length of a text
    // must therefore be checked before it is used.
    for (const ByteCode& p :
         {ByteCode().Op("add integers"), Words({1}).Op("add reals"), Words({3}).Op("concatenate"),
          Words({100}).Op("length"), ByteCode().Op("store word"),
          Texts({std::string(255, 'a'), std::string(255, 'b'), std::string(255, 'c'),
                 std::string(255, 'd')})}) {
        Run(p);
        EXPECT_EQ(rt->error, kErrStackOverrun);
    }
    // The error exit starts after the operand of the push that overran.
    deep.Op("push word").Word(0x78787878).Op("push text").Text("xxx").Op("end");
    // The 251 pushes, one more push and a text of three characters come before the end: 1255 + 5 +
    // 5 = 1265. The added operands are again bytes of value 120.
    const std::size_t end = 251 * 5 + 5 + 5;
    deep.Op("push word").Word(1);
    ExpectExitAfter(deep, end, kErrStackOverrun);
    // A statement pointer outside the code buffer.
    rt->statement_pointer = -1;
    rt->error = 0;
    VmRun();
    EXPECT_EQ(rt->error, kErrBadAddress);
    // Text concatenation up to the stack's size.
    const std::string a(255, 'a'), b(255, 'b'), c(255, 'c');
    // Joining the first two texts frees space before the third is pushed. The result of 765
    // characters shows that the 255 limit holds for texts in the code and not for texts on the
    // stack.
    std::uint32_t sp =
        Run(Texts({a, b}).Op("concatenate").Op("push text").Text(c).Op("concatenate"));
    ASSERT_EQ(rt->error, 0);
    EXPECT_EQ(TextAt(sp), a + b + c);
    // No room above the value area's used words for a stack.
    rt->values.used = rt->values.capacity - 100;
    Run(Words({1}));
    EXPECT_EQ(rt->error, kErrStackOverrun);
}

// The file is created empty and closed first, so the opcodes meet a file that nothing else holds
// open.
TEST_F(Vm, FileTestsUseTheResolvedName) {
    const std::string path = ::testing::TempDir() + "vm_file_test.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::uint32_t sp = Run(Texts({path}).Op("file exists"));
    EXPECT_EQ(WordAt(sp), 1);
    sp = Run(Texts({path}).Op("delete file"));
    EXPECT_EQ(WordAt(sp), 1);
    // The status is set to a nonzero value so that its clearing can be seen; a test for a missing
    // file is an answer, not an I/O failure.
    rt->io_status = 7;
    sp = Run(Texts({path}).Op("file exists"));
    EXPECT_EQ(WordAt(sp), 0);
    EXPECT_EQ(rt->io_status, 0) << "a file that does not open clears the I/O status";
    sp = Run(Texts({path}).Op("delete file"));
    EXPECT_EQ(WordAt(sp), 0);
    sp = Run(Texts({""}).Op("file exists"));
    EXPECT_EQ(WordAt(sp), 0);
}

// ---- Suspension and resumption ----

TEST_F(Vm, AFileChoiceSuspendsWith34AndPushesTheNameOnResumption) {
    vmdbl::g.waits = 1;
    const ByteCode p =
        Words({9}).Op("push text").Text("").Op("choose file").Op("push word").Word(7);
    std::uint32_t sp = Run(p);
    EXPECT_EQ(rt->suspend_code, kResumeFile);
    EXPECT_EQ(Depth(sp), 4u) << "the pattern is taken";
    // Re-entered with the suspend code kept: the name, then the rest.
    sp = VmRun();
    EXPECT_EQ(rt->suspend_code, 0);
    EXPECT_EQ(rt->error, 0);
    EXPECT_EQ(vmdbl::g.calls, (std::vector<std::string>{"EntPickFile *.*", "EntPickFile *.*"}));
    EXPECT_EQ(WordAt(sp), 7);
    EXPECT_EQ(TextAt(sp + 4), "a.txt") << "a text as every other";
    // From the top there are 4 bytes for the 7 and 5 + 5 for the name, so the 9 is at 14 and the
    // whole depth is 18.
    EXPECT_EQ(WordAt(sp + 14), 9);
    EXPECT_EQ(Depth(sp), 18u);
    // A failed choice pushes an empty text and takes the error exit.
    vmdbl::g = vmdbl::Doubles{};
    vmdbl::g.answer_error = 505;
    sp = Run(Texts({"*.c"}).Op("choose file"));
    EXPECT_EQ(rt->error, 505);
    EXPECT_EQ(TextAt(sp), "");
    EXPECT_EQ(Depth(sp), 5u);
}

// Each waiting opcode has its own suspend code, by which VmRun finds the operation to call again.
// The operands are taken from the stack at the first call, so they have to be saved for the
// repeated ones.
TEST_F(Vm, EveryResumeCodeReentersItsOperation) {
    struct Waiting {
        const char* name;
        ByteCode program;
        int code;
        std::string call;
        // The checks capture nothing and get the fixture as an argument, which gives them its
        // stack readers.
        std::function<void(Vm*, std::uint32_t)> check;
    };
    vmdbl::g.value = 31;
    // The choice reports how many bytes of its operands it used. With 4 of the 8 bytes taken, the
    // 5 stays below what the expression pushes next.
    vmdbl::g.symbol_bytes = 4;
    vmdbl::g.answer = "line two";
    const std::vector<Waiting> cases = {
        {"typed entry",
         Words({1, 2, 3}).Op("enter values").Op("push word").Word(1).Op("add integers"), 27,
         "EntReadValues 1 2 3",
         [](Vm* t, std::uint32_t sp) {
             EXPECT_EQ(t->WordAt(sp), 32);
             EXPECT_EQ(t->Depth(sp), 4u);
         }},
        {"symbol choice", Words({5, 6}).Op("choose symbol").Byte(3).Op("push word").Word(8), 29,
         "EntPickSymbol 3",
         [](Vm* t, std::uint32_t sp) {
             EXPECT_EQ(t->WordAt(sp), 8);
             EXPECT_EQ(t->WordAt(sp + 4), 5) << "4 bytes consumed";
             EXPECT_EQ(t->Depth(sp), 8u);
         }},
        {"line choice", Texts({"list.txt"}).Op("choose line"), 35, "EntPickFromFile list.txt",
         [](Vm* t, std::uint32_t sp) { EXPECT_EQ(t->TextAt(sp), "line two"); }},
        {"member choice", Words({70}).Op("choose members").Byte(2).Op("push word").Word(4), 36,
         "EntPickSetMembers 70 2",
         [](Vm* t, std::uint32_t sp) {
             EXPECT_EQ(t->WordAt(sp), 4);
             EXPECT_EQ(t->Depth(sp), 4u);
         }},
    };
    for (const Waiting& c : cases) {
        SCOPED_TRACE(c.name);
        vmdbl::g.calls.clear();
        // Two waits need three runs. The second run meets a choice that is still waiting, so the
        // state must be saved again from a resumed run and not only from a first one.
        vmdbl::g.waits = 2;
        Run(c.program);
        EXPECT_EQ(rt->suspend_code, c.code);
        VmRun();  // still waiting: saved again
        EXPECT_EQ(rt->suspend_code, c.code);
        const std::uint32_t sp = VmRun();
        EXPECT_EQ(rt->suspend_code, 0);
        ASSERT_EQ(rt->error, 0);
        // Three equal entries prove that the saved operands reach the service unchanged on each
        // re-entry.
        EXPECT_EQ(vmdbl::g.calls, std::vector<std::string>(3, c.call));
        c.check(this, sp);
    }
    // Kind 99 opens the set selection screen and does not wait.
    vmdbl::g.calls.clear();
    Run(Words({70}).Op("choose members").Byte(99));
    EXPECT_EQ(vmdbl::g.calls, std::vector<std::string>{"OpenSelectSetScreen 70"});
}

// The log compares the order of the operands as the services receive them, which a wrong order of
// pops would change. The object source's last argument, 2, is not on the stack; the opcode
// supplies it.
TEST_F(Vm, ServiceOpcodesPassTheirOperands) {
    rtasm::Symbols syms;
    const std::uint32_t set = syms.Set("S", 3);
    rtdbl::g.labels["b"] = 2;
    std::uint32_t sp =
        Run(Texts({"b"}).Op("push word").Word(static_cast<std::int32_t>(set)).Op("element index"));
    EXPECT_EQ(WordAt(sp), 2);
    Run(Texts({"zz"}).Op("push word").Word(static_cast<std::int32_t>(set)).Op("element index"));
    EXPECT_EQ(rt->error, kErrNotElement);
    vmdbl::g.calls.clear();
    Run(Texts({"out.txt"}).Op("push word").Word(12).Op("emit segment"));
    Run(Words({40, 4}).Op("emit procedure"));
    Run(Words({1, 2}).Op("push text").Text("data").Op("open defined file"));
    Run(Words({0, 1, 2, 3})
            .Op("dump words")
            .Op("show usage")
            .Op("design screens")
            .Op("close screen"));
    // The service says it used 8 of the 12 bytes, so exactly one word must be left.
    vmdbl::g.rebuild_bytes = 8;
    sp = Run(Words({9, 1, 1}).Op("rebuild patched"));
    EXPECT_EQ(Depth(sp), 4u);
    EXPECT_EQ(vmdbl::g.calls,
              (std::vector<std::string>{"EmitInterfaceSource out.txt 12", "EmitObjectSource 40 4 2",
                                        "JobOpenDefinedFile 1 2 data", "CpDumpWords 0 1 2 3",
                                        "WsShowUsage", "OpenDesignScreens", "ScrRebuildPatched"}));
    EXPECT_EQ(sessdbl::g.screens_closed, 1);
    // The window variable: opened once, its rectangle the text window.
    TwnWindow window{0, 0, 79, 24};
    rt->out.window = &window;
    vmdbl::g.calls.clear();
    // The first word holds the window's edges one to a byte, with the left one lowest and the
    // bottom one highest: 0x0A0B0203 gives a left of 3 and a bottom of 10.
    vmdbl::g.rect[0] = 0x0A0B0203;
    // The second setting names the variable that is already open, so it must not open it again.
    // The log below has one opening and one closing.
    Run(Words({55}).Op("set state").Byte(0).Op("push word").Word(55).Op("set state").Byte(5));
    EXPECT_EQ(window.left, 3);
    EXPECT_EQ(window.bottom, 10);
    // The reset has to bring back the window as it was before the variable was opened, so the
    // right edge is 79 again.
    Run(ByteCode().Op("reset state").Byte(0));
    EXPECT_EQ(window.right, 79);
    EXPECT_EQ(vmdbl::g.calls,
              (std::vector<std::string>{"CpOpenWindowVar 55", "CpCloseWindowVar 55"}));
}

// The symbol's word 2 leads to a record word whose three low bytes are the flags: 0x00C0B0A0 gives
// A0, B0 and C0. The numbered states share the reset opcode, and the test fixes which of them
// clear the flags and which leave them alone.
TEST_F(Vm, ErrorFlagsComeFromTheSymbolsRecordAndGoWithCodes3And4) {
    rtasm::Symbols syms;
    const std::uint32_t flags = syms.Words({0x00C0B0A0});
    const auto sym =
        static_cast<std::int32_t>(syms.Words({0, 0, static_cast<std::int32_t>(flags)}));
    // The flags are set anew before each reset that should clear them, otherwise the second reset
    // would find them cleared by the first and prove nothing.
    const auto set_flags = [&] {
        Run(Words({sym}).Op("set state").Byte(4));
        ASSERT_EQ(rt->error, 0);
        // The record word's bytes from its lowest.
        EXPECT_EQ(rt->vm.error_flags[0], 0xA0);
        EXPECT_EQ(rt->vm.error_flags[1], 0xB0);
        EXPECT_EQ(rt->vm.error_flags[2], 0xC0);
    };
    set_flags();
    Run(Words({77}).Op("set state").Byte(3));
    EXPECT_EQ(rt->vm.window_words[3], 77);
    EXPECT_EQ(rt->vm.error_flags[2], 0xC0) << "setting word 3 leaves the flags";
    Run(ByteCode().Op("reset state").Byte(2));
    EXPECT_EQ(rt->vm.error_flags[2], 0xC0) << "resetting word 2 leaves the flags";
    for (std::uint8_t code : {3, 4}) {
        SCOPED_TRACE(code);
        set_flags();
        Run(ByteCode().Op("reset state").Byte(code));
        // The three bytes joined by or are 0 only when all of them are.
        EXPECT_EQ(rt->vm.error_flags[0] | rt->vm.error_flags[1] | rt->vm.error_flags[2], 0);
    }
    EXPECT_EQ(rt->vm.window_words[3], 0);
}

// The session and segment-slot opcodes on real sessions: a main session of
// the session table, its children opened by the start opcode, keys through
// the event pump, symbol words and links through the slots' tables.
class VmSessions : public Programs {
  public:
    void SetUp() override {
        rtdbl::Reset();
        vmdbl::g = vmdbl::Doubles{};
        sessdbl::Reset();
        // The sizes have to be set before the main session is created, because a session's areas
        // are made with the sizes in force at that time.
        SessSetAreaSizes({nullptr, kAreaBytes, kAreaBytes, kAreaBytes});
        ASSERT_EQ(SessCreateMain(0, 4096, 64, 256), 0);
        main_ = SessMain();
        // Each step records the session it ran in and its event, and leaves
        // the session waiting for more.
        sessdbl::g.step = [this] {
            steps.push_back({SessCurrent()->handle, Rt().event_word});
            if (on_step) on_step();
            // The suspend code is set last, after on_step, which may run a program and change it.
            // A session that is not waiting when its step returns can be closed by the event pump.
            Rt().suspend_code = 1;
        };
    }
    // Sessions live outside the fixture, so they are closed here, or the next test would find them
    // in the table.
    void TearDown() override { SessShutdown(); }

    static constexpr std::uint32_t kAreaBytes = 64 * 1024;

    // Starts a session through the interpreter: name, no-screen flag, then
    // the value area, code buffer and symbol table sizes in 4096-byte units.
    std::uint32_t Start(const std::string& name, int values = 0, int code_units = 0,
                        int symbols = 0) {
        return Run(StartCode(name, values, code_units, symbols));
    }
    // The sizes are pushed in the order values, code, symbols. A size of 0 or below leaves that
    // setting as it is.
    static ByteCode StartCode(const std::string& name, int values = 0, int code_units = 0,
                              int symbols = 0) {
        return Texts({name})
            .Op("push word")
            .Word(1)
            .Op("push word")
            .Word(values)
            .Op("push word")
            .Word(code_units)
            .Op("push word")
            .Word(symbols)
            .Op("start session");
    }
    // The session lies below the text. It is a session's handle, -1 for the current session or 0
    // for the main one.
    ByteCode SendKeys(std::int32_t session, const std::string& text) {
        return Words({session}).Op("push text").Text(text).Op("send keys");
    }
    // The session the last start opened (the newest table entry).
    SessionRecord* Newest() { return SessFind(SessEntry(SessCount() - 1)); }

    struct Seen {
        std::uint32_t session;
        std::int32_t event;
        bool operator==(const Seen&) const = default;
    };
    // Sent keys arrive as one event for each character and a final end of line, so "go" makes
    // three steps.
    static std::vector<Seen> Typed(std::uint32_t session, const std::string& text) {
        std::vector<Seen> out;
        for (char c : text)
            out.push_back({session, kEventChar + c});
        out.push_back({session, kEventEndLine});
        return out;
    }

    SessionRecord* main_ = nullptr;
    std::vector<Seen> steps;
    // A test sets this to act inside a step. The event has been recorded by then, so steps.size()
    // is 1 during the first one.
    std::function<void()> on_step;
};

// A size given to the start opcode changes the setting for all sessions opened later, not just for
// the one being started. The caller's own state, its I/O status included, must be as before when
// the start returns.
TEST_F(VmSessions, StartOpensAChildWithTheSizesAndReturnsToTheCaller) {
    Rt().io_status = 7;
    Start("APP", 10, 0, -1);
    ASSERT_EQ(Rt().error, 0);
    EXPECT_EQ(SessCurrent(), main_) << "the caller is current again";
    EXPECT_EQ(Rt().io_status, 7) << "packing the name leaves the program's I/O status";
    ASSERT_EQ(SessCount(), 1);
    SessionRecord* child = Newest();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->app_name, static_cast<std::uint32_t>(rtasm::Name("APP")));
    EXPECT_EQ(child->level, 1);
    EXPECT_EQ(child->parent, main_->handle);
    EXPECT_EQ(steps, (std::vector<Seen>{{child->handle, kEventStart}}))
        << "one step of the start event, in the child";
    // Values 10 units; code 0 and symbols -1 keep their settings.
    EXPECT_EQ(child->value_bytes, 10u * 4096);
    EXPECT_EQ(child->context->rt->values.capacity, 10u * 1024);
    EXPECT_EQ(child->code_bytes, kAreaBytes);
    EXPECT_EQ(child->symbol_bytes, kAreaBytes);

    // The setting holds for later sessions too.
    Start("NEXT", 0, 3, 5);
    ASSERT_EQ(Rt().error, 0);
    SessionRecord* next = Newest();
    ASSERT_NE(next, child);
    EXPECT_EQ(next->value_bytes, 10u * 4096);
    EXPECT_EQ(next->code_bytes, 3u * 4096);
    EXPECT_EQ(next->symbol_bytes, 5u * 4096);
    EXPECT_EQ(next->context->rt->symbols.capacity, 5u * 1024);
    EXPECT_EQ(SessGetAreaSizes().code_bytes, 3u * 4096);

    // A size no context can have: no memory (577), nothing opened.
    const std::uint32_t at = code.Statement(Texts({"BIG"})
                                                .Op("push word")
                                                .Word(1)
                                                .Op("push word")
                                                .Word(0x7FFFFFFF)
                                                .Op("push word")
                                                .Word(0)
                                                .Op("push word")
                                                .Word(0)
                                                .Op("start session"));
    Rt().statement_pointer = static_cast<std::int32_t>(at);
    VmRun();
    EXPECT_EQ(Rt().error, kErrNoSessionMemory);
    EXPECT_EQ(SessCount(), 2);
    EXPECT_EQ(SessCurrent(), main_);
}

TEST_F(VmSessions, StartWithNoSessionEntryLeftTakesTheErrorExit) {
    // The rest of the expression after the start is skipped: the statement
    // pointer lands after its end.
    const ByteCode start = StartCode("LAST").Op("push word").Word(9);
    // The end opcode follows directly after the program, so its position is the program's length:
    // 6 for the name, 20 for the four numbers, 1 for the start and 5 for the last push, 32 in all.
    const std::size_t end = (2 + 4) + 4 * 5 + 1 + 5;

    // The 50 entries taken.
    SessSetAreaSizes({nullptr, 4096, 4096, 4096});
    for (int i = 0; i < kMaxSessions; ++i) {
        Start("S" + std::to_string(i));
        ASSERT_EQ(Rt().error, 0) << i;
    }
    ASSERT_EQ(SessCount(), kMaxSessions);
    steps.clear();
    ExpectExitAfter(start, end, kErrNoSessionEntry);
    EXPECT_EQ(SessCurrent(), main_);
    EXPECT_TRUE(steps.empty()) << "nothing opened, nothing stepped";

    // An entry freed is taken again.
    SessClose(SessFind(SessEntry(7)));
    ASSERT_EQ(SessCurrent(), main_);
    Start("AGAIN");
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(SessFind(SessEntry(7))->app_name, static_cast<std::uint32_t>(rtasm::Name("AGAIN")));
}

TEST_F(VmSessions, StartNestedPastTheLastSlotTakesTheErrorExit) {
    // Each session opened this way becomes current, so the next one is its child and the level
    // goes up by one. The limit met here is the depth of nesting, not the size of the table.
    for (int level = 1; level <= kMaxSessionLevel; ++level)
        ASSERT_EQ(SessOpen(0, true), 0);
    SessionRecord* deepest = SessCurrent();
    ASSERT_EQ(deepest->level, kMaxSessionLevel);
    ExpectExitAfter(StartCode("DEEP"), (2 + 4) + 4 * 5 + 1, kErrNoSessionEntry);
    EXPECT_EQ(SessCurrent(), deepest);
}

// A delivery makes the target session current, lets it take the events and brings the sender back.
// The sender's program then goes on in its own runtime.
TEST_F(VmSessions, KeysReachTheSessionsThroughTheEventPump) {
    Start("APP");
    SessionRecord* child = Newest();
    ASSERT_NE(child, nullptr);
    steps.clear();

    // To a session by its handle: typed there, then the caller is current.
    Run(SendKeys(static_cast<std::int32_t>(child->handle), "go"));
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(SessCurrent(), main_);
    EXPECT_EQ(steps, Typed(child->handle, "go"));

    // To the current session (-1) and to the main one (0) from the main one.
    steps.clear();
    // From the main session, -1 and 0 lead to the same place, so both texts are seen there in the
    // order they were sent.
    Run(SendKeys(-1, "a"));
    Run(SendKeys(0, "b"));
    std::vector<Seen> want = Typed(main_->handle, "a");
    for (const Seen& s : Typed(main_->handle, "b"))
        want.push_back(s);
    EXPECT_EQ(steps, want);
}

// Keys sent during a delivery must wait their turn. If they were delivered at once, "cd" would
// land between the a and the b of the text being typed.
TEST_F(VmSessions, KeysSentWhileADeliveryRunsFollowItInOrder) {
    // A program of the main session that sends two texts to the current
    // session while it takes its first key.
    const std::uint32_t queued = code.Statement(ByteCode(SendKeys(-1, "cd"))
                                                    .Op("push word")
                                                    .Word(-1)
                                                    .Op("push text")
                                                    .Text("e")
                                                    .Op("send keys"));
    Start("APP");
    SessionRecord* child = Newest();
    ASSERT_NE(child, nullptr);
    SessActivate(child);
    on_step = [&, queued] {
        // Only the first key of the main session starts the extra program; without this limit each
        // delivered key would send more keys and the test would not end.
        if (SessCurrent() != main_ || steps.size() != 1) return;
        Rt().statement_pointer = static_cast<std::int32_t>(queued);
        // The step runs in a session that was waiting. With its suspend code left set, VmRun would
        // try to resume that wait instead of starting the statement.
        Rt().suspend_code = 0;
        VmRun();
        EXPECT_EQ(Rt().error, 0);
    };
    steps.clear();
    // The child sends "ab" to the main session.
    Run(SendKeys(0, "ab"));
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(SessCurrent(), child) << "the sender is current again";
    std::vector<Seen> want = Typed(main_->handle, "ab");
    for (const char* t : {"cd", "e"})
        for (const Seen& s : Typed(main_->handle, t))
            want.push_back(s);
    EXPECT_EQ(steps, want);
}

TEST_F(VmSessions, KeysToASessionNotInTheTableTakeTheErrorExit) {
    Start("APP");
    const std::uint32_t closed = Newest()->handle;
    SessClose(SessFind(closed));
    ASSERT_EQ(SessFind(closed), nullptr);
    ASSERT_EQ(SessCurrent(), main_);
    // The main session is not an entry of the table, so its own handle is refused like an unknown
    // one; it is reached by 0. A handle of a closed session must not lead to whatever has taken
    // its place.
    const struct {
        const char* name;
        std::int32_t session;
    } cases[] = {
        {"closed", static_cast<std::int32_t>(closed)},
        {"never issued", static_cast<std::int32_t>(closed + 977)},
        {"the main session's own handle", static_cast<std::int32_t>(main_->handle)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear();
        // The end lies behind the session word, the text of two characters, the send opcode and
        // the last push: 5 + 4 + 1 + 5 = 15.
        ExpectExitAfter(SendKeys(c.session, "go").Op("push word").Word(1), 5 + (2 + 2) + 1 + 5,
                        kErrNoSuchSession);
        EXPECT_TRUE(steps.empty()) << "nothing typed";
        EXPECT_EQ(SessCurrent(), main_);
    }
}

// A handle of 0 takes the index as a symbol number of the current table. Any other handle names a
// slot and an object in it, and the index is then a byte offset into the object's record, where
// the symbol number is found and looked up in that slot's own table.
TEST_F(VmSessions, SymbolWordsComeFromTheSlotsSymbolTables) {
    rtasm::Symbols syms;
    const std::uint32_t v = syms.Variable("V", {.size = 1, .data = 33});
    // A child at level 1 with a variable of its own, named by an object of
    // its directory (the symbol at byte 13 of the record, index 0).
    ASSERT_EQ(SessOpen(rtasm::Name("KID"), true), 0);
    SessionRecord* child = SessCurrent();
    const std::uint32_t w = syms.Variable("W", {.size = 1, .data = 44});
    const std::uint32_t child_used = Rt().symbols.used;
    // Index 0 reads the four bytes at 13 and index 21 the four at 34, so the record needs 38 bytes
    // to hold both.
    std::vector<std::uint8_t> record(13 + 4 + 4 + 13 + 4);
    le::Put32(record.data() + 13, w);
    le::Put32(record.data() + 21 + 13, child_used);  // at index 21: past the table's used words
    const std::uint16_t object = DirectoryWriter(child).Object(record);
    SessActivate(main_);
    // The slot is the handle divided by the span, so adding the span once names the object in the
    // child's slot while the main session is current.
    const auto handle = static_cast<std::int32_t>(kSegHandleSpan + object);
    const std::int32_t main_used = static_cast<std::int32_t>(Rt().symbols.used);

    const struct {
        const char* name;
        std::int32_t handle, index;
        // For the third row the symbol itself is inside the table, but its word 3 is the first
        // word past the used ones. The check has to be made on the word that is read, not on the
        // symbol.
        std::int32_t word;
        int error;
    } cases[] = {
        {"the current level's symbol", 0, static_cast<std::int32_t>(v), 33, 0},
        {"an object's symbol in slot 1", handle, 0, 44, 0},
        {"word 3 past the current table", 0, main_used - 3, 0, kErrBadAddress},
        {"an object's symbol past its table", handle, 21, 0, kErrBadAddress},
        {"an empty slot: none", 3 * static_cast<std::int32_t>(kSegHandleSpan) + object, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t sp = Run(Words({c.handle, c.index}).Op("slot symbol word 3"));
        EXPECT_EQ(Rt().error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(WordAt(sp), c.word);
        }
    }
}

// The kind byte chooses the list to be searched, and the link found there is returned with the
// span of its slot added: 79 in slot 1 becomes span + 79. A handle that the chosen list does not
// hold gives 0 without an error.
TEST_F(VmSessions, EntryLinksComeFromTheSlotsNameLists) {
    DirectoryWriter(main_).List(kSelObjects, {{"obj", 77}});
    DirectoryWriter(main_).List(kSelMenus, {{"menu", 78}});
    ASSERT_EQ(SessOpen(0, true), 0);
    DirectoryWriter(SessCurrent()).List(kSelBitmaps, {{"pic", 79}});
    SessActivate(main_);
    const std::int32_t obj = static_cast<std::int32_t>(SegFindName(kSelObjects, "obj"));
    const std::int32_t menu = static_cast<std::int32_t>(SegFindName(kSelMenus, "menu"));
    const std::int32_t pic = static_cast<std::int32_t>(SegFindName(kSelBitmaps, "pic"));
    ASSERT_NE(obj, 0);
    ASSERT_NE(menu, 0);
    // The bitmaps list was given to the child only, so the name has to be found there although the
    // main session is the one asking.
    ASSERT_EQ(pic / static_cast<std::int32_t>(kSegHandleSpan), 1);
    const auto span = static_cast<std::int32_t>(kSegHandleSpan);
    const struct {
        const char* name;
        std::int32_t handle;
        int kind;
        std::int32_t link;
    } cases[] = {
        {"kind 17: the objects list", obj, 17, 77},
        {"kind 14: the bitmaps list of slot 1", pic, 14, span + 79},
        {"other kinds: the menus list", menu, 5, 78},
        {"kind 13: the handle itself", span + 5, 13, span + 5},
        {"kind 8 names no list", obj, 8, 0},
        {"a handle of the wrong list", obj, 14, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t sp =
            Run(Words({c.handle}).Op("entry link").Byte(static_cast<std::uint8_t>(c.kind)));
        EXPECT_EQ(Rt().error, 0);
        EXPECT_EQ(WordAt(sp), c.link);
    }
}

TEST_F(VmSessions, AStartedSessionWithItsCommandScreenEndsTheCallersExpression) {
    // The start can open a command screen only if this name is in the screens list. The flag in
    // the program then decides whether it is opened.
    DirectoryWriter(main_).List(kSelScreens, {{"scrnvornatecmd", 1}});
    rtasm::Symbols syms;
    const std::uint32_t v = syms.Variable("V", {.size = 1, .data = 33});
    // After the start: a word of the caller's own symbol, then 9.
    const ByteCode rest =
        Words({0, static_cast<std::int32_t>(v)}).Op("slot symbol word 3").Op("push word").Word(9);
    const auto start = [&](int no_screen) {
        ByteCode p = Texts({"APP"})
                         .Op("push word")
                         .Word(no_screen)
                         .Op("push word")
                         .Word(0)
                         .Op("push word")
                         .Word(0)
                         .Op("push word")
                         .Word(0)
                         .Op("start session");
        // The bytes are copied one by one so that their number is known, which the position of the
        // end is worked out from below.
        for (char b : rest.bytes())
            p.Byte(static_cast<std::uint8_t>(b));
        return p;
    };

    // Without its command screen the caller goes on.
    std::uint32_t sp = Run(start(1));
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(SessCurrent(), main_);
    EXPECT_EQ(WordAt(sp), 9);
    EXPECT_EQ(WordAt(sp + 4), 33);
    EXPECT_EQ(sessdbl::g.screens_opened, 0);

    // With it, the new session stays current for its user; the caller's
    // expression ends there, its statement pointer after the end.
    const std::size_t end = (2 + 3) + 4 * 5 + 1 + rest.bytes().size();
    const std::uint32_t at = code.Statement(start(0));
    // After the run, Rt() gives the new session's runtime, so the caller's is kept by reference to
    // check its pointer and error.
    Runtime& caller = Rt();
    caller.statement_pointer = static_cast<std::int32_t>(at);
    VmRun();
    EXPECT_EQ(sessdbl::g.screens_opened, 1);
    ASSERT_NE(SessCurrent(), main_);
    EXPECT_EQ(SessCurrent()->level, 1);
    EXPECT_NE(SessCurrent()->command_screen, nullptr);
    EXPECT_EQ(caller.error, 0);
    EXPECT_EQ(caller.statement_pointer, static_cast<std::int32_t>(at + 1 + (end + 1 + 3) / 4));
    EXPECT_EQ(Rt().error, 0) << "nothing of the caller's ran in the new session";
}

// A session whose wait is over is closed by the event pump, but here its own program is what sent
// the key. Closing it at once would take away the runtime and the stack that the program is still
// using.
TEST_F(VmSessions, KeysThatEndTheSendersWaitCloseItOnlyAfterTheRun) {
    ASSERT_EQ(SessOpen(0, true), 0);
    SessionRecord* child = SessCurrent();
    // The handle is copied, because the record must not be read once the session is closed.
    const std::uint32_t handle = child->handle;
    // The typed line ends the child's wait: with no command screen, the
    // pump closes it.
    sessdbl::g.step = [this] {
        steps.push_back({SessCurrent()->handle, Rt().event_word});
        // Leaving the suspend code at 0 is what tells the pump that the session no longer waits.
        Rt().suspend_code = 0;
    };
    const std::uint32_t sp = Run(SendKeys(-1, "x").Op("push word").Word(5));
    EXPECT_EQ(Rt().error, 0);
    ASSERT_EQ(SessFind(handle), child) << "still open while its program runs";
    EXPECT_EQ(SessCurrent(), child);
    EXPECT_EQ(WordAt(sp), 5) << "the rest of the expression ran";
    EXPECT_EQ(steps, (std::vector<Seen>{{handle, kEventChar + 'x'}, {handle, kEventEndLine}}));
    // The run over, the next pump that finds it not waiting closes it.
    Rt().event_word = kEventEndLine;
    SessPumpEvents();
    EXPECT_EQ(SessFind(handle), nullptr);
    EXPECT_EQ(SessCurrent(), main_);
}

}  // namespace
