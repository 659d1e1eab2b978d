/*
 * Compiles the text of a language description into the bytes of the pak file, or stops at the
 * first fault met with a message for the writer of the text. Data passes through two stages: the
 * parser gathers all sections into one Description, checking lines as they come and then what only
 * the whole text can show; the builder then appends table after table to an image and patches its
 * offset table as each start becomes known. Command decisions take a longer path, from lines to a
 * tree to numbered words, which are walked once more as a reader would before they are accepted.
 * The finished image is copied behind the file header, and the record groups follow it, since
 * their file offsets are known only then.
 */
#include "runtime/startup/pak_builder.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "foundation/support/char_tables.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_engines.h"
#include "runtime/startup/pak_expr.h"
#include "runtime/startup/pak_plot.h"
#include "runtime/startup/pak_qualified.h"
#include "runtime/startup/pak_syntax.h"
#include "runtime/startup/pak_templates.h"
#include "runtime/startup/pak_walk.h"

namespace {

// Record number `base` takes pointer 0 of the written group and number n takes pointer n - base.
// Numbers left out between the first and the last still get a pointer, to an empty text.
struct Group {
    int base = 0;
    std::map<int, std::string> records;  // error number -> text
};

// One entry of a keyword list as written in the text. The line is kept because faults between two
// entries are found only after all lines are read, when the message must name both places.
struct Keyword {
    std::string word;
    std::vector<std::uint8_t> value;
    int line = 0;
};

// The order of the entries is part of the data: a lookup takes the first word that fits, so the
// entries are written out in the order given and must not be sorted.
struct KeywordTable {
    bool packed = false;  // its words are also compared as six-character names
    std::vector<Keyword> entries;
};

// One line of the command decision table: a path of words from the root
// and the command word found at its end.
struct DecisionPath {
    std::vector<std::string> words;  // keywords, or "kind:N"
    // Nonzero once parsed, since the class is at least 1; the tree relies on this and uses 0 for a
    // node where no path ends.
    std::int32_t value = 0;
    int line = 0;
};

// Everything the parser gathers and the builder reads. Its contents are complete only when Parse
// has returned true.
struct Description {
    int sizes[3] = {0, 0, 0};  // symbols, code, values
    // Not initialised: an element holds a value only where have_length is set. Parse refuses a
    // text that leaves an opcode out, so the builder may read all of them.
    int lengths[kOpcodeCount];
    bool have_length[kOpcodeCount] = {};
    // Language 0 stands for a plain text without alternatives. After parsing, a message has either
    // that single form or only forms with codes 1-254.
    std::map<int, std::map<int, std::string>> messages;  // n -> language -> text
    std::map<int, std::string> prompts;
    std::string default_prompt;
    std::vector<std::string> image_texts;
    Group groups[2][kLangGroups + 1];      // [extended][g]
    // A map also because the parser keeps a pointer to the list being filled, and inserting other
    // lists does not move it.
    std::map<int, KeywordTable> keywords;  // list number -> entries in order
    std::vector<DecisionPath> decisions;
    std::vector<PakWalkLine> statement_syntax;
    // Kept as raw lines and assembled after the whole text is read.
    std::map<int, std::vector<PakLine>> syntax_lines;  // syntax number -> its section's lines
    PakSyntaxStrings syntax;
    PakExprTables expr;  // [expressions]
    PakEngines engines;
    PakQualified qualified;  // [qualified ...]
    PakTemplates templates;  // [opcode templates]
    PlotDefinition plot;     // [plot definition], [plot devices]
};

std::string Unescape(const std::string& t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 1 < t.size() && (t[i + 1] == 'n' || t[i + 1] == '\\')) {
            out += t[i + 1] == 'n' ? '\n' : '\\';
            // Steps over the second character of the pair, so that two backslashes followed by n
            // give one backslash and the letter n, not a line feed.
            ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

// The whole string must be one decimal number within -100000 to 100000; "12x" and an empty string
// fail. On failure *v keeps its old value.
bool ToInt(const std::string& s, int* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    // A number too large for long comes back from strtol as the limit of long, so the range test
    // refuses it as well.
    if (*end != '\0' || n < -100000 || n > 100000) return false;
    *v = static_cast<int>(n);
    return true;
}

// A keyword is matched against source text with its letters folded to lower
// case and blanks skipped, so it is written in lower case, without blanks.
bool KeywordSpelling(const std::string& word, bool packed) {
    // The entry's length byte sets the real limit, which depends on the value bytes too; the
    // parser tests that sum once it has them.
    if (word.empty() || word.size() > 250) return false;
    for (const char c : word) {
        const unsigned char cls = CharClass(c);
        // A NUL would end the name early in the written list, where the value bytes begin right
        // behind the first NUL.
        if (c == '\0' || (cls & (kCharUpper | kCharBlank)) != 0) return false;
        if (packed && (cls & kCharName) == 0) return false;
    }
    return true;
}

// The six characters of a name that its PackedName keeps.
std::string PackedPart(const std::string& word) {
    // Words that agree in their first six characters become the same name: "parameter1" and
    // "parameter2" both keep "parame".
    return word.substr(0, 6);
}

// Why a keyword table cannot work as written: an entry that an earlier one
// always takes first (LexFindKeyword takes the first entry whose word stands
// at the text, so a word must come after every longer word it begins), or
// two names of a packed table that are one PackedName; empty when none.
std::string KeywordTableFault(int n, const KeywordTable& table) {
    // Compares each entry with all entries before it, so the first fault reported is the one with
    // the earliest late entry.
    const std::string list = "keyword list " + std::to_string(n) + ": ";
    for (std::size_t j = 0; j < table.entries.size(); ++j) {
        const Keyword& late = table.entries[j];
        for (std::size_t i = 0; i < j; ++i) {
            const Keyword& early = table.entries[i];
            // True when the later word begins with the earlier one, as "integer" after "in". Equal
            // words satisfy it too, so this test also finds duplicates.
            if (late.word.compare(0, early.word.size(), early.word) == 0)
                return list + "\"" + late.word + "\" (line " + std::to_string(late.line) +
                       ") is never reached: \"" + early.word + "\" (line " +
                       std::to_string(early.line) + ") comes first and matches its start";
            // Needed beside the prefix test: "continued" before "continue" is a good order for
            // text matching, but in a packed list both are "contin".
            if (table.packed && PackedPart(late.word) == PackedPart(early.word))
                return list + "\"" + early.word + "\" (line " + std::to_string(early.line) +
                       ") and \"" + late.word + "\" (line " + std::to_string(late.line) +
                       ") are one six-character name";
        }
    }
    return {};
}

// "class:code:syntax" as its command word class x 4096 + code x 64 +
// syntax: class 1-31, code and syntax 0-63, so that a node word (value x
// 16384) holds it.
bool ParseCommandWord(const std::string& text, std::int32_t* value, std::string* why) {
    // 2:3:4 gives 2 x 4096 + 3 x 64 + 4 = 8388. The largest, 31:63:63, is 131071; times 16384 plus
    // the largest first and count, 16383, it is exactly 2^31 - 1, so a node word stays positive.
    int part[3] = {};
    std::istringstream in(text);
    char colon1 = 0, colon2 = 0;
    // Reading the last number up to the end of the text sets eof; with anything behind it, as in
    // "1:2:3x", eof stays unset and the word is refused.
    if (!(in >> part[0] >> colon1 >> part[1] >> colon2 >> part[2]) || colon1 != ':' ||
        colon2 != ':' || !in.eof() || part[0] < 1 || part[0] > 31 || part[1] < 0 || part[1] > 63 ||
        part[2] < 0 || part[2] > 63) {
        *why =
            "a decision ends with its command word class:code:syntax (class 1-31, code and "
            "syntax 0-63)";
        return false;
    }
    *value = part[0] * 4096 + part[1] * 64 + part[2];
    return true;
}

// The reference kind a "kind:N" word stands for, else -1.
int DecisionKind(const std::string& word) {
    // -1 covers both an ordinary keyword and a kind out of range. "kind:70" is therefore taken for
    // a keyword, and the spelling test then refuses it for its colon.
    int kind = -1;
    if (word.rfind("kind:", 0) != 0 || !ToInt(word.substr(5), &kind) || kind < 0 || kind > 63)
        return -1;
    return kind;
}

// A keyword of the decision table is compared with a name token, so it is a
// name: a letter first (its PackedName then lies below 2^31, as an
// alternative above 0 must), then letters, digits and '_'.
bool DecisionWordSpelling(const std::string& word) {
    // Tested first, because the colon of a "kind:N" word would fail the letter test below.
    if (DecisionKind(word) >= 0) return true;
    if (word.empty() || word[0] < 'a' || word[0] > 'z') return false;
    for (const char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The first blank-separated word of a line and the text after one blank.
void SplitKey(const std::string& line, std::string* key, std::string* text) {
    // Only one blank is consumed, so further blanks belong to the text. A line without a blank is
    // all key, with an empty text. Escapes are replaced in the text but not in the key.
    const std::size_t blank = line.find(' ');
    *key = line.substr(0, blank);
    *text = blank == std::string::npos ? std::string() : Unescape(line.substr(blank + 1));
}

// Appends `n` bytes (a plain copy: g++ 12 at -O2 misjudges the bounds of a
// vector's range insert at its end).
void PutBytes(std::vector<std::uint8_t>* b, const void* data, std::size_t n) {
    // `data` must not point into `b`: the resize may move its storage before the copy.
    const std::size_t at = b->size();
    b->resize(at + n);
    // An empty source may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(b->data() + at, data, n);
}

// The caller sees to it that the text has at most 255 bytes, as the length is cut to one byte
// here. The parser tests this after escapes are replaced, on the bytes that are really written.
void PutCounted(std::vector<std::uint8_t>* b, const std::string& t) {
    b->push_back(static_cast<std::uint8_t>(t.size()));
    PutBytes(b, t.data(), t.size());
}

// Reads the description text into a Description. It holds no state of its own: what the current
// section needs lives in locals of Parse.
class Parser {
  public:
    // Goes line by line. `section` names the kind of the current section, and g, extended,
    // keywords and syntax hold what its header said, to be used by the entry lines that follow.
    // Line faults return at once with the line number; faults between lines are looked for after
    // the loop.
    bool Parse(const std::string& text, Description* d, std::string* error) {
        std::istringstream in(text);
        std::string line;
        std::string section;
        int g = 0;
        bool extended = false;
        KeywordTable* keywords = nullptr;
        int number = 0;
        int syntax = 0;
        while (std::getline(in, line)) {
            ++number;
            // Accepts text with CR LF line ends; the CR would otherwise become part of the last
            // word or text.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The test looks at the first character only, so a '#' further along a line is
            // ordinary text.
            if (line.empty() || line[0] == '#') continue;
            auto fail = [&](const std::string& why) {
                *error = "line " + std::to_string(number) + ": " + why;
                return false;
            };
            if (line[0] == '[') {
                // This also refuses a lone "[", so the line has at least two characters when its
                // brackets are cut off.
                if (line.back() != ']') return fail("a section header ends with ']'");
                section = line.substr(1, line.size() - 2);
                std::istringstream h(section);
                std::string kind, from;
                int base = 0;
                // An empty header "[]" leaves `kind` empty, matches none of the kinds and ends as
                // an unknown section.
                if (h >> kind && kind == "keywords") {
                    int list = 0;
                    std::string label, packed;
                    // The label must be present but is not stored; the list is known by its number
                    // alone.
                    if (!(h >> list >> label) || list < 1 || list > 1000 ||
                        ((h >> packed) && packed != "packed"))
                        return fail(
                            "a keyword section is [keywords N label] or "
                            "[keywords N label packed], N from 1");
                    // Asked before the next step, because indexing the map creates the list.
                    if (d->keywords.count(list) != 0)
                        return fail("keyword list " + std::to_string(list) + " is given twice");
                    keywords = &d->keywords[list];
                    keywords->packed = packed == "packed";
                    // Headers with arguments are reduced to their kind, so that the entry lines
                    // below can be told apart by one comparison.
                    section = "keywords";
                } else if (kind == "group" || kind == "extended") {
                    if (!(h >> g >> from >> base) || from != "from" || g < 1 || g > kLangGroups)
                        return fail("a group section is [group G from B], G 1-4");
                    // Used as an index into groups: false picks the plain groups, true the
                    // extended ones.
                    extended = kind == "extended";
                    d->groups[extended][g].base = base;
                    section = "group";
                } else if (kind == "syntax") {
                    if (!(h >> syntax) || syntax < 1 || syntax > kSyntaxMaxNumber)
                        return fail("a syntax section is [syntax N label], N 1-255");
                    // emplace does not replace an existing element and reports that in `second`,
                    // so a repeated number is caught even if its first section had no lines.
                    if (!d->syntax_lines.emplace(syntax, std::vector<PakLine>()).second)
                        return fail("syntax " + std::to_string(syntax) + " is given twice");
                    section = "syntax";
                } else if (kind == "engine") {
                    std::string why;
                    // The whole header text is handed over, since this section's arguments are
                    // read by its own module; the same holds for the qualified names below.
                    if (!PakEngineSection(section, &d->engines, &why)) return fail(why);
                    section = "engine";
                } else if (kind == "qualified") {
                    std::string why;
                    if (!PakQualifiedSection(section, &d->qualified, &why)) return fail(why);
                    section = "qualified";
                } else if (section != "header" && section != "opcode lengths" &&
                           section != "messages" && section != "prompts" &&
                           section != "image texts" && section != "decisions" &&
                           section != "statement syntax" && section != "expressions" &&
                           section != "opcode templates" && section != "plot definition" &&
                           section != "plot devices") {
                    // The sections without arguments keep their full header text as `section`,
                    // which is what the entry lines are compared with.
                    return fail("unknown section [" + section + "]");
                }
                continue;
            }
            std::string key, t;
            // key and t serve the sections made of a key and a text. The others read the raw line
            // again, in which escapes are not yet replaced.
            SplitKey(line, &key, &t);
            int n = 0;
            if (section == "header") {
                // In the order of header bytes 8, 9 and 10, so the index found here is also the
                // place in the file.
                const char* names[3] = {"symbols", "code", "values"};
                int i = 0;
                while (i < 3 && key != names[i])
                    ++i;
                // 0 is refused, which leaves 0 in sizes as the sign of a missing entry. Values
                // below 10 are scaled by the reader: "symbols 5" means 500 units of 4096 bytes.
                if (i == 3 || !ToInt(t, &n) || n < 1 || n > 255)
                    return fail("a header entry is symbols, code or values and 1-255");
                d->sizes[i] = n;
            } else if (section == "opcode lengths") {
                std::istringstream e(line);
                int opcode = -1, length = -1;
                // What follows the two numbers on the line is not looked at.
                if (!(e >> opcode >> length) || opcode < 0 || opcode >= kOpcodeCount ||
                    length < 0 || length > 255)
                    return fail("an opcode length entry is: opcode (0-226) length (0-255)");
                if (d->have_length[opcode]) return fail("opcode listed twice");
                d->have_length[opcode] = true;
                d->lengths[opcode] = length;
            } else if (section == "messages") {
                const std::size_t at = key.find('@');
                int language = 0;
                // Without '@' the position is npos and the whole key is the number. A written
                // language code starts at 1, since 0 ends the list of alternatives in the image
                // and marks a plain text here.
                if (!ToInt(key.substr(0, at), &n) || n < 1 ||
                    (at != std::string::npos &&
                     (!ToInt(key.substr(at + 1), &language) || language < 1 || language > 254)))
                    return fail("a message entry is N text or N@L text");
                if (t.size() > 255) return fail("a text is at most 255 characters");
                if (d->messages[n].count(language) != 0)
                    return fail("message " + key + " is given twice");
                d->messages[n][language] = t;
            } else if (section == "prompts") {
                if (t.size() > 255) return fail("a text is at most 255 characters");
                if (key == "default") {
                    // May be left out, in which case an empty text is written, and may be
                    // repeated, in which case the last one stands.
                    d->default_prompt = t;
                } else if (ToInt(key, &n) && n >= 1) {
                    if (d->prompts.count(n) != 0) return fail("prompt " + key + " is given twice");
                    d->prompts[n] = t;
                } else {
                    return fail("a prompt entry is N text or default text");
                }
            } else if (section == "image texts") {
                // Taken from the whole line, because the first word is part of the text here and
                // not a key.
                const std::string whole = Unescape(line);
                if (whole.size() > 255) return fail("a text is at most 255 characters");
                d->image_texts.push_back(whole);
            } else if (section == "group") {
                Group& group = d->groups[extended][g];
                // The span limit keeps the pointer array, at most 2 x 30001 = 60002 bytes, within
                // what its own 16-bit pointers can reach.
                if (!ToInt(key, &n) || n < group.base || n - group.base > 30000)
                    return fail("a record number lies below its group's first");
                if (t.size() > 255) return fail("a text is at most 255 characters");
                if (group.records.count(n) != 0) return fail("record " + key + " is given twice");
                group.records[n] = t;
            } else if (section == "keywords") {
                std::istringstream e(line);
                Keyword k;
                k.line = number;
                e >> k.word;
                int byte = 0;
                bool bytes = true;
                // Stops at the end of the line, at something that is no number, or at a value
                // outside 0-255. The test below tells these apart: only a clean end leaves `bytes`
                // true and eof set.
                while (bytes && e >> byte) {
                    bytes = byte >= 0 && byte <= 255;
                    k.value.push_back(static_cast<std::uint8_t>(byte));
                }
                if (!bytes || !e.eof() || !KeywordSpelling(k.word, keywords->packed))
                    return fail(
                        "a keyword entry is a lower-case word without blanks (only "
                        "letters, digits and '_' in a packed list), then value bytes "
                        "0-255");
                // The entry's length is one byte and counts itself and the NUL behind the name,
                // hence the 2.
                if (2 + k.word.size() + k.value.size() > 255)
                    return fail("keyword \"" + k.word + "\" passes 255 bytes");
                keywords->entries.push_back(std::move(k));
            } else if (section == "syntax") {
                d->syntax_lines[syntax].push_back(PakLine{number, line});
            } else if (section == "expressions") {
                std::string why;
                if (!PakExprLine(line, number, &d->expr, &why)) return fail(why);
            } else if (section == "decisions") {
                DecisionPath path;
                path.line = number;
                std::istringstream e(line);
                std::string word;
                // Collects all words first; the last one is the command word and is taken off once
                // it has been read.
                while (e >> word)
                    path.words.push_back(word);
                std::string why;
                // A line of blanks gets here with no words. The empty string stands in and fails,
                // so pop_back below has an element to remove.
                if (!ParseCommandWord(path.words.empty() ? "" : path.words.back(), &path.value,
                                      &why))
                    return fail(why);
                path.words.pop_back();
                if (path.words.empty()) return fail("a decision needs a path of words");
                for (const std::string& w : path.words)
                    if (!DecisionWordSpelling(w))
                        return fail("\"" + w +
                                    "\" is neither a keyword (a lower-case name: a letter, "
                                    "then letters, digits and '_') nor kind:N (N 0-63)");
                d->decisions.push_back(std::move(path));
            } else if (section == "statement syntax") {
                d->statement_syntax.push_back({number, line});
            } else if (section == "engine") {
                std::string why;
                if (!PakEngineLine(line, number, &d->engines, &why)) return fail(why);
            } else if (section == "qualified") {
                std::string why;
                if (!PakQualifiedLine(line, &d->qualified, &why)) return fail(why);
            } else if (section == "opcode templates") {
                std::string why;
                if (!PakTemplateLine(line, number, &d->templates, &why)) return fail(why);
            } else if (section == "plot definition" || section == "plot devices") {
                std::string why;
                if (!PakPlotLine(section, line, &d->plot, &why)) return fail(why);
            } else {
                // Reached by entry lines before the first section header, when `section` is still
                // empty.
                return fail("an entry outside a section");
            }
        }
        // In the image a message is either one counted text or a list of alternatives, so a plain
        // form beside language forms cannot be written.
        for (const auto& [n, forms] : d->messages)
            if (forms.size() > 1 && forms.count(0) != 0)
                return Fail(error, "message " + std::to_string(n) +
                                       " mixes a plain text with alternatives");
        // Waits until the lists are complete, since a fault here lies between two entries.
        for (const auto& [list, table] : d->keywords) {
            const std::string fault = KeywordTableFault(list, table);
            if (!fault.empty()) return Fail(error, fault);
        }
        for (const auto& [n, lines] : d->syntax_lines)
            if (!PakAssembleSyntax(lines, &d->syntax.by_number[n], error)) return false;
        for (int i = 0; i < 3; ++i)
            if (d->sizes[i] == 0) return Fail(error, "the header needs symbols, code and values");
        // Each opcode must be listed, even one of variable length, which is written with length 0.
        for (int op = 0; op < kOpcodeCount; ++op)
            if (!d->have_length[op])
                return Fail(error, "opcode " + std::to_string(op) + " has no length");
        return true;
    }

  private:
    // For faults of the text as a whole; unlike the local `fail`, it puts no line number in front.
    static bool Fail(std::string* error, const std::string& why) {
        *error = why;
        return false;
    }
};

// An offset table of `count` 16-bit entries at `table`, each pointing at the
// bytes appended for it. 0, or the first entry that lies beyond the reach of
// a signed 16-bit offset.
template <typename Append>
int PutTable(std::vector<std::uint8_t>* img, std::size_t table, int count, Append append) {
    // The caller has already added the 2 x count bytes of the entries, so with three entries and
    // nothing between, the first offset is 6. `append` may move the vector's storage, which is why
    // `table` is an index and the entry's address is worked out anew each time.
    for (int n = 1; n <= count; ++n) {
        const std::size_t at = img->size();
        // On this return the remaining entries are still 0 and their contents are not written, so
        // the image must be given up.
        if (at - table > 32767) return n;
        le::Put16(&(*img)[table + 2 * (n - 1)], static_cast<std::uint16_t>(at - table));
        append(n);
    }
    return 0;
}

// A keyword list in its short form, or its long form past 255 entries.
void PutKeywordList(std::vector<std::uint8_t>* img, const KeywordTable& table) {
    // A first byte of 0 announces a 16-bit count, so an empty list must take the long form too:
    // three zero bytes. 300 entries begin with 0, 44, 1.
    const std::size_t count = table.entries.size();
    if (count > 0 && count < 256) {
        img->push_back(static_cast<std::uint8_t>(count));
    } else {
        img->push_back(0);
        img->resize(img->size() + 2);
        le::Put16(&(*img)[img->size() - 2], static_cast<std::uint16_t>(count));
    }
    for (const Keyword& k : table.entries) {
        // Counts this byte, the name, the NUL and the value bytes: "sin" with two value bytes
        // gives 7. The parser has kept the sum within 255.
        img->push_back(static_cast<std::uint8_t>(2 + k.word.size() + k.value.size()));
        PutBytes(img, k.word.data(), k.word.size());
        img->push_back(0);
        PutBytes(img, k.value.data(), k.value.size());
    }
}

std::string BeyondReach(const char* what, int n) {
    return std::string(what) + " " + std::to_string(n) +
           " lies beyond the reach of the image's 16-bit offsets";
}

// A record group's bytes, placed at file offset `offset`.
bool PutGroup(std::vector<std::uint8_t>* file, const Group& group, bool extended) {
    // Appends nothing for a group without records; its directory entry then stays zero, which
    // means absent.
    if (group.records.empty()) return true;
    // Counts numbers, not records: base 100 with records 100 and 103 gives 4 pointers, and the
    // first record lies at offset 8. The map is ordered, so its last key is the highest number.
    const int count = group.records.rbegin()->first - group.base + 1;
    const std::size_t offset = file->size();
    file->resize(offset + 2 * static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        const std::size_t at = file->size() - offset;
        // Pointers here are unsigned, so they reach twice as far as the image's signed offsets.
        // The file keeps the part already written; the caller drops it on false.
        if (at > 0xFFFF) return false;
        le::Put16(&(*file)[offset + 2 * static_cast<std::size_t>(n)],
                  static_cast<std::uint16_t>(at));
        auto it = group.records.find(group.base + n);
        // The pointer leads to this flag byte, not to the length behind it.
        if (extended) file->push_back(0);
        PutCounted(file, it == group.records.end() ? std::string() : it->second);
    }
    return true;
}

// ---- The command decision table ----

struct DecisionNode {
    // 0 means that no path ends at this node, so matching may pass through it but yields no
    // command there.
    std::int32_t value = 0;
    int line = 0;  // the line that gave the value
    struct Child {
        std::string word;
        // An index into the vector of nodes rather than a pointer, since that vector grows while
        // the tree is built.
        int node = 0;
        int line = 0;  // the line that made it
    };
    std::vector<Child> children;  // keywords first, then kinds, each in order given
};

std::string Quoted(const std::string& word, int line) {
    return "\"" + word + "\" (line " + std::to_string(line) + ")";
}

// The path to a node, for messages: "root" or its words.
std::string PathText(const std::vector<std::string>& words, std::size_t n) {
    // Covers the first n words, so a fault in the middle of a path can name just the part before
    // it.
    if (n == 0) return "the root";
    std::string t = "\"";
    for (std::size_t i = 0; i < n; ++i)
        t += (i ? " " : "") + words[i];
    return t + "\"";
}

// The tree of the decision lines, checked as it grows: two keywords of one
// node that are one PackedName, and a path given twice.
bool DecisionTree(const std::vector<DecisionPath>& paths, std::vector<DecisionNode>* nodes,
                  std::vector<std::string>* names, std::string* error) {
    // Node 0 is the root, and names[i] describes nodes[i]; both vectors grow together from here
    // on.
    nodes->assign(1, DecisionNode());
    names->assign(1, "the root");
    for (const DecisionPath& path : paths) {
        int at = 0;
        // Follows the path as far as it exists and adds a node for each word from there on, so
        // paths that begin alike share nodes.
        for (std::size_t i = 0; i < path.words.size(); ++i) {
            const std::string& w = path.words[i];
            const bool kind = DecisionKind(w) >= 0;
            int next = -1;
            for (const DecisionNode::Child& c : (*nodes)[at].children) {
                if (c.word == w) {
                    next = c.node;
                    break;
                }
                // Two kinds are compared only by their spelling. No two keywords already at this
                // node clash, so a word found at its exact match cannot clash with another child.
                if (!kind && DecisionKind(c.word) < 0 && PackedPart(c.word) == PackedPart(w)) {
                    *error = "decisions: " + Quoted(c.word, c.line) + " and " +
                             Quoted(w, path.line) + " after " + PathText(path.words, i) +
                             " are one six-character name";
                    return false;
                }
            }
            if (next < 0) {
                next = static_cast<int>(nodes->size());
                // This may move the nodes, so the reference to the children is taken only after
                // it.
                nodes->push_back(DecisionNode());
                names->push_back(PathText(path.words, i + 1));
                auto& kids = (*nodes)[at].children;
                auto place = kids.end();
                // A keyword goes before the first kind and behind the other keywords; a kind goes
                // to the end. The specific word thus stands ahead of a kind that the same name
                // could also satisfy.
                if (!kind)
                    for (place = kids.begin(); place != kids.end(); ++place)
                        if (DecisionKind(place->word) >= 0) break;
                kids.insert(place, DecisionNode::Child{w, next, path.line});
            }
            at = next;
        }
        // A path may be the beginning of another, as "show" and "show all"; only a second value
        // for the same node is refused.
        DecisionNode& end = (*nodes)[at];
        if (end.value != 0) {
            *error = "decisions: " + PathText(path.words, path.words.size()) +
                     " is given twice (line " + std::to_string(end.line) + " and line " +
                     std::to_string(path.line) + ")";
            return false;
        }
        end.value = path.value;
        end.line = path.line;
    }
    return true;
}

constexpr int kDecisionN = 10;
constexpr int kMaxAlternativeCount = 63;
// A node word keeps `first` in 8 bits and the count in 6, so the highest alternative it can name
// is 255 + 63 = 318.
constexpr int kMaxAlternativeFirst = 255;
constexpr int kMaxAlternatives = kMaxAlternativeFirst + kMaxAlternativeCount;  // 318

// The table's words W[0 ..] (layout in lang_description.h).
bool DecisionWords(const std::vector<DecisionPath>& paths, std::vector<std::int32_t>* out,
                   std::string* error) {
    std::vector<DecisionNode> nodes;
    std::vector<std::string> names;
    if (!DecisionTree(paths, &nodes, &names, error)) return false;
    // Each node but the root is the child of exactly one node, so it is exactly one alternative.
    const int total = static_cast<int>(nodes.size()) - 1;
    // Numbering starts at 2, so the last alternative has index total + 1.
    if (total + 1 > kMaxAlternatives) {
        *error = "decisions: the table has " + std::to_string(total) + " alternatives; at most " +
                 std::to_string(kMaxAlternatives - 1) + " fit (alternative 1 stays unused)";
        return false;
    }
    // Alternatives by a walk in breadth: each node's are consecutive, from
    // index 2 on.
    std::vector<int> index(nodes.size(), 0);  // node -> its alternative index (root 1)
    std::vector<int> first(nodes.size(), 0);
    index[0] = 1;
    // The queue of the walk. It grows inside the loop, which therefore goes by index and copies
    // the node number out first.
    std::vector<int> order = {0};
    int next = 2;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int n = order[k];
        const int count = static_cast<int>(nodes[n].children.size());
        // Leaves first and count at 0, so the node word holds only the value.
        if (count == 0) continue;
        if (count > kMaxAlternativeCount) {
            *error = "decisions: " + names[n] + " has " + std::to_string(count) +
                     " alternatives; a node holds at most " + std::to_string(kMaxAlternativeCount);
            return false;
        }
        // The node's alternatives are first + 1 onwards, so `first` is one less than the next free
        // index. For the root this gives 1.
        first[n] = next - 1;
        if (first[n] > kMaxAlternativeFirst) {
            *error = "decisions: the alternatives of " + names[n] + " would begin at " +
                     std::to_string(next) + ", beyond the " +
                     std::to_string(kMaxAlternativeFirst + 1) + " a node word can name";
            return false;
        }
        // Takes the indexes in one run before any grandchild gets one. With "show all", "show" and
        // "list", show and list become 2 and 3, and all becomes 4, with first 3 in show's node.
        for (const DecisionNode::Child& c : nodes[n].children) {
            index[c.node] = next++;
            order.push_back(c.node);
        }
    }
    const int m = next - 1;  // the node array lies behind the last alternative
    // The highest index used is the node of alternative m, N + 1 + 2m. For m = 4 that is 20 words:
    // alternatives 2-4 in W[13..15] and nodes 1-4 in W[16..19], while W[12], alternative 1, stays
    // 0.
    std::vector<std::int32_t> w(static_cast<std::size_t>(kDecisionN + 2 + 2 * m), 0);
    w[kDecisionN] = kDecisionN;
    // Puts the octal digits of m into digits 3, 4, 5 and 8 of the selector, from the highest down.
    // 318 is 0476 in octal: digit 3 gets 0, digit 4 gets 4, digit 5 gets 7 and digit 8 gets 6.
    w[kDecisionN + 1] = ((m / 512) % 8) * 0x200 + ((m / 64) % 8) * 0x1000 + ((m / 8) % 8) * 0x8000 +
                        (m % 8) * 0x1000000;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const int j = index[n];
        // A root without a value of its own and with two alternatives becomes 0 + 1 x 64 + 2 = 66.
        w[static_cast<std::size_t>(kDecisionN + 1 + m + j)] =
            nodes[n].value * 16384 + first[n] * 64 + static_cast<int>(nodes[n].children.size());
        if (n == 0) continue;
        const DecisionNode::Child* self = nullptr;
        // Looks for the child record that leads to this node, because the word is stored there.
        // One exists for each node but the root, so `self` is set after the search.
        for (const DecisionNode& p : nodes)
            for (const DecisionNode::Child& c : p.children)
                if (c.node == static_cast<int>(n)) self = &c;
        const int kind = DecisionKind(self->word);
        // A kind is written negated, which leaves kind 0 as 0; a keyword's name is above 0, so the
        // sign alone tells them apart.
        w[static_cast<std::size_t>(kDecisionN + 1 + j)] =
            kind >= 0 ? -kind
                      : static_cast<std::int32_t>(PackName(
                            self->word.data(), static_cast<int>(self->word.size()), nullptr));
    }
    // Decodes the finished words again, so an error in the numbering or the selector shows up here
    // and not in a program that reads the file.
    const std::string fault = DecisionTableFault(w);
    if (!fault.empty()) {
        *error = "decisions: " + fault;
        return false;
    }
    *out = std::move(w);
    return true;
}

// The statement syntax table, word-aligned; word 32 names its W[0].
bool PutStatementSyntax(const std::vector<PakWalkLine>& lines, std::vector<std::uint8_t>* img,
                        std::string* error) {
    PakWalkTable table;
    if (!PakWalkAssemble(lines, &table, error)) return false;
    // Rounds the size up to a multiple of 4 with zero bytes: 309 becomes 312, and 312 stays.
    img->resize((img->size() + 3) / 4 * 4, 0);
    const std::size_t start = img->size();
    img->resize(start + 4 * table.words.size());
    for (std::size_t i = 0; i < table.words.size(); ++i)
        le::Put32(&(*img)[start + 4 * i], static_cast<std::uint32_t>(table.words[i]));
    // Tests the end of the table, which also keeps its start within a signed 16-bit word. The
    // offset words are set only after this.
    if (img->size() > 32767) {
        *error = "statement syntax: the table lies beyond the reach of the image's 16-bit offsets";
        return false;
    }
    le::Put16(&(*img)[2 * kLwStatementSyntax], static_cast<std::uint16_t>(start));
    le::Put16(&(*img)[2 * kLwDefaultSyntax], static_cast<std::uint16_t>(table.default_entry));
    return true;
}

}  // namespace

std::string DecisionTableFault(std::span<const std::int32_t> w) {
    // Yields -1 for an index outside the table, so a table too short to hold N fails the next test
    // instead of being read past its end.
    auto word = [&](std::int64_t i) { return i >= 0 && i < std::ssize(w) ? w[i] : -1; };
    const std::int32_t n = word(kDecisionN);
    if (n < kDecisionN || n + 2 > std::ssize(w)) return "word 10 (N) names no selector";
    const std::uint32_t sel = static_cast<std::uint32_t>(word(n + 1));
    auto digit = [&](int d) { return static_cast<int>((sel >> (3 * d)) & 7); };
    // The reverse of the packing in DecisionWords; four octal digits give at most 4095.
    const int m = (digit(3) * 64 + digit(4) * 8 + digit(5)) * 8 + digit(8);
    // Walk the nodes reachable from the root; each is reached once.
    std::vector<int> todo = {1};
    // An alternative's index is at most 255 + 63 = 318, so it stays inside this vector whatever
    // the node word holds.
    std::vector<bool> seen(kMaxAlternatives + 1, false);
    seen[1] = true;
    while (!todo.empty()) {
        const int j = todo.back();
        todo.pop_back();
        const std::int64_t at = n + 1 + m + j;
        if (at >= std::ssize(w)) return "node " + std::to_string(j) + " lies outside the table";
        const std::int32_t node = w[static_cast<std::size_t>(at)];
        const int first = (node / 64) % 256;
        const int count = node % 64;
        if (node < 0) return "node " + std::to_string(j) + " is negative";
        if (count == 0) continue;
        // Alternatives would then begin at index 1, whose node is the root, and matching could run
        // in a circle.
        if (first == 0) return "node " + std::to_string(j) + " uses alternative 1, the root's own";
        for (int a = first + 1; a <= first + count; ++a) {
            // The word behind alternative m is the root's node, so a higher index would take a
            // node word for a name.
            if (a > m) return "alternative " + std::to_string(a) + " lies in the node array";
            if (seen[static_cast<std::size_t>(a)])
                return "alternative " + std::to_string(a) + " is reached twice";
            seen[static_cast<std::size_t>(a)] = true;
            todo.push_back(a);
        }
    }
    return {};
}

// Each step appends behind the ones before it, so their order fixes the layout of the image. `out`
// is assigned only at the end; a failed build leaves it as it was and sets the error.
bool PakBuild(const std::string& text, std::vector<std::uint8_t>* out, std::string* error) {
    Description d;
    if (!Parser().Parse(text, &d, error)) return false;

    // The image: the offset table, then the tables.
    std::vector<std::uint8_t> img(2 * kLangWords, 0);
    // Cuts v to 16 bits without a test. The size check further down rejects the image if one of
    // the early tables has passed the limit, before these words reach a file.
    auto word = [&](int w, std::size_t v) {
        le::Put16(&img[2 * w], static_cast<std::uint16_t>(v));
    };
    word(kLwCount, kLangWords);
    // The table begins right behind the 40 offset words, at image byte 80, and takes 227 bytes.
    word(kLwOpcodeLengths, img.size());
    for (int op = 0; op < kOpcodeCount; ++op)
        img.push_back(static_cast<std::uint8_t>(d.lengths[op]));
    // Only the room is set aside here; the strings are put at the end, when the engine statements
    // have been worked in.
    PakReserveSyntaxStrings(&img);

    // The highest message number, not how many there are. Numbers left out get an empty text, so
    // that message n stays entry n.
    const int message_count = d.messages.empty() ? 0 : d.messages.rbegin()->first;
    std::size_t table = img.size();
    word(kLwMessages, table);
    word(kLwMessageCount, static_cast<std::size_t>(message_count));
    img.resize(table + 2 * static_cast<std::size_t>(message_count));
    const int message_beyond = PutTable(&img, table, message_count, [&](int n) {
        auto it = d.messages.find(n);
        if (it == d.messages.end()) return PutCounted(&img, "");
        const std::map<int, std::string>& forms = it->second;
        if (forms.size() == 1 && forms.begin()->first == 0)
            return PutCounted(&img, forms.begin()->second);
        // The map is ordered by language code, so the lowest code comes first and is the one a
        // reader falls back to. The 0 behind the runs ends them.
        img.push_back(255);
        for (const auto& [language, t] : forms) {
            img.push_back(static_cast<std::uint8_t>(language));
            PutCounted(&img, t);
        }
        img.push_back(0);
    });

    const int prompt_count = d.prompts.empty() ? 0 : d.prompts.rbegin()->first;
    table = img.size();
    word(kLwPrompts, table);
    word(kLwPromptCount, static_cast<std::size_t>(prompt_count));
    img.resize(table + 2 * static_cast<std::size_t>(prompt_count));
    // Must come between reserving the entries and filling them: a reader finds the default prompt
    // right behind the last entry, at 2 x count.
    PutCounted(&img, d.default_prompt);
    const int prompt_beyond = PutTable(&img, table, prompt_count, [&](int n) {
        auto it = d.prompts.find(n);
        PutCounted(&img, it == d.prompts.end() ? std::string() : it->second);
    });

    const int list_count = d.keywords.empty() ? 0 : d.keywords.rbegin()->first;
    table = img.size();
    word(kLwKeywordLists, table);
    word(kLwKeywordListCount, static_cast<std::size_t>(list_count));
    img.resize(table + 2 * static_cast<std::size_t>(list_count));
    // A list number that is not given gets an empty list, three zero bytes, so that the numbers
    // above it keep their places.
    const int list_beyond = PutTable(&img, table, list_count, [&](int n) {
        auto it = d.keywords.find(n);
        PutKeywordList(&img, it == d.keywords.end() ? KeywordTable() : it->second);
    });

    word(kLwImageTexts, img.size());
    // The texts lie end to end with no entries in front, and code refers to them by byte offset.
    // Changing the length of one moves all that follow it.
    for (const std::string& t : d.image_texts)
        PutCounted(&img, t);
    // Without texts the table is one empty counted text, so its offset still leads to a byte that
    // belongs to it.
    if (d.image_texts.empty()) img.push_back(0);

    std::size_t qualified = 0;
    if (!PakPutQualified(d.qualified, &img, &qualified, error)) return false;
    word(kLwQualifiedNames, qualified);

    // Indexed by offset word, 1 to 4; element 0 is not used.
    std::size_t expr_tables[5];
    if (!PakExprPut(d.expr, &img, expr_tables, error)) return false;
    for (int w = kLwConversion; w <= kLwFunctions; ++w)
        word(w, expr_tables[w]);

    // One test for all tables so far. The named faults are looked at first, in the order written,
    // because they say which entry went too far; the size alone only tells that the image is too
    // large.
    if (message_beyond != 0 || prompt_beyond != 0 || list_beyond != 0 || img.size() > 32767) {
        *error = message_beyond != 0  ? BeyondReach("message", message_beyond)
                 : prompt_beyond != 0 ? BeyondReach("prompt", prompt_beyond)
                 : list_beyond != 0   ? BeyondReach("keyword list", list_beyond)
                                      : "the image passes 32767 bytes, the reach of its 16-bit "
                                        "offsets";
        return false;
    }

    // The opcode templates: their start lies below 32768, and everything in
    // them is reached from it.
    std::size_t templates = 0;
    if (!PakPutTemplates(d.templates, &img, &templates, error)) return false;
    word(kLwOpcodeTemplates, templates);
    std::size_t plot = 0;
    if (!PakPutPlot(d.plot, &img, &plot, error)) return false;
    word(kLwPlotDefinition, plot);

    // The decision table last, word-aligned; word 11 names its W[1].
    if (!d.decisions.empty()) {
        std::vector<std::int32_t> w;
        if (!DecisionWords(d.decisions, &w, error)) return false;
        img.resize((img.size() + 3) / 4 * 4, 0);
        const std::size_t start = img.size();
        img.resize(start + 4 * w.size());
        for (std::size_t i = 0; i < w.size(); ++i)
            le::Put32(&img[start + 4 * i], static_cast<std::uint32_t>(w[i]));
        // Tested again, since the templates and the plot definition were added after the first
        // size test.
        if (img.size() > 32767) {
            *error =
                "decisions: the decision table lies beyond the reach of the image's 16-bit "
                "offsets";
            return false;
        }
        // A reader finds W[i] at the word's offset - 4 + 4i, so the offset must be that of W[1],
        // one word behind the start.
        word(kLwDecisionTable, start + 4);
    }
    if (!d.statement_syntax.empty() && !PutStatementSyntax(d.statement_syntax, &img, error))
        return false;

    // The order is needed: PakEngineSyntax is given the map of syntax strings to work on, so the
    // strings can be written only after it. The first failure skips the rest.
    if (!PakPutEngineOperations(d.engines, &img, error) ||
        !PakEngineSyntax(d.engines, &d.syntax.by_number, error) ||
        !PakPutSyntaxStrings(d.syntax, &img, error))
        return false;

    // The file: header, image, record groups, extended directory and groups.
    std::vector<std::uint8_t> f(kPakHeaderBytes, 0);
    le::Put32(&f[0], kPakMagic);
    for (int i = 0; i < 3; ++i)
        f[8 + i] = static_cast<std::uint8_t>(d.sizes[i]);
    // The file is just its 40-byte header at this point, so its size is the image's offset; this
    // must stay ahead of the copy.
    le::Put32(&f[24], static_cast<std::uint32_t>(f.size()));
    le::Put32(&f[28], static_cast<std::uint32_t>(img.size()));
    const std::size_t image_at = f.size();
    PutBytes(&f, img.data(), img.size());
    // Groups go behind the image, the extended directory and its groups
    // behind them; `entries` is where a group's {offset, count} goes.
    const std::size_t dir_bytes = kExtDirEntryBase + 6 * (kLangGroups + 1);
    for (int extended = 0; extended < 2; ++extended) {
        // Group 1 lands at image byte 34, which is offset word 17. The entries are patched in the
        // file's copy of the image, as the groups' offsets are known only now.
        std::size_t entries = image_at + kGroupEntryBase;
        if (extended != 0) {
            // Both the entries' place and the header field use the file size before the directory
            // is added, which is where the directory starts. It is written even when no extended
            // group has records.
            entries = f.size() + kExtDirEntryBase;
            le::Put32(&f[32], static_cast<std::uint32_t>(f.size()));
            le::Put32(&f[36], static_cast<std::uint32_t>(dir_bytes));
            f.resize(f.size() + dir_bytes, 0);
        }
        for (int g = 1; g <= kLangGroups; ++g) {
            const Group& group = d.groups[extended][g];
            // Noted before PutGroup appends, since this is the group's start and its pointers
            // count from here.
            const std::size_t at = f.size();
            if (!PutGroup(&f, group, extended != 0)) {
                *error = (extended != 0 ? "extended group " : "record group ") + std::to_string(g) +
                         " passes 64 KiB";
                return false;
            }
            // Leaves offset and count at 0, which a reader takes as an absent group.
            if (group.records.empty()) continue;
            le::Put32(&f[entries + 6 * g], static_cast<std::uint32_t>(at));
            le::Put16(&f[entries + 6 * g + 4],
                      static_cast<std::uint16_t>(group.records.rbegin()->first - group.base + 1));
        }
    }
    *out = std::move(f);
    return true;
}
