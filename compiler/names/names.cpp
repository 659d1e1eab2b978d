/*
 * Finds what a name in the source line refers to and leaves the answer in the session's NameState:
 * kind, reference, member and pending format. CmpResolveName expects the name token to be scanned
 * already; Resolver::Find then tries the possible sources in a fixed order, and
 * Resolver::Qualifiers reads the '.', ':' and '\' parts behind the name. Program symbols are found
 * by PackedName along chains, whereas objects, their members and the other directory entries are
 * matched as text at the scan position. That is why the code keeps moving this position back and
 * forth.
 */
#include "compiler/names/names.h"

#include <span>

#include "compiler/core/compile_state.h"
#include "compiler/lexer/lexer.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/startup/lang_description.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// Kinds 1 to 10 thus have their chain heads in code words 10 to 19.
constexpr int kCodeChainBase = 9;      // code word kind + 9 heads chain `kind`
constexpr int kSymbolMemberWord = 21;  // symbol-table word: the file of the member walk
constexpr int kObjectBaseByte = 4;     // interface object record fields
constexpr int kObjectSecondByte = 8;
constexpr int kObjectMembersByte = 12;
constexpr int kPropertyListByte = 8;      // a property table's keyword list
constexpr int kTypeCodeDataset = -6;      // a variable whose type is an object
constexpr std::uint32_t kPartNameX = 24;  // PackedNames of "x", "y" and "e"
constexpr std::uint32_t kPartNameY = 25;
constexpr std::uint32_t kFormatNameE = 5;
constexpr std::int32_t kMaxFormatWidth = 32766;  // (w + 1) x 65536 stays positive
// With the largest width, decimals and last part the packed format is 32767 x 65536 + 255 x 256 +
// 255 = 2147483647, exactly the largest 32-bit integer. Raising one of these limits would overflow
// it.
constexpr std::int32_t kMaxFormatDecimals = 255;
constexpr std::int32_t kMaxFormatLast = 254;

// Word `index` of `area` when it lies below `limit` words of it.
bool Peek(const WordArea& area, std::int64_t index, std::uint32_t limit, std::int32_t* out) {
    // The index is 64 bits wide, so a symbol plus a word offset cannot wrap, and a negative sum is
    // refused. On failure *out keeps its value.
    const Runtime& rt = Rt();
    std::uint32_t word = 0;
    if (index < 0 || index >= std::int64_t{limit} ||
        !rt.arena.Get32(area.Offset(static_cast<std::uint64_t>(index)), &word))
        return false;
    *out = static_cast<std::int32_t>(word);
    return true;
}

// Word w of symbol `sym` of the program, when it lies in the used table.
bool SymPeek(std::int64_t sym, int w, std::int32_t* out) {
    return Peek(Rt().symbols, sym + w, Rt().symbols.used, out);
}

// The symbol of the chain from `head` whose name word (-1 PackedName, -2
// object number) equals `name`; 0 when none. A damaged chain ends the walk.
std::int32_t WalkChain(std::int32_t head, int name_word, std::int32_t name) {
    std::int32_t sym = head;
    // A chain cannot hold more symbols than the table has words, so this step count ends a chain
    // that loops back on itself.
    for (std::uint32_t steps = Rt().symbols.used + 1; sym > 0 && steps > 0; --steps) {
        std::int32_t word;
        if (!SymPeek(sym, name_word, &word)) return 0;
        if (word == name) return sym;
        if (!SymPeek(sym, symw::kChainNext, &sym)) return 0;
    }
    return 0;
}

// Runs `find` with the whole-word flag set (a keyword of a list never takes
// the start of a longer name); the scan position goes back when it gives 0.
template <typename Find>
auto WholeWord(Find find) {
    CompileState& cs = Cs();
    const bool saved = cs.whole_word;
    const int scan = Rt().scan_position;
    cs.whole_word = true;
    const auto found = find();
    cs.whole_word = saved;
    // A finder may have moved past part of its text before failing, as LookupQualified does when
    // the first part matches but no '.' follows; this undoes it. Success leaves the scan behind
    // the match.
    if (!found) Rt().scan_position = scan;
    return found;
}

