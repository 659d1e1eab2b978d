/*
 * Reads, writes, opens and closes the numbered units in the runtime's table and steps record
 * cursors over them. Word transfers convert between host integers and little-endian bytes at an
 * explicit word position, while byte transfers continue from the stream's current position, which
 * word transfers also move. Most operations clear the I/O status first, because the failure helper
 * sets status 1 only when none is pending. Cursor state lives in symbol words, so each step
 * reloads it, delivers at most one record and stores the progress back.
 */
#include "runtime/files/file_units.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "host/base/byte_order.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/array_db.h"

namespace {

constexpr int kChunkWords = 1024;
constexpr int kFillChunkWords = 4000;
constexpr int kReadOnlyMode = 4;
constexpr std::uint32_t kUnitStreamEntry = 4;  // a store's first object

// Shared by all runtimes, not part of the unit table; kind-4 cursors fail while it is null.
UnitRecordHook g_record_hook = nullptr;

FileUnit* UnitOf(Runtime& rt, int n) {
    return n >= 1 && n <= kMaxUnit ? &rt.units[n] : nullptr;
}

// The stream of block unit n; nullptr with status 23 for any other unit.
IfsStream* BlockStream(int n) {
    FileUnit* u = UnitOf(Rt(), n);
    if (!u || u->kind != kUnitBlock) {
        Rt().io_status = kIoNotBlockFile;
        return nullptr;
    }
    return u->stream;
}

// Keeps a more specific status that is already set, so a caller that wants status 1 must have
// cleared the word beforehand.
int Failed() {
    RtSetIoStatusIfClear(kIoFailed);
    return -1;
}

// Closes whatever unit n of `rt` holds; 0 or -1 (the file or store failed).
int CloseUnit(Runtime& rt, int n) {
    FileUnit& u = rt.units[n];
    // An array database is closed through its own routine before the unit is released. The release
    // runs even when that routine failed, and a failure of either gives -1.
    const int rc = u.kind == kUnitArrayDb ? AdbCloseIn(rt, n) : 0;
    return FileUnitRelease(u) != 0 ? -1 : rc;
}

// A full byte count alone does not count as a successful write; the store's error must also be 0.
bool SoundStream(IfsStream* st) {
    return IfsStoreError(st->store) == 0;
}

}  // namespace

int UnitClose(int n) {
    FileUnit* u = UnitOf(Rt(), n);
    Rt().io_status = 0;
    if (!u || u->kind == kUnitClosed) {
        Rt().io_status = kIoNotBlockFile;
        return 0;
    }
    return CloseUnit(Rt(), n) == 0 ? 0 : Failed();
}

void UnitCloseAllOf(Runtime& rt) {
    for (int n = 1; n <= kMaxUnit; ++n)
        CloseUnit(rt, n);
}

void UnitCloseAll() {
    UnitCloseAllOf(Rt());
}

int UnitCreateBlock(int n, const char* name) {
    FileUnit* u = UnitOf(Rt(), n);
    Rt().io_status = 0;
    if (!u) return Failed();
    // The result is ignored, so a failure while closing the previous file does not stop the new
    // one from being created. From here on, every failing return leaves unit n closed.
    CloseUnit(Rt(), n);
    if (!Rt().store_config) return Failed();
    IfsStore* store = IfsCreate(name, Rt().store_config, 0);
    if (!store) return Failed();
    IfsStream* st = IfsStreamCreate(store);
    if (!st) {
        // The create fails; the new file holds nothing.
        (void)IfsClose(store, nullptr);
        return Failed();
    }
    *u = FileUnit{kUnitBlock, nullptr, store, st, true, {}};
    return 0;
}

