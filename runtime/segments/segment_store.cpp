/*
 * Saves a compiled program, or the part of it behind a mark, as a record in a block unit, and
 * brings such records back into the workspace. SegStoreOp directs the work: parsing a statement
 * sets a mark or cuts back and writes, other codes load a segment or exchange its values alone. A
 * B-tree in the unit leads from a segment's name to its record, whose blocks are read in the order
 * they were written. Links from kept symbols into a saved part are cut on writing, stored as
 * triples behind its code, and put back on loading. The unit number and the marks live in g_live
 * between calls.
 */
#include "runtime/segments/segment_store.h"
#include "runtime/segments/segment_slots.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "host/base/byte_order.h"
#include "host/files/files.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/vars/var_disk.h"

namespace {

constexpr int kErrMarkInProcedure = 155;
constexpr int kErrTooManyMarks = 156;
constexpr int kErrMarkName = 157;
constexpr int kErrReservedName = 158;
constexpr int kErrNoMark = 159;
constexpr int kErrMarkMismatch = 160;
constexpr int kErrNothingAfterMark = 161;
constexpr int kErrMarksSet = 162;
constexpr int kErrEntryMissing = 163;
constexpr int kErrEntryNotFound = 164;
constexpr int kErrNoParenthesis = 165;
constexpr int kErrExtraText = 166;
constexpr int kErrWriteHeader = 726;
constexpr int kErrWriteValues = 727;
constexpr int kErrWriteSymbols = 728;
constexpr int kErrDefinitions = 729;
constexpr int kErrRootRead = 733;
constexpr int kErrKeyAbsent = 734;
constexpr int kErrHeaderRead = 735;
constexpr int kErrReadValues = 736;
constexpr int kErrReadSymbols = 737;
constexpr int kErrReadCode = 738;
constexpr int kErrNoValues = 739;
constexpr int kErrTransferWrite = 741;
constexpr int kErrTransferRead = 742;

constexpr int kSymProcedureKind = 5;
constexpr int kReleaseAll = 4;   // VarDiskOp: give every paging block back
constexpr int kChainHeads = 10;  // code words 10-19, one per symbol kind
constexpr std::uint32_t kFirstHead = 10;
constexpr std::uint32_t kSetChain = 10;
constexpr std::uint32_t kFunctionChain = 13;
constexpr std::uint32_t kFileChain = 15;
// Words of a procedure's symbol in which EnterProcedure keeps the state of the caller.
constexpr int kSymSavedRecord = 3;
constexpr int kSymSavedCaller = 5;
constexpr int kSymReturn = 6;

// Statement kind for the next SegStoreOp(0): 1 sets a mark, 2 cuts back to the newest mark, 3
// writes the whole program.
int g_statement_kind = 0;
// Entry procedure of the main segment, set when that segment is loaded with code -1 or written
// without error; 0 when it names none.
std::uint32_t g_start_symbol = 0;

SegSessionWords g_live;

int Unit() {
    return g_live.segment_unit;
}

// The tables of the current session's level.
SegTables* Tables() {
    return SegSlot(SegCurrentSlot());
}

// Rounds up to whole words: 4 bytes take 1 word, 5 take 2. Subtracting first avoids the overflow
// that adding 3 could cause near the top of the range.
std::uint32_t Words(std::uint32_t bytes) {
    return bytes == 0 ? 0 : (bytes - 1) / 4 + 1;
}

// ---- Words of the arena as unit words ----

bool AreaToWords(const WordArea& area, std::uint32_t first, std::uint32_t count,
                 std::vector<std::int32_t>* out) {
    out->resize(count);
    if (count == 0) return true;
    const std::uint8_t* p = Rt().arena.At(area.Offset(first, count), count * 4);
    if (!p) return false;
    for (std::uint32_t i = 0; i < count; ++i)
        (*out)[i] = le::GetS32(p + 4 * i);
    return true;
}

bool BytesToWords(std::uint32_t offset, std::uint32_t bytes, std::vector<std::int32_t>* out) {
    // The words start as zero, so the unused bytes of the last word are written as zeros: 6 bytes
    // fill 2 words and leave 2 zero bytes.
    out->assign(Words(bytes), 0);
    if (bytes == 0) return true;
    const std::uint8_t* p = Rt().arena.At(offset, bytes);
    if (!p) return false;
    std::memcpy(out->data(), p, bytes);  // little-endian words on every target we build
    for (auto& w : *out)
        w = le::GetS32(&w);
    return true;
}

// Adds one block at the unit's end. Blocks carry no position of their own, so the order of the
// calls fixes the record's layout; an empty block counts as written.
bool Append(const std::vector<std::int32_t>& words) {
    std::uint32_t pos;
    return words.empty() ||
           UnitAppendWords(Unit(), words.data(), static_cast<int>(words.size()), &pos) == 0;
}

// Reads `count` unit words at `pos` into arena bytes at `offset` (`bytes`
// long, the last word cut to them).
bool ReadInto(std::uint32_t pos, std::uint32_t offset, std::uint32_t bytes) {
    if (bytes == 0) return true;
    // The words go through a buffer first, so a failed unit read leaves the arena as it was.
    std::vector<std::int32_t> words(Words(bytes));
    if (UnitReadWords(Unit(), words.data(), static_cast<int>(words.size()), pos) != 0) return false;
    std::uint8_t* p = Rt().arena.At(offset, bytes);
    if (!p) return false;
    // The lowest byte of a word comes first: byte 5 is bits 8 to 15 of word 1.
    for (std::uint32_t i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(words[i / 4]) >> (8 * (i % 4)));
    return true;
}

bool ReadArea(const WordArea& area, std::uint32_t pos, std::uint32_t first, std::uint32_t count) {
    return count == 0 || ReadInto(pos, area.Offset(first, count), count * 4);
}

// ---- Links from the kept workspace into saved symbols ----

struct Triple {
    // One cut link: the place that held it and the symbol index that stood there. On loading, the
    // value goes back to that place.
    std::int32_t kind;  // 0 code word, 1 symbol word
    std::uint32_t index;
    std::int32_t value;
};

// Separates the kept symbols, below `first`, from those at or above it. Chains start in code words
// 10 to 19 and go on through word 0 of each symbol. With `first` 100 and a chain 40, 70, 120, word
// 70 is set to 0 and the triple (1, 70, 120) is recorded. CutBack records the links; SegLoad
// passes no list and just drops them.
class LinkWalk {
  public:
    // Links at or above `first` (a symbol index) are cut; recorded into
    // `triples` when given.
    LinkWalk(std::uint32_t first, std::vector<Triple>* triples) : first_(first), out_(triples) {}

