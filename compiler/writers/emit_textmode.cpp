// Text-mode menus written back as the DEFINE MENU blocks that compile to
// them (compiler/defs/def_textmode.h): a part of the interface source
// emitter.
//
// A menu keeps no page names. Page 1 is written under the menu's own name,
// page n as "page<n>": a popup menu's run-state record says which stored
// page is page n; without one, the numbers are dealt out as the compiler
// deals them (an ACTION's name or a MENU line's new name takes the next),
// each MENU line taking the lowest number named and not yet defined. An
// ACTION value past the next number (its name was overwritten by a later
// ACTION on the same line) is preceded by ACTIONs naming the numbers
// between, so that the numbering comes out the same.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "compiler/writers/emit_defs.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"

namespace emitdefs {

namespace {

namespace emittextmode {

constexpr int kRecordWords = 5;
constexpr std::uint8_t kRunByte = 9;
constexpr std::size_t kItemBytes = 4;
constexpr std::size_t kLinkBytes = 7;  // the back link and the bytes after it
constexpr std::size_t kHotKeyBytes = 6;
constexpr int kMaxPages = 255;
constexpr int kLineMax = 255;

// `n` words of the symbol table from `at`, as bytes; empty when they lie
// outside it.
std::vector<std::uint8_t> SymbolBytes(std::uint32_t at, std::uint32_t n) {
    const WordArea& s = Rt().symbols;
    if (at == 0 || std::uint64_t{at} + n > s.used) return {};
    std::vector<std::uint8_t> out;
    out.reserve(4u * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::int32_t w = 0;
        AreaGet(s, at + i, &w);
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * k)));
    }
    return out;
}

// A coded line at `*at` of `b`, decoded: its indent as blanks and its body
// (runs expanded unless `whole`); *at moves behind it. False when it runs
// past the bytes.
bool DecodeLine(const std::vector<std::uint8_t>& b, std::size_t* at, bool whole,
                std::string* line) {
    line->clear();
    if (*at >= b.size()) return false;
    const std::size_t n = b[*at];
    if (n == 0) return ++*at, true;
    if (*at + n + 3 > b.size() || b[*at + n + 2] != n) return false;
    line->assign(b[*at + 1], ' ');
    const std::size_t body = *at + 2;
    for (std::size_t i = body; i < body + n; ++i) {
        if (!whole && b[i] == kRunByte) {
            if (i + 2 >= body + n) return false;
            line->append(b[i + 1], static_cast<char>(b[i + 2]));
            i += 2;
        } else {
            line->push_back(static_cast<char>(b[i]));
        }
    }
    *at += n + 3;
    return true;
}

// Whether a title line of a page was stored whole (a VARIABLE menu): its
// body begins or ends with a blank, or holds a run the coding would have
// shortened. Other lines read the same either way.
bool StoredWhole(const std::vector<std::uint8_t>& b, std::size_t at) {
    const std::size_t n = b[at];
    if (n == 0 || at + n + 3 > b.size()) return false;
    const std::uint8_t* body = b.data() + at + 2;
    if (body[0] == ' ' || body[n - 1] == ' ') return true;
    for (std::size_t i = 0; i + 2 < n; ++i)
        if (body[i] == body[i + 1] && body[i] == body[i + 2]) return true;
    return false;
}

struct Item {
    int column, row, width;
};
struct HotKey {
    int item, key, help, kind, value;
    std::vector<std::string> lines;
};
struct Page {
    std::uint32_t start = 0;          // words from the menu's first page
    std::vector<std::uint8_t> title;  // the title part's bytes
    std::vector<Item> items;
    std::vector<HotKey> keys;
};

