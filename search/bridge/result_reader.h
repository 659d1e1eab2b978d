// Reading a result database as it stands on disk, for the tools around a
// search and the worker's tests: "<name>.vtd" (its named arrays, stream 4)
// and "<name>.ifs" (its URL set: record n is document n, for the documents
// 1 .. "doccount"), both opened read-only, so a database a worker still
// writes can be read too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct IfsConfig;
struct IfsStore;
struct IfsStream;
struct KeySet;

namespace search {
struct UserSpec;
}

namespace results {

// The five scoring methods' arrays, method 1 first.
inline constexpr const char* kMethodArrays[5] = {"mebirmethod", "ebirmethod", "booleanmethod",
                                                 "vsmmethod", "fuzzymethod"};

struct ArrayInfo {
    std::string name;                  // as the file's name tree holds it (6 characters at most)
    std::vector<std::uint32_t> sizes;  // dimensions, first first
    std::uint32_t rows = 0;            // along the last dimension
    std::uint32_t row_words = 0;
};

class ResultReader {
  public:
    ResultReader() = default;
    ~ResultReader();
    ResultReader(const ResultReader&) = delete;
    ResultReader& operator=(const ResultReader&) = delete;

    // Opens name's ".vtd" (its extension, if any, replaced) and, when there
    // is one, its ".ifs". false with *error saying what could not be read.
    bool Open(const std::string& name, std::string* error);

    // The arrays of the ".vtd", in name order; false when its name tree is
    // damaged.
    bool Arrays(std::vector<ArrayInfo>* out) const;
    // Row n (from 1) of an array; false when the array or row is not there.
    bool Row(const std::string& array, std::uint32_t n, std::vector<std::int32_t>* out) const;
    // A row read as a NUL-terminated text ("urlname", "urltitle", ...).
    std::string Text(const std::string& array, std::uint32_t n) const;
    // The first element of a one-word array ("doccount", "termcount"), or -1.
    std::int32_t Scalar(const std::string& array) const;
    // Elements of a one-dimensional array's size word ("url", "term", ...), or -1.
    std::int32_t SetSize(const std::string& array) const;

    // The documents: "doccount" within the URL set's records (all of them
    // when the ".vtd" has no "doccount"; 0 without an ".ifs"). Records past
    // them are pages of a run that ended before its next sync.
    std::uint32_t Documents() const;
    // Document n's URL as the URL set holds it ("" past the documents).
    std::string Url(std::uint32_t n) const;
    // The document holding url, 0 when none.
    std::uint32_t Document(const std::string& url) const;

  private:
    IfsConfig* config_ = nullptr;
    IfsStore* vtd_ = nullptr;
    IfsStream* stream_ = nullptr;
    IfsStore* ifs_ = nullptr;
    KeySet* urls_ = nullptr;
    std::uint32_t documents_ = 0;
};

// The texts the status library holds under the record numbers of the
// worker's notices (RESULT_URL and FILTERED_URL: a status text;
// FINAL_RESULT: a result text), read as the application reads them; empty
// when there is none. The library must be loaded (LoadStatusLibrary).
std::string StatusText(std::uint32_t record);
std::string ResultText(std::uint32_t record);

// Rounded mean of a document's method row over its first `queries` cells
// (the method's score of the document when every query has an expression).
std::int32_t MethodScore(const std::vector<std::int32_t>& row, std::uint32_t queries);

// The specification's User Query Strings that are not empty: the queries
// whose cells the methods' rows hold.
std::uint32_t QueryCount(search::UserSpec* spec);

}  // namespace results
