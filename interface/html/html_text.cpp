/*
 * Splits HTML into tags, entities and text runs, looks up tag and entity names, and turns pages
 * read from a keyed store into plain text. Tokenize does the scanning, and Advance keeps a token
 * together with its look-ahead so that a caller can see what comes next. The public tokenizer
 * calls go through one shared layout, which plain mode updates while white space is skipped;
 * HtmlToText brings its own layout and leaves the shared one alone. HtmlStripTags uses no
 * tokenizer: it is a single pass over the bytes, and HtmlGetPlainText feeds it the text that
 * HtmlReadIfsText loads.
 */
#include "interface/html/html_text.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/support/file_helpers.h"
#include "host/base/byte_order.h"
#include "search/spec/user_spec.h"

// FindNoCase searches this by halves, so the order must hold under CompareNoCase, where "h1" comes
// before "head" because '1' is below 'e'. A new name shifts the codes after it, and "comment" has
// to stay at index 12, the value of kHtmlTagComment.
const char* const kHtmlTagNames[kHtmlTagCount] = {
    "a",   "address",  "b",      "base",    "basefont", "big",      "blink", "blockquote", "body",
    "br",  "center",   "code",   "comment", "dd",       "dl",       "dt",    "font",       "form",
    "h1",  "h2",       "h3",     "h4",      "h5",       "h6",       "head",  "hr",         "html",
    "i",   "img",      "input",  "li",      "meta",     "noframes", "ol",    "option",     "p",
    "pre", "s",        "select", "small",   "strike",   "strong",   "sub",   "sup",        "table",
    "td",  "textarea", "th",     "title",   "tr",       "u",        "ul",    "wbr",
};

