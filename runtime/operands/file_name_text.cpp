// OpndAppendText: a file name for the file statements, built in the line
// buffer from a text operand of the compiled code.
#include <algorithm>
#include <cstring>

#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace {

// The text of a literal of n bytes in the code words from `at`; false (error
// 529) when they run past the code buffer.
bool LiteralText(std::uint32_t at, std::int32_t n, char* out) {
    const auto words = static_cast<std::uint32_t>((n - 1) / 4 + 1);
    const std::uint8_t* p =
        Rt().arena.At(Rt().code.Offset(at, words), static_cast<std::uint32_t>(n));
    if (!p) {
        RtSetError(kErrBadAddress);
        return false;
    }
    std::memcpy(out, p, static_cast<std::size_t>(n));
    return true;
}

// The value of a text variable, cut at its first NUL; its length, or -1.
int VariableText(std::uint32_t symbol, char* out) {
    const std::uint32_t s = VarResolve(symbol);
    if (s == 0) return -1;
    const std::int32_t type = VarTypeCode(s);
    if (Rt().error != 0) return -1;
    if (type <= 0) {
        RtSetError(kErrNotText);
        return -1;
    }
    if (VarReadValues(VarStorage(s), VarDataAddress(s), 0, type) < 0) return -1;
    std::uint8_t bytes[kAccumWords * 4];
    for (int i = 0; i < kAccumWords; ++i)
        le::Put32(bytes + 4 * i, static_cast<std::uint32_t>(Rt().accum_area[i]));
    const auto* end =
        static_cast<const std::uint8_t*>(std::memchr(bytes, 0, static_cast<std::size_t>(type)));
    const int n = end ? static_cast<int>(end - bytes) : type;
    std::memcpy(out, bytes, static_cast<std::size_t>(n));
    return n;
}

}  // namespace

std::uint32_t OpndAppendText(std::uint32_t at) {
    Runtime& rt = Rt();
    if (rt.line_length == 0) {
        rt.line_length = static_cast<int>(strnlen(rt.default_text, kLineBytes));
        std::memcpy(rt.line, rt.default_text, static_cast<std::size_t>(rt.line_length));
    }
    const std::int32_t n = CodeWord(at);
    // A literal's length word and its words, or 0 and the symbol.
    const std::uint32_t next = n > 0    ? at + 1 + static_cast<std::uint32_t>((n - 1) / 4 + 1)
                               : n == 0 ? at + 2
                                        : at + 1;
    if (rt.error != 0) return next;
    char text[kLineBytes > kAccumWords * 4 ? kLineBytes : kAccumWords * 4];
    int length = -1;
    if (n > kLineBytes)
        RtSetError(kErrBeyondArea);
    else if (n > 0 && LiteralText(at + 1, n, text))
        length = n;
    else if (n == 0)
        length = VariableText(static_cast<std::uint32_t>(CodeWord(at + 1)), text);
    else if (n < 0)
        RtSetError(kErrNotText);
    if (length < 0) return next;

    const int start = rt.line_length;
    const int room = kLineBytes - start;
    const int added = std::min(length, room);
    std::memcpy(rt.line + start, text, static_cast<std::size_t>(added));
    int end = start + added;
    while (end > 0 && rt.line[end - 1] == ' ')
        --end;
    rt.line[end] = 0;
    if (end - start >= 2 && (rt.line[start] == 's' || rt.line[start] == 'S') &&
        rt.line[start + 1] == ':') {
        end -= start + 2;
        std::memmove(rt.line, rt.line + start + 2, static_cast<std::size_t>(end));
        rt.line[end] = 0;
    }
    rt.read_limit = end + 1;
    rt.line_length = 0;
    return next;
}
