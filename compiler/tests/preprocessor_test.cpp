// The preprocessor on real files in a temporary folder: conditional blocks
// (nested, skipped, the else forms, #end), include files (nested, missing,
// too deep, a cycle), lines too long for the buffer, and the directive
// words matched by prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "compiler/input/preprocessor.h"
#include "compiler/tests/input_test_support.h"
#include "foundation/support/file_helpers.h"

namespace {

using Lines = std::vector<std::string>;

class Preprocessor : public intest::InputTest {
  protected:
    // Every line that survives preprocessing of the file `name`.
    Lines Read(const std::string& name) {
        FilePtr f(std::fopen(Path(name).c_str(), "r"));
        EXPECT_TRUE(f);
        PpSetInputFile(f.get(), Path(name).c_str());
        Lines out;
        char buffer[kLineBytes + 1];
        int n = 0;
        for (int guard = 0; guard < 1000 && PpPreprocess(buffer, sizeof buffer, &n) > 0; ++guard)
            out.emplace_back(buffer, static_cast<std::size_t>(n));
        PpSetInputFile(nullptr, nullptr);
        return out;
    }
};

TEST_F(Preprocessor, ConditionalBlocks) {
    struct Case {
        const char* source;
        Lines defined;
        Lines want;
    } cases[] = {
        {"a\n#ifdef X\nb\n#else\nc\n#endif\nd\n", {"x"}, {"a", "b", "d"}},
        {"a\n#ifdef X\nb\n#else\nc\n#endif\nd\n", {}, {"a", "c", "d"}},
        {"#ifndef X\nb\n#else\nc\n#endif\n", {"x"}, {"c"}},
        // A level opened in a skipped branch stays skipped through its own #else.
        {"#ifdef X\n#ifdef Y\ny\n#else\nnoty\n#endif\nx\n#else\nnotx\n#endif\n", {"y"}, {"notx"}},
        {"#ifdef X\n#ifdef Y\ny\n#else\nnoty\n#endif\nx\n#else\nnotx\n#endif\n",
         {"x"},
         {"noty", "x"}},
        // #end closes like #endif.
        {"#ifdef X\nb\n#end\nc\n", {}, {"c"}},
        // The first else form whose condition holds is taken, later ones not.
        {"#ifdef A\na\n#elsedef B\nb\n#elsedef C\nc\n#else\nz\n#endif\n", {"b", "c"}, {"b"}},
        {"#ifdef A\na\n#elsendef B\nnotb\n#else\nz\n#endif\n", {}, {"notb"}},
        {"#ifdef A\na\n#elsedef B\nb\n#else\nz\n#endif\n", {}, {"z"}},
        // A word of the argument that begins with a defined name; case folded.
        {"#IFDEF other DEBUGGING\nd\n#ENDIF\n", {"debug"}, {"d"}},
        // Not a directive: a '#' line of another word reaches the caller.
        {"#note\n", {}, {"#note"}},
    };
    for (const Case& c : cases) {
        Cs().input = LineInputState{};
        for (const std::string& d : c.defined)
            ASSERT_TRUE(PpDefineName(d.c_str(), static_cast<int>(d.size())));
        File("main.src", c.source);
        EXPECT_EQ(Read("main.src"), c.want) << c.source;
        EXPECT_TRUE(Boxes().empty()) << c.source;
    }
}

TEST_F(Preprocessor, ElseWithoutALevelIsReportedAndIgnored) {
    File("main.src", "a\n#else\nb\n#endif\nc\n");
    EXPECT_EQ(Read("main.src"), (Lines{"a", "b", "c"}));
    const Lines boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("Missing #if.. metacommand"), std::string::npos);
}

TEST_F(Preprocessor, PastTenLevelsTheDirectiveIsIgnoredAndItsEndifClosesNothing) {
    std::string s;
    for (int i = 0; i < 11; ++i)
        s += "#ifndef X\n";
    s += "deep\n";
    for (int i = 0; i < 11; ++i)
        s += "#endif\n";
    s += "#ifdef X\nhidden\n#endif\nafter\n";
    File("main.src", s);
    EXPECT_EQ(Read("main.src"), (Lines{"deep", "after"}));
    const Lines boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("ten levels"), std::string::npos);
}