namespace {

struct Entity {
    const char* name;
    int code;
};
// Searched from front to end, so the order is free. "nbsp" gives 32, so HtmlToText writes it as an
// ordinary blank.
constexpr Entity kEntities[] = {
    {"amp", 38},  {"copy", 169}, {"gt", 62},   {"lt", 60},
    {"nbsp", 32}, {"quot", 34},  {"reg", 174}, {"trade", 153},
};

// Counts the '&' and the ';' too, which leaves at most 8 bytes for the name.
constexpr int kEntityLongest = 10;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The cast matters where char is signed: a byte above 127 would be negative and pass for a
// control.
bool IsControl(char c) {
    return static_cast<unsigned char>(c) < 32;
}

bool IsBreak(char c) {
    return c == '\r' || c == '\n';
}

// Compares a (an bytes) with b (NUL-terminated) without regard to case.
int CompareNoCase(const char* a, std::size_t an, const char* b) {
    for (std::size_t i = 0;; ++i) {
        // Past its an bytes the key reads as 0, so a shorter key sorts first: "b" against "base"
        // ends with 0 - 'a', below zero. Nothing behind the key is read, which lets callers pass a
        // name from the middle of a page.
        const int ca = i < an ? static_cast<unsigned char>(Lower(a[i])) : 0;
        const int cb = static_cast<unsigned char>(Lower(b[i]));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// Halves the range low..high until the key is met or the range is empty; a count of 0 gives -1 at
// once. In a table that is not in CompareNoCase's order, a name that is there can be missed.
int FindNoCase(const char* const* table, int count, const char* key, std::size_t n) {
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int c = CompareNoCase(key, n, table[mid]);
        if (c == 0) return mid;
        (c < 0 ? high : low) = c < 0 ? mid - 1 : mid + 1;
    }
    return -1;
}

// Where a quoted attribute value may run before a tag ends at the first
// '>' after all: a stray quote never swallows the rest of a page.
constexpr int kHtmlQuoteReach = 4096;

// The '>' that ends the tag at p: the first one outside a quoted attribute
// value (a quote right after '=' and blanks); nullptr when there is none.
const char* TagEnd(const char* p) {
    bool after_equals = false;
    for (const char* q = p + 1; *q != '\0'; ++q) {
        // In title="x>y" the quote follows '=', so the scan jumps to the closing quote and the '>'
        // between x and y does not end the tag. A quote anywhere else is an ordinary byte.
        if ((*q == '"' || *q == '\'') && after_equals) {
            const char quote = *q;
            const char* r = q + 1;
            while (*r != '\0' && *r != quote && r - q < kHtmlQuoteReach)
                ++r;
            // With no closing quote within reach the quote is taken as stray, and the first '>'
            // after p ends the tag even if it lies behind that quote.
            if (*r != quote) return std::strchr(p, '>');
            q = r;
            after_equals = false;
            continue;
        }
        if (*q == '>') return q;
        if (*q == '=')
            after_equals = true;
        else if (*q != ' ' && !IsBreak(*q))
            after_equals = false;
    }
    return nullptr;
}

// Skips white space, then picks the kind by the first byte left. A token other than the end is at
// least one byte long, so a caller that steps by start plus length moves on each time.
int Tokenize(const char* p, HtmlLayout& layout, const char** token, int* length) {
    *token = p;
    *length = 0;
    if (p == nullptr || *p == '\0') return kHtmlTokenEnd;
    const char* const begin = p;

    int breaks = 0;
    bool last_crlf = false;
    bool controls = false;
    // NUL counts as a control, hence the separate test; without it the loop would run past the end
    // of the text.
    while ((IsControl(*p) || *p == ' ') && *p != '\0') {
        if (*p == ' ') {
            ++p;
            continue;
        }
        controls = true;
        if (p[0] == '\r' && p[1] == '\n') {
            ++breaks;
            last_crlf = true;
            p += 2;
            continue;
        }
        // Only a break followed by another (blanks between) counts: n line
        // ends give n - 1 lines of space, as n CR LF pairs less one do.
        const char* after = p + 1;
        while (*after == ' ')
            ++after;
        if (p[0] == '\n' && *after == '\n') {
            ++breaks;
            last_crlf = false;
        }
        ++p;
    }
    if (controls && layout.mode == 0) {
        // With a line height of 16, two CR LF pairs give 2 - 1 = 1 line, 16 pixels, and three LF
        // give 2 lines, 32 pixels. A lone line end gives 0 but still sets style_changed.
        const int counted = last_crlf ? breaks - 1 : breaks;
        layout.pending_space = layout.line_height * counted;
        layout.style_changed = true;
    }
    const bool skipped = p != begin;

    *token = p;
    if (*p == '\0') return kHtmlTokenEnd;
    const char* q = p;
    int kind = kHtmlTokenTag;
    if (*p == '&') {
        ++q;
        // In "&lt x" the token is "&lt", for which HtmlEntityValue returns -1 because the ';' is
        // missing.
        while (*q != '\0' && *q != ';' && *q != ' ' && !IsControl(*q) && *q != 127)
            ++q;
        if (*q == ';') ++q;
        kind = kHtmlTokenEntity;
    } else if (*p != '<') {
        while (*q != '\0' && !IsBreak(*q) && *q != '<' && *q != '&')
            ++q;
        kind = kHtmlTokenText;
        // The blank that stands for the skipped white space.
        if (skipped && layout.mode == 0) --p;
    } else if (std::strncmp(p, "<!--", 4) == 0) {
        // The search starts behind the four opening bytes, so their own dashes cannot serve as the
        // closing mark.
        const char* end = std::strstr(p + 4, "-->");
        q = end != nullptr ? end + 3 : p + std::strlen(p);
    } else {
        const char* end = TagEnd(p);
        q = end != nullptr ? end + 1 : p + std::strlen(p);
    }
    *token = p;
    *length = static_cast<int>(q - p);
    return kind;
}

void ReadToken(const char* p, HtmlLayout& layout, HtmlToken* t) {
    t->kind = Tokenize(p, layout, &t->start, &t->length);
}

// The look-ahead is scanned as soon as the current token is known, so in plain mode the layout may
// already hold the space that stands before `next`. Once `next` is the end token it is copied and
// not read again, so calls past the end are harmless.
void Advance(HtmlLayout& layout, HtmlToken* current, HtmlToken* next) {
    if (current->kind == 0) {
        ReadToken(current->start, layout, current);
        if (current->kind == kHtmlTokenEnd)
            *next = *current;
        else
            ReadToken(current->start + current->length, layout, next);
        return;
    }
    *current = *next;
    if (next->kind != kHtmlTokenEnd) ReadToken(next->start + next->length, layout, next);
}

}  // namespace

// One layout for the whole program, in HTML mode at first. A caller that sets mode to 0 changes
// what later HtmlTokenize and HtmlNextToken calls do until it is set back.
HtmlLayout& HtmlLayoutState() {
    static HtmlLayout layout;
    return layout;
}

int HtmlTokenize(const char* position, const char** token, int* length) {
    return Tokenize(position, HtmlLayoutState(), token, length);
}

void HtmlNextToken(HtmlToken* current, HtmlToken* next) {
    Advance(HtmlLayoutState(), current, next);
}

int HtmlEqualNoCase(const char* text, int length, const char* word) {
    if (text == nullptr || word == nullptr || length < 0) return 0;
    const std::size_t n = length == 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    if (n != std::strlen(word)) return 0;
    // Only the text is folded, so a word with a capital in it matches nothing.
    for (std::size_t i = 0; i < n; ++i)
        if (Lower(text[i]) != word[i]) return 0;
    return 1;
}

int HtmlEntityValue(const char* text, int length) {
    if (text == nullptr || length < 2 || length > kEntityLongest || text[0] != '&' ||
        text[length - 1] != ';')
        return -1;
    const char* name = text + 1;
    const int n = length - 2;
    // "&#65;" has n = 3 and the name "#65"; the digits from index 1 on give 6, then 65. At most 7
    // digits fit into the 10 bytes, so value cannot overflow. A byte that is not a digit stops the
    // loop early, and the name lookup below then gives 0.
    if (n > 1 && name[0] == '#') {
        int value = 0;
        int i = 1;
        while (i < n && name[i] >= '0' && name[i] <= '9')
            value = value * 10 + (name[i++] - '0');
        if (i == n) return value > 255 ? kHtmlEntityUnknownChar : value;
    }
    for (const Entity& e : kEntities)
        if (CompareNoCase(name, static_cast<std::size_t>(n), e.name) == 0) return e.code;
    return 0;
}

int HtmlTagCode(const char* text, int length) {
    if (text == nullptr || length <= 0) return -1;
    if (length > kHtmlTagLongest) return kHtmlTagComment;
    const char* end = text + length;
    const char* p = text;
    if (p < end && *p == '<') ++p;
    // The slash is skipped, so an opening and a closing tag give the same code, 2 for "b"; a
    // caller must look at the second byte to tell them apart.
    if (p < end && *p == '/') ++p;
    const char* name = p;
    while (p < end && *p != ' ' && *p != '>' && !IsBreak(*p) && *p != '\0')
        ++p;
    const std::size_t n = static_cast<std::size_t>(p - name);
    if (n == 0) return -1;
    if (n >= 2 && name[0] == '!' && name[1] == '-') return kHtmlTagComment;
    return FindNoCase(kHtmlTagNames, kHtmlTagCount, name, n);
}

int StrTableFindNoCase(const char* const* table, int count, const char* key, int* found) {
    const int i =
        table == nullptr || key == nullptr ? -1 : FindNoCase(table, count, key, std::strlen(key));
    if (found != nullptr) *found = i >= 0 ? 1 : 0;
    return i;
}

int HtmlStripTags(const char* html, char* output, int size) {
    if (html == nullptr || output == nullptr || size < 1) return -1;
    int n = 0;
    bool in_tag = false;
    // A '>' inside a quoted value ends the tag here, an unclosed '<' drops the rest, and entities
    // stay as written. The loop stops one byte short of size to keep room for the NUL.
    for (const char* p = html; *p != '\0' && n < size - 1; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '<')
            in_tag = true;
        else if (in_tag)
            in_tag = c != '>';
        else if (c >= 32 && c <= 124)
            output[n++] = static_cast<char>(c);
    }
    output[n] = '\0';
    return n;
}

