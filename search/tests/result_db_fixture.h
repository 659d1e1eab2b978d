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

// Read access to a closed result database's arrays.
class DbReader {
  public:
    explicit DbReader(const std::string& vtd) {
        cfg_ = IfsConfigCreate(0, 0);
        store_ = IfsOpen(vtd.c_str(), cfg_, kIfsReadOnly);
        if (store_ != nullptr) stream_ = IfsStreamOpen(store_, 4);
    }
    ~DbReader() {
        if (stream_) IfsStreamClose(stream_);
        if (store_) IfsClose(store_, nullptr);
        IfsConfigFree(cfg_);
    }
    bool Ok() const { return stream_ != nullptr; }
    std::vector<std::uint32_t> Row(const char* name, std::int64_t n) {
        std::vector<std::uint32_t> row;
        int error = 0;
        IfsArray* a = IfsArrayOpen(stream_, name, &error);
        if (a == nullptr) return row;
        ReadRowWords(a, n, &row);
        IfsArrayFree(a);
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
    IfsConfig* cfg_ = nullptr;
    IfsStore* store_ = nullptr;
    IfsStream* stream_ = nullptr;
};

}  // namespace search
