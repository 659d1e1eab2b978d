// The data that ships with the programs, as the build makes it: the lexicon
// holds exactly the words of its list, and a query in QueryFormat 1 drops
// them; the link database template serves a search.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "search/micro/micro_search.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

// The list's words: every line that is neither blank nor a comment.
std::vector<std::string> ListedWords() {
    std::ifstream list(PEL_LEXICON_WORDS);
    EXPECT_TRUE(list.good()) << PEL_LEXICON_WORDS;
    std::vector<std::string> words;
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line[0] != '#') words.push_back(line);
    }
    return words;
}

std::string Shipped(const char* name) {
    return std::string(PEL_DATA_DIR) + "/" + name;
}

TEST(ShippedLexicon, HoldsExactlyTheListedWords) {
    const std::vector<std::string> listed = ListedWords();
    EXPECT_GE(listed.size(), 200u);
    const IfsConfigPtr cfg(IfsConfigCreate(0, 0));
    const IfsStorePtr store(IfsOpen(Shipped("lexicon.ifs").c_str(), cfg.get(), kIfsReadOnly));
    ASSERT_NE(store, nullptr);
    const KeySetPtr set(KeySetOpenAt(store.get(), 1));
    ASSERT_NE(set, nullptr);
    std::vector<std::string> held;
    std::string key;
    for (std::uint32_t n = 1; KeySetKeyText(set.get(), n, &key); ++n)
        held.push_back(key);
    std::vector<std::string> want = listed;
    std::sort(want.begin(), want.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, want);
}

// Beside a search, the shipped lexicon drops every listed word from a query
// in QueryFormat 1, keeps them out of the term set of a page, and the link
// template gives the search its link database.
TEST(ShippedLexicon, QueryFormatOneDropsTheListedWords) {
    WorkDir dir;
    for (const char* name : {"lexicon.ifs", "VesoLink.idb"})
        std::filesystem::copy_file(Shipped(name), name);
    // Every listed word, in query strings of at most 299 characters, each
    // with one word of its own.
    std::vector<std::string> queries(1);
    for (const std::string& w : ListedWords()) {
        if (queries.back().size() + w.size() + 12 > 299) queries.emplace_back();
        queries.back() += w + " ";
    }
    for (std::size_t q = 0; q < queries.size(); ++q)
        queries[q] += "Zebra" + std::to_string(q);
    VtdSizes z;
    z.urls = 5;
    z.terms = 100;
    z.queries = static_cast<std::uint32_t>(queries.size());
    z.links_db = true;
    ASSERT_EQ(VtdCreate("db.vtd", z), 0);
    MicroSearchInput in = QueryInput(queries);
    in.query.query_format = 1;
    ASSERT_EQ(InitializeMicroSearchWith("db", in, nullptr), 0);
    std::vector<std::string> want;
    for (std::size_t q = 0; q < queries.size(); ++q)
        want.push_back("zebra" + std::to_string(q));
    WithMicroSearchDatabase([&](ResultDatabase& db) {
        EXPECT_EQ(db.terms.texts, want);
        for (std::size_t q = 0; q < queries.size(); ++q) {
            EXPECT_EQ(db.query->cube.expressions[q],
                      (std::vector<std::int32_t>{static_cast<std::int32_t>(q + 1), 0}));
        }
    });
    const std::string page = "The zebra0 and the other one <a href=\"http://l/\">";
    EXPECT_GT(RunMicroSearch("http://a/1", "t", 2, page.data(), std::ssize(page)), 0);
    WithMicroSearchDatabase([&](ResultDatabase& db) {
        EXPECT_EQ(db.terms.texts, want);  // the page's other words are all listed
    });
    FinishMicroSearch();
    EXPECT_FALSE(std::filesystem::exists("VesoLink.err"));
    DbReader links("VesoLink.dba");
    EXPECT_EQ(links.Text("urlname", 1), "http://l/");
    EXPECT_EQ(links.Word("urlcount", 1), 1);
}

// The tool that builds the lexicon refuses a list it cannot hold word for
// word, names the line, and leaves no file behind.
TEST(LexiconTool, RefusesWordsNoPageHoldsAndRepeats) {
    WorkDir dir;
    struct Case {
        std::string list;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"# comment\nthe\n\nof\r\nx_1\n", 0, ""},
        {"the\nThe\n", 1, "list.txt:2: \"The\" is no word a page can hold\n"},
        {"the\n3com\n", 1, "list.txt:2: \"3com\" is no word a page can hold\n"},
        {"the\nof the\n", 1, "list.txt:2: \"of the\" is no word a page can hold\n"},
        {"of\n" + std::string(51, 'q') + "\n", 1,
         "list.txt:2: \"" + std::string(51, 'q') + "\" is no word a page can hold\n"},
        {"the\nof\nthe\n", 1, "list.txt:3: \"the\" is listed twice\n"},
        {"# nothing\n", 1, "lexicon_create: cannot make out.ifs\n"},
    };
    for (const Case& c : cases) {
        std::ofstream("list.txt", std::ios::binary | std::ios::trunc) << c.list;
        const std::string command =
            std::string(PEL_LEXICON_CREATE) + " list.txt out.ifs 2> err.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.list;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.list;
        std::ifstream err("err.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}), c.message) << c.list;
        EXPECT_EQ(std::filesystem::exists("out.ifs"), c.code == 0) << c.list;
        std::filesystem::remove("out.ifs");
    }
    const int status = std::system((std::string(PEL_LEXICON_CREATE) + " 2> err.txt").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace search
