/*
 * Counts links in memory between an open and a close, and touches the database rows only at the
 * close. OpenLinkDatabase makes a new copy of the template and opens store, stream and arrays in
 * turn; CountLink then works on links, counts and index alone, and CloseLinkDatabase writes the
 * rows. The open flag is set only after every step has succeeded, and without it CountLink ignores
 * its link and the close writes nothing.
 */
#include "search/micro/link_database.h"

#include <cassert>
#include <cstdio>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/support/file_helpers.h"
#include "search/scoring/query_record.h"

namespace search {

// Each text starts with a blank because it is printed straight after "VesoLink". Code 1013 has no
// case and gets the default text.
const char* LinkErrorMessage(int code) {
    switch (code) {
        case 1002:
            return " raw stream open failed.";
        case 1003:
            return " Url Raw Stream create failed.";
        case 1070:
            return ".idb file not found or copy failed.";
        case 1072:
            return " UrlName array not found.";
        case 1073:
            return " UrlName array open failed.";
        case 1074:
            return " UrlCount array open failed.";
        case 1075:
            return " UrlCount array not found.";
        case 1076:
            return " Url Index create failed.";
        case 1077:
            return " UrlName set size open failed.";
        default:
            return " error default case - unknown error.";
    }
}

namespace {

// Handles go in the reverse of the order they were opened in: the arrays came from the stream, and
// the stream from the store.
void Release(LinkDatabase* db) {
    db->urlname.reset();
    db->urlcount.reset();
    db->stream.reset();
    db->store.reset();
    db->links.clear();
    db->counts.clear();
    db->index.clear();
    db->capacity = 0;
    db->open = false;
}

// The caller passes its own pair of codes, so the result names the array: a missing "urlname"
// gives 1072, another failure 1073. A bad format gives 1013 for either array.
int OpenArray(IfsStream* stream, const char* name, int not_found, int other, IfsArrayPtr* out) {
    int error = 0;
    out->reset(IfsArrayOpen(stream, name, &error));
    if (*out != nullptr) return 0;
    if (error == kArrayNotFound) return not_found;
    if (error == kArrayBadFormat) return 1013;
    return other;
}

int OpenSteps(LinkDatabase* db, IfsConfig* config) {
    // The result is ignored because at a first start there is no old copy to remove.
    std::remove(NativePath(kLinkDatabaseFile).c_str());
    if (SysCopyFile(kLinkTemplateFile, kLinkDatabaseFile, 0) != 1) return 1070;
    db->store.reset(IfsOpen(kLinkDatabaseFile, config, 0));
    if (db->store == nullptr) return 1002;
    db->stream.reset(IfsStreamOpen(db->store.get(), 4));
    if (db->stream == nullptr) return 1002;
    if (ReadSetSize(db->stream.get(), "url", &db->capacity) != 0) return 1077;
    if (const int rc = OpenArray(db->stream.get(), "urlname", 1072, 1073, &db->urlname)) return rc;
    if (const int rc = OpenArray(db->stream.get(), "urlcount", 1075, 1074, &db->urlcount)) {
        return rc;
    }
    return 0;
}

}  // namespace

int OpenLinkDatabase(LinkDatabase* db, IfsConfig* config) {
    if (db == nullptr || config == nullptr) return -1;
    Release(db);
    const int rc = OpenSteps(db, config);
    if (rc == 0) {
        db->open = true;
        return 0;
    }
    Release(db);
    const FilePtr f(std::fopen(NativePath(kLinkErrorFile).c_str(), "w+"));
    // When the error file cannot be opened, 1071 replaces the code of the step that failed.
    if (f == nullptr) return 1071;
    std::fprintf(f.get(), "VesoLink%s\n", LinkErrorMessage(rc));
    return rc;
}

void CountLink(LinkDatabase* db, std::string_view link) {
    if (db == nullptr || !db->open || link.empty()) return;
    // The cut comes before the lookup, so links that agree in their first 254 characters share one
    // count.
    std::string key(link.substr(0, kMaxLinkText));
    const auto it = db->index.find(key);
    if (it != db->index.end()) {
        ++db->counts[it->second];
        return;
    }
    // At capacity only new links are dropped; those already held were counted above.
    if (static_cast<std::int64_t>(db->links.size()) >= db->capacity) return;
    // The index takes its copy of key and the present size, which is the new link's position,
    // before key is moved into links. The other way round it would store an emptied key and a
    // position one too high.
    db->index.emplace(key, db->links.size());
    db->links.push_back(std::move(key));
    db->counts.push_back(1);
    assert(db->index.size() == db->links.size() && db->counts.size() == db->links.size());
}

void CloseLinkDatabase(LinkDatabase* db) {
    if (db == nullptr) return;
    if (db->open) {
        for (std::size_t i = 0; i < db->links.size(); ++i) {
            // Rows are numbered from 1, so links[0] and counts[0] go to row 1.
            const auto n = static_cast<std::int64_t>(i + 1);
            WriteTextRow(db->urlname.get(), n, db->links[i], kMaxLinkText);
            WriteRowWords(db->urlcount.get(), n, &db->counts[i], 1);
        }
    }
    Release(db);
}

}  // namespace search
