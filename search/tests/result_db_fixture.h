// Shared bits of the micro search tests: a fresh temporary working directory
// per test (the lexicon and link database files live in the working
// directory), result databases made with the creator, and readers of a
// finished database's arrays.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "host/tests/temp_dir.h"
#include "search/micro/micro_search.h"
#include "search/micro/vtd_creator.h"
#include "search/scoring/query_record.h"
#include "search/support/store_handles.h"

namespace search {

// Makes a temporary directory the working directory for one test.
class WorkDir : public testfs::WorkDir {
  public:
    WorkDir() : testfs::WorkDir("msearch") {}
    ~WorkDir() {
        CloseMicroSearchDatabase();
        CloseQueryDatabase();
    }
    const std::string& Path() const { return path(); }
};

// Inputs with the given query strings, five engines selected as ranks 1..5.
inline MicroSearchInput QueryInput(std::vector<std::string> queries) {
    MicroSearchInput in;
    in.query.query_strings = std::move(queries);
    in.selected_engines = {0, 1, 2, 3, 4, 5};
    return in;
}

// Access to a closed result database's arrays: read-only, unless the store
// mode given is 0 (then its arrays can be changed by hand).
class DbReader {
  public:
    explicit DbReader(const std::string& vtd, int mode = kIfsReadOnly)
        : cfg_(IfsConfigCreate(0, 0)) {
        store_.reset(IfsOpen(vtd.c_str(), cfg_.get(), mode));
        if (store_ != nullptr) stream_.reset(IfsStreamOpen(store_.get(), 4));
    }
    bool Ok() const { return stream_ != nullptr; }
    // The named array, or null.
    ArrayOwner Array(const char* name) {
        int error = 0;
        return ArrayOwner(IfsArrayOpen(stream_.get(), name, &error));
    }
    std::vector<std::uint32_t> Row(const char* name, std::int64_t n) {
        std::vector<std::uint32_t> row;
        if (const ArrayOwner a = Array(name)) ReadRowWords(a.get(), n, &row);
        return row;
    }
    std::int32_t Word(const char* name, std::int64_t n, std::size_t i = 0) {
        const auto row = Row(name, n);
        return i < row.size() ? static_cast<std::int32_t>(row[i]) : -999;
    }
    std::string Text(const char* name, std::int64_t n) {
        const auto row = Row(name, n);
        return WordsToText(row.data(), row.size());
    }

  private:
    ConfigOwner cfg_;
    StoreOwner store_;
    StreamOwner stream_;
};

}  // namespace search
