/*
 * Translates the lines of the statement syntax into a table of 32-bit words and spells such words
 * out as lines again. PakWalkAssemble gathers each entry's words, using a new Assembler for every
 * element line, then checks the entries they refer to and lays out a head of offsets with the
 * entries behind it. PakWalkDisassemble follows that head to one entry and hands each element to
 * ElementText, which falls back to octal for a word it has no spelling for. Both directions rest
 * on the same nine octal digits, packed by Digits and split by WalkDecode. WalkTableWord reads
 * single words of a table stored in an image.
 */
#include "runtime/startup/pak_walk.h"

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/startup/lang_description.h"

namespace {

// d[0] is the lowest octal digit and d[8] the highest. Nine digits take 27 bits, so an element
// word is never negative and negative words stay free for the keywords of alternatives. With just
// d[7] = 1, as for open, the result is 8^7 = 2097152.
std::int32_t Digits(const int d[9]) {
    std::uint32_t w = 0;
    for (int i = 8; i >= 0; --i)
        w = w * 8 + static_cast<std::uint32_t>(d[i]);
    return static_cast<std::int32_t>(w);
}

bool WalkNumber(const std::string& s, long lo, long hi, int* v) {
    // Line::Take gives an empty string when the words run out, so a missing number is refused here
    // and callers need no test of their own.
    if (s.empty()) return false;
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || n < lo || n > hi) return false;
    *v = static_cast<int>(n);
    return true;
}