// The page at symbol index `at`; false when it cannot be read. `*next`:
// the index behind it.
bool ReadPage(std::uint32_t at, Page* p, std::uint32_t* next) {
    const std::vector<std::uint8_t> head = SymbolBytes(at, 1);
    if (head.empty()) return false;
    const std::uint32_t w = le::Get32(head.data());
    if (w == 0 || w > Rt().symbols.used) return false;
    p->title = SymbolBytes(at + 1, w);
    if (p->title.empty()) return false;
    // The layout block: items, the link, the hot keys up to a 0 byte.
    std::vector<std::uint8_t> l;
    std::uint32_t words = 0;
    for (std::size_t need = 1;;) {
        while (l.size() < need) {
            const std::vector<std::uint8_t> more = SymbolBytes(at + 1 + w + words, 1);
            if (more.empty()) return false;
            l.insert(l.end(), more.begin(), more.end());
            ++words;
        }
        const std::size_t items = l[0];
        std::size_t k = 1 + kItemBytes * items + kLinkBytes;
        if (l.size() < k + 1) {
            need = k + 1;
            continue;
        }
        bool complete = true;
        while (l[k] != 0) {
            if (l.size() < k + kHotKeyBytes) {
                need = k + kHotKeyBytes;
                complete = false;
                break;
            }
            std::size_t d = k + kHotKeyBytes;
            for (int line = 0; line < l[k + 5] && complete; ++line) {
                if (l.size() <= d || (l[d] != 0 && l.size() < d + l[d] + 3u)) {
                    need = l.size() <= d ? d + 1 : d + l[d] + 3u;
                    complete = false;
                } else {
                    d += l[d] == 0 ? 1 : l[d] + 3u;
                }
            }
            if (!complete) break;
            if (l.size() < d + 1) {
                need = d + 1;
                complete = false;
                break;
            }
            k = d;
        }
        if (complete) break;
    }
    for (std::size_t i = 0; i < l[0]; ++i) {
        const std::uint8_t* r = l.data() + 1 + kItemBytes * i;
        p->items.push_back({r[0], r[1], r[2]});
    }
    for (std::size_t k = 1 + kItemBytes * l[0] + kLinkBytes; l[k] != 0;) {
        HotKey h{l[k], l[k + 1], l[k + 2], l[k + 3], l[k + 4], {}};
        std::size_t d = k + kHotKeyBytes;
        for (int line = 0; line < l[k + 5]; ++line) {
            std::string text;
            if (!DecodeLine(l, &d, false, &text)) return false;
            h.lines.push_back(text);
        }
        p->keys.push_back(std::move(h));
        k = d;
    }
    *next = at + 1 + w + words;
    return true;
}

// The title part's lines, the fields marked again.
bool TitleLines(const Page& p, bool whole, std::vector<std::string>* out) {
    if (p.title.empty()) return false;
    std::size_t at = 1;
    for (int row = 0; row < p.title[0]; ++row) {
        std::string line;
        if (!DecodeLine(p.title, &at, whole, &line)) return false;
        for (const Item& i : p.items) {
            if (i.row != row || i.column < 1) continue;
            const auto open = static_cast<std::size_t>(i.column - 1);
            const auto close = static_cast<std::size_t>(i.column + i.width);
            // A field that ran to the end of a whole line had no closing
            // marker; any other gets one (a trimmed line loses the blank).
            const bool closed = !whole || close < line.size();
            if (line.size() < (closed ? close + 1 : close))
                line.resize(closed ? close + 1 : close, ' ');
            line[open] = '\\';
            if (closed) line[close] = '\\';
        }
        out->push_back(line.substr(0, kLineMax));
    }
    return true;
}

}  // namespace emittextmode

}  // namespace