int HtmlToText(const char* html, char* output, int size) {
    if (html == nullptr || output == nullptr || size < 1) return -1;
    HtmlLayout layout;  // HTML layout: breaks are white space
    HtmlToken current;
    HtmlToken next;
    current.start = html;
    const int room = size - 1;
    int n = 0;
    bool after_text = false;
    for (Advance(layout, &current, &next); current.kind != kHtmlTokenEnd && n < room;
         Advance(layout, &current, &next)) {
        if (current.kind == kHtmlTokenEntity) {
            const int c = HtmlEntityValue(current.start, current.length);
            // An unknown name (0) and a malformed entity (-1) write nothing.
            if (c > 0) output[n++] = static_cast<char>(c);
            // No blank is put in after an entity, so "R&amp;D" becomes "R&D".
            after_text = false;
        } else if (current.kind == kHtmlTokenText) {
            // Tags leave after_text as it is, so "one" and "two" with a tag between them become
            // "one two". Two lines are joined the same way, since the tokenizer has skipped the
            // break.
            if (after_text && n > 0 && output[n - 1] != ' ' && current.start[0] != ' ')
                output[n++] = ' ';
            for (int i = 0; i < current.length && n < room; ++i)
                output[n++] = IsControl(current.start[i]) ? ' ' : current.start[i];
            after_text = true;
        }
    }
    output[n] = '\0';
    return n;
}

