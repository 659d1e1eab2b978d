// Making result databases: a ".vtd" store whose directory entry 4 is an
// array data file (foundation/array_file.h) holding every set and array the
// micro search opens, and the empty link database template "VesoLink.idb".
//
// A set is a one-dimensional array; its size word is the array header's
// element count (word 1), which is what the micro search reads as the set's
// size. The sets of the stored query ("method", "query", "area", "level",
// "term", "termoccur") are these same arrays; "iminoccur" has one word per
// "termoccur" slot.
//
// Arrays of a result database (elements are 4-byte words; dimensions first
// to last, a row is the slice along the last dimension):
//
//   NAME              DIMENSIONS                  ROW
//   url term method query area level engines termoccur   (n)   set sizes
//   urlname           64 x url                    URL text, 256 bytes
//   urltitle          17 x url                    title text, 68 bytes
//   annotations       64 x url                    annotation text
//   hits              engines x url               1 per engine that gave it
//   count             (term x area) x url         counts per term and area
//   finalscore        url                         final score
//   mebirmethod, ebirmethod, booleanmethod,
//   vsmmethod, fuzzymethod  query x url           one method's cells
//   links, urlsize, urlsdeleted, relevance, status   url
//   termsfound        13 x term                   term text, 52 bytes
//   totalcount, termweight, postings  (term x area) x 1
//   doccount, termcount   1
//   linksdbflag       1                           (only when asked for)
//   reldocnums        url
//   avgqone, avgqtwo  url                         re-scoring's mean of query 1, 2
//   iminoccur         termoccur
//
// The link database template holds the set "url" (its capacity), "urlname"
// (64 x url) and "urlcount" (url).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/scoring/query_terms.h"

namespace search {

struct VtdSizes {
    std::uint32_t urls = 100;      // "url": document slots (document numbers 1 .. urls - 1)
    std::uint32_t terms = 1000;    // "term": term slots
    std::uint32_t methods = 5;     // "method"
    std::uint32_t queries = 5;     // "query"
    std::uint32_t areas = 1;       // "area"
    std::uint32_t levels = 1;      // "level"
    std::uint32_t engines = 50;    // "engines"
    std::uint32_t termoccur = 10;  // "termoccur": minimum-occurrence slots
    bool links_db = false;         // make "linksdbflag" (the link database is on)
};

// Words per row of the text arrays; "termsfound" has kTermsFoundWords
// (query_terms.h).
inline constexpr std::uint32_t kUrlNameWords = 64;   // 256 bytes
inline constexpr std::uint32_t kUrlTitleWords = 17;  // 68 bytes

// The names of the arrays VtdCreate writes, in order.
std::vector<std::string> VtdArrayNames(const VtdSizes& sizes);

// Creates (replacing) the ".vtd" store at path with every set and array
// above sized from sizes, except the names listed in omit. The new store is
// made beside path and renamed over it only when complete: on failure a
// file already at path stays as it was. Returns 0, -1 for a zero size,
// terms x areas past 32 bits or a file that cannot be made, or the array
// creator's code.
int VtdCreate(const char* path, const VtdSizes& sizes, const std::vector<std::string>& omit = {});

// Creates (replacing, as VtdCreate does) a link database template at path
// with room for capacity distinct links. Returns 0 or -1.
int LinkTemplateCreate(const char* path, std::uint32_t capacity);

}  // namespace search