// A keyword or name of the table: a letter, then letters, digits and '_'.
bool NameSpelling(const std::string& w) {
    if (w.empty() || w[0] < 'a' || w[0] > 'z') return false;
    for (const char c : w)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::int32_t Pn(const std::string& w) {
    return static_cast<std::int32_t>(PackName(w.data(), static_cast<int>(w.size()), nullptr));
}

// The name of a PackedName in lower case (without a runtime's settings).
std::string WalkNameOf(std::int32_t word) {
    std::string s;
    // Base 37 with the last character in the lowest digit, hence the insertion at the front: 39 =
    // 1 x 37 + 2 gives "ab". Digit 0 is '_', 1-26 are letters, 27-36 are '0'-'9'; the loop stops
    // after six characters.
    for (auto w = static_cast<std::uint32_t>(word); w != 0 && s.size() < 6; w /= 37) {
        const std::uint32_t digit = w % 37;
        s.insert(s.begin(), digit == 0    ? '_'
                            : digit <= 26 ? static_cast<char>('a' + digit - 1)
                                          : static_cast<char>('0' + digit - 27));
    }
    return s;
}

// The name a word is, when it is one that reads back as itself.
bool AsName(std::int32_t word, std::string* name) {
    if (word <= 0) return false;
    *name = WalkNameOf(word);
    // Packing the name again proves that the spelling stands for exactly this word. `name` may
    // have been written even when the result is false.
    return NameSpelling(*name) && Pn(*name) == word;
}

// One element line being assembled.
struct Line {
    std::vector<std::string> t;  // its blank-separated words
    std::size_t at = 0;          // the next word
    bool More() const { return at < t.size(); }
    // Call it only when More() is true; Take may be called at the end too.
    const std::string& Peek() const { return t[at]; }
    std::string Take() { return More() ? t[at++] : std::string(); }
};

// Holds one element line while it is translated. Nothing resets it, so each line needs a fresh
// one. The digits are: d[0] target, d[1] and d[2] its offset, d[3] to d[5] the count or whatever
// number the element carries there, d[6] action, d[7] mode, d[8] value.
struct Assembler {
    int d[9] = {};
    std::vector<std::int32_t> data;
    std::string why;
    // Tells Element that a count was written, so that it does not put in the default of 1 over an
    // explicit x0.
    bool count_given = false;
    bool raw = false;  // written as it is: not checked

    bool Fail(const std::string& w) {
        why = w;
        return false;
    }
    // Two octal digits hold n, which must be 0-63: 13 becomes 1 and 5. A zero in d[3] marks the
    // count as a plain number.
    void Count(int n) {
        d[3] = 0;
        d[4] = n / 8;
        d[5] = n % 8;
    }
    // A data word of copy and fill.
    bool DataWord(const std::string& s, std::int32_t* w) {
        int n = 0;
        // A pn: word with a bad name falls through to the number test, which refuses it with the
        // message that covers both forms.
        if (s.rfind("pn:", 0) == 0 && NameSpelling(s.substr(3))) {
            *w = Pn(s.substr(3));
            return true;
        }
        if (!WalkNumber(s, -2147483647L, 2147483647L, &n))
            return Fail("\"" + s + "\" is neither a number nor pn:NAME");
        *w = n;
        return true;
    }
    // The count and target that may end any element line.
    bool Tail(Line& l, bool count_allowed) {
        // Count and target may come in either order, and a later one replaces an earlier one
        // completely.
        while (l.More()) {
            const std::string s = l.Take();
            int n = 0;
            // Elements that take no count use these digits for something else, such as rep's
            // distance or the number of copy's words, or leave them zero; an x word after them is
            // therefore refused.
            if (count_allowed && s.size() > 1 && s[0] == 'x') {
                const std::string c = s.substr(1);
                if (c[0] == '[') {
                    // x[+W]+O
                    int w = 0, o = 0;
                    // For x[+2]+5, c is "[+2]+5" and close is 3, so w = 2 and o = 5, giving the
                    // digits 2, 2, 5.
                    const std::size_t close = c.find(']');
                    if (c.size() < 4 || c[1] != '+' || close == std::string::npos ||
                        !WalkNumber(c.substr(2, close - 2), 0, 7, &w) || close + 1 >= c.size() ||
                        c[close + 1] != '+' || !WalkNumber(c.substr(close + 2), 0, 7, &o))
                        return Fail("a count from a code word is x[+W]+O, W and O 0-7");
                    d[3] = 2;
                    d[4] = w;
                    d[5] = o;
                } else if (c[0] == '-') {
                    if (!WalkNumber(c.substr(1), 1, 63, &n)) return Fail("a count is x-1 .. x-63");
                    Count(n);
                    // Must follow Count, which clears d[3].
                    d[3] = 1;
                } else {
                    if (!WalkNumber(c, 0, 63, &n)) return Fail("a count is x0 .. x63");
                    Count(n);
                }
                count_given = true;
            } else if (s[0] == '@') {
                static const struct {
                    const char* name;
                    int target;
                } kTargets[] = {{"@+", 1}, {"@chain+", 2}, {"@mark+", 3}, {"@lead+", 0}};
                bool found = false;
                for (const auto& k : kTargets) {
                    const std::string p = k.name;
                    if (s.rfind(p, 0) != 0) continue;
                    // @lead+ starts at 1 because target 0 with offset 0 is what an element without
                    // a target already has. As an example, @chain+10 gives the digits 2, 1, 2.
                    if (!WalkNumber(s.substr(p.size()), k.target == 0 ? 1 : 0, 63, &n))
                        return Fail("an offset of a target is 0-63 (@lead+ 1-63)");
                    d[0] = k.target;
                    d[1] = n / 8;
                    d[2] = n % 8;
                    found = true;
                }
                if (!found) return Fail("a target is @+O, @chain+O, @mark+O or @lead+O");
            } else {
                return Fail("\"" + s + "\" is not understood here");
            }
        }
        return true;
    }

    // An element line; false with `why`.
    bool Element(Line& l) {
        const std::string m = l.Take();
        int n = 0;
        bool count_allowed = false;
        // The first octal digit written is the highest, d[8]: =010000000 sets d[7] = 1 and is the
        // same word as open.
        if (m.size() == 10 && m[0] == '=') {
            std::uint32_t w = 0;
            for (std::size_t i = 1; i < m.size(); ++i) {
                if (m[i] < '0' || m[i] > '7')
                    return Fail("a raw element is = and nine octal digits");
                w = w * 8 + static_cast<std::uint32_t>(m[i] - '0');
            }
            if (w < 2) return Fail("a raw element word is 2 or more");
            for (int i = 0; i < 9; ++i)
                d[i] = static_cast<int>((w >> (3 * i)) & 7);
            raw = true;
            return l.More() ? Fail("nothing follows a raw element") : true;
        }
        if (m == "copy") {
            // The words run up to a target or the end of the line. Their number becomes the count,
            // which is why copy accepts no x count.
            while (l.More() && l.Peek()[0] != '@') {
                std::int32_t w = 0;
                if (!DataWord(l.Take(), &w)) return false;
                data.push_back(w);
            }
            if (data.empty() || data.size() > 63) return Fail("copy takes 1-63 words");
            Count(static_cast<int>(data.size()));
        } else if (m == "fill") {
            std::int32_t w = 0;
            if (!DataWord(l.Take(), &w)) return false;
            data.push_back(w);
            // This value tells fill from copy, as both have action 0 and mode 0.
            d[8] = 1;
            count_allowed = true;
        } else if (m == "open") {
            d[7] = 1;
        } else if (m == "rep") {
            if (!WalkNumber(l.Take(), 1, 63, &n)) return Fail("rep goes back 1-63 words");
            d[7] = 2;
            // The distance uses the count digits. Whether the entry reaches back that far is
            // checked by PakWalkAssemble, which knows its words.
            Count(n);
        } else if (m == "move") {
            const std::string s = l.Take();
            if (s.size() < 2 || s[0] != '+' || !WalkNumber(s.substr(1), 0, 7, &n))
                return Fail("move copies from +0 .. +7");
            d[7] = 3;
            d[8] = n;
            count_allowed = true;
        } else if (m == "emit") {
            if (!WalkNumber(l.Take(), -7, 7, &n)) return Fail("emit writes a value -7 .. 7");
            // The sign goes into the mode, since a digit holds only 0-7: emit -3 is mode 5, value
            // 3.
            d[7] = n < 0 ? 5 : 4;
            d[8] = n < 0 ? -n : n;
            count_allowed = true;
        } else if (m == "op") {
            if (!WalkNumber(l.Take(), -16, 47, &n)) return Fail("an operand kind is -16 .. 47");
            d[6] = 1;
            // Adding 16 moves the range to 0-63, which fits two digits: op -3 becomes 13, stored
            // as 1 and 5. ElementText subtracts it again.
            d[7] = (n + 16) / 8;
            d[8] = (n + 16) % 8;
            count_allowed = true;
        } else if (m == "declare") {
            if (!WalkNumber(l.Take(), 0, 63, &n)) return Fail("a definition step is 0-63");
            d[6] = 2;
            d[7] = n / 8;
            d[8] = n % 8;
        } else if (m == "text") {
            if (!Text(l)) return false;
            d[6] = 3;
            if (l.More() && l.Peek() == "wait") {
                l.Take();
                if (!WalkNumber(l.Take(), 1, 63, &n)) return Fail("text ... wait E: E is 1-63");
                // Marks that the count digits name an entry; without wait they stay zero.
                d[8] = 2;
                Count(n);
            }
        } else if (m == "names") {
            while (l.More() && l.Peek()[0] != '@') {
                const std::string s = l.Take();
                if (!NameSpelling(s)) return Fail("\"" + s + "\" is not a name");
                data.push_back(Pn(s));
            }
            if (data.empty() || data.size() > 511) return Fail("names takes 1-511 names");
            d[6] = 4;
            // Three digits hold the number here, hence the limit of 511: 100 names give 1, 4, 4.
            d[3] = static_cast<int>(data.size()) / 64;
            d[4] = static_cast<int>(data.size()) / 8 % 8;
            d[5] = static_cast<int>(data.size()) % 8;
        } else if (m == "wait") {
            if (!WalkNumber(l.Take(), 1, kWalkMaxEntry, &n)) return Fail("wait E: E is 1-255");
            d[6] = 4;
            // wait shares action 4 with names; this value tells them apart, and no data words
            // follow.
            d[8] = 2;
            d[3] = n / 64;
            d[4] = n / 8 % 8;
            d[5] = n % 8;
        } else if (m == "skip") {
            int v = 0;
            const std::string count = l.Take(), if_word = l.Take(), rel = l.Take();
            if (!WalkNumber(count, 0, 63, &n) || if_word != "if" || (rel != "=" && rel != "<>") ||
                !WalkNumber(l.Take(), -15, 15, &v))
                return Fail("skip is: skip N if = V, or skip N if <> V (N 0-63, V -15 .. 15)");
            d[6] = 5;
            Count(n);
            // The mode's bits are 1 for "=", 2 for a negative V and 4 for 8 to be added to the
            // value digit. For "skip 3 if = -9" the mode is 1 + 2 + 4 = 7 and the value is 1.
            d[7] = (rel == "=" ? 1 : 0) | (v < 0 ? 2 : 0) | ((v < 0 ? -v : v) >= 8 ? 4 : 0);
            d[8] = (v < 0 ? -v : v) % 8;
        } else if (m == "select") {
            d[6] = 6;
            if (l.More() && l.Peek() == ",") {
                l.Take();
                d[7] = 1;
            }
            // A word "from" ends the list, so it cannot itself be one of the names selected.
            while (l.More() && l.Peek()[0] != '@' && l.Peek() != "from") {
                const std::string s = l.Take();
                int kind = 0;
                if (s.rfind("kind:", 0) == 0 && WalkNumber(s.substr(5), 0, 63, &kind)) {
                    data.push_back(kWalkKindWord * kind);
                } else if (NameSpelling(s)) {
                    const std::int32_t w = Pn(s);
                    // Such a name would be the same word as a kind:N, and the two could not be
                    // told apart in the table.
                    if (w % kWalkKindWord == 0 && w / kWalkKindWord <= 63)
                        return Fail("\"" + s + "\" packs to a kind:N word");
                    data.push_back(w);
                } else {
                    return Fail("\"" + s + "\" is neither a name nor kind:N");
                }
            }
            if (data.empty() || data.size() > 63) return Fail("select takes 1-63 words");
            Count(static_cast<int>(data.size()));
            if (l.More() && l.Peek() == "from") {
                l.Take();
                if (!WalkNumber(l.Take(), 0, 7, &n)) return Fail("select ... from D: D is 0-7");
                d[8] = n;
            }
        } else if (m == "nest") {
            d[6] = 7;
            // Mode 1 stands for "(" and mode 2 for ",", the reverse of the order tested here;
            // ElementText reads them the same way.
            if (l.More() && (l.Peek() == "," || l.Peek() == "(")) d[7] = l.Take() == "," ? 2 : 1;
            if (!WalkNumber(l.Take(), 1, 63, &n)) return Fail("nest enters entry 1-63");
            Count(n);
        } else {
            return Fail("\"" + m + "\" is no element");
        }
        if (!Tail(l, count_allowed)) return false;
        // An element that can repeat but has no count written is stored with a count of 1, so that
        // x0 remains distinct from it.
        if (count_allowed && !count_given) Count(1);
        return true;
    }

    // "T" as counted words into `data`.
    bool Text(Line& l) {
        // The words were split at blanks: join them back up to the closing quote.
        std::string s = l.Take();
        // The size test keeps a lone opening quote from passing as the closing one. Words are
        // joined by one blank, so a run of blanks inside the text becomes a single blank, and a
        // word ending in a quote ends the text.
        while (l.More() && (s.size() < 2 || s.back() != '"'))
            s += " " + l.Take();
        if (s.size() < 2 || s.front() != '"' || s.back() != '"' || s.size() - 2 > 255)
            return Fail("text takes a quoted text of up to 255 characters");
        const std::string body = s.substr(1, s.size() - 2);
        data.push_back(static_cast<std::int32_t>(body.size()));
        // Four characters go into a word, the first in the lowest byte, and the last word is
        // filled with zeros: "abcde" takes the length 5 and two words. The cast through unsigned
        // char keeps a high character from spreading its sign over the other bytes.
        for (std::size_t i = 0; i < body.size(); i += 4) {
            std::uint32_t w = 0;
            for (std::size_t k = 0; k < 4 && i + k < body.size(); ++k)
                w |= static_cast<std::uint32_t>(static_cast<unsigned char>(body[i + k])) << (8 * k);
            data.push_back(static_cast<std::int32_t>(w));
        }
        return true;
    }
};

// What one entry has gathered so far; `words` and `lines` grow together, one line number for each
// word.
struct Entry {
    int number = 0;
    int line = 0;
    std::vector<std::int32_t> words;
    std::vector<int> lines;                  // the text line of each word
    // The line is negated for an entry named by a wait. Such an entry must exist too, but it may
    // contain nest elements, which one entered by nest may not.
    std::vector<std::pair<int, int>> nests;  // entry entered, line
    bool in_alternatives = false;
    bool has_default = false;
    std::set<std::int32_t> keywords;  // of its alternatives
};

std::string At(int line) {
    return "statement syntax line " + std::to_string(line) + ": ";
}

}  // namespace