std::size_t FindWord(Bytes list) {
    return list.empty() ? 0 : LexFindKeyword(list);
}

// Gives 0 for a kind that has no directory, which CmpLookupName reports as not found.
int DirectorySelector(int kind) {
    switch (kind) {
        case 12:
            return kSelObjects;
        case 13:
            return kSelScreens;
        case 14:
            return kSelBitmaps;
        case 15:
            return kSelPreferences;
        case 16:
            return kSelMenus;
        case kRefDataType:
            return kSelTypes;
        default:
            return 0;
    }
}

std::uint32_t LookupSegments(int selector) {
    // The highest slot is searched first, so its entry hides one of the same name in a lower slot.
    // A handle is slot x kSegHandleSpan + offset, and CmpLookupMember divides to get the slot
    // back; an offset of kSegHandleSpan or more would point into the next slot.
    for (int slot = kSegSlots - 1; slot >= 0; --slot) {
        const std::size_t at = FindWord(SegNameList(slot, selector));
        if (at != 0 && at < kSegHandleSpan)
            return static_cast<std::uint32_t>(slot) * kSegHandleSpan +
                   static_cast<std::uint32_t>(at);
        if (at != 0) return 0;  // an offset no handle can hold
    }
    return 0;
}

// The u16 at `at` of `bytes`, 0 when it lies outside.
std::uint32_t U16(Bytes bytes, std::uint64_t at) {
    // The 64-bit position keeps at + 2 from wrapping when a damaged offset is close to the 32-bit
    // limit.
    return at + 2 <= bytes.size() ? le::Get16(bytes.data() + at) : 0;
}
std::uint32_t U32(Bytes bytes, std::uint64_t at) {
    return at + 4 <= bytes.size() ? le::Get32(bytes.data() + at) : 0;
}

// A keyword list at `offset` of the language image: to the image's end.
Bytes ImageList(Bytes image, std::uint32_t offset) {
    return offset == 0 || offset >= image.size() ? Bytes() : image.subspan(offset);
}

// A first part, '.', a second part, through the qualified-name table.
std::uint32_t LookupQualified() {
    // The table leads to a list of first parts, whose value bytes lead to a list of second parts;
    // both offsets count from the table's start. With the table at 1000 and 20 stored at 1002, the
    // first list is at 1020. A match with its value at 8 reads the word at 1028; if that is 60,
    // the second list is at 1060, and a value at 5 in it gives the result 1065, an offset in the
    // image.
    const LangDescription* d = LangLoaded();
    if (!d) return 0;
    const Bytes image(d->image);
    const std::int32_t table = d->Word(kLwQualifiedNames);
    if (table <= 0) return 0;
    const auto q = static_cast<std::uint32_t>(table);
    const std::uint32_t first_offset = U16(image, std::uint64_t{q} + 2);
    if (first_offset == 0) return 0;
    const std::uint32_t first = q + first_offset;
    const std::size_t at = FindWord(ImageList(image, first));
    if (at == 0 || LexMatchWord(".") == 0) return 0;
    const std::uint32_t second_offset = U16(image, std::uint64_t{first} + at);
    if (second_offset == 0) return 0;
    const std::uint32_t second = q + second_offset;
    const std::size_t value = FindWord(ImageList(image, second));
    return value == 0 ? 0 : static_cast<std::uint32_t>(second + value);
}

