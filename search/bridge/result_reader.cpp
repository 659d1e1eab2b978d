/*
 * Reads a search's results from two read-only stores: the named arrays of the ".vtd" and the URL
 * set of the ".ifs". Open must succeed before the arrays are read, and it fixes the document count
 * that Url and Document use as their limit. Row does the reading for Text and Scalar, and each
 * read opens the array anew and frees it before returning. The free functions turn notice record
 * numbers into texts and method rows into scores.
 */
#include "search/bridge/result_reader.h"

#include <algorithm>
#include <cstring>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "host/base/byte_order.h"
#include "host/files/status_texts.h"
#include "search/bridge/status_library.h"
#include "search/spec/user_spec.h"

namespace results {

namespace {

constexpr std::uint32_t kArrayFileEntry = 4;

// Only a dot after the last slash starts an extension: "out.spc" becomes "out.vtd", while
// "runs.d/out" keeps its directory's dot and becomes "runs.d/out.vtd".
std::string WithExtension(const std::string& name, const char* ext) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ext ? name.substr(0, dot) : name) + ext;
}

struct ArrayCloser {
    void operator()(IfsArray* a) const { IfsArrayFree(a); }
};
using ArrayPtr = std::unique_ptr<IfsArray, ArrayCloser>;

// A null stream gives a null array, so on a reader that was never opened Row fails, Text is empty,
// and Scalar and SetSize are -1.
ArrayPtr OpenResultArray(IfsStream* stream, const std::string& name) {
    int error = 0;
    return ArrayPtr(stream != nullptr ? IfsArrayOpen(stream, name, &error) : nullptr);
}

// An array without dimensions counts as one row, so it can still be read as row 1.
std::uint32_t Rows(const IfsArray& a) {
    return a.Dims() > 0 ? a.Size(a.Dims() - 1) : 1;
}

}  // namespace

// Closes in the reverse order of Open: the URL set before the store it lies in, the stream before
// its store, and the configuration last because both stores were opened with it. The null tests
// cover an Open that stopped halfway.
ResultReader::~ResultReader() {
    // Opened to read: the closes write nothing.
    if (urls_ != nullptr) (void)KeySetClose(urls_, nullptr);
    if (ifs_ != nullptr) (void)IfsClose(ifs_, nullptr);
    if (stream_ != nullptr) IfsStreamClose(stream_);
    if (vtd_ != nullptr) (void)IfsClose(vtd_, nullptr);
    if (config_ != nullptr) IfsConfigFree(config_);
}

// Each handle goes into its member as soon as it is obtained, so a false return needs no cleanup
// here; the destructor does it. Call it once per reader, since a second call would overwrite the
// handles.
bool ResultReader::Open(const std::string& name, std::string* error) {
    config_ = IfsConfigCreate(0, 0);
    if (config_ == nullptr) {
        *error = "out of memory";
        return false;
    }
    const std::string vtd = WithExtension(name, ".vtd");
    vtd_ = IfsOpen(vtd.c_str(), config_, kIfsReadOnly);
    if (vtd_ == nullptr) {
        *error = vtd + " cannot be opened as a result database (missing or damaged)";
        return false;
    }
    stream_ = IfsStreamOpen(vtd_, kArrayFileEntry);
    std::vector<std::uint32_t> names;
    // The listed names are not used; listing them proves that the name tree can be read before the
    // database is accepted.
    if (stream_ == nullptr || IfsArrayList(stream_, &names) != 0) {
        *error = vtd + " holds no sound array file";
        return false;
    }
    const std::string ifs = WithExtension(name, ".ifs");
    ifs_ = IfsOpen(ifs.c_str(), config_, kIfsReadOnly);
    // The ".ifs" is optional: without it urls_ stays null, the count is 0 and Open still succeeds.
    if (ifs_ != nullptr) urls_ = KeySetOpenAt(ifs_, 1);
    documents_ = urls_ != nullptr && urls_->list != nullptr ? KeySetCount(urls_) : 0;
    // "doccount" can only lower the count: 45 URL records with a "doccount" of 40 give 40
    // documents. A missing array reads as -1 and leaves the 45.
    if (const std::int32_t count = Scalar("doccount"); count >= 0) {
        documents_ = std::min(documents_, static_cast<std::uint32_t>(count));
    }
    return true;
}

