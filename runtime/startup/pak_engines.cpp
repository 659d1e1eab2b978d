/*
 * Turns the engine sections of the text description into two things: syntax strings for the
 * statements that call engine operations, and a table of those operations at the end of the image.
 * PakEngineSection opens an engine and PakEngineLine adds operations to the last one opened;
 * PakReadEngines drives both over a whole text. PakEngineSyntax and PakPutEngineOperations then
 * work from the collected PakEngines. Both number operands by StatementOrder and list them by
 * PushOrder, so the generated code and the table agree on which operand is which.
 */
#include "runtime/startup/pak_engines.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "runtime/engines/engine_table.h"
#include "runtime/startup/lang_description.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns false so that a caller can set the message and fail in one return statement.
bool EngineFail(std::string* why, const std::string& text) {
    *why = text;
    return false;
}

// Accepts plain decimal digits in the range low to high, both included. Leading zeros pass ("007"
// gives 7), signs and blanks don't. On a range failure *out has already been overwritten.
bool ToNumber(const std::string& s, int low, int high, int* out) {
    // At most six digits, all checked beforehand, so std::stoi can neither throw nor overflow.
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::stoi(s);
    return *out >= low && *out <= high;
}

bool Lower(char c) {
    return c >= 'a' && c <= 'z';
}

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// A lower-case name: a letter, then letters, digits and '_'.
bool LowerName(const std::string& s) {
    if (s.empty() || !Lower(s[0])) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return Lower(c) || Digit(c) || c == '_'; });
}