// The property table (second list) of an object record, in its slot's code area.
Bytes PropertyList(int slot, Bytes record) {
    const std::uint32_t table = U32(record, kObjectSecondByte);
    const SegTables* t = SegSlot(slot);
    if (table == 0 || !t || !t->rt) return {};
    const WordArea& code = t->rt->code;
    if (table >= code.capacity) return {};
    // The list's own length is not known here, so the span runs to the end of the code area and
    // the keyword walk has to find the end.
    const std::uint32_t bytes = (code.capacity - table) * 4;
    const std::uint8_t* p = t->rt->arena.At(code.Offset(table), bytes);
    // The table's first 8 bytes are left out, so offsets found in this span are 8 too small;
    // CmpLookupMember adds them back.
    return p && bytes > kPropertyListByte ? Bytes(p, bytes).subspan(kPropertyListByte) : Bytes();
}

// One resolution of one name. The constructor keeps the start of the current token, so it has to
// run after the name is scanned and before another token is read: Find goes back to that start to
// match text, and Fail restores it as the token start after an error.
class Resolver {
  public:
    Resolver() : rt_(Rt()), cs_(Cs()), n_(cs_.names), start_(rt_.token_start) {}
    std::int32_t Run();

  private:
    // Clears the outcome so that no half-resolved reference stays behind, and returns false so
    // that callers can leave with it in one statement. The scan position is not moved back.
    bool Fail(int error) {
        RtSetError(error);
        n_.kind = kRefNone;
        n_.reference = 0;
        n_.member = 0;
        rt_.token_start = start_;
        return false;
    }
    void Found(std::int32_t reference, int kind) {
        n_.reference = reference;
        n_.kind = kind;
    }
    bool Find(std::int32_t name);
    bool ObjectWithMember(std::uint32_t object);
    // The next token when it is the special character `code`; else the scan
    // position stays.
    bool Next(int code) {
        // After a refusal the token kind and value are still those of the token looked at; a
        // caller that wants it must scan it again.
        const int scan = rt_.scan_position;
        LexNextToken();
        if (cs_.token_kind == kTokSpecial && static_cast<int>(cs_.token_value) == code) return true;
        rt_.scan_position = scan;
        return false;
    }
    // The next token as a name: its PackedName, 0 when it is none.
    std::uint32_t NextName() {
        // The token is used up even when it is no name, so callers that may have to give it back
        // save the scan position first.
        LexNextToken();
        return cs_.token_kind == kTokName ? cs_.token_value : 0;
    }
    // The next token as a whole number, with a leading '-'; false when none.
    bool NextInteger(std::int32_t* value, bool* negative) {
        *negative = Next(38);
        // Code 38 above is '-'. The sign is also reported by itself because -0 equals 0 and would
        // otherwise be lost, which matters to Format's decimals.
        LexNextToken();
        if (cs_.token_kind != kTokInteger) return false;
        *value = TokenInteger();
        if (*negative) *value = -*value;
        return true;
    }
    bool Qualifiers();
    bool RecordMember();
    bool FunctionPart();
    bool FilePart();
    bool Format();

    Runtime& rt_;
    CompileState& cs_;
    NameState& n_;
    const int start_;
};

// CmpLookupMember has already stored in n_.reference the object that holds the member, which may
// be a base of the one asked. The sign of the member tells which of the two lists it came from.
bool Resolver::ObjectWithMember(std::uint32_t object) {
    const std::int32_t member = CmpLookupMember(object);
    if (member == 0) return false;
    n_.member = member;
    n_.kind = member < 0 ? kRefSecondList : kRefObject;
    return true;
}