int UnitOpenBlock(int n, const char* name) {
    FileUnit* u = UnitOf(Rt(), n);
    // The one-shot flag is taken and cleared before any check, so an open that fails uses it up
    // too and cannot make a later open read-only.
    const bool read_only = Rt().unit_read_only_once;
    Rt().unit_read_only_once = false;
    Rt().io_status = 0;
    if (!u) return Failed();
    CloseUnit(Rt(), n);
    if (!Rt().store_config) return Failed();
    IfsStore* store = IfsOpen(name, Rt().store_config, read_only ? kReadOnlyMode : 0);
    if (!store) return Failed();
    IfsStream* st = IfsStreamOpen(store, kUnitStreamEntry);
    if (!st) {
        // The open fails; nothing was written.
        (void)IfsClose(store, nullptr);
        return Failed();
    }
    *u = FileUnit{kUnitBlock, nullptr, store, st, true, {}};
    return 0;
}

int UnitAttachStream(int n, IfsStream* stream) {
    FileUnit* u = UnitOf(Rt(), n);
    Rt().io_status = 0;
    // Tested before the close, so a null stream leaves whatever unit n holds untouched.
    if (!u || !stream) return Failed();
    CloseUnit(Rt(), n);
    *u = FileUnit{kUnitBlock, nullptr, nullptr, stream, false, {}};
    return 0;
}

int UnitKind(int n) {
    FileUnit* u = UnitOf(Rt(), n);
    return u ? u->kind : kUnitClosed;
}

int UnitReadWords(int n, std::int32_t* words, int count, std::uint32_t position) {
    Rt().io_status = 0;
    IfsStream* st = BlockStream(n);
    if (!st) return -1;
    if (count < 0) return Failed();
    // Widened to 64 bits before multiplying: word position 0x40000000 is byte 4294967296, which
    // would wrap to 0 in 32 bits.
    if (IfsStreamSeek(st, 0, static_cast<std::int64_t>(position) * 4, 0) < 0) return Failed();
    std::uint8_t bytes[kChunkWords * 4];
    // Goes through a fixed stack buffer: 2500 words take passes of 1024, 1024 and 452. A short
    // read fails the call, but words from earlier passes have already been stored in the caller's
    // array.
    while (count > 0) {
        const int k = std::min(count, kChunkWords);
        if (IfsStreamRead(st, bytes, k * 4) != k * 4) return Failed();
        for (int i = 0; i < k; ++i)
            words[i] = le::GetS32(bytes + 4 * i);
        words += k;
        count -= k;
    }
    return 0;
}

int UnitWriteWords(int n, const std::int32_t* words, int count, std::uint32_t position) {
    Rt().io_status = 0;
    IfsStream* st = BlockStream(n);
    if (!st) return -1;
    if (count < 0) return Failed();
    if (IfsStreamSeek(st, 0, static_cast<std::int64_t>(position) * 4, 1) < 0) return Failed();
    std::uint8_t bytes[kChunkWords * 4];
    while (count > 0) {
        const int k = std::min(count, kChunkWords);
        for (int i = 0; i < k; ++i)
            le::Put32(bytes + 4 * i, static_cast<std::uint32_t>(words[i]));
        if (IfsStreamWrite(st, bytes, k * 4) != k * 4) return Failed();
        words += k;
        count -= k;
    }
    return SoundStream(st) ? 0 : Failed();
}

int UnitAppendWords(int n, const std::int32_t* words, int count, std::uint32_t* position) {
    *position = 0;
    Rt().io_status = 0;
    IfsStream* st = BlockStream(n);
    if (!st) return -1;
    // A unit whose bytes end inside a word continues at the next whole word.
    const std::int64_t end = IfsStreamLength(st);
    // An end at byte 10 gives word 3, and an end at byte 8 gives word 2. A result that does not
    // fit the 32-bit position is refused before anything is written.
    const std::int64_t word = (end + 3) / 4;
    if (word > 0xFFFFFFFFll) return Failed();
    *position = static_cast<std::uint32_t>(word);
    return UnitWriteWords(n, words, count, *position);
}

