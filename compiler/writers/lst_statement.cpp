/*
 * Turns compiled statements, stored as a run of code words, back into lines of text. Statement
 * reads the code word at an index and hands the words behind it to the lister for that code; block
 * listers call LstBody for their bodies, which comes back to Statement until an END is met. An
 * expression leaves its text in the shared pending list, and the RETURN, DO IF or DO loop that
 * follows takes it from there, so statements must be listed in code order. The caller's index
 * moves only when a statement was listed whole or an END was read. IF blocks, returns, calls and
 * expression lines have a C form as well; the other statements are written in source form in
 * either mode.
 */
#include "compiler/writers/lst_statement.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/lexer/lexer.h"
#include "compiler/writers/emit_core.h"
#include "compiler/writers/emit_expr.h"
#include "compiler/writers/lst_internal.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/operands/operand.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_walk.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"

namespace lst {
namespace {

// The statement syntax entry that spells SELECT's options.
constexpr int kSelectOptionEntry = 50;
constexpr std::int32_t kUnconditional = 1;      // an ELSE's constant condition
constexpr int kTableNames = 4;                  // DT, TIME, BEGINNING, ENDING
constexpr std::int32_t kStatisticsInto = 8399;  // STATISTICS' option INTO, as its entry writes it

// Any mode other than kEmitC counts as source, so a new mode would get the source spelling unless
// this test is changed.
bool SourceMode() {
    return Cs().emit.mode != kEmitC;
}

void Line(int level, const std::string& text) {
    EmitIndent(level);
    EmitAppend(text);
    EmitFlushLine();
}

// Every pending text, oldest first: the condition a block header takes.
std::string TakePending() {
    // The loop leaves the pending list empty, so a later header cannot pick up the same text
    // again. With nothing pending the result is "", which ListReturn takes as a RETURN without a
    // value.
    std::string s;
    while (!Cs().emit.pending.empty())
        s += EmitPop().text;
    return s;
}

// ---- SELECT options, as the description's SELECT entry spells them ----

struct OptionSpelling {
    std::int32_t option = 0;
    std::uint32_t keyword = 0;
    int action = 0;                   // 6 a choice of words, 1 an operand
    int kind = 0;                     // action 1: the operand kind
    std::vector<std::int32_t> words;  // action 6: PackedNames, or 37 x N
    // Offset between the stored value and the place in words: place = value + from - 1, counted
    // from 1. With from 0 a stored 2 gives place 1, the first word; with from 1 it gives place 2.
    int from = 0;
};

// Returns false both when no description is loaded and when the word cannot be fetched, so callers
// need a single test. It is also handed to WalkDataWords as its reader.
bool DescWord(std::int64_t i, std::int32_t* out) {
    const LangDescription* lang = LangLoaded();
    return lang != nullptr && WalkTableWord(*lang, i, out);
}

// The option spellings of the entry, in its order.
std::vector<OptionSpelling> SelectSpellings() {
    // An empty result is not reported as an error here. ListSelectOptions then finds no spelling
    // for the first option it meets and fails there.
    std::vector<OptionSpelling> out;
    std::int32_t last = 0;
    std::int32_t at = 0;
    // Word 0 holds the number of the last entry and word N the place where entry N starts. The
    // bound is checked first, so that an entry beyond the table is not looked up.
    if (!DescWord(0, &last) || kSelectOptionEntry > last || !DescWord(kSelectOptionEntry, &at) ||
        at <= 0)
        return out;
    // Points into out, whose storage may move on push_back, so it is set anew after each push and
    // must not be kept across one.
    OptionSpelling* open = nullptr;
    for (std::int64_t i = at + 1;; ++i) {
        std::int32_t w = 0;
        if (!DescWord(i, &w) || w == kWalkEnd) break;
        // A negative word starts a new option and is its negated keyword. The elements that follow
        // fill in this option until the next negative word.
        if (w < 0) {
            out.push_back(OptionSpelling{});
            open = &out.back();
            open->keyword = static_cast<std::uint32_t>(-w);
            continue;
        }
        if (w == kWalkSeparator) continue;
        const WalkElement e = WalkDecode(w);
        // The number of words that belong to this element. They are skipped at the bottom of the
        // loop, since otherwise a data word could be taken for a keyword or for the end mark. A
        // negative count ends the walk with the options found so far.
        const int data = WalkDataWords(w, i, DescWord);
        if (data < 0) break;
        if (open != nullptr) {
            std::int32_t d = 0;
            // A plain element with a single data word carries the option number that the compiled
            // statement stores; ListSelectOptions searches by it.
            if (e.action == 0 && e.mode == 0 && data == 1 && DescWord(i + 1, &d)) {
                open->option = d;
            } else if (e.action == 6) {
                open->action = 6;
                open->from = e.value;
                for (int k = 1; k <= data; ++k)
                    if (DescWord(i + k, &d)) open->words.push_back(d);
            } else if (e.action == 1) {
                open->action = 1;
                // Folds value and mode into one signed kind. Value 7 with mode 1 gives 7 + 8 - 16
                // = -1, the kind that ListSelectOptions reads as a text operand.
                open->kind = e.value + 8 * e.mode - 16;
            }
        }
        i += data;
    }
    return out;
}

// "SELECT option=value, ...": [5] pairs up to an option 0.
int ListSelectOptions(CodeReader& r, int level) {
    const std::vector<OptionSpelling> spellings = SelectSpellings();
    std::string s = "SELECT";
    bool first = true;
    int error = 0;
    for (;;) {
        const std::int32_t option = r.Next();
        if (r.bad) return kErrCannotList;
        if (option == 0) break;
        const OptionSpelling* sp = nullptr;
        // The search does not stop at the first hit, so if two spellings share an option number
        // the later one is used.
        for (const OptionSpelling& o : spellings)
            if (o.option == option) sp = &o;
        if (sp == nullptr) {
            // The options already read are still written, with the unknown one shown by its
            // number, before the error is returned.
            Line(level, s + (first ? " " : ", ") + "FLAG " + std::to_string(option));
            return kErrCannotList;
        }
        s += first ? " " : ", ";
        first = false;
        s += Keyword(sp->keyword);
        // TextOperand returns a variable with its "=" in front, so only a literal needs the space.
        // The general "=" below must not be added here, hence the continue.
        if (sp->kind == -1 && sp->action == 1) {
            // OUTPUT "name", or OUTPUT=variable
            const std::string text = TextOperand(r);
            s += text[0] == '=' ? text : " " + text;
            continue;
        }
        s += "=";
        if (sp->action == 6) {
            const std::int32_t value = r.Next();
            const std::int64_t place = static_cast<std::int64_t>(value) + sp->from - 1;
            // A single word that is a multiple of kWalkKindWord with a quotient under 20 stands
            // for a kind of symbol, not for a keyword to choose. The stored value is then a symbol
            // number.
            if (sp->words.size() == 1 && sp->words[0] % kWalkKindWord == 0 &&
                sp->words[0] / kWalkKindWord < 20) {
                s += SymbolName(value);
            } else if (place >= 1 && place <= static_cast<std::int64_t>(sp->words.size())) {
                s += Keyword(
                    static_cast<std::uint32_t>(sp->words[static_cast<std::size_t>(place - 1)]));
            } else {
                // The value's word has been consumed, so reading goes on with the next option. The
                // line is written as far as it could be spelled, and the error is returned after
                // it.
                error = kErrCannotList;
            }
        } else {
            s += std::to_string(r.Next());
        }
    }
    Line(level, s);
    return error;
}

// ---- Blocks ----

// DO IF and its ELSE parts: each part's link word holds the distance to the
// next part's condition statement (an unconditional ELSE has none, or the
// constant 1).
int ListDoIf(CodeReader& r, int level) {
    // On entry r stands on the DO IF word and the condition is already pending from the expression
    // statement before it. Each turn of the loop lists one part and then either finds the end of
    // the chain or writes the header of the next part.
    const bool source = SourceMode();
    std::uint32_t header = r.at;
    std::string condition = TakePending();
    EmitIndent(level);
    EmitAppend(source ? "DO IF " + condition : "if(" + condition + ") {");
    EmitFlushLineAt(level + 1);
    for (;;) {
        // Read before the body is listed, because the reader moves away from the header then. The
        // body starts behind the three header words.
        const std::int32_t link = r.Peek(2);
        r.at = header + 3;
        if (const int e = LstBody(&r.at, level + 1); e != 0) return e;
        const std::int32_t distance = LinkDistance(link);
        if (distance == 0) break;
        // The distance counts from this part's header and must lead exactly to the word behind the
        // body's END. With the header at 100 and a distance of 12, the body has to end so that the
        // reader stands at 112; any other place means that the words do not form a chain that can
        // be listed.
        const auto next = static_cast<std::uint32_t>(static_cast<std::int64_t>(header) + distance);
        if (next != r.at) return kErrCannotList;
        if (!source) Line(level, "}");
        condition.clear();
        // A DO IF word directly at this place is an ELSE without a condition. Otherwise an
        // expression must come first.
        if (r.Peek() != kJobDoIf) {
            if (r.Peek() != kJobExpression) return kErrCannotList;
            // The expression stays pending because ListExpression sees the DO IF word behind it.
            // If another code followed, it would be written as a line of its own, and the test for
            // DO IF below would then return the error.
            if (const int e = LstStatement(&r.at, 0); e != 0) return e;
            condition = TakePending();
            // The comparison is on the text, so a condition listed as "1" is written as a plain
            // ELSE.
            if (condition == std::to_string(kUnconditional)) condition.clear();
        }
        if (r.Peek() != kJobDoIf) return kErrCannotList;
        header = r.at;
        if (source)
            Line(level, condition.empty() ? "ELSE" : "ELSE " + condition);
        else
            Line(level, condition.empty() ? "else {" : "else if(" + condition + ") {");
    }
    Line(level, source ? "END DO IF" : "}");
    return 0;
}

// DO WHILE and DO UNTIL: [17 or 18][chain][end][loop-back], the body, END.
int ListDoLoop(CodeReader& r, int level, std::int32_t code) {
    // The condition has to be taken before the body is listed, since the body's statements use the
    // same pending list.
    const std::string condition = TakePending();
    Line(level, (code == kJobDoWhile ? "DO WHILE " : "DO UNTIL ") + condition);
    // Steps over the code and its three link words. The body is found by position alone; the links
    // are not compared with where it ends.
    r.at += 4;
    if (const int e = LstBody(&r.at, level + 1); e != 0) return e;
    Line(level, "END DO");
    return 0;
}

// DO ON condition [CONTINUE]: the handler words of the description, each
// {form, error low, error high}; form 0 catches its error, 1 its error or
// the number written behind it, 2 follows the condition.
std::string HandlerHead(std::int32_t error, std::int32_t flag) {
    // Looks the error number up in the handler keyword list. An entry that catches exactly this
    // error wins over the numbered form, and among entries of the same form the first one is kept.
    const std::span<const std::uint8_t> list = LangKeywordList(kKwHandlers);
    std::string exact, numbered, goes_on;
    KeywordWalk walk(list);
    for (KeywordEntry e; walk.Next(&e);) {
        // Three bytes are read from e.value on, so they must lie inside the list. The second test
        // keeps the name's length, e.value - 1 - e.name, from going below zero.
        if (e.value + 3 > list.size() || e.value <= e.name) continue;
        std::string name(reinterpret_cast<const char*>(list.data() + e.name), e.value - 1 - e.name);
        NameCaseConvert(name.data(), static_cast<int>(name.size()), true);
        const int form = list[e.value];
        // The error number is stored low byte first: bytes 44 and 1 give 44 + 256 = 300. The shift
        // binds tighter than the bitwise or, so no parentheses are needed.
        const std::int32_t caught = list[e.value + 1] | list[e.value + 2] << 8;
        if (form == 0 && caught == error && exact.empty()) exact = name;
        // The numbered form can catch any error: its own number is implied by the name, another
        // one is written behind it.
        if (form == 1 && numbered.empty())
            numbered = caught == error ? name : name + " " + std::to_string(error);
        if (form == 2 && goes_on.empty()) goes_on = name;
    }
    std::string s = "DO ON " + (exact.empty() ? numbered : exact);
    return flag != 0 ? s + " " + goes_on : s;
}

// DO set, DO FILES "pattern" [INTO v]: [29][chain][exit][selector]...
int ListDoSet(CodeReader& r, int level) {
    // The selector decides the form: above 2 it is the set's symbol, 2 means that the symbol is in
    // the next word, 1 is DO FILES, and zero or less is a negated error number, so -120 becomes a
    // handler for error 120.
    const std::int32_t selector = r.Peek(3);
    std::string head;
    if (selector > 2) {
        head = "DO " + SymbolName(selector);
    } else if (selector == 2) {
        head = "DO " + SymbolName(r.Peek(4));
    } else if (selector == 1) {
        // [29][chain][exit][1][body][variable or 0][pattern], the body behind.
        const std::int32_t into = r.Peek(5);
        // A second reader takes the pattern, so that r stays on the statement's first word and the
        // Peek offsets used below keep their meaning.
        CodeReader pattern{r.at + 6};
        head = "DO FILES " + TextOperand(pattern);
        if (into != 0) head += " INTO " + SymbolName(into);
        // The stored start of the body must be the word right behind the pattern; a gap or an
        // overlap could not be written back as source.
        if (r.Peek(4) != static_cast<std::int32_t>(pattern.at)) return kErrCannotList;
    } else {
        head = HandlerHead(-selector, r.Peek(4));
    }
    Line(level, head);
    // With a pattern the header's length varies, so the start of the body comes from its word. The
    // other forms have a fixed header of seven words.
    r.at = selector == 1 ? static_cast<std::uint32_t>(r.Peek(4)) : r.at + 7;
    if (const int e = LstBody(&r.at, level + 1); e != 0) return e;
    Line(level, "END DO");
    return 0;
}

// ASK "question" answer, the answer's body, ELSE answer ..., END: [19]
// [chain][first answer][exit][question], each answer [link][kind][words].
int ListAsk(CodeReader& r, int level) {
    // The place of the first answer is an index into the code, not a distance as in DO IF. The
    // question must end exactly there.
    const std::uint32_t first = static_cast<std::uint32_t>(r.Peek(2));
    r.at += 4;
    std::string head = "ASK " + TextOperand(r);
    if (r.bad || r.at != first) return kErrCannotList;
    for (bool opening = true;; opening = false) {
        // The link is the index of the next answer, and zero or less marks the last one. It is
        // read first but compared only after the body, when the reader has passed the body's END.
        const std::int32_t link = r.Next();
        const std::int32_t kind = r.Next();
        std::string answer;
        switch (kind) {
            // The unused word still has to be consumed, or the body would be read one word too
            // early.
            case 0:  // any line: the word is left 0
                r.Next();
                break;
            case 1:
                answer = " " + PackedText(static_cast<std::uint32_t>(r.Next()));
                break;
            case 2:
                answer = " SET=" + SymbolName(r.Next());
                break;
            case 3: {
                answer = " VARIABLE=" + SymbolName(r.Next());
                const std::int32_t n = r.Next();
                // The bound keeps a damaged count from driving the loop; zero is allowed and
                // leaves out the parentheses.
                if (n < 0 || n > 255) return kErrCannotList;
                for (std::int32_t i = 0; i < n; ++i)
                    answer +=
                        (i == 0 ? "(" : ",") + PackedText(static_cast<std::uint32_t>(r.Next()));
                if (n > 0) answer += ")";
                break;
            }
            default:
                return kErrCannotList;
        }
        // The first answer shares its line with the question, and each later one starts with ELSE.
        // The answer's body follows one level deeper.
        Line(level, (opening ? head : std::string("ELSE")) + answer);
        if (const int e = LstBody(&r.at, level + 1); e != 0) return e;
        if (link <= 0) break;
        if (static_cast<std::uint32_t>(link) != r.at) return kErrCannotList;
    }
    Line(level, "END");
    return 0;
}

// SELECT set IF: the line is left open for the condition that the byte-code
// statement and code 35 behind it complete.
int ListSelectIf(CodeReader& r, int level) {
    // No flush here: the condition is appended to this same line. ListExpression leaves it pending
    // when a kJobLoopStep word follows, and Statement's case for that word writes it and ends the
    // line.
    EmitIndent(level);
    EmitAppend("SELECT " + SymbolName(r.Peek(3)) + " IF ");
    r.at += 7;
    return 0;
}

// ---- Statements of one line ----

// name[(arguments)] [INTO target]: [1][item][count][operands].
std::string ItemText(CodeReader& r, int* error) {
    // Expects r behind the code word. Without arguments the bare name is returned, and ListItem
    // relies on this to decide whether a C call still needs its parentheses.
    const std::int32_t item = r.Next();
    std::string s = SymbolName(item);
    const std::int32_t count = r.Next();
    if (count < 0 || count > 255) {
        *error = kErrCannotList;
        // The partial text may be returned because callers look at *error before they use it; the
        // same holds for the other functions here that take an error pointer.
        return s;
    }
    for (std::int32_t i = 0; i < count; ++i)
        s += (i == 0 ? "(" : ", ") + Operand(r, 0, error);
    if (count > 0) s += ")";
    return s;
}

// A table's modifiers up to their 0 word, each ", " and its text:
// [64][1-4][n] CHANGE, GROWTH(n), MOVING(n), PERCENT(n); [9], [10], [12] a
// count and symbols: ORDER, TOTAL, DISPLAY; [11][2][a value list] TITLE.
std::string TableModifiers(CodeReader& r, int* error) {
    static const char* const kTransforms[] = {"", "CHANGE", "GROWTH", "MOVING", "PERCENT"};
    constexpr std::int32_t kTransform = 64, kOrder = 9, kTotal = 10, kTitle = 11, kDisplay = 12;
    constexpr std::int32_t kTitleAlignment = 2;
    std::string s;
    // Ends at the 0 word, which is consumed, at the end of the readable code, or at the first
    // error. Words 64, 2, 4, 0 give ", GROWTH(4)".
    for (std::int32_t m; (m = r.Next()) != 0 && !r.bad && *error == 0;) {
        s += ", ";
        switch (m) {
            case kTransform: {
                const std::int32_t kind = r.Next();
                const std::int32_t n = r.Next();
                // CHANGE has no place for a number in its text, so a number other than 0 would be
                // lost and is refused.
                if (kind < 1 || kind > 4 || (kind == 1 && n != 0))
                    *error = kErrCannotList;
                else
                    s += kTransforms[kind] + (kind == 1 ? "" : "(" + std::to_string(n) + ")");
                break;
            }
            case kOrder:
            case kTotal:
            case kDisplay: {
                const std::int32_t n = r.Next();
                // The range is tested before SymbolList is called, so a bad count does not start a
                // long run of reads.
                if (n < 1 || n > 16)
                    *error = kErrCannotList;
                else
                    s += (m == kOrder   ? "ORDER"
                          : m == kTotal ? "TOTAL"
                                        : "DISPLAY") +
                         SymbolList(r, n);
                break;
            }
            case kTitle:
                if (r.Next() != kTitleAlignment)
                    *error = kErrCannotList;
                else
                    s += "TITLE" + ValueList(r, error);
                break;
            default:
                *error = kErrCannotList;
                break;
        }
    }
    return s;
}

// BROWSE, WRITE or EDIT a table, SHOW a table: [2 or 14][mode][item]
// [position][modifiers][0].
std::string TableText(CodeReader& r, bool show, int* error) {
    static const char* const kEditForms[] = {"", "", ", VALUE", ", ROW", ", COLUMN"};
    static const char* const kItems[] = {"", "DT", "TIME", "BEGINNING", "ENDING"};
    // Negative is BROWSE, 0 WRITE and 1 to 4 EDIT, where 1 adds nothing and the others name what
    // is edited. Mode 3, item 2, position 0 and an empty modifier list give "EDIT TIME, ROW".
    const std::int32_t mode = r.Next();
    const std::int32_t item = r.Next();
    const std::int32_t position = r.Next();
    // The position has no spelling in the text, so a value other than 0 is refused. SHOW is
    // accepted only with mode -1.
    if (position != 0 || mode > 4 || (show && mode != -1)) *error = kErrCannotList;
    std::string s = show ? "SHOW " : mode < 0 ? "BROWSE " : mode == 0 ? "WRITE " : "EDIT ";
    // Items 1 to 4 are the fixed table names; other numbers are symbols.
    s += item >= 1 && item <= kTableNames ? kItems[item] : SymbolName(item);
    if (mode > 0 && mode <= 4) s += kEditForms[mode];
    return s + TableModifiers(r, error);
}

// WRITE items: [23] items up to a 0 word.
std::string WriteText(CodeReader& r, int* error) {
    static const char* const kCursor[] = {"OFF", "STANDARD", "BLOCK"};
    std::string s = "WRITE";
    for (;;) {
        const std::int32_t item = r.Next();
        // An error set while an item was read is noticed here, at the start of the next turn, so
        // no item is listed after a failed one.
        if (r.bad || *error != 0) {
            *error = kErrCannotList;
            return s;
        }
        switch (item) {
            case witem::kEnd:
                return s;
            case witem::kLeft:
                s += " " + ValueList(r, error);
                break;
            case witem::kCentre:
                s += " CENTER" + ValueList(r, error);
                break;
            case witem::kRight:
                s += " RIGHT" + ValueList(r, error);
                break;
            case witem::kFreeForm:
                s += " FREEFORM";
                break;
            case witem::kClear:
                s += " CLEAR(" + std::to_string(r.Next()) + ")";
                break;
            case witem::kCursor: {
                const std::int32_t c = r.Next();
                // The sign alone counts: negative is OFF, 0 STANDARD and any positive value BLOCK.
                s += std::string(" CURSOR=") + kCursor[c < 0 ? 0 : c == 0 ? 1 : 2];
                break;
            }
            case witem::kGotoXY: {
                // x is read in a statement of its own because C++ does not fix the order in which
                // the operands of + are evaluated. With both reads in one expression, x and y
                // could change places.
                const std::string x = Operand(r, 0, error);
                s += " GOTOXY(" + x + ", " + Operand(r, 0, error) + ")";
                break;
            }
            default:
                *error = kErrCannotList;
                return s;
        }
    }
}

// A data set's statements: [7][file][operation][its words]: 2 OPEN with
// the mode (1 new) and the name, 3 SELECT of a record by one operand, 4
// WRITE and 5 READ with a value list or a 0 word, 6 CLEAR.
std::string FileText(CodeReader& r, int* error) {
    // The file word comes before the operation for all forms, so the name is ready when the case
    // is chosen. Each case then has to consume exactly its own words.
    const std::string file = SymbolName(r.Next());
    const std::int32_t operation = r.Next();
    switch (operation) {
        case 2: {
            const std::int32_t mode = r.Next();
            if (mode != 0 && mode != 1) *error = kErrCannotList;
            return "OPEN " + file + " " + TextOperand(r) +
                   (mode == 1 ? ", STATUS=NEW" : ", STATUS=OLD");
        }
        case 3:
            return "SELECT " + file + " (" + Operand(r, 0, error) + ")";
        case 4:
        case 5: {
            std::string s = (operation == 4 ? "WRITE " : "READ ") + file;
            // Only looked at, not read, because ValueList needs this word itself when there is a
            // list. A 0 means no list and is consumed so that the next statement starts behind it.
            if (r.Peek() == 0) {
                r.Next();
                return s;
            }
            return s + " " + ValueList(r, error);
        }
        case 6:
            return "CLEAR " + file;
        default:
            *error = kErrCannotList;
            return "";
    }
}

// An identifier list of COPY at code word `at`: a count, then PackedNames
// (a name that spells digits the number; negated, the end of a range).
std::string CopyList(std::uint32_t at, int* error) {
    // The lists lie apart from the statement's fixed words, so a separate reader is used and the
    // caller's place does not change.
    CodeReader r{at};
    const std::int32_t n = r.Next();
    if (n < 1 || n > 255) *error = kErrCannotList;
    std::string s = "(";
    for (std::int32_t i = 0; i < n && !r.bad && *error == 0; ++i) {
        // The sign tells a range end from a new entry: words A, -B, C give "(A - B, C)". A range
        // end cannot come first, as it would have no beginning.
        const std::int32_t w = r.Next();
        const auto name = static_cast<std::uint32_t>(w < 0 ? -w : w);
        const std::int32_t number = PackedNameNumber(name);
        if (w < 0 && i == 0) *error = kErrCannotList;
        s += w < 0 ? " - " : i == 0 ? "" : ", ";
        s += number != 0 ? std::to_string(number) : PackedText(name);
    }
    if (r.bad) *error = kErrCannotList;
    return s + ")";
}

// COPY [LIST|DATA|UNIT|LOAD] file [, INTO file] [, FILTER set] [, DATA]
// [, ITEMS(...)] [, EXCEPT(...)]: [4][mode][source][target or filter]
// [DATA][items][exclusions][last word], the lists behind.
std::string CopyText(CodeReader& r, int* error) {
    static const char* const kModes[] = {"", "LIST ", "", "DATA ", "UNIT ", "LOAD "};
    constexpr std::int32_t kLoad = 5;
    // The caller has already passed the code word, so one step back is the statement's first word.
    // The check of the list places below needs it.
    const std::uint32_t start = r.at - 1;
    const std::int32_t mode = r.Next();
    const std::int32_t source = r.Next();
    const std::int32_t target = r.Next();
    const std::int32_t data = r.Next();
    const std::int32_t items = r.Next();
    const std::int32_t except = r.Next();
    const std::int32_t last = r.Next();
    // The last word's index may not lie before the word that holds it, or the reader would step
    // backwards and list the same words again. Mode 2 is the plain COPY without a word.
    if (mode < 1 || mode > kLoad || last < static_cast<std::int32_t>(r.at - 1)) {
        *error = kErrCannotList;
        return "";
    }
    std::string s = std::string("COPY ") + kModes[mode] + SymbolName(source);
    if (target != 0) {
        // The same word has two meanings: for LOAD it is a packed name, for the other modes a
        // symbol number.
        s += mode == kLoad ? ", FILTER " + PackedText(static_cast<std::uint32_t>(target))
                           : ", INTO " + SymbolName(target);
    }
    if (data != 0) s += ", DATA";
    if (items != 0) s += ", ITEMS" + CopyList(static_cast<std::uint32_t>(items), error);
    if (except != 0) s += ", EXCEPT" + CopyList(static_cast<std::uint32_t>(except), error);
    // Both lists must start inside this statement, behind its first word and not beyond its last.
    // A 0 means that the clause is absent.
    for (const std::int32_t list : {items, except})
        if (list != 0 && (list <= static_cast<std::int32_t>(start) || list > last))
            *error = kErrCannotList;
    // Jumps over the lists to the next statement: if the last word is at 59, reading goes on at
    // 60.
    r.at = static_cast<std::uint32_t>(last) + 1;
    return s;
}

// Text operands up to a 0 length word, separated by `separator`.
std::string TextList(CodeReader& r, const char* separator) {
    std::string s;
    for (bool first = true; !r.bad && r.Peek() != 0; first = false)
        s += (first ? "" : separator) + TextOperand(r);
    // Consumes the 0 that ended the loop; without this the next read would take it for data.
    r.Next();
    return s;
}

// A name written in the statement itself; "-name", a variable holding it.
std::string PackedOrVariable(std::int32_t name) {
    return name < 0 ? "-" + PackedText(static_cast<std::uint32_t>(-name))
                    : PackedText(static_cast<std::uint32_t>(name));
}

// The one-line statements: the text, *error set when the words cannot be
// read back.
std::string OneLine(CodeReader& r, std::int32_t code, int* error) {
    // Expects r behind the code word, and on success must leave it on the first word of the next
    // statement. That is why some cases call Next and drop the result: the word has no text but
    // belongs to the statement.
    static const char* const kRunModes[] = {"",       "PROGRAM ", "ECHO ",
                                            "CHAIN ", "TASK ",    "EXTERNAL "};
    static const char* const kPlotKinds[] = {"", "", "", "BAR ", "STACK ", "", "", "PIE "};
    static const char* const kStatistics[] = {"DESCRIBE", "REGRESSION", "CORRELATION", "SOLVE",
                                              "INVERT"};
    static const char* const kSubsystemOptions[] = {"",     "MODE", "FIELD", "PROMPT",
                                                    "TEXT", "KEY",  "HELP",  "ACTION"};
    std::string s;
    switch (code) {
        case kJobTable:
        case kJobShowTable:
            return TableText(r, code == kJobShowTable, error);
        case kJobReadVariable: {
            s = "READ " + SymbolName(r.Next());
            // The options come in stored order up to a 0 word. Each one has to take all of its own
            // words, otherwise its operands would be read as option numbers.
            for (std::int32_t item; (item = r.Next()) != 0 && !r.bad;) {
                if (item == 1)
                    s += ", SETS" + SymbolList(r, r.Next());
                else if (item == 2)
                    s += ", NOSWAP";
                else if (item == 4)
                    s += ", PROMPT";
                else if (item == 3) {
                    // Two declarations fix the reading order of the first two numbers; the third
                    // is then the only read left in the expression.
                    const std::int32_t a = r.Next(), b = r.Next();
                    s += ", LAYOUT(" + std::to_string(a) + ", " + std::to_string(b) + ", " +
                         std::to_string(r.Next()) + ")";
                } else {
                    *error = kErrCannotList;
                    return s;
                }
            }
            return s;
        }
        case kJobSetOperation:
            return FileText(r, error);
        case kJobOpenOffline: {
            // [10][keep][name][0 or the output's name]; an output to the
            // console (a negative word) has no source form.
            const std::int32_t keep = r.Next();
            s = "OPEN FILE " + TextOperand(r) + (keep != 0 ? ", KEEP" : "");
            const std::int32_t output = r.Peek();
            if (output < 0) *error = kErrCannotList;
            // A 0 is consumed here as the missing output. A positive word is the beginning of a
            // text operand and is left for TextOperand to read.
            if (output <= 0) {
                r.Next();
                return s;
            }
            return s + ", OUTPUT " + TextOperand(r);
        }
        case kJobAdd:
            return "ADD " + ItemText(r, error);
        case kJobWriteMenu:
            // Fields over the page have no source form: only an empty list.
            s = "WRITE MENU " + SymbolName(r.Next());
            if (r.Next() != 0) *error = kErrCannotList;
            return s;
        case kJobCopy:
            return CopyText(r, error);
        case kJobReadValues:
            return "READ " + ValueList(r, error);
        case kJobReadDisk:
        case kJobWriteDisk:
            // The count is an argument, so it is read before SymbolList starts, and the list
            // begins at the word behind it.
            return (code == kJobReadDisk ? "READ DISK" : "WRITE DISK") + SymbolList(r, r.Next());
        case kJobReadSegment: {
            s = "READ SEGMENT " + PackedOrVariable(r.Next());
            const std::int32_t procedure = r.Next();
            if (procedure != 0) s += ", DO " + PackedOrVariable(procedure);
            r.Next();
            return s;
        }
        case kJobWrite:
            return WriteText(r, error);
        case kJobDefineDecision:
            return "DEFINE DECISION " + TextList(r, ", ");
        case kJobPlot: {
            const std::int32_t kind = r.Next();
            // Kind 0 is PLOT without a word. The other empty entries of the table are kinds with
            // no spelling and are refused.
            if (kind < 0 || kind > 7 || (kind != 0 && kPlotKinds[kind][0] == 0))
                *error = kErrCannotList;
            // The error above does not return, so the mask keeps the index within the table's
            // eight entries; for kind 9 it picks entry 1, and the text is dropped by the caller.
            return std::string("PLOT ") + kPlotKinds[kind & 7] + SymbolList(r, r.Next());
        }
        case kJobSelectIndirect: {
            s = "SELECT INDIRECT " + SymbolName(r.Next());
            return s + " = " + SymbolName(r.Next());
        }
        case kJobSort: {
            const std::int32_t descending = r.Next();
            s = "SORT " + SymbolName(r.Next());
            s += " BY " + SymbolName(r.Next());
            return descending != 0 ? s + " DESCENDING" : s;
        }
        case kJobClear: {
            // The count doubles as a selector: 0 is the bare CLEAR, -1 the star and -3 ALL. Other
            // negative values are errors, and a positive one is the length of the symbol list.
            const std::int32_t n = r.Next();
            if (n == 0) return "CLEAR";
            if (n == -1) return "CLEAR *";
            if (n == -3) return "CLEAR ALL";
            if (n < 0) *error = kErrCannotList;
            return "CLEAR " + SymbolList(r, n);
        }
        case kJobWriteValue:
        case kJobReadValue:
            s = (code == kJobWriteValue ? "WRITE VALUE " : "READ VALUE ") +
                PackedOrVariable(r.Next());
            r.Next();
            return s;
        case kJobOpenSegment: {
            const std::int32_t status = r.Next();
            s = "OPEN SEGMENT " + TextOperand(r);
            return s + (status == 0 ? ", STATUS=OLD" : ", STATUS=NEW");
        }
        case kJobDialog: {
            const std::int32_t topic = r.Next();
            s = "DIALOG " + TextOperand(r);
            // Only a topic word of 0 is followed by a further word with the number to write. For
            // other values nothing more is read.
            if (topic == 0) s += ", TOPIC=" + std::to_string(r.Next());
            return s;
        }
        case kJobMenu: {
            const std::int32_t kind = r.Next();
            // Stored before the menu's symbol but written after it, so it is held until then.
            const std::int32_t file = r.Next();
            s = "MENU " + std::to_string(kind) + ", " + SymbolName(r.Next());
            if (file != 0) s += ", FILE=" + SymbolName(file);
            const std::int32_t n = r.Next();
            for (std::int32_t i = 0; i < n && !r.bad; ++i)
                s += ", " + SymbolName(r.Next());
            return s;
        }
        case kJobSelectData:
            return "SELECT DATA" + SymbolList(r, r.Next());
        case kJobStatistics: {
            const std::int32_t kind = r.Next();
            // A kind out of range must return at once, because it is used as an index into the
            // table below.
            if (kind < 0 || kind > 4 || r.Next() != 0) {
                *error = kErrCannotList;
                return s;
            }
            s = std::string("STATISTICS ") + kStatistics[kind] + " " + SymbolList(r, r.Next());
            for (std::int32_t option; (option = r.Next()) != 0 && !r.bad;) {
                if (option != kStatisticsInto) *error = kErrCannotList;
                s += " INTO " + SymbolName(r.Next());
            }
            return s;
        }
        case kJobRun: {
            const std::int32_t mode = r.Next();
            if (mode < 0 || mode > 5) {
                *error = kErrCannotList;
                return s;
            }
            return std::string("RUN ") + kRunModes[mode] + TextList(r, " ");
        }
        case kJobDecode:
            if (r.Next() != 0) *error = kErrCannotList;
            s = "DECODE " + SymbolName(r.Next());
            return s + " " + ValueList(r, error);
        case kJobLoad:
            r.Next();
            return "LOAD";
        case kJobRate:
        case kJobLevel: {
            s = code == kJobRate ? "RATE (" : "LEVEL (";
            // Symbols are stored in pairs, so the end mark is looked for only in front of a pair.
            for (bool first = true; !r.bad && r.Peek() != 0; first = false) {
                s += (first ? "" : ", ") + SymbolName(r.Next());
                s += ", " + SymbolName(r.Next());
            }
            r.Next();
            return s + ")";
        }
        case kJobTime: {
            s = "TIME (";
            for (int i = 0; i < 3; ++i)
                s += (i == 0 ? "" : ", ") + Operand(r, 0, error);
            // Two closing words without text, passed so that the reader ends on the next
            // statement.
            r.Next();
            r.Next();
            return s + ")";
        }
        case kJobSubsystem: {
            s = "SUBSYSTEM " + SymbolName(r.Next());
            for (std::int32_t option; (option = r.Next()) != 0 && !r.bad;) {
                if (option < 1 || option > 7) {
                    *error = kErrCannotList;
                    return s;
                }
                s +=
                    std::string(" ") + kSubsystemOptions[option] + "(" + Operand(r, 0, error) + ")";
            }
            return s;
        }
        case kJobInputDisk: {
            const std::int32_t mode = r.Next();
            s = "INPUT DISK " + SymbolName(r.Next());
            r.Next();
            r.Next();
            return mode != 0 ? s + ", " + std::to_string(mode) : s;
        }
        case kJobSortFile: {
            s = "SORT FILE " + TextOperand(r) + " KEYS(";
            const std::int32_t n = r.Next();
            for (std::int32_t i = 0; i < n && !r.bad; ++i)
                s += (i == 0 ? "" : ", ") + std::to_string(r.Next());
            s += ")";
            // Without an output file three words are skipped, the 0 among them. With one, the text
            // operand is the end of the statement.
            if (r.Peek() == 0) {
                r.at += 3;
                return s;
            }
            return s + " TO " + TextOperand(r);
        }
        case kJobAddUnit: {
            s = "UNIT ";
            for (int i = 0; i < 3; ++i)
                s += std::to_string(r.Next()) + ", ";
            return s + TextList(r, ", ");
        }
        default:
            break;
    }
    *error = kErrCannotList;
    return s;
}

// Statements that are one keyword and nothing more.
const char* Bare(std::int32_t code) {
    switch (code) {
        case kJobBreak:
            return "BREAK";
        case kJobAskContinue:
            return "ASK CONTINUE";
        case kJobDoDecision:
            return "DO DECISION";
        case kJobStop:
            return "STOP";
        case kJobTally:
            return "TALLY";
        case kJobStopVornate:
            return "STOP VORNATE";
        case kJobDoConfigure:
            return "DO CONFIGURE";
        default:
            return nullptr;
    }
}

// ---- Selections: SELECT set (elements), set * ----

// Element `position` (from 1) of `set` as the selection compiler reads it
// back (CmpSetElementIndex): a name set's name when no element before it
// has the same, else the position; a number set's position when no
// element's value reads as it, else its value when no element before it
// has the same; "" when nothing reads back.
std::string SelectionElement(std::uint32_t set, std::int32_t position) {
    // The spelling must lead back to this same element, so a value is used only where it is
    // unambiguous. In a set of 3, 1, 2 the first element cannot be written as "1", which would be
    // taken as the value of the second; it is listed as "3".
    constexpr double kSameNumber = 0.005;  // the compiler's tolerance
    const std::string number = std::to_string(position);
    const std::int32_t var = SymWord(set, symw::kSetValueVariable);
    // Without a variable that holds the set's values there is nothing to match by, and the
    // position is the only spelling.
    if (var < 10 || VarSize(static_cast<std::uint32_t>(var)) == 0) return number;
    const auto v = static_cast<std::uint32_t>(var);
    const std::int32_t type = VarTypeCode(v);
    if (type > 0) return number;  // a text set takes a number as a position
    // Kept so that a failed read here ends as an empty result and the runtime's error is put back
    // as it was.
    const int error = Rt().error;
    // An address of 0 means that the values are not in memory, so they are paged in before the
    // first read.
    if (VarDataAddress(v) == 0) VarDiskOp(kDiskPageIn, v);
    // Names and integers are read in their own form; the remaining types are read as singles,
    // which as_number relies on when it takes the word's bits as a float.
    const std::int32_t read = type == kTypeName || type == kTypeInteger ? type : kTypeSingle;
    std::vector<std::int32_t> values;
    for (std::int32_t i = 0; i < position && Rt().error == 0; ++i)
        if (VarReadElement(v, i, read) >= 0) values.push_back(Rt().accum_area[0]);
    // All elements up to this one are needed: the last is the value wanted, and the earlier ones
    // show whether it is a repeat.
    const bool ok = Rt().error == 0 && static_cast<std::int32_t>(values.size()) == position;
    Rt().error = error;
    if (!ok) return "";
    const auto as_number = [&](std::int32_t w) {
        float f;
        // The word holds the float's bit pattern. Copying the bytes keeps it, while a cast would
        // convert the integer's value instead.
        std::memcpy(&f, &w, sizeof f);
        return type == kTypeInteger ? static_cast<double>(w) : static_cast<double>(f);
    };
    const std::int32_t mine = values.back();
    bool first = true;
    // Names are equal when their words are; numbers count as equal when they differ by less than
    // the tolerance.
    for (std::size_t i = 0; i + 1 < values.size(); ++i)
        first = first && (type == kTypeName
                              ? values[i] != mine
                              : std::abs(as_number(values[i]) - as_number(mine)) >= kSameNumber);
    if (type == kTypeName) return first ? PackedText(static_cast<std::uint32_t>(mine)) : number;
    // A number is the position itself when no element's value reads as it.
    const std::int32_t size = SetElements(set);
    bool taken = false;
    // Goes through the whole set, not only the elements before this one, because a match anywhere
    // would make the position read as a value.
    for (std::int32_t i = 0; i < size && !taken && Rt().error == 0; ++i)
        taken = VarReadElement(v, i, read) >= 0 &&
                std::abs(as_number(Rt().accum_area[0]) - position) < kSameNumber;
    const bool read_all = Rt().error == 0;
    Rt().error = error;
    if (!taken && read_all) return number;
    // The position is taken and the value belongs to an earlier element. In a set of 2, 2 the
    // second element has no spelling: "2" would lead to the first. The empty result makes
    // ListSelection fail.
    if (!first) return "";
    return type == kTypeInteger ? std::to_string(mine) : RealText(mine);
}

// [163 set][117], then [118] and the elements, each its position pushed as
// a single real (27) and added (119), or two and their range added (122);
// without 118 every member ("*"); the sets one after another. Anything else
// is 537.
int ListSelection(const std::vector<std::uint8_t>& b, int level) {
    constexpr std::uint8_t kPushWord = 163, kCurrent = 117, kEmpty = 118, kAdd = 119,
                           kAddRange = 122, kPushSingle = 27, kEnd = 120;
    const auto word = [&](std::size_t at) { return le::Get32(b.data() + at); };
    std::string s = "SELECT";
    std::size_t at = 0;
    for (bool first = true; at < b.size() && b[at] != kEnd; first = false) {
        // A set takes six bytes: the push code, four bytes of set number and the code that makes
        // it current. The size is tested first so that the reads stay inside the record.
        if (at + 6 > b.size() || b[at] != kPushWord || b[at + 5] != kCurrent) return kErrCannotList;
        const std::uint32_t set = word(at + 1);
        const std::int32_t size = SetElements(set);
        s += (first ? " " : ", ") + SymbolName(static_cast<std::int32_t>(set));
        at += 6;
        // With no kEmpty behind the set, the selection was not cleared, which stands for all
        // members. The byte is left for the next turn, where it must begin another set or be the
        // end.
        if (at >= b.size() || b[at] != kEmpty) {
            s += " *";
            continue;
        }
        ++at;
        std::string items;
        while (at + 5 < b.size() && b[at] == kPushSingle) {
            std::int32_t positions[2] = {};
            int n = 0;
            // Collects one or two positions, five bytes each. The code behind them must fit the
            // number found: kAdd for one, kAddRange for two.
            for (; n < 2 && at + 5 < b.size() && b[at] == kPushSingle; ++n, at += 5) {
                float f;
                const std::uint32_t bits = word(at + 1);
                std::memcpy(&f, &bits, sizeof f);
                positions[n] = static_cast<std::int32_t>(f);
                // A fraction such as 2.5 is cut to 2 and then differs from f, so it is refused, as
                // are positions outside the set.
                if (positions[n] != f || positions[n] < 1 || positions[n] > size)
                    return kErrCannotList;
            }
            if (at >= b.size() || b[at] != (n == 1 ? kAdd : kAddRange)) return kErrCannotList;
            ++at;
            const std::string a = SelectionElement(set, positions[0]);
            // The "-" is only a filler that is not empty, so that the test below fails for a
            // single element only when its own spelling is missing.
            const std::string z = n == 2 ? SelectionElement(set, positions[1]) : "-";
            if (a.empty() || z.empty()) return kErrCannotList;
            items += (items.empty() ? "" : ", ") + a + (n == 2 ? " - " + z : "");
        }
        // A cleared set with no element added has no text in this syntax.
        if (items.empty()) return kErrCannotList;
        s += " (" + items + ")";
    }
    Line(level, s);
    return 0;
}

// Either lists a selection, or emits the expression and then looks at the next statement to decide
// whether the text is a line of its own or the value of what follows.
int ListExpression(CodeReader& r, int level) {
    const std::int32_t words = StatementWords(r.at);
    if (words <= 0) return kErrCannotList;
    const std::vector<std::uint8_t> bytes = EmitRecordBytes(r.at);
    // A selection has no expression's text: its operations stand for the
    // elements the statement names.
    constexpr std::uint8_t kPushWord = 163, kCurrent = 117;
    // These two codes, with the four bytes of the set between them, mark a selection. The size
    // test comes first so that byte 5 exists.
    if (bytes.size() > 5 && bytes[0] == kPushWord && bytes[5] == kCurrent) {
        r.at += static_cast<std::uint32_t>(words);
        return ListSelection(bytes, level);
    }
    // Cleared so that the test after the call sees only errors from emitting this record.
    Rt().error = 0;
    EmitExpressionRecord(bytes, 0, level, 2);
    r.at += static_cast<std::uint32_t>(words);
    if (Rt().error != 0) return Rt().error;
    // A value the next statement takes stays pending; anything else (an
    // assignment, a call) is a line of its own.
    switch (r.Peek()) {
        case kJobReturn:
        case kJobDoIf:
        case kJobDoUntil:
        case kJobDoWhile:
        case kJobLoopStep:
            break;
        default:
            if (!Cs().emit.pending.empty()) Line(level, TakePending() + (SourceMode() ? "" : ";"));
            break;
    }
    return 0;
}

// The value, if there is one, was left pending by the expression statement directly before.
int ListReturn(CodeReader& r, int level) {
    const std::string value = TakePending();
    ++r.at;
    if (SourceMode()) {
        Line(level, value.empty() ? "RETURN" : "RETURN " + value);
    } else {
        Line(level, value.empty() ? "return;" : "return " + value + ";");
    }
    return 0;
}

int ListItem(CodeReader& r, int level) {
    int error = 0;
    ++r.at;
    std::string text = ItemText(r, &error);
    // C needs parentheses even with no arguments: a bare NAME becomes "NAME();", while "NAME(1)"
    // just gets the semicolon.
    if (!SourceMode()) text += text.back() == ')' ? ";" : "();";
    Line(level, text);
    return r.bad ? kErrCannotList : error;
}

int Statement(std::uint32_t* index, int level) {
    // Blocks call back into this function one level deeper each time, so this limit also bounds
    // the recursion.
    if (level > kLstLevelMax) return kErrCannotList;
    // Works on a copy of the index. It is stored back only after success, so a caller sees the
    // place of a failed statement unchanged.
    CodeReader r{*index};
    const std::int32_t code = r.Peek();
    if (r.bad) return kErrCannotList;
    int error = 0;
    switch (code) {
        case kJobExpression:
            error = ListExpression(r, level);
            break;
        case kJobItem:
            error = ListItem(r, level);
            break;
        case kJobSelect:
            ++r.at;
            error = ListSelectOptions(r, level);
            break;
        case kJobReturn:
            error = ListReturn(r, level);
            break;
        case kJobDoIf:
            error = ListDoIf(r, level);
            break;
        case kJobDoUntil:
        case kJobDoWhile:
            error = ListDoLoop(r, level, code);
            break;
        case kJobAsk:
            error = ListAsk(r, level);
            break;
        case kJobDoSet:
            error = ListDoSet(r, level);
            break;
        case kJobSelectIf:
            error = ListSelectIf(r, level);
            break;
        case kJobLoopStep:
            // Writes the condition that ListExpression left pending and ends the line ListSelectIf
            // began. The statement is one word long.
            EmitPendingText();
            EmitFlushLine();
            ++r.at;
            break;
        case kJobEnd:
            // Drops whatever is left in the line buffer. The closing text is not written here,
            // because it depends on the block; the lister that called LstBody adds it. The index
            // moves past the END all the same.
            Cs().emit.line.clear();
            *index = r.at + 1;
            return kLstBlockEnd;
        default: {
            if (const char* bare = Bare(code)) {
                Line(level, bare);
                ++r.at;
                break;
            }
            // Unknown codes are shown by number, since JobLayoutOf is asked only for legal ones.
            if (!JobCodeLegal(code)) {
                Line(level, "Illegal job code " + std::to_string(code));
                return kErrCannotList;
            }
            ++r.at;
            const std::string text = OneLine(r, code, &error);
            if (r.bad || error != 0) {
                // Named only: nothing that would not compile back.
                Line(level, std::string(JobLayoutOf(code).name));
                return kErrCannotList;
            }
            Line(level, text);
            break;
        }
    }
    // Catches a read beyond the code that the lister itself did not report, so that a statement
    // cut short does not count as listed.
    if (r.bad && error == 0) error = kErrCannotList;
    if (error == 0) *index = r.at;
    return error;
}

}  // namespace
}  // namespace lst

// The entry for one statement. It also returns kLstBlockEnd for an END, which a caller has to tell
// apart from an error.
int LstStatement(std::uint32_t* index, int level) {
    return lst::Statement(index, level);
}

// Lists statements until the END that closes this body; inner blocks consume their own ENDs
// through their own calls. On 0 the index stands behind the END, which ListDoIf and ListAsk
// compare with their links. An error stops at once, with the lines before it already written.
int LstBody(std::uint32_t* index, int level) {
    for (;;) {
        const int e = LstStatement(index, level);
        if (e == kLstBlockEnd) return 0;
        if (e != 0) return e;
    }
}
