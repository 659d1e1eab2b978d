/*
 * Splits query or feedback text into words and filters them against two key sets, the lexicon and
 * the user's Exclude List. NextWord does the splitting for both readers, and KeySetHasWord makes
 * the lookups on the lower-case form. LexiconWords turns the surviving words into record numbers
 * of a caller's key set and stops at an Exclude List word, while KeptQueryWords merely skips such
 * words and returns the rest as written. QueryLexicon owns the store behind the lexicon, which
 * both readers open on first use, but only borrows the Exclude List.
 */
#include "search/scoring/query_lexicon.h"

#include <cstdio>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/support/file_helpers.h"
#include "host/base/ascii.h"

namespace search {

namespace {

// Plain ASCII ranges, independent of the locale; bytes from 128 up therefore separate words.
bool IsAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsOneCharWord(unsigned char c) {
    return c == '\'' || c == ',' || c == '-' || c == '.' || c == '_';
}

// Finds the next word of text at or after *pos; false at the end.
bool NextWord(std::string_view text, std::size_t* pos, std::string_view* word) {
    // The word is a view into text, valid only as long as text is. For example "air-bag* x" gives
    // "air", "-", "bag*" and "x".
    std::size_t i = *pos;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsAlnum(c)) {
            const std::size_t start = i;
            while (i < text.size() && IsAlnum(static_cast<unsigned char>(text[i])))
                ++i;
            // A star counts only directly after a letter or digit; standing alone it is a
            // separator.
            if (i < text.size() && text[i] == '*') ++i;
            *word = text.substr(start, i - start);
            *pos = i;
            return true;
        }
        if (IsOneCharWord(c)) {
            *word = text.substr(i, 1);
            *pos = i + 1;
            return true;
        }
        ++i;
    }
    *pos = i;
    return false;
}

std::string LowerWord(std::string_view word) {
    return ascii::Lowered(word);
}

// Opens "lexicon.ifs" once when nothing is open yet; a lexicon that cannot be
// opened filters nothing. Gives Open's code.
int EnsureLexicon(QueryLexicon* lex) {
    if (lex->IsOpen()) return 0;
    // Open overwrites the stored Exclude List, so the present one is passed back in to survive the
    // call.
    return lex->Open("lexicon.ifs", lex->Exclude());
}

}  // namespace

// The Exclude List pointer is copied, not taken, since neither object owns it.
QueryLexicon::QueryLexicon(QueryLexicon&& other) noexcept
    : config_(std::move(other.config_)),
      store_(std::move(other.store_)),
      lexicon_(std::move(other.lexicon_)),
      exclude_(other.exclude_) {}

QueryLexicon& QueryLexicon::operator=(QueryLexicon&& other) noexcept {
    // Moving an object onto itself would otherwise close the very handles it is about to take.
    if (this != &other) {
        // Closing first releases set, store and configuration in that order; the assignments below
        // alone would release the old configuration before the store that was opened with it.
        Close();
        config_ = std::move(other.config_);
        store_ = std::move(other.store_);
        lexicon_ = std::move(other.lexicon_);
        exclude_ = other.exclude_;
    }
    return *this;
}

int QueryLexicon::Open(const char* path, KeySet* exclude) {
    Close();
    // Kept before anything can fail, so that the Exclude List still filters when the lexicon
    // cannot be opened.
    exclude_ = exclude;
    if (path == nullptr) return kLexiconCannotOpen;
    IfsConfigPtr config(IfsConfigCreate(0, 0));
    if (!config) return kLexiconCannotOpen;
    IfsStorePtr store(IfsOpen(path, config.get(), kIfsReadOnly));
    if (!store) return kLexiconCannotOpen;
    // The result may be null for an empty slot. The lexicon still counts as open then, because
    // IsOpen looks at the store, and lookups in it find nothing.
    lexicon_.reset(KeySetOpenAt(store.get(), 1));
    config_ = std::move(config);
    store_ = std::move(store);
    return 0;
}

// Releases in the reverse of the order of opening: the set lies in the store, and the store was
// opened with the configuration.
void QueryLexicon::Close() {
    lexicon_.reset();
    store_.reset();
    config_.reset();
}

bool KeySetHasWord(KeySet* set, std::string_view word) {
    if (set == nullptr || word.empty()) return false;
    return KeySetFind(set, word.data(), static_cast<int>(word.size()), 0, nullptr) != nullptr;
}

int OpenLexicon(QueryLexicon* lex, const char* path, KeySet* exclude) {
    if (lex == nullptr) return kLexiconNoQuery;
    return lex->Open(path, exclude);
}

void CloseLexicon(QueryLexicon* lex) {
    if (lex != nullptr) lex->Close();
}

