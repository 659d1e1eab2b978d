// Compiled expressions written back as source through the language
// description's opcode templates: hand-picked forms, random expressions
// against a printer of the test's own, and the names the writers take by
// address. Each listing must compile again to the same code bytes.
#include "compiler/writers/emit_expr.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compiler/tests/expr_fixture.h"
#include "compiler/writers/emit_core.h"
#include "host/base/byte_order.h"
#include "runtime/startup/pak_builder.h"

namespace {

using exprtest::Bytes;

class EmitExprTest : public exprtest::ExprFixture {
  protected:
    void SetUp() override {
        ExprFixture::SetUp();
        k_ = Set("k", 3);
        i_ = Var("i", -1);
        Var("j", -1);
        Var("r", 0);
        Var("s", 0);
        Var("t", 20);
        Var("u", 20);
        Var("x", 0, {static_cast<std::int32_t>(k_)});
        Var("y", -1, {static_cast<std::int32_t>(k_), static_cast<std::int32_t>(k_)});
        Var("tx", 8, {static_cast<std::int32_t>(k_)});
        FileBacked(Var("w", -1));
    }

    // The code bytes of `text` compiled as an expression; empty (with a
    // failure) when it does not compile.
    Bytes Code(const std::string& text) {
        const int error = Expr(text);
        EXPECT_EQ(error, 0) << "\"" << text << "\" does not compile";
        return error == 0 ? RecordBytes() : Bytes();
    }