    void Run() {
        for (int h = 0; h < kChainHeads; ++h) {
            const std::uint32_t head = kFirstHead + static_cast<std::uint32_t>(h);
            const std::int32_t v = Word(0, head);
            // A head that points into the saved part is cut itself, and nothing behind it is
            // walked.
            if (Saved(v)) {
                Cut(0, head, v);
                continue;
            }
            // A negative head becomes a large unsigned index, which fails the test against first_
            // and ends the walk at once.
            Chain(static_cast<std::uint32_t>(v), head);
        }
    }

  private:
    bool Saved(std::int32_t v) const { return v > 0 && static_cast<std::uint32_t>(v) >= first_; }

    std::int32_t Word(int kind, std::uint32_t index) {
        std::int32_t v = 0;
        // An index outside the table reads as 0 and its error is cleared, so a damaged chain ends
        // the walk instead of failing the statement.
        if (!AreaGet(kind == 0 ? Rt().code : Rt().symbols, index, &v)) Rt().error = 0;
        return v;
    }

    void Cut(int kind, std::uint32_t index, std::int32_t value) {
        if (out_) out_->push_back({kind, index, value});
        AreaPut(kind == 0 ? Rt().code : Rt().symbols, index, 0);
    }

    void Check(std::uint32_t index) {
        const std::int32_t v = Word(1, index);
        if (Saved(v)) Cut(1, index, v);
    }

    // Walks the kept part of a chain from symbol `s`; `head` tells which
    // words of its symbols hold links.
    void Chain(std::uint32_t s, std::uint32_t head) {
        // A chain longer than the table has a loop: the walk ends there.
        for (std::uint32_t steps = 0; s != 0 && s < first_ && steps <= Rt().symbols.used; ++steps) {
            // Besides the chain link in word 0, symbols on this chain can hold links in words 4 to
            // 7.
            if (head == kSetChain) {
                for (std::uint32_t w = 4; w <= 7; ++w)
                    Check(s + w);
            } else if (head == kFunctionChain) {
                Check(s + 1);
                Check(s + 2);
            } else if (head == kFileChain && Word(1, s + 3) == 0) {
                // When word 3 is 0, words 5 and 6 head chains of their own. Each is cut like a
                // main head or walked in turn.
                for (std::uint32_t w : {5u, 6u}) {
                    const std::int32_t sub = Word(1, s + w);
                    if (Saved(sub)) {
                        Cut(1, s + w, sub);
                    } else if (depth_ == 0) {
                        ++depth_;
                        // Head 0 matches none of the cases above, so a sub-chain has just its word
                        // 0 links checked; depth_ limits the nesting to one level.
                        Chain(static_cast<std::uint32_t>(sub), 0);
                        --depth_;
                    }
                }
            }
            const std::int32_t next = Word(1, s);
            // What follows the first saved symbol is not looked at, since the kept chain now ends
            // here.
            if (Saved(next)) {
                Cut(1, s, next);
                return;
            }
            s = next > 0 ? static_cast<std::uint32_t>(next) : 0;
        }
    }

