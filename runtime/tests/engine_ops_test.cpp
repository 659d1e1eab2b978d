// The engines' operand tables against the engine lists of the shipped
// language description: the lists as written, and the syntax strings made
// from them read back operation by operation, so that neither can drift from
// what the engines read. Also the list format's refusals and its capacity.
#include "runtime/engines/engine_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/debug_output.h"
#include "host/tests/temp_dir.h"
#include "runtime/engines/eng_cnv.h"
#include "runtime/engines/eng_csv.h"
#include "runtime/engines/eng_ifs.h"
#include "runtime/engines/eng_ipc.h"
#include "runtime/engines/eng_mth.h"
#include "runtime/engines/eng_scf.h"
#include "runtime/engines/eng_sys.h"
#include "runtime/engines/eng_vsd.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_engines.h"
#include "runtime/tests/assembler.h"

namespace {

using Strings = std::map<int, std::vector<std::uint8_t>>;

std::string ShippedText() {
    std::ifstream in(PEL_PAK_TEXT);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The statement's word for an operation: its function's name without the
// engine's prefix, and its number when another operation has that name.
std::string StatementName(const EngineOperations& engine, const EngineOperation& op) {
    std::string name(op.function);
    const std::string_view prefix = engine.prefix;
    if (!prefix.empty() && name.size() > prefix.size() &&
        name.compare(0, prefix.size(), prefix) == 0 &&
        std::isupper(static_cast<unsigned char>(name[prefix.size()])))
        name.erase(0, prefix.size());
    const auto same =
        std::count_if(engine.operations.begin(), engine.operations.end(),
                      [&](const EngineOperation& o) { return o.function == op.function; });
    if (same > 1) name += std::to_string(op.op);
    return name;
}

const PakEngine* Find(const PakEngines& engines, std::string_view word) {
    for (const PakEngine& e : engines.engines)
        if (e.word == word) return &e;
    return nullptr;
}

TEST(EngineOps, ShippedListsAreTheEnginesOperations) {
    PakEngines engines;
    std::string why;
    ASSERT_TRUE(PakReadEngines(ShippedText(), &engines, &why)) << why;
    EXPECT_EQ(engines.engines.size(), std::size(kEngineOperations))
        << "an engine listed that has no table";
    for (const EngineOperations& table : kEngineOperations) {
        SCOPED_TRACE(std::string(table.word));
        const PakEngine* listed = Find(engines, table.word);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->opcode, kEngineSlotNames[table.slot].opcode);
        std::vector<const EngineOperation*> offered;
        for (const EngineOperation& op : table.operations)
            if (EngineOperationOffered(op)) offered.push_back(&op);
        ASSERT_EQ(listed->operations.size(), offered.size());
        for (std::size_t i = 0; i < offered.size(); ++i) {
            const PakEngineOperation& o = listed->operations[i];
            SCOPED_TRACE("line " + std::to_string(o.line));
            EXPECT_EQ(o.op, offered[i]->op);
            EXPECT_EQ(o.name, StatementName(table, *offered[i]));
            EXPECT_EQ(PakEngineReadingKinds(*listed, o), offered[i]->operands);
        }
    }
}

// The engine tables themselves: operation numbers rising, known letters.
TEST(EngineOps, TablesAreWellFormed) {
    for (const EngineOperations& table : kEngineOperations) {
        int last = -1;
        for (const EngineOperation& op : table.operations) {
            EXPECT_GT(op.op, last) << table.word;
            last = op.op;
            EXPECT_EQ(op.operands.find_first_not_of("wsveabd"), std::string_view::npos)
                << table.word << " " << op.op;
        }
    }
}

// Each engine's code against its table: every operation number up to one
// past the last consumes exactly the operands its row lists, and a number
// without a row consumes nothing. Texts are three characters long, so that
// a word read as a text (or a text as a word) moves the reader elsewhere;
// every address is 0, so that what writes a result does nothing (error 529).
TEST(EngineOps, EachEngineReadsWhatItsTableSays) {
    testfs::WorkDir work("engops");  // for what an operation may write
    host::CaptureDebugOutputForTest(true);
    rtasm::TestRuntime rt;
    for (void (*install)() : {InstallEngMth, InstallEngIpc, InstallEngCnv, InstallEngSys,
                              InstallEngScf, InstallEngIfs, InstallEngCsv, InstallEngVsd})
        install();
    for (const EngineOperations& table : kEngineOperations) {
        // EngIst and the host functions live with the interface system,
        // whose own tests hold them to their tables.
        if (table.slot == kEngIst || table.slot == kEngCmd) continue;
        const EngineProc engine = InstalledEngine(table.slot);
        ASSERT_NE(engine, nullptr) << table.word;
        for (int op = 0; op <= table.operations.back().op + 1; ++op) {
            const auto row = std::find_if(table.operations.begin(), table.operations.end(),
                                          [&](const EngineOperation& o) { return o.op == op; });
            std::vector<rtasm::Operand> operands;
            std::uint32_t bytes = 0;
            if (row != table.operations.end())
                for (const char kind : row->operands) {
                    operands.push_back(kind == 's' ? rtasm::Operand(rtasm::Text{"abc"})
                                                   : rtasm::Operand(rtasm::Word(0)));
                    bytes += kind == 's' ? 8 : 4;
                }
            operands.push_back(rtasm::Word(0x7777));  // never read
            const std::uint32_t sp = rtasm::Operands(operands);
            rt->error = 0;
            EXPECT_EQ(engine(static_cast<std::uint32_t>(op), sp) - sp, bytes)
                << table.word << " " << op << " "
                << (row != table.operations.end() ? row->operands : "-");
        }
    }
    for (const EngineOperations& table : kEngineOperations)
        InstallEngine(table.slot, nullptr);
    EngMthFreeAll();
    IfsEngineCloseAll();
    host::CaptureDebugOutputForTest(false);
}

// ---- Reading the syntax strings back --------------------------------------

struct Decoded {
    std::string name;
    int opcode = -1;
    int op = -1;
    std::string reading;  // operand kinds in the engine's reading order
};

std::uint16_t U16(const std::vector<std::uint8_t>& s, std::size_t at) {
    return static_cast<std::uint16_t>(s.at(at) | (s.at(at + 1) << 8));
}

// The descriptors of a string: [kind, argument] pairs, and where the
// generation program starts.
std::vector<std::pair<int, int>> Descriptors(const std::vector<std::uint8_t>& s, std::size_t* gen) {
    const std::size_t end = U16(s, 0);
    const int n = s.at(end);
    std::vector<std::pair<int, int>> d;
    for (int i = 0; i < n; ++i)
        d.emplace_back(s.at(end + 1 + 2 * i), s.at(end + 2 + 2 * i));
    *gen = end + 1 + 2 * static_cast<std::size_t>(n) + 2;
    return d;
}

char Letter(std::pair<int, int> d) {
    static const std::map<std::pair<int, int>, char> kLetters = {
        {{0, 2}, 'w'}, {{0, 1}, 's'}, {{6, 2}, 'v'}, {{6, 1}, 'e'}, {{1, 2}, 'a'}, {{1, 1}, 'b'}};
    const auto it = kLetters.find(d);
    return it == kLetters.end() ? '?' : it->second;
}

// An operand string's kinds, in reading order: the generation program uses
// the operands in push order, so the first read is the last used.
std::string OperandKinds(const std::vector<std::uint8_t>& s) {
    std::size_t gen = 0;
    const auto d = Descriptors(s, &gen);
    std::string pushed;
    if (s.at(gen) == 1) {
        const std::size_t end = gen + 1 + s.at(gen + 1);
        for (std::size_t at = gen + 2; at < end; at += 3) {
            EXPECT_EQ(s.at(at), 0);
            EXPECT_EQ(s.at(at + 1), 1);
            pushed += Letter(d.at(s.at(at + 2) - 1u));
        }
        gen = end;
    }
    EXPECT_EQ(s.at(gen), 0) << "one sequence, then the end";
    EXPECT_EQ(pushed.size(), d.size()) << "every operand used once";
    std::reverse(pushed.begin(), pushed.end());
    return pushed;
}

// An engine's operations as its string compiles them, by descriptor.
std::map<int, Decoded> EngineString(const Strings& strings, int number) {
    const std::vector<std::uint8_t>& s = strings.at(number);
    std::map<int, Decoded> ops;
    std::size_t at = 2;
    while (s.at(at) != 0) {  // [1][m][word][2][i], [4] between
        if (s.at(at) == 4) ++at;
        EXPECT_EQ(s.at(at), 1);
        const int m = s.at(at + 1);
        const std::string word(s.begin() + static_cast<long>(at) + 2,
                               s.begin() + static_cast<long>(at) + 1 + m);
        at += 1 + static_cast<std::size_t>(m);
        EXPECT_EQ(s.at(at), 2);
        ops[s.at(at + 1)].name = word;
        at += 2;
    }
    std::size_t gen = 0;
    const auto d = Descriptors(s, &gen);
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].first, 7);
        ops[static_cast<int>(i + 1)].reading = OperandKinds(strings.at(d[i].second));
    }
    // IF / ELSE-IF [0][i], then [1][7][0 1 i][2][opcode][op]; END-IF.
    for (std::size_t i = 1; i <= d.size(); ++i, gen += 12) {
        EXPECT_EQ(s.at(gen), i == 1 ? 2 : 3);
        EXPECT_EQ(s.at(gen + 3), i);
        EXPECT_EQ(s.at(gen + 8), i) << "the branch uses its own operand";
        EXPECT_EQ(s.at(gen + 9), 2);
        ops[static_cast<int>(i)].opcode = s.at(gen + 10);
        ops[static_cast<int>(i)].op = s.at(gen + 11);
    }
    EXPECT_EQ(s.at(gen), 5);
    EXPECT_EQ(s.at(gen + 1), 0);
    return ops;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(EngineOps, SyntaxStringsCompileTheEnginesOperations) {
    PakEngines engines;
    Strings strings;
    std::string why;
    ASSERT_TRUE(PakReadEngines(ShippedText(), &engines, &why)) << why;
    ASSERT_TRUE(PakEngineSyntax(engines, &strings, &why)) << why;
    for (const EngineOperations& table : kEngineOperations) {
        SCOPED_TRACE(std::string(table.word));
        const PakEngine* listed = Find(engines, table.word);
        ASSERT_NE(listed, nullptr);
        std::map<int, Decoded> by_op;
        for (const auto& [i, d] : EngineString(strings, listed->syntax))
            by_op[d.op] = d;
        std::size_t offered = 0;
        for (const EngineOperation& op : table.operations) {
            if (!EngineOperationOffered(op)) {
                EXPECT_EQ(by_op.count(op.op), 0u) << op.op;
                continue;
            }
            ++offered;
            ASSERT_EQ(by_op.count(op.op), 1u) << op.op;
            const Decoded& d = by_op[op.op];
            EXPECT_EQ(d.name, Lower(StatementName(table, op)));
            EXPECT_EQ(d.opcode, kEngineSlotNames[table.slot].opcode);
            EXPECT_EQ(d.reading, op.operands) << op.function;
        }
        EXPECT_EQ(by_op.size(), offered);
    }
    // The operand strings are shared: fewer than the operations, and all of
    // them within the one-byte numbers of nested strings.
    EXPECT_LE(strings.rbegin()->first, 255);
    EXPECT_GE(strings.begin()->first, 20);
}