    // The expression compiled last, listed, flushed at `width` with
    // continuation level 1: the lines written.
    std::string Listing(int width = 200, int mode = kEmitSource) {
        const Bytes code = RecordBytes();
        std::vector<std::uint8_t> bytes(code.begin(), code.end());
        EmitBegin(kEmitLf, width, mode);
        const std::uint32_t end = EmitExpressionRecord(bytes, 0, 0, 0);
        EXPECT_EQ(end + 1, bytes.size()) << "the listing stops before the end opcode";
        EXPECT_EQ(Cs().emit.pending.size(), 1u) << "one text is left";
        EmitPendingText();
        EmitFlushLineAt(1);
        std::string out = Cs().emit.out;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // Compiles `text`, lists it and compiles the listing: the listing, which
    // must give the same code.
    std::string RoundTrip(const std::string& text) {
        const Bytes first = Code(text);
        if (first.empty()) return "<does not compile>";
        const std::string listed = Listing();
        EXPECT_EQ(Rt().error, 0) << text;
        EXPECT_EQ(Code(listed), first)
            << "\"" << text << "\" listed as \"" << listed << "\" compiles otherwise";
        return listed;
    }

    std::uint32_t k_ = 0;
    std::uint32_t i_ = 0;
};

// Each operator and function once, the parenthesis rules, conversions the
// compiler puts in, subscripts and literals: the canonical source each
// lists as.
TEST_F(EmitExprTest, HandPickedFormsListAsTheirCanonicalSource) {
    struct Case {
        const char* source;
        const char* listed;  // nullptr: as the source
    } cases[] = {
        {"i + 1", nullptr},
        {"i - j - 1", nullptr},
        {"i - (j - 1)", nullptr},
        {"(i - j) - 1", "i - j - 1"},
        {"r / s / 2.5", nullptr},
        {"r / (s / 2.5)", nullptr},
        {"r * (s + 1)", nullptr},
        {"(r * s) + 1", "r * s + 1"},
        {"r ** 2", nullptr},
        {"-i", nullptr},
        {"-(i + j)", nullptr},
        {"-i * j", nullptr},
        {"-(i * j)", nullptr},
        {"i - -j", nullptr},
        {"i * j + i / 2", nullptr},
        {"i = 1", nullptr},
        {"i <> j", nullptr},
        {"r < s", nullptr},
        {"r <= 1", nullptr},
        {"i > 2.5", nullptr},
        {"i >= j", nullptr},
        {"t = u", nullptr},
        {"not i = j", nullptr},
        {"not (i and j)", nullptr},
        {"i = 1 or j = 2 and i < j", nullptr},
        {"(i or j) and i", nullptr},
        {"t + \"ab\"", nullptr},
        {"\"say \\\"hi\\\"\"", nullptr},
        {"0.5 + 1.5e+10", nullptr},
        {"huge", nullptr},
        {"min(r, i, 2)", nullptr},
        {"max(i, j)", nullptr},
        {"min(max(r, s), huge)", nullptr},
        {"abs(r) + ln(r) + log(r) + exp(r) + floor(r)", nullptr},
        {"sqrt(r) + cos(r) + sin(r) + tan(r) + cot(r)", nullptr},
        {"atan(r) + asin(r) + acos(r) + round(r)", nullptr},
        {"len(t) + asc(t) + index(t, u) + rindex(t, \"a\")", nullptr},
        {"chr(65) + str(i) + upper(t) + lower(t)", nullptr},
        {"ltrim(t) + rtrim(t) + trim(substr(t, 2, i + 1))", nullptr},
        {"val(t) + date(t) + nameno(t)", nullptr},
        {"datestr(i) + bool(i)", nullptr},
        {"exists(t) + erase(u)", nullptr},
        {"fname(t) + fdir(t) + fext(t)", nullptr},
        {"pickfile(t) + pickline(u)", nullptr},
        {"menurun(i, j, 0) + size(k)", nullptr},
        {"abs(sqrt(abs(r - s)))", nullptr},
        {"x(1) + x(i + 1)", nullptr},
        {"y(i, j) * y(2, 3)", nullptr},
        {"tx(2) + t", nullptr},
        {"w + 1", nullptr},
        // Conversions the compiler puts in write nothing of their own.
        {"upper(r)", nullptr},
        {"chr(r)", nullptr},
        {"i + r", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundTrip(c.source), c.listed ? c.listed : c.source) << c.source;
}

// A long expression breaks at the marks before its operators; the lines
// joined compile to the same code.
TEST_F(EmitExprTest, LongExpressionsWrapAtTheirMarks) {
    std::string text = "r";
    for (int n = 0; n < 12; ++n)
        text += " + sqrt(abs(r - s)) * 2.5";
    const Bytes code = Code(text);
    const std::string lines = Listing(80);
    std::size_t count = 0, start = 0;
    std::string joined;
    while (start <= lines.size()) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        const std::string line = lines.substr(start, end - start);
        EXPECT_LT(line.size(), 80u) << line;
        if (count > 0) {
            EXPECT_EQ(line.rfind("    ", 0), 0u) << "continuation: " << line;
        }
        joined += line;
        ++count;
        start = end + 1;
    }
    EXPECT_GT(count, 3u);
    EXPECT_EQ(Code(joined), code) << joined;
}

// Random expressions of mixed types up to depth four, printed by the test's
// own printer (parentheses only where the grouping needs them), list as
// that text and compile again to the same code.
class RandomExpression {
  public:
    explicit RandomExpression(std::uint32_t seed) : rng_(seed) {}

    struct Node {
        std::string text;
        int precedence = 0;  // 0: never in parentheses
        bool real = false;
    };
    enum Want { kInt, kNumber, kText };

    Node Make(Want want, int depth) {
        if (depth == 0 || Pick(4) == 0) return Leaf(want);
        switch (want) {
            case kText:
                return Text(depth);
            case kInt:
                return Int(depth);
            default:
                return Pick(3) == 0 ? Int(depth) : Number(depth);
        }
    }

  private:
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    static std::string Wrapped(const Node& n, int precedence, bool right) {
        const bool wrap = n.precedence != 0 &&
                          (n.precedence < precedence || (right && n.precedence == precedence));
        return wrap ? "(" + n.text + ")" : n.text;
    }
    static Node Infix(const Node& a, const char* op, const Node& b, int precedence, bool real) {
        return {Wrapped(a, precedence, false) + " " + op + " " + Wrapped(b, precedence, true),
                precedence, real};
    }
    static Node Prefix(const char* op, const Node& a, int precedence) {
        return {op + Wrapped(a, precedence, true), precedence, a.real};
    }
    static Node Call(const std::string& name, const std::vector<Node>& args, bool real) {
        std::string t = name + "(";
        for (std::size_t n = 0; n < args.size(); ++n)
            t += (n ? ", " : "") + args[n].text;
        return {t + ")", 0, real};
    }

