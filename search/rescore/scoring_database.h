// What re-scoring and relevance feedback share: the settings they read, and
// the finished result database they open for writing (the ".vtd" that the
// DatabaseName setting names, with its array file; the arrays each job needs
// are opened by name with their codes).
//
//   FILE         OPENED
//   <name>       the ".vtd" itself (DatabaseName names it, extension and
//                all); writable, since both jobs write arrays of it
//   <name>.ifs   (re-scoring only) its term set, key set slot 2, read-only
//
// Arrays read whole go into buffers sized from the array itself; a row is
// never read past the array's last one.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "search/micro/micro_search.h"
#include "search/scoring/term_weights.h"

namespace search {

struct UserSpec;

// The settings of the jobs on a finished result database.
struct ScoringSettings {
    std::string database;               // DatabaseName: the ".vtd" file itself
    int database_code = 0;              // the DatabaseName getter's code (1530, 1531)
    MicroSearchInput search;            // the query strings and settings the query model reads
    std::int32_t multiple_methods = 0;  // MultipleMethods
    int multiple_methods_code = 0;
    std::int32_t weight_source = 0;  // WeightSource: 1 takes the stored "termweight" row
    int weight_source_code = 0;
};

// The settings of the current user specification (with none, the
// DatabaseName code is 1530 and the jobs end with it).
ScoringSettings CurrentScoringSettings();

// Fills *out from a user specification and the settings of the current one
// (the query strings, Exclude List and weighted terms are spec's). 0, or -1
// for a null argument.
int ScoringSettingsFromSpec(UserSpec* spec, ScoringSettings* out);

// The weight loader's source under these settings; stored is row 1 of
// "termweight" (read with WeightSource 1).
TermWeightSource WeightSourceOf(const ScoringSettings& settings,
                                std::span<const std::int32_t> stored);

// A finished result database opened for a job. Owns its handles.
class ScoringDatabase {
  public:
    // The codes of opening: the configuration, the ".vtd", its array file.
    struct OpenCodes {
        int config;
        int store;
        int stream;
    };

    ScoringDatabase() = default;
    ScoringDatabase(const ScoringDatabase&) = delete;
    ScoringDatabase& operator=(const ScoringDatabase&) = delete;

    // Opens vtd writable and its array file: 0 or the code of the step that
    // failed.
    int Open(const std::string& vtd, const OpenCodes& codes);
    // Opens the term set of the ".ifs" beside the ".vtd", read-only: 0 or
    // code.
    int OpenTermSet(int code);
    // Opens each array in turn into out (same order): 0 or the first code
    // (an array file that is none gives 1013).
    int OpenArrays(std::span<const ResultArrayDef> arrays, std::span<IfsArrayPtr* const> out);

    // Writes everything back and closes: 0, or -1 when the store could not
    // be written whole.
    int Close();

    IfsStream* Stream() const { return stream_.get(); }
    KeySet* TermSet() const { return term_set_.get(); }

  private:
    std::string vtd_;
    IfsConfigPtr config_;
    IfsStorePtr store_;
    IfsStreamPtr stream_;
    IfsStorePtr ifs_;
    KeySetPtr term_set_;
};

// The whole array into *out, sized from the array: 0, or -1 for an array
// without shape or over 16M words, or the transfer's code.
int ReadWholeArray(IfsArray* array, std::vector<std::int32_t>* out);
int WriteWholeArray(IfsArray* array, const std::vector<std::int32_t>& values);

// The deleted marks of the stored documents ("urlsdeleted" 1).
class DeletedMarks {
  public:
    // Reads the marks of documents 1 .. documents: 0, or -1 when the array
    // cannot be read.
    int Read(IfsArray* urlsdeleted, std::int32_t documents);
    bool operator()(std::int32_t d) const {
        return d >= 1 && static_cast<std::size_t>(d) <= marks_.size() &&
               marks_[static_cast<std::size_t>(d - 1)] == 1;
    }
    // Document d's mark at d - 1.
    std::span<const std::int32_t> All() const { return marks_; }

  private:
    std::vector<std::int32_t> marks_;
};

// What both jobs hold: the database, their arrays, its set sizes, its
// stored documents and terms in use, and the deleted marks.
struct StoredJob {
    ScoringDatabase db;
    std::vector<IfsArrayPtr> arrays;  // in the order of their definitions
    std::int32_t areas = 0;           // "area"
    std::int32_t term_capacity = 0;   // "term"
    std::int32_t url_size = 0;        // "url": document numbers 1 .. url - 1
    std::int32_t methods = 0;         // "method" (when asked for)
    std::int32_t queries = 0;         // "query" (when asked for)
    std::int32_t documents = 0;       // "doccount", within 0 .. url - 1
    std::int32_t terms = 0;           // "termcount", within 0 .. term capacity
    DeletedMarks deleted;

    IfsArray* Array(int i) const { return arrays[static_cast<std::size_t>(i)].get(); }
};

// How a job opens its database.
struct JobOpening {
    ScoringDatabase::OpenCodes codes;
    int term_set_code;  // the ".ifs" term set is opened too (0: not)
    std::span<const ResultArrayDef> arrays;
    int doccount, termcount, urlsdeleted;  // their places among arrays
    int deleted_unreadable;                // code when the deleted marks cannot be read
    bool methods_and_queries;              // also read the "method" and "query" sizes
};

// Opens settings' database for a job: its DatabaseName code, the open codes,
// the arrays' codes, a set size's raw open error, or deleted_unreadable.
int OpenStoredJob(const ScoringSettings& settings, const JobOpening& how, StoredJob* job);

// Makes a Job (a StoredJob), runs fn on it, then releases its arrays and
// closes its database once whatever happened: fn's result, -1 when the
// database could not be written back whole, or no_memory when memory ran
// out (set sizes of a damaged database can ask for more than there is).
template <class Job, class Fn>
int RunStoredJob(int no_memory, Fn fn) {
    int rc = 0;
    try {
        Job job;
        rc = fn(&job);
        job.arrays.clear();
        if (job.db.Close() != 0 && rc == 0) rc = -1;
    } catch (const std::bad_alloc&) {
        rc = no_memory;
    }
    return rc;
}

}  // namespace search