std::uint32_t UnitAppendFill(int n, int count, std::int32_t value) {
    if (count < 1) {
        Rt().io_status = 0;
        return 0;
    }
    // One buffer of at most 4000 words serves every pass, so a count of 10000 appends 4000, 4000
    // and 2000 words. If a later pass fails, the words already appended stay in the unit.
    std::vector<std::int32_t> chunk(static_cast<std::size_t>(std::min(count, kFillChunkWords)),
                                    value);
    std::uint32_t first = 0;
    for (int left = count; left > 0;) {
        const int k = std::min(left, kFillChunkWords);
        std::uint32_t pos;
        if (UnitAppendWords(n, chunk.data(), k, &pos) != 0) return 0;
        // Only the first pass has left == count. An empty unit also starts at position 0, so the
        // I/O status is what tells that result from a failed write.
        if (left == count) first = pos;
        left -= k;
    }
    return first;
}

int UnitReadBytes(int n, void* data, int length) {
    Rt().io_status = 0;
    IfsStream* st = BlockStream(n);
    if (!st) return 0;
    if (length <= 0) return 0;
    // Fewer bytes than asked is not an error: the status stays 0 and the count shows where the
    // data ended.
    const int got = IfsStreamRead(st, data, length);
    if (got < 0) {
        Failed();
        return 0;
    }
    return got;
}

int UnitWriteBytes(int n, const void* data, int length) {
    Rt().io_status = 0;
    IfsStream* st = BlockStream(n);
    if (!st) return 0;
    if (length <= 0) return 0;
    if (IfsStreamWrite(st, data, length) != length || !SoundStream(st)) {
        Failed();
        return 0;
    }
    return length;
}