    Node Leaf(Want want) {
        static const char* const kTexts[] = {"\"ab\"", "\"x y\"", "t", "u", "tx(2)"};
        static const char* const kInts[] = {"0", "7", "123", "i", "j", "y(1, 2)", "w"};
        static const char* const kReals[] = {"2.5", "0.125", "10.75", "r", "s", "x(3)"};
        if (want == kText) return {kTexts[Pick(5)], 0, false};
        if (want == kInt || Pick(2) == 0) return {kInts[Pick(7)], 0, false};
        return {kReals[Pick(6)], 0, true};
    }
    Node Text(int depth) {
        switch (Pick(5)) {
            case 0:
                return Infix(Make(kText, depth - 1), "+", Make(kText, depth - 1), 4, false);
            case 1: {
                static const char* const kNames[] = {"upper", "lower", "trim", "ltrim", "rtrim"};
                return Call(kNames[Pick(5)], {Make(kText, depth - 1)}, false);
            }
            case 2:
                return Call("substr",
                            {Make(kText, depth - 1), Make(kInt, depth - 1), Make(kInt, depth - 1)},
                            false);
            case 3:
                return Call("str", {Make(kInt, depth - 1)}, false);
            default:
                return Call("chr", {Make(kInt, depth - 1)}, false);
        }
    }
    Node Int(int depth) {
        static const char* const kCompare[] = {"=", "<>", "<", "<=", ">", ">="};
        switch (Pick(7)) {
            case 0: {
                static const char* const kOps[] = {"+", "-", "*"};
                const int o = Pick(3);
                return Infix(Make(kInt, depth - 1), kOps[o], Make(kInt, depth - 1), o == 2 ? 5 : 4,
                             false);
            }
            case 1:
                return Prefix("-", Make(kInt, depth - 1), 5);
            case 2: {
                if (Pick(2) == 0)
                    return Infix(Make(kText, depth - 1), kCompare[Pick(6)], Make(kText, depth - 1),
                                 3, false);
                return Infix(Make(kNumber, depth - 1), kCompare[Pick(6)], Make(kNumber, depth - 1),
                             3, false);
            }
            case 3:
                return Logic(depth);
            case 4:
                return Prefix("not ", Make(kInt, depth - 1), 2);
            case 5:
                return Call(Pick(2) ? "len" : "asc", {Make(kText, depth - 1)}, false);
            default:
                return Call(Pick(2) ? "index" : "rindex",
                            {Make(kText, depth - 1), Make(kText, depth - 1)}, false);
        }
    }
    Node Logic(int depth) {
        const bool both = Pick(2) == 0;
        return both ? Infix(Make(kInt, depth - 1), "and", Make(kInt, depth - 1), 2, false)
                    : Infix(Make(kInt, depth - 1), "or", Make(kInt, depth - 1), 1, false);
    }
    Node Number(int depth) {
        switch (Pick(5)) {
            case 0: {
                static const char* const kOps[] = {"+", "-", "*", "/", "**"};
                static const int kPrecedence[] = {4, 4, 5, 5, 5};
                const int o = Pick(5);
                const Node a = Make(kNumber, depth - 1), b = Make(kNumber, depth - 1);
                return Infix(a, kOps[o], b, kPrecedence[o], o >= 3 || a.real || b.real);
            }
            case 1:
                return Prefix("-", Make(kNumber, depth - 1), 5);
            case 2: {
                static const char* const kNames[] = {"abs", "sqrt", "round", "floor", "exp"};
                return Call(kNames[Pick(5)], {Make(kNumber, depth - 1)}, true);
            }
            case 3: {
                std::vector<Node> args{Make(kNumber, depth - 1)};
                for (int n = Pick(3); n >= 0; --n)
                    args.push_back(Make(kNumber, depth - 1));
                return Call(Pick(2) ? "min" : "max", args, true);
            }
            default:
                return Call("val", {Make(kText, depth - 1)}, true);
        }
    }

