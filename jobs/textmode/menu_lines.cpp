/*
 * Finds a menu's bytes in the symbol table and turns coded lines into window rows. The decoder
 * returns the bytes a line took, and the display loop adds them to its offset to reach the next
 * line.
 */
#include "jobs/textmode/menu_lines.h"

#include <algorithm>

#include "platform/text_windows/text_windows.h"
#include "runtime/core/runtime_state.h"

namespace {
constexpr std::uint8_t kMenuRunByte = 9;
}  // namespace

// Word 0 counts as outside. With 100 words used, index 90 gives 40 bytes.
std::span<std::uint8_t> MenuSymbolBytes(std::int64_t index) {
    Runtime& rt = Rt();
    if (index <= 0 || index >= rt.symbols.used) return {};
    const auto n = static_cast<std::uint32_t>((rt.symbols.used - index) * 4);
    std::uint8_t* p = rt.arena.At(rt.symbols.Offset(static_cast<std::uint32_t>(index)), n);
    return p ? std::span<std::uint8_t>(p, n) : std::span<std::uint8_t>();
}

std::size_t EntDecodeLine(std::span<const std::uint8_t> lines, std::string* text) {
    text->clear();
    if (lines.empty()) return 0;
    const std::size_t n = lines[0];
    if (n == 0) return 1;
    if (lines.size() < n + 3) return 0;
    text->assign(lines[1], ' ');
    const std::span<const std::uint8_t> body = lines.subspan(2, n);
    // Bytes 5 2 65 9 3 45 66 5 give two blanks, A, three hyphens and B. A 9 among the last two
    // body bytes lacks room for its count and character, so it stays text.
    for (std::size_t i = 0; i < n; ++i) {
        if (body[i] == kMenuRunByte && i + 2 < n) {
            text->append(body[i + 1], static_cast<char>(body[i + 2]));
            i += 2;
        } else {
            text->push_back(static_cast<char>(body[i]));
        }
    }
    return n + 3;
}

std::size_t EntShowLines(TwnWindow& window, std::span<const std::uint8_t> lines, int count) {
    TwnOpen(window);
    const int width = window.right - window.left + 1;
    const int rows = std::min(count, window.bottom - window.top + 1);
    std::size_t at = 0;
    std::string text;
    for (int r = 0; r < rows; ++r) {
        const std::size_t used = EntDecodeLine(lines.subspan(at), &text);
        // A result of 0 cannot move the offset on, so the display ends here.
        if (used == 0) break;
        at += used;
        const int n = std::min(static_cast<int>(text.size()), width);
        if (n > 0) TwnPutText(text.data(), n, window.attribute, window.left, window.top + r);
    }
    return at;
}