    std::uint32_t first_;
    std::vector<Triple>* out_;
    int depth_ = 0;
};

// ---- Finding a segment ----

struct FoundSegment {
    std::uint32_t position = 0;  // of the header
    std::int32_t header[kSegHeaderWords] = {};
};

// Goes from the root word to the B-tree, from there to the record's position, and reads the
// header. Each stage has its own error, and a position of 0 or less counts as an absent key.
bool FindSegment(std::uint32_t key, FoundSegment* f) {
    std::int32_t root = 0;
    if (UnitReadWords(Unit(), &root, 1, kSegRootWord) != 0 || root < 0) {
        RtSetError(kErrRootRead);
        return false;
    }
    const std::int32_t k = static_cast<std::int32_t>(key);
    std::int32_t pos = 0;
    if (BTreeLookup(Unit(), &k, -2, static_cast<std::uint32_t>(root), &pos) != 0 || pos <= 0) {
        RtSetError(kErrKeyAbsent);
        return false;
    }
    f->position = static_cast<std::uint32_t>(pos);
    if (UnitReadWords(Unit(), f->header, kSegHeaderWords, f->position) != 0) {
        RtSetError(kErrHeaderRead);
        return false;
    }
    return true;
}

// A block of `count` words from `first` fits an area of `capacity` words.
bool Fits(std::int32_t first, std::int32_t count, std::uint32_t capacity) {
    // The sum is taken in 64 bits so that large counts cannot wrap. Words 10 to 14 (first 10,
    // count 5) just fit a capacity of 15.
    return first >= 0 && count >= 0 &&
           std::uint64_t(std::uint32_t(first)) + std::uint32_t(count) <= capacity;
}

// Checks every count of a header against the current session; the error of
// the first block that does not fit.
int CheckHeader(const std::int32_t* h) {
    using namespace seghdr;
    // These numbers come from the unit, so SegLoad has them checked before it changes the
    // workspace. The first word of an empty block is not looked at.
    const Runtime& rt = Rt();
    const SegTables* t = Tables();
    if (h[kValueCount] != 0 && !Fits(h[kValueFirst], h[kValueCount], rt.values.capacity))
        return kErrReadValues;
    if (h[kSymbolCount] != 0 && !Fits(h[kSymbolFirst], h[kSymbolCount], rt.symbols.capacity))
        return kErrReadSymbols;
    if (h[kCodeCount] != 0 && !Fits(h[kCodeFirst], h[kCodeCount], rt.code.capacity))
        return kErrReadCode;
    // The triples are counted within the code block at 3 words each, so 4 triples need a code
    // count of at least 12. The product is formed in 64 bits.
    if (h[kTriples] < 0 || std::int64_t{h[kTriples]} * 3 > h[kCodeCount]) return kErrReadCode;
    if (h[kEntry] < 0) return kErrReadSymbols;
    const auto dir = static_cast<std::uint32_t>(h[kDirectoryBytes]);
    const auto act = static_cast<std::uint32_t>(h[kActionBytes]);
    const auto cells = static_cast<std::uint32_t>(h[kCellCount]);
    if (h[kDirectoryBytes] < 0 || h[kActionBytes] < 0 || h[kCellCount] < 0) return kErrDefinitions;
    // A record with definitions needs registered tables; SegLoad relies on this when it uses the
    // table pointer without a test of its own.
    if ((dir | act | cells) != 0 &&
        (!t || dir > t->directory_capacity || act > t->action_capacity || cells > t->cell_count))
        return kErrDefinitions;
    return 0;
}

// The key at the operand pointer, which moves past it.
std::uint32_t NextKey() {
    Runtime& rt = Rt();
    const auto key = static_cast<std::uint32_t>(CodeWord(rt.operand_pointer));
    ++rt.operand_pointer;
    return key;
}

// ---- Writing ----

bool EnsureRootWord() {
    // Fills a short unit with zeros up to and including the root word. A root of 0 then stands for
    // no tree yet, and records always begin behind it, at a position above 0 as FindSegment
    // requires.
    const std::int64_t length = UnitWordLength(Unit());
    if (length < 0) return false;
    if (length > kSegRootWord) return true;
    const std::int32_t zeros[kSegRootWord + 1] = {};
    std::uint32_t pos;
    return UnitAppendWords(Unit(), zeros, static_cast<int>(kSegRootWord + 1 - length), &pos) == 0;
}

// Writes a record for `key`: header, values, symbols, code (triples at its
// end), then the definition blocks when `whole`.
void WriteRecord(std::uint32_t key, std::int32_t* h, const std::vector<Triple>& triples,
                 bool whole) {
    using namespace seghdr;
    Runtime& rt = Rt();
    const SegTables* t = Tables();
    std::vector<std::int32_t> values, symbols, code, dir, act, cells;
    // All blocks are copied out of the arena before the first append, so an area that cannot be
    // read leaves the unit unchanged. The code count includes the triples, which are not in the
    // area: with a count of 56 and 2 triples, 50 words are copied and 6 are added below.
    bool ok = AreaToWords(rt.values, h[kValueFirst], h[kValueCount], &values) &&
              AreaToWords(rt.symbols, h[kSymbolFirst], h[kSymbolCount], &symbols) &&
              AreaToWords(rt.code, h[kCodeFirst], h[kCodeCount] - 3 * h[kTriples], &code);
    if (ok && whole && t) {
        ok = BytesToWords(t->directory, t->directory_used, &dir) &&
             BytesToWords(t->action, t->action_used, &act) &&
             BytesToWords(t->cells, t->cells_used * 4, &cells);
    }
    if (!ok) {
        RtSetError(kErrBeyondArea);
        return;
    }
    for (const Triple& tr : triples) {
        code.push_back(tr.kind);
        code.push_back(static_cast<std::int32_t>(tr.index));
        code.push_back(tr.value);
    }
    const std::vector<std::int32_t> header(h, h + kSegHeaderWords);
    std::uint32_t pos = 0;
    if (!EnsureRootWord() || UnitAppendWords(Unit(), header.data(), kSegHeaderWords, &pos) != 0) {
        RtSetError(kErrWriteHeader);
        return;
    }
    // SegLoad finds the blocks by adding up the counts in the header, so this order must match the
    // order in which it reads.
    if (!Append(values)) return RtSetError(kErrWriteValues);
    if (!Append(symbols)) return RtSetError(kErrWriteSymbols);
    if (!Append(code) || !Append(dir) || !Append(act) || !Append(cells))
        return RtSetError(kErrDefinitions);
    // The key is entered last: if an append fails, an existing key still leads to its earlier
    // record.
    const std::int32_t k = static_cast<std::int32_t>(key);
    std::int32_t root = 0;
    std::int32_t old = 0;
    // A key written before names the new record from now on.
    if (UnitReadWords(Unit(), &root, 1, kSegRootWord) == 0 && root > 0 &&
        BTreeLookup(Unit(), &k, -2, static_cast<std::uint32_t>(root), &old) == kIoOk) {
        if (BTreeReplace(Unit(), &k, -2, static_cast<std::uint32_t>(root),
                         static_cast<std::int32_t>(pos)) != kIoOk)
            RtSetError(kErrKeyInsert);
        return;
    }
    // An absent key is normal here, so a status left by the lookup is cleared. The insert gets the
    // place of the root word rather than its value, as the first key finds no root.
    rt.io_status = 0;
    BTreeInsertKey(Unit(), &k, -2, static_cast<std::int32_t>(pos), kSegRootWord);
}

// ---- The statement's tokens ----

class Tokens {
  public:
    // Reading moves a private position; the runtime's scan position changes in Done, so a
    // statement refused before that leaves it where it was.
    Tokens() : rt_(Rt()) { pos_ = rt_.scan_position; }