// Steps 1-5: the name by itself.
bool Resolver::Find(std::int32_t name) {
    // The order of the kind numbers is the order of precedence: the first kind that knows the name
    // wins.
    for (int kind = kRefBuiltin; kind <= 10; ++kind) {
        const std::uint32_t r = CmpLookupName(name, kind);
        if (r != 0) {
            // A parameter is a variable of the procedure being defined.
            Found(static_cast<std::int32_t>(r), kind == kRefParameter ? kRefVariable : kind);
            return true;
        }
    }
    const int behind = rt_.scan_position;
    // The lookups from here on compare the line's text and not the PackedName, so the scan returns
    // to the name's first character. Each one that fails puts it back there.
    rt_.scan_position = start_;
    // Inside an object its members can be named directly, and they hide directory entries of the
    // same name.
    if (n_.current_object != 0 && ObjectWithMember(n_.current_object)) return true;
    for (int kind : {12, 13, 14, 15, 16, kRefQualified}) {
        const std::uint32_t r = CmpLookupName(0, kind);
        if (r == 0) continue;
        Found(static_cast<std::int32_t>(r), kind);
        if (kind != kRefObject) return true;
        // An object without '.' is a result by itself. Once a '.' is read a member has to follow,
        // otherwise error 226 is set.
        if (!Next(kCharCodePoint)) {
            n_.kind = kRefObjectAlone;
            return true;
        }
        if (!ObjectWithMember(r)) return Fail(226);
        return true;
    }
    // The text lookups are over; the rest uses the PackedName again, with the scan behind the name
    // for the qualifiers.
    rt_.scan_position = behind;
    std::int32_t file = 0;
    if (!n_.in_definition && Peek(rt_.symbols, kSymbolMemberWord, rt_.symbols.capacity, &file) &&
        file > 0 && CmpSymbolMember(name, static_cast<std::uint32_t>(file)) != 0) {
        // Replaces the kind that CmpSymbolMember has just stored, while its reference to the
        // symbol found stays.
        n_.kind = kRefSymbolMember;
        return true;
    }
    // A name that ends in digits: the digits number a member of the file
    // the rest names.
    auto rest = static_cast<std::uint32_t>(name);
    std::int32_t number = 0, scale = 1;
    // A PackedName is a number in base 37 with the last character lowest, digits being 27 to 36.
    // For "ab12" the loop takes 29 as 2 and 28 as 10, which gives number 12 and leaves 39, the
    // name "ab". It runs at most six times.
    while (rest % 37 >= 27 && scale <= 100000) {
        number += static_cast<std::int32_t>(rest % 37 - 27) * scale;
        scale *= 10;
        rest /= 37;
    }
    // No digits at the end: the name is simply unknown and no error is set, so the caller can
    // decide. After digits a failure is error 101.
    if (scale == 1) return false;
    const std::uint32_t symbol =
        rest == 0 ? 0 : CmpLookupName(static_cast<std::int32_t>(rest), kRefFile);
    // The minus sign makes CmpSymbolMember compare object numbers and not names.
    if (symbol == 0 || CmpSymbolMember(-number, symbol) == 0) return Fail(101);
    return true;
}

std::int32_t Resolver::Run() {
    rt_.io_status = 0;
    n_.pending_size = 0;
    n_.reference = 0;
    n_.member = 0;
    n_.kind = kRefNone;
    if (cs_.token_kind != kTokName) return 0;
    const auto name = static_cast<std::int32_t>(cs_.token_value);
    // An error standing in the Runtime also ends the resolution here, before the qualifiers are
    // read.
    if (!Find(name) || rt_.error != 0) return 0;
    if (!Qualifiers()) return 0;
    // The qualifiers may have replaced the reference Find stored, for instance by a file's
    // variable.
    return n_.reference;
}

// A variable typed as an object, '.', one of the object's members.
bool Resolver::RecordMember() {
    // Follows the variable to its type record, whose code must be -6 and whose decimals word then
    // holds the object's handle. With another type there is nothing to do, which is success, and a
    // '.' is left unread.
    std::int32_t type = 0, code = 0, object = 0;
    if (!SymPeek(n_.reference, symw::kVarTypeRecord, &type) || type <= 0 ||
        !SymPeek(type, symw::kTypeCode, &code) || code != kTypeCodeDataset ||
        !SymPeek(type, symw::kTypeDecimals, &object) || object <= 0)
        return true;
    if (!Next(kCharCodePoint)) return true;
    const std::int32_t variable = n_.reference;
    const std::int32_t member = CmpLookupMember(static_cast<std::uint32_t>(object));
    // CmpLookupMember has put the object into the reference. The result has to name the variable,
    // with the member beside it.
    n_.reference = variable;
    if (member == 0) return Fail(226);
    n_.member = member;
    return true;
}

