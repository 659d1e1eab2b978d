/*
 * Builds a byte record inside the code buffer, which holds 32-bit words, so each byte access
 * splits its offset into a word index and a shift. Begin fixes the record word and the end offset
 * that the other functions share; emits write at that end and advance it, while patches change
 * bytes in place. Whenever the end moves, the emit index is recomputed from it, so word-level code
 * continues behind the record.
 */
#include "compiler/expr/byte_code.h"

#include "compiler/core/compile_state.h"
#include "runtime/core/runtime_state.h"
#include "runtime/vm/opcodes.h"

namespace {

ByteCodeState& Rec() {
    return Cs().record;
}

// The code index of the word holding byte `offset` of the record.
std::uint64_t WordOf(std::uint32_t offset) {
    // Widened before the addition, so the sum cannot wrap before it is compared with the capacity.
    return static_cast<std::uint64_t>(Rec().record_word) + offset / 4;
}

void SyncEmitIndex() {
    const ByteCodeState& r = Rec();
    // Rounds up to whole words: end offset 8 gives record word + 2, offset 9 gives + 3.
    Rt().emit_index = r.record_word + (r.offset - 1) / 4 + 1;
}

}  // namespace

void CmpBeginByteCode() {
    Runtime& rt = Rt();
    Rec().record_word = rt.emit_index == 0 ? 0 : rt.emit_index - 1;
    Rec().offset = kRecordFirstByte;
    // The operands of a new record hold nothing on the interpreter's stack.
    ExprState& x = Cs().expr;
    x.held_bytes = 0;
    x.nesting = 0;
    x.dummies = 0;
}

bool CmpReserveBytes(std::uint32_t n) {
    if (n == 0) return true;
    // Word indexes rise with the offset, so testing the last byte covers all n.
    if (WordOf(Rec().offset + n - 1) >= Rt().code.capacity) {
        RtSetError(kErrCodeRegionFull);
        return false;
    }
    return true;
}

std::uint8_t CmpRecordByte(std::uint32_t offset) {
    std::int32_t w = 0;
    if (WordOf(offset) >= Rt().code.capacity || !AreaGet(Rt().code, WordOf(offset), &w)) return 0;
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * (offset % 4)));
}

void CmpSetRecordByte(std::uint32_t offset, std::uint8_t b) {
    Runtime& rt = Rt();
    std::int32_t w = 0;
    if (WordOf(offset) >= rt.code.capacity || !AreaGet(rt.code, WordOf(offset), &w)) return;
    // Lowest byte first: offset 6 is bits 16-23 of the word after the record word.
    const unsigned shift = 8 * (offset % 4);
    std::uint32_t u = static_cast<std::uint32_t>(w);
    u = (u & ~(0xFFu << shift)) | static_cast<std::uint32_t>(b) << shift;
    AreaPut(rt.code, WordOf(offset), static_cast<std::int32_t>(u));
}

std::uint32_t CmpRecordWord(std::uint32_t offset) {
    std::uint32_t w = 0;
    for (unsigned i = 0; i < 4; ++i)
        w |= static_cast<std::uint32_t>(CmpRecordByte(offset + i)) << (8 * i);
    return w;
}

void CmpPatchWord(std::uint32_t offset, std::uint32_t w) {
    for (unsigned i = 0; i < 4; ++i)
        CmpSetRecordByte(offset + i, static_cast<std::uint8_t>(w >> (8 * i)));
}

void CmpEmitByte(std::uint8_t b) {
    if (!CmpReserveBytes(1)) return;
    CmpSetRecordByte(Rec().offset, b);
    ++Rec().offset;
    SyncEmitIndex();
}

std::uint32_t CmpEmitWordAt(std::uint32_t w) {
    // Reserving all four bytes first prevents a partly written word; 0 is free to mean failure
    // because offsets start at 4.
    if (!CmpReserveBytes(4)) return 0;
    const std::uint32_t at = Rec().offset;
    CmpPatchWord(at, w);
    Rec().offset += 4;
    SyncEmitIndex();
    return at;
}

void CmpEmitWord(std::uint32_t w) {
    CmpEmitWordAt(w);
}

void CmpEmitCounted(std::span<const std::uint8_t> bytes) {
    // Longer input is cut to 255 bytes, the most the count byte can hold.
    const std::uint32_t n = bytes.size() > 255 ? 255 : static_cast<std::uint32_t>(bytes.size());
    if (!CmpReserveBytes(n + 1)) return;
    CmpEmitByte(static_cast<std::uint8_t>(n));
    for (std::uint32_t i = 0; i < n; ++i)
        CmpEmitByte(bytes[i]);
}

void CmpTruncateRecord(std::uint32_t offset) {
    if (offset < kRecordFirstByte) offset = kRecordFirstByte;
    // Only shortens; an offset past the end is ignored.
    if (offset > Rec().offset) return;
    Rec().offset = offset;
    SyncEmitIndex();
}

bool CmpInsertBytes(std::uint32_t offset, std::uint32_t n) {
    ByteCodeState& r = Rec();
    if (offset > r.offset || !CmpReserveBytes(n)) return false;
    // Copies from the end downwards so overlapping bytes are read before being overwritten.
    // Offsets noted earlier at or past the gap are then n too low.
    for (std::uint32_t i = r.offset; i > offset; --i)
        CmpSetRecordByte(i - 1 + n, CmpRecordByte(i - 1));
    r.offset += n;
    SyncEmitIndex();
    return true;
}

void CmpEndByteCode() {
    CmpEmitByte(kOpEnd);
}
