#include "search/micro/vtd_creator.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "foundation/storage/array_file_creator.h"
#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "host/files/file_replace.h"

namespace search {
namespace {

std::vector<ArrayDef> VtdDefs(const VtdSizes& z) {
    const std::uint32_t term_area = z.terms * z.areas;
    std::vector<ArrayDef> d = {
        {"url", {z.urls}},
        {"term", {z.terms}},
        {"method", {z.methods}},
        {"query", {z.queries}},
        {"area", {z.areas}},
        {"level", {z.levels}},
        {"engines", {z.engines}},
        {"termoccur", {z.termoccur}},
        {"urlname", {kUrlNameWords, z.urls}},
        {"urltitle", {kUrlTitleWords, z.urls}},
        {"annotations", {kUrlNameWords, z.urls}},
        {"hits", {z.engines, z.urls}},
        {"count", {term_area, z.urls}},
        {"finalscore", {z.urls}},
        {"mebirmethod", {z.queries, z.urls}},
        {"ebirmethod", {z.queries, z.urls}},
        {"booleanmethod", {z.queries, z.urls}},
        {"vsmmethod", {z.queries, z.urls}},
        {"fuzzymethod", {z.queries, z.urls}},
        {"links", {z.urls}},
        {"urlsize", {z.urls}},
        {"urlsdeleted", {z.urls}},
        {"relevance", {z.urls}},
        {"status", {z.urls}},
        {"termsfound", {kTermsFoundWords, z.terms}},
        {"totalcount", {term_area, 1}},
        {"termweight", {term_area, 1}},
        {"postings", {term_area, 1}},
        {"doccount", {1}},
        {"termcount", {1}},
        {"reldocnums", {z.urls}},
        {"avgqone", {z.urls}},
        {"avgqtwo", {z.urls}},
        {"iminoccur", {z.termoccur}},
    };
    if (z.links_db) d.push_back({"linksdbflag", {1}});
    return d;
}

// Writes the definitions as a fresh store whose entry 4 is the array file.
// The store is made beside path and put in its place only when complete, so
// a failure leaves a database already there as it was.
int WriteArrayStore(const char* path, const std::vector<ArrayDef>& defs) {
    if (path == nullptr) return -1;
    FileReplacement out;
    if (!out.Begin(path)) return -1;
    IfsConfigPtr cfg(IfsConfigCreate(0, 0));
    if (cfg == nullptr) return -1;
    int rc = -1;
    if (IfsStore* store = IfsCreate(out.TempPath().c_str(), cfg.get(), 0)) {
        std::uint32_t entry = 0;
        rc = ArrayFileCreate(store, defs, &entry);
        if (rc == 0 && entry != 4) rc = -1;  // readers find the arrays at entry 4
        if (IfsClose(store, nullptr) != 0 && rc == 0) rc = -1;
    }
    cfg.reset();
    // The journal a killed writer left beside the old file would roll the
    // new one back to the old one's pages: it goes before the new file
    // takes the name.
    if (rc == 0 && FileDrvRemoveJournal(path) != 0) rc = -1;
    if (rc == 0 && !out.Commit()) rc = -1;
    return rc;
}

}  // namespace

std::vector<std::string> VtdArrayNames(const VtdSizes& sizes) {
    std::vector<std::string> names;
    for (const ArrayDef& d : VtdDefs(sizes))
        names.push_back(d.name);
    return names;
}

int VtdCreate(const char* path, const VtdSizes& sizes, const std::vector<std::string>& omit) {
    if (sizes.urls == 0 || sizes.terms == 0 || sizes.methods == 0 || sizes.queries == 0 ||
        sizes.areas == 0 || sizes.levels == 0 || sizes.engines == 0 || sizes.termoccur == 0) {
        return -1;
    }
    // The per-term rows hold terms x areas words; a product past 32 bits
    // would wrap to rows shorter than the term slots.
    if (std::uint64_t{sizes.terms} * sizes.areas > UINT32_MAX) return -1;
    std::vector<ArrayDef> defs;
    for (ArrayDef& d : VtdDefs(sizes)) {
        if (std::find(omit.begin(), omit.end(), d.name) == omit.end()) defs.push_back(std::move(d));
    }
    return WriteArrayStore(path, defs);
}

int LinkTemplateCreate(const char* path, std::uint32_t capacity) {
    if (capacity == 0) return -1;
    return WriteArrayStore(
        path,
        {{"url", {capacity}}, {"urlname", {kUrlNameWords, capacity}}, {"urlcount", {capacity}}});
}

}  // namespace search
