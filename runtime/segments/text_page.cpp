/*
 * Prints one page of text from a layout symbol: the fixed lines come from a page record in the
 * symbol table, the variable fields from operands in the code. The record is copied out first, its
 * lines are drawn into a blank character grid, and each formatted field is then written over them.
 * Rows go out through the shared line buffer only after the whole grid has been filled without
 * error. Formatting a field borrows that same buffer, so its text is saved and put back around
 * each call.
 */
#include "runtime/segments/text_page.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/output/output.h"

namespace {

constexpr int kLayoutPage = 4;  // the layout symbol's word of its page record
// Opens a three-byte run: this code, a repeat count, the character to repeat.
constexpr std::uint8_t kRun = 9;
constexpr std::int32_t kRightAligned = 2;

// The page: columns x rows characters in an arena block.
class Page {
  public:
    // Offset 0 means no block was obtained, so ok() has to be tested before Put or Row.
    Page(int columns, int rows) : columns_(columns), rows_(rows) {
        const auto bytes = static_cast<std::uint32_t>(columns * rows);
        offset_ = bytes == 0 ? 0 : Rt().arena.Allocate(bytes);
        if (offset_ != 0) std::memset(Rt().arena.At(offset_, bytes), ' ', bytes);
    }
    ~Page() {
        if (offset_ != 0) Rt().arena.Free(offset_);
    }
    // The destructor frees the block, so a copy would free it a second time.
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    bool ok() const { return offset_ != 0; }
    // Positions off the page are dropped here, which lets the drawing code pass rows and columns
    // unchecked.
    void Put(int row, int column, char c) {
        if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
        Rt().arena.At(offset_,
                      static_cast<std::uint32_t>(columns_ * rows_))[row * columns_ + column] = c;
    }
    std::string Row(int row) const {
        const char* p = reinterpret_cast<const char*>(
            Rt().arena.At(offset_, static_cast<std::uint32_t>(columns_ * rows_)) + row * columns_);
        std::string s(p, static_cast<std::size_t>(columns_));
        // For an all-blank row the search gives npos, and npos + 1 wraps to 0, so the row becomes
        // empty.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    int rows() const { return rows_; }

  private:
    int columns_, rows_;
    std::uint32_t offset_ = 0;
};

// The bytes of symbol-table words from `first` to the table's top.
std::vector<std::uint8_t> TableBytes(std::uint32_t first) {
    const WordArea& t = Rt().symbols;
    // An unusable start gives an empty result, which the caller's size test turns into
    // kErrBeyondArea.
    if (first == 0 || first >= t.used) return {};
    const std::uint32_t words = t.used - first;
    const std::uint8_t* p = Rt().arena.At(t.Offset(first, words), words * 4);
    return p ? std::vector<std::uint8_t>(p, p + words * 4) : std::vector<std::uint8_t>();
}

// Draws the coded lines from byte `at`; false when they run past the record.
bool DrawLines(Page& page, const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at >= b.size()) return false;
    const int count = b[at++];
    for (int row = 0; row < count; ++row) {
        if (at >= b.size()) return false;
        const std::size_t n = b[at];
        if (n == 0) {
            ++at;
            continue;
        }
        // A non-empty line takes n + 3 bytes: the length n, the start column, n coded bytes and
        // one more that is stepped over. The bytes 3, 10, 9, 5, '-' and a last one draw five
        // dashes in columns 10 to 14.
        if (at + n + 3 > b.size()) return false;
        int column = b[at + 1];
        for (std::size_t i = at + 2; i < at + 2 + n; ++i) {
            // A run code too near the line's end to have both its bytes is drawn as a plain
            // character.
            if (b[i] == kRun && i + 2 < at + 2 + n) {
                for (int k = 0; k < b[i + 1]; ++k)
                    page.Put(row, column++, static_cast<char>(b[i + 2]));
                i += 2;
            } else {
                page.Put(row, column++, static_cast<char>(b[i]));
            }
        }
        at += n + 3;
    }
    return true;
}

// The text of the operand at `at` in a field of `width`, through the line
// buffer (kept as it was).
std::string FieldText(std::uint32_t at, int width) {
    Runtime& rt = Rt();
    const std::string saved(rt.line,
                            static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    const int saved_length = rt.line_length;
    rt.line_length = 0;
    rt.line[0] = 0;
    // The width goes above the low byte: 20 gives 5121.
    OpndFormatValue(0, at, width * 256 + 1);
    std::string text(rt.line, static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    std::memcpy(rt.line, saved.data(), saved.size());
    rt.line_length = saved_length;
    return text;
}

}  // namespace

void RtFillTextPage(std::uint32_t layout) {
    Runtime& rt = Rt();
    const std::int32_t page_at = SymWord(layout, kLayoutPage);
    if (rt.error != 0) return;
    const std::vector<std::uint8_t> rec = TableBytes(static_cast<std::uint32_t>(page_at));
    if (rec.size() < 8) return RtSetError(kErrBeyondArea);
    const std::uint32_t w = le::Get32(rec.data());
    // Word 0 places the slot block at byte (w + 1) * 4. In 32 bits a w of 0xFFFFFFFF would wrap to
    // 0 and pass the range test below.
    const std::uint64_t block = (std::uint64_t{w} + 1) * 4;
    if (block >= rec.size()) return RtSetError(kErrBeyondArea);
    const int slots = rec[block];

    Page page(std::clamp(rt.out.page_width, 1, kMaxPageWidth), kTextPageRows);
    if (!page.ok()) return RtSetError(kErrNoPageRoom);
    if (!DrawLines(page, rec, 4)) return RtSetError(kErrBeyondArea);

    std::uint32_t at = rt.operand_pointer;
    const std::int32_t fields = CodeWord(at++);
    for (std::int32_t f = 0; f < fields && f < slots && rt.error == 0; ++f) {
        const std::int32_t row = CodeWord(at);
        const std::int32_t column = CodeWord(at + 1);
        const std::int32_t width = std::clamp(CodeWord(at + 2), 0, kMaxPageWidth);
        const std::int32_t alignment = CodeWord(at + 3);
        at += 4;
        // The formatter pads to the width; the field aligns the bare text.
        std::string text = FieldText(at, width);
        at = OpndSkip(at);
        // Text of blanks only gives npos, which min cuts to the length, so everything is erased.
        text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
        text.erase(text.find_last_not_of(' ') + 1);
        if (static_cast<std::int32_t>(text.size()) > width)
            text.resize(static_cast<std::size_t>(width));
        // With column 10, width 8 and the text "125", right alignment starts at 15 and ends in
        // column 17.
        const std::int32_t start = alignment == kRightAligned
                                       ? column + width - static_cast<std::int32_t>(text.size())
                                       : column;
        for (std::size_t i = 0; i < text.size(); ++i)
            page.Put(row, start + static_cast<std::int32_t>(i), text[i]);
    }
    rt.operand_pointer = at;
    if (rt.error != 0) return;
    for (int r = 0; r < page.rows(); ++r) {
        const std::string line = page.Row(r);
        std::memcpy(rt.line, line.data(), line.size());
        rt.line[line.size()] = 0;
        rt.line_length = static_cast<int>(line.size());
        OutEmitLine();
    }
}
