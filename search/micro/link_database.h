// The link database of one search: the template "VesoLink.idb" (a store whose
// entry 4 is an array file) copied to "VesoLink.dba" at every start; the
// links seen in anchor tags are counted in memory while pages are indexed and
// written back when the micro search closes:
//
//   ARRAY      DIMENSIONS     ROW n
//   url        capacity       (set: the number of distinct links kept)
//   urlname    64 x capacity  the n-th distinct link, NUL-terminated, at most 254 characters
//   urlcount   capacity       how often the n-th link was seen
//
// A failure to open is written to "VesoLink.err" (mode "w+") as one line,
// "VesoLink" followed by the code's message; the search then runs without
// the link database. All three files live in the working directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"

struct IfsConfig;

namespace search {

inline constexpr const char* kLinkTemplateFile = "VesoLink.idb";
inline constexpr const char* kLinkDatabaseFile = "VesoLink.dba";
inline constexpr const char* kLinkErrorFile = "VesoLink.err";
inline constexpr std::size_t kMaxLinkText = 254;

// Owns its handles; CloseLinkDatabase writes the links back before they
// close.
struct LinkDatabase {
    bool open = false;
    IfsStorePtr store;    // "VesoLink.dba"
    IfsStreamPtr stream;  // its array file (entry 4)
    IfsArrayPtr urlname;
    IfsArrayPtr urlcount;
    std::int32_t capacity = 0;                           // size of its "url" set
    std::vector<std::string> links;                      // distinct links in order of first sight
    std::vector<std::int32_t> counts;                    // counts[n - 1]: occurrences of link n
    std::unordered_map<std::string, std::size_t> index;  // link -> n - 1
};

// The message written after "VesoLink" for a code.
const char* LinkErrorMessage(int code);

// Copies the template and opens the copy under config. Returns 0 or a code
// (1070 template missing or copy failed, 1002 open, 1077 no "url" set,
// 1072/1073 "urlname", 1075/1074 "urlcount", 1013 no array file, 1071 the
// error file cannot be written); on failure the code's line is written to
// "VesoLink.err" and nothing stays open.
int OpenLinkDatabase(LinkDatabase* db, IfsConfig* config);

// Counts one sighting of a link (cut to 254 characters): an old link + 1, a
// new one added with 1 while fewer than capacity are held.
void CountLink(LinkDatabase* db, std::string_view link);

// Writes every held link and count to "urlname"/"urlcount" rows 1 .. n and
// closes everything; harmless when not open.
void CloseLinkDatabase(LinkDatabase* db);

}  // namespace search
