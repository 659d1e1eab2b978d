// OpndAddress and its conversions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/operands/operand.h"
#include "runtime/operands/operand_ref.h"
#include "runtime/output/number_format.h"
#include "runtime/output/output.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace {

// Words from -1 to -9 and positive words cannot start an extra pair, so Terms rejects them; a 0
// word closes the list.
constexpr std::int32_t kPairFirst = -10;      // extra pairs begin at or below this
// The packed word holds a symbol s below 262144 in its low part and the stride t above it. With s
// = 120 and t = 3 the word is -786552; negated, its remainder by 262144 is 120 and its quotient 3.
constexpr std::int32_t kIndexScale = 262144;  // -(s + t x 262144)
constexpr std::int32_t kPairVarScale = 32768;
constexpr std::int32_t kPairStepScale = 64;
constexpr int kSymbolHeaderSize = 5;  // symbol-table words of kind 1 cells
constexpr int kSymbolHeaderDecimals = 6;
constexpr std::int32_t kAccumBytes = kAccumWords * 4;
constexpr std::int32_t kHandlerCode = 29;

std::int32_t Code(std::uint32_t at) {
    return CodeWord(at);
}

// The value of an indexing variable at word `index` of its data in the value
// area, as a whole number; false (error 539) when it has none there.
bool IndexValue(std::int32_t variable, std::int64_t index, std::int64_t* value) {
    const std::uint32_t s = variable > 0 ? VarChainRecord(static_cast<std::uint32_t>(variable)) : 0;
    const std::int32_t address = s ? VarDataAddress(s) : 0;
    // The value is read straight from the value area without paging in, so a variable whose data
    // lies in other storage, or has no address yet, counts as having no data.
    if (s == 0 || address <= 0 || VarStorage(s) != kStorageValueArea || index < 0) {
        RtSetError(kErrIndexNoData);
        return false;
    }
    std::int32_t raw;
    if (!AreaGet(Rt().values,
                 static_cast<std::uint64_t>(address) + static_cast<std::uint64_t>(index), &raw))
        return false;
    if (VarTypeCode(s) == kTypeSingle) {
        float f;
        std::memcpy(&f, &raw, sizeof f);
        // Halves round upward: 2.5 gives 3 and -2.5 gives -2, unlike ToInteger, which rounds
        // halves away from zero. A value that is not finite becomes 0, and the clamp keeps the
        // cast in range.
        const double v = std::floor(static_cast<double>(f) + 0.5);
        *value = std::isfinite(v) ? static_cast<std::int64_t>(std::clamp(v, -2e9, 2e9)) : 0;
    } else {
        *value = raw;
    }
    return true;
}

// Reads the subscript terms from `at`; with `resolve` adds them to *offset.
// Gives the index after the closing 0 word, 0 (error 529) for a malformed
// list.
std::uint32_t Terms(std::uint32_t at, bool resolve, std::int64_t* offset) {
    Runtime& rt = Rt();
    const Odometer& o = rt.odometer;
    // CopyElements sets the count to -1 before OpndDescribe fills it, so a negative count reads no
    // subscript words; the upper bound keeps the index inside o.dim.
    const int dims = std::clamp(o.dims, 0, kMaxOdometerDims);
    for (int d = 0; d < dims; ++d, ++at) {
        const std::int32_t w = Code(at);
        // A skipped term still uses up its word, since the loop advances the code index either
        // way. That is how an unresolved parse finds the end of the list.
        if (!resolve || w == 0) continue;
        const std::int64_t element = o.dim[d].element;
        if (w > 0) {
            *offset += element * w;
        } else {
            // Widened before the negation, because the lowest 32-bit value has no positive
            // counterpart in 32 bits.
            const std::int64_t m = -static_cast<std::int64_t>(w);
            std::int64_t value;
            // A missing index value sets the error word but does not stop the walk; the check at
            // the closing word then makes the list fail.
            if (!IndexValue(static_cast<std::int32_t>(m % kIndexScale), element, &value)) continue;
            *offset += (value - 1) * (m / kIndexScale);
        }
    }
    for (;;) {
        const std::int32_t first = Code(at);
        // Once an error is set, from a code read or from an indexing variable above, a 0 word no
        // longer counts as a good end. The caller gets 0 instead of an index to go on at.
        if (rt.error != 0 && first == 0) return 0;
        if (first == 0) return at + 1;
        if (first > kPairFirst) {
            RtSetError(kErrBadAddress);
            return 0;
        }
        const std::int32_t second = Code(at + 1);
        at += 2;
        if (!resolve) continue;
        // The sign of the second word picks the kind of pair. A first word of -3932160 with a
        // second of -192 means variable 120 with stride 3; if its first value is 4, the offset
        // grows by (4 - 1) x 3 = 9 words.
        if (second < 0) {
            std::int64_t value;
            const std::int64_t s = -static_cast<std::int64_t>(first) / kPairVarScale;
            if (IndexValue(static_cast<std::int32_t>(s), 0, &value))
                *offset += (value - 1) * (-static_cast<std::int64_t>(second) / kPairStepScale);
        } else {
            // Without a member list the set counts as showing member 1, which adds nothing. With
            // member 3 shown and a stride of 12 the pair adds 24 words.
            const std::int32_t list = SetMemberList(static_cast<std::uint32_t>(-first));
            const std::int32_t shown = list > 0 ? SymWord(static_cast<std::uint32_t>(list), 1) : 1;
            *offset += (static_cast<std::int64_t>(shown) - 1) * second;
        }
    }
}

