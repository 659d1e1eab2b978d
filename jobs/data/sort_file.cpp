/*
 * Sorts text files that may be larger than memory, and gathers unit and external entries for job
 * statements. The sort reads chunks of whole lines and orders them in memory; a file that fits in
 * one chunk is written straight out, otherwise the sorted chunks go to temporary files and a
 * priority queue merges them. The output goes through a FileReplacement, committed once the lines
 * are written. The statement executors read operands from code words and report failures through
 * the runtime's error word. Unit entries wait in the shared job state until they are written to
 * the units file.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/support/file_helpers.h"
#include "host/files/file_replace.h"
#include "jobs/core/jobs_state.h"
#include "jobs/data/data_statements.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/operands/operand.h"
#include "runtime/vm/job_codes.h"

namespace sort_file {
namespace {

constexpr char kUnitsFileName[] = "units.tmp";
// Both limits keep numbers within one byte in the units file: 255 entries for its count byte, and
// 254 bytes an entry because the length byte written before it also counts itself.
constexpr std::size_t kMaxListEntries = 255;
constexpr std::size_t kMaxEntryBytes = 254;
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// Key by key; bytes a line lacks compare below every byte.
class LineOrder {
  public:
    explicit LineOrder(const SortFileOptions& o) : o_(o) {}
    // The first key that differs decides. With no keys, or when they all tie, the lines are equal
    // and keep their input order through the stable sort and the merge.
    int Compare(std::string_view a, std::string_view b) const {
        for (const SortKey& k : o_.keys) {
            const std::string_view x = Field(a, k), y = Field(b, k);
            int c = 0;
            const std::size_t n = std::min(x.size(), y.size());
            // Without a map, bytes compare as unsigned values. With one, their map values compare
            // instead, so it needs an entry for each of the 256 byte values, and two bytes of the
            // same value tie. The n == 0 test keeps memcmp from getting the null pointer of an
            // empty field.
            if (o_.map.empty()) {
                c = n == 0 ? 0 : std::memcmp(x.data(), y.data(), n);
            } else {
                for (std::size_t i = 0; i < n && c == 0; ++i)
                    c = int{o_.map[static_cast<unsigned char>(x[i])]} -
                        int{o_.map[static_cast<unsigned char>(y[i])]};
            }
            if (c == 0) c = x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
            if (c != 0) return k.descending ? -c : c;
        }
        return 0;
    }

  private:
    // Clips the key to the line: offset 2 and length 3 give "cde" from "abcdefg", "c" from "abc"
    // and nothing from "ab". A negative offset or length gives an empty field, so that key ties
    // for all lines.
    static std::string_view Field(std::string_view line, const SortKey& k) {
        if (k.offset < 0 || static_cast<std::size_t>(k.offset) >= line.size()) return {};
        return line.substr(static_cast<std::size_t>(k.offset),
                           static_cast<std::size_t>(std::max<std::int64_t>(k.length, 0)));
    }
    const SortFileOptions& o_;
};

struct FileCloserOwned {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};

// Lines of a file written by this sort (each ends in a line feed), read
// back in pieces.
class RunReader {
  public:
    explicit RunReader(std::FILE* f) : f_(f) {}
    // The next line without its line feed; false at the end (or a read
    // failure, which *failed tells).
    bool Next(std::string* line, bool* failed) {
        line->clear();
        for (;;) {
            if (at_ == end_) {
                end_ = std::fread(buffer_.data(), 1, buffer_.size(), f_);
                at_ = 0;
                if (end_ == 0) {
                    if (std::ferror(f_)) *failed = true;
                    // After a read failure this can hand back part of a line; the merge tests
                    // *failed before it writes again.
                    return !line->empty();
                }
            }
            const char* p = buffer_.data() + at_;
            const void* lf = std::memchr(p, '\n', end_ - at_);
            if (lf != nullptr) {
                const auto n = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
                line->append(p, n);
                at_ += n + 1;
                return true;
            }
            line->append(p, end_ - at_);
            at_ = end_;
        }
    }

  private:
    std::FILE* f_;
    std::vector<char> buffer_ = std::vector<char>(kReadPiece);
    std::size_t at_ = 0, end_ = 0;
};

// The lines of `data` (a last one without a line feed kept), in order.
void SplitLines(std::string_view data, std::vector<std::string_view>* lines) {
    // The views point into `data`, which must stay unchanged while they are used. A line feed at
    // the very end adds no empty line, as `at` then equals the size; two in a row do give one.
    lines->clear();
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t lf = data.find('\n', at);
        const std::size_t end = lf == std::string_view::npos ? data.size() : lf;
        lines->push_back(data.substr(at, end - at));
        at = end + 1;
    }
}

// A last line that had no line feed in the input gains one here, and RunReader counts on that.
bool WriteLines(std::FILE* out, const std::vector<std::string_view>& lines) {
    for (const std::string_view l : lines)
        if (std::fwrite(l.data(), 1, l.size(), out) != l.size() || std::fputc('\n', out) == EOF)
            return false;
    return true;
}

// Returns 0 or an error code. Failures to position or read the input or to handle a temporary file
// share kErrSortFileWrite with those of the output.
int SortFile(const std::string& input, const std::string& output, const SortFileOptions& options) {
    FilePtr in(std::fopen(NativePath(input.c_str()).c_str(), "rb"));
    if (!in) return kErrSortFileOpen;
    const LineOrder order(options);
    const auto less = [&](std::string_view a, std::string_view b) {
        return order.Compare(a, b) < 0;
    };
    const std::size_t chunk = std::max<std::size_t>(options.chunk_bytes, 1);
    // The file's size, when it can be told, bounds the buffers.
    std::size_t left = static_cast<std::size_t>(-1) - 1;
    // When the size cannot be told, `left` stays one below the largest value, so that left + 1
    // below does not wrap to 0.
    if (std::fseek(in.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(in.get());
        if (size >= 0) left = static_cast<std::size_t>(size);
    }
    if (std::fseek(in.get(), 0, SEEK_SET) != 0) return kErrSortFileWrite;
    std::vector<std::unique_ptr<std::FILE, FileCloserOwned>> runs;
    std::string data, carry;
    std::vector<std::string_view> lines;
    bool single = false;
    for (;;) {
        // A chunk of whole lines: what the last one left, then more up to the
        // chunk's size, up to its last line feed (all of it at the end).
        data.swap(carry);
        carry.clear();
        try {
            // A line longer than the chunk grows it by half a chunk a time;
            // no more room than the rest of the file (and a byte to see its
            // end) is taken.
            const std::size_t had = data.size();
            // With a chunk of 8 and a 10-byte file of two-byte lines, the first read asks for
            // min(8, 11) = 8 bytes and makes a run; the second asks for min(8, 3) = 3, gets 2 and
            // so meets the end of the file. With 6 bytes carried over, `want` is max(2, 4) = 4.
            const std::size_t want =
                std::max(chunk - std::min(had, chunk), std::max<std::size_t>(chunk / 2, 1));
            data.resize(had + std::min(want, left + 1));
            const std::size_t got = std::fread(data.data() + had, 1, data.size() - had, in.get());
            data.resize(had + got);
            left -= std::min(left, got);
        } catch (const std::bad_alloc&) {
            return kErrSortFileMemory;
        }
        if (std::ferror(in.get())) return kErrSortFileWrite;
        const bool last = std::feof(in.get()) != 0;
        if (!last) {
            const std::size_t lf = data.rfind('\n');
            if (lf == std::string::npos) {
                carry.swap(data);
                continue;
            }
            // The tail must be copied before the resize below drops it from `data`.
            carry.assign(data, lf + 1);
            data.resize(lf + 1);
        }
        try {
            // Split once `data` has its final size, as the views would not survive a change to it.
            // The stable sort keeps equal lines in their input order within the chunk.
            SplitLines(data, &lines);
            std::stable_sort(lines.begin(), lines.end(), less);
        } catch (const std::bad_alloc&) {
            return kErrSortFileMemory;
        }
        // The whole input fitted in one chunk (an empty file too), so no temporary file is needed.
        // `lines` still points into `data`, which must stay as it is until the write below.
        if (last && runs.empty()) {
            single = true;
            break;
        }
        std::unique_ptr<std::FILE, FileCloserOwned> run(std::tmpfile());
        if (!run || !WriteLines(run.get(), lines) || std::fflush(run.get()) != 0)
            return kErrSortFileWrite;
        std::rewind(run.get());
        runs.push_back(std::move(run));
        if (last) break;
    }
    // Closed before the output is begun, as both can be the same file: JobSortFile passes the
    // input's name when the statement gives no output.
    in.reset();
    FileReplacement out;
    if (!out.Begin(NativePath(output.c_str()).c_str())) return kErrSortFileWrite;
    bool ok = true;
    if (single) {
        ok = WriteLines(out.Stream(), lines);
    } else {
        data.clear();
        data.shrink_to_fit();
        // The runs merged; an equal line of an earlier run (earlier in the
        // file) goes first.
        struct Head {
            std::string line;
            std::size_t run;
        };
        std::vector<RunReader> readers;
        std::vector<Head> heads(runs.size());
        for (const auto& r : runs)
            readers.emplace_back(r.get());
        // A priority queue keeps the greatest on top, so the order is turned round: true when run
        // a's line must be written after run b's.
        const auto after = [&](std::size_t a, std::size_t b) {
            const int c = order.Compare(heads[a].line, heads[b].line);
            return c != 0 ? c > 0 : a > b;
        };
        std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(after)> queue(after);
        bool failed = false;
        // A run can be empty, when the chunk before it ended exactly at the end of the file; it
        // does not enter the queue.
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (readers[i].Next(&heads[i].line, &failed)) queue.push(i);
        while (!queue.empty() && ok && !failed) {
            const std::size_t i = queue.top();
            // Taken out before its line is replaced: the queue orders run numbers by
            // heads[i].line, so a line must not change while its run is queued.
            queue.pop();
            const std::string& l = heads[i].line;
            ok = std::fwrite(l.data(), 1, l.size(), out.Stream()) == l.size() &&
                 std::fputc('\n', out.Stream()) != EOF;
            if (readers[i].Next(&heads[i].line, &failed)) queue.push(i);
        }
        ok = ok && !failed;
    }
    if (!ok) {
        out.Abandon();
        return kErrSortFileWrite;
    }
    return out.Commit() ? 0 : kErrSortFileWrite;
}

// The text operand at `at` (see runtime/vm/job_codes.h); *next after it.
// [0][0][0] names no text: *given false.
std::string CodeText(std::uint32_t at, std::uint32_t* next, bool* given = nullptr) {
    Runtime& rt = Rt();
    if (given != nullptr) *given = true;
    if (CodeWord(at) == 0 && CodeWord(at + 1) == 0) {
        *next = at + 3;
        if (given != nullptr) *given = false;
        return {};
    }
    const std::int32_t n = CodeWord(at);
    if (rt.error != 0 || n < 0) return RtSetError(kErrNotText), std::string();
    *next = at + static_cast<std::uint32_t>(TextOperandWords(n));
    rt.line_length = 0;
    rt.read_limit = 0;
    OpndAppendText(at);
    if (rt.error != 0) return {};
    // The text's length is read_limit less one; a read_limit still at 0 gives an empty string, not
    // a negative length.
    return std::string(rt.line,
                       static_cast<std::size_t>(std::clamp(rt.read_limit - 1, 0, kLineBytes)));
}

// An entry of texts, each after its length byte, into `entry`; false (error
// 574) when one or the entry is too long. The first text in upper case
// when `upper_first`.
bool AppendTexts(std::uint32_t at, bool upper_first, std::string* entry) {
    Runtime& rt = Rt();
    // A zero word ends the list. CodeText moves `at` past the text it has read.
    for (bool first = true; CodeWord(at) != 0 && rt.error == 0; first = false) {
        if (CodeWord(at) < 0) return RtSetError(kErrNotText), false;
        std::string text = CodeText(at, &at);
        if (rt.error != 0) return false;
        if (first && upper_first) NameCaseConvert(text.data(), static_cast<int>(text.size()), true);
        // The length byte counts too: after the five header bytes of a unit entry, one text of 248
        // bytes just fits (5 + 1 + 248 = 254) and one of 249 is refused.
        if (text.size() > kMaxEntryBytes || entry->size() + 1 + text.size() > kMaxEntryBytes)
            return RtSetError(kErrUnitList), false;
        entry->push_back(static_cast<char>(text.size()));
        entry->append(text);
    }
    rt.statement_pointer = static_cast<std::int32_t>(at);
    return rt.error == 0;
}

bool AddToList(std::vector<std::string>& list, std::string entry) {
    if (list.size() >= kMaxListEntries) return RtSetError(kErrUnitList), false;
    list.push_back(std::move(entry));
    return true;
}

}  // namespace
}  // namespace sort_file

int SortTextFile(const std::string& input, const std::string& output,
                 const SortFileOptions& options) {
    return sort_file::SortFile(input, output, options);
}

void JobSortFile(int) {
    Runtime& rt = Rt();
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    std::uint32_t next = 0;
    bool to_given = false;
    const std::string input = sort_file::CodeText(at + 1, &next);
    if (rt.error != 0) return;
    // The keys in threes: a column from 1, a length (1 when not given) and a
    // direction (ascending when not given).
    SortFileOptions options;
    const std::int32_t count = CodeWord(next);
    if (rt.error != 0 || count < 0) return RtSetError(kErrBadAddress);
    // With a count of 5, the words 4, 10, 1, 20, 5 give offset 3, length 10, descending, then
    // offset 19, length 5 and the default direction.
    for (std::int32_t i = 0; i < count; i += 3) {
        SortKey k;
        k.offset = CodeWord(next + 1 + static_cast<std::uint32_t>(i)) - 1;
        if (i + 1 < count) k.length = CodeWord(next + 2 + static_cast<std::uint32_t>(i));
        if (i + 2 < count) k.descending = CodeWord(next + 3 + static_cast<std::uint32_t>(i)) != 0;
        options.keys.push_back(k);
    }
    next += 1 + static_cast<std::uint32_t>(count);
    std::string output = sort_file::CodeText(next, &next, &to_given);
    if (rt.error != 0) return;
    if (!to_given) output = input;
    // Set before the files are touched, so it stands on the statement's last word even when the
    // sort fails.
    rt.statement_pointer = static_cast<std::int32_t>(next) - 1;
    if (rt.error != 0) return;
    const std::string in_path = CompilerCalls.LangResolveFileName(input.c_str());
    const std::string out_path = CompilerCalls.LangResolveFileName(output.c_str());
    const int error = SortTextFile(in_path, out_path, options);
    if (error == 0) return;
    // The name as the statement gave it, not the resolved path, goes into the line buffer with the
    // error, cut to kLineBytes.
    if (error == kErrSortFileOpen) {
        const std::size_t n = std::min<std::size_t>(input.size(), kLineBytes);
        std::memcpy(rt.line, input.data(), n);
        rt.line[n] = 0;
        rt.line_length = static_cast<int>(n);
    }
    RtSetError(error);
}

// Builds an entry from the low bytes of three operand words, a zero byte, the count of names, then
// the names, each after its length byte.
void JobAddUnitEntry(int) {
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    std::string entry;
    for (std::uint32_t i = 1; i <= 3; ++i)
        entry.push_back(static_cast<char>(CodeWord(at + i) & 0xFF));
    entry.push_back(0);
    entry.push_back(0);  // the count of names, below
    if (!sort_file::AppendTexts(at + 4, false, &entry)) return;
    std::size_t names = 0;
    // Hops from one length byte to the next: the names AB and C fill bytes 5 to 9, so p goes 5, 8,
    // 10 and two are counted. At most 249 bytes follow the header, so the count fits its byte.
    for (std::size_t p = 5; p < entry.size(); p += 1 + static_cast<unsigned char>(entry[p]))
        ++names;
    entry[4] = static_cast<char>(names);
    sort_file::AddToList(Js().data.units, std::move(entry));
}

// The texts begin at the second word after the code; the word between is not read here.
void JobRegisterExternal(int) {
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    std::string entry;
    if (!sort_file::AppendTexts(at + 2, true, &entry)) return;
    sort_file::AddToList(Js().data.externals, std::move(entry));
}

// Writes a zero byte, the count of entries, then the entries, each after a byte holding its length
// plus one: a 10-byte entry follows an 11.
void JobWriteUnitsTemp(int) {
    std::vector<std::string>& units = Js().data.units;
    std::string image;
    image.push_back(0);
    image.push_back(static_cast<char>(units.size() & 0xFF));
    for (const std::string& e : units) {
        image.push_back(static_cast<char>(e.size() + 1));
        image.append(e);
    }
    units.clear();
    FileReplacement out;
    const char* name = CompilerCalls.LangResolveFileName(sort_file::kUnitsFileName);
    if (!out.Begin(NativePath(name).c_str()) ||
        std::fwrite(image.data(), 1, image.size(), out.Stream()) != image.size() || !out.Commit())
        RtSetError(kErrUnitList);
}
