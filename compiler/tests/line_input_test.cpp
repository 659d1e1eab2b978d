// Logical lines from an input file (continuations, comments, quotes, the
// line buffer's limit), replies as events (the key notation, repeats, the
// end of the file), and a demonstration file played into the console.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/input/key_codes.h"
#include "compiler/input/line_input.h"
#include "compiler/input/preprocessor.h"
#include "compiler/tests/input_test_support.h"
#include "foundation/support/file_helpers.h"

namespace {

using Lines = std::vector<std::string>;

class LineInput : public intest::InputTest {
  protected:
    void Open(const std::string& text) {
        file_.reset(std::fopen(File("input.src", text).c_str(), "r"));
        ASSERT_TRUE(file_);
        PpSetInputFile(file_.get(), nullptr);
    }
    // The logical lines of a file, with the error word after each.
    Lines Statements(const std::string& text, std::vector<int>* errors = nullptr) {
        Open(text);
        Lines out;
        for (int guard = 0; guard < 100 && PpNextStatement("", 0) == kPpLine; ++guard) {
            out.push_back(Line());
            if (errors) errors->push_back(rt().error);
            rt().error = 0;
        }
        return out;
    }
    FilePtr file_;
};

TEST_F(LineInput, LogicalLines) {
    struct Case {
        const char* source;
        Lines want;
    } cases[] = {
        {"a = 1,\n  2\n", {"a = 1,   2"}},
        {"list a |  \nb\n", {"list a | b"}},
        {"x = 1 +\n2\n", {"x = 1 + 2"}},
        // Without an '=' outside parentheses, a final '+' ends the line.
        {"print 1 +\n2\n", {"print 1 +", "2"}},
        {"print f(a=1) *\n2\n", {"print f(a=1) *", "2"}},
        {"if a AND\nb\n", {"if a AND b"}},
        {"if a and\nb\n", {"if a and b"}},
        {"if aand\nb\n", {"if aand", "b"}},
        // A quote runs on across lines; an escaped quote does not close it.
        {"print 'one\ntwo' + 3\n", {"print 'one two' + 3"}},
        {"print \"a\\\"b,\nc\"\n", {"print \"a\\\"b, c\""}},
        {"print 'it;*s'\n", {"print 'it;*s'"}},
        // ";*" outside a quote starts a comment, which may hide a continuation.
        {"a = 1 ;* note,\nb\n", {"a = 1", "b"}},
        {"a = 1,;*\nb  \n", {"a = 1, b"}},
        // A gathered line the input ends inside is complete.
        {"a,\n", {"a,"}},
        {"  x  \n\n", {"  x", ""}},
    };
    for (const Case& c : cases) {
        Cs().input = LineInputState{};
        EXPECT_EQ(Statements(c.source), c.want) << c.source;
    }
}

TEST_F(LineInput, AQuotedTextPastTheLimitIsError115) {
    const std::string within(kPpQuoteLimit - 10, 'q');
    std::vector<int> errors;
    EXPECT_EQ(Statements("t = '" + within + "\nabc'\n", &errors),
              Lines{"t = '" + within + " abc'"});
    EXPECT_EQ(errors, std::vector<int>{0});

    const std::string over(kPpQuoteLimit - 5, 'q');
    errors.clear();
    const Lines got = Statements("t = '" + over + "\nabcdefghij'\nnext\n", &errors);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(errors[0], kErrQuoteTooLong);
    EXPECT_EQ(got.back(), "next");
}

TEST_F(LineInput, ALogicalLineNeverPassesTheLineBuffer) {
    // Continued lines of 100 characters: the sixth no longer fits.
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += std::string(99, static_cast<char>('a' + i)) + ",\n";
    text += "end\nnext\n";
    std::vector<int> errors;
    const Lines got = Statements(text, &errors);
    ASSERT_GE(got.size(), 2u);
    EXPECT_LE(got[0].size(), static_cast<std::size_t>(kLineBytes));
    EXPECT_EQ(errors[0], kErrLineTooLong);
    EXPECT_EQ(got.back(), "next");
    EXPECT_EQ(rt().line[kLineBytes], '\0');
}

TEST_F(LineInput, KeyCodes) {
    struct Case {
        const char* reply;
        std::int32_t event;
    } cases[] = {
        {"12", 42 * 256},  {"1", 31 * 256}, {"20", 50 * 256}, {"21", 0}, {"0", 0},
        {"@b", 56 * 256},  {"@y", 5 * 256}, {"@j", 0},        {"@", 0},  {"a", 5 * 256},
        {"Z", 6 * 256},    {"e", 17 * 256}, {"m", 18 * 256},  {"c", 0},  {"!", kEventEnter},
        {"#x", 'x' + 256}, {"#", 0},        {"%", 0},
    };
    for (const Case& c : cases) {
        const std::string r = c.reply;
        EXPECT_EQ(PpKeyCode(r[0], r.size() > 1 ? r[1] : 0), c.event) << r;
        EXPECT_EQ(in().repeat_count, 0) << r;
    }
}

TEST_F(LineInput, TheClearReplyClearsTheConsoleWindow) {
    ConWindow.right = 79;
    ConWindow.bottom = 24;
    TwnPutText("old text", 8, 7, 0, 3);
    ASSERT_EQ(Row(3), "old text");
    EXPECT_EQ(PpKeyCode('s', 0), 0);
    EXPECT_EQ(Row(3), "");
}

TEST_F(LineInput, RepliesFromTheInputFile) {
    Open("r3\n\n@b\n?\n12\n");
    std::vector<std::int32_t> events;
    for (int i = 0; i < 9; ++i) {
        PpPromptReply("?", 1);
        events.push_back(rt().event_word);
    }
    // "r3": the key three times in all.
    EXPECT_EQ(events, (std::vector<std::int32_t>{2 * 256, 2 * 256, 2 * 256, kEventEnter, 56 * 256,
                                                 0, 42 * 256, kEventEndOfInput, kEventEndOfInput}));
    EXPECT_FALSE(PpInputFileMode());
    // '?' wrote the notation to the output window.
    EXPECT_EQ(Row(0), "Reply lines of an input file stand for keys:");
    EXPECT_EQ(Row(22), "Any other reply is no key.");
}

TEST_F(LineInput, RepliesFromTheReplyStreamAreCut) {
    std::string longer = "#" + std::string(300, 'y');
    FilePtr f(std::fopen(File("replies", longer + "\n!\n").c_str(), "r"));
    in().reply_stream = f.get();
    PpPromptReply("Reply: ", 7);
    EXPECT_EQ(rt().event_word, 'y' + 256);
    PpPromptReply("Reply: ", 7);
    EXPECT_EQ(rt().event_word, kEventEnter);  // the long reply's rest was passed over
    PpPromptReply("Reply: ", 7);
    EXPECT_EQ(rt().event_word, kEventEndOfInput);
    EXPECT_EQ(rt().error, 0);
    EXPECT_EQ(Row(0), "Reply: Reply: Reply:");
    in().reply_stream = nullptr;
}

TEST_F(LineInput, ADemonstrationFileIsPlayed) {
    ConWindow.right = 79;
    ConWindow.bottom = 24;
    File("demo.txt", "*Welcome\n~list a\n#print b\nplain\n");
    ASSERT_TRUE(PpStartDemonstration(Path("demo.txt").c_str()));
    ASSERT_EQ(PpNextStatement("", 0), kPpLine);
    EXPECT_EQ(Line(), "list a");
    EXPECT_EQ(Row(0), "Welcome");
    ConCell cell{};
    TwnWindow probe = window_;
    probe.cursor_column = 0;
    probe.cursor_row = 0;
    ASSERT_TRUE(TwnCellAt(&cell, probe));
    EXPECT_EQ(cell.attribute, 0x70);  // the window's 7 with its colours swapped
    EXPECT_EQ(Row(1), "list a");

    // A '#' line waits for a key with text 129 on the bottom row.
    EXPECT_EQ(PpNextStatement("", 0), kPpWait);
    EXPECT_EQ(Row(2), "print b");
    EXPECT_EQ(Row(24), "Press a key to continue.");
    rt().event_word = 16 * 256;
    ASSERT_EQ(PpNextStatement("", 0), kPpLine);
    EXPECT_EQ(Line(), "print b");
    EXPECT_EQ(Row(24), "");

    ASSERT_EQ(PpNextStatement("", 0), kPpLine);
    EXPECT_EQ(Line(), "plain");
    ASSERT_EQ(PpNextStatement("", 0), kPpLine);
    EXPECT_EQ(Line(), "stop");
    EXPECT_FALSE(in().demonstration);
}

}  // namespace