std::unique_ptr<char[]> HtmlReadIfsText(const char* name, const char* file, int* length) {
    if (name == nullptr || file == nullptr || *name == '\0' || *file == '\0') return nullptr;
    std::string path(file);
    // Makes room for an extension longer than the one it replaces.
    path.resize(path.size() + 8);
    if (ReplaceFileExt(path.data(), path.size(), ".Ifs") != 0) return nullptr;
    IfsStore* store = IfsOpen(path.c_str(), search::UserSpecConfig(), kIfsReadOnly);
    if (store == nullptr) {
        // A result database's page store is "<name>.ifs", and file names
        // here tell case apart.
        if (ReplaceFileExt(path.data(), path.size(), ".ifs") != 0) return nullptr;
        store = IfsOpen(path.c_str(), search::UserSpecConfig(), kIfsReadOnly);
    }
    if (store == nullptr) return nullptr;
    std::unique_ptr<char[]> text;
    KeySetPtr set(KeySetOpenAt(store, 1));
    const std::uint8_t* prefix =
        set ? KeySetFind(set.get(), name, static_cast<int>(std::strlen(name)), 0, nullptr)
            : nullptr;
    if (prefix != nullptr) {
        // The prefix holds two little-endian 32-bit numbers, the text's offset in the store and
        // its length. They are read while the key set that gave the pointer is still open.
        const std::uint32_t offset = le::Get32(prefix);
        const std::int32_t n = le::GetS32(prefix + 4);
        // The upper bound keeps n + 1 from overflowing. A length of 0 is a valid, empty text:
        // nothing is read and *length becomes 1.
        if (n >= 0 && n < INT32_MAX) {
            text.reset(new (std::nothrow) char[static_cast<std::size_t>(n) + 1]);
            if (text && n > 0 && IfsReadBytes(store, text.get(), offset, n) == 0) text.reset();
            if (text) {
                text[n] = '\0';
                if (length != nullptr) *length = n + 1;
            }
        }
    }
    // The key set was opened on this store, so it goes first. A missing name or a failed read
    // comes through here too, so the store is closed in those cases as well.
    set.reset();
    // A store opened to read: its close writes nothing.
    (void)IfsClose(store, nullptr);
    return text;
}

int HtmlGetPlainText(const char* file, const char* name, char* output, int size) {
    if (file == nullptr || name == nullptr || output == nullptr || *file == '\0' || *name == '\0' ||
        size < 1)
        return 1;
    // The two functions take file and name in opposite order. A text longer than size - 1 is cut
    // and still gives 0.
    std::unique_ptr<char[]> text = HtmlReadIfsText(name, file, nullptr);
    if (!text) return 1;
    HtmlStripTags(text.get(), output, size);
    return 0;
}
