/*
 * Checks how query text is filtered against two key sets, a lexicon of common words and an Exclude
 * List, and how the words that remain are numbered in a third. The fixture writes a small lexicon
 * file to a temporary directory and keeps the other two sets in one memory store. Each test opens
 * that file into a QueryLexicon, then compares the filtered text, the kept words or the collected
 * numbers with literal results. Two tests move the working directory to the one holding
 * "lexicon.ifs" and back, since that setting belongs to the process and outlives a test.
 */
#include "search/scoring/query_lexicon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "host/tests/temp_dir.h"

namespace search {
namespace {

namespace fs = std::filesystem;

// A fresh directory with a real "lexicon.ifs" (key set in slot 1) and an
// Exclude List key set in a memory store, as the user specification keeps it.
class QueryLexiconTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.path();
        lexicon_path_ = (dir_ / "lexicon.ifs").string();
        WriteLexicon({"the", "of", "and", ",", "."});
        config_.reset(IfsConfigCreate(0, 0));
        ASSERT_NE(config_, nullptr);
        memory_.reset(IfsCreate(nullptr, config_.get(), 0));
        ASSERT_NE(memory_, nullptr);
        exclude_.reset(KeySetCreate(memory_.get(), 1, 0, 8));
        ASSERT_NE(exclude_, nullptr);
        const char prefix[8] = {};
        ASSERT_NE(KeySetAdd(exclude_.get(), "spam", 4, prefix), 0u);
        words_.reset(KeySetCreate(memory_.get(), 1, 0, 0));
        ASSERT_NE(words_.get(), nullptr);
    }

    void WriteLexicon(const std::vector<std::string>& words) {
        ASSERT_EQ(LexiconCreate(lexicon_path_.c_str(), words), 0);
    }

    // The bytes include the terminating zero stored with each collected word, so "cats" reads back
    // as five. A number not in the set gives an empty string.
    std::string WordKey(std::int32_t n) {
        return KeySetKeyText(words_.get(), static_cast<std::uint32_t>(n));
    }

    // Members are destroyed in reverse order: the lexicon goes before the sets it is lent, the
    // sets before their store, and the directory last.
    testfs::TempDir tmp_{"query_lexicon"};
    fs::path dir_;
    std::string lexicon_path_;
    IfsConfigPtr config_;
    IfsStorePtr memory_;
    KeySetPtr exclude_;
    KeySetPtr words_;
    QueryLexicon lex_;
};

