// The command decision table as pakgen assembles it from its [decisions]
// lines: every limit of its layout refused with a message that names the
// entry, the finished words read back through the description's reader, and
// the walk check on words no text can produce.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/tests/compiler_test_support.h"
#include "host/tests/temp_dir.h"
#include "runtime/startup/pak_builder.h"

namespace {

using cmptest::ReadText;

// `count` keywords k0 .. (distinct six-character names) after `prefix`.
std::string Fan(const std::string& prefix, int count, int from = 0) {
    std::string t;
    for (int i = from; i < from + count; ++i)
        t += prefix + "k" + std::to_string(i) + " 2:1:0\n";
    return t;
}

// The error PakBuild gives for the real description with its decisions
// replaced by `decisions`; empty when it builds.
std::string BuildError(const std::string& decisions) {
    std::string text = ReadText(PEL_PAK_TEXT);
    text = text.substr(0, text.find("[decisions]"));
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (PakBuild(text + "[decisions]\n" + decisions, &bytes, &error)) return {};
    return error.empty() ? "<no message>" : error;
}

TEST(DecisionTable, PakgenRefusesATableItsLayoutCannotHold) {
    // Four nodes of 62 alternatives fill the indexes to 259; a node below
    // them would need its alternatives from 260, which no node word names.
    std::string late;
    for (int i = 0; i < 4; ++i)
        late += Fan("n" + std::to_string(i) + " ", 62);
    late += "n9 x y 2:1:0\n" + Fan("m", 6);
    const struct {
        const char* what;
        std::string decisions;
        const char* message;
    } cases[] = {
        {"64 alternatives at one node", Fan("", 64), "the root has 64 alternatives"},
        {"318 alternatives in all",
         Fan("a ", 62) + Fan("b ", 62) + Fan("c ", 62) + Fan("d ", 62) + Fan("e ", 62) +
             Fan("f ", 3) + "a b c 2:1:0\n",
         "alternatives; at most 317 fit"},
        {"alternatives beyond a node word's reach", late, "would begin at 261"},
        {"two keywords that are one six-character name",
         "define procedure 1:5:0\ndefine procedural 1:6:0\n", "\"procedural\" (line"},
        {"the same clash named by its node", "define procedure 1:5:0\ndefine procedural 1:6:0\n",
         "after \"define\" are one six-character name"},
        {"a path given twice", "do if 12:16:0\nelse 7:16:0\ndo if 12:17:0\n",
         "\"do if\" is given twice (line"},
        {"a keyword that is no name", "end-if 10:50:0\n", "\"end-if\" is neither a keyword"},
        {"a keyword that begins with a digit", "9lives 2:1:0\n", "\"9lives\" is neither"},
        {"a kind beyond 63", "kind:64 2:1:0\n", "\"kind:64\" is neither"},
        {"a command word out of range", "stop 32:0:0\n", "class:code:syntax (class 1-31"},
        {"no command word", "stop now\n", "class:code:syntax"},
        {"no path", "2:1:0\n", "a decision needs a path of words"},
    };
    for (const auto& c : cases)
        EXPECT_NE(BuildError(c.decisions).find(c.message), std::string::npos)
            << c.what << ": " << BuildError(c.decisions);
    // The largest table that fits builds: 317 alternatives, the last 63 of
    // them at one node.
    EXPECT_EQ(BuildError(Fan("a ", 63) + Fan("b ", 63) + Fan("c ", 63) + Fan("d ", 55) +
                         Fan("e ", 63) + Fan("", 5, 100)),
              "");
    // Different names of one node may share five characters; a keyword and
    // a kind never clash.
    EXPECT_EQ(BuildError("statis 2:1:0\nstatus 2:2:0\nwrite kind:2 2:2:3\nwrite kind 2:3:0\n"), "");
}

TEST(DecisionTable, PakgenPlacesTheTableWithinTheImagesOffsets) {
    // Messages of 200 bytes are added until the image is full: the tables
    // of 32-bit words go last, so they are the first that the 16-bit
    // offsets cannot reach: the decision table, then the statement syntax
    // table behind it.
    const std::string shipped = ReadText(PEL_PAK_TEXT);
    std::string without_syntax = shipped;
    for (std::size_t syntax;
         (syntax = without_syntax.find("[statement syntax]\n")) != std::string::npos;) {
        const std::size_t after = without_syntax.find("\n[", syntax);
        without_syntax.erase(syntax,
                             after == std::string::npos ? std::string::npos : after + 1 - syntax);
    }
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {without_syntax, "the decision table lies beyond the reach of the image's 16-bit offsets"},
        {shipped,
         "statement syntax: the table lies beyond the reach of the image's 16-bit offsets"},
    };
    for (const auto& c : cases) {
        std::string messages = "[messages]\n";
        std::string error;
        for (int n = 1000; n < 1200 && error.empty(); ++n) {
            messages += std::to_string(n) + " " + std::string(200, 'm') + "\n";
            std::vector<std::uint8_t> bytes;
            if (!PakBuild(c.text + "\n" + messages, &bytes, &error) && error.empty()) error = "?";
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(DecisionTable, PakgenFailsTheBuildOnAFaultyTable) {
    const testfs::TempDir dir("decision-checks");
    const std::string base = dir / "decision_checks";
    std::remove((base + ".pak").c_str());
    {
        std::string text = ReadText(PEL_PAK_TEXT);
        text.insert(text.find("[decisions]\n") + 12, "else 7:0:0\n");
        std::ofstream(base + ".txt") << text;
    }
    const std::string run =
        std::string(PEL_PAKGEN) + " " + base + ".txt " + base + ".pak 2>" + base + ".err";
    EXPECT_NE(std::system(run.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(base + ".pak"));
    EXPECT_NE(ReadText(base + ".err").find("\"else\" is given twice"), std::string::npos)
        << ReadText(base + ".err");
}

// Words of a table: N = 10, the selector for M, then alternatives and nodes.
std::vector<std::int32_t> Table(int m, const std::vector<std::int32_t>& alternatives,
                                const std::vector<std::int32_t>& nodes) {
    std::vector<std::int32_t> w(11, 0);
    w[10] = 10;
    w.push_back(((m / 512) % 8) * 0x200 + ((m / 64) % 8) * 0x1000 + ((m / 8) % 8) * 0x8000 +
                (m % 8) * 0x1000000);
    w.resize(static_cast<std::size_t>(12 + m), 0);
    for (std::size_t j = 0; j < alternatives.size(); ++j)
        w[12 + j] = alternatives[j];
    w.resize(static_cast<std::size_t>(12 + m), 0);
    for (const std::int32_t node : nodes)
        w.push_back(node);
    return w;
}

TEST(DecisionTable, TheWalkCheckRefusesWordsNoTextProduces) {
    constexpr std::int32_t leaf = 8192 * 16384;  // value 2:0:0, no alternatives
    // Alternatives from index 2: the root names 2..3.
    EXPECT_EQ(DecisionTableFault(Table(3, {0, 11, 12}, {1 * 64 + 2, leaf, leaf})), "");
    const struct {
        const char* what;
        std::vector<std::int32_t> words;
        const char* message;
    } cases[] = {
        {"the root's alternatives from index 1", Table(3, {11, 12, 13}, {0 * 64 + 2, leaf, leaf}),
         "node 1 uses alternative 1"},
        {"a node below that leads back through index 1",
         Table(3, {0, 11, 12}, {1 * 64 + 2, 0 * 64 + 1, leaf}), "node 2 uses alternative 1"},
        {"alternatives inside the node array", Table(2, {0, 11}, {1 * 64 + 3, leaf}),
         "alternative 3 lies in the node array"},
        {"two nodes sharing alternatives", Table(3, {0, 11, 12}, {1 * 64 + 2, 1 * 64 + 1, leaf}),
         "alternative 2 is reached twice"},
        {"no selector", std::vector<std::int32_t>(11, 0), "word 10 (N) names no selector"},
    };
    for (const auto& c : cases)
        EXPECT_NE(DecisionTableFault(c.words).find(c.message), std::string::npos)
            << c.what << ": " << DecisionTableFault(c.words);
}

}  // namespace