std::int64_t UnitSeek(int n, std::int64_t offset, int origin) {
    FileUnit* u = UnitOf(Rt(), n);
    // The status is not cleared on entry, so a pending one survives a failure here; only a
    // successful move resets it.
    if (!u || u->kind == kUnitClosed) return Failed();
    std::int64_t pos = -1;
    if (u->kind == kUnitText) {
        if (origin == 0)
            pos = std::fseek(u->file, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : -1;
        else if (origin == 2)
            pos = std::fseek(u->file, 0, SEEK_END) == 0 ? 0 : -1;
        else
            pos = 0;
        if (pos == 0) pos = std::ftell(u->file);
    } else if (origin == 0) {
        pos = IfsStreamSeek(u->stream, 0, offset, 0);
    } else if (origin == 2) {
        pos = IfsStreamSeek(u->stream, 2, 0, 0);
    } else {
        pos = IfsStreamSeek(u->stream, 1, 0, 0);
    }
    if (pos < 0) return Failed();
    Rt().io_status = 0;
    return pos;
}

std::int64_t UnitWordLength(int n) {
    FileUnit* u = UnitOf(Rt(), n);
    if (!u || u->kind != kUnitBlock) return -1;
    // Rounds down, unlike the append position: 10 bytes count as 2 whole words. The I/O status is
    // left alone, so callers set their own on -1.
    return IfsStreamLength(u->stream) / 4;
}

void InstallUnitRecordHook(UnitRecordHook hook) {
    g_record_hook = hook;
}

int UnitCursorNext(std::uint32_t c) {
    using namespace cursorw;
    // Checks the whole ten-word cursor at once, before any of its words is read.
    if (Rt().symbols.Offset(c, kWords) == 0) {
        RtSetError(kErrBadAddress);
        return -1;
    }
    const std::int32_t kind = SymWord(c, kKind);
    const std::int32_t limit = SymWord(c, kLimit);
    const std::int32_t done = SymWord(c, kRecordsRead);
    const std::int32_t unit = SymWord(c, kUnit);
    const std::int32_t target = SymWord(c, kValueIndex);
    Rt().io_status = 0;
    // A negative count would give the chain arithmetic below a negative remainder, hence a wrong
    // word offset.
    if (done < 0) return Failed();
    if (limit > 0 && done >= limit) return 0;

    if (kind == 1) {
        const std::int32_t size = SymWord(c, kRecordSize);
        const std::int32_t pos = SymWord(c, kPosition);
        if (size <= 0 || pos < 0 || target < 0) return Failed();
        // The receiving area is checked in whole words, so a 10-byte record needs 3, though only
        // its 10 bytes are written.
        const std::uint32_t words = (static_cast<std::uint32_t>(size) + 3) / 4;
        std::uint8_t* dest =
            Rt().arena.At(Rt().values.Offset(static_cast<std::uint32_t>(target), words),
                          static_cast<std::uint32_t>(size));
        if (!dest) {
            RtSetError(kErrBadAddress);
            return -1;
        }
        // Seeks on every call, since other operations on the unit may have moved its position
        // between records.
        if (UnitSeek(unit, pos, 0) < 0) return -1;
        const int got = UnitReadBytes(unit, dest, size);
        // A failed read and the end of the data can both give 0 bytes; the status tells them
        // apart. A partial last record counts as the end and does not advance the cursor, though
        // its bytes are already in the variable.
        if (Rt().io_status != 0) return -1;
        if (got < size) return 0;
        SetSymWord(c, kPosition, pos + size);
        SetSymWord(c, kRecordsRead, done + 1);
        return 1;
    }

    if (kind == 3) {
        const std::int32_t period = SymWord(c, kPeriod);
        std::int32_t pos = SymWord(c, kPosition);
        // With a period below 2 a block would hold no values, and the remainder by period - 1
        // could divide by zero.
        if (period < 2) return Failed();
        if (target < 0 || Rt().values.Offset(static_cast<std::uint32_t>(target)) == 0) {
            RtSetError(kErrBadAddress);
            return -1;
        }
        if (pos < 0) {
            // A single value held in the position word itself.
            if (done > 0) return 0;
            // A position word of -5 delivers 5. Negating in 64 bits avoids signed overflow for the
            // smallest 32-bit value.
            SetValueWord(static_cast<std::uint32_t>(target),
                         static_cast<std::int32_t>(-static_cast<std::int64_t>(pos)));
            SetSymWord(c, kRecordsRead, 1);
            return 1;
        }
        if (pos == 0) return 0;
        // Each value is a distinct word of an acyclic chain: more reads than
        // the unit has words means the links loop.
        const std::int64_t length = UnitWordLength(unit);
        if (length < 0) {
            Rt().io_status = kIoNotBlockFile;
            return -1;
        }
        if (done >= length) {
            Rt().io_status = kIoDamaged;
            return -1;
        }
        // With period 4 a block is a link and 3 values. Reads 0 to 2 take words pos + 1 to pos +
        // 3; at read 3 the remainder is 0 again, so the link at pos is followed first and the
        // value comes from the new block's pos + 1.
        const std::int32_t in_block = done % (period - 1);
        std::int32_t word;
        if (done > 0 && in_block == 0) {
            if (UnitReadWords(unit, &word, 1, static_cast<std::uint32_t>(pos)) != 0) return -1;
            // A link of 0 or less ends the chain. The position and count stay as they were, so
            // calling again gives the same answer.
            if (word <= 0) return 0;
            pos = word;
            SetSymWord(c, kPosition, pos);
        }
        const std::int64_t at = static_cast<std::int64_t>(pos) + 1 + in_block;
        if (at > 0xFFFFFFFFll) {
            Rt().io_status = kIoDamaged;
            return -1;
        }
        if (UnitReadWords(unit, &word, 1, static_cast<std::uint32_t>(at)) != 0) return -1;
        SetValueWord(static_cast<std::uint32_t>(target), word);
        SetSymWord(c, kRecordsRead, done + 1);
        return 1;
    }

    if (kind == 4) {
        if (!g_record_hook) return Failed();
        const int status = g_record_hook(SymWord(c, kHookArgument));
        Rt().io_status = status;
        // Any nonzero hook status ends the records with 0 rather than -1 and stays in the I/O
        // status for the caller to examine.
        if (status != 0) return 0;
        SetSymWord(c, kRecordsRead, done + 1);
        return 1;
    }
    return Failed();
}
