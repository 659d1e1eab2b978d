#include "search/spec/engine_query.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/tree_store.h"
#include "search/scoring/query_lexicon.h"
#include "search/spec/engine_defs.h"
#include "search/spec/spc_file.h"
#include "search/spec/user_spec.h"
#include "search/tests/spc_test_util.h"

namespace search {
namespace {

using spectest::WorkDir;
using Urls = std::vector<std::string>;

// The Query Strings as key -> value, in record order.
std::vector<std::pair<std::string, int>> QueryStrings(UserSpec* spec) {
    std::vector<std::pair<std::string, int>> out;
    KeySet* set = spec->query_strings;
    for (std::uint32_t n = 1; n <= set->list->count; ++n) {
        const std::string key = KeySetKeyText(set, n);
        out.emplace_back(key, GetSpecValue(set, key.c_str()));
    }
    return out;
}

Urls Keys(UserSpec* spec) {
    Urls out;
    for (const auto& [k, v] : QueryStrings(spec))
        out.push_back(k);
    return out;
}

void SetSymbols(UserSpec* spec, std::uint32_t record, std::vector<const char*> symbols,
                const char* sub_name = "") {
    EngineRecord rec;
    ASSERT_TRUE(EngineRecordRead(spec->engine_records, record, &rec));
    for (int i = 0; i < kEngineSymbols; ++i)
        std::strncpy(rec.symbols[i], symbols[static_cast<std::size_t>(i)], kEngineSymbolSize - 1);
    std::strncpy(rec.sub_name, sub_name, kEngineNameSize - 1);
    ASSERT_TRUE(EngineRecordWrite(spec->engine_records, record, rec));
}

void SetSubName(UserSpec* spec, std::uint32_t record, const char* sub_name) {
    EngineRecord rec;
    ASSERT_TRUE(EngineRecordRead(spec->engine_records, record, &rec));
    std::strncpy(rec.sub_name, sub_name, kEngineNameSize - 1);
    ASSERT_TRUE(EngineRecordWrite(spec->engine_records, record, rec));
}

// "lexicon.ifs" in the working directory: its key set in slot 1.
void WriteLexicon(std::initializer_list<const char*> words) {
    ASSERT_EQ(LexiconCreate("lexicon.ifs", std::vector<std::string>(words.begin(), words.end())),
              0);
}

void AddQuery(UserSpec* spec, const std::string& text) {
    RecList* list = spec->user_query_strings;
    if (list->count) {
        EXPECT_EQ(RecListGoto(list, list->count), 0);
    }
    ASSERT_EQ(RecListInsert(list, text.data(), static_cast<int>(text.size()), nullptr), 0);
}

// Three engines with different operator syntaxes (records 1, 2, 3) and a
// fourth plain one (record 4).
struct Engines {
    UserSpec* spec = UserSpecNew(nullptr);
    Engines() {
        const struct {
            const char* name;
            const char* action;
        } engines[] = {
            {"Full", "http://full.test/s?q="},
            {"NoAnd", "http://noand.test/find?p=%QUERY_STRING%&x=1"},
            {"NoNot", "http://nonot.test/cgi"},
            {"Plain", "http://plain.test/?w="},
        };
        for (const auto& e : engines)
            EXPECT_EQ(AddEngineToSpec(spec, e.action, 0, 1, "Web", e.name, "", 0, 1), 0);
        SetSymbols(spec, 2, {"", "", "", "-", "", "\"", "*"});
        SetSymbols(spec, 3, {"and", "or", "[]", "", "near", "\"", "?"});
    }
    ~Engines() { UserSpecFree(spec); }
};

TEST(EngineQuery, UrlEncodeCharTable) {
    const std::map<char, std::string> cases = {
        {'a', ""},    {'Z', ""},    {'0', ""},    {'+', ""},    {'_', ""},    {' ', ""},
        {'@', ""},    {'\x7f', ""}, {'&', "%26"}, {'!', "%21"}, {'/', "%2f"}, {':', "%3a"},
        {'?', "%3f"}, {'{', "%7b"}, {'~', "%7e"}, {'"', "%22"}, {'*', "%2a"}, {'=', "%3d"},
    };
    for (const auto& [c, want] : cases) {
        std::string out = "x";
        EXPECT_EQ(UrlEncodeChar(c, &out), want.empty() ? 0 : 1) << c;
        EXPECT_EQ(out, "x" + want) << c;
    }
}

TEST(EngineQuery, UrlEncodeQueryReplacesWildcardsAndTrimsPhrases) {
    const struct {
        const char* query;
        char wildcard;
        const char* want;
    } cases[] = {
        {"red+apple", '*', "red+apple"}, {"cake*", '?', "cake%3f"},
        {"cake*", '\0', "cake%2a"},      {"a+\"+green+tea+\"+b", '*', "a+%22green+tea%22+b"},
        {"it's", '*', "it%27s"},         {"x&y=1", '*', "x%26y%3d1"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(UrlEncodeQuery(c.query, &out, c.wildcard), 0) << c.query;
        EXPECT_EQ(out, c.want) << c.query;
    }
    std::string out;
    EXPECT_EQ(UrlEncodeQuery(std::string(400, '&'), &out, '*'), -1);
    EXPECT_EQ(out, "");
}

TEST(EngineQuery, BuildEngineUrlPutsTheQueryIntoTheAction) {
    const struct {
        const char* action;
        const char* want;
    } cases[] = {
        {"http://x.test/s?q=", "http://x.test/s?q=a+b"},
        {"http://x.test/s", "http://x.test/s?a+b"},
        {"http://x.test/s?", "http://x.test/s?a+b"},
        {"http://x.test/s?a=1&", "http://x.test/s?a=1&a+b"},
        {"http://x.test/s?q", "http://x.test/s?qa+b"},
        {"http://x.test/%QUERY_STRING%/?k=%QUERY_STRING%", "http://x.test/a+b/?k=%QUERY_STRING%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        UserSpec* spec = UserSpecNew(nullptr);
        ASSERT_EQ(AddEngineToSpec(spec, c.action, 0, 1, nullptr, "E", nullptr, 0, 1), 0);
        ASSERT_EQ(BuildEngineUrl(spec, "a+b", 1, 3, 2), 0);
        ASSERT_EQ(QueryStrings(spec).size(), 1u);
        EXPECT_EQ(QueryStrings(spec)[0].first, c.want);
        EXPECT_EQ(QueryStrings(spec)[0].second, 302);
        UserSpecFree(spec);
    }
    Engines e;
    EXPECT_EQ(BuildEngineUrl(e.spec, "q", 1, 0, 1), -1);    // engine number below 1
    EXPECT_EQ(BuildEngineUrl(e.spec, "q", 1, 1, 0), -1);    // query number below 1
    EXPECT_EQ(BuildEngineUrl(e.spec, "q", 1, 1, 100), -1);  // would run into the engine
    EXPECT_EQ(BuildEngineUrl(e.spec, "q", 9, 1, 1), -1);    // no such record
    EXPECT_EQ(BuildEngineUrl(e.spec, nullptr, 1, 1, 1), -1);
    EXPECT_EQ(BuildEngineUrl(nullptr, "q", 1, 1, 1), -1);
    // The worker sends at most 511 characters.
    const std::string fits(511 - std::strlen("http://full.test/s?q="), 'w');
    EXPECT_EQ(BuildEngineUrl(e.spec, fits.c_str(), 1, 1, 1), 0);
    EXPECT_EQ(BuildEngineUrl(e.spec, (fits + "w").c_str(), 1, 1, 2), -1);
    EXPECT_EQ(QueryStrings(e.spec).size(), 1u);

    // The code must fit the 8-byte value area (seven digits) whole: cut, it
    // would name another engine and query.
    Engines many;
    EXPECT_EQ(BuildEngineUrl(many.spec, "big", 1, 99999, 99), 0);
    EXPECT_EQ(BuildEngineUrl(many.spec, "bigger", 1, 100000, 1), -1);
    EXPECT_EQ(BuildEngineUrl(many.spec, "huge", 1, 30000000, 1), -1);
    EXPECT_EQ(QueryStrings(many.spec),
              (std::vector<std::pair<std::string, int>>{{"http://full.test/s?q=big", 9999999}}));
}

// "t0 and (t1 and (t2 ...))": every term waits on the rewriting stack.
std::string Nested(int terms) {
    std::string q = "t0";
    for (int i = 1; i < terms; ++i)
        q += " and (t" + std::to_string(i);
    return q + std::string(static_cast<std::size_t>(terms - 1), ')');
}

TEST(EngineQuery, FormatEngineQueryInEachEngineSyntax) {
    WorkDir dir;
    WriteLexicon({"the", "of", "and"});  // read by QueryFormat 1 only
    const std::string deep_ok = Nested(12);
    const std::string too_deep = Nested(51);
    const std::string too_long = "a and " + std::string(500, 'b');
    // The engine is record `record` with SubName `sub`; it is Engine List
    // entry 2 for the query (code 207) whatever its record.
    const struct {
        std::string query;
        std::uint32_t record;
        const char* sub;
        int format;  // QueryFormat
        Urls want;
    } cases[] = {
        // Full symbols: AND, OR, (), NOT, quote '"', wild '*'.
        {"a and b", 1, "", 0, {"http://full.test/s?q=%28a+AND+b%29"}},
        {"a or b and c", 1, "", 0, {"http://full.test/s?q=%28a+OR+%28b+AND+c%29%29"}},
        {"a and not b", 1, "", 0, {"http://full.test/s?q=%28a+AND+NOT+b%29"}},
        {"\"green tea\" or cake*",
         1,
         "",
         0,
         {"http://full.test/s?q=%28%22green+tea%22+OR+cake%2a%29"}},
        {"a near b", 1, "", 0, {"http://full.test/s?q=%28a+AND+b%29"}},
        {"a not near b", 1, "", 0, {"http://full.test/s?q=a"}},
        {"(a or b) not before c", 1, "", 0, {"http://full.test/s?q=%28a+OR+b%29"}},
        {"Apple", 1, "", 0, {"http://full.test/s?q=apple"}},  // excluded for QueryFormat 1 only
        // No and-symbol: one query per positive word, negated words follow.
        {"a and b", 2, "", 0, {"http://noand.test/find?p=a&x=1", "http://noand.test/find?p=b&x=1"}},
        {"a or b", 2, "", 0, {"http://noand.test/find?p=a&x=1", "http://noand.test/find?p=b&x=1"}},
        {"a and not b", 2, "", 0, {"http://noand.test/find?p=a+%2db&x=1"}},
        {"not a and b", 2, "", 0, {"http://noand.test/find?p=b&x=1"}},
        {"\"green tea\" and c",
         2,
         "",
         0,
         {"http://noand.test/find?p=%22green+tea%22&x=1", "http://noand.test/find?p=c&x=1"}},
        // No not-symbol: the negated part is left out.
        {"a and not b", 3, "", 0, {"http://nonot.test/cgi?a"}},
        {"a and b*", 3, "", 0, {"http://nonot.test/cgi?[a+and+b%3f]"}},
        {"a near b", 3, "", 0, {"http://nonot.test/cgi?[a+and+b]"}},
        {"not a", 3, "", 0, {}},
        // QueryFormat 0: an engine without and-symbol hands the query to the
        // engine its SubName names, unless that is the engine itself or not
        // in the Engine List; one with an and-symbol keeps it.
        {"a and b", 2, "Full", 0, {"http://full.test/s?q=%28a+AND+b%29"}},
        {"a or b*", 2, "NoNot", 0, {"http://nonot.test/cgi?[a+or+b%3f]"}},
        {"a and b",
         2,
         "NoAnd",
         0,
         {"http://noand.test/find?p=a&x=1", "http://noand.test/find?p=b&x=1"}},
        {"a and b",
         2,
         "Nobody",
         0,
         {"http://noand.test/find?p=a&x=1", "http://noand.test/find?p=b&x=1"}},
        {"a and b", 1, "Plain", 0, {"http://full.test/s?q=%28a+AND+b%29"}},
        // QueryFormat 1: the words less lexicon (any case) and Exclude List
        // words, joined by '+'; operators and quotes are no syntax here.
        {"The Red apple and the pie*", 1, "", 1, {"http://full.test/s?q=Red+pie%2a"}},
        {"Cake* of the day", 3, "", 1, {"http://nonot.test/cgi?Cake%3f+day"}},
        {"x or y", 1, "", 1, {"http://full.test/s?q=x+or+y"}},
        {"\"green tea\" and cake", 1, "", 1, {"http://full.test/s?q=green+tea+cake"}},
        {"red pie", 2, "", 1, {"http://noand.test/find?p=red+pie&x=1"}},
        // An engine with an and-symbol hands it to its SubName engine; one
        // without keeps it.
        {"red apple pie", 1, "Plain", 1, {"http://plain.test/?w=red+pie"}},
        {"red pie", 2, "Full", 1, {"http://noand.test/find?p=red+pie&x=1"}},
        // Nothing left to ask: no query URL rather than an empty search.
        {"The and of apple", 1, "", 1, {}},
        // Any other QueryFormat: the Boolean rewrite, never the SubName.
        {"a or b and c", 1, "", 2, {"http://full.test/s?q=%28a+OR+%28b+AND+c%29%29"}},
        {"\"green tea\" or cake", 1, "", 2, {"http://full.test/s?q=%28%22green+tea%22+OR+cake%29"}},
        {"a and not b", 2, "", 2, {"http://noand.test/find?p=a+%2db&x=1"}},
        {"a and b",
         2,
         "Full",
         2,
         {"http://noand.test/find?p=a&x=1", "http://noand.test/find?p=b&x=1"}},
        {"a before b", 3, "", 2, {"http://nonot.test/cgi?[a+and+b]"}},
        {"a and b", 1, "Plain", 2, {"http://full.test/s?q=%28a+AND+b%29"}},
        // Queries the parser refuses give nothing.
        {"a b", 1, "", 0, {}},
        {"a and", 1, "", 0, {}},
        {"caf\xc3\xa9", 1, "", 0, {}},
        {"a b", 1, "", 2, {}},
        // Bounds: the rewriting stack holds 50 texts; a URL at most 511 characters.
        {too_deep, 1, "", 0, {}},
        {too_long, 1, "", 0, {}},
        {deep_ok,
         3,
         "",
         0,
         {"http://nonot.test/cgi?[t0+and+[t1+and+[t2+and+[t3+and+[t4+and+[t5+and+[t6+and+[t7+"
          "and+[t8+and+[t9+and+[t10+and+t11]]]]]]]]]]]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + " @ " + std::to_string(c.record) + " sub " + c.sub + " format " +
                     std::to_string(c.format));
        Engines e;
        SetSubName(e.spec, c.record, c.sub);
        ASSERT_NE(
            SpecAddKey(e.spec->application_values, "QueryFormat", std::to_string(c.format).c_str()),
            0u);
        ASSERT_NE(SpecAddKey(e.spec->exclude_list, "apple", "1"), 0u);
        const int r = FormatEngineQuery(e.spec, c.query.c_str(), c.record, 2, 7);
        EXPECT_EQ(r, c.want.empty() ? -1 : 0);
        EXPECT_EQ(Keys(e.spec), c.want);
        for (const auto& [url, code] : QueryStrings(e.spec))
            EXPECT_EQ(code, 207) << url;
    }
}

TEST(EngineQuery, FiftyTextsFitTheRewritingStackAndFiftyOneDoNot) {
    Engines e;
    EXPECT_EQ(FormatEngineQuery(e.spec, Nested(50).c_str(), 2, 1, 1), 0);
    EXPECT_EQ(Keys(e.spec).size(), 50u);  // one URL per word for this engine
    EXPECT_EQ(FormatEngineQuery(e.spec, Nested(51).c_str(), 2, 1, 2), -1);
    EXPECT_EQ(Keys(e.spec).size(), 50u);
}

TEST(EngineQuery, QueryFormatOneJoinsTheWordsLessExcludedOnes) {
    WorkDir dir;  // no lexicon.ifs here: only the Exclude List filters
    Engines e;
    ASSERT_NE(SpecAddKey(e.spec->application_values, "QueryFormat", "1"), 0u);
    ASSERT_NE(SpecAddKey(e.spec->exclude_list, "the", "1"), 0u);
    EXPECT_EQ(FormatEngineQuery(e.spec, "Red apple and the pie*", 1, 1, 1), 0);
    EXPECT_EQ(Keys(e.spec), Urls{"http://full.test/s?q=Red+apple+and+pie%2a"});

    // An engine with an and-symbol hands a plain query to its sister
    // definition, named by SubName; the code keeps the engine's number.
    Engines s;
    ASSERT_NE(SpecAddKey(s.spec->application_values, "QueryFormat", "1"), 0u);
    SetSymbols(s.spec, 1, {"AND", "OR", "()", "NOT", "", "\"", "*"}, "Plain");
    EXPECT_EQ(FormatEngineQuery(s.spec, "red apple", 1, 1, 2), 0);
    EXPECT_EQ(QueryStrings(s.spec),
              (std::vector<std::pair<std::string, int>>{{"http://plain.test/?w=red+apple", 102}}));
}

TEST(EngineQuery, BuildEngineQueryStringsCodesEngineEntryAndQuery) {
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_EQ(AddEngineToSpec(spec, "http://off.test/?q=", 0, 1, nullptr, "Off", "", 0, 1), 0);
    ASSERT_EQ(AddEngineToSpec(spec, "http://two.test/?q=", 0, 1, nullptr, "Two", "", 0, 1), 0);
    ASSERT_EQ(AddEngineToSpec(spec, "http://three.test/?q=", 0, 1, nullptr, "Three", "", 0, 1), 0);
    ASSERT_EQ(SetSpecValue(spec->engine_list, "Off", 0), 0);
    ASSERT_NE(SpecAddKey(spec->engine_list, "Ghost", "1"), 0u);  // selected, no definition
    for (const char* q : {"alpha", "", "beta and gamma", "delta"})
        AddQuery(spec, q);
    ASSERT_EQ(BuildEngineQueryStrings(spec), 0);
    std::map<std::string, int> got;
    for (const auto& [url, code] : QueryStrings(spec))
        got[url] = code;
    const std::map<std::string, int> want = {
        {"http://two.test/?q=alpha", 201},
        {"http://two.test/?q=%28beta+AND+gamma%29", 203},
        {"http://two.test/?q=delta", 204},
        {"http://three.test/?q=alpha", 301},
        {"http://three.test/?q=%28beta+AND+gamma%29", 303},
        {"http://three.test/?q=delta", 304},
    };
    EXPECT_EQ(got, want);
    UserSpecFree(spec);

    // Queries past 99 would collide with the engine number: left out.
    spec = UserSpecNew(nullptr);
    ASSERT_EQ(BuildEngineQueryStrings(spec), -1);  // empty Engine List
    ASSERT_EQ(AddEngineToSpec(spec, "http://one.test/?q=", 0, 1, nullptr, "One", "", 0, 1), 0);
    for (int i = 1; i <= 101; ++i)
        AddQuery(spec, "q" + std::to_string(i));
    ASSERT_EQ(BuildEngineQueryStrings(spec), 0);
    const auto all = QueryStrings(spec);
    ASSERT_EQ(all.size(), 99u);
    EXPECT_EQ(all.back(), (std::pair<std::string, int>{"http://one.test/?q=q99", 199}));
    UserSpecFree(spec);
}

// The group section of the engine groups as the file shows it.
std::string Groups(UserSpec* spec) {
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(WriteGroupSection(f, "[Engine Groups]", spec->engine_group_tree,
                                spec->engine_group_names, spec->engine_list),
              0);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

// A category holding '/' names no group the group sections can hold (a
// '/' walks down the tree): such engines join "All" alone, and what is
// saved loads again.
TEST(EngineQuery, ACategoryWithASlashMakesNoGroup) {
    WorkDir dir;
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    for (const char* name : {"E1", "E2"})
        EXPECT_EQ(AddEngineToSpec(spec, "http://e.test/?q=", 0, 1, "Web/News", name, nullptr, 0, 1),
                  0)
            << name;
    EXPECT_EQ(Groups(spec), "[Engine Groups]\nAll=\nE1\nE2\nEND\nEND\n\n");
    // A name the file cannot hold as a key or member is refused outright.
    for (const char* name : {"A|B", "END", "END "})
        EXPECT_EQ(AddEngineToSpec(spec, "http://e.test/?q=", 0, 1, nullptr, name, nullptr, 0, 1),
                  -1)
            << name;
    EXPECT_EQ(spec->engine_list->list->count, 2u);
    EXPECT_EQ(spec->engine_names->list->count, 2u);
    ASSERT_EQ(SaveEngineDefinitions("engine2.une", spec), 0);
    ASSERT_EQ(SaveUserSpecifications("job.spc", spec), 0);
    UserSpecFree(spec);
    UserSpec* back = LoadUserSpecifications("job.spc");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GetSpecValue(back->engine_list, "E2"), 1);
    UserSpecFree(back);
}

TEST(EngineQuery, AddEngineKeepsNamesRecordsAndGroupsInStep) {
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_EQ(
        AddEngineToSpec(spec, "http://e1.test/?q=", 1, 1, "Web", "E1", "http://e1.test/", 0, 1), 0);
    ASSERT_EQ(AddEngineToSpec(spec, "http://shared.test/a?q=", 0, 0, "News", "E2", nullptr, 0, 1),
              0);
    // Same host, another engine: it gets a name and record of its own.
    ASSERT_EQ(AddEngineToSpec(spec, "http://shared.test/b?q=", 0, 0, nullptr, "E3", nullptr, 0, 1),
              0);
    EXPECT_EQ(EngineNumberOfName(spec, "E1"), 1u);
    EXPECT_EQ(EngineNumberOfName(spec, "E2"), 2u);
    EXPECT_EQ(EngineNumberOfName(spec, "E3"), 3u);
    for (std::uint32_t n = 1; n <= 3; ++n)
        EXPECT_EQ(LookupEngineNumber(spec->engine_list, spec->engine_names, n), n);
    EngineRecord rec;
    ASSERT_TRUE(EngineRecordRead(spec->engine_records, 1, &rec));
    EXPECT_EQ(rec.status, 1);
    EXPECT_STREQ(rec.engine_name, "E1");
    EXPECT_STREQ(rec.action, "http://e1.test/?q=");
    EXPECT_STREQ(rec.web_page, "http://e1.test/");
    EXPECT_EQ(rec.method_type, 1);
    EXPECT_STREQ(rec.symbols[kSymAnd], "AND");
    EXPECT_STREQ(rec.symbols[kSymNear], "");
    EXPECT_STREQ(rec.symbols[kSymQuote], "\"");
    EXPECT_EQ(EngineListEntries(spec->root, rec.lists[kListCategory]),
              std::vector<std::string>{"Web"});
    ASSERT_TRUE(EngineRecordRead(spec->engine_records, 3, &rec));
    EXPECT_STREQ(rec.symbols[kSymAnd], "");  // without symbols

    // Adding a name again changes nothing; an Action without a host fails.
    const std::uint32_t names = spec->engine_names->list->count;
    EXPECT_EQ(AddEngineToSpec(spec, "http://other.test/", 0, 0, "Other", "E1", nullptr, 0, 1), 0);
    EXPECT_EQ(spec->engine_names->list->count, names);
    EXPECT_EQ(AddEngineToSpec(spec, "", 0, 0, nullptr, "E4", nullptr, 0, 1), -1);
    EXPECT_EQ(AddEngineToSpec(spec, "http://x.test/", 0, 0, nullptr, nullptr, nullptr, 0, 1), -1);
    EXPECT_EQ(Groups(spec),
              "[Engine Groups]\nAll=\nE1\nE2\nE3\nEND\nNews=\nE2\nEND\nWeb=\nE1\nEND\nEND\n\n");

    // An engine listed without definition leaves every group and is marked.
    ASSERT_NE(SpecAddKey(spec->engine_list, "Ghost", "1"), 0u);
    ASSERT_EQ(TreeAdd(spec->engine_group_tree, "Web", "Ghost", 2, -1), 0);
    ASSERT_EQ(TreeAdd(spec->engine_group_tree, "All", "Ghost", 2, -1), 0);
    ASSERT_EQ(SetSpecValue(spec->engine_list, "E2", 0), 0);
    ASSERT_EQ(DropUndefinedEngines(spec), 0);
    EXPECT_EQ(Groups(spec),
              "[Engine Groups]\nAll=\nE1\nE2\nE3\nEND\nNews=\nE2\nEND\nWeb=\nE1\nEND\nEND\n\n");
    EXPECT_EQ(KeySetKeyText(spec->engine_list, 4), "*host");
    EXPECT_EQ(LookupEngineNumber(spec->engine_list, spec->engine_names, 4), 0u);

    std::vector<int> numbers;
    int count = 0;
    ASSERT_EQ(GetSelectedEngineNumbers(spec, &numbers, &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 0, 2, 0}));

    // Once defined, the engine comes back under its own name.
    ASSERT_EQ(AddEngineToSpec(spec, "http://ghost.test/?q=", 0, 0, nullptr, "Ghost", nullptr, 0, 1),
              0);
    EXPECT_EQ(KeySetKeyText(spec->engine_list, 4), "Ghost");
    EXPECT_EQ(LookupEngineNumber(spec->engine_list, spec->engine_names, 4), 4u);
    ASSERT_EQ(GetSelectedEngineNumbers(spec, &numbers, &count), 0);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 0, 2, 3}));
    UserSpecFree(spec);

    UserSpec* empty = UserSpecNew(nullptr);
    EXPECT_EQ(GetSelectedEngineNumbers(empty, &numbers, &count), -1);
    EXPECT_EQ(DropUndefinedEngines(empty), -1);
    UserSpecFree(empty);
}

}  // namespace
}  // namespace search