    void SkipBlanks() {
        while (pos_ < End() && (rt_.line[pos_] == ' ' || rt_.line[pos_] == '\t'))
            ++pos_;
    }
    bool AtEnd() {
        SkipBlanks();
        return pos_ >= End();
    }
    bool NameNext() {
        SkipBlanks();
        return pos_ < End() && IsNameChar(rt_.line[pos_]);
    }
    // The next name, 0 when none.
    std::uint32_t Name() {
        if (!NameNext()) return 0;
        const int start = pos_;
        while (pos_ < End() && IsNameChar(rt_.line[pos_]))
            ++pos_;
        // The I/O status is put back after the conversion, so that parsing a name does not change
        // what the program sees there.
        const int saved = rt_.io_status;
        const std::uint32_t name = NameToSymbol(rt_.line + start, pos_ - start);
        rt_.io_status = saved;
        return name;
    }
    bool Take(char c) {
        SkipBlanks();
        if (pos_ < End() && rt_.line[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Whether a name follows the next name (the optional keyword).
    bool TwoNames() {
        // Looks ahead and then goes back. A comma or an opening parenthesis after the first name
        // also counts: DO(start) and DO start give true, start alone gives false.
        const int at = pos_;
        const bool first = Name() != 0;
        const bool second = first && (NameNext() || Peek(',') || Peek('('));
        pos_ = at;
        return second;
    }
    void Done() { rt_.scan_position = pos_; }

  private:
    static bool IsNameChar(char c) {
        // The cast matters for bytes above 127, which may be negative as char and are not allowed
        // as an argument of isalnum.
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    }
    bool Peek(char c) {
        SkipBlanks();
        return pos_ < End() && rt_.line[pos_] == c;
    }
    int End() const {
        // A length of 0 or less means that the line is measured up to its NUL; either way the end
        // stays within the buffer.
        const int n =
            rt_.line_length > 0 ? rt_.line_length : static_cast<int>(std::strlen(rt_.line));
        return n < kLineBytes ? n : kLineBytes;
    }

    Runtime& rt_;
    int pos_ = 0;
};

void SetMark() {
    Runtime& rt = Rt();
    SegMarks& marks = g_live.marks;
    if (rt.current_procedure != 0) return RtSetError(kErrMarkInProcedure);
    if (marks.count >= kMaxMarks) return RtSetError(kErrTooManyMarks);
    Tokens tok;
    const std::uint32_t name = tok.Name();
    if (name == 0) return RtSetError(kErrMarkName);
    if (name == kSegMainKey) return RtSetError(kErrReservedName);
    if (!tok.AtEnd()) return RtSetError(kErrExtraText);
    tok.Done();
    // The mark notes the end of the code, symbols and values at this point, so whatever is added
    // later lies at or above these indexes. It is stored after all checks, so a refused statement
    // leaves no mark.
    marks.mark[marks.count++] = {name, rt.emit_index, rt.symbols.used, rt.values.used};
}

// The optional entry procedure after a cut-back's name: its symbol, 0 none,
// or -1 with the error set.
std::int64_t EntryProcedure(Tokens& tok) {
    // For ", DO(start)" the comma goes first, TwoNames sees DO before a parenthesis and DO is
    // skipped, then the parenthesis is taken, start is the name, and the closing parenthesis must
    // follow. A lone name works too. The 64-bit result leaves room for -1 beside any 32-bit symbol
    // index.
    if (tok.AtEnd()) return 0;
    // A program's last line is written "END PROGRAM, DO(start)": the comma
    // before the keyword is skipped.
    if (tok.Take(',') && tok.AtEnd()) return RtSetError(kErrEntryMissing), -1;
    if (tok.TwoNames()) tok.Name();  // the keyword before the name
    bool paren = false;
    if (!tok.Take(',')) paren = tok.Take('(');
    const std::uint32_t name = tok.Name();
    if (name == 0) return RtSetError(kErrEntryMissing), -1;
    if (paren && !tok.Take(')')) return RtSetError(kErrNoParenthesis), -1;
    if (!tok.AtEnd()) return RtSetError(kErrExtraText), -1;
    const std::uint32_t sym =
        CompilerCalls.CmpLookupName(static_cast<std::int32_t>(name), kSymProcedureKind);
    if (sym == 0) return RtSetError(kErrEntryNotFound), -1;
    return sym;
}

// A new segment file takes its name once a segment is written into it:
// closed (everything on the disk), renamed over any file of that name in
// one step, and opened again under it.
void NameNewFile() {
    SegSessionWords& live = g_live;
    if (live.new_file.empty()) return;
    // The names are copied and cleared first, so later cut-backs return above and the file is
    // renamed at most once.
    const std::string name = live.new_file, work = live.new_file_work;
    live.new_file.clear();
    live.new_file_work.clear();
    const int unit = live.segment_unit;
    // The chain stops at the first step that fails, so the file is not moved unless it was closed,
    // nor opened again unless it was moved.
    if (UnitClose(unit) != 0 ||
        !MoveFileEx(work.c_str(), name.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
        UnitOpenBlock(unit, name.c_str()) != 0)
        RtSetError(kErrWriteHeader);
}

void CutBack(int kind) {
    using namespace seghdr;
    Runtime& rt = Rt();
    SegMarks& marks = g_live.marks;
    Tokens tok;
    std::uint32_t key = kSegMainKey;
    SegMark mark;
    bool have_points = false;
    // These hold the first saved index plus 1, which leaves 0 free to mean that nothing was added.
    // A mark at symbol 40 with 55 now used gives rp_sym 41, then first 40 and count 15.
    std::uint32_t rp_code = 0, rp_sym = 0, rp_val = 0;
    if (kind == 2) {
        if (marks.count == 0) return RtSetError(kErrNoMark);
        // Marks nest: the newest one has to be cut back first, and the statement must repeat its
        // name.
        mark = marks.mark[marks.count - 1];
        const std::uint32_t name = tok.Name();
        if (name == 0 || name != mark.name) return RtSetError(kErrMarkMismatch);
        rp_code = mark.code < rt.emit_index ? mark.code + 1 : 0;
        rp_sym = mark.symbols < rt.symbols.used ? mark.symbols + 1 : 0;
        rp_val = mark.values < rt.values.used ? mark.values + 1 : 0;
        if (rp_code == 0 && rp_sym == 0 && rp_val == 0) return RtSetError(kErrNothingAfterMark);
        key = name;
        have_points = true;
    } else if (marks.count != 0) {
        // The whole program cannot be written while a mark is open.
        return RtSetError(kErrMarksSet);
    }
    const std::int64_t entry = EntryProcedure(tok);
    if (entry < 0) return;
    tok.Done();
    // The mark is given up once the statement has been read in full; a syntax error returns
    // earlier and keeps it.
    if (kind == 2) --marks.count;

    VarDiskOp(kReleaseAll, 0);
    if (rt.error != 0) return;
    std::int32_t h[kSegHeaderWords] = {};
    h[kEntry] = static_cast<std::int32_t>(entry);
    std::vector<Triple> triples;
    if (have_points) {
        // The links have to be cut before the header is filled in, because the number of triples
        // goes into the code count. Without new symbols there is nothing a kept link could point
        // to.
        if (rp_sym != 0) LinkWalk(rp_sym - 1, &triples).Run();
        const std::uint32_t code_first = rp_code ? rp_code - 1 : rt.emit_index;
        h[kSymbolFirst] = rp_sym ? static_cast<std::int32_t>(rp_sym - 1) : 0;
        h[kSymbolCount] = rp_sym ? static_cast<std::int32_t>(rt.symbols.used - (rp_sym - 1)) : 0;
        h[kValueFirst] = rp_val ? static_cast<std::int32_t>(rp_val - 1) : 0;
        h[kValueCount] = rp_val ? static_cast<std::int32_t>(rt.values.used - (rp_val - 1)) : 0;
        h[kCodeFirst] = static_cast<std::int32_t>(code_first);
        // Code from 200 up to 230 with 2 triples gives 30 + 6 = 36 words.
        h[kCodeCount] = static_cast<std::int32_t>(rt.emit_index - code_first + 3 * triples.size());
        h[kTriples] = static_cast<std::int32_t>(triples.size());
        WriteRecord(key, h, triples, false);
        if (rt.error == 0) NameNewFile();
        // The areas shrink back to the mark, so what is compiled next takes the same words; a
        // later load puts the segment over them.
        if (rp_sym) rt.symbols.used = rp_sym - 1;
        if (rp_val) rt.values.used = rp_val - 1;
        rt.emit_index = code_first;
        return;
    }
    const SegTables* t = Tables();
    // Everything from word 1 of each area (an empty area saves nothing).
    const auto from_word_1 = [](std::uint32_t used) {
        return static_cast<std::int32_t>(used > 1 ? used - 1 : 0);
    };
    h[kSymbolFirst] = 1;
    h[kSymbolCount] = from_word_1(rt.symbols.used);
    h[kValueFirst] = 1;
    h[kValueCount] = from_word_1(rt.values.used);
    // The chain heads in code words 10 to 19 go out with this block, and the symbols they lead to
    // go too, so no link is cut and the triples stay empty.
    h[kCodeFirst] = 1;
    h[kCodeCount] = from_word_1(rt.emit_index);
    if (t) {
        h[kDirectoryBytes] = static_cast<std::int32_t>(t->directory_used);
        h[kActionBytes] = static_cast<std::int32_t>(t->action_used);
        h[kCellCount] = static_cast<std::int32_t>(t->cells_used);
    }
    WriteRecord(key, h, triples, true);
    if (rt.error == 0) NameNewFile();
    // The program written is the main segment as a load would give it.
    if (rt.error == 0) g_start_symbol = static_cast<std::uint32_t>(entry);
}

// Enters procedure `p` as the program's entry.
void EnterProcedure(std::uint32_t p) {
    Runtime& rt = Rt();
    // Entering the procedure that is already current must not save again, as it would become its
    // own caller. The saved words are set before the current record and procedure are replaced
    // below.
    if (p != rt.current_procedure) {
        SetSymWord(p, kSymSavedRecord, rt.current_record);
        SetSymWord(p, kSymSavedCaller, static_cast<std::int32_t>(rt.current_procedure));
        if (rt.current_procedure != 0) SetSymWord(p, kSymReturn, rt.statement_pointer);
    }
    rt.current_procedure = p;
    rt.current_record = 0;
    AreaPut(rt.code, 0, SymName(p));
    // The pointer is put one word before the procedure's first statement, as it is before the
    // end-of-block word in SegLoad.
    rt.statement_pointer = SymWord(p, symw::kProcEntry) - 1;
}

}  // namespace

// Gives the words themselves, not a copy: RunCommandFile changes the input source through this and
// sets it back afterwards.
SegSessionWords& SegLive() {
    return g_live;
}

std::string SegNewFileWorkName(const std::string& name) {
    return name + ".new";
}

// The kind stays set until the next call, so it has to be given before SegStoreOp(0) for a
// different statement.
void SegSetStatementKind(int kind) {
    g_statement_kind = kind;
}

std::uint32_t SegStartSymbol() {
    return g_start_symbol;
}

void SegStoreParse(int kind) {
    Runtime& rt = Rt();
    const std::uint32_t emit = rt.emit_index;
    if (kind == 1) {
        SetMark();
    } else if (kind == 2 || kind == 3) {
        CutBack(kind);
    }
    // On an error the emit index returns to its value on entry, so code behind it is overwritten
    // by the next statement.
    if (rt.error != 0) rt.emit_index = emit;
}

void SegLoad(int code) {
    using namespace seghdr;
    Runtime& rt = Rt();
    SegTables* t = Tables();
    // Code -1 loads the main segment and takes no operands. Otherwise the key is read from the
    // code, and for code 2 the entry procedure's name follows it, so the two reads must stay in
    // this order.
    const std::uint32_t key = code == -1 ? kSegMainKey : NextKey();
    std::uint32_t entry_name = 0;
    if (code == 2) entry_name = static_cast<std::uint32_t>(CodeWord(rt.operand_pointer++));
    FoundSegment f;
    if (!FindSegment(key, &f)) return;
    const std::int32_t* h = f.header;
    if (const int e = CheckHeader(h); e != 0) return RtSetError(e);
    // From here `pos` moves block by block through the record, in words.
    std::uint32_t pos = f.position + kSegHeaderWords;

    if (!ReadArea(rt.values, pos, h[kValueFirst], h[kValueCount]))
        return RtSetError(kErrReadValues);
    // The end is set, not raised: a segment loaded at its mark replaces whatever lay from there
    // on, even if that was longer.
    if (h[kValueCount] > 0) rt.values.used = h[kValueFirst] + h[kValueCount];
    pos += h[kValueCount];

    if (h[kSymbolCount] > 0) {
        const auto first = static_cast<std::uint32_t>(h[kSymbolFirst]);
        // Kept symbols may still link into the segment that is about to be overwritten; those
        // links are dropped first. A segment from word 1 leaves no symbols to keep.
        if (first > 1) LinkWalk(first, nullptr).Run();
        if (!ReadArea(rt.symbols, pos, first, h[kSymbolCount])) return RtSetError(kErrReadSymbols);
        // A current procedure within the replaced range no longer exists, so the run counts as
        // being outside any procedure.
        if (rt.current_procedure >= first) rt.current_procedure = 0;
        rt.symbols.used = first + h[kSymbolCount];
    }
    pos += h[kSymbolCount];

    if (!ReadArea(rt.code, pos, h[kCodeFirst], h[kCodeCount])) return RtSetError(kErrReadCode);
    if (h[kCodeCount] > 0) rt.emit_index = h[kCodeFirst] + h[kCodeCount];
    pos += h[kCodeCount];

    const auto dir = static_cast<std::uint32_t>(h[kDirectoryBytes]);
    const auto act = static_cast<std::uint32_t>(h[kActionBytes]);
    const auto cells = static_cast<std::uint32_t>(h[kCellCount]);
    if (dir != 0 && !ReadInto(pos, t->directory, dir)) return RtSetError(kErrDefinitions);
    // The byte blocks were padded to whole words: 10 bytes of directory move the position by 3.
    pos += Words(dir);
    if (act != 0 && !ReadInto(pos, t->action, act)) return RtSetError(kErrDefinitions);
    pos += Words(act);
    if (cells != 0 && !ReadInto(pos, t->cells, cells * 4)) return RtSetError(kErrDefinitions);
    // The used lengths change after all three blocks have been read. A segment cut back to a mark
    // has zero counts here, so the session's present definitions stay.
    if (dir != 0) t->directory_used = dir;
    if (act != 0) t->action_used = act;
    if (cells != 0) t->cells_used = cells;

    // The relink triples close the code; each index is checked first.
    const std::uint32_t triples_at = rt.emit_index - 3 * static_cast<std::uint32_t>(h[kTriples]);
    // The first pass just checks, so that one bad triple does not leave part of the links
    // restored.
    for (std::int32_t i = 0; i < h[kTriples]; ++i) {
        std::int32_t w[3];
        for (int j = 0; j < 3; ++j)
            AreaGet(rt.code, triples_at + 3 * i + j, &w[j]);
        const WordArea& area = w[0] == 0 ? rt.code : rt.symbols;
        // A code index must lie below the triples; otherwise restoring one link could change a
        // triple that is still to be read.
        if ((w[0] != 0 && w[0] != 1) || w[1] < 0 ||
            static_cast<std::uint32_t>(w[1]) >= (w[0] == 0 ? triples_at : area.capacity)) {
            rt.emit_index = triples_at;
            return RtSetError(kErrReadCode);
        }
    }
    // The second pass restores the links: the triple (1, 70, 120) puts 120 into symbol word 70,
    // and the chain reaches the loaded symbols again.
    for (std::int32_t i = 0; i < h[kTriples]; ++i) {
        std::int32_t w[3];
        for (int j = 0; j < 3; ++j)
            AreaGet(rt.code, triples_at + 3 * i + j, &w[j]);
        AreaPut(w[0] == 0 ? rt.code : rt.symbols, static_cast<std::uint32_t>(w[1]), w[2]);
    }
    // The triples have done their work, and new code may overwrite them.
    rt.emit_index = triples_at;

    std::uint32_t entry = 0;
    // The lookup comes after the symbols and links are in place, since the named procedure may
    // belong to the segment just loaded.
    if (entry_name != 0) {
        entry =
            CompilerCalls.CmpLookupName(static_cast<std::int32_t>(entry_name), kSymProcedureKind);
        if (entry == 0) return RtSetError(kErrEntryNotFound);
    } else {
        entry = static_cast<std::uint32_t>(h[kEntry]);
    }
    // For the main segment the entry is just noted for SegStartSymbol; nothing is entered here.
    if (code == -1) {
        g_start_symbol = entry;
        return;
    }
    if (entry == 0 || entry >= rt.symbols.used) {
        // Without a usable entry, a load from within a procedure that is still there simply goes
        // on in it. Outside a procedure an end-of-block word is added and the statement pointer
        // set before it, so that the run ends.
        if (rt.current_procedure != 0) return;
        const std::uint32_t at = rt.emit_index;
        if (!AreaPut(rt.code, at, kEndOfBlock)) return;
        rt.emit_index = at + 1;
        rt.statement_pointer = static_cast<std::int32_t>(at) - 1;
        return;
    }
    EnterProcedure(entry);
}

// Exchanges a segment's values alone, leaving its code and symbols as they are. A code above 0
// reads them into the workspace, 0 writes them to the record of the key operand, and a negative
// code writes those of the main segment.
void SegDataTransfer(int code) {
    using namespace seghdr;
    Runtime& rt = Rt();
    const std::uint32_t key = code < 0 ? kSegMainKey : NextKey();
    FoundSegment f;
    if (!FindSegment(key, &f)) return;
    const std::int32_t first = f.header[kValueFirst];
    const std::int32_t count = f.header[kValueCount];
    if (count <= 0) return RtSetError(kErrNoValues);
    if (!Fits(first, count, rt.values.capacity)) return RtSetError(kErrReadValues);
    // The values come directly after the header, so no other count is needed to find them.
    const std::uint32_t pos = f.position + kSegHeaderWords;
    if (code > 0) {
        // The used length of the value area is not changed by this read.
        if (!ReadArea(rt.values, pos, first, count)) RtSetError(kErrTransferRead);
        return;
    }
    // The place and count come from the header, not from the present used length, so the write
    // covers exactly the record's value block and its other blocks keep their positions.
    std::vector<std::int32_t> words;
    if (!AreaToWords(rt.values, first, count, &words) ||
        UnitWriteWords(Unit(), words.data(), count, pos) != 0)
        RtSetError(kErrTransferWrite);
}

void SegStoreOp(int code) {
    switch (code) {
        case -2:
            SegDataTransfer(-1);
            break;
        case -1:
        case 2:
            SegLoad(code);
            break;
        case 0:
            SegStoreParse(g_statement_kind);
            break;
        case 1:
            break;
        default:
            // Code 3 becomes 0 and writes the values of the named segment; code 4 becomes 1 and
            // reads them. Codes below -2 do nothing.
            if (code >= 3) SegDataTransfer(code - 3);
            break;
    }
}
