/*
 * Gathers the words of marked documents into a few bounded word lists. CollectFeedbackTerms turns
 * an entry into a document number, copies that document's stored page out while WithQueryDatabase
 * holds the lock, and scans the copy once the lock is free. The words of a page wait in a local
 * vector until its scan ends, because an excluded word found late must still discard the earlier
 * ones. Only then do they pass to WordLists, which cuts the stream into lists without regard to
 * page borders.
 */
#include "search/micro/feedback_terms.h"

#include <cstdint>
#include <limits>
#include <unordered_set>

#include "foundation/support/char_tables.h"
#include "search/micro/micro_search.h"
#include "search/scoring/query_lexicon.h"

namespace search {

namespace {

// An entry's digits as a document number; 0 when it has none or too many.
std::uint32_t EntryNumber(const std::string& entry) {
    // Characters other than digits are skipped, not treated as an end, so "12-7" gives 127. The
    // 64-bit sum cannot wrap, since it is tested against the 32-bit limit after each digit.
    std::uint64_t n = 0;
    for (char c : entry) {
        if (c < '0' || c > '9') continue;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return static_cast<std::uint32_t>(n);
}

// The word lists as they fill.
class WordLists {
  public:
    explicit WordLists(std::vector<std::vector<std::string>>* lists) : lists_(lists) {
        lists_->clear();
    }
    bool Full() const { return lists_->size() >= kFeedbackLists; }
    void Add(const std::string& word) {
        if (Full()) return;
        current_.push_back(word);
        // A page of 299 words fills one list and leaves its last word to start the next.
        if (current_.size() == kFeedbackListWords) {
            lists_->push_back(std::move(current_));
            current_.clear();
        }
    }
    // The last list, when it holds any word.
    void Finish() {
        // A short last list counts towards the four: 300 words in all give lists of 298 and 2.
        if (!current_.empty() && !Full()) lists_->push_back(std::move(current_));
        current_.clear();
    }

  private:
    std::vector<std::vector<std::string>>* lists_;
    std::vector<std::string> current_;
};

}  // namespace

int CollectFeedbackTerms(const std::vector<std::string>& entries,
                         const std::vector<std::string>& exclude_words,
                         std::vector<std::vector<std::string>>* lists) {
    if (lists == nullptr) return kFeedbackTermsNoUrlSet;
    WordLists out(lists);
    std::unordered_set<std::string> exclude;
    for (std::string w : exclude_words) {
        for (char& c : w)
            c = CharToLower(c);
        exclude.insert(std::move(w));
    }
    // Without a lexicon no word is dropped as one.
    QueryLexicon lexicon;
    lexicon.Open("lexicon.ifs", nullptr);
    for (const std::string& entry : entries) {
        if (out.Full()) break;
        const std::uint32_t n = EntryNumber(entry);
        if (n < 1) continue;
        int code = 0;
        bool have = false;
        std::string text;
        // A return in here leaves only the lambda, so the outcome travels out through code, have
        // and text and is judged after the lock is released.
        const bool held = WithQueryDatabase([&](QueryDatabase& qd) {
            if (qd.url_set == nullptr) {
                code = kFeedbackTermsNoUrlSet;
                return;
            }
            if (QueryDbUrlDeleted(&qd, static_cast<std::int32_t>(n)) != 0) return;
            std::string url;
            const int got = ReadStoredPage(&qd, n, &url, &text);
            if (got == kPageNoMemory) code = kFeedbackTermsNoPageMemory;
            have = got == kPageRead;
        });
        if (!held) return kFeedbackTermsNoUrlSet;
        if (code != 0) return code;
        if (!have) continue;
        std::vector<std::string> words;
        bool excluded = false;
        ScanPageWords(
            text, false,
            [&](std::string_view w) {
                const std::string word(w);
                if (exclude.count(word) != 0) {
                    excluded = true;
                    return false;
                }
                if (!KeySetHasWord(lexicon.Lexicon(), word)) words.push_back(word);
                // The 299th kept word ends the scan, so an excluded word further down the page no
                // longer discards it.
                return words.size() < kFeedbackPageWords;
            },
            nullptr);
        if (excluded) continue;
        for (const std::string& w : words)
            out.Add(w);
    }
    out.Finish();
    return 0;
}

}  // namespace search