// An operation word as the reader sees it: a letter, then letters and
// digits, which the lexer reads as one name; at most 200 characters.
bool OperationName(const std::string& s) {
    // With 200 characters at most, the length byte that PutKeyword writes (size + 1) is at most
    // 201 and fits. The cast to unsigned char matters because std::isalpha is undefined for
    // negative values.
    if (s.empty() || s.size() > 200 || !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Operation words are compared and stored as keywords in this form, so two words that differ only
// in case count as the same.
std::string Folded(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The two result kinds: 'a' is a plain result, 'b' a text result. The other kinds are operands
// that the statement passes in.
bool Output(char kind) {
    return kind == 'a' || kind == 'b';
}

// The statement's order: the plain operands, then the results, each in the
// list's order; element i is the list index of statement operand i.
std::vector<int> StatementOrder(const PakEngineOperation& operation) {
    // Pass 0 takes the plain operands and pass 1 the results. For the list ">x y >z" the order is
    // {1, 0, 2}: y comes first, then x and z.
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < operation.operands.size(); ++i)
            if (Output(operation.operands[i].kind) == (pass == 1))
                order.push_back(static_cast<int>(i));
    return order;
}

// The list indexes in the order the code pushes them.
std::vector<int> PushOrder(const PakEngine& engine, const PakEngineOperation& operation) {
    std::vector<int> order(operation.operands.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // A list in reading order is turned round, since what is pushed last is read first. A list
    // already in push order stays as it is.
    if (!engine.push_order) std::reverse(order.begin(), order.end());
    return order;
}

void PutKeyword(Bytes* out, const std::string& word) {
    out->push_back(1);
    // The length counts itself as well as the word: "giving" is stored as 1, 7 and its six
    // letters.
    out->push_back(static_cast<std::uint8_t>(word.size() + 1));
    out->insert(out->end(), word.begin(), word.end());
}

// [u16 L][parse program][n][descriptors][0 0][generation program].
Bytes SyntaxString(const Bytes& parse, const Bytes& descriptors, const Bytes& generation) {
    // L is the offset of the descriptor count, counted from the start of the string. An empty
    // parse program of one zero byte gives L = 3.
    const std::size_t end = 2 + parse.size();
    // Sized once and filled in place: appending after an insert draws a
    // false out-of-bounds warning from the optimiser.
    Bytes s(end + 1 + descriptors.size() + 2 + generation.size(), 0);
    s[0] = static_cast<std::uint8_t>(end & 0xFF);
    s[1] = static_cast<std::uint8_t>(end >> 8);
    auto at = std::copy(parse.begin(), parse.end(), s.begin() + 2);
    *at++ = static_cast<std::uint8_t>(descriptors.size() / 2);
    at = std::copy(descriptors.begin(), descriptors.end(), at);
    // Skipping two bytes leaves the [0 0] terminator from the zero fill in place between the
    // descriptors and the generation program.
    std::copy(generation.begin(), generation.end(), at + 2);
    return s;
}

// The descriptor [kind][argument] of an operand kind.
void PutDescriptor(Bytes* out, char kind) {
    // PakEngineLine lets through just these six kinds; a kind not listed here would add no
    // descriptor, and the descriptor numbers after it would shift.
    static constexpr struct {
        char kind;
        std::uint8_t bytes[2];
    } kDescriptors[] = {
        {'w', {0, 2}}, {'s', {0, 1}}, {'v', {6, 2}}, {'e', {6, 1}}, {'a', {1, 2}}, {'b', {1, 1}},
    };
    for (const auto& d : kDescriptors)
        if (d.kind == kind) out->insert(out->end(), d.bytes, d.bytes + 2);
}

// Builds the syntax string for one operation's operands. For "a b >c" in reading order the parse
// program takes a, ",", b, "giving", c as descriptors 1, 2, 3, and the generation program lists
// them as 3, 2, 1, the push order. An operation without operands gets just the terminators.
Bytes OperandString(const PakEngine& engine, const PakEngineOperation& operation) {
    const std::vector<int> statement = StatementOrder(operation);
    std::vector<int> position(statement.size());  // list index -> descriptor number
    Bytes parse, descriptors, generation;
    for (std::size_t k = 0; k < statement.size(); ++k) {
        const char kind = operation.operands[statement[k]].kind;
        // Results follow all plain operands, so this holds at most once. It also holds at k = 0,
        // so a statement with results alone still begins with "giving"; later results are
        // separated by commas.
        const bool first_result =
            Output(kind) && (k == 0 || !Output(operation.operands[statement[k - 1]].kind));
        if (first_result)
            PutKeyword(&parse, "giving");
        else if (k > 0)
            PutKeyword(&parse, ",");
        parse.push_back(2);
        parse.push_back(static_cast<std::uint8_t>(k + 1));
        PutDescriptor(&descriptors, kind);
        // Indexed by the place in the description's list, not in the statement, because PushOrder
        // yields list indexes.
        position[statement[k]] = static_cast<int>(k + 1);
    }
    parse.push_back(0);
    if (!statement.empty()) {
        Bytes sequence;
        for (const int i : PushOrder(engine, operation)) {
            sequence.push_back(0);
            sequence.push_back(1);
            sequence.push_back(static_cast<std::uint8_t>(position[i]));
        }
        generation.push_back(1);
        // The length counts itself. Three bytes per operand and the limit of 60 operands give at
        // most 181, which fits the byte.
        generation.push_back(static_cast<std::uint8_t>(sequence.size() + 1));
        generation.insert(generation.end(), sequence.begin(), sequence.end());
    }
    generation.push_back(0);
    return SyntaxString(parse, descriptors, generation);
}

// Builds the engine's own syntax string: one parse alternative per operation word, each leading to
// the descriptor that names the operand string of that operation. operand_strings must run
// parallel to engine.operations.
Bytes EngineString(const PakEngine& engine, const std::vector<int>& operand_strings) {
    const auto& ops = engine.operations;
    std::vector<std::size_t> tried(ops.size());
    for (std::size_t i = 0; i < tried.size(); ++i)
        tried[i] = i;
    // Longest first, so that no operation word is taken for the start of a
    // longer one.
    std::stable_sort(tried.begin(), tried.end(), [&](std::size_t a, std::size_t b) {
        return ops[a].name.size() > ops[b].name.size();
    });
    Bytes parse, descriptors, generation;
    for (std::size_t t = 0; t < tried.size(); ++t) {
        if (t > 0) parse.push_back(4);
        PutKeyword(&parse, Folded(ops[tried[t]].name));
        parse.push_back(2);
        // The descriptor number comes from the section's order, not the sorted one, so it matches
        // the descriptors and generation branches built below in section order.
        parse.push_back(static_cast<std::uint8_t>(tried[t] + 1));
    }
    parse.push_back(0);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const auto k = static_cast<std::uint8_t>(i + 1);
        descriptors.push_back(7);
        descriptors.push_back(static_cast<std::uint8_t>(operand_strings[i]));
        // The first branch opens with 2 and each later one with 3; a single 5 after the loop
        // closes the chain, and is left out when there are no operations. k ties the branch to the
        // descriptor that the parse program selected.
        const std::uint8_t branch[] = {static_cast<std::uint8_t>(i == 0 ? 2 : 3), 3, 0, k};
        // The 7 is a length that counts itself and the six bytes after it, so it must change if
        // the sequence does.
        const std::uint8_t emit[] = {1,
                                     7,
                                     0,
                                     1,
                                     k,
                                     2,
                                     static_cast<std::uint8_t>(engine.opcode),
                                     static_cast<std::uint8_t>(ops[i].op)};
        generation.insert(generation.end(), std::begin(branch), std::end(branch));
        generation.insert(generation.end(), std::begin(emit), std::end(emit));
    }
    if (!ops.empty()) generation.push_back(5);
    generation.push_back(0);
    return SyntaxString(parse, descriptors, generation);
}

}  // namespace

// Takes the header without its brackets. The engine is added only after every check has passed, so
// a refused header leaves the list unchanged. The engine's word and its syntax number must both be
// unique.
bool PakEngineSection(const std::string& header, PakEngines* engines, std::string* why) {
    std::istringstream h(header);
    std::string kind, word, opcode, order, syntax, number, extra;
    PakEngine e;
    if (!(h >> kind >> word >> opcode >> order >> syntax >> number) || (h >> extra) ||
        kind != "engine" || !LowerName(word) || !ToNumber(opcode, 0, 255, &e.opcode) ||
        !IsEngineOpcode(e.opcode) || (order != "reading" && order != "push") ||
        syntax != "syntax" || !ToNumber(number, 1, 63, &e.syntax))
        return EngineFail(why,
                          "an engine section is [engine WORD OPCODE reading|push syntax N]: WORD a "
                          "lower-case name, OPCODE an engine's opcode, N 1-63");
    for (const PakEngine& other : engines->engines) {
        if (other.word == word) return EngineFail(why, "engine " + word + " is given twice");
        if (other.syntax == e.syntax)
            return EngineFail(why,
                              "engines " + other.word + " and " + word + " share syntax " + number);
    }
    e.word = word;
    e.push_order = order == "push";
    engines->engines.push_back(std::move(e));
    return true;
}

// Adds to the engine opened last, so a successful PakEngineSection must come first. The operation
// is appended only when the whole line is good. Within an engine, neither its number nor its word,
// ignoring case, may occur twice.
bool PakEngineLine(const std::string& line, int number, PakEngines* engines, std::string* why) {
    PakEngine& e = engines->engines.back();
    std::istringstream in(line);
    std::string op, token;
    PakEngineOperation o;
    o.line = number;
    if (!(in >> op >> o.name) || !ToNumber(op, 0, 255, &o.op) || !OperationName(o.name))
        return EngineFail(
            why,
            "an engine operation is: number (0-255), its word (a letter, then letters "
            "and digits), its operands");
    for (const PakEngineOperation& other : e.operations) {
        if (other.op == o.op) return EngineFail(why, "operation " + op + " is given twice");
        if (Folded(other.name) == Folded(o.name))
            return EngineFail(why, "\"" + o.name + "\" names two operations");
    }
    while (in >> token) {
        const bool result = token[0] == '>';
        const std::size_t colon = token.find(':');
        PakEngineOperand operand;
        // For ">count:text" the colon is at 6, so the name is the 5 characters from position 1,
        // "count", and the type "text" makes the kind 'b'. A '?' marks a type that isn't known and
        // is refused below.
        operand.name =
            token.substr(result ? 1 : 0,
                         colon == std::string::npos ? std::string::npos : colon - (result ? 1 : 0));
        const std::string type = colon == std::string::npos ? "" : token.substr(colon + 1);
        if (result)
            operand.kind = type.empty() ? 'a' : type == "text" ? 'b' : '?';
        else
            operand.kind = type.empty()         ? 'w'
                           : type == "text"     ? 's'
                           : type == "variable" ? 'v'
                           : type == "set"      ? 'e'
                                                : '?';
        if (operand.kind == '?' || !LowerName(operand.name))
            return EngineFail(why,
                              "operand \"" + token +
                                  "\": a lower-case name, then nothing, :text, :variable or :set; "
                                  "a result is >name or >name:text");
        o.operands.push_back(std::move(operand));
    }
    if (o.operands.size() > 60) return EngineFail(why, "an operation takes at most 60 operands");
    e.operations.push_back(std::move(o));
    return true;
}

// Gives the kinds in the order the engine reads them, the reverse of PushOrder: a push-order list
// "x y:text" gives "sw".
std::string PakEngineReadingKinds(const PakEngine& engine, const PakEngineOperation& operation) {
    std::string kinds;
    for (const PakEngineOperand& operand : operation.operands)
        kinds += operand.kind;
    if (engine.push_order) std::reverse(kinds.begin(), kinds.end());
    return kinds;
}

// Adds the operand strings and each engine's own string to by_number, which may already hold other
// syntax strings; a number already there is an error, never overwritten. After a failure the
// strings placed so far remain in the map.
bool PakEngineSyntax(const PakEngines& engines, std::map<int, std::vector<std::uint8_t>>* by_number,
                     std::string* why) {
    // Operand string (its bytes as the key) -> its number.
    std::map<std::string, int> shared;
    int next = kEngineSyntaxFirst;
    auto place = [&](int number, Bytes bytes, const std::string& what) {
        if (bytes.size() > 0xFFFF) return EngineFail(why, what + " passes 65535 bytes");
        if (!by_number->emplace(number, std::move(bytes)).second)
            return EngineFail(
                why, what + " needs syntax " + std::to_string(number) + ", which is taken");
        return true;
    };
    for (const PakEngine& e : engines.engines) {
        // Operation numbers i + 1 and the descriptor count are single bytes in EngineString.
        if (e.operations.size() > 254)
            return EngineFail(why, "engine " + e.word + " has more than 254 operations");
        std::vector<int> numbers;
        for (const PakEngineOperation& o : e.operations) {
            Bytes bytes = OperandString(e, o);
            // Operations whose operand strings are byte for byte equal share one number, even
            // across engines. Two operations that each take one plain operand do so, whatever
            // their engines' list order.
            auto [at, fresh] = shared.emplace(std::string(bytes.begin(), bytes.end()), next);
            if (fresh) {
                if (next > 255)
                    return EngineFail(
                        why, "the engines' operand strings pass syntax number 255 (at " + e.word +
                                 " " + o.name + ")");
                if (!place(next, std::move(bytes), "the operands of " + e.word + " " + o.name))
                    return false;
                ++next;
            }
            numbers.push_back(at->second);
        }
        if (!place(e.syntax, EngineString(e, numbers), "engine " + e.word)) return false;
    }
    return true;
}

// Reads just the engine sections of a full description; lines of other sections are passed over
// unchecked. Faults are reported with the line number, counted from 1 and including blank and
// comment lines.
bool PakReadEngines(const std::string& text, PakEngines* engines, std::string* why) {
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Takes off the carriage return of a CRLF file, which would otherwise hide the closing
        // bracket of a header.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string fault;
        if (line[0] == '[') {
            inside = line.rfind("[engine ", 0) == 0 && line.back() == ']';
            if (inside && !PakEngineSection(line.substr(1, line.size() - 2), engines, &fault))
                return EngineFail(why, "line " + std::to_string(number) + ": " + fault);
        } else if (inside && !PakEngineLine(line, number, engines, &fault)) {
            return EngineFail(why, "line " + std::to_string(number) + ": " + fault);
        }
    }
    return true;
}