// A function's ':x' or ':y': the array of breakpoints or of values that
// its word 1 or 2 names; 105 when it names none.
bool Resolver::FunctionPart() {
    const int colon = rt_.scan_position;
    if (!Next(50)) return true;
    const std::uint32_t part = NextName();
    if (part != kPartNameX && part != kPartNameY) {
        // Another name behind the ':' is no error here: the ':' goes back and is left to the
        // caller.
        rt_.scan_position = colon;
        return true;
    }
    std::int32_t array = 0;
    if (!SymPeek(n_.reference, part == kPartNameX ? symw::kFuncArguments : symw::kFuncValues,
                 &array) ||
        array <= 0)
        return Fail(105);
    Found(array, kRefVariable);
    return true;
}

// A file's ':' and one of its eight part names.
bool Resolver::FilePart() {
    if (!Next(50)) return true;
    const std::uint32_t name = NextName();
    if (name == 0) return Fail(102);
    int part = 0;
    while (part < 8 && PackedNameOf(kFilePartNames[part]) != name)
        ++part;
    if (part == 8) return Fail(105);
    const std::int32_t symbol = n_.reference;
    std::int32_t word = 0;
    // The position in the name list decides the meaning. Parts 0 and 3 are words 1 and 8 of the
    // file's symbol, parts 1 and 2 are reached through its word 3, and parts 4 to 7 are variables
    // whose symbols stand in the word of the same number. For 0 to 3 the reference stays the file
    // and the member is a word index in the symbol table.
    switch (part) {
        case 0:
            n_.member = symbol + 1;
            return true;
        case 3:
            n_.member = symbol + 8;
            return true;
        case 1:
        case 2: {
            if (!SymPeek(symbol, 3, &word)) return Fail(105);
            n_.member = word + (part == 2 ? 1 : 0);
            // Codes 41 and 42 are '(' and ')'. With 200 in word 3, part 2 starts at 201 and an
            // index of 3 gives 203; indexes count from 1 and must stay inside the used table.
            if (part == 1 || !Next(41)) return true;
            std::int32_t index;
            bool negative;
            if (!NextInteger(&index, &negative) || index < 1 ||
                std::int64_t{n_.member} + index - 1 >= std::int64_t{rt_.symbols.used})
                return Fail(103);
            if (!Next(42)) return Fail(146);
            n_.member += index - 1;
            return true;
        }
        default:
            // A word of 0 means that the file has no such variable.
            if (!SymPeek(symbol, part, &word) || word == 0) return Fail(105);
            Found(word, kRefVariable);
            n_.member = 0;
            return true;
    }
}