TEST_F(Preprocessor, IncludeFiles) {
    File("inner.src", "inner 1\ninner 2\n");
    File("main.src", "first\n#include " + Path("inner.src") + "  \nlast\n");
    EXPECT_EQ(Read("main.src"), (Lines{"first", "inner 1", "inner 2", "last"}));
    EXPECT_TRUE(Boxes().empty());

    // Inside a skipped block an include is not even opened.
    File("main.src", "#ifdef X\n#include " + Path("missing.src") + "\n#endif\nend\n");
    EXPECT_EQ(Read("main.src"), (Lines{"end"}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Preprocessor, AnIncludeThatCannotBeOpenedIsReportedAndReadingGoesOn) {
    File("main.src", "a\n#include " + Path("missing.src") + "\nb\n");
    EXPECT_EQ(Read("main.src"), (Lines{"a", "b"}));
    EXPECT_EQ(Boxes(), Lines{"Unable to open the include file: " + Path("missing.src")});
}

TEST_F(Preprocessor, IncludesNestFiveDeep) {
    // f0 includes f1 ... f6: five nested includes are read, the sixth refused.
    for (int i = 0; i <= 6; ++i)
        File("f" + std::to_string(i),
             "in " + std::to_string(i) + "\n" +
                 (i < 6 ? "#include " + Path("f" + std::to_string(i + 1)) : "") + "\nout " +
                 std::to_string(i) + "\n");
    const Lines got = Read("f0");
    EXPECT_EQ(got, (Lines{"in 0", "in 1", "in 2", "in 3", "in 4", "in 5", "out 5", "out 4", "out 3",
                          "out 2", "out 1", "out 0"}));
    const Lines boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("deeper than five"), std::string::npos);
}

TEST_F(Preprocessor, ACycleOfIncludesIsRefused) {
    File("a.src", "a\n#include " + Path("b.src") + "\na end\n");
    File("b.src", "b\n#include " + Path("a.src") + "\nb end\n");
    EXPECT_EQ(Read("a.src"), (Lines{"a", "b", "b end", "a end"}));
    const Lines boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("already being read"), std::string::npos);
}

TEST_F(Preprocessor, ALineLongerThanTheBufferIsCutWithAnError) {
    const std::string longer(600, 'x');
    File("main.src", longer + "\nnext\n");
    FilePtr f(std::fopen(Path("main.src").c_str(), "r"));
    PpSetInputFile(f.get(), nullptr);
    char buffer[101];
    buffer[100] = '#';
    int n = 0;
    EXPECT_EQ(PpPreprocess(buffer, 100, &n), 1);
    EXPECT_EQ(n, 99);
    EXPECT_EQ(buffer[99], '\0');
    EXPECT_EQ(buffer[100], '#');
    EXPECT_EQ(rt().error, kErrLineTooLong);
    rt().error = 0;
    EXPECT_EQ(PpPreprocess(buffer, 100, &n), 1);
    EXPECT_EQ(std::string(buffer, n), "next");
    EXPECT_EQ(rt().error, 0);
    EXPECT_EQ(PpPreprocess(buffer, 100, &n), 0);
    PpSetInputFile(nullptr, nullptr);
}

TEST_F(Preprocessor, FindWordTakesTheFirstNameThatBeginsTheText) {
    const std::vector<std::uint8_t> list = {3,   6,   'e', 'n', 'd', 0, 7, 8,   'e',
                                            'n', 'd', 'i', 'f', 0,   6, 3, 'x', 0};
    const std::span<const std::uint8_t> s(list);
    EXPECT_EQ(PpFindWord(s, "ENDIF", 5), 5u + 1);  // "end" comes first
    EXPECT_EQ(PpFindWord(s, "en", 2), 0u);
    EXPECT_EQ(PpFindWord(s, "xy", 2), list.size());  // an entry without value bytes
    // A damaged entry running past the list ends the search.
    const std::vector<std::uint8_t> damaged = {2, 40, 'a', 0};
    EXPECT_EQ(PpFindWord(std::span<const std::uint8_t>(damaged), "abc", 3), 0u);
}

}  // namespace