// Any failure only marks the result; the handles are still closed in order, and the partial file
// is removed at the end.
int LexiconCreate(const char* path, const std::vector<std::string>& words) {
    if (path == nullptr) return -1;
    std::remove(NativePath(path).c_str());
    IfsConfigPtr config(IfsConfigCreate(0, 0));
    if (!config) return -1;
    int rc = -1;
    if (IfsStorePtr store{IfsCreate(path, config.get(), 0)}) {
        if (KeySetPtr set{KeySetCreateAt(store.get(), 1, 0)}) {
            rc = 0;
            for (const std::string& w : words) {
                if (w.empty() ||
                    KeySetAdd(set.get(), w.data(), static_cast<int>(w.size()), nullptr) == 0) {
                    rc = -1;
                }
            }
            // Closed by hand: a store that is not written whole is no lexicon.
            if (KeySetClose(set.release(), nullptr) != 0) rc = -1;
        }
        // release() gives up ownership so that the store is closed once, here, where the result
        // can be checked.
        if (IfsClose(store.release(), nullptr) != 0) rc = -1;
    }
    config.reset();
    // Removed only after the set, the store and the configuration are all gone.
    if (rc != 0) std::remove(NativePath(path).c_str());
    return rc;
}

int LexiconWords(QueryLexicon* lex, std::string_view text, KeySet* word_set,
                 std::vector<std::int32_t>* numbers, int* count) {
    if (lex == nullptr || word_set == nullptr || numbers == nullptr) return kLexiconNoQuery;
    // Cleared before the lexicon is opened, so a failed opening leaves the outputs empty and not
    // stale.
    numbers->clear();
    if (count != nullptr) *count = 0;
    // A lexicon that cannot be opened ends the call here, whereas KeptQueryWords carries on
    // without it.
    if (int rc = EnsureLexicon(lex); rc != 0) return rc;
    std::size_t pos = 0;
    std::string_view raw;
    int rc = 0;
    // The limit is tested before a word is taken. Text after the 299th kept word is not read, so
    // an Exclude List word there does not reject the text.
    while (numbers->size() < kLexiconMaxWords && NextWord(text, &pos, &raw)) {
        const std::string word = LowerWord(raw);
        // Tested before the lexicon, so a word in both lists rejects the text. Numbers gathered up
        // to that point stay in the output and are counted.
        if (KeySetHasWord(lex->Exclude(), word)) {
            rc = kLexiconExcludeWord;
            break;
        }
        if (KeySetHasWord(lex->Lexicon(), word)) continue;
        // The word set's keys carry their NUL.
        const std::uint32_t n =
            KeySetAdd(word_set, word.c_str(), static_cast<int>(word.size() + 1), nullptr);
        if (n == 0) return kLexiconNoQuery;
        numbers->push_back(static_cast<std::int32_t>(n));
    }
    if (count != nullptr) *count = static_cast<int>(numbers->size());
    return rc;
}

int KeptQueryWords(QueryLexicon* lex, std::string_view text, std::vector<std::string>* words) {
    if (lex == nullptr || words == nullptr) return kLexiconNoQuery;
    // The result is ignored on purpose: without a lexicon the view holds a null set, which matches
    // nothing.
    EnsureLexicon(lex);
    return KeptQueryWords(lex->View(), text, words);
}

int KeptQueryWords(const LexiconView& lex, std::string_view text, std::vector<std::string>* words) {
    if (words == nullptr) return kLexiconNoQuery;
    words->clear();
    // The cut is made by characters before splitting, so a word that crosses the limit is looked
    // up and kept as its part inside it.
    const std::string_view head = text.substr(0, kLexiconMaxText);
    std::size_t pos = 0;
    std::string_view word;
    while (NextWord(head, &pos, &word)) {
        const std::string lower = LowerWord(word);
        // Only the lookup is in lower case; the word itself is kept with its capitals and any
        // final star.
        if (KeySetHasWord(lex.lexicon, lower) || KeySetHasWord(lex.exclude, lower)) continue;
        words->emplace_back(word);
    }
    return 0;
}

// With "the" and "and" in the lexicon and separator " OR ", the text "The Cat and dog" becomes
// "Cat OR dog".
int DropLexiconWords(QueryLexicon* lex, std::string* text, std::string_view separator) {
    if (text == nullptr) return kLexiconNoQuery;
    std::vector<std::string> words;
    // On an error *text is left untouched; a null lexicon is caught by this call.
    if (const int rc = KeptQueryWords(lex, *text, &words); rc != 0) return rc;
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += separator;
        out += w;
    }
    *text = std::move(out);
    return 0;
}

}  // namespace search
