/*
 * Converts syntax strings between readable lines and bytes, and stores the finished strings in an
 * image. PakAssembleSyntax sorts a syntax's lines into parse, descriptor and generation bytes,
 * joins them and runs Walker over the result; PakDisassembleSyntax runs the same Walker over bytes
 * to get the lines back. Walker therefore holds the structural rules for both directions, and the
 * assembler maps its element index to a source line. For the image, PakReserveSyntaxStrings has to
 * run first, since PakPutSyntaxStrings reads the offset table and base it recorded; the latter
 * checks all the strings before it appends one.
 */
#include "runtime/startup/pak_syntax.h"

#include <cstdlib>

#include "foundation/support/char_tables.h"
#include "host/base/byte_order.h"
#include "runtime/startup/lang_description.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends bytes (a plain copy: g++ 12 at -O2 misjudges the bounds of a
// vector's range insert at its end).
void AppendBytes(Bytes* to, std::span<const std::uint8_t> from) {
    // The view must not point into `to`, since the resize may move the storage it reads from.
    const std::size_t at = to->size();
    to->resize(at + from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        (*to)[at + i] = from[i];
}

// A word item is stored as its number plus kSqWordBase in one byte, so 249 becomes 255, the
// highest that fits.
constexpr int kMaxWordItem = 255 - kSqWordBase;  // 249

// Indexed by code minus kPsOptional, so the order has to follow the four close codes, which must
// be consecutive.
const char* const kCloseNames[] = {"optional", "repeat", "required", "repeat1"};

// Escapes the quote and the backslash, the two characters SplitWords would otherwise take as
// syntax, so the text reads back to the same bytes.
std::string Quote(std::span<const std::uint8_t> chars) {
    std::string t = "\"";
    for (const std::uint8_t c : chars) {
        if (c == '"' || c == '\\') t += '\\';
        t += static_cast<char>(c);
    }
    return t + "\"";
}

// Walks a syntax string; every offset is checked before it is read. The
// elements are counted in the order the readable form gives them (parse
// elements, descriptors, generation elements) so that a fault can name its
// line.
class Walker {
  public:
    // Both pointers may be null, as the assembler passes them; then the walk only checks. The view
    // must outlive the walk.
    Walker(std::span<const std::uint8_t> s, std::vector<std::string>* lines,
           std::vector<int>* nested)
        : s_(s), lines_(lines), nested_(nested) {}

    // Layout: L in bytes 0-1, the parse program from byte 2 up to L, the descriptor count at L,
    // two bytes per descriptor, two bytes passed over unread, then the generation program. Operand
    // 1 with one descriptor gives L = 5 and generation at 5 + 1 + 2 + 2 = 10.
    bool Run() {
        if (s_.size() < 2) return Fail("the string is shorter than its length word");
        const std::size_t l = le::Get16(s_.data());
        // L = 1 is the form without a parse program; 2 would leave no room for the end code, as
        // the program starts at byte 2.
        if (l == 0 || l == 2 || l >= s_.size()) return Fail("L is out of range");
        // Set before Parse and Generation, which check operand numbers against it. With L = 1 this
        // reads the high byte of L, which is 0.
        n_ = s_[l];
        const std::size_t gen = l + 1 + 2 * static_cast<std::size_t>(n_) + 2;
        if (gen > s_.size()) return Fail("the descriptors run past the string");
        if (l != 1 && !Parse(l)) return false;
        for (int k = 1; k <= n_; ++k) {
            const std::uint8_t kind = s_[l + 2 * k - 1];
            const std::uint8_t arg = s_[l + 2 * k];
            if (kind == 7) Nested(arg);
            if (kind == 7 && arg == 0) return Fail("a kind-7 descriptor names syntax 0");
            Line("desc " + std::to_string(kind) + " " + std::to_string(arg));
        }
        return Generation(gen);
    }

    int element() const { return element_; }
    const std::string& why() const { return why_; }

  private:
    bool Fail(const std::string& why) {
        why_ = why;
        return false;
    }
    // Points back to an earlier element, the opening one, where the fault shows only at the
    // program's end.
    bool FailAt(int element, const std::string& why) {
        element_ = element;
        return Fail(why);
    }
    // Called once an element has passed its checks, so during the checks element_ still names the
    // element being read.
    void Line(const std::string& text) {
        if (lines_ != nullptr) lines_->push_back(text);
        ++element_;
    }
    void Nested(int syntax) {
        if (nested_ != nullptr) nested_->push_back(syntax);
    }

    // Reads elements from byte 2 until the end code, which must be the last byte before L. Codes
    // differ in length, so each case moves pos past its own bytes.
    bool Parse(std::size_t l) {
        std::vector<int> open;  // the element of each open group
        bool taken = false;     // an operand was taken before, for "again"
        for (std::size_t pos = 2;;) {
            if (pos >= l) return Fail("the parse program runs past L");
            const std::uint8_t c = s_[pos];
            if (c == kPsEnd) {
                if (!open.empty()) return FailAt(open.back(), "a group is left open");
                if (pos != l - 1) return Fail("the parse program ends before L");
                return true;
            }
            switch (c) {
                case kPsKeyword: {
                    // m counts itself plus the characters: "on" is stored as the code, 3, o, n,
                    // and pos moves on by 4. The bound L - 1 keeps a byte for the end code.
                    const std::size_t m = pos + 1 < l ? s_[pos + 1] : 0;
                    if (m < 2 || pos + 1 + m > l - 1)
                        return Fail("a keyword's length is out of range");
                    const auto chars = s_.subspan(pos + 2, m - 1);
                    for (const std::uint8_t ch : chars)
                        if (ch == 0 || (CharClass(static_cast<char>(ch)) & kCharUpper) != 0)
                            return Fail("a keyword is written in lower case, without NUL");
                    Line("keyword " + Quote(chars));
                    pos += 1 + m;
                    break;
                }
                case kPsOperand: {
                    if (pos + 1 >= l) return Fail("an operand element runs past L");
                    const int k = s_[pos + 1];
                    // Operand numbers start at 1 here, whereas Operand also lets 0 through for the
                    // generation program.
                    if (k < 1 || k > n_)
                        return Fail("operand " + std::to_string(k) + " has no descriptor");
                    Line("operand " + std::to_string(k));
                    taken = true;
                    pos += 2;
                    break;
                }
                case kPsInline:
                    if (pos + 2 >= l) return Fail("an inline operand runs past L");
                    if (s_[pos + 1] == 7) Nested(s_[pos + 2]);
                    if (s_[pos + 1] == 7 && s_[pos + 2] == 0)
                        return Fail("a kind-7 operand names syntax 0");
                    Line("inline " + std::to_string(s_[pos + 1]) + " " +
                         std::to_string(s_[pos + 2]));
                    taken = true;
                    pos += 3;
                    break;
                case kPsAlt:
                    Line("alt");
                    ++pos;
                    break;
                case kPsOpen:
                    // Remembered before Line advances the count, so a group left open is reported
                    // at its own line.
                    open.push_back(element_);
                    if (static_cast<int>(open.size()) > kSyntaxMaxDepth)
                        return Fail("groups nest deeper than " + std::to_string(kSyntaxMaxDepth));
                    Line("open");
                    ++pos;
                    break;
                case kPsOptional:
                case kPsRepeat:
                case kPsRequired:
                case kPsRepeat1:
                    if (open.empty()) return Fail("a close has no group to close");
                    open.pop_back();
                    Line(kCloseNames[c - kPsOptional]);
                    ++pos;
                    break;
                default:
                    // Every byte without a case of its own lands here and needs an earlier
                    // operand; a byte other than kPsAgain keeps its number in the text.
                    if (!taken) return Fail("\"again\" comes before any operand");
                    Line(c == kPsAgain ? "again" : "again " + std::to_string(c));
                    ++pos;
                    break;
            }
        }
    }

    bool Operand(int k) const { return k >= 0 && k <= n_; }

    // Decodes the body of an emit, mark or copy. A non-zero byte is the length of a run of literal
    // bytes, a zero introduces a code item: 2 65 66 0 kSqCode becomes " 65 66 code". Loops must
    // close within the same element.
    bool Sequence(std::span<const std::uint8_t> q, std::string* text) {
        int loops = 0;
        for (std::size_t i = 0; i < q.size();) {
            const std::uint8_t n = q[i];
            if (n > 0) {
                if (i + 1 + n > q.size()) return Fail("a run of bytes passes its element");
                for (std::size_t j = 1; j <= n; ++j)
                    *text += " " + std::to_string(q[i + j]);
                i += 1 + n;
                continue;
            }
            if (i + 1 >= q.size()) return Fail("a code item passes its element");
            const std::uint8_t c = q[i + 1];
            i += 2;
            // These two take one more byte. Only "use" is held to the descriptor count; a slot
            // number is taken as it is.
            if (c == kSqUse || c == kSqSlot) {
                if (i >= q.size()) return Fail("a code item passes its element");
                if (c == kSqUse && !Operand(q[i]))
                    return Fail("operand " + std::to_string(q[i]) + " has no descriptor");
                *text += (c == kSqUse ? " use " : " slot ") + std::to_string(q[i]);
                ++i;
            } else if (c == kSqLoop) {
                if (++loops > kSyntaxMaxDepth)
                    return Fail("loops nest deeper than " + std::to_string(kSyntaxMaxDepth));
                *text += " loop";
            } else if (c == kSqEndLoop) {
                if (--loops < 0) return Fail("an endloop has no loop");
                *text += " endloop";
            } else if (c == kSqCode) {
                *text += " code";
            } else if (c == kSqCount) {
                *text += " count";
            } else if (c > kSqWordBase) {
                *text += " word " + std::to_string(c - kSqWordBase);
            } else {
                return Fail("code item 0 is no item");
            }
        }
        if (loops != 0) return Fail("a loop is left open");
        return true;
    }

    // Checks operand numbers and the nesting of parentheses and refuses an empty condition; how
    // not, and, and or follow one another is not judged.
    bool Condition(std::span<const std::uint8_t> q, std::string* text) {
        if (q.empty()) return Fail("a condition is empty");
        int open = 0;
        for (std::size_t i = 0; i < q.size(); ++i) {
            switch (q[i]) {
                case kCdHas:
                    if (i + 1 >= q.size()) return Fail("\"has\" lacks its operand");
                    if (!Operand(q[i + 1]))
                        return Fail("operand " + std::to_string(q[i + 1]) + " has no descriptor");
                    *text += " has " + std::to_string(q[++i]);
                    break;
                case kCdNot:
                    *text += " not";
                    break;
                case kCdAnd:
                    *text += " and";
                    break;
                case kCdOr:
                    *text += " or";
                    break;
                case kCdOpen:
                    if (++open > kSyntaxMaxDepth)
                        return Fail("parentheses nest deeper than " +
                                    std::to_string(kSyntaxMaxDepth));
                    *text += " (";
                    break;
                case kCdClose:
                    if (--open < 0) return Fail("a \")\" has no \"(\"");
                    *text += " )";
                    break;
                default:
                    *text += q[i] == kCdFalse ? " false" : " true";
                    break;
            }
        }
        if (open != 0) return Fail("a \"(\" is left open");
        return true;
    }

    // Walks elements up to the end code and ignores whatever follows it. `levels` and `ifs` grow
    // and shrink together, one entry per open IF, so ifs.back() is the innermost IF.
    bool Generation(std::size_t pos) {
        // Each open IF level: whether its ELSE was seen, and its element.
        std::vector<bool> levels;
        std::vector<int> ifs;
        for (;;) {
            if (pos >= s_.size()) return Fail("the generation program has no end");
            const std::uint8_t c = s_[pos];
            if (c == kGnEnd) {
                if (!levels.empty()) return FailAt(ifs.back(), "an IF is left open");
                return true;
            }
            std::string text;
            switch (c) {
                case kGnEmit:
                case kGnMark:
                case kGnCopy:
                case kGnIf:
                case kGnElseIf: {
                    if (pos + 1 >= s_.size()) return Fail("an element passes the string");
                    const std::size_t l = s_[pos + 1];
                    // L counts itself and the body but not the code byte: a body of 3 bytes has L
                    // = 4, and pos moves on by 5.
                    if (l < 1 || pos + 1 + l > s_.size())
                        return Fail("an element's L is out of range");
                    const auto body = s_.subspan(pos + 2, l - 1);
                    if (c == kGnIf || c == kGnElseIf) {
                        if (c == kGnIf && levels.size() >= kSyntaxMaxDepth)
                            return Fail("IF levels nest deeper than " +
                                        std::to_string(kSyntaxMaxDepth));
                        // levels.back() turns true at the else, which shuts out both a later
                        // elseif and a second else of that IF.
                        if (c == kGnElseIf && (levels.empty() || levels.back()))
                            return Fail("an elseif stands outside an IF or after its else");
                        if (c == kGnIf) levels.push_back(false);
                        if (c == kGnIf) ifs.push_back(element_);
                        text = c == kGnIf ? "if" : "elseif";
                        if (!Condition(body, &text)) return false;
                    } else {
                        text = c == kGnEmit ? "emit" : c == kGnMark ? "mark" : "copy";
                        if (!Sequence(body, &text)) return false;
                    }
                    pos += 1 + l;
                    break;
                }
                case kGnElse:
                    if (levels.empty() || levels.back())
                        return Fail("an else stands outside an IF or after its else");
                    levels.back() = true;
                    text = "else";
                    ++pos;
                    break;
                case kGnEndIf:
                    if (levels.empty()) return Fail("an endif has no IF");
                    levels.pop_back();
                    ifs.pop_back();
                    text = "endif";
                    ++pos;
                    break;
                default:
                    return Fail("generation element " + std::to_string(c) + " is no element");
            }
            Line(text);
        }
    }

    std::span<const std::uint8_t> s_;
    std::vector<std::string>* lines_;
    std::vector<int>* nested_;
    int n_ = 0;
    int element_ = 0;
    std::string why_;
};

// Accepts a whole decimal word within low to high; *v is written only on success. A number too
// large for long comes back from strtol as the largest long and fails the range.
bool SyntaxInt(const std::string& s, int low, int high, int* v) {
    // strtol would turn an empty word into 0 with nothing left over, which would pass where 0 is
    // in range.
    if (s.empty()) return false;
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || n < low || n > high) return false;
    *v = static_cast<int>(n);
    return true;
}