// The type, size and decimals of variable record s: its type record, or a
// single of size 8.
void VariableType(std::uint32_t s, OperandRef* r) {
    // With no type record the fields keep the OperandRef defaults, which are the single of size 8
    // with 0 decimals.
    const std::int32_t t = VarTypeRecord(s);
    if (t > 0) {
        const auto tr = static_cast<std::uint32_t>(t);
        r->type = SymWord(tr, symw::kTypeCode);
        r->size = SymWord(tr, symw::kTypeSize);
        r->decimals = SymWord(tr, symw::kTypeDecimals);
        // Code 1024 would otherwise read as a text of 1024 bytes; every later step sees a single
        // instead.
        if (r->type == 1024) r->type = kTypeSingle;
    }
}

bool ParseVariable(std::uint32_t at, bool resolve, OperandRef* r) {
    const auto symbol = static_cast<std::uint32_t>(r->kind);
    r->offset = Code(at + 1);
    // Stepping over a variable touches neither its chain nor its data, so it works for one without
    // data. The type also stays at its default, which is why OpndTypeSize looks variables up
    // itself.
    if (!resolve) {
        r->next = Terms(at + 2, false, &r->offset);
        return r->next != 0;
    }
    std::uint32_t s = VarChainRecord(symbol);
    if (s != 0 && VarDataAddress(s) == 0) {
        // Only a variable with a file link can be paged in. Without one, error 527 is set here;
        // when the paging itself fails, no error is set at this point. Either way the subscript
        // terms stay unread and next points at the first of them.
        if (VarFileLink(s) == 0 || VarDiskOp(kDiskPageIn, s) != 0) {
            if (VarFileLink(s) == 0) RtSetError(kErrNoData);
            r->next = at + 2;
            return false;
        }
    }
    // Checked again because this also catches a chain that gave no record and a page-in that left
    // the address at 0.
    if (s == 0 || VarDataAddress(s) == 0) {
        RtSetError(kErrNoData);
        r->next = at + 2;
        return false;
    }
    r->symbol = s;
    VariableType(s, r);
    r->storage = VarStorage(s);
    r->base = VarDataAddress(s);
    // Data in other storage keeps a limit of -1, which switches off the upper bound check in
    // OpndAddress.
    if (r->storage == kStorageValueArea) r->limit = r->base + VarSize(s);
    r->next = Terms(at + 2, true, &r->offset);
    return r->next != 0 && Rt().error == 0;
}

}  // namespace

