// Statements decoded into command words: through the real description's
// decision table, and through small tables pakgen builds for one case each
// (keyword paths, a name taken by its reference kind, a partial match that
// falls back to the node's own word, errors 286 and 287).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/command/command_decode.h"
#include "compiler/command/command_hooks.h"
#include "compiler/tests/names_fixture.h"
#include "runtime/startup/pak_builder.h"

namespace {

constexpr std::int32_t Word(int cls, int code, int syntax) {
    return cls * 4096 + code * 64 + syntax;
}

class CommandDecode : public namestest::NamesFixture {
  protected:
    void TearDown() override {
        NamesFixture::TearDown();
        if (synthetic_) std::fclose(synthetic_);
    }
    // The real description with its decisions replaced by `decisions`.
    void UseDecisions(const std::string& decisions) {
        std::string text = cmptest::ReadText(PEL_PAK_TEXT);
        text = text.substr(0, text.find("[decisions]")) + "[decisions]\n" + decisions;
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(PakBuild(text, &bytes, &error)) << error;
        synthetic_ = std::tmpfile();
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), synthetic_), bytes.size());
        ASSERT_EQ(LangLoadFile(synthetic_, &own_), LangLoad::kOk);
        LangSetLoaded(&own_, synthetic_);
    }
    struct Decoded {
        std::int32_t word;
        int error;
        std::string rest;  // the line from the scan position
    };
    Decoded Decode(const std::string& line) {
        Line(line);
        const std::int32_t word = CpDecodeCommand();
        const Runtime& rt = Rt();
        const int at = std::min(std::max(rt.scan_position, 0), rt.line_length);
        Decoded d{word, rt.error, std::string(rt.line + at, rt.line + rt.line_length)};
        Rt().error = 0;
        return d;
    }

    struct Case {
        const char* line;
        std::int32_t word;
        int error;
        const char* rest;  // checked without an error
    };
    template <std::size_t N>
    void ExpectDecodes(const Case (&cases)[N]) {
        for (const auto& c : cases) {
            const Decoded d = Decode(c.line);
            EXPECT_EQ(d.word, c.word) << c.line;
            EXPECT_EQ(d.error, c.error) << c.line;
            if (c.error == 0) {
                EXPECT_EQ(d.rest, c.rest) << c.line;
            }
        }
    }

    std::FILE* synthetic_ = nullptr;
    LangDescription own_;
};

TEST_F(CommandDecode, TheRealTableGivesEachStatementItsCommandWord) {
    Symbol(2, "total");
    Symbol(5, "report");
    const Case cases[] = {
        {"define procedure p", Word(1, 5, 0), 0, " p"},
        {"DEFINE PROCED p", Word(1, 5, 0), 0, " p"},  // six characters decide
        {"do if n > 0", Word(12, 16, 0), 0, " n > 0"},
        {"do while n", Word(12, 18, 0), 0, " n"},
        {"else", Word(7, 16, 17), 0, ""},  // inside an ASK: the answer's entry
        {"end", Word(10, 50, 0), 0, ""},
        {"end program", Word(4, 3, 0), 0, ""},
        {"begin segment 2", Word(4, 1, 0), 0, " 2"},
        {"write value x", Word(2, 30, 13), 0, " x"},
        {"write (\"a\")", Word(2, 23, 35), 0, " (\"a\")"},  // the node's own word
        {"write total", Word(2, 2, 3), 0, "total"},         // a variable, read again later
        {"read total", Word(2, 3, 18), 0, "total"},
        {"total = 3", Word(11, 30, 0), 0, "total = 3"},
        {"report", Word(2, 1, 4), 0, "report"},
        {"mth saveuserspecifications x", Word(15, 0, 20), 0, " saveuserspecifications x"},
        {"", 0, 0, ""},
        {"   ", 0, 0, ""},
        {"zzz", 0, kErrUnknownStatement, ""},
        {"begin zzz", 0, kErrUnknownStatement, ""},  // "begin" has no word of its own
        {"12 = x", 0, kErrNotAWord, " = x"},
        {"begin (", 0, kErrNotAWord, ""},
    };
    ExpectDecodes(cases);
}

TEST_F(CommandDecode, ASyntheticTableDecidesByKeywordsKindsAndFallbacks) {
    UseDecisions(
        "go 2:1:0\n"
        "go fast 2:2:0\n"
        "go fast now 2:3:0\n"
        "go kind:2 3:4:5\n"
        "go kind:5 3:5:0\n"
        "stay put 4:1:0\n"
        "kind:6 5:6:0\n");
    Symbol(2, "speed");
    Symbol(5, "runner");
    Symbol(6, "data");
    const Case cases[] = {
        {"go fast now", Word(2, 3, 0), 0, ""},
        {"go fast", Word(2, 2, 0), 0, ""},
        {"go fast later", Word(2, 2, 0), 0, " later"},  // falls back to "go fast"
        {"go fast 12", Word(2, 2, 0), 0, " 12"},        // no word: the same
        {"go speed up", Word(3, 4, 5), 0, "speed up"},  // the variable is read again
        {"go runner", Word(3, 5, 0), 0, "runner"},
        {"go nowhere", Word(2, 1, 0), 0, " nowhere"},  // no kind fits: "go" alone
        {"data", Word(5, 6, 0), 0, "data"},
        {"stay", 0, kErrNotAWord, ""},  // "stay" has no word to fall back to
        {"stay here", 0, kErrUnknownStatement, ""},
        {"speed", 0, kErrUnknownStatement, ""},  // a variable is no root alternative here
    };
    ExpectDecodes(cases);
}

TEST_F(CommandDecode, AKeywordWinsOverANameOfTheKindItSpells) {
    UseDecisions("show kind:2 2:2:0\nshow all 2:3:0\n");
    Symbol(2, "all");
    EXPECT_EQ(Decode("show all").word, Word(2, 3, 0));
}

TEST_F(CommandDecode, AnOperationTemplateComesBeforeTheTable) {
    CommandCalls.CpMatchTemplateCommand = [](int* syntax) -> std::int32_t {
        *syntax = 7;
        return kTemplateCommand;
    };
    const Decoded d = Decode("end");
    CommandCalls.CpMatchTemplateCommand = nullptr;
    EXPECT_EQ(d.word, kTemplateCommand);
    EXPECT_EQ(Cs().command.override_syntax, 7);
    EXPECT_EQ(Decode("end").word, Word(10, 50, 0)) << "without a template the table decides";
}

TEST_F(CommandDecode, WithoutATableEveryStatementIsUnknown) {
    UseDecisions("");
    EXPECT_EQ(Decode("end").error, kErrUnknownStatement);
}

}  // namespace