    std::mt19937 rng_;
};

TEST_F(EmitExprTest, RandomExpressionsListAsAnIndependentPrinterPrintsThem) {
    RandomExpression make(20261214);
    const RandomExpression::Want wants[] = {RandomExpression::kInt, RandomExpression::kNumber,
                                            RandomExpression::kText};
    for (int n = 0; n < 600; ++n) {
        const std::string text = make.Make(wants[n % 3], 4).text;
        if (HasFailure()) break;
        EXPECT_EQ(RoundTrip(text), text);
    }
}

// Forms that do not list as they were written, each with its reason; they
// still compile again to the same code. Two forms do not round-trip at all:
// a text literal holding a TAB (the byte is the writer's break mark and
// comes out a blank), and two dummies of one scope over the same set: the
// code keeps a dummy only as its set, and a dummy is written as its set's
// name, so "y(a, b) = y(b, a)" lists as "y(k, k) = y(k, k)".
TEST_F(EmitExprTest, FormsThatDoNotRoundTripAsWritten) {
    struct Case {
        const char* source;
        const char* listed;
        const char* why;
    } cases[] = {
        {"((i))", "i", "parentheses the grouping does not need leave no code"},
        {"abs(t)", "abs(val(t))", "a text converted to a number is written as the val it runs"},
        {"upper(i)", "upper(str(i))", "an integer converted to text is written as the str it runs"},
        {"\"\"", "\" \"", "an empty literal is one blank"},
        {"r+1.50", "r + 1.5", "spacing and a number's spelling are the writer's own"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundTrip(c.source), c.listed) << c.why;
}

// Assignments: a store closes its target; a scope's dummy is written as its
// set, which compiles to the same loop; a scope without a list writes none.
TEST_F(EmitExprTest, AssignmentsAndScopesListAsStatementsThatCompileBack) {
    const struct {
        const char* source;
        const char* listed;
    } cases[] = {
        {"i = j + 1", "i = j + 1"},
        {"t = u + \"x\"", "t = u + \"x\""},
        {"x(2) = r", "x(2) = r"},
        {"w = 3", "w = 3"},
        {"x(n) = x(n) * 2", "x(k) = x(k) * 2"},
        {"x = x + 1", "x = x + 1"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Statement(c.source), 0) << c.source;
        const Bytes first = RecordBytes();
        const std::string listed = Listing();
        EXPECT_EQ(listed, c.listed) << c.source;
        ASSERT_EQ(Statement(listed), 0) << listed;
        EXPECT_EQ(RecordBytes(), first) << c.source << " listed as " << listed;
    }
}

// The C column writes C's operators; object text is the source's.
TEST_F(EmitExprTest, OutputModesTakeTheirColumns) {
    const struct {
        const char* source;
        int mode;
        const char* listed;
    } cases[] = {
        {"not i = 1 and j <> 2 or r ** 2 > s", kEmitC, "!(i == 1) && j != 2 || pow(r, 2) > s"},
        {"not i = 1 and j <> 2 or r ** 2 > s", kEmitObject, "not i = 1 and j <> 2 or r ** 2 > s"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Expr(c.source), 0) << c.source;
        EXPECT_EQ(Listing(200, c.mode), c.listed) << c.mode;
    }
}

TEST_F(EmitExprTest, TheRecordIsReadFromTheCodeBuffer) {
    const Bytes code = Code("substr(t, 2, 3) + \"\x78\x78\x78\x78\x78\x78\x78\"");
    const std::vector<std::uint8_t> read = EmitRecordBytes(kStart);
    EXPECT_EQ(Bytes(read.begin(), read.end()), code);
}

TEST_F(EmitExprTest, CodeWithoutATemplateIsAnErrorAndEndsTheListing) {
    EmitBegin(kEmitLf, 80, kEmitSource);
    const std::vector<std::uint8_t> code = {26, 1, 0, 0, 0, 207, 26, 2, 0, 0, 0, 120};
    EXPECT_EQ(EmitExpressionRecord(code, 0, 0, 0), code.size());
    EXPECT_EQ(Rt().error, 537);
    // Code that ends inside an operation.
    Rt().error = 0;
    const std::vector<std::uint8_t> cut = {26, 1, 0};
    EXPECT_EQ(EmitExpression(cut, 0, 0, 0), cut.size());
    EXPECT_EQ(Rt().error, 537);
}

// An engine call is written by the description's engine operation table:
// the operands in their places, the results after GIVING. An operation the
// table does not list, or one whose operands are not all pending, is 537.
TEST_F(EmitExprTest, EngineCallsAreWrittenByTheEngineOperationTable) {
    const struct {
        std::vector<std::uint8_t> code;
        const char* text;
        int error;
    } cases[] = {
        {{26, 1, 0, 0, 0, 26, 2, 0, 0, 0, 186, 4, 120}, "CNV SetTimer 1, 2", 0},
        {{186, 1, 120}, "CNV Beep", 0},
        {{26, 2, 0, 0, 0, 186, 4, 120}, "", 537},  // one operand of two
        {{202, 250, 120}, "", 537},                // no such operation
        {{185, 0, 120}, "", 537},                  // no such engine
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EmitBegin(kEmitLf, 80, kEmitSource);
        Rt().error = 0;
        EmitExpressionRecord(c.code, 0, 0, 0);
        EXPECT_EQ(Rt().error, c.error);
        if (c.error != 0) continue;
        EmitPendingText();
        EmitFlushLine();
        EXPECT_EQ(Cs().emit.out, std::string(c.text) + "\n");
    }
}

// OPEN SCREEN's opcode names the screen its code pushes just before it,
// CHOOSE VARIABLE's the names pushed before it, and CHOOSE's kind byte
// picks the statement's words: without them it is 537.
TEST_F(EmitExprTest, OperationsWithoutTheWordsTheyReadAre537) {
    const std::vector<std::uint8_t> cases[] = {
        {26, 1, 0, 0, 0, 155, 120},                   // a number pushed
        {163, 1, 0, 0, 0, 155, 120},                  // no screen's handle
        {155, 120},                                   // nothing pushed
        {128, 4, 120},                                // no variable, no count
        {163, 3, 0, 0, 0, 163, 12, 0, 0, 0, 128, 4},  // three names, none pushed
        {163, 12, 0, 0, 0, 127, 9, 120},              // no such kind
        {163, 12, 0, 0, 0, 127, 98, 120},             // nor this one, beside 99
        {128, 200, 120},
    };
    for (const auto& code : cases) {
        EmitBegin(kEmitLf, 80, kEmitSource);
        Rt().error = 0;
        EmitExpressionRecord(code, 0, 0, 0);
        EXPECT_EQ(Rt().error, 537) << static_cast<int>(code[0]);
    }
}

// Damaged code never reads outside its bytes (ASan watches) and the
// listing always ends: random bytes, and every opcode cut short.
TEST_F(EmitExprTest, ArbitraryBytesListWithoutReadingPastTheirEnd) {
    std::mt19937 rng(47);
    for (int n = 0; n < 3000; ++n) {
        std::vector<std::uint8_t> code(rng() % 40);
        for (std::uint8_t& b : code)
            b = static_cast<std::uint8_t>(rng() % 2 ? rng() % 230 : rng());
        EmitBegin(kEmitLf, 80, static_cast<int>(2 + rng() % 3));
        Rt().error = 0;
        EXPECT_LE(EmitExpressionRecord(code, 0, static_cast<int>(rng() % 3) - 1, rng() % 2),
                  code.size());
        EXPECT_LE(Cs().emit.pending.size(), code.size() + 1);
    }
    for (int op = 0; op < 256; ++op) {
        for (std::size_t length = 1; length <= 6; ++length) {
            std::vector<std::uint8_t> code(length, 0xFF);
            code[0] = static_cast<std::uint8_t>(op);
            EmitBegin(kEmitLf, 80, kEmitSource);
            EXPECT_LE(EmitExpression(code, 0, 0, 0), code.size()) << op;
        }
    }
}

TEST_F(EmitExprTest, NamesByAddress) {
    struct Case {
        int kind;
        std::int32_t address;
        std::string name;
    } cases[] = {
        {63, 1, "DT"},
        {63, 4, "ENDING"},
        {63, static_cast<std::int32_t>(k_) + 3, "k:M"},
        {63, static_cast<std::int32_t>(k_) + 1, "k:?"},
        {0, VarDataAddress(i_), "i"},
        {0, 5, "BADADR(5)"},
        {0, 1999, "BADADR(1999)"},
    };
    for (const Case& c : cases) {
        EmitBegin(kEmitLf, 80, kEmitSource);
        EmitVariableName(c.kind, c.address);
        EXPECT_EQ(Cs().emit.line, c.name) << c.kind << " " << c.address;
    }
}

}  // namespace

namespace {

// Member references as name resolution gives them, in each output mode.
TEST_F(EmitExprTest, MemberNamesByMode) {
    const std::vector<std::uint32_t> objects =
        Objects(0, {{"dlg", namestest::ObjectRecord({{"val", 0, i_}, {"go", 1, 0}, {"run", 2, 0}})},
                    {"other", namestest::ObjectRecord({{"size", 0, i_}})}});
    auto member = [&](const std::string& text) {
        Line(text);
        LexNextToken();
        CmpResolveName();
        EXPECT_EQ(Rt().error, 0) << text;
        return static_cast<std::uint32_t>(Cs().names.member);
    };
    const std::uint32_t val = member("dlg.val"), go = member("dlg.go"), run = member("dlg.run"),
                        size = member("other.size");
    const std::uint32_t dlg = objects[0], other = objects[1];
    struct Case {
        int mode;
        std::uint32_t object, member;
        bool call;
        const char* text;
    } cases[] = {
        {kEmitSource, dlg, val, false, "dlg.val"},
        {kEmitSource, dlg, 0, false, "dlg"},
        {kEmitSource, dlg, go, true, "go"},
        {kEmitSource, other, size, false, "size"},  // "other" is the current object
        {kEmitObject, dlg, run, true, "dlg.run"},
        {kEmitC, other, size, false, "This->size"},
        {kEmitC, dlg, val, false, "This->dlg.val"},  // the current object's class
        {kEmitC, dlg, run, true, "This->dlg.run(This)"},
        {kEmitC, dlg, val, true, "This->dlg.val"},  // a variable is never called
        {kEmitSource, dlg, 999, false, nullptr},
    };
    for (const Case& c : cases) {
        EmitBegin(kEmitLf, 80, c.mode);
        Cs().emit.this_object[0] = other;
        Cs().emit.this_object[1] = c.mode == kEmitC ? dlg : 0;
        EmitMemberName(c.object, c.member, c.call);
        const std::string bad = "BADADR(" + std::to_string(std::uint64_t{dlg} << 16 | 999) + ")";
        EXPECT_EQ(Cs().emit.line, c.text ? c.text : bad) << c.mode << " " << c.member;
    }
    // Not a current object in C mode.
    EmitBegin(kEmitLf, 80, kEmitC);
    EmitMemberName(dlg, val, false);
    EXPECT_EQ(Cs().emit.line, "dlg->val");
}

}  // namespace

namespace {

// The section's faults name their line; the shipped table has a word of
// its own that lies within the image's offsets.
TEST(OpcodeTemplates, PakgenChecksTheRows) {
    const std::string shipped = cmptest::ReadText(PEL_PAK_TEXT);
    const struct {
        const char* rows;
        const char* error;
    } cases[] = {
        {"26 push 0 0 \\I\n", "opcode 26 is given twice"},
        {"300 big 0 0 x\n", "opcode, 0-226"},
        {"207:c x\n", "after its opcode's row"},
        {"26:c a\n26:c b\n", "column is given twice"},
        {"26:q a\n", "a (actions), o (object) or c (C)"},
        {"207 longname 0 0 x\n", "up to 7 characters"},
        {"207 x 8 0 x\n", "precedence (0-7)"},
        {"207 x 0 10 x\n", "operands (0-9)"},
    };
    // The rows go at the end of the section, wherever it lies in the file.
    const std::size_t section = shipped.find("\n[opcode templates]");
    ASSERT_NE(section, std::string::npos);
    std::size_t end = shipped.find("\n[", section + 1);
    end = end == std::string::npos ? shipped.size() : end + 1;
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        const std::string text = shipped.substr(0, end) + c.rows + shipped.substr(end);
        EXPECT_FALSE(PakBuild(text, &bytes, &error)) << c.rows;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.rows << ": " << error;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(PakBuild(shipped, &bytes, &error)) << error;
    const std::size_t image = le::Get32(bytes.data() + 24);
    const auto at =
        static_cast<std::int16_t>(le::Get16(bytes.data() + image + 2 * kLwOpcodeTemplates));
    EXPECT_GT(at, 0);
}

}  // namespace
