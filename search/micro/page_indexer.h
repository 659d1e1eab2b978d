// Page indexing: a fetched page is cut into words, each word's occurrence is
// recorded in the current document's term table, the document is scored, and
// a page that scores above 0 is stored in the result database (its text, URL
// and title, its rows of counts and scores); any other page is rolled back so
// that the totals are exactly as before it.
//
// Words: a letter starts a word of letters, digits and '_' (the first 50
// characters kept, in lower case); an apostrophe, comma, hyphen, full stop or
// underscore is a word of its own; numbers (digits with '.' or ',' before a
// digit and an exponent 'e' before a sign or digit) are skipped and take no
// position; tags are skipped, and an anchor tag's "href"s are counted and its
// link taken for the link database. With entities on, '&' and the word
// characters behind it are skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace search {

struct ResultDatabase;

// Result codes of RunMicroSearch.
inline constexpr int kIndexExcluded = -2;    // the page holds an Exclude List word
inline constexpr int kIndexNoDocument = -6;  // no document slot left
inline constexpr int kIndexNoTerm = -7;      // no term slot left
inline constexpr int kIndexNoMemory = -8;    // page budget exceeded and memory short

// What the scanner found in a page's anchor tags.
struct AnchorFindings {
    std::int32_t hrefs = 0;          // "href" attributes in anchor tags
    std::vector<std::string> links;  // links for the link database (no images), in order
};

// Cuts text into words, calling word() for each in order; scanning stops when
// it returns false. Anchors are reported to *anchors (may be null).
void ScanPageWords(std::string_view text, bool entities,
                   const std::function<bool(std::string_view)>& word, AnchorFindings* anchors);

// Available memory as the page budget checks it: which 0 = page file (for
// indexing), 1 = virtual memory (for re-runs). Both read what the system can
// still commit (available memory and free swap).
using MemoryProbe = std::function<std::uint64_t(int which)>;
// Replaces the probe (null: the system's figures). For tests.
void SetMemoryProbe(MemoryProbe probe);

// Indexes and scores one page into the open database (see micro_search.h
// for the results). Not locked.
int IndexPage(ResultDatabase* db, const char* url, const char* title, std::int32_t engine,
              const char* page, std::int64_t length);
// The re-run form: no duplicate test and no header removal, new words become
// terms at once, nothing is scored and no method row is written. 0, -6, -7
// or -8.
int IndexPagePostings(ResultDatabase* db, const char* url, const char* title, std::int32_t engine,
                      const char* page, std::int64_t length);

}  // namespace search
