// The terms the query model hands on to the weight loader (term_weights.h)
// and to the result database: query words as the page scanner takes them,
// the user's weighted terms as written, and the copy of a database's term
// set kept in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace search {

// Longest word the page scanner keeps; longer query words are cut alike.
inline constexpr std::size_t kMaxWordLength = 50;

// A query word as the page scanner would produce it: lower case, at most
// 50 characters (a final '*' kept). 0, 1207 for an empty word, or 1206 for
// a word that begins with a digit, which the scanner skips as a number.
int QueryWordAsScanned(std::string_view word, std::string* out);

// Words of a term text's row in "termsfound" (52 bytes, the NUL included).
inline constexpr std::uint32_t kTermsFoundWords = 13;

struct UserWeightedTerm {
    std::string text;  // as the user wrote it; registered in lower case
    std::int32_t weight = 0;
};

// A copy of the term set in memory, kept beside it so that looking a word up
// while indexing costs no page access: text -> term number and back.
struct TermMirror {
    std::unordered_map<std::string, std::int32_t> numbers;
    std::vector<std::string> texts;  // texts[t - 1] is term t
    std::int32_t Find(const std::string& text) const {
        const auto it = numbers.find(text);
        return it == numbers.end() ? 0 : it->second;
    }
};

}  // namespace search