// "\w", ":d", ":e" (or "::e"): (w + 1) x 65536 + d x 256 + e + 1.
bool Resolver::Format() {
    // Code 52 is the backslash and 50 the ':'. "\8:2" gives 9 x 65536 + 2 x 256 = 590336, and
    // "\12:3:2" gives 13 x 65536 + 3 x 256 + 3 = 852739. A written format is therefore not 0, the
    // value Run sets for none.
    if (!Next(52)) return true;
    std::int32_t w, d = 0, e;
    bool negative;
    if (!NextInteger(&w, &negative)) return Fail(107);
    if (negative) return Fail(108);
    if (w > kMaxFormatWidth) return Fail(107);
    std::int32_t size = (w + 1) * 65536;
    bool negative_decimals = false;
    if (Next(50)) {
        // A second ':' at once leaves the decimals at 0 and goes straight to the last part.
        if (!Next(50)) {
            if (!NextInteger(&d, &negative_decimals) || d < -kMaxFormatDecimals ||
                d > kMaxFormatDecimals)
                return Fail(109);
            size += (negative_decimals ? -d : d) * 256;
            if (!Next(50)) {
                // Negative decimals are packed by their size and the sign goes on the whole word,
                // so "\8:-2" gives -590336.
                n_.pending_size = negative_decimals ? -size : size;
                return true;
            }
        }
        const int at = rt_.scan_position;
        LexNextToken();
        if (cs_.token_kind == kTokName && cs_.token_value == kFormatNameE) {
            // The letter e counts as a last part of 10, stored as 10 + 1. The added 1 keeps a last
            // part of 0 apart from none at all.
            size += 11;
        } else {
            rt_.scan_position = at;
            if (!NextInteger(&e, &negative)) return Fail(110);
            if (negative) return Fail(111);
            if (e > kMaxFormatLast) return Fail(110);
            size += e + 1;
        }
    }
    n_.pending_size = negative_decimals ? -size : size;
    return true;
}

// Step 6: the qualifiers of the kind found.
bool Resolver::Qualifiers() {
    // This is the kind on entry. A variable reached through a function's or a file's part does not
    // count as one below, so it takes no further ':' member.
    const int kind = n_.kind == kRefParameter ? kRefVariable : n_.kind;
    bool ok = true;
    if (kind == kRefVariable) ok = RecordMember();
    if (ok && kind == kRefFunction) ok = FunctionPart();
    if (ok && kind == kRefFile) ok = FilePart();
    if (ok && (kind == kRefSet || kind == kRefVariable) && n_.kind == kind) {
        const int colon = rt_.scan_position;
        if (Next(50)) {
            const std::uint32_t name = NextName();
            if (name == 0) {
                // ':' and a number is no member; leave it to the caller.
                if (cs_.token_kind == kTokInteger) {
                    rt_.scan_position = colon;
                } else {
                    return Fail(106);
                }
            } else {
                // On success CmpSymbolMember replaces the reference and the kind, so "a:b"
                // resolves to b.
                const std::int32_t symbol = n_.reference;
                if (CmpSymbolMember(static_cast<std::int32_t>(name),
                                    static_cast<std::uint32_t>(symbol)) == 0)
                    return Fail(101);
            }
        }
    }
    // The format comes last, behind whatever other qualifier was read.
    if (ok) ok = Format();
    return ok;
}

}  // namespace

std::uint32_t CmpLookupName(std::int32_t name, int kind) {
    if (kind == kRefBuiltin) {
        // The result is the position counted from 1, because 0 means not found.
        for (int i = 0; i < 5; ++i)
            if (PackedNameOf(kBuiltinNames[i]) == static_cast<std::uint32_t>(name))
                return static_cast<std::uint32_t>(i + 1);
        return 0;
    }
    if (kind >= 1 && kind <= 10) {
        const Runtime& rt = Rt();
        std::int32_t head = 0;
        // The empty name, 0, is refused before the chain is read.
        if (name == 0 || !Peek(rt.code, kind + kCodeChainBase, rt.code.capacity, &head)) return 0;
        return static_cast<std::uint32_t>(WalkChain(head, symw::kName, name));
    }
    // From here on `name` is not used: the text at the scan position is matched, so the caller
    // must have placed the scan at the name.
    if (kind == kRefQualified) return WholeWord(LookupQualified);
    const int selector = DirectorySelector(kind);
    if (selector == 0) return 0;
    return WholeWord([&]() -> std::uint32_t {
        const std::uint32_t self = Cs().names.current_object;
        // "this" stands for the object being defined and is tried before the directories, so it
        // hides an entry of that name. As a whole word it does not match the start of "thisone".
        if (kind == kRefObject && self != 0 && LexMatchWord("this") != 0) return self;
        return LookupSegments(selector);
    });
}