// The words of a line; a word that begins with '"' runs to the closing
// quote (\" and \\ escape), and a word that begins with '#' ends the line.
bool SplitWords(const std::string& line, std::vector<std::string>* words, bool* quoted_last) {
    *quoted_last = false;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        // A '#' counts only where a word would start; in a#b or inside quotes it is an ordinary
        // character.
        if (line[i] == '#') break;
        std::string w;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') {
                // The character after a backslash is taken literally, whichever it is, so an
                // escaped quote does not end the word.
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                w += line[i++];
            }
            if (i >= line.size()) return false;
            ++i;
            *quoted_last = true;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                w += line[i++];
            *quoted_last = false;
        }
        words->push_back(w);
    }
    return true;
}

// The items of an emit, mark or copy line into `q`.
bool SequenceBytes(const std::vector<std::string>& w, Bytes* q, std::string* why) {
    // Literal bytes wait here until a code item, the 255 limit or the end of the line, so that
    // neighbours share one length byte. "emit 65 66 use 1" gives 2 65 66 0 kSqUse 1.
    Bytes run;
    auto flush = [&] {
        if (run.empty()) return;
        q->push_back(static_cast<std::uint8_t>(run.size()));
        AppendBytes(q, run);
        run.clear();
    };
    for (std::size_t i = 1; i < w.size(); ++i) {
        int v = 0;
        if (SyntaxInt(w[i], 0, 255, &v)) {
            run.push_back(static_cast<std::uint8_t>(v));
            // A run length is one byte, and 256 would be stored as 0, the mark of a code item.
            if (run.size() == 255) flush();
            continue;
        }
        // Pending bytes go out first, so the items keep the order of the line; the 0 then
        // announces the code item.
        flush();
        q->push_back(0);
        if (w[i] == "use" || w[i] == "slot") {
            if (i + 1 >= w.size() || !SyntaxInt(w[i + 1], 0, 255, &v)) {
                *why = "\"" + w[i] + "\" takes a number 0-255";
                return false;
            }
            q->push_back(w[i] == "use" ? kSqUse : kSqSlot);
            q->push_back(static_cast<std::uint8_t>(v));
            ++i;
        } else if (w[i] == "word") {
            if (i + 1 >= w.size() || !SyntaxInt(w[i + 1], 1, kMaxWordItem, &v)) {
                *why = "\"word\" takes a number 1-" + std::to_string(kMaxWordItem);
                return false;
            }
            q->push_back(static_cast<std::uint8_t>(v + kSqWordBase));
            ++i;
        } else if (w[i] == "loop" || w[i] == "endloop" || w[i] == "code" || w[i] == "count") {
            q->push_back(w[i] == "loop"      ? kSqLoop
                         : w[i] == "endloop" ? kSqEndLoop
                         : w[i] == "code"    ? kSqCode
                                             : kSqCount);
        } else {
            *why = "\"" + w[i] +
                   "\" is no sequence item (a byte 0-255, use k, loop, endloop, code, count, "
                   "slot b, word n)";
            return false;
        }
    }
    flush();
    return true;
}

