// Shared bits of the micro search tests: a fresh temporary working directory
// per test (the lexicon and link database files live in the working
// directory), result databases made with the creator, and readers of a
// finished database's arrays.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    IfsArrayPtr Array(const char* name) {
        int error = 0;
        return IfsArrayPtr(IfsArrayOpen(stream_.get(), name, &error));
    }
    std::vector<std::uint32_t> Row(const char* name, std::int64_t n) {
        std::vector<std::uint32_t> row;
        if (const IfsArrayPtr a = Array(name)) ReadRowWords(a.get(), n, &row);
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

    // Sets word i of row n (the reader opened with mode 0).
    void Set(const char* name, std::int64_t n, std::size_t i, std::int32_t v) {
        const IfsArrayPtr a = Array(name);
        ASSERT_NE(a, nullptr) << name;
        std::vector<std::uint32_t> row;
        ASSERT_EQ(ReadRowWords(a.get(), n, &row), 0) << name;
        ASSERT_LT(i, row.size()) << name;
        row[i] = static_cast<std::uint32_t>(v);
        std::vector<std::int32_t> words(row.begin(), row.end());
        ASSERT_EQ(WriteRowWords(a.get(), n, words.data(), words.size()), 0) << name;
    }

  private:
    IfsConfigPtr cfg_;
    IfsStorePtr store_;
    IfsStreamPtr stream_;
};

// Writes one word into row n of an array of a closed database.
inline void Poke(const char* vtd, const char* name, std::int64_t n, std::size_t i, std::int32_t v) {
    DbReader db(vtd, 0);
    ASSERT_TRUE(db.Ok()) << vtd;
    db.Set(name, n, i, v);
}

// Makes <name>.vtd with sizes z and indexes pages into it under in, as
// "http://p/1", "http://p/2", ... from engine entry 2: how many were stored,
// or -1 when the database could not be made or set up.
inline int IndexPages(const std::string& name, const VtdSizes& z, const MicroSearchInput& in,
                      const std::vector<std::string>& pages) {
    if (VtdCreate((name + ".vtd").c_str(), z) != 0) return -1;
    if (InitializeMicroSearchWith(name.c_str(), in, nullptr) != 0) return -1;
    int n = 0, stored = 0;
    for (const std::string& p : pages) {
        const std::string url = "http://p/" + std::to_string(++n);
        if (RunMicroSearch(url.c_str(), "t", 2, p.data(), static_cast<std::int64_t>(p.size())) > 0)
            ++stored;
    }
    FinishMicroSearch();
    return stored;
}

// The engine file a user specification is read with: one engine, "Alpha".
inline void WriteEngineFile() {
    std::ofstream("engine2.une") << "[Alpha]\nEngineName=Alpha\nAction=http://alpha.test/?q=\n"
                                    "MethodType=0\n";
}

// Runs the program at path with args in the working directory, its standard
// output into *out and its standard error into *err (each may be null); its
// exit status, or -1 when it did not exit by itself.
inline int RunProgram(const char* path, const std::vector<std::string>& args, std::string* out,
                      std::string* err) {
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out != nullptr) {
        posix_spawn_file_actions_addopen(&actions, 1, "tool.out", O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "tool.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    for (const auto& [file, text] : {std::pair{"tool.out", out}, std::pair{"tool.err", err}}) {
        if (text == nullptr) continue;
        std::ifstream f(file);
        text->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return WEXITSTATUS(status);
}

}  // namespace search
