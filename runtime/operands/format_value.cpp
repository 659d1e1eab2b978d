// OpndFormatValue: an operand's value written into the line buffer in a
// field, or read from a field of it.
//
// Packed format word: sign x ((column + 1) x 65536 + width x 256 +
// decimals + 1), the column from 1: a negative word left-aligns, a high part
// of 1 or less means no column, a low byte of 0 keeps the type record's
// decimals. A zero word takes the element size as the width (mode 0
// right-aligned, -2 left-aligned, -1 none) and the type record's decimals.
#include <algorithm>
#include <cstring>

#include "foundation/support/char_tables.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"

namespace {

constexpr std::int32_t kSetDecimals = 10;  // integer decimals of 10 or more: a set's index

// In Read a width of 0 lets the field run to the end of the line, and decimals doubles as a
// conversion code: for an integer, 1 is a date, 2 money and 10 or more a set's index.
struct Field {
    int column = 0;  // from 1, 0 none
    int width = 0;   // negative: left-aligned
    std::int32_t decimals = 0;
};

// For 395267, which is 6 x 65536 + 8 x 256 + 3, the result is column 5, width 8 and 2 decimals;
// -395267 gives the same with width -8. The mode counts only for a zero word, where reading (mode
// 1) gets width 0.
Field Decode(int mode, std::int32_t format, std::int32_t size, std::int32_t decimals) {
    Field f;
    f.decimals = decimals;
    if (format == 0) {
        f.width = OutFieldWidth(mode == 0 ? size : mode == -2 ? -std::int64_t{size} : 0);
        return f;
    }
    // Widened before the sign is dropped, since -2^31 has no positive 32-bit counterpart.
    const std::int64_t magnitude = format < 0 ? -static_cast<std::int64_t>(format) : format;
    const std::int64_t high = magnitude / 65536;
    if (high > 1) f.column = static_cast<int>(std::min<std::int64_t>(high - 1, kLineBytes));
    f.width = static_cast<int>(magnitude / 256 % 256);
    if (format < 0) f.width = -f.width;
    if (magnitude % 256 > 0) f.decimals = static_cast<std::int32_t>(magnitude % 256 - 1);
    return f;
}

// Without a column the value is appended. With 20 bytes in the line, column 5 and a value 4 bytes
// wide, bytes 0-3 stay, 4-7 are replaced and 8-19 come back from the saved copy.
void Write(std::uint32_t at, const Field& f) {
    Runtime& rt = Rt();
    const int before = rt.line_length;
    const int lines = rt.out.line_count;
    char saved[kLineBytes + 1];
    std::memcpy(saved, rt.line, static_cast<std::size_t>(before));
    if (f.column > 0) {
        const int c = std::min(f.column - 1, kLineBytes);
        if (rt.line_length < c)
            std::memset(rt.line + rt.line_length, ' ',
                        static_cast<std::size_t>(c - rt.line_length));
        // A shorter line has been padded up to the column; a longer one is cut here, so that the
        // value goes over its old text.
        rt.line_length = c;
        rt.line[c] = 0;
    }
    rt.operand_pointer = at;
    const std::int32_t type = OpndAddress(kOpndFetch);
    if (rt.error != 0) return;
    if (type == kTypeInteger && f.decimals >= kSetDecimals)
        ExecutorCalls.WriteSetElementLabel(f.decimals, rt.accum_area[0], f.width);
    else
        OutFormatTyped(type, f.width, f.decimals);
    // A changed line count means a line was emitted on the way, so the saved tail no longer
    // belongs to what the buffer holds.
    if (rt.line_length < before && rt.out.line_count == lines) {
        // What the value did not cover stays as it was.
        std::memcpy(rt.line + rt.line_length, saved + rt.line_length,
                    static_cast<std::size_t>(before - rt.line_length));
        rt.line_length = before;
        rt.line[before] = 0;
    }
}

// The value must already be in the accumulator. A pending error skips the store, so a field that
// could not be read leaves the variable as it was.
void Store(std::uint32_t at) {
    Runtime& rt = Rt();
    if (rt.error != 0) return;
    rt.operand_pointer = at;
    OpndAddress(kOpndStore);
}

// Compiles the field line[p .. end) as a literal of `kind` into the
// accumulator; a blank field gives 0 without an error.
void Compile(int p, int end, std::int32_t kind) {
    Runtime& rt = Rt();
    const int length = rt.line_length;
    const char saved = rt.line[end];
    bool token = false;
    for (int i = p; i < end; ++i)
        token = token || !IsCharBlank(rt.line[i]);
    // The cut length and the NUL end the line at the field: of 12345678 read with width 4, only
    // 1234 is left to compile.
    rt.line_length = end;
    rt.line[end] = 0;
    rt.scan_position = p;
    const std::uint32_t emit = rt.emit_index;
    CompilerCalls.CmpOperandList(kind, 0);
    std::int32_t value = 0;
    // The literal was emitted as code, so its value is the word at the old emit index; resetting
    // that index below discards the code again.
    if (rt.error == 0) AreaGet(rt.code, emit, &value);
    if (rt.error != 0 && !token) rt.error = 0;
    rt.accum_area[0] = rt.error == 0 ? value : 0;
    rt.emit_index = emit;
    rt.line[end] = saved;
    rt.line_length = length;
}

// Text and set labels are handled before the repeat check, so they neither use nor consume a
// pending "n*value"; dates, money and plain numbers do.
void Read(std::uint32_t at, const Field& f, std::int32_t type) {
    Runtime& rt = Rt();
    const int length = std::clamp(rt.line_length, 0, kLineBytes);
    if (f.column > 0) rt.scan_position = f.column - 1;
    int p = std::clamp(rt.scan_position, 0, length);
    const int width = f.width < 0 ? -f.width : f.width;
    const int end = width > 0 ? std::min(p + width, length) : length;

    if (type > 0) {
        std::uint8_t bytes[kAccumWords * 4] = {};
        // For text, trailing blanks are dropped in any case, leading ones only when decimals is
        // above 0; 2 also turns the text to upper case.
        if (f.decimals > 0)
            while (p < end && IsCharBlank(rt.line[p]))
                ++p;
        int e = end;
        while (e > p && IsCharBlank(rt.line[e - 1]))
            --e;
        const int n = std::min({e - p, type, kAccumWords * 4});
        for (int i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(f.decimals == 2 ? CharToUpper(rt.line[p + i])
                                                                 : rt.line[p + i]);
        // Every accumulator word is set from the zero-filled buffer, so a short text ends in NULs
        // and not in remains of an earlier value.
        for (int i = 0; i < kAccumWords; ++i)
            rt.accum_area[i] = le::GetS32(bytes + 4 * i);
        // Without a width only the bytes taken are used up: ABCDEFGH read into a 4-byte text
        // leaves the scan at E.
        rt.scan_position = width > 0 ? end : p + std::max(n, 0);
        Store(at);
        return;
    }
    if (type == kTypeInteger && f.decimals >= kSetDecimals) {
        rt.scan_position = p;
        int position = CompilerCalls.CmpSetElementIndex(static_cast<std::uint32_t>(f.decimals), 0);
        // A label that fails to resolve is no error here; position 0 is stored instead.
        if (rt.error != 0) {
            rt.error = 0;
            position = 0;
        }
        rt.accum_area[0] = position;
        if (width > 0) rt.scan_position = end;
        Store(at);
        return;
    }
    if (rt.repeat_count > 0) {
        --rt.repeat_count;
        rt.accum_area[0] = rt.repeat_value[0];
        rt.accum_area[1] = rt.repeat_value[1];
        Store(at);
        return;
    }
    int repeat = 0;
    if (width == 0) {
        // "n*value": the next value is used n times.
        int q = p;
        while (q < end && IsCharBlank(rt.line[q]))
            ++q;
        int r = 0, digits = 0;
        // The bound keeps r at 999999 or less, so it cannot overflow. A longer number stops the
        // loop at a digit, not at "*", and is read as a plain value.
        while (q < end && IsCharDigit(rt.line[q]) && r < 100000) {
            r = r * 10 + CharValue(rt.line[q++]);
            ++digits;
        }
        if (digits > 0 && q < end && rt.line[q] == '*') {
            repeat = r;
            p = q + 1;
        }
    }
    const bool money = type == kTypeMoney || (type == kTypeInteger && f.decimals == 2);
    const bool date = type == kTypeDate || (type == kTypeInteger && f.decimals == 1);
    if (date) {
        rt.accum_area[0] = TextToDate(rt.line + p, end - p);
        rt.scan_position = end;
    } else if (money) {
        Compile(p, end, kTypeSingle);
        OpndConvertAccum(kTypeSingle, kTypeDouble);
        OpndConvertAccum(kTypeDouble, kTypeMoney);
    } else {
        Compile(p, end, type);
    }
    if (width > 0) rt.scan_position = end;
    // "3*12" stores 12 now and leaves a count of 2 for the next two reads; "0*" and "1*" act as a
    // single value. Both words are kept so that a two-word value repeats whole.
    if (repeat > 1 && rt.error == 0) {
        rt.repeat_count = repeat - 1;
        rt.repeat_value[0] = rt.accum_area[0];
        rt.repeat_value[1] = rt.accum_area[1];
    }
    Store(at);
}

}  // namespace

// Mode 1 reads, 0 to -2 write, and any other mode returns without an error.
void OpndFormatValue(int mode, std::uint32_t at, std::int32_t format) {
    if (mode != 1 && (mode > 0 || mode < -2)) return;
    std::int32_t type, size, decimals;
    if (!OpndTypeSize(at, &type, &size, &decimals)) {
        RtSetError(kErrNoData);
        return;
    }
    const Field f = Decode(mode, format, size, decimals);
    if (mode == 1)
        Read(at, f, type);
    else
        Write(at, f);
}