// Turns each word into one code byte, "has" and its number into two; "if not has 2" gives kCdNot
// kCdHas 2. Balance and operand range are left to Walker.
bool ConditionBytes(const std::vector<std::string>& w, Bytes* q, std::string* why) {
    for (std::size_t i = 1; i < w.size(); ++i) {
        int v = 0;
        if (w[i] == "has") {
            if (i + 1 >= w.size() || !SyntaxInt(w[i + 1], 0, 255, &v)) {
                *why = "\"has\" takes an operand number";
                return false;
            }
            q->push_back(kCdHas);
            q->push_back(static_cast<std::uint8_t>(v));
            ++i;
            continue;
        }
        // Indexed by code, so the words from "not" to "true" must keep the order of the constants
        // kCdNot to kCdTrue.
        static const char* const kWords[] = {"", "not", "and", "or", "(", ")", "false", "true"};
        std::uint8_t code = 0;
        for (std::uint8_t c = kCdNot; c <= kCdTrue; ++c)
            if (w[i] == kWords[c]) code = c;
        if (code == 0) {
            *why = "\"" + w[i] + "\" is no condition word (has k, not, and, or, (, ), true, false)";
            return false;
        }
        q->push_back(code);
    }
    return true;
}

// The length byte counts itself, so the body may hold 254 bytes at most; the caller has tested
// that.
void PutElement(Bytes* gen, std::uint8_t code, const Bytes& body) {
    gen->push_back(code);
    gen->push_back(static_cast<std::uint8_t>(body.size() + 1));
    AppendBytes(gen, body);
}

}  // namespace

