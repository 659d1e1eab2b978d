// Lexicon lookup for queries and feedback text: the words never taken as
// terms. They are the keys of the lexicon ("lexicon.ifs", key set in root
// slot 1, keys without NUL) and of the user's Exclude List; an Exclude List
// word in feedback text rejects the text.
//
// Words have the query's shapes: letters and digits with an optional final
// '*', or one of the one-character words ' , - . _; anything else separates
// words. Lookups use the lower-case word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"

struct KeySet;

namespace search {

// Result codes (shared with the query parser).
inline constexpr int kLexiconNoQuery = 108;       // no lexicon record given
inline constexpr int kLexiconCannotOpen = 1300;   // "lexicon.ifs" cannot be opened
inline constexpr int kLexiconExcludeWord = 1306;  // an Exclude List word in the text

// Feedback words kept from one text, and characters of text DropLexiconWords
// reads.
inline constexpr int kLexiconMaxWords = 299;
inline constexpr int kLexiconMaxText = 299;

// The lexicon and Exclude List a lookup reads, borrowed: whoever opened them
// keeps them open while the view is in use. Either may be null.
struct LexiconView {
    KeySet* lexicon = nullptr;  // the lexicon's key set
    KeySet* exclude = nullptr;  // the Exclude List
};

// An open lexicon: owns the read-only store "lexicon.ifs" (or the path
// given), its configuration and its key set, and closes them when it goes.
// The Exclude List it is given stays its owner's.
class QueryLexicon {
  public:
    QueryLexicon() = default;
    explicit QueryLexicon(KeySet* exclude) : exclude_(exclude) {}
    QueryLexicon(QueryLexicon&& other) noexcept;
    QueryLexicon& operator=(QueryLexicon&& other) noexcept;
    ~QueryLexicon() { Close(); }

    // Closes what is open, then opens the store at path read-only and its
    // key set slot 1 (an empty slot is allowed) and keeps exclude. 0, or
    // 1300 when the store cannot be opened (exclude is kept).
    int Open(const char* path, KeySet* exclude);
    // Closes the set, the store and the configuration; the Exclude List
    // stays.
    void Close();

    bool IsOpen() const { return store_ != nullptr; }
    KeySet* Lexicon() const { return lexicon_.get(); }  // null when the slot is empty
    KeySet* Exclude() const { return exclude_; }
    LexiconView View() const { return {lexicon_.get(), exclude_}; }

  private:
    IfsConfigPtr config_;
    IfsStorePtr store_;
    KeySetPtr lexicon_;
    KeySet* exclude_ = nullptr;
};

// True when set holds word as a key (without NUL); false for a null set.
bool KeySetHasWord(KeySet* set, std::string_view word);

// lex->Open(path, exclude): 0, 108 for a null lexicon, or 1300.
int OpenLexicon(QueryLexicon* lex, const char* path, KeySet* exclude);

// lex->Close(); harmless for a null lexicon.
void CloseLexicon(QueryLexicon* lex);

// Writes a lexicon store at path, replacing any file there: its key set in
// slot 1 holds each of words as a key without NUL (a word given twice once).
// 0, or -1 for an empty word or a store that cannot be written, and then
// nothing is left at path.
int LexiconCreate(const char* path, const std::vector<std::string>& words);

// Reads text word by word (lower case). An Exclude List word stops the
// reading with 1306; a lexicon word is skipped; any other word is added to
// word_set as its text and a NUL, and its record number appended to
// *numbers, at most 299 numbers. *count receives the numbers kept. Opens
// "lexicon.ifs" when no lexicon store is open yet. Returns 0, 108, 1300, 1306.
int LexiconWords(QueryLexicon* lex, std::string_view text, KeySet* word_set,
                 std::vector<std::int32_t>* numbers, int* count);

// The words of text (its first 299 characters) that are neither lexicon nor
// Exclude List words, as written, in order. Opens "lexicon.ifs" when no
// lexicon store is open yet; without one only the Exclude List filters.
// Returns 0 or 108.
int KeptQueryWords(QueryLexicon* lex, std::string_view text, std::vector<std::string>* words);
// The same through a view, which opens nothing. Returns 0 or 108.
int KeptQueryWords(const LexiconView& lex, std::string_view text, std::vector<std::string>* words);

// Rebuilds *text from its KeptQueryWords separated by separator; the text
// becomes empty when no word is kept. Returns 0 or 108.
int DropLexiconWords(QueryLexicon* lex, std::string* text, std::string_view separator);

}  // namespace search