// The shipped image: the engines' strings as made from the lists, and the
// operation table of word 16 naming every offered operation with its
// operands in push order and their places in the statement.
TEST(EngineOps, TheShippedImageHoldsTheStringsAndTheOperationTable) {
    std::FILE* file = std::fopen(PEL_PAK_FILE, "rb");
    ASSERT_NE(file, nullptr) << PEL_PAK_FILE;
    LangDescription lang;
    ASSERT_EQ(LangLoadFile(file, &lang), LangLoad::kOk);
    std::fclose(file);
    PakEngines engines;
    Strings strings;
    std::string why;
    ASSERT_TRUE(PakReadEngines(ShippedText(), &engines, &why)) << why;
    ASSERT_TRUE(PakEngineSyntax(engines, &strings, &why)) << why;
    for (const auto& [number, bytes] : strings) {
        const std::span<const std::uint8_t> shipped = lang.SyntaxString(number);
        ASSERT_GE(shipped.size(), bytes.size()) << number;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), shipped.begin())) << number;
    }

    const std::vector<std::uint8_t>& img = lang.image;
    const auto start = static_cast<std::size_t>(lang.Word(kLwEngineOperations));
    ASSERT_GT(start, 0u);
    const std::size_t count = U16(img, start);
    std::map<std::pair<int, int>, std::pair<std::string, std::string>> table;  // kinds, words
    std::size_t at = start + 2;
    for (std::size_t i = 0; i < count; ++i) {
        const int opcode = img.at(at), op = img.at(at + 1), n = img.at(at + 2);
        std::string pushed;
        std::vector<int> places;
        for (int k = 0; k < n; ++k) {
            pushed += static_cast<char>(img.at(at + 3 + 2 * k));
            places.push_back(img.at(at + 4 + 2 * k));
        }
        // Every place once; the results after the plain operands.
        std::vector<int> sorted = places;
        std::sort(sorted.begin(), sorted.end());
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(sorted[k], k + 1) << opcode << " " << op;
            for (int j = 0; j < n; ++j) {
                if ((pushed[k] == 'a' || pushed[k] == 'b') && pushed[j] != 'a' &&
                    pushed[j] != 'b') {
                    EXPECT_GT(places[k], places[j]) << opcode << " " << op;
                }
            }
        }
        at += 3 + 2 * static_cast<std::size_t>(n);
        const std::size_t length = img.at(at);
        const std::string words(img.begin() + static_cast<long>(at) + 1,
                                img.begin() + static_cast<long>(at + 1 + length));
        at += 1 + length;
        std::reverse(pushed.begin(), pushed.end());
        EXPECT_TRUE(
            table.emplace(std::make_pair(opcode, op), std::make_pair(pushed, words)).second);
    }
    std::size_t offered = 0;
    for (const EngineOperations& engine : kEngineOperations) {
        std::string word(engine.word);
        for (char& c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const EngineOperation& op : engine.operations) {
            if (!EngineOperationOffered(op)) continue;
            ++offered;
            const auto it = table.find({kEngineSlotNames[engine.slot].opcode, op.op});
            ASSERT_NE(it, table.end()) << engine.word << " " << op.op;
            EXPECT_EQ(it->second.first, op.operands) << op.function;
            EXPECT_EQ(it->second.second, word + " " + StatementName(engine, op));
        }
    }
    EXPECT_EQ(count, offered);
}