// Each line is checked for its own form first; rules that need the whole syntax, such as an
// operand having a descriptor given further down, wait for the Walker at the end. `out` is written
// only on success.
bool PakAssembleSyntax(std::span<const PakLine> lines, std::vector<std::uint8_t>* out,
                       std::string* error) {
    Bytes parse, descs, gen;
    std::vector<int> parse_lines, desc_lines, gen_lines;  // line number of each element
    int part = 0;                                         // 0 parse, 1 descriptors, 2 generation
    for (const PakLine& line : lines) {
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(line.number) + ": " + why;
            return false;
        };
        std::vector<std::string> w;
        bool quoted = false;
        if (!SplitWords(line.text, &w, &quoted))
            return fail("a quoted keyword has no closing quote");
        if (w.empty()) continue;
        const std::string& op = w[0];
        int a = 0, b = 0;
        static const char* const kParseWords[] = {"keyword", "operand",  "inline", "alt",
                                                  "open",    "optional", "repeat", "required",
                                                  "repeat1", "again"};
        bool parse_word = false;
        for (const char* p : kParseWords)
            parse_word = parse_word || op == p;
        if (parse_word) {
            if (part != 0) return fail("parse elements come before desc and generation lines");
            parse_lines.push_back(line.number);
        } else if (op == "desc") {
            if (part == 2) return fail("desc lines come before the generation lines");
            part = 1;
            desc_lines.push_back(line.number);
        } else {
            part = 2;
            gen_lines.push_back(line.number);
        }
        if (op == "keyword") {
            // `quoted` tells of the last word, and with two words that is the text. With 254
            // characters the length byte, which counts itself, is 255.
            if (w.size() != 2 || !quoted || w[1].empty() || w[1].size() > 254)
                return fail("a keyword is keyword \"text\", 1-254 characters");
            parse.push_back(kPsKeyword);
            parse.push_back(static_cast<std::uint8_t>(w[1].size() + 1));
            for (const char ch : w[1])
                parse.push_back(static_cast<std::uint8_t>(ch));
        } else if (op == "operand") {
            if (w.size() != 2 || !SyntaxInt(w[1], 1, 255, &a))
                return fail("an operand is operand k, k from 1");
            parse.push_back(kPsOperand);
            parse.push_back(static_cast<std::uint8_t>(a));
        } else if (op == "inline" || op == "desc") {
            if (w.size() != 3 || !SyntaxInt(w[1], 0, 255, &a) || !SyntaxInt(w[2], 0, 255, &b))
                return fail(op + " takes a kind and an argument, each 0-255");
            // Both are a kind and an argument; the inline one goes into the parse program behind a
            // code, the descriptor stands bare because its place gives its number.
            Bytes& to = op == "inline" ? parse : descs;
            if (op == "inline") to.push_back(kPsInline);
            to.push_back(static_cast<std::uint8_t>(a));
            to.push_back(static_cast<std::uint8_t>(b));
        } else if (parse_word) {
            if (w.size() != 1) return fail("\"" + op + "\" takes nothing after it");
            const std::uint8_t code = op == "alt"        ? kPsAlt
                                      : op == "open"     ? kPsOpen
                                      : op == "optional" ? kPsOptional
                                      : op == "repeat"   ? kPsRepeat
                                      : op == "required" ? kPsRequired
                                      : op == "repeat1"  ? kPsRepeat1
                                                         : kPsAgain;
            parse.push_back(code);
        } else if (op == "emit" || op == "mark" || op == "copy" || op == "if" || op == "elseif") {
            Bytes body;
            std::string why;
            const bool condition = op == "if" || op == "elseif";
            if (!(condition ? ConditionBytes(w, &body, &why) : SequenceBytes(w, &body, &why)))
                return fail(why);
            if (body.size() + 1 > 255) return fail("the element passes 255 bytes");
            PutElement(&gen,
                       op == "emit"   ? kGnEmit
                       : op == "mark" ? kGnMark
                       : op == "copy" ? kGnCopy
                       : op == "if"   ? kGnIf
                                      : kGnElseIf,
                       body);
        } else if ((op == "else" || op == "endif") && w.size() == 1) {
            gen.push_back(op == "else" ? kGnElse : kGnEndIf);
        } else {
            return fail("\"" + op + "\" is no element of a syntax string");
        }
    }
    // Two bytes per descriptor; the count has to fit the single byte at L.
    const std::size_t n = descs.size() / 2;
    if (n > 255) {
        *error = "more than 255 descriptors";
        return false;
    }
    Bytes s(2, 0);
    // The short form is 1 0 0 0 and then the generation program at byte 4, where Run computes 1 +
    // 1 + 0 + 2.
    if (parse.empty() && n == 0) {
        le::Put16(s.data(), 1);  // no parse program: byte 1, n, is the 0 of L
        s.push_back(0);
        s.push_back(0);
    } else {
        parse.push_back(kPsEnd);
        if (2 + parse.size() > 0xFFFF) {
            *error = "the parse part passes 65535 bytes";
            return false;
        }
        le::Put16(s.data(), static_cast<std::uint16_t>(2 + parse.size()));
        AppendBytes(&s, parse);
        s.push_back(static_cast<std::uint8_t>(n));
        AppendBytes(&s, descs);
        s.push_back(0);
        s.push_back(0);
    }
    AppendBytes(&s, gen);
    s.push_back(kGnEnd);

    // The view covers s, so s may be moved to `out` only after the walk.
    Walker walk(s, nullptr, nullptr);
    if (!walk.Run()) {
        // Walker counts parse elements, then descriptors, then generation elements, so the lines
        // are joined in that order for its index to hit. With 2 parse lines and 1 desc line, index
        // 3 is the first generation line.
        std::vector<int> order = parse_lines;
        order.insert(order.end(), desc_lines.begin(), desc_lines.end());
        order.insert(order.end(), gen_lines.begin(), gen_lines.end());
        const int at = walk.element();
        const int number = order.empty()                         ? 0
                           : at < static_cast<int>(order.size()) ? order[at]
                                                                 : order.back();
        *error = "line " + std::to_string(number) + ": " + walk.why();
        return false;
    }
    *out = std::move(s);
    return true;
}