// Appends the operation table to the image and stores its offset in the header word
// kLwEngineOperations, low byte first. The image must already hold that word.
bool PakPutEngineOperations(const PakEngines& engines, std::vector<std::uint8_t>* img,
                            std::string* why) {
    const std::size_t start = img->size();
    if (start > 32767)
        return EngineFail(why, "the engine operations lie beyond the reach of the image's offsets");
    std::size_t count = 0;
    // Holds room for the operation count, which is filled in after the loop once it is known.
    img->resize(start + 2, 0);
    for (const PakEngine& e : engines.engines) {
        for (const PakEngineOperation& o : e.operations) {
            const std::vector<int> statement = StatementOrder(o);
            std::vector<int> position(statement.size());
            for (std::size_t k = 0; k < statement.size(); ++k)
                position[statement[k]] = static_cast<int>(k + 1);
            img->push_back(static_cast<std::uint8_t>(e.opcode));
            img->push_back(static_cast<std::uint8_t>(o.op));
            img->push_back(static_cast<std::uint8_t>(o.operands.size()));
            // Each operand is a pair of kind and statement number, in push order. For "a >b c" in
            // reading order the statement numbers are a 1, c 2, b 3, and the pairs are w 2, a 3, w
            // 1.
            for (const int i : PushOrder(e, o)) {
                img->push_back(static_cast<std::uint8_t>(o.operands[i].kind));
                img->push_back(static_cast<std::uint8_t>(position[i]));
            }
            std::string spelling = e.word + " " + o.name;
            for (char& c : spelling)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Puts the operation's word back in its own case after the whole spelling was raised:
            // engine "file" with "readNext" becomes "FILE readNext".
            spelling.replace(e.word.size() + 1, o.name.size(), o.name);
            img->push_back(static_cast<std::uint8_t>(spelling.size()));
            img->insert(img->end(), spelling.begin(), spelling.end());
            ++count;
        }
    }
    (*img)[start] = static_cast<std::uint8_t>(count & 0xFF);
    (*img)[start + 1] = static_cast<std::uint8_t>(count >> 8);
    (*img)[2 * kLwEngineOperations] = static_cast<std::uint8_t>(start & 0xFF);
    (*img)[2 * kLwEngineOperations + 1] = static_cast<std::uint8_t>(start >> 8);
    return true;
}