// Gives the reference, or 0 with the kind left at none when the name is unknown or an error was
// set.
std::int32_t CmpResolveName() {
    return Resolver().Run();
}

std::int32_t CmpLookupMember(std::uint32_t object) {
    return WholeWord([&]() -> std::int32_t {
        std::uint32_t at = object;
        // Goes from the object to its base and on, looking at kMaxBaseDepth + 1 records at most,
        // which also ends a chain of bases that loops. A member of the object itself hides one of
        // its base.
        for (int depth = 0; depth <= kMaxBaseDepth && at != 0; ++depth) {
            const Bytes record = SegEntryData(kSelObjects, at);
            if (record.size() <= kObjectMembersByte) return 0;
            std::size_t found = FindWord(record.subspan(kObjectMembersByte));
            std::int32_t member = static_cast<std::int32_t>(found);
            if (found == 0) {
                found = FindWord(PropertyList(static_cast<int>(at / kSegHandleSpan), record));
                // Members of the second list are negative and count from the start of the property
                // table: a match at 20 gives -28. When nothing is found this value is not used.
                member = -static_cast<std::int32_t>(found + kPropertyListByte);
            }
            if (found != 0) {
                if (found > 0xFFFF) return 0;  // beyond what a member word holds
                // Stores the object that really holds the member, since the member's offset makes
                // sense only in that record. Callers that need their own reference must save it
                // first.
                Cs().names.reference = static_cast<std::int32_t>(at);
                return member;
            }
            at = U16(record, kObjectBaseByte);
        }
        return 0;
    });
}

std::int32_t CmpSymbolMember(std::int32_t name, std::uint32_t symbol) {
    // A negative name is an object number, compared as it stands with the symbol's object number
    // word.
    const int name_word = name < 0 ? symw::kObjectNumber : symw::kName;
    NameState& n = Cs().names;
    // Variables are searched before sets, so a variable hides a set of the same name. The
    // NameState changes only when something is found.
    for (auto [word, kind] : {std::pair{symw::kFileVariableChain, kRefVariable},
                              std::pair{symw::kFileSetChain, kRefSet}}) {
        std::int32_t head = 0;
        if (!SymPeek(symbol, word, &head)) return 0;
        const std::int32_t found = WalkChain(head, name_word, name);
        if (found != 0) {
            n.reference = found;
            n.kind = kind;
            n.member = 0;
            return found;
        }
    }
    return 0;
}

std::int32_t DefMemberType(std::uint32_t object, std::int32_t member, std::int32_t* aux) {
    *aux = 0;
    if (object == 0) object = Cs().names.current_object;
    const Bytes record = SegEntryData(kSelObjects, object);
    // `member` is the offset CmpLookupMember gives for the first list. With member 20 the kind
    // byte is byte 32 of the record and the symbol is in bytes 33 to 36, hence the 5 bytes
    // required below. Second-list members are negative and get 0.
    const std::uint64_t at = std::uint64_t{kObjectMembersByte} + static_cast<std::uint32_t>(member);
    if (member <= 0 || at + 5 > record.size()) return 0;
    // Kinds 1 and 2 have fixed type codes and no symbol to look up, so *aux stays 0.
    if (record[at] == 1) return -11;
    if (record[at] == 2) return -12;
    // The symbol belongs to the segment the object came from, so its words are read through that
    // slot and not from the program's own table.
    const int slot = static_cast<int>(object / kSegHandleSpan);
    const std::uint32_t symbol = U32(record, at + 1);
    const std::int32_t type = SegSymbolWord(slot, symbol, symw::kVarTypeRecord);
    if (type <= 0) return 0;
    *aux = SegSymbolWord(slot, static_cast<std::uint32_t>(type), symw::kTypeDecimals);
    return SegSymbolWord(slot, static_cast<std::uint32_t>(type), symw::kTypeCode);
}