bool PakDisassembleSyntax(std::span<const std::uint8_t> s, std::vector<std::string>* lines,
                          std::string* fault, std::vector<int>* nested) {
    // Collected locally so that a fault leaves *lines alone; `nested` is filled directly, and may
    // have gained numbers even when this returns false.
    std::vector<std::string> text;
    Walker walk(s, &text, nested);
    if (!walk.Run()) {
        if (fault != nullptr) *fault = walk.why();
        return false;
    }
    if (lines != nullptr) *lines = std::move(text);
    return true;
}

// Sets aside kSyntaxMaxNumber two-byte slots, all 0, and records where they and the strings begin.
// The image must already hold the header words written here, and must still be short enough for
// 16-bit offsets.
void PakReserveSyntaxStrings(std::vector<std::uint8_t>* img) {
    const std::size_t offsets = img->size();
    img->resize(offsets + 2 * static_cast<std::size_t>(kSyntaxMaxNumber), 0);
    // A guard byte at the base, so that offset 0 names no string.
    const std::size_t base = img->size();
    img->push_back(0);
    // Addresses are taken only after the last growth of the image, which may move its bytes.
    le::Put16(&(*img)[2 * kLwSyntaxBase], static_cast<std::uint16_t>(base));
    le::Put16(&(*img)[2 * kLwSyntaxStrings], static_cast<std::uint16_t>(offsets));
    le::Put16(&(*img)[2 * kLwSyntaxCount], static_cast<std::uint16_t>(kSyntaxMaxNumber));
}