WalkElement WalkDecode(std::int32_t word) {
    const auto w = static_cast<std::uint32_t>(word);
    // Digit i is the three bits from bit 3i upward, the reverse of Digits. Bits 27 and above are
    // not looked at.
    auto digit = [&](int i) { return static_cast<int>((w >> (3 * i)) & 7); };
    WalkElement e;
    e.target = digit(0);
    e.offset = 8 * digit(1) + digit(2);
    e.d3 = digit(3);
    e.d4 = digit(4);
    e.d5 = digit(5);
    e.action = digit(6);
    e.mode = digit(7);
    e.value = digit(8);
    return e;
}

// References are checked after the last line, so an entry may be named before it is given. `out`
// is written at the very end and keeps its old contents on failure.
bool PakWalkAssemble(const std::vector<PakWalkLine>& lines, PakWalkTable* out, std::string* error) {
    std::map<int, Entry> entries;
    // Stays valid while further entries are added, as a std::map does not move its elements.
    Entry* entry = nullptr;
    int default_entry = 0, default_line = 0;
    for (const PakWalkLine& pl : lines) {
        Line l;
        std::istringstream in(pl.text);
        for (std::string w; in >> w;)
            l.t.push_back(w);
        if (l.t.empty()) continue;
        auto fail = [&](const std::string& why) {
            *error = At(pl.number) + why;
            return false;
        };
        int n = 0;
        if (l.t[0] == "entry") {
            // The label may be left out; it is accepted but not stored.
            if (l.t.size() < 2 || l.t.size() > 3 || !WalkNumber(l.t[1], 1, kWalkMaxEntry, &n))
                return fail("an entry begins with: entry N label (N 1-255)");
            if (entries.count(n) != 0)
                return fail("entry " + std::to_string(n) + " is given twice (line " +
                            std::to_string(entries[n].line) + ")");
            entry = &entries[n];
            entry->number = n;
            entry->line = pl.number;
            continue;
        }
        // Tested ahead of the plain default below, which begins with the same word. It does not
        // touch the current entry and may stand before the first one.
        if (l.t[0] == "default" && l.t.size() == 3 && l.t[1] == "entry") {
            if (!WalkNumber(l.t[2], 1, kWalkMaxEntry, &n))
                return fail("default entry N: N is 1-255");
            if (default_entry != 0) return fail("the default entry is given twice");
            default_entry = n;
            default_line = pl.number;
            continue;
        }
        if (entry == nullptr) return fail("an element before the first entry");
        auto put = [&](std::int32_t w) {
            entry->words.push_back(w);
            entry->lines.push_back(pl.number);
        };
        if (l.t[0] == "alt") {
            if (l.t.size() != 2 || !NameSpelling(l.t[1])) return fail("alt takes one keyword");
            if (entry->has_default) return fail("an alternative after the default one");
            const std::int32_t k = Pn(l.t[1]);
            // Keywords are compared as packed words, the form in which the table holds them.
            if (!entry->keywords.insert(k).second)
                return fail("\"" + l.t[1] + "\" selects an earlier alternative already");
            // The separator stands between alternatives, so the first has none. Two alternatives
            // and a default give: -k1, elements, separator, -k2, elements, separator, elements.
            if (entry->in_alternatives) put(kWalkSeparator);
            put(-k);
            entry->in_alternatives = true;
            continue;
        }
        if (l.t[0] == "default") {
            if (l.t.size() != 1 || !entry->in_alternatives || entry->has_default)
                return fail("one default alternative follows the alternatives");
            // No negative word follows this separator, and that is how PakWalkDisassemble
            // recognises the default alternative.
            put(kWalkSeparator);
            entry->has_default = true;
            continue;
        }
        Assembler a;
        if (!a.Element(l)) return fail(a.why);
        const std::int32_t w = Digits(a.d);
        if (w < 2) return fail("this element would be word " + std::to_string(w));
        const WalkElement e = WalkDecode(w);
        // The distance counts every word put so far in the entry: keywords, separators and data
        // words as well as elements. Going back 3 needs at least 3 of them.
        if (!a.raw && e.action == 0 && e.mode == 2 &&
            static_cast<int>(entry->words.size()) < 8 * e.d4 + e.d5)
            return fail("rep goes back beyond the entry's first word");
        if (!a.raw && e.action == 7) entry->nests.emplace_back(8 * e.d4 + e.d5, pl.number);
        // A text with a wait names its entry in two digits, the wait of action 4 below in three.
        if (!a.raw && e.action == 3 && e.value == 2)
            entry->nests.emplace_back(8 * e.d4 + e.d5, -pl.number);
        if (!a.raw && e.action == 4 && e.value == 2)
            entry->nests.emplace_back(64 * e.d3 + 8 * e.d4 + e.d5, -pl.number);
        // The data words must come directly behind their element, where the disassembler takes
        // them from.
        put(w);
        for (const std::int32_t x : a.data)
            put(x);
    }
    for (const auto& [number, e] : entries) {
        for (const auto& [target, line] : e.nests) {
            const int at = line < 0 ? -line : line;
            if (entries.count(target) == 0) {
                *error = At(at) + "entry " + std::to_string(target) + " is not given";
                return false;
            }
            // The walk keeps the calling entry and one nested level.
            bool nests = false;
            // A positive line means a nest element, so waits do not count. If entry 1 nests 2 and
            // 2 nests 3, the line in entry 1 is refused; an entry that nests itself is refused as
            // well.
            for (const auto& inner : entries[target].nests)
                nests = nests || inner.second > 0;
            if (line > 0 && nests) {
                *error = At(at) + "entry " + std::to_string(target) + " enters an entry itself";
                return false;
            }
        }
    }
    if (default_entry != 0 && entries.count(default_entry) == 0) {
        *error = At(default_line) + "entry " + std::to_string(default_entry) + " is not given";
        return false;
    }
    // Head, then the entries in order.
    const int last = entries.empty() ? 0 : entries.rbegin()->first;
    // Word 0 is the highest entry number, words 1 to `last` are offsets and word last + 1 is the
    // total size. Numbers without an entry keep offset 0. Entries 1 and 3 with two and one words
    // give the head 3, 5, 0, 9, 12.
    std::vector<std::int32_t> w(static_cast<std::size_t>(last) + 2, 0);
    w[0] = last;
    for (const auto& [number, e] : entries) {
        // The offset is that of the word repeating the entry's number; the first element lies one
        // further on.
        w[static_cast<std::size_t>(number)] = static_cast<std::int32_t>(w.size());
        w.push_back(number);
        w.insert(w.end(), e.words.begin(), e.words.end());
        w.push_back(kWalkEnd);
    }
    // Can be filled in only now that all the entries have been appended.
    w[static_cast<std::size_t>(last) + 1] = static_cast<std::int32_t>(w.size());
    out->words = std::move(w);
    out->default_entry = default_entry;
    return true;
}