// The statement order: plain operands, then GIVING and the results; each
// operand's descriptor, and the push order of a reading-order engine.
TEST(EngineOps, OperandStringBytes) {
    PakEngines engines;
    std::string why;
    ASSERT_TRUE(
        PakReadEngines("[engine mth 202 reading syntax 20]\n"
                       "25 SaveUserSpecifications spec path:text >r\n"
                       "[engine ipc 203 push syntax 21]\n"
                       "1 MainWindow >window\n",
                       &engines, &why))
        << why;
    Strings strings;
    ASSERT_TRUE(PakEngineSyntax(engines, &strings, &why)) << why;
    const std::vector<std::uint8_t> save = {
        20, 0,                                          // L
        2,  1,  1,   2,   ',', 2,   2,                  // spec , path
        1,  7,  'g', 'i', 'v', 'i', 'n', 'g', 2, 3,     // GIVING r
        0,                                              // end of the parse
        3,  0,  2,   0,   1,   1,   2,                  // int, text, int reference
        0,  0,                                          //
        1,  10, 0,   1,   3,   0,   1,   2,   0, 1, 1,  // push r, path, spec
        0};
    EXPECT_EQ(strings.at(kEngineSyntaxFirst), save);
    const std::vector<std::uint8_t> window = {13, 0, 1, 7, 'g', 'i', 'v', 'i', 'n', 'g', 2, 1,
                                              0,  1, 1, 2, 0,   0,   1,   4,   0,   1,   1, 0};
    EXPECT_EQ(strings.at(kEngineSyntaxFirst + 1), window);
}

