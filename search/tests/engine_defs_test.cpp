/*
 * Checks that engine definitions come through unchanged in meaning when they are read from text
 * into a specification's records, names and lists and written out again. Most tests put a file
 * into a working directory and build a Loaded from it; its constructor does the reading, and its
 * helpers fetch a record by number, look up the record's lists in the root store and write the
 * whole set back. Records are numbered from 1 in the order of their headers. Writing also leaves
 * engine.lst and engine.htm behind, which some tests read afterwards. The other tests cover the
 * line scrambler, the freeing of lists and the splitting of a key line.
 */
#include "search/spec/engine_defs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "search/spec/user_spec.h"
#include "search/tests/spc_test_util.h"

namespace search {
namespace {

using spectest::Fixture;
using spectest::ReadFile;
using spectest::Scrambled;
using spectest::WorkDir;
using spectest::WriteFile;

using Entries = std::vector<std::string>;

// Reads an engine file into a fresh specification's sets.
struct Loaded {
    // Owned by this object and freed in the destructor, so a Loaded must not be copied: both
    // copies would free the same specification.
    UserSpec* spec = UserSpecNew(nullptr);
    int result = -1;
    // result stays -1 when the file does not open or the specification could not be made, so a
    // test's check for 0 covers those cases too. plain is 1 for readable text and 0 for a
    // scrambled file.
    Loaded(const std::string& path, int plain) {
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (f && spec) {
            result = ReadEngineDefinitions(f, spec->engine_records, spec->engine_names, spec->root,
                                           plain);
        }
        if (f) std::fclose(f);
    }
    ~Loaded() { UserSpecFree(spec); }
    EngineRecord Record(std::uint32_t n) const {
        EngineRecord rec;
        EXPECT_TRUE(EngineRecordRead(spec->engine_records, n, &rec)) << n;
        return rec;
    }
    // A record holds just the numbers of its lists; the entries live in the root store, so both
    // are needed to get at them.
    Entries List(const EngineRecord& rec, int which) const {
        return EngineListEntries(spec->root, rec.lists[which]);
    }
    // Writes the definitions to path and gives back the resulting text, or an empty string when
    // the file cannot be opened. A relative path works because a test's WorkDir is the current
    // directory while it runs.
    std::string Written(const char* path) const {
        std::FILE* f = std::fopen(path, "w+");
        EXPECT_NE(f, nullptr);
        if (!f) return "";
        EXPECT_EQ(WriteEngineDefinitions(f, spec->engine_records, spec->engine_names, spec->root),
                  0);
        // Closed before it is read back, since text still in the stdio buffer would be absent from
        // what ReadFile sees.
        std::fclose(f);
        return ReadFile(path);
    }
};

// The two fixtures are a pair: engines_mixed.une, with its CR LF ends and mixed-case keys, must
// come out as engines.une byte for byte. A change to the engines in one needs the same change in
// the other.
TEST(EngineDefinitions, MixedCaseKeysListsAndSymbolsReadAndWriteBack) {
    WorkDir dir;
    WriteFile(dir / "in.une", Fixture("engines_mixed.une"));  // CR LF line ends
    Loaded in(dir / "in.une", 1);
    ASSERT_EQ(in.result, 0);
    // The key line before the first header belongs to no record.
    ASSERT_EQ(in.spec->engine_records->count, 3u);
    // Names and records run in step: name n belongs to record n, which lets a lookup by name give
    // a record number.
    ASSERT_EQ(in.spec->engine_names->list->count, 3u);

    const EngineRecord alpha = in.Record(1);
    EXPECT_EQ(alpha.status, 1);
    EXPECT_STREQ(alpha.engine_name, "Alpha");
    EXPECT_STREQ(alpha.web_page, "http://alpha.test/");
    EXPECT_STREQ(alpha.action, "http://alpha.test/search?q=%QUERY_STRING%&n=10");
    // In the order of the file's Boolean line, split at its commas. AND,OR,(),NOT,,",* has nothing
    // between the fourth and fifth comma, so the fifth symbol is empty and the quote is still the
    // sixth.
    const char* const want_symbols[kEngineSymbols] = {"AND", "OR", "()", "NOT", "", "\"", "*"};
    for (int i = 0; i < kEngineSymbols; ++i)
        EXPECT_STREQ(alpha.symbols[i], want_symbols[i]) << i;
    EXPECT_EQ(in.List(alpha, kListCategory), (Entries{"Web", "News"}));
    EXPECT_EQ(in.List(alpha, kListSiteUrlFilters), (Entries{"alpha.test/result"}));
    EXPECT_EQ(in.List(alpha, kListDescription), (Entries{"The first engine"}));
    EXPECT_EQ(in.List(alpha, kListAdditionalUrl), Entries{});

    const EngineRecord beta = in.Record(2);
    EXPECT_EQ(beta.status, 0);  // empty WebPage, still numbered and written
    EXPECT_EQ(beta.method_type, 1);
    EXPECT_STREQ(beta.symbols[kSymAnd], "");
    EXPECT_STREQ(beta.symbols[kSymNot], "-");
    EXPECT_STREQ(beta.user_name, "guest");
    EXPECT_STREQ(beta.password, "secret");
    EXPECT_EQ(in.List(beta, kListAdditionalUrl), (Entries{"http://beta.test/more"}));
    EXPECT_EQ(in.List(beta, kListAdditionalText), (Entries{"More results"}));
    EXPECT_EQ(in.List(beta, kListSiteTextFilters), (Entries{"beta"}));

    EXPECT_STREQ(in.Record(3).symbols[kSymNear], "near");
    // Engine names are matched with their case, unlike the keys in the file: "Gamma" is 3, while
    // "gamma" gives 0, the answer for a name that is not there.
    EXPECT_EQ(EngineNumberOfName(in.spec, "Gamma"), 3u);
    EXPECT_EQ(EngineNumberOfName(in.spec, "gamma"), 0u);

    EXPECT_EQ(in.Written("engine2.une"), Fixture("engines.une"));
    EXPECT_EQ(ReadFile(dir / "engine.lst"), "Alpha\nBeta\nGamma\n");
    EXPECT_EQ(ReadFile(dir / "engine.htm"),
              "<a href=\"http://alpha.test/\">Alpha</a><BR>\n"
              "<a href=\"\">Beta</a><BR>\n"
              "<a href=\"http://gamma.test/\">Gamma</a><BR>\n");
}

// An engine lacking its name, page, query template or symbols is marked
// unusable (status 0) but still read, numbered and written back.
TEST(EngineDefinitions, AnEmptyRequiredValueGivesStatusZero) {
    WorkDir dir;
    const std::string name = "EngineName=E\n";
    const std::string page = "WebPage=http://e.test/\n";
    const std::string action = "Action=http://e.test/?q=\n";
    const std::string symbols = "Boolean=AND,OR,(),NOT,,\",*\n";
    // Each body is placed under the header [E], with a second engine [F] after it.
    const struct {
        const char* what;
        std::string body;
        int status;
    } cases[] = {
        {"all given", name + page + action + symbols, 1},
        {"empty Action", name + page + "Action=\n" + symbols, 0},
        {"empty EngineName", "EngineName=\n" + page + action + symbols, 0},
        {"empty WebPage", name + "WebPage=\n" + action + symbols, 0},
        {"empty Boolean", name + page + action + "Boolean=\n", 0},
        {"Action without '='", name + page + "action\n" + symbols, 0},
        // A later value does not undo the mark.
        {"empty, then given", name + page + "Action=\n" + action + symbols, 0},
        // Keys not given at all leave the record usable as far as it goes.
        {"only the header", "", 1},
        {"empty SubName", name + "SubName=\n" + page + action + symbols, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // F gives an Action and nothing else. Its status must be 1 in each case, which shows both
        // that absent keys do not mark a record and that E's mark does not carry over to the next
        // one.
        WriteFile(dir / "one.une", "[E]\n" + c.body + "\n[F]\nAction=http://f.test/?q=\n");
        Loaded in(dir / "one.une", 1);
        ASSERT_EQ(in.result, 0);
        ASSERT_EQ(in.spec->engine_records->count, 2u);
        EXPECT_EQ(in.Record(1).status, c.status);
        EXPECT_EQ(in.Record(2).status, 1);
        // F has no EngineName line, so the name looked up here comes from the header.
        EXPECT_EQ(EngineNumberOfName(in.spec, "F"), 2u);
        const std::string written = in.Written("out.une");
        // rfind with position 0 can match at the very start alone, so this asks whether the text
        // begins with E's header.
        EXPECT_EQ(written.rfind("[E]\n", 0), 0u) << written;
        EXPECT_NE(written.find("\n[F]\n"), std::string::npos) << written;
    }
}

// Overlong values are shortened without failing the read: the result is still 0 and the fields
// after a cut one are read as usual.
TEST(EngineDefinitions, LongValuesAreCutToTheirFields) {
    WorkDir dir;
    const std::string name(300, 'n');
    WriteFile(dir / "long.une", "[Long]\nEngineName=" + name + "\nBoolean=ABCDEFGHIJKL,OR\n" +
                                    "UserName=" + std::string(40, 'u') +
                                    "\nPassword=" + std::string(40, 'p') +
                                    "\nAction=" + std::string(1015, 'a') + "\n");
    Loaded in(dir / "long.une", 1);
    ASSERT_EQ(in.result, 0);
    const EngineRecord rec = in.Record(1);
    EXPECT_EQ(std::string(rec.engine_name), std::string(99, 'n'));
    // The line is split at the commas first and each symbol cut afterwards: twelve letters become
    // nine, and OR still lands in the second place.
    EXPECT_STREQ(rec.symbols[kSymAnd], "ABCDEFGHI");
    EXPECT_STREQ(rec.symbols[kSymOr], "OR");
    EXPECT_EQ(std::string(rec.user_name), std::string(14, 'u'));
    EXPECT_EQ(std::string(rec.password), std::string(16, 'p'));
    // "Action=" is 7 characters, so with 1015 more the line has 1022 and stays within the 1023 a
    // line may have. The value arrives whole.
    EXPECT_EQ(std::string(rec.action).size(), 1015u);
}

// Downloaded definitions are not trusted: what they hold stays text in
// "engine.htm" rather than becoming markup of its own.
TEST(EngineDefinitions, EngineHtmlKeepsMarkupCharactersAsText) {
    WorkDir dir;
    WriteFile(dir / "odd.une",
              "[A<b>&\"c\"]\nEngineName=A\nWebPage=http://odd.test/?a=1&b=\"><script>x</script>\n"
              "Action=http://odd.test/?q=\n");
    Loaded in(dir / "odd.une", 1);
    ASSERT_EQ(in.result, 0);
    // Called for the side files it leaves; the returned text is not needed.
    in.Written("out.une");
    // The link's label is the header's text, not the EngineName value, which is just "A" here.
    EXPECT_EQ(ReadFile(dir / "engine.htm"),
              "<a href=\"http://odd.test/?a=1&b=&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"
              "A&lt;b&gt;&&quot;c&quot;</a><BR>\n");
    // engine.lst is plain text: the name as it is.
    EXPECT_EQ(ReadFile(dir / "engine.lst"), "A<b>&\"c\"\n");
}

// A list key given again for the same engine replaces its entries in the
// same list: a file repeating it cannot make the store grow without end.
TEST(EngineDefinitions, ARepeatedListKeyReusesTheEnginesList) {
    WorkDir dir;
    std::uint32_t lists_once = 0;
    // The pass with one repeat must come first, as it sets the list count that the pass with 300
    // is held to.
    for (int repeats : {1, 300}) {
        SCOPED_TRACE(repeats);
        std::string text = "[Alpha]\nAction=http://a.test/?q=\n";
        for (int i = 0; i < repeats; ++i)
            text += "Category=\nWeb" + std::to_string(i) + "\nNews\nEND\nDescription=\nEND\n";
        // A second header with the same name goes on with the first record instead of making
        // another, so this list replaces the earlier Category and Record(1) shows "Last" alone.
        text += "[Alpha]\ncategory=\nLast\nEND\n";
        WriteFile(dir / "rep.une", text);
        Loaded in(dir / "rep.une", 1);
        ASSERT_EQ(in.result, 0);
        const EngineRecord rec = in.Record(1);
        EXPECT_EQ(in.List(rec, kListCategory), Entries{"Last"});
        EXPECT_EQ(in.List(rec, kListDescription), Entries{});
        // Counts what the root store holds. Were a new list made for each repeated key, 300 rounds
        // of Category and Description would give hundreds more than one round does.
        const std::uint32_t lists = IfsDirCount(in.spec->root);
        if (repeats == 1)
            lists_once = lists;
        else
            EXPECT_EQ(lists, lists_once);
    }
}

TEST(EngineDefinitions, DamagedFilesAreRefused) {
    WorkDir dir;
    const std::string good = Fixture("engines.une");
    // The first case cuts the fixture just before "News", leaving a Category list that is never
    // ended. The NUL case passes its length, 15, because a string built from the bare literal
    // would stop at the NUL.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"list without END", good.substr(0, good.find("News\nEND"))},
        {"line over 1023 characters", "[A]\nAction=" + std::string(1100, 'x') + "\n"},
        {"NUL in a line", std::string("[A]\nAction=a\0b\n", 15)},
        {"empty header", "[]\nAction=x\n"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        WriteFile(dir / "bad.une", text);
        Loaded in(dir / "bad.une", 1);
        EXPECT_EQ(in.result, -1);
    }
    std::FILE* f = std::fopen((dir / "bad.une").c_str(), "r");
    EXPECT_EQ(ReadEngineDefinitions(f, nullptr, nullptr, nullptr, 1), -1);
    std::fclose(f);
}

// A column is a permutation when the 95 printable characters, 32 to 126, map to 95 different
// characters in the same range. Two characters sharing one result could not be told apart when
// decoding.
TEST(EngineScrambler, EveryColumnIsAPermutationAndDecodeUndoesEncode) {
    for (std::size_t column = 0; column < 80; ++column) {
        std::set<char> seen;
        for (int c = 32; c <= 126; ++c) {
            const char s = EngineScrambleEntry(static_cast<char>(c), column);
            ASSERT_GE(s, 32);
            ASSERT_LE(s, 126);
            seen.insert(s);
        }
        EXPECT_EQ(seen.size(), 95u) << column;
    }
    std::string line;
    // 201 rounds of 95 characters make one line of 19095, far longer than the 80 columns checked
    // above.
    for (int i = 0; i <= 200; ++i)
        for (int c = 32; c <= 126; ++c)
            line.push_back(static_cast<char>(c));
    const std::string original = line;
    EngineLineEncode(line.data(), line.size());
    // Without this check an encoder that did nothing would pass the round trip below.
    EXPECT_NE(line, original);
    EngineLineDecode(line.data(), line.size());
    EXPECT_EQ(line, original);
    // Characters outside the printable range pass unchanged.
    std::string other = "\t\r\x7f\x80\xff";
    EngineLineEncode(other.data(), other.size());
    EXPECT_EQ(other, "\t\r\x7f\x80\xff");
}

TEST(EngineScrambler, StoredFileReadsLikeThePlainOne) {
    WorkDir dir;
    const std::string plain = Fixture("engines.une");
    WriteFile(dir / "engine2.dat", Scrambled(plain));
    EXPECT_NE(ReadFile(dir / "engine2.dat"), plain);
    // 0 tells the reader to unscramble each line. The writer gives plain text whichever way the
    // file was read, so the result can be compared with the fixture.
    Loaded stored(dir / "engine2.dat", 0);
    ASSERT_EQ(stored.result, 0);
    EXPECT_EQ(stored.Written("out.une"), plain);
}

TEST(EngineDefinitions, FreeingListsGivesTheirEntriesBack) {
    WorkDir dir;
    WriteFile(dir / "e.une", Fixture("engines.une"));
    Loaded in(dir / "e.une", 1);
    ASSERT_EQ(in.result, 0);
    // Taken before the lists are freed, because the record holds 0 afterwards and the old number
    // is needed to show that its entries are gone.
    const std::uint32_t category = in.Record(1).lists[kListCategory];
    ASSERT_NE(category, 0u);
    EXPECT_EQ(FreeEngineRecordLists(in.spec->engine_records), 0);
    for (std::uint32_t n = 1; n <= 3; ++n) {
        const EngineRecord rec = in.Record(n);
        for (int i = 0; i < kEngineLists; ++i)
            EXPECT_EQ(rec.lists[i], 0u) << n << " " << i;
    }
    EXPECT_EQ(EngineListEntries(in.spec->root, category), Entries{});
    UserSpec* empty = UserSpecNew(nullptr);
    // A fresh specification has no engine records, and freeing the lists of an empty table is
    // reported as -1, not as success.
    EXPECT_EQ(FreeEngineRecordLists(empty->engine_records), -1);
    UserSpecFree(empty);
}

TEST(EngineDefinitions, SplitKeyValueCutsAtTheFirstEquals) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    const Case cases[] = {{"Action=http://x/?a=b", "Action", "http://x/?a=b"},
                          {"NoEquals", "NoEquals", ""},
                          {"=v", "", "v"},
                          {"", "", ""}};
    for (const Case& c : cases) {
        std::string key, value;
        SplitKeyValue(c.line, &key, &value);
        EXPECT_EQ(key, c.key) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

}  // namespace
}  // namespace search