namespace {

std::string Count(const WalkElement& e, bool plain_one) {
    const int n = 8 * e.d4 + e.d5;
    if (e.d3 == 2) return " x[+" + std::to_string(e.d4) + "]+" + std::to_string(e.d5);
    if (e.d3 == 1) return " x-" + std::to_string(n);
    // The assembler supplies a count of 1 when none is written, so leaving it out loses nothing.
    if (plain_one && n == 1) return "";
    return " x" + std::to_string(n);
}

std::string Target(const WalkElement& e) {
    switch (e.target) {
        case 1:
            return " @+" + std::to_string(e.offset);
        case 2:
            return " @chain+" + std::to_string(e.offset);
        case 3:
            return " @mark+" + std::to_string(e.offset);
        default:
            // Offset 0 of the default target is the state of an element with no target written.
            return e.offset == 0 ? "" : " @lead+" + std::to_string(e.offset);
    }
}

// Writes the lowest digit last, as Assembler::Element expects of a raw element: 2097152 gives
// =010000000.
std::string Octal(std::int32_t word) {
    std::string s(9, '0');
    auto w = static_cast<std::uint32_t>(word);
    for (int i = 8; i >= 0; --i, w /= 8)
        s[static_cast<std::size_t>(i)] = static_cast<char>('0' + w % 8);
    return "=" + s;
}

std::string DataText(std::int32_t w) {
    std::string name;
    // Smaller values are shown as numbers even where they could be names. The choice affects
    // reading alone, since AsName accepts a name only if it packs to the same word.
    if (w > 100000 && AsName(w, &name)) return "pn:" + name;
    return std::to_string(w);
}

// The spelling of the element word at `word` with its data words; the raw
// form when the word is not one that the assembler makes.
std::string ElementText(std::int32_t word, std::span<const std::int32_t> data) {
    const WalkElement e = WalkDecode(word);
    const bool plain_count = e.d3 == 0;
    const int n = 8 * e.d4 + e.d5;
    const bool target_ok = e.target <= 3;
    std::string s;
    // Digits 4-7 as a target have no spelling.
    if (!target_ok) return Octal(word);
    switch (e.action) {
        case 0:
            if (e.mode == 0 && e.value == 0 && plain_count && n > 0) {
                s = "copy";
                for (const std::int32_t w : data)
                    s += " " + DataText(w);
                return s + Target(e);
            }
            if (e.mode == 0 && e.value == 1)
                return "fill " + DataText(data[0]) + Count(e, true) + Target(e);
            if (e.mode == 1 && e.value == 0 && e.d3 + e.d4 + e.d5 == 0) return "open" + Target(e);
            if (e.mode == 2 && e.value == 0 && plain_count && n > 0)
                return "rep " + std::to_string(n) + Target(e);
            if (e.mode == 3) return "move +" + std::to_string(e.value) + Count(e, true) + Target(e);
            // Mode 5 with value 0 would be a negative zero; the assembler writes 0 with mode 4, so
            // that word is left in octal.
            if (e.mode == 4 || (e.mode == 5 && e.value != 0))
                return "emit " + std::to_string(e.mode == 5 ? -e.value : e.value) + Count(e, true) +
                       Target(e);
            return Octal(word);
        case 1:
            return "op " + std::to_string(e.value + 8 * e.mode - 16) + Count(e, true) + Target(e);
        case 2:
            if (e.d3 + e.d4 + e.d5 != 0) return Octal(word);
            return "declare " + std::to_string(8 * e.mode + e.value) + Target(e);
        case 3: {
            if (e.mode != 0 || (e.value != 0 && e.value != 2) || !plain_count ||
                (e.value == 0 && n != 0) || (e.value == 2 && n == 0))
                return Octal(word);
            std::string t;
            // data[0] is the length in characters; character i comes from byte i % 4 of word 1 + i
            // / 4, lowest byte first, as Assembler::Text packed it.
            for (std::int32_t i = 0; i < data[0]; ++i)
                t +=
                    static_cast<char>(static_cast<std::uint32_t>(data[1 + i / 4]) >> (8 * (i % 4)));
            s = "text \"" + t + "\"";
            if (e.value == 2) s += " wait " + std::to_string(n);
            return s + Target(e);
        }
        case 4: {
            const int count = 64 * e.d3 + n;
            if (e.mode != 0 || count == 0) return Octal(word);
            if (e.value == 2) return "wait " + std::to_string(count) + Target(e);
            if (e.value != 0) return Octal(word);
            s = "names";
            for (const std::int32_t w : data) {
                std::string name;
                // One word that is no name makes the whole element fall back to octal.
                if (!AsName(w, &name)) return Octal(word);
                s += " " + name;
            }
            return s + Target(e);
        }
        case 5: {
            if (!plain_count) return Octal(word);
            // Undoes the packing of skip: mode 7 with value 1 is (1 + 8) x -1 = -9.
            const int v = (e.value + ((e.mode & 4) != 0 ? 8 : 0)) * ((e.mode & 2) != 0 ? -1 : 1);
            if (v == 0 && (e.mode & 2) != 0) return Octal(word);
            if (v >= -7 && v <= 7 && (e.mode & 4) != 0) return Octal(word);
            return "skip " + std::to_string(n) + " if " + ((e.mode & 1) != 0 ? "=" : "<>") + " " +
                   std::to_string(v) + Target(e);
        }
        case 6: {
            if (e.mode > 1 || !plain_count || n == 0) return Octal(word);
            s = "select";
            if (e.mode == 1) s += " ,";
            for (const std::int32_t w : data) {
                std::string name;
                // Tried before the name, in keeping with the assembler, which refuses names that
                // pack to such a word.
                if (w >= 0 && w % kWalkKindWord == 0 && w / kWalkKindWord <= 63)
                    s += " kind:" + std::to_string(w / kWalkKindWord);
                else if (AsName(w, &name))
                    s += " " + name;
                else
                    return Octal(word);
            }
            if (e.value != 0) s += " from " + std::to_string(e.value);
            return s + Target(e);
        }
        default:
            if (e.mode > 2 || !plain_count || n == 0 || e.value != 0) return Octal(word);
            return std::string("nest ") +
                   (e.mode == 2   ? ", "
                    : e.mode == 1 ? "( "
                                  : "") +
                   std::to_string(n) + Target(e);
    }
}

}  // namespace