TEST(EngineOps, ListsThatAreRefused) {
    const struct {
        const char* text;
        const char* why;  // a part of the message
    } kCases[] = {
        {"[engine mth 17 reading syntax 20]\n", "engine section"},
        {"[engine mth 202 sideways syntax 20]\n", "engine section"},
        {"[engine mth 202 reading syntax 64]\n", "engine section"},
        {"[engine Mth 202 reading syntax 20]\n", "engine section"},
        {"[engine mth 202 reading syntax 20]\n[engine mth 203 push syntax 21]\n", "given twice"},
        {"[engine mth 202 reading syntax 20]\n[engine ipc 203 push syntax 20]\n", "share syntax"},
        {"[engine mth 202 reading syntax 20]\n1 A\n1 B\n", "operation 1 is given twice"},
        {"[engine mth 202 reading syntax 20]\n1 Save\n2 SAVE\n", "names two operations"},
        {"[engine mth 202 reading syntax 20]\n256 Save\n", "number (0-255)"},
        {"[engine mth 202 reading syntax 20]\n1 Save-It\n", "number (0-255)"},
        {"[engine mth 202 reading syntax 20]\n1 Save x:real\n", "operand \"x:real\""},
        {"[engine mth 202 reading syntax 20]\n1 Save >x:set\n", "operand \">x:set\""},
        {"[engine mth 202 reading syntax 20]\n1 Save Spec\n", "operand \"Spec\""},
    };
    for (const auto& c : kCases) {
        PakEngines engines;
        std::string why;
        EXPECT_FALSE(PakReadEngines(c.text, &engines, &why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << " gave: " << why;
        EXPECT_EQ(why.rfind("line ", 0), 0u) << why;
    }
}

// Operand strings beyond the one-byte numbers, and an engine's string on a
// number another string holds, are refused, never written over.
TEST(EngineOps, StringsThatDoNotFit) {
    std::string text = "[engine mth 202 reading syntax 20]\n";
    for (int i = 0; i < 200; ++i) {  // 200 different operand lists
        text += std::to_string(i) + " Op" + std::to_string(i);
        for (int bit = 0; bit < 8; ++bit)
            text += (i >> bit & 1) ? " x:text" : " x";
        text += "\n";
    }
    PakEngines engines;
    Strings strings;
    std::string why;
    ASSERT_TRUE(PakReadEngines(text, &engines, &why)) << why;
    EXPECT_FALSE(PakEngineSyntax(engines, &strings, &why));
    EXPECT_NE(why.find("255"), std::string::npos) << why;

    PakEngines one;
    ASSERT_TRUE(PakReadEngines("[engine mth 202 reading syntax 20]\n0 A >r\n", &one, &why)) << why;
    Strings taken = {{20, {1, 0, 0, 0, 0, 0}}};
    EXPECT_FALSE(PakEngineSyntax(one, &taken, &why));
    EXPECT_NE(why.find("taken"), std::string::npos) << why;
    EXPECT_EQ(taken.at(20), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0}));
}

}  // namespace