bool TextMenu(std::uint32_t menu) {
    namespace tm = emittextmode;
    const std::vector<std::uint8_t> head = tm::SymbolBytes(menu, tm::kRecordWords);
    if (head.empty()) return false;
    auto word = [&](int i) { return static_cast<std::int32_t>(le::Get32(head.data() + 4 * i)); };
    const std::string name = SymbolName(menu);
    const std::int32_t prompt = word(1), state = word(2), justify = word(3), first = word(4);
    // The pages: a popup menu's count and starts, else as far as the hot
    // keys name pages.
    std::vector<std::int32_t> starts;
    std::uint32_t windows[2] = {};
    if (state > 0) {
        const std::vector<std::uint8_t> s = tm::SymbolBytes(static_cast<std::uint32_t>(state), 5);
        if (s.empty()) return false;
        windows[0] = le::Get32(s.data());
        windows[1] = le::Get32(s.data() + 4);
        const std::uint32_t count = le::Get32(s.data() + 16);
        if (count == 0 || count > tm::kMaxPages) return false;
        const std::vector<std::uint8_t> t =
            tm::SymbolBytes(static_cast<std::uint32_t>(state) + 5, count);
        if (t.empty()) return false;
        for (std::uint32_t i = 0; i < count; ++i)
            starts.push_back(static_cast<std::int32_t>(le::Get32(t.data() + 4 * i)));
    }
    std::vector<tm::Page> pages;
    int named = 1;  // the highest page number the pages read so far name
    for (std::uint32_t at = static_cast<std::uint32_t>(first);
         pages.size() < (state > 0 ? starts.size() : static_cast<std::size_t>(named));) {
        tm::Page p;
        std::uint32_t next = 0;
        if (first <= 0 || !tm::ReadPage(at, &p, &next)) return false;
        p.start = at - static_cast<std::uint32_t>(first);
        for (const tm::HotKey& h : p.keys)
            if (h.kind == 1) named = std::max(named, h.value);
        pages.push_back(std::move(p));
        at = next;
    }
    // Each page's number.
    std::vector<int> number(pages.size(), 0);
    if (state > 0) {
        for (std::size_t i = 0; i < pages.size(); ++i)
            for (std::size_t n = 0; n < starts.size(); ++n)
                if (starts[n] == static_cast<std::int32_t>(pages[i].start))
                    number[i] = static_cast<int>(n) + 1;
    }
    bool whole = false;
    for (const tm::Page& p : pages)
        for (std::size_t at = 1, row = 0; !p.title.empty() && row < p.title[0]; ++row) {
            whole = whole || tm::StoredWhole(p.title, at);
            at += p.title[at] == 0 ? 1 : p.title[at] + 3u;
            if (at >= p.title.size()) break;
        }
    auto page_name = [&](int n) {
        if (n <= 1) return name;
        const std::string s = "page" + std::to_string(n);
        return s == name ? "pg" + std::to_string(n) : s;
    };
    std::string header = "define menu " + name;
    if (state > 0) {
        header += " popup = " + SymbolName(windows[0]) + ", " + SymbolName(windows[1]);
        if (prompt != 2) header += prompt == 1 ? ", prompt = off" : ", prompt = on";
    } else if (prompt == 1) {
        header += " prompt = off";
    }
    if (justify == 1) header += " justify = right";
    if (whole) header += " variable";
    std::vector<std::string> out = {header};
    int dealt = 1;          // page numbers named so far: 1 to dealt
    std::set<int> defined;  // those whose page is written
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const tm::Page& p = pages[i];
        if (i > 0) {
            if (state <= 0) {
                int n = dealt + 1;
                for (int k = 2; k <= dealt; ++k)
                    if (!defined.count(k)) {
                        n = k;
                        break;
                    }
                number[i] = n;
            }
            if (number[i] < 2) return false;
            out.push_back("menu " + page_name(number[i]));
            dealt = std::max(dealt, number[i]);
        } else {
            number[i] = 1;
        }
        defined.insert(number[i]);
        std::vector<std::string> lines;
        if (!tm::TitleLines(p, whole, &lines)) return false;
        for (const std::string& l : lines)
            out.push_back(l);
        out.push_back("end");
        for (const tm::HotKey& h : p.keys) {
            std::string f = "field " + std::to_string(h.item);
            if (h.help != 0) f += " help = " + std::to_string(h.help);
            if (h.kind == 1) {
                for (int n = dealt + 1; n < h.value; ++n)
                    f += " action = " + page_name(n);
                f += " action = " + page_name(h.value);
                dealt = std::max(dealt, h.value);
            } else if (h.value != 0) {
                f += " action = " + std::to_string(h.value);
            }
            if (h.key > ' ') f += " select = " + std::string(1, static_cast<char>(h.key));
            out.push_back(f);
            for (const std::string& l : h.lines)
                out.push_back(l);
        }
    }
    out.push_back("end");
    for (const std::string& l : out)
        Line(0, l);
    return true;
}

}  // namespace emitdefs
