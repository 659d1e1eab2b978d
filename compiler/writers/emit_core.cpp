/*
 * Builds source text line by line in the session's one EmitState. Appending calls grow the current
 * line, and a flush trims it, splits it at its TAB marks and moves the pieces to the collected
 * output. Finished expression texts wait on a separate stack, each with its precedence, until they
 * are popped as operands or appended to the line. EmitBegin comes first, since it discards
 * whatever the state held.
 */
#include "compiler/writers/emit_core.h"

#include <algorithm>
#include <cstddef>

#include "compiler/core/compile_state.h"

namespace {

constexpr char kTab = 9;
constexpr int kIndentBlanks = 3;
constexpr std::size_t kArrayLineLimit = 75;

EmitState& Em() {
    return Cs().emit;
}

void PutLine(EmitState& e, std::string_view text) {
    e.out.append(text);
    e.out.append(e.line_end == kEmitLf ? "\n" : "\r\n");
}

// The mark to break the rest (from `start`) at: the last one whose distance
// from the start is below the width and that leaves some text before it
// (the mark just broken at leaves only the continuation's blanks); npos
// when there is none.
std::size_t BreakPoint(const std::string& line, const std::vector<std::size_t>& marks,
                       std::size_t start, std::size_t width) {
    std::size_t best = std::string::npos;
    for (std::size_t p : marks) {
        if (p <= start || p - start >= width) continue;
        // After a break at 20 with level 1 the rest starts at 17 and 17 to 19 are blank, so mark
        // 20 finds no text at or after 17 and is passed over. Otherwise the loop would break there
        // forever.
        const std::size_t text = line.find_last_not_of(' ', p - 1);
        if (text != std::string::npos && text >= start) best = p;
    }
    return best;
}

}  // namespace

void EmitBegin(int line_end, int wrap_width, int mode) {
    EmitState& e = Em();
    // This also resets continuation, c_strings and this_object, so a caller sets those afterwards.
    e = EmitState();
    e.line_end = line_end;
    e.wrap_width = wrap_width;
    e.mode = mode;
}

void EmitFlushLine() {
    EmitState& e = Em();
    std::string& line = e.line;
    const std::size_t end = line.find_last_not_of(' ');
    line.resize(end == std::string::npos ? 0 : end + 1);
    std::vector<std::size_t> marks;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == kTab) {
            line[i] = ' ';
            marks.push_back(i);
        }
    }
    // A wrap width of 1 or less turns breaking off: no mark lies less than 1 past the start, so
    // the line goes out whole.
    const std::size_t width = static_cast<std::size_t>(std::max(e.wrap_width, 1));
    std::size_t start = 0;
    while (line.size() - start >= width) {
        const std::size_t p = BreakPoint(line, marks, start, width);
        if (p == std::string::npos) break;
        const std::size_t last = line.find_last_not_of(' ', p - 1);
        // The text is copied out before the blanking below overwrites its tail. With a mark at 15
        // and level 1, characters 0 to 14 are written, 12 to 14 blanked, and the rest starts at
        // 12.
        PutLine(e, std::string_view(line).substr(start, last + 1 - start));
        start = p;
        if (e.continuation >= 1) {
            const std::size_t k =
                std::min(static_cast<std::size_t>(kIndentBlanks * e.continuation), p);
            std::fill(line.begin() + static_cast<std::ptrdiff_t>(p - k),
                      line.begin() + static_cast<std::ptrdiff_t>(p), ' ');
            start = p - k;
        }
    }
    PutLine(e, std::string_view(line).substr(std::min(start, line.size())));
    line.clear();
}

void EmitFlushLineAt(int level) {
    EmitState& e = Em();
    const int before = e.continuation;
    e.continuation = level;
    EmitFlushLine();
    e.continuation = before;
}

// Any text not yet flushed is dropped; a negative level counts as 0.
void EmitIndent(int level) {
    Em().line.assign(static_cast<std::size_t>(std::max(level, 0) * kIndentBlanks), ' ');
}

void EmitAppend(std::string_view text) {
    Em().line.append(text);
}

void EmitAppendCounted(const std::uint8_t* counted) {
    if (!counted) return;
    Em().line.append(reinterpret_cast<const char*>(counted + 1), counted[0]);
}

void EmitAppendNumber(std::int64_t n) {
    Em().line.append(std::to_string(n));
}

void EmitPush(std::string text, int precedence) {
    Em().pending.push_back(EmitPending{std::move(text), precedence});
}

EmitPending EmitPop() {
    EmitState& e = Em();
    if (e.pending.empty()) return EmitPending{};
    EmitPending p = std::move(e.pending.back());
    e.pending.pop_back();
    return p;
}

void EmitPendingText() {
    EmitState& e = Em();
    while (!e.pending.empty()) {
        e.line.append(e.pending.back().text);
        e.pending.pop_back();
    }
}

void EmitByteArrayC(const std::uint8_t* bytes, int count, std::string_view name) {
    EmitState& e = Em();
    e.line = "static unsigned char ";
    e.line.append(name);
    e.line.append("[" + std::to_string(std::max(count, 0)) + "] = {");
    EmitFlushLine();
    if (count > 0) {
        e.line = "    ";
        for (int i = 0; i < count; ++i) {
            // The check comes before the append, so a line can pass the limit: 18 values of three
            // digits make 4 + 18 x 4 = 76 characters. A new line is begun only when a value
            // follows.
            if (e.line.size() > kArrayLineLimit) {
                EmitFlushLine();
                e.line = "    ";
            }
            e.line.append(std::to_string(bytes[i]));
            e.line.push_back(',');
        }
        e.line.pop_back();  // the last comma
        EmitFlushLine();
    }
    e.line = "};";
    EmitFlushLine();
}