// Matching ignores case, yet kept words retain their typed case and trailing star. The separator
// stands only between kept words, so a query made up of lexicon words becomes empty and still
// returns 0.
TEST_F(QueryLexiconTest, DropLexiconWordsKeepsTheQueryWords) {
    ASSERT_EQ(OpenLexicon(&lex_, lexicon_path_.c_str(), exclude_.get()), 0);
    ASSERT_NE(lex_.Lexicon(), nullptr);
    struct Case {
        const char* text;
        const char* separator;
        const char* result;
    } cases[] = {
        {"The History of Rome and SPAM", " OR ", "History OR Rome"},
        {"red, white and blue", "+", "red+white+blue"},
        {"dog* of war", " OR ", "dog* OR war"},
        {"the and of", "+", ""},
        {"", "+", ""},
        {"\"quoted\" (words) #1", " ", "quoted words 1"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(DropLexiconWords(&lex_, &text, c.separator), 0) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
    // Only the first 299 characters are read.
    std::string long_text(298, ' ');
    // After 298 blanks, "a" is character 299; "b cd" falls beyond the limit, which leaves "a".
    long_text += "ab cd";
    EXPECT_EQ(DropLexiconWords(&lex_, &long_text, "+"), 0);
    EXPECT_EQ(long_text, "a");
    EXPECT_EQ(DropLexiconWords(nullptr, &long_text, "+"), kLexiconNoQuery);
}

// A view reads the sets it is lent and opens nothing: with no lexicon lent,
// a "lexicon.ifs" in the working directory filters nothing.
TEST_F(QueryLexiconTest, AViewReadsOnlyTheSetsItIsLent) {
    ASSERT_EQ(OpenLexicon(&lex_, lexicon_path_.c_str(), exclude_.get()), 0);
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    struct Case {
        // The lexicon comes first and the Exclude List second. A null set filters nothing, so the
        // second case drops SPAM alone.
        LexiconView view;
        std::vector<std::string> kept;
    } cases[] = {
        {lex_.View(), {"History", "Rome"}},
        {{nullptr, exclude_.get()}, {"The", "History", "of", "Rome", "and"}},
        {{lex_.Lexicon(), nullptr}, {"History", "Rome", "SPAM"}},
        {{}, {"The", "History", "of", "Rome", "and", "SPAM"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> kept;
        EXPECT_EQ(KeptQueryWords(c.view, "The History of Rome and SPAM", &kept), 0);
        EXPECT_EQ(kept, c.kept);
    }
    EXPECT_EQ(KeptQueryWords(LexiconView{}, "x", nullptr), kLexiconNoQuery);
    fs::current_path(before);
}

// Numbers are listed per occurrence, not per distinct word: Cats enters as 1, dogs as 2, and CATS
// finds 1 again, giving a count of 3.
TEST_F(QueryLexiconTest, LexiconWordsCollectsFeedbackTerms) {
    ASSERT_EQ(OpenLexicon(&lex_, lexicon_path_.c_str(), exclude_.get()), 0);
    std::vector<std::int32_t> numbers;
    int count = -1;
    EXPECT_EQ(
        LexiconWords(&lex_, "The Cats, the dogs and the CATS.", words_.get(), &numbers, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 2, 1}));
    EXPECT_EQ(WordKey(1), std::string("cats\0", 5));
    EXPECT_EQ(WordKey(2), std::string("dogs\0", 5));

    // An Exclude List word ends the reading with 1306; earlier words stay.
    EXPECT_EQ(LexiconWords(&lex_, "fish spam birds", words_.get(), &numbers, &count),
              kLexiconExcludeWord);
    // The count starts afresh with each call while the word set keeps growing, so "fish" becomes 3
    // after cats and dogs. Reading stops at "spam", and "birds" never gets number 4.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(WordKey(3), std::string("fish\0", 5));
    EXPECT_EQ(WordKey(4), "");

    // At most 299 numbers.
    std::string many;
    for (int i = 0; i < 400; ++i)
        many += "w" + std::to_string(i) + " ";
    // Reaching the limit is no error: the call returns 0 and the surplus words are left out.
    EXPECT_EQ(LexiconWords(&lex_, many, words_.get(), &numbers, &count), 0);
    EXPECT_EQ(count, kLexiconMaxWords);
    EXPECT_EQ(LexiconWords(&lex_, "x", nullptr, &numbers, &count), kLexiconNoQuery);
}

TEST_F(QueryLexiconTest, MissingOrDamagedLexicon) {
    // The Exclude List stays attached although the open fails, which is why "spam" is still
    // dropped below.
    EXPECT_EQ(OpenLexicon(&lex_, (dir_ / "none.ifs").c_str(), exclude_.get()), kLexiconCannotOpen);
    // Without a lexicon only the Exclude List filters.
    std::string text = "the spam of Rome";
    EXPECT_EQ(DropLexiconWords(&lex_, &text, "+"), 0);
    EXPECT_EQ(text, "the+of+Rome");

    const fs::path damaged = dir_ / "damaged.ifs";
    {
        std::FILE* f = std::fopen(damaged.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 5000; ++i)
            std::fputc((i * 7919) & 0xFF, f);
        // Closing flushes the buffered bytes, so the open that follows meets the full damaged
        // contents.
        std::fclose(f);
    }
    EXPECT_EQ(OpenLexicon(&lex_, damaged.c_str(), exclude_.get()), kLexiconCannotOpen);
    EXPECT_EQ(OpenLexicon(nullptr, lexicon_path_.c_str(), exclude_.get()), kLexiconNoQuery);

    // LexiconWords opens "lexicon.ifs" of the working directory when needed.
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    QueryLexicon fresh(exclude_.get());
    std::vector<std::int32_t> numbers;
    int count = 0;
    EXPECT_EQ(LexiconWords(&fresh, "the owls", words_.get(), &numbers, &count), 0);
    EXPECT_EQ(count, 1);
    // Closing makes the next call look for the file again; with the file removed, that call must
    // fail.
    CloseLexicon(&fresh);
    fs::remove(dir_ / "lexicon.ifs");
    EXPECT_EQ(LexiconWords(&fresh, "the owls", words_.get(), &numbers, &count), kLexiconCannotOpen);
    fs::current_path(before);
}

}  // namespace
}  // namespace search