// The result is empty for an entry that is not in the table or a head that does not fit `w`. If
// the words break off inside the entry, the lines found up to there are returned.
std::vector<std::string> PakWalkDisassemble(std::span<const std::int32_t> w, int entry) {
    std::vector<std::string> out;
    auto word = [&](std::int64_t i, std::int32_t* v) {
        if (i < 0 || i >= std::ssize(w)) return false;
        *v = w[static_cast<std::size_t>(i)];
        return true;
    };
    std::int32_t last = 0, p = 0, size = 0;
    // The order matters: `entry` is compared with the highest number before it is used as an
    // index, as the word behind the offsets is the size and not an offset.
    if (!word(0, &last) || entry < 1 || entry > last || !word(entry, &p) || p == 0 ||
        !word(last + 1, &size) || size > std::ssize(w))
        return out;
    for (std::int64_t at = p + 1;;) {
        std::int32_t x = 0;
        if (!word(at, &x) || x == kWalkEnd) break;
        if (x == kWalkSeparator) {
            std::int32_t next = 0;
            // With a negative word next, the following round writes the alt line, so nothing is
            // added here.
            if (word(at + 1, &next) && next >= 0) out.push_back("default");
            ++at;
            continue;
        }
        if (x < 0) {
            out.push_back("alt " + WalkNameOf(-x));
            ++at;
            continue;
        }
        const int n = WalkDataWords(x, at, word);
        // Makes sure that the data words lie inside `w` before subspan is taken.
        if (n < 0 || at + 1 + n > std::ssize(w)) break;
        out.push_back(
            ElementText(x, std::span<const std::int32_t>(w).subspan(
                               static_cast<std::size_t>(at + 1), static_cast<std::size_t>(n))));
        at += 1 + n;
    }
    return out;
}

