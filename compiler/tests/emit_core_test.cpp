// The source writers' output core: line breaking at marks with continuation
// indents, line ends, the pending text stack and C byte arrays.
#include "compiler/writers/emit_core.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/runtime_state.h"

namespace {

class EmitCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        before_ = RtSetCurrent(&rt_);
        EmitBegin(kEmitLf, 80, kEmitSource);
    }
    void TearDown() override { RtSetCurrent(before_); }
    // Flushes `line` at continuation level `level` and gives what was written.
    std::string Flush(const std::string& line, int level = 0) {
        Cs().emit.out.clear();
        EmitAppend(line);
        EmitFlushLineAt(level);
        return Cs().emit.out;
    }

    Runtime rt_{1 << 12};
    Runtime* before_ = nullptr;
};

TEST_F(EmitCoreTest, LinesBreakAtTheLastMarkBelowTheWidth) {
    const std::string a(50, 'a'), b(49, 'b');
    struct Case {
        const char* what;
        std::string line;
        int level;
        std::string out;
    } cases[] = {
        {"short line as it is", "DO IF x = 1", 0, "DO IF x = 1\n"},
        {"trailing blanks dropped", "END   ", 0, "END\n"},
        {"blanks only make an empty line", "     ", 0, "\n"},
        {"a mark is a blank", "a\tb", 0, "a b\n"},
        // 100 characters, one mark at 50, continuation level 1: the text
        // before the mark, then 3 blanks, the mark's blank and the 49 rest.
        {"continuation indent", a + "\t" + b, 1, a + "\n" + "    " + b + "\n"},
        {"no continuation level", a + "\t" + b, 0, a + "\n" + " " + b + "\n"},
        {"no mark: one long line", std::string(100, 'x'), 1, std::string(100, 'x') + "\n"},
        // Marks at 30 and 70: the last one below 80 is taken.
        {"last usable mark",
         std::string(30, 'p') + "\t" + std::string(39, 'q') + "\t" + std::string(30, 'r'), 0,
         std::string(30, 'p') + " " + std::string(39, 'q') + "\n" + " " + std::string(30, 'r') +
             "\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Flush(c.line, c.level), c.out) << c.what;
}

TEST_F(EmitCoreTest, ALongRestBreaksAgainAtItsOwnMarks) {
    std::string line;
    for (int i = 0; i < 10; ++i)
        line += std::string(i == 0 ? 0 : 1, '\t') + std::string(20, static_cast<char>('a' + i));
    const std::string out = Flush(line, 2);
    // Every line holds fewer than 80 characters, every continuation starts
    // with 6 blanks and then the blank of its mark, and no text is lost.
    std::string joined;
    std::size_t at = 0;
    int lines = 0;
    while (at < out.size()) {
        const std::size_t nl = out.find('\n', at);
        const std::string l = out.substr(at, nl - at);
        EXPECT_LT(l.size(), 80u) << l;
        if (lines > 0) {
            EXPECT_EQ(l.substr(0, 7), "       ") << l;
        }
        joined += lines > 0 ? l.substr(6) : l;
        at = nl + 1;
        ++lines;
    }
    EXPECT_GT(lines, 2);
    std::string expected = line;
    for (char& c : expected)
        if (c == '\t') c = ' ';
    EXPECT_EQ(joined, expected);
}

// With a continuation as wide as the text between two marks, the mark just
// used would come first again and leave a line of blanks, over and over: a
// mark breaks once, and the rest goes out whole when no later one fits.
TEST_F(EmitCoreTest, AMarkBreaksOnce) {
    Cs().emit.wrap_width = 10;
    EXPECT_EQ(Flush("aaaa\tbbbb\tcccc\tdddd", 3),
              "aaaa bbbb\n" + std::string(10, ' ') + "cccc dddd\n");
}

TEST_F(EmitCoreTest, LineEndsByMode) {
    EmitBegin(0, 80, kEmitSource);
    EmitAppend("END");
    EmitFlushLine();
    EmitFlushLine();
    EXPECT_EQ(Cs().emit.out, "END\r\n\r\n");
}

TEST_F(EmitCoreTest, IndentCountedTextAndNumbers) {
    EmitIndent(2);
    const std::uint8_t counted[] = {4, 'n', 'a', 'm', 'e', 'X'};
    EmitAppendCounted(counted);
    EmitAppend("(");
    EmitAppendNumber(-12);
    EmitAppend(")");
    EmitFlushLine();
    EXPECT_EQ(Cs().emit.out, "      name(-12)\n");
}

TEST_F(EmitCoreTest, PendingTextsComeOutNewestFirst) {
    EmitPush("b", 3);
    EmitPush("a", 5);
    EmitPending top = EmitPop();
    EXPECT_EQ(top.text, "a");
    EXPECT_EQ(top.precedence, 5);
    EmitPush("c", 0);
    EmitPendingText();
    EXPECT_EQ(Cs().emit.line, "cb");
    EXPECT_TRUE(Cs().emit.pending.empty());
    EXPECT_EQ(EmitPop().text, "");  // an empty stack gives an empty operand
}

TEST_F(EmitCoreTest, CByteArrays) {
    EmitByteArrayC(nullptr, 0, "empty");
    EXPECT_EQ(Cs().emit.out, "static unsigned char empty[0] = {\n};\n");

    Cs().emit.out.clear();
    std::uint8_t bytes[40];
    for (int i = 0; i < 40; ++i)
        bytes[i] = static_cast<std::uint8_t>(200 + i % 50);
    EmitByteArrayC(bytes, 40, "img");
    const std::string& out = Cs().emit.out;
    EXPECT_EQ(out.substr(0, out.find('\n')), "static unsigned char img[40] = {");
    // Lines begin with four blanks and end once past 75 characters; the
    // last value has no comma; "};" closes.
    std::string values;
    std::size_t at = out.find('\n') + 1;
    for (;;) {
        const std::size_t nl = out.find('\n', at);
        const std::string l = out.substr(at, nl - at);
        at = nl + 1;
        if (l == "};") break;
        EXPECT_EQ(l.substr(0, 4), "    ");
        EXPECT_LE(l.size(), 80u);
        values += l.substr(4);
    }
    EXPECT_EQ(at, out.size());
    std::string expected;
    for (int i = 0; i < 40; ++i)
        expected += std::to_string(bytes[i]) + (i < 39 ? "," : "");
    EXPECT_EQ(values, expected);
    EXPECT_NE(out.find(",\n    "), std::string::npos);  // more than one line of values
}

}  // namespace
