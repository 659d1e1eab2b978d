/*
 * Puts a query word into the page scanner's form: the length limit applies to the text before a
 * final star, so a starred word can reach 51 characters.
 */
#include "search/scoring/query_terms.h"

#include "foundation/support/char_tables.h"
#include "search/scoring/query_model_codes.h"

namespace search {

int QueryWordAsScanned(std::string_view word, std::string* out) {
    if (word.empty()) return kModelTermSet;
    if (IsCharDigit(word[0])) return kModelDigitWord;
    const bool star = word.back() == '*';
    std::string w(star ? word.substr(0, word.size() - 1) : word);
    for (char& c : w)
        c = CharToLower(c);
    if (w.size() > kMaxWordLength) w.resize(kMaxWordLength);
    if (star) w.push_back('*');
    *out = std::move(w);
    return 0;
}

}  // namespace search