// Each call checks the head against the image before it reads the word, and `out` is left alone
// when the result is false.
bool WalkTableWord(const LangDescription& lang, std::int64_t i, std::int32_t* out) {
    const std::int32_t start = lang.Word(kLwStatementSyntax);
    const std::size_t size = lang.image.size();
    // A start of 0 or less means there is no table. The four bytes asked for here are the first
    // word, read next.
    if (start <= 0 || i < 0 || static_cast<std::size_t>(start) + 4 > size) return false;
    const std::uint8_t* base = lang.image.data() + start;
    const auto head = static_cast<std::int32_t>(le::Get32(base));
    // The head takes head + 2 words, the last of them the total size, so they must fit before that
    // size can be read.
    if (head < 0 ||
        static_cast<std::size_t>(start) + 4u * (static_cast<std::size_t>(head) + 2) > size)
        return false;
    const auto total = static_cast<std::int32_t>(le::Get32(base + 4 * (head + 1)));
    // The size has to cover at least the head and lie within the image. In a table of 12 words, i
    // may then be 0 to 11.
    if (total < head + 2 ||
        static_cast<std::size_t>(start) + 4u * static_cast<std::size_t>(total) > size || i >= total)
        return false;
    *out = static_cast<std::int32_t>(le::Get32(base + 4 * i));
    return true;
}