bool ParseOperand(std::uint32_t at, bool resolve, OperandRef* r) {
    Runtime& rt = Rt();
    *r = OperandRef{};
    r->kind = Code(at);
    r->next = at + 1;
    // An error already pending when the call is made also ends the parse here, so callers must
    // clear the error word before they go on reading operands.
    if (rt.error != 0) return false;
    switch (r->kind) {
        case 0:
            r->in_place = true;
            r->literal = at + 1;
            r->next = at + 2;
            return true;
        case 1:
        case 2:
        case 3:
        case 8:
        case 9: {
            // Kinds 1, 2 and 3 give 0, -1 and -2: single, integer and PackedName. Kinds 8 and 9
            // give -7 and -8, which OpndConvertAccum handles as plain whole numbers.
            r->type = 1 - r->kind;
            if (r->kind == 1) {
                std::int32_t size, decimals;
                if (AreaGet(rt.symbols, kSymbolHeaderSize, &size) && size > 0) r->size = size;
                if (AreaGet(rt.symbols, kSymbolHeaderDecimals, &decimals) && decimals > 0)
                    r->decimals = decimals;
            }
            // The base stays 0, so the cell index alone is the position in the symbol table.
            r->storage = kStorageSymbolTable;
            r->offset = Code(at + 1);
            r->next = at + 2;
            return rt.error == 0;
        }
        case 4:
            r->type = Code(at + 1);
            r->base = Code(at + 2);
            r->limit = Code(at + 3);
            r->storage = kStorageValueArea;
            r->next = Terms(at + 4, resolve, &r->offset);
            return r->next != 0 && rt.error == 0;
        case 5: {
            const std::int32_t n = Code(at + 1);
            // The range is checked before the word count is worked out, so a bad length cannot
            // send next far off; it stays just after the kind word.
            if (n < 0 || n > kLineBytes * 64) {
                RtSetError(kErrBadAddress);
                return false;
            }
            r->in_place = true;
            r->type = n > 0 ? n : 1;
            r->literal = at + 2;
            // Texts fill whole words: 4 bytes take 1 word and 5 bytes take 2. An empty text still
            // takes 1.
            r->next = at + 2 + static_cast<std::uint32_t>(n > 0 ? (n - 1) / 4 + 1 : 1);
            return rt.code.Offset(at + 2, r->next - at - 2) != 0 ||
                   (RtSetError(kErrBadAddress), false);
        }
        case 6: {
            const std::int32_t d = Code(at + 1);
            r->in_place = true;
            r->type = kTypeInteger;
            r->next = at + 2;
            // This also runs when the operand is only stepped over, so the odometer must already
            // have dimension d at that point.
            if (d < 1 || d > rt.odometer.dims || d > kMaxOdometerDims) {
                RtSetError(kErrBadAddress);
                return false;
            }
            r->computed = rt.odometer.dim[d - 1].element + 1;
            return true;
        }
        case 7: {
            const std::int32_t w = Code(at + 1);
            r->in_place = true;
            r->type = kTypeInteger;
            r->next = at + 2;
            const std::int32_t record = rt.current_record;
            // The value stays 0 unless the record starts with code 29 and its word 3 is below 1.
            if (record > 0 && w >= 0 && Code(static_cast<std::uint32_t>(record)) == kHandlerCode &&
                Code(static_cast<std::uint32_t>(record) + 3) < 1)
                r->computed = Code(static_cast<std::uint32_t>(record + w + 5));
            return rt.error == 0;
        }
        default:
            if (r->kind >= 10) return ParseVariable(at, resolve, r);
            RtSetError(kErrBadAddress);
            return false;
    }
}

// The number of subscript words depends on the odometer's current dimension count, so callers set
// that first, as ReadCall does for each argument. Failure shows only in the error word, and a
// malformed term list gives 0.
std::uint32_t OpndSkip(std::uint32_t at) {
    OperandRef r;
    ParseOperand(at, false, &r);
    return r.next;
}

int OpndTypeSize(std::uint32_t at, std::int32_t* type, std::int32_t* size, std::int32_t* decimals) {
    OperandRef r;
    *type = 0;
    *size = 8;
    *decimals = 0;
    const std::int32_t kind = Code(at);
    if (kind >= 10) {
        const std::uint32_t s = VarChainRecord(static_cast<std::uint32_t>(kind));
        if (s == 0) return 0;
        r.kind = kind;
        VariableType(s, &r);
    } else if (!ParseOperand(at, false, &r)) {
        return 0;
    }
    *type = r.type;
    *size = r.size;
    *decimals = r.decimals;
    return 1;
}

