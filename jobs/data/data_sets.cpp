/*
 * Runs the statement that opens, selects in, reads, writes and clears a FILE. The statement's code
 * words give the FILE symbol and the operation; the FILE's kind then decides between text lines,
 * RANDOM records of fixed length and inverted sets, where a key leads to a list of values. What
 * must last between statements (unit, position, record count, key) stays in the FILE's symbol
 * words and its record cursor, and errors go to the Runtime. A file must be open before it is
 * selected in, read or written. Record writes end at a sync point of the store, or the unit is
 * closed.
 */
#include "jobs/data/data_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/storage/ifs_store.h"
#include "foundation/support/file_helpers.h"
#include "jobs/core/jobs_state.h"
#include "jobs/data/data_statements.h"
#include "jobs/output/value_list.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/array_db.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vm/job_codes.h"

namespace datasets {

constexpr std::uint32_t kFileChainWord = 6 + 9;  // code word kind + 9 heads chain `kind`
// A FILE far down the chain can work out to a higher unit number, which the opener refuses.
constexpr int kLastBlockUnit = 62;
constexpr int kHeaderCopied = 3;  // header words 3 to 5 go to words 7 to 9
constexpr int kIntegerType = -1;
constexpr int kReadOnlyOnce = 4;  // AdbOpen's read-only mode
// A value list: its count and last block, then its first block.
constexpr int kListCount = 0;
// With the last block's position in the head, an append need not follow the chain of blocks.
constexpr int kListLast = 1;
constexpr int kListHead = 2;

std::int32_t Def(std::uint32_t file, int w) {
    return SymWord(file, w);
}
void SetDef(std::uint32_t file, int w, std::int32_t value) {
    SetSymWord(file, w, value);
}

// Gives -1 so that an int method can end on it. The bool methods add ", false", since -1 would
// convert to true.
int Fail(int error) {
    RtSetError(error);
    return -1;
}

// Error `error` with I/O status `status` unless one is pending.
int FailWithStatus(int error, int status) {
    RtSetIoStatusIfClear(status);
    return Fail(error);
}

// The unit of `file`: its own, or 2 + its place on the FILE chain, kept.
int UnitOfFile(std::uint32_t file) {
    std::int32_t unit = FileUnitNumber(file);
    if (unit != 0) return unit;
    int place = 1;
    // Symbols below 10 end the chain, and the count of places bounds the walk should the chain
    // loop. The first FILE gets unit 3, the second 4; one that is not on the chain keeps 0.
    for (std::int32_t s = CodeWord(kFileChainWord); s >= 10 && place <= kMaxUnit;
         s = SymChainNext(static_cast<std::uint32_t>(s)), ++place)
        if (static_cast<std::uint32_t>(s) == file) {
            unit = 2 + place;
            break;
        }
    SetDef(file, symw::kFileUnit, unit);
    return unit;
}

// The data of the FILE's record variable, in the value area.
struct RecordData {
    std::uint32_t index = 0;  // value-area index of its first word
    std::int32_t words = 0;
    std::int32_t type = 0;
};

bool RecordOf(std::uint32_t file, RecordData* r) {
    const std::int32_t v = Def(file, symw::kFileRecordVariable);
    const std::uint32_t s = v >= 10 ? VarResolve(static_cast<std::uint32_t>(v)) : 0;
    if (Rt().error != 0) return false;
    if (s == 0) return Fail(kErrNoRecordVariable), false;
    const std::int32_t words = VarSize(s);
    const std::int32_t at = VarDataAddress(s);
    // The record is usable only if its data lies wholly in the value area, where an offset of 0
    // means out of range, and the FILE has a cursor. Callers use both without checking again.
    if (words < 1 || at <= 0 || Def(file, symw::kFileCursor) < 10 ||
        Rt().values.Offset(static_cast<std::uint32_t>(at), static_cast<std::uint64_t>(words)) == 0)
        return Fail(kErrNoRecordVariable), false;
    *r = RecordData{static_cast<std::uint32_t>(at), words, VarTypeCode(s)};
    return true;
}

// A RANDOM file's record length, checked against its record variable.
bool RecordLength(std::uint32_t file, const RecordData& r, std::int32_t* length) {
    *length = Def(file, symw::kFileRecordLength);
    // The length is in bytes and the variable's size in words: a variable of 5 words allows
    // lengths from 1 to 20.
    if (*length < 1 || *length > r.words * 4) return Fail(kErrNoRecordVariable), false;
    return true;
}

std::uint8_t* RecordBytes(const RecordData& r) {
    return Rt().arena.At(Rt().values.Offset(r.index, static_cast<std::uint64_t>(r.words)),
                         static_cast<std::uint32_t>(r.words) * 4);
}

// The FILE's record cursor (runtime/files/file_units.h), set up for `kind`
// over its unit and its record variable's word `value`.
std::uint32_t Cursor(std::uint32_t file, std::int32_t kind, std::uint32_t value) {
    // Callers make sure first that the FILE has a cursor symbol (10 or above); RecordOf does so
    // for the record operations.
    const auto c = static_cast<std::uint32_t>(Def(file, symw::kFileCursor));
    SetSymWord(c, cursorw::kKind, kind);
    SetSymWord(c, cursorw::kValueIndex, static_cast<std::int32_t>(value));
    SetSymWord(c, cursorw::kUnit, FileUnitNumber(file));
    return c;
}

// Ends a WRITE to a block file at a sync point of its store. A store that
// cannot make one is closed, which takes the file back to the last one, and
// the FILE is closed with it.
bool Settle(std::uint32_t file, int unit) {
    // The FILE's unit and open words are cleared along with the close, so that later operations
    // find no open unit instead of using a closed one.
    const FileUnit& u = Rt().units[unit];
    if (u.kind == kUnitBlock && u.store != nullptr && IfsSync(u.store) == 0) return true;
    (void)UnitClose(unit);
    SetDef(file, symw::kFileUnit, 0);
    SetDef(file, symw::kFileOpen, 0);
    return false;
}

// A WRITE that failed on the way: nothing of it may stay, so the store
// goes back to its last sync point as the unit closes.
int Abandon(std::uint32_t file, int unit, int error) {
    // The status of the failed step is kept across the close and put back, so that the program
    // sees why the write failed.
    const int status = Rt().io_status;
    if (IfsStore* store = Rt().units[unit].store) IfsStoreBreak(store);
    (void)UnitClose(unit);
    SetDef(file, symw::kFileUnit, 0);
    SetDef(file, symw::kFileOpen, 0);
    Rt().io_status = status;
    return Fail(error);
}

// ---- Inverted data sets ----

// The root of the unit's keyed index (0: none yet).
bool KeyRoot(int unit, std::int32_t* root) {
    // The root is read from the header each time, because an insertion can change it.
    if (UnitReadWords(unit, root, 1, kKeyRootWord) != 0) return Fail(kErrHeaderRead), false;
    return true;
}

// Whether the index holds a key's one value itself (negated): a value of 1
// or more.
bool SingleValue(std::int32_t pointer) {
    // The lowest 32-bit number is left out because its negation does not fit a word. A pointer of
    // -7 stands for the single value 7.
    return pointer < 0 && pointer != std::numeric_limits<std::int32_t>::min();
}

// Whether a value list's head at `pointer` lies inside the unit.
bool ListInUnit(int unit, std::int32_t pointer) {
    // The sum is made in 64 bits, so that a damaged pointer near the top of the range cannot wrap
    // and pass.
    return pointer > 0 && static_cast<std::int64_t>(pointer) + kListHead <= UnitWordLength(unit);
}

// Appends `value` to the value list at `list` whose chain period is p.
bool ListAppend(int unit, std::uint32_t list, std::int32_t period, std::int32_t value) {
    std::int32_t head[2];
    if (UnitReadWords(unit, head, 2, list) != 0) return false;
    const std::int32_t count = head[kListCount];
    std::int64_t last = head[kListLast];
    const std::int64_t length = UnitWordLength(unit);
    // The head comes from the file, so it is checked before use: the last block must lie wholly
    // inside the unit.
    if (count < 0 || last <= 0 || last + period > length) {
        Rt().io_status = kIoDamaged;
        return false;
    }
    // A block is one link word and period - 1 values. With period 4, a count of 3 gives slot 0, so
    // the full block is linked to a new one and the value goes to the new block's word 1; a count
    // of 4 gives slot 1, word 2 of that block. A count of 0 uses the block that came with the
    // head.
    const std::int32_t slot = count % (period - 1);
    if (count > 0 && slot == 0) {
        const std::uint32_t block = UnitAppendFill(unit, period, 0);
        const auto link = static_cast<std::int32_t>(block);
        if (block == 0 || UnitWriteWords(unit, &link, 1, static_cast<std::uint32_t>(last)) != 0)
            return false;
        last = block;
    }
    // The value is written before the head, so that the count does not take in a value that was
    // not stored.
    const std::int32_t updated[2] = {count + 1, static_cast<std::int32_t>(last)};
    return UnitWriteWords(unit, &value, 1, static_cast<std::uint32_t>(last + 1 + slot)) == 0 &&
           UnitWriteWords(unit, updated, 2, list) == 0;
}

// A key's second value: its single value and the new one move to a list of
// their own, which the index then points at.
bool ListStart(int unit, std::int32_t key, std::uint32_t root, std::int32_t period,
               std::int32_t first, std::int32_t value) {
    // Head and first block are appended in one piece. With period 4 and the values 7 and 9, its
    // six words end up as count 2, the block's position, link 0, 7, 9 and 0. The index is turned
    // to the list last, when both values are in it.
    const std::uint32_t list = UnitAppendFill(unit, period + kListHead, 0);
    const std::int32_t head[2] = {0, static_cast<std::int32_t>(list) + kListHead};
    return list != 0 && UnitWriteWords(unit, head, 2, list) == 0 &&
           ListAppend(unit, list, period, first) && ListAppend(unit, list, period, value) &&
           BTreeReplace(unit, &key, -1, root, static_cast<std::int32_t>(list)) == 0;
}

// Enters the record variable's last word as a value under its first word as the key. A new key
// holds its value in the index itself, negated; a second value moves both to a list, and later
// ones are added there. The value 7 is first stored as -7; after 9 follows, the index holds the
// list's position, a positive number. The same value given twice is stored twice.
int AppendKeyed(std::uint32_t file, int unit) {
    RecordData r;
    if (!RecordOf(file, &r)) return -1;
    if (r.words < 2 || r.type != kIntegerType) return Fail(kErrNoRecordVariable);
    const std::int32_t period = Def(file, symw::kFileChainPeriod);
    if (period < 2) return Fail(kErrChainPeriod);
    const std::int32_t key = ValueWord(r.index);
    const std::int32_t value = ValueWord(r.index + static_cast<std::uint32_t>(r.words) - 1);
    // The sign tells a single value from a list position, so 0 and negative values cannot be
    // stored.
    if (value < 1) return Fail(kErrDataSetValue);
    std::int32_t root = 0;
    if (!KeyRoot(unit, &root)) return -1;
    std::int32_t pointer = 0;
    const int status =
        root == 0 ? kIoKeyAbsent
                  : BTreeLookup(unit, &key, -1, static_cast<std::uint32_t>(root), &pointer);
    bool written = false;
    if (status == kIoKeyAbsent) {
        // The insertion is given the header word of the root, not the root itself, since there may
        // be no tree yet.
        const int error = BTreeInsertKey(unit, &key, -1, -value, kKeyRootWord);
        if (error != 0) return Abandon(file, unit, error);
        written = true;
    } else if (status == 0 && SingleValue(pointer)) {
        written = ListStart(unit, key, static_cast<std::uint32_t>(root), period, -pointer, value);
    } else if (status == 0 && ListInUnit(unit, pointer)) {
        written = ListAppend(unit, static_cast<std::uint32_t>(pointer), period, value);
    } else {
        RtSetIoStatusIfClear(status == 0 ? kIoDamaged : status);
        return Abandon(file, unit, kErrKeyNotFound);
    }
    if (!written) return Abandon(file, unit, kErrRecordWrite);
    // Settle has already closed the unit when it fails, so only the error is left to raise.
    return Settle(file, unit) ? 0 : Fail(kErrRecordWrite);
}

// SELECT of a key: the cursor stands before its first value.
void SelectKey(std::uint32_t file, int unit, double v) {
    RecordData r;
    if (!RecordOf(file, &r)) return;
    const std::int32_t period = Def(file, symw::kFileChainPeriod);
    if (period < 2) return static_cast<void>(Fail(kErrChainPeriod));
    // The operand is rounded to a whole number and held to the 32-bit range before the conversion,
    // which is undefined for a double outside it.
    const auto key =
        static_cast<std::int32_t>(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
    // The key is kept and the cursor emptied before the lookup, so that a key that is not found
    // leaves no position from an earlier SELECT.
    SetDef(file, symw::kFileKey, key);
    const std::uint32_t c =
        Cursor(file, filekind::kInverted, r.index + static_cast<std::uint32_t>(r.words) - 1);
    SetSymWord(c, cursorw::kPeriod, period);
    SetSymWord(c, cursorw::kPosition, 0);
    SetSymWord(c, cursorw::kLimit, 0);
    SetSymWord(c, cursorw::kRecordsRead, 0);
    std::int32_t root = 0;
    if (!KeyRoot(unit, &root)) return;
    std::int32_t pointer = 0;
    const int status =
        root == 0 ? kIoNoRoot
                  : BTreeLookup(unit, &key, -1, static_cast<std::uint32_t>(root), &pointer);
    if (status != 0) return static_cast<void>(FailWithStatus(kErrKeyNotFound, status));
    // A list holds two values at least, each a word of the unit.
    std::int32_t count = 1;
    if ((pointer <= 0 && !SingleValue(pointer)) || (pointer > 0 && !ListInUnit(unit, pointer)) ||
        (pointer > 0 && (UnitReadWords(unit, &count, 1, static_cast<std::uint32_t>(pointer)) != 0 ||
                         count < 2 || count > UnitWordLength(unit))))
        return static_cast<void>(FailWithStatus(kErrKeyNotFound, kIoDamaged));
    // For a list the cursor starts at its first block, just past the two head words. For a single
    // value it takes the negated value itself as the position, with a limit of 1.
    SetSymWord(c, cursorw::kPosition, pointer > 0 ? pointer + kListHead : pointer);
    SetSymWord(c, cursorw::kLimit, count);
}

// ---- Random records ----

int AppendRandom(std::uint32_t file, int unit) {
    RecordData r;
    std::int32_t length = 0;
    if (!RecordOf(file, &r) || !RecordLength(file, r, &length)) return -1;
    // The write goes to the FILE's current byte position, so it replaces a record there and
    // extends the file only at the end. The position after it must still fit the 32-bit word that
    // holds it.
    const std::int64_t position = Def(file, symw::kFilePosition);
    if (position < 0 || position + length > 0x7FFFFFFF) return Fail(kErrRecordWrite);
    if (UnitSeek(unit, position, 0) < 0) return Fail(kErrRecordPosition);
    if (UnitWriteBytes(unit, RecordBytes(r), length) != length)
        return Abandon(file, unit, kErrRecordWrite);
    if (!Settle(file, unit)) return Fail(kErrRecordWrite);
    // Position and count move on only once the write is settled. With length 100 and position 300,
    // the position becomes 400 and the count at least 4; writing over an earlier record leaves a
    // larger count as it was.
    const std::int64_t next = position + length;
    SetDef(file, symw::kFilePosition, static_cast<std::int32_t>(next));
    SetDef(file, symw::kFileRecordCount,
           std::max<std::int32_t>(Def(file, symw::kFileRecordCount),
                                  static_cast<std::int32_t>(next / length)));
    return 0;
}

void SelectRecord(std::uint32_t file, int unit, double v) {
    RecordData r;
    std::int32_t length = 0;
    if (!RecordOf(file, &r) || !RecordLength(file, r, &length)) return;
    // Record n is the one whose number rounds to n + 1; below 0.5, the first.
    const double n = std::isnan(v) ? 0.0 : std::floor(std::clamp(v - 0.5, 0.0, 2147483647.0));
    // The record index counts from 0: an operand of 3 gives 2.5 and then 2, the third record, and
    // 2.5 gives 2 as well.
    const auto record = static_cast<std::int64_t>(n);
    // An index equal to the count is allowed: with 10 records, 11 selects the place just after the
    // last, where a WRITE adds a record, and 12 is an error.
    if (record > Def(file, symw::kFileRecordCount))
        return static_cast<void>(Fail(kErrRecordBeyond));
    const std::int64_t position = record * length;
    if (position > 0x7FFFFFFF || UnitSeek(unit, position, 0) < 0)
        return static_cast<void>(Fail(kErrRecordPosition));
    // This is the number of records before the position; a READ then raises it to the number of
    // the record it read.
    SetDef(file, symw::kFileRecordNumber, static_cast<std::int32_t>(record));
    SetDef(file, symw::kFilePosition, static_cast<std::int32_t>(position));
}

void ReadRandom(std::uint32_t file) {
    RecordData r;
    std::int32_t length = 0;
    if (!RecordOf(file, &r) || !RecordLength(file, r, &length)) return;
    const std::int32_t position = Def(file, symw::kFilePosition);
    // The cursor is built anew from the FILE's words for each READ, so those words, not the
    // cursor, decide which record comes next. Only the new position is taken back from it.
    const std::uint32_t c = Cursor(file, filekind::kRandom, r.index);
    SetSymWord(c, cursorw::kRecordSize, length);
    SetSymWord(c, cursorw::kPosition, position);
    SetSymWord(c, cursorw::kLimit, Def(file, symw::kFileRecordCount));
    SetSymWord(c, cursorw::kRecordsRead, position / length);
    if (UnitCursorNext(c) != 1)
        return static_cast<void>(FailWithStatus(kErrRecordRead, kIoNoRecord));
    SetDef(file, symw::kFilePosition, SymWord(c, cursorw::kPosition));
    // The number comes from the position before the read: with length 100, a read at 200 gives
    // record 3.
    SetDef(file, symw::kFileRecordNumber, position / length + 1);
}

void ReadKeyed(std::uint32_t file) {
    RecordData r;
    if (!RecordOf(file, &r)) return;
    // Position, period and limit stay as SELECT left them, so that each READ goes on to the key's
    // next value. Only the unit and the place the value goes to, the record's last word, are set
    // again.
    const auto c = static_cast<std::uint32_t>(Def(file, symw::kFileCursor));
    SetSymWord(c, cursorw::kValueIndex, static_cast<std::int32_t>(r.index) + r.words - 1);
    SetSymWord(c, cursorw::kUnit, FileUnitNumber(file));
    if (SymWord(c, cursorw::kKind) != filekind::kInverted || UnitCursorNext(c) != 1)
        FailWithStatus(kErrRecordRead, kIoNoRecord);
}

// ---- Text files ----

// Passes over the statement's value list, whatever error stands.
void SkipList() {
    // The error is cleared while the list is passed over and then put back, so an error raised by
    // the skipping itself is dropped.
    const int error = Rt().error;
    Rt().error = 0;
    JobValueList(kListSkip);
    Rt().error = error;
}

// The text unit of `file`; nullptr with `error`.
std::FILE* TextStream(int unit, int error) {
    if (UnitKind(unit) != kUnitText) {
        Fail(error);
        return nullptr;
    }
    std::FILE* f = Rt().units[unit].file;
    // A stream that changes between reading and writing must be positioned.
    std::fseek(f, 0, SEEK_CUR);
    return f;
}

// The output settings as they were before a line went to a text unit.
class LineToStream {
  public:
    // The settings are copied before the body changes them, and the destructor puts them back
    // however the scope ends.
    explicit LineToStream(std::FILE* f) : saved_(Rt().out) {
        OutputSettings& o = Rt().out;
        o.target = OutTarget::kStream;
        o.stream = f;
        o.echo = 0;
        o.print_mode = 2;  // the file route alone
        o.page_width = kMaxPageWidth;
        o.alignment = -1;
        o.end_line_mode = 0;
        o.collect = nullptr;
    }
    ~LineToStream() { Rt().out = saved_; }
    LineToStream(const LineToStream&) = delete;
    LineToStream& operator=(const LineToStream&) = delete;

  private:
    OutputSettings saved_;
};

void WriteLine(int unit) {
    Runtime& rt = Rt();
    std::FILE* f = TextStream(unit, kErrNotOpenForWriting);
    // The list must still be passed over, or the statement pointer would not reach the statement's
    // end.
    if (f == nullptr) return SkipList();
    {
        // The inner scope ends before the flush, so that the caller's output settings are back
        // when a write error is raised.
        const LineToStream to(f);
        rt.line_length = 0;
        JobValueList(kListFreeForm);
        if (rt.error == 0) OutEmitLine();
    }
    rt.line_length = 0;
    // The line is flushed at once, so that a full disk, say, is reported by this WRITE and not by
    // a later one.
    if (rt.error == 0 && (std::fflush(f) != 0 || std::ferror(f)))
        FailWithStatus(kErrRecordWrite, kIoFailed);
}

void ReadLine(int unit) {
    std::FILE* f = TextStream(unit, kErrNotOpenForReading);
    if (f == nullptr) return SkipList();
    char line[kLineBytes + 1];
    // The end of the file and a failed read both give no line; the stream's error flag tells them
    // apart in the status.
    if (FileGetLine(f, line, sizeof line) == nullptr) {
        SkipList();
        return static_cast<void>(
            FailWithStatus(kErrRecordRead, std::ferror(f) ? kIoFailed : kIoNoRecord));
    }
    // The line's end is taken off, both characters where it ends in CR and LF, and an empty line
    // goes on with length 0.
    int n = static_cast<int>(strnlen(line, kLineBytes));
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        --n;
    DecodeText(line, n);
}

// Lines of a text unit (or records of a RANDOM one) counted on opening,
// the unit then at its start.
void CountRecords(std::uint32_t file, int unit, std::int32_t kind) {
    std::int64_t count = 0;
    if (kind == filekind::kText) {
        std::FILE* f = Rt().units[unit].file;
        char line[kLineBytes + 1];
        while (FileGetLine(f, line, sizeof line) != nullptr)
            ++count;
        if (std::ferror(f)) return static_cast<void>(Fail(kErrDataSetCount));
    } else {
        const std::int32_t length = Def(file, symw::kFileRecordLength);
        const std::int64_t end = UnitSeek(unit, 0, 2);
        if (end < 0) return static_cast<void>(Fail(kErrDataSetCount));
        // A partial record at the end is not counted: 1050 bytes with length 100 make 10 records.
        // A length below 1 counts none instead of dividing by it.
        count = length > 0 ? end / length : 0;
    }
    if (UnitSeek(unit, 0, 0) < 0) return static_cast<void>(Fail(kErrDataSetRewind));
    SetDef(file, symw::kFileRecordCount,
           static_cast<std::int32_t>(std::min<std::int64_t>(count, 0x7FFFFFFF)));
}

// ---- The statement ----

// The text operand at `at` into the line buffer, as the opener takes it;
// the code index after it.
std::uint32_t NameToLine(std::uint32_t at) {
    Runtime& rt = Rt();
    const std::int32_t n = CodeWord(at);
    // A negative word is not a text operand; the code index is given back unmoved, and the caller
    // stops on the error.
    if (n < 0) return RtSetError(kErrNotText), at;
    rt.line_length = 0;
    rt.read_limit = 0;
    OpndAppendText(at);
    // The read limit stands one past the text: 9 means 8 characters. A limit of 0 is held to
    // length 0.
    rt.line_length = std::clamp(rt.read_limit - 1, 0, kLineBytes);
    rt.line[rt.line_length] = 0;
    return at + static_cast<std::uint32_t>(TextOperandWords(n));
}

// The open unit of `file` for an operation; 0 with `error` when it has none.
int OpenUnit(std::uint32_t file, int error) {
    const std::int32_t unit = FileUnitNumber(file);
    // Unit 0 means that the FILE was never opened or has been closed, so it is refused together
    // with numbers out of range.
    if (unit < 1 || unit > kLastBlockUnit || UnitKind(unit) == kUnitClosed) {
        Fail(error);
        return 0;
    }
    return unit;
}

void Clear(std::uint32_t file) {
    const std::int32_t unit = FileUnitNumber(file);
    // A FILE without a unit has nothing to close, and clearing it is no error.
    if (unit == 0) return;
    if (unit >= 1 && unit <= kMaxUnit && UnitKind(unit) != kUnitClosed && UnitClose(unit) != 0)
        Fail(kErrUnitClose);
    // The words are cleared even after a failed close, so that the FILE does not stay tied to that
    // unit.
    SetDef(file, symw::kFileUnit, 0);
    SetDef(file, symw::kFileOpen, 0);
}

}  // namespace datasets

int UnitOpenBlockFile(const char* name, int unit, int mode, std::int32_t* header) {
    using namespace datasets;
    if (unit < 1 || unit > kLastBlockUnit) return Fail(kErrUnitNumber);
    // Mode 0 opens an existing file and fails without one; a negative mode tries that first and
    // creates the file if it cannot be opened; 1 and above create it at once. The header array
    // must hold kBlockHeaderWords words and receives the header that was read or newly written.
    if (mode < 1) {
        if (UnitOpenBlock(unit, name) == 0) {
            if (UnitReadWords(unit, header, kBlockHeaderWords, 0) != 0) {
                (void)UnitClose(unit);
                return Fail(kErrHeaderRead);
            }
            return 0;
        }
        if (mode == 0) return Fail(kErrDataSetOpen);
    }
    if (UnitCreateBlock(unit, name) != 0) return Fail(kErrDataSetCreate);
    std::fill(header, header + kBlockHeaderWords, 0);
    header[0] = kBlockHeaderFormat;
    if (UnitWriteWords(unit, header, kBlockHeaderWords, 0) != 0) return Fail(kErrHeaderWrite);
    return 0;
}

void JobOpenDefinedFile(int mode, std::uint32_t file) {
    using namespace datasets;
    Runtime& rt = Rt();
    // The name is copied out first, so that the steps below do not depend on the line buffer
    // staying as it is.
    const std::string name(rt.line,
                           static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    if (file < 10) return RtSetError(kErrBadAddress);
    const std::int32_t kind = Def(file, symw::kFileKind);
    const int unit = UnitOfFile(file);
    if (rt.error != 0) return;
    if (unit < 1 || unit > kLastBlockUnit) return RtSetError(kErrUnitNumber);
    // For the other kinds a mode above 1 is taken as 0, an existing file.
    if (kind != filekind::kBlock && mode > 1) mode = 0;
    const char* path = CompilerCalls.LangResolveFileName(name.c_str());
    if (path == nullptr) return RtSetError(mode == 1 ? kErrDataSetCreate : kErrDataSetOpen);
    if (UnitKind(unit) != kUnitClosed && UnitClose(unit) != 0) return RtSetError(kErrUnitClose);
    // The FILE counts as closed until the last steps below, so a failed opening does not leave it
    // marked open.
    SetDef(file, symw::kFileOpen, 0);
    std::int32_t header[kBlockHeaderWords] = {};
    bool copy_header = false;
    switch (kind) {
        case filekind::kRandom:
        case filekind::kText: {
            const bool text = kind == filekind::kText;
            if (mode != 0) {
                if ((text ? UnitCreateText(unit, name.c_str()) : UnitCreateBlock(unit, path)) != 0)
                    return RtSetError(kErrDataSetCreate);
                SetDef(file, symw::kFileRecordCount, 0);
            } else {
                if ((text ? UnitOpenExistingText(unit, name.c_str()) : UnitOpenBlock(unit, path)) !=
                    0)
                    return RtSetError(kErrDataSetOpen);
                CountRecords(file, unit, kind);
                if (rt.error != 0) return;
            }
            break;
        }
        case filekind::kArrayDb: {
            // The request holds for one opening: it is taken and cleared before the call, so it
            // does not carry over to the next file even if this one fails.
            const bool read_only = rt.unit_read_only_once;
            rt.unit_read_only_once = false;
            const int r = mode == 1 ? AdbCreate(unit, path)
                                    : AdbOpen(unit, path, read_only ? kReadOnlyOnce : 0);
            if (r != kAdbOk) return RtSetError(kErrDataSetOpen);
            rt.units[unit].kind = kUnitArrayDb;  // its handle number is the unit's
            break;
        }
        case filekind::kEngineTable:
            // No engine host serves tables here.
            return RtSetError(kErrDataSetOpen);
        default:
            // Mode 2 and above: an existing store, as mode 0 opens it.
            if (UnitOpenBlockFile(path, unit, std::min(mode, 1), header) != 0) return;
            copy_header = true;
            break;
    }
    if (copy_header)
        for (int i = 0; i < 3; ++i)
            SetDef(file, symw::kFileKey + i, header[kHeaderCopied + i]);
    // A FILE may be opened without a cursor; the record operations are what demand one. An
    // existing cursor is emptied, so that no position in the file opened before survives.
    if (Def(file, symw::kFileCursor) >= 10) {
        const std::uint32_t c = Cursor(file, kind, 0);
        for (int w = cursorw::kPosition; w < cursorw::kWords; ++w)
            SetSymWord(c, w, 0);
        SetSymWord(c, cursorw::kPeriod, Def(file, symw::kFileChainPeriod));
    }
    SetDef(file, symw::kFileOpen, 1);
    SetDef(file, symw::kFileRecordNumber, 0);
    // Record operations start at the first record: after opening an existing RANDOM file, a WRITE
    // without a SELECT replaces record 1.
    SetDef(file, symw::kFilePosition, 0);
}

int DataSetAppendRecord(std::uint32_t file) {
    using namespace datasets;
    const int unit = OpenUnit(file, kErrNotOpenForWriting);
    if (unit == 0) return -1;
    switch (Def(file, symw::kFileKind)) {
        case filekind::kRandom:
            return AppendRandom(file, unit);
        case filekind::kInverted:
            return AppendKeyed(file, unit);
        // Text units are written through the value list instead, and the remaining kinds have no
        // record to append here.
        default:
            return Fail(kErrNoRecordVariable);
    }
}

void JobSetOperation(int) {
    using namespace datasets;
    Runtime& rt = Rt();
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    // The word after the statement's own is the FILE symbol, then comes the operation, and its
    // operands start at the fourth word.
    const std::int32_t word = CodeWord(at + 1);
    const std::int32_t op = CodeWord(at + 2);
    // CLEAR has no words after its operation, so the statement ends here for it; the other
    // operations move the pointer on.
    rt.statement_pointer = static_cast<std::int32_t>(at + 2);
    if (rt.error != 0) return;
    if (word < 10) return RtSetError(kErrBadAddress);
    const auto file = static_cast<std::uint32_t>(word);
    const std::int32_t kind = Def(file, symw::kFileKind);
    switch (op) {
        case setop::kOpen: {
            const std::int32_t mode = CodeWord(at + 3);
            const std::uint32_t next = NameToLine(at + 4);
            // The pointer must end on the statement's last word, one before the index that follows
            // the name.
            rt.statement_pointer = static_cast<std::int32_t>(next) - 1;
            if (rt.error == 0) JobOpenDefinedFile(mode, file);
            return;
        }
        case setop::kSelect: {
            const std::uint32_t next = FetchOperandAt(at + 3);
            rt.statement_pointer = static_cast<std::int32_t>(next) - 1;
            if (rt.error != 0) return;
            const double v = AccumReal();
            const int unit = OpenUnit(file, kErrNotOpenForReading);
            if (unit == 0) return;
            if (kind == filekind::kRandom) return SelectRecord(file, unit, v);
            if (kind == filekind::kInverted) return SelectKey(file, unit, v);
            return RtSetError(kErrNoRecordVariable);
        }
        case setop::kWrite:
        case setop::kRead: {
            const bool write = op == setop::kWrite;
            // The list leaves the pointer after its 0 word; the statement
            // ends on it.
            rt.statement_pointer = static_cast<std::int32_t>(at + 2);
            // A missing unit raises its error here, but the list is still passed over below, so
            // the pointer moves on all the same.
            const int unit = OpenUnit(file, write ? kErrNotOpenForWriting : kErrNotOpenForReading);
            if (unit != 0 && kind == filekind::kText) {
                if (write)
                    WriteLine(unit);
                else
                    ReadLine(unit);
            } else {
                SkipList();
                // Outside text files the data goes through the record variable, so any item in the
                // list is an error.
                if (unit != 0 && CodeWord(at + 3) != vlist::kEnd)
                    RtSetError(kErrNoRecordVariable);
                else if (unit != 0 && write)
                    DataSetAppendRecord(file);
                else if (unit != 0 && kind == filekind::kRandom)
                    ReadRandom(file);
                else if (unit != 0 && kind == filekind::kInverted)
                    ReadKeyed(file);
                else if (unit != 0)
                    RtSetError(kErrNoRecordVariable);
            }
            // With the statement at 100 and an empty list, the end word is at 103: the list leaves
            // 104, and this steps back to 103. A pointer still at 102 was not moved and stays.
            if (rt.statement_pointer > static_cast<std::int32_t>(at + 2)) --rt.statement_pointer;
            return;
        }
        case setop::kClear:
            return Clear(file);
        default:
            return RtSetError(kErrNotAvailable);
    }
}