// When an array cannot be opened the result is false, and *out keeps the entries gathered before
// it.
bool ResultReader::Arrays(std::vector<ArrayInfo>* out) const {
    out->clear();
    std::vector<std::uint32_t> names;
    if (IfsArrayList(stream_, &names) != 0) return false;
    for (std::uint32_t packed : names) {
        ArrayInfo info;
        info.name = ArrayUnpackName(packed);
        const ArrayPtr a = OpenResultArray(stream_, info.name);
        if (!a) return false;
        for (int d = 0; d < a->Dims(); ++d)
            info.sizes.push_back(a->Size(d));
        info.rows = Rows(*a);
        // 500 elements in 50 rows make 10 words a row; an array with no rows gets 0 instead of a
        // division by zero.
        info.row_words = info.rows > 0 ? a->Count() / info.rows : 0;
        out->push_back(std::move(info));
    }
    return true;
}

bool ResultReader::Row(const std::string& array, std::uint32_t n,
                       std::vector<std::int32_t>* out) const {
    out->clear();
    const ArrayPtr a = OpenResultArray(stream_, array);
    // This test also protects the division below: with zero rows, every n from 1 up is refused
    // here.
    if (!a || n < 1 || n > Rows(*a)) return false;
    std::vector<std::uint32_t> words(a->Count() / Rows(*a));
    if (IfsArrayRow(a.get(), 1, words.data(), words.size(), n) != 0) return false;
    out->assign(words.begin(), words.end());
    return true;
}

std::string ResultReader::Text(const std::string& array, std::uint32_t n) const {
    std::vector<std::int32_t> row;
    if (!Row(array, n, &row)) return "";
    std::string text(row.size() * 4, '\0');
    // Each word gives back four characters, lowest byte first: 0x64636261 and 0x00000065 become
    // "abcde" and three NULs, which the cut below removes. A row without a NUL keeps its full
    // length.
    for (std::size_t i = 0; i < row.size(); ++i)
        le::Put32(&text[i * 4], static_cast<std::uint32_t>(row[i]));
    text.resize(strnlen(text.data(), text.size()));
    return text;
}

std::int32_t ResultReader::Scalar(const std::string& array) const {
    std::vector<std::int32_t> row;
    return Row(array, 1, &row) && !row.empty() ? row[0] : -1;
}

std::int32_t ResultReader::SetSize(const std::string& array) const {
    const ArrayPtr a = OpenResultArray(stream_, array);
    return a ? static_cast<std::int32_t>(a->Count()) : -1;
}

std::uint32_t ResultReader::Documents() const {
    return documents_;
}

std::string ResultReader::Url(std::uint32_t n) const {
    return n <= documents_ && urls_ != nullptr ? KeySetKeyText(urls_, n) : std::string();
}

std::uint32_t ResultReader::Document(const std::string& url) const {
    std::uint32_t n = 0;
    if (urls_ == nullptr || url.empty() ||
        KeySetFind(urls_, url.data(), static_cast<int>(url.size()), 0, &n) == nullptr)
        return 0;
    // A URL stored past the document count is reported like an unknown one, in step with the limit
    // in Url.
    return n <= documents_ ? n : 0;
}

std::string StatusText(std::uint32_t record) {
    char text[kStatusTextBytes];
    return CallStatusGet(static_cast<LONG>(record), text, 1) >= 0 ? text : "";
}

std::string ResultText(std::uint32_t record) {
    char text[kStatusTextBytes];
    return CallStatusGet(static_cast<LONG>(record), text, 2) >= 0 ? text : "";
}

std::int32_t MethodScore(const std::vector<std::int32_t>& row, std::uint32_t queries) {
    const std::size_t n = std::min<std::size_t>(queries, row.size());
    if (n == 0) return 0;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += row[i];
    // The mean is taken in tenths and then rounded: cells 70 and 75 sum to 145, 1450 / 2 is 725,
    // and (725 + 5) / 10 gives 73. The 64-bit sum leaves room for the factor of ten.
    return static_cast<std::int32_t>((sum * 10 / static_cast<std::int64_t>(n) + 5) / 10);
}

// List entries are numbered from 1. Empty strings are passed over, and a null specification or
// list counts as 0.
std::uint32_t QueryCount(search::UserSpec* spec) {
    RecList* list = spec != nullptr ? search::UserSpecGetUserQueryStrings(spec) : nullptr;
    std::uint32_t n = 0;
    for (std::uint32_t i = 1; list != nullptr && i <= RecListCount(list); ++i) {
        int length = 0;
        if (RecListAt(list, i, &length, nullptr, 0) != nullptr && length > 0) ++n;
    }
    return n;
}

}  // namespace results