bool PakPutSyntaxStrings(const PakSyntaxStrings& table, std::vector<std::uint8_t>* img,
                         std::string* error) {
    if (table.by_number.empty()) return true;
    // Testing the first and last key is enough only because the container is ordered by number.
    if (table.by_number.begin()->first < 1 || table.by_number.rbegin()->first > kSyntaxMaxNumber) {
        *error = "syntax numbers are 1-" + std::to_string(kSyntaxMaxNumber);
        return false;
    }
    const std::size_t offsets = le::Get16(&(*img)[2 * kLwSyntaxStrings]);
    const std::size_t base = le::Get16(&(*img)[2 * kLwSyntaxBase]);
    if (offsets == 0 || base == 0) {
        *error = "the syntax string offsets were not reserved";
        return false;
    }
    // A first pass checks all the strings before the second writes, so a bad string or a reference
    // to a number not given leaves the image untouched. References are looked up in the whole
    // table, so a syntax may name a later one or itself.
    for (const auto& [number, bytes] : table.by_number) {
        std::string fault;
        std::vector<int> nested;
        const std::string name = "syntax " + std::to_string(number) + ": ";
        if (!PakDisassembleSyntax(bytes, nullptr, &fault, &nested)) {
            *error = name + fault;
            return false;
        }
        for (const int m : nested)
            if (table.by_number.count(m) == 0) {
                *error =
                    name + "an operand runs syntax " + std::to_string(m) + ", which is not given";
                return false;
            }
    }
    for (const auto& [number, bytes] : table.by_number) {
        // Offsets count from the guard byte: with base 1000 and 1001 bytes in the image, the first
        // string gets 1. Only a string's start must be within 65535; its bytes may run past.
        const std::size_t at = img->size() - base;
        if (at > 0xFFFF) {
            *error =
                "syntax " + std::to_string(number) + " lies beyond the reach of its 16-bit offset";
            return false;
        }
        // Numbers start at 1, so syntax 3 fills the third slot, 4 bytes in; slots of numbers not
        // given stay 0.
        le::Put16(&(*img)[offsets + 2 * static_cast<std::size_t>(number - 1)],
                  static_cast<std::uint16_t>(at));
        AppendBytes(img, bytes);
    }
    return true;
}