std::int32_t OpndAddress(int mode) {
    Runtime& rt = Rt();
    OperandRef r;
    const bool ok = ParseOperand(rt.operand_pointer, true, &r);
    // The pointer moves even when the parse failed, to wherever the parser stopped.
    rt.operand_pointer = r.next;
    if (!ok) return r.type;
    // A text wider than the accumulator area moves through its first bytes.
    const std::int32_t moved = r.type > kAccumBytes ? kAccumBytes : r.type;
    if (mode <= kOpndStore) {
        if (r.in_place) {
            RtSetError(kErrBadAddress);
            return r.type;
        }
        // The conversion has to wait until the parse has found the target's type, and it must come
        // before the write. If it fails, nothing is stored.
        if (mode < kOpndStore) OpndConvertAccum(kTypeDouble, r.type);
        if (rt.error != 0) return r.type;
    }
    if (r.in_place) {
        if (r.kind == 0 || r.kind == 5) {
            const int words = ValueWords(moved);
            for (int i = 0; i < words; ++i)
                rt.accum_area[i] = Code(r.literal + static_cast<std::uint32_t>(i));
        } else {
            rt.accum_area[0] = r.computed;
        }
    } else {
        // The end is one past the last word moved. With base 100 and limit 106, a text of 8 bytes
        // (2 words) fits at offset 4, ending at 106, but not at offset 5.
        const std::int64_t end = r.base + r.offset + ValueWords(moved);
        if (r.offset < 0 || (r.limit >= 0 && end > r.limit)) {
            RtSetError(kErrBeyondArea);
            return r.type;
        }
        const int rc = mode <= kOpndStore ? VarWriteValues(r.storage, r.base, r.offset, moved)
                                          : VarReadValues(r.storage, r.base, r.offset, moved);
        if (rc < 0) return r.type;
    }
    if (mode <= kOpndStore) return r.type;
    if (r.type > 0 && ValueWords(moved) < kAccumWords) rt.accum_area[ValueWords(moved)] = 0;
    if (mode >= kOpndFetchReal) OpndConvertAccum(r.type, kTypeDouble);
    return r.type;
}

// ---- Conversions ----

