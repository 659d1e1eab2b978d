#include "search/scoring/query_lexicon.h"

#include <cstdio>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/support/file_helpers.h"
#include "host/ascii.h"

namespace search {

namespace {

bool IsAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsOneCharWord(unsigned char c) {
    return c == '\'' || c == ',' || c == '-' || c == '.' || c == '_';
}

// Finds the next word of text at or after *pos; false at the end.
bool NextWord(std::string_view text, std::size_t* pos, std::string_view* word) {
    std::size_t i = *pos;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsAlnum(c)) {
            const std::size_t start = i;
            while (i < text.size() && IsAlnum(static_cast<unsigned char>(text[i])))
                ++i;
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

std::string Lower(std::string_view word) {
    return ascii::Lowered(word);
}

// Opens "lexicon.ifs" once when nothing is open yet; a lexicon that cannot be
// opened filters nothing. Gives OpenLexicon's code.
int EnsureLexicon(QueryLexicon* lex) {
    if (lex->store != nullptr) return 0;
    return OpenLexicon(lex, "lexicon.ifs", lex->exclude);
}

}  // namespace

bool KeySetHasWord(KeySet* set, std::string_view word) {
    if (set == nullptr || word.empty()) return false;
    return KeySetFind(set, word.data(), static_cast<int>(word.size()), 0, nullptr) != nullptr;
}

int OpenLexicon(QueryLexicon* lex, const char* path, KeySet* exclude) {
    if (lex == nullptr) return kLexiconNoQuery;
    CloseLexicon(lex);
    lex->exclude = exclude;
    if (path == nullptr) return kLexiconCannotOpen;
    lex->config = IfsConfigCreate(0, 0);
    if (lex->config == nullptr) return kLexiconCannotOpen;
    lex->store = IfsOpen(path, lex->config, kIfsReadOnly);
    if (lex->store == nullptr) {
        IfsConfigFree(lex->config);
        lex->config = nullptr;
        return kLexiconCannotOpen;
    }
    lex->lexicon = KeySetOpenAt(lex->store, 1);
    return 0;
}

void CloseLexicon(QueryLexicon* lex) {
    if (lex == nullptr) return;
    if (lex->lexicon != nullptr) KeySetClose(lex->lexicon, nullptr);
    lex->lexicon = nullptr;
    if (lex->store != nullptr) IfsClose(lex->store, &lex->store);
    lex->store = nullptr;
    if (lex->config != nullptr) IfsConfigFree(lex->config);
    lex->config = nullptr;
}

int LexiconCreate(const char* path, const std::vector<std::string>& words) {
    if (path == nullptr) return -1;
    std::remove(NativePath(path).c_str());
    IfsConfig* config = IfsConfigCreate(0, 0);
    if (config == nullptr) return -1;
    int rc = -1;
    if (IfsStore* store = IfsCreate(path, config, 0)) {
        if (KeySet* set = KeySetCreateAt(store, 1, 0)) {
            rc = 0;
            for (const std::string& w : words) {
                if (w.empty() ||
                    KeySetAdd(set, w.data(), static_cast<int>(w.size()), nullptr) == 0) {
                    rc = -1;
                }
            }
            if (KeySetClose(set, nullptr) != 0) rc = -1;
        }
        if (IfsClose(store, nullptr) != 0) rc = -1;
    }
    IfsConfigFree(config);
    if (rc != 0) std::remove(NativePath(path).c_str());
    return rc;
}

int LexiconWords(QueryLexicon* lex, std::string_view text, KeySet* word_set,
                 std::vector<std::int32_t>* numbers, int* count) {
    if (lex == nullptr || word_set == nullptr || numbers == nullptr) return kLexiconNoQuery;
    numbers->clear();
    if (count != nullptr) *count = 0;
    if (int rc = EnsureLexicon(lex); rc != 0) return rc;
    std::size_t pos = 0;
    std::string_view raw;
    int rc = 0;
    while (numbers->size() < kLexiconMaxWords && NextWord(text, &pos, &raw)) {
        const std::string word = Lower(raw);
        if (KeySetHasWord(lex->exclude, word)) {
            rc = kLexiconExcludeWord;
            break;
        }
        if (KeySetHasWord(lex->lexicon, word)) continue;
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
    words->clear();
    EnsureLexicon(lex);
    const std::string_view head = text.substr(0, kLexiconMaxText);
    std::size_t pos = 0;
    std::string_view word;
    while (NextWord(head, &pos, &word)) {
        const std::string lower = Lower(word);
        if (KeySetHasWord(lex->lexicon, lower) || KeySetHasWord(lex->exclude, lower)) continue;
        words->emplace_back(word);
    }
    return 0;
}

int DropLexiconWords(QueryLexicon* lex, std::string* text, std::string_view separator) {
    if (text == nullptr) return kLexiconNoQuery;
    std::vector<std::string> words;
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