namespace {

bool IsNumericType(std::int32_t t) {
    return t <= 0 && t != kTypeName;
}

std::int32_t ToInteger(double v) {
    v = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    // The negated comparison is also true for a NaN, which therefore gives the lowest integer
    // instead of reaching the cast.
    if (!(v >= std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (!(v <= std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// The line buffer's text from `start` into the accumulator as type n; the
// line is put back to `start` afterwards.
void TextToAccumFrom(int start, std::int32_t n) {
    Runtime& rt = Rt();
    const int length = rt.line_length;
    if (n > 0) {
        const int words = std::min(ValueWords(n), kAccumWords);
        std::uint8_t bytes[kAccumBytes] = {};
        // The copy stops at the end of the line, at the type's length or at the accumulator's
        // size, whichever comes first. The rest stays zero: "abc" taken as 8 bytes is followed by
        // five zero bytes.
        const int take = std::min({length - start, n, words * 4});
        if (take > 0) std::memcpy(bytes, rt.line + start, static_cast<std::size_t>(take));
        for (int i = 0; i < words; ++i)
            rt.accum_area[i] = le::GetS32(bytes + 4 * i);
    } else {
        const int scan = rt.scan_position;
        // The compiler writes its words at the emit index. The value is picked up from the first
        // of them and the index is then put back, so the next emitted code overwrites them.
        const std::uint32_t emit = rt.emit_index;
        rt.scan_position = start;
        CompilerCalls.CmpOperandList(n, 0);
        std::int32_t value = 0;
        if (rt.error == 0) AreaGet(rt.code, emit, &value);
        rt.accum_area[0] = rt.error == 0 ? value : 0;
        rt.emit_index = emit;
        rt.scan_position = scan;
    }
    rt.line_length = start;
    rt.line[start] = 0;
}

// Formats the accumulator as `type` at the end of the line buffer, every
// digit shown, no field and no line break; gives where it starts, -1 (error
// 526) when the line has no room for it.
int FormatForConversion(std::int32_t type) {
    Runtime& rt = Rt();
    // The text goes behind whatever the line already holds, and TextToAccumFrom cuts it off again
    // at this position, so a conversion in the middle of building a line keeps the earlier text.
    const int start = rt.line_length;
    if (type > 0 || type == kTypeName) {
        char text[kAccumBytes];
        int n;
        if (type == kTypeName) {
            n = DecodePackedName(text, static_cast<std::uint32_t>(rt.accum_area[0]));
        } else {
            // Words are laid out low byte first, matching how TextToAccumFrom reads them back, so
            // the characters keep their order on any host.
            for (int i = 0; i < kAccumWords; ++i)
                le::Put32(reinterpret_cast<std::uint8_t*>(text) + 4 * i,
                          static_cast<std::uint32_t>(rt.accum_area[i]));
            n = std::min(type, kAccumBytes);
            const void* nul = std::memchr(text, 0, static_cast<std::size_t>(n));
            if (nul) n = static_cast<int>(static_cast<const char*>(nul) - text);
        }
        if (start + n > kLineBytes) {
            RtSetError(kErrBeyondArea);
            return -1;
        }
        std::memcpy(rt.line + start, text, static_cast<std::size_t>(n));
        rt.line_length = start + n;
        rt.line[rt.line_length] = 0;
        return start;
    }
    // The length of a number is not known before it is formatted, so room for the longest one is
    // required.
    if (start + kNumberTextSize > kLineBytes) {
        RtSetError(kErrBeyondArea);
        return -1;
    }
    // The format and the blank-zero mode are shared runtime state, so both are saved and put back
    // around the neutral settings used here.
    const NumberFormat saved = rt.fmt;
    const int blank_zero = rt.out.blank_zero_mode;
    rt.fmt = NumberFormat{};
    rt.fmt.flags = fmtf::kSignificant;
    rt.out.blank_zero_mode = 0;
    OutFormatTyped(type, 0, 0);
    rt.fmt = saved;
    rt.out.blank_zero_mode = blank_zero;
    return start;
}

void ViaText(std::int32_t from, std::int32_t to) {
    const int start = FormatForConversion(from);
    if (start >= 0) TextToAccumFrom(start, to);
}

}  // namespace

void OpndTextToAccum(std::int32_t n) {
    TextToAccumFrom(0, n);
}

void OpndConvertAccum(std::int32_t from, std::int32_t to) {
    Runtime& rt = Rt();
    if (from == to) return;
    if (to == kTypeDouble) {
        const std::int32_t raw = rt.accum_area[0];
        if (from == kTypeSingle) {
            // As singles these four bit patterns are the tiniest subnormal numbers, which leaves
            // them free to mark missing values. CopyElements clears the resulting error codes so
            // that a copy goes on.
            if (raw >= 1 && raw <= 4) {
                if (rt.missing_value_option) RtSetError(raw);
                SetAccumReal(0.0);
                return;
            }
            float f;
            std::memcpy(&f, &raw, sizeof f);
            SetAccumReal(f);
        } else if (from == kTypeName || from > 0) {
            // The text is compiled as a single first, so the result has only single precision and
            // passes through the missing-value check above.
            ViaText(from, kTypeSingle);
            OpndConvertAccum(kTypeSingle, kTypeDouble);
        } else {
            SetAccumReal(from == kTypeMoney ? raw / 100.0 : static_cast<double>(raw));
        }
        return;
    }
    if (from == kTypeDouble) {
        const double v = AccumReal();
        if (to == kTypeSingle) {
            // A double beyond the single's range becomes the largest single of its sign, not an
            // infinity.
            const float f = static_cast<float>(
                std::clamp(v, -static_cast<double>(std::numeric_limits<float>::max()),
                           static_cast<double>(std::numeric_limits<float>::max())));
            std::int32_t raw;
            std::memcpy(&raw, &f, sizeof raw);
            rt.accum_area[0] = raw;
        } else if (to == kTypeName || to > 0) {
            ViaText(kTypeDouble, to);
        } else {
            rt.accum_area[0] = ToInteger(to == kTypeMoney ? v * 100.0 : v);
        }
        return;
    }
    // Numbers move between their types through the double: a date or money
    // amount as text would not read back as another number.
    if (IsNumericType(from) && IsNumericType(to)) {
        // Neither type is the double here, so each call ends in a direct branch. Money 1250
        // becomes 12.5 and then the integer 13.
        OpndConvertAccum(from, kTypeDouble);
        OpndConvertAccum(kTypeDouble, to);
        return;
    }
    ViaText(from, to);
}
