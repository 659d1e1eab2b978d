/*
 * Compiles definitions that run over several input lines, one line for each call, with the
 * progress kept in the compile state's define_block. A call with a nonzero kind opens a block and
 * a call with 0 continues it; a table picks the line compiler, while database kinds have functions
 * of their own. As long as lines are expected the suspend code is kSuspendDefineLines, and an
 * error or the end of the definition closes the block. Data types grow in free bytes until END
 * makes them an object, whose keywords can then be looked up by type name. A program title needs
 * one line and goes straight into the code area.
 */
#include "compiler/defs/def_compile.h"

#include <cstring>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lexer/lexer.h"
#include "host/base/byte_order.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/array_db.h"
#include "runtime/hooks/hook.h"
#include "runtime/segments/segment_slots.h"

namespace {

namespace defcompile {

constexpr std::uint32_t kHeadBytes = 5;  // {u16 length, 1, 0, count}
// The keyword count and each keyword's value are stored in one byte.
constexpr std::uint32_t kMaxKeywords = 255;
// An entry's size, the step to the next entry, is one byte too.
constexpr std::uint32_t kMaxEntryBytes = 255;
constexpr std::uint32_t kMaxObjectBytes = 0xFFFF;

void DataTypeLine();
void DatabaseSet();
void DatabaseArray();

// A kind's compilers: the header of a kind that compiles it at once (4),
// and its lines. An entry not set gives error 533.
using KindCompiler = void (*)();
struct KindEntry {
    KindCompiler header = nullptr;
    KindCompiler line = nullptr;
};
// Indexed by the block's kind. Kind 7 is stored as 5 before the table is read, and kinds from
// kDatabaseSets on are sent elsewhere first, so they need no entry.
constexpr KindEntry kKinds[defkind::kDerivedDataSource + 3] = {
    {},                                 // 0
    {nullptr, DefBitmap},               // 1 bitmaps
    {nullptr, DefPicture},              // 2 picture
    {nullptr, DefPulldown},             // 3 pulldown menu
    {DefPreferences, DefPropertyLine},  // 4 preferences
    {nullptr, DefDataSource},           // 5 datasource (and 7)
    {nullptr, DefScreen},               // 6 screen
    {},                                 // 7 compiled as 5
    {nullptr, DataTypeLine},            // 8 data type
    {nullptr, DefInterface},            // 9 interface
};

DefBlockState& Block() {
    return Cs().define_block;
}

// Keeps the first error: a more general one reported later does not replace it. Void functions
// cast the result away to report and leave in one statement.
bool Fail(int error) {
    if (Rt().error == 0) RtSetError(error);
    return false;
}

// Tests the token already read, so LexNextToken has to come first.
bool AtEnd() {
    return Cs().token_kind == kTokNone;
}
bool IsSpecial(std::uint32_t code) {
    return Cs().token_kind == kTokSpecial && Cs().token_value == code;
}

// The current token as written on the line.
std::string Written() {
    // Cut from the line between token_start and scan_position, so it is right only until the next
    // token is read. Callers copy a name before they call LineUsed.
    const Runtime& rt = Rt();
    const int start = rt.token_start < 0 ? 0 : rt.token_start;
    const int end = rt.scan_position > rt.line_length ? rt.line_length : rt.scan_position;
    return end > start ? std::string(rt.line + start, static_cast<std::size_t>(end - start))
                       : std::string();
}
// Changes A to Z only; other bytes, those from 0x80 up included, stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
bool IsEnd() {
    return Cs().token_kind == kTokName && Lower(Written()) == "end";
}

// Error 234 unless the line is used up.
bool LineUsed() {
    // Reads one more token, so the current token is lost even when the line is in order.
    LexNextToken();
    return AtEnd() || Fail(kErrDefExtraWords);
}

// The block is over: ended, or abandoned after an error.
void CloseBlock() {
    // With kind at 0 a later DefCompile(0) does nothing, and with the suspend code cleared the
    // session no longer expects DEFINE lines.
    DefBlockState& b = Block();
    b.kind = 0;
    b.state = 0;
    b.record = 0;
    Rt().suspend_code = kSuspendNone;
}

// ---- Data types ----

// "DEFINE DATATYPE name": the object is made, {5, 1, 0, 0} so far.
void DataTypeHeader() {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    DefBlockState& b = Block();
    LexNextToken();
    // Nothing may follow the name; checked before the directory is touched.
    const int start = rt.token_start, scan = rt.scan_position, kind = cs.token_kind;
    const std::uint32_t value = cs.token_value;
    if (kind == kTokName && !LineUsed()) return;
    rt.token_start = start;
    rt.scan_position = scan;
    cs.token_kind = kind;
    cs.token_value = value;
    const std::uint32_t object = DefNewObject(kSelTypes, 0);
    if (object == 0) return;
    // What is written here is not an object yet; DefEndObject makes it one at END. Until then each
    // keyword line asks for the free bytes again and counts on finding the unfinished object at
    // their start.
    const std::span<std::uint8_t> room = DefFreeBytes();
    if (room.size() < kHeadBytes) return static_cast<void>(Fail(kErrDefSegmentFull));
    le::Put16(room.data(), kHeadBytes);
    room[2] = 1;
    room[3] = 0;
    room[4] = 0;
    b.object = object;
    b.length = kHeadBytes;
    b.keywords = 0;
    // From now on DataTypeLine reads keywords instead of a header, and Compile keeps the block
    // open.
    b.state = 1;
}

// "END": the length, the keywords' texts as written, then the names lower
// case; the object is defined.
void DataTypeEnd() {
    DefBlockState& b = Block();
    if (b.keywords == 0) return static_cast<void>(Fail(kErrDefKeywordLine));
    // Two bytes are added for each keyword, a reference to its text. Red and Blue make entries of
    // 6 and 7 bytes, so b.length is 5 + 6 + 7 = 18, the references stand at 18 and 20, and the
    // total is 22.
    const std::span<std::uint8_t> room = DefFreeBytes();
    const std::uint32_t n = static_cast<std::uint32_t>(b.keywords);
    const std::uint32_t total = b.length + 2 * n;
    if (room.size() < total) return static_cast<void>(Fail(kErrDefSegmentFull));
    std::uint8_t* o = room.data();
    le::Put16(o, static_cast<std::uint16_t>(total));
    std::uint32_t at = kHeadBytes;
    for (std::uint32_t k = 0; k < n; ++k) {
        // The size byte, the NUL and the value are not part of the name.
        const int length = o[at] - 3;
        const std::uint16_t text = DefInternText(reinterpret_cast<const char*>(o + at + 1), length);
        if (text == 0) return;
        le::Put16(o + b.length + 2 * k, text);
        at += o[at];
    }
    // Must come after the loop above, which interns the names with the capitals they were written
    // with.
    for (at = kHeadBytes; at < b.length; at += o[at])
        for (std::uint32_t i = at + 1; o[i] != 0; ++i)
            if (o[i] >= 'A' && o[i] <= 'Z') o[i] = static_cast<std::uint8_t>(o[i] - 'A' + 'a');
    if (!DefEndObject(b.object, total)) return;
    // State 0 without an error tells Compile that the definition is complete.
    b.state = 0;
}

// A keyword: [length + 3][name as written][NUL][value].
void DataTypeKeyword(const std::string& name) {
    // The value is the keyword's place in the list, counted from 1, so 0 stays free for
    // FindNameKind's failure. Red as the first keyword is stored as 6, R, e, d, 0, 1.
    DefBlockState& b = Block();
    const std::uint32_t size = static_cast<std::uint32_t>(name.size()) + 3;
    const std::span<std::uint8_t> room = DefFreeBytes();
    // Includes the two-byte references of all keywords so far and of this one, so lack of room for
    // them shows on the keyword's own line and not first at END.
    const std::uint64_t total = std::uint64_t{b.length} + size + 2u * (b.keywords + 1u);
    if (static_cast<std::uint32_t>(b.keywords) >= kMaxKeywords || size > kMaxEntryBytes ||
        total > kMaxObjectBytes || total > room.size())
        return static_cast<void>(Fail(kErrDefSegmentFull));
    std::uint8_t* e = room.data() + b.length;
    e[0] = static_cast<std::uint8_t>(size);
    std::memcpy(e + 1, name.data(), name.size());
    e[1 + name.size()] = 0;
    e[2 + name.size()] = static_cast<std::uint8_t>(b.keywords + 1);
    b.length += size;
    ++b.keywords;
    // The count in the head is kept up to date with each entry; FindNameKind hands it to the lexer
    // as the first byte of the list.
    room[4] = static_cast<std::uint8_t>(b.keywords);
}

// ---- Array databases ----

// The database of the block's file symbol made current; false (717) when
// it is not open.
bool SelectDatabase() {
    Runtime& rt = Rt();
    const DefBlockState& b = Block();
    const std::int32_t error = rt.error;
    const std::int32_t unit = b.record != 0 ? FileUnitNumber(b.record) : 0;
    rt.error = error;  // a symbol outside the table is only "not open"
    // Slots are numbered from 1, and unit 0 stands for a block without a file symbol.
    if (unit < 1 || unit > kAdbHandles || !rt.adb) return Fail(kErrDefDatabase);
    AdbHandle* h = static_cast<AdbTable&>(*rt.adb).slots[unit].get();
    // Whether the selection worked is judged by comparing the current handle with the slot's. The
    // null test is needed because two null pointers would compare equal.
    AdbSelect(unit);
    return (h != nullptr && AdbCurrent() == h) || Fail(kErrDefDatabase);
}

// The line's first token, a name (149), lower case.
bool DatabaseName(std::string* name) {
    LexNextToken();
    if (Cs().token_kind != kTokName) return Fail(kErrDefNameExpected);
    *name = Lower(Written());
    return true;
}

// The first line: the rest of it (the file's name) is passed over.
void DatabaseHeader() {
    // Takes the file symbol from the name resolved last, so that name must be resolved before the
    // block is opened. Without one, record is 0 and the first line of the block fails with the
    // database error.
    Runtime& rt = Rt();
    DefBlockState& b = Block();
    b.state = 1;
    b.record = Cs().names.reference > 0 ? static_cast<std::uint32_t>(Cs().names.reference) : 0;
    rt.scan_position = rt.line_length;
}

// A line of the open block: END ends it; a blank line is passed over.
void DatabaseLine() {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    // The first token is read only to recognize END and blank lines; the position is then put back
    // so that the line's compiler reads the name itself. A set or variable called "end" can
    // therefore not be defined here.
    const int at = rt.scan_position;
    LexNextToken();
    if (IsEnd()) return CloseBlock();
    if (!AtEnd()) {
        rt.scan_position = at;
        const bool comma_skip = cs.comma_skip;
        cs.comma_skip = true;  // "rows, cols" as well as "rows cols"
        if (Block().kind == defkind::kDatabaseSets)
            DatabaseSet();
        else
            DatabaseArray();
        // Put back before the error test, so the flag does not leak into later statements when the
        // line fails.
        cs.comma_skip = comma_skip;
        if (rt.error != 0) return CloseBlock();
    }
    // Reached after a blank line as well: the block stays open until END or an error.
    rt.suspend_code = kSuspendDefineLines;
}

// ---- The program's title ----

void ProgramTitle() {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    // The title is put at the current emit position, so it is refused while a definition or a
    // block is being compiled.
    if (cs.ws.definition != 0 || cs.ws.block_chain != 0)
        return static_cast<void>(Fail(kErrNotInDefinition));
    const int at = rt.scan_position;
    LexNextToken();
    if (AtEnd()) return static_cast<void>(Fail(kErrDefQuoteExpected));
    // The token showed only that something follows; the literal is read again from its start.
    rt.scan_position = at;
    const std::uint32_t start = rt.emit_index;
    if (start >= rt.code.capacity) return static_cast<void>(Fail(kErrCodeFull));
    std::vector<std::int32_t> words(kLineBytes / 4 + 2, 0);
    int needed = 0;
    LexTextLiteral(words.data(), static_cast<int>(words.size()), &needed);
    if (!LineUsed()) return;
    // Made in 64 bits so that a start near the limit cannot wrap. No word of the code area is
    // written before this test.
    if (needed < 1 ||
        static_cast<std::uint64_t>(start) + static_cast<std::uint32_t>(needed) > rt.code.capacity)
        return static_cast<void>(Fail(kErrCodeFull));
    for (int i = 0; i < needed; ++i)
        AreaPut(rt.code, start + static_cast<std::uint32_t>(i), words[static_cast<std::size_t>(i)]);
    // A fixed word of the code area holds the index at which the title starts.
    AreaPut(rt.code, kCodeTitleWord, static_cast<std::int32_t>(start));
    // The title stays: what follows is compiled behind it.
    rt.emit_index = start + static_cast<std::uint32_t>(needed);
    // The next statement has to start behind the title's words; with the old start it would take
    // them in as its own.
    cs.ws.statement_start = cs.ws.execution_index = static_cast<std::int32_t>(rt.emit_index);
}

void DataTypeLine() {
    // The line that opens the block arrives here too, with state 0, and is compiled as the header.
    if (Block().state == 0) return DataTypeHeader();
    LexNextToken();
    if (AtEnd()) return;  // a blank line
    if (Cs().token_kind != kTokName) return static_cast<void>(Fail(kErrDefKeywordLine));
    // Tested before the keyword is stored, so "end" in any case cannot be a keyword of a data
    // type.
    if (IsEnd()) {
        // END, or END and the data type's name as the source writer puts it.
        LexNextToken();
        if (Cs().token_kind == kTokName) LexNextToken();
        if (!AtEnd()) return static_cast<void>(Fail(kErrDefExtraWords));
        return DataTypeEnd();
    }
    // Copied before LineUsed, which moves on to the next token.
    const std::string name = Written();
    if (!LineUsed()) return;
    DataTypeKeyword(name);
}

void DatabaseSet() {
    // A line such as "region(12)" or "region(*)". The count is 0 for a star, the same as for a
    // written 0; a negative number is a bad count. The set is added only after the whole line has
    // been checked.
    std::string name;
    if (!SelectDatabase() || !DatabaseName(&name)) return;
    // The last argument picks what is looked up: 0 for a set, as for the dimensions in
    // DatabaseArray, and 1 there for a variable.
    if (AdbLookupName(name.c_str(), static_cast<int>(name.size()), 0) != 0)
        return static_cast<void>(Fail(kErrDefDefined));
    LexNextToken();
    if (!IsSpecial(kCharCodeOpen)) return static_cast<void>(Fail(kErrDefOpenMissing));
    LexNextToken();
    std::uint32_t count = 0;
    if (Cs().token_kind == kTokInteger && TokenInteger() >= 0)
        count = static_cast<std::uint32_t>(TokenInteger());
    else if (!IsSpecial(kCharCodeStar))
        return static_cast<void>(Fail(kErrDefBadCount));
    LexNextToken();
    if (!IsSpecial(kCharCodeClose)) return static_cast<void>(Fail(kErrDefCloseMissing));
    if (!LineUsed()) return;
    if (AdbAddSetEntry(name.c_str(), count, nullptr) == 0) Fail(kErrDefDatabase);
}

void DatabaseArray() {
    std::string name;
    if (!SelectDatabase() || !DatabaseName(&name)) return;
    if (AdbLookupName(name.c_str(), static_cast<int>(name.size()), 1) != 0)
        return static_cast<void>(Fail(kErrDefDefined));
    // The sets stay in the order of the line. "sales(region, month)" passes two, and a name
    // without parentheses passes none. Each set must be defined already.
    std::vector<std::uint32_t> sets;
    LexNextToken();
    if (IsSpecial(kCharCodeOpen)) {
        for (LexNextToken(); !IsSpecial(kCharCodeClose); LexNextToken()) {
            // Tested first: without it a line that lacks the closing parenthesis would be reported
            // as lacking a name.
            if (AtEnd()) return static_cast<void>(Fail(kErrDefCloseMissing));
            if (Cs().token_kind != kTokName) return static_cast<void>(Fail(kErrDefNameExpected));
            const std::string set = Lower(Written());
            const std::uint32_t at = AdbLookupName(set.c_str(), static_cast<int>(set.size()), 0);
            if (at == 0) return static_cast<void>(Fail(kErrDefNotDefined));
            sets.push_back(at);
        }
        if (!LineUsed()) return;
    } else if (!AtEnd()) {
        return static_cast<void>(Fail(kErrDefOpenMissing));
    }
    if (AdbDefineVariable(name.c_str(), nullptr, static_cast<int>(sets.size()), sets.data()) == 0)
        Fail(kErrDefDatabase);
}

bool BlockOpen() {
    return Block().kind != 0;
}

// A nonzero kind opens a block and also compiles the opening line; 0 hands the current line to the
// open block.
void Compile(int kind) {
    Runtime& rt = Rt();
    DefBlockState& b = Block();
    if (kind == defkind::kProgramTitle) return ProgramTitle();
    if (kind != 0) {
        // A member's statements stand between the lines of an open block.
        if (b.kind != 0 && b.suspended) return static_cast<void>(Fail(kErrNotInDefinition));
        // Cleared before the kind is checked, so an unknown kind leaves no older block open behind
        // the error.
        b = DefBlockState();
        if (kind < 1 || kind > defkind::kLast) return static_cast<void>(Fail(kErrNotAvailable));
        // The slot is kept because the used size of its cells is refreshed at the end of the
        // block, which may come many lines later.
        b.level = SegCurrentSlot();
        // Keeps the kind as it was given, while b.kind turns a derived data source into a plain
        // one to find its compiler.
        b.statement_code = kind;
        b.kind = kind == defkind::kDerivedDataSource ? defkind::kDataSource : kind;
        // Set ahead of the compilers, so the early returns below leave the session waiting for the
        // next line; CloseBlock clears it after an error.
        rt.suspend_code = kSuspendDefineLines;
        if (b.kind >= defkind::kDatabaseSets) return DatabaseHeader();
        // Preferences have a header compiler of their own. For the other kinds of the table the
        // opening line goes on to the line compiler below, which sees state 0.
        if (b.kind == defkind::kPreferences) {
            const KindCompiler header = kKinds[b.kind].header;
            if (header == nullptr) Fail(kErrNotAvailable);
            if (rt.error == 0) header();
            if (rt.error != 0) CloseBlock();
            return;
        }
    } else if (b.kind == 0) {
        return;  // no block is open
    } else {
        b.suspended = false;  // back from a member's END
    }
    if (b.kind >= defkind::kDatabaseSets) return DatabaseLine();
    const KindCompiler line = kKinds[b.kind].line;
    // The error set here also keeps the null pointer from being called by the next statement.
    if (line == nullptr) Fail(kErrNotAvailable);
    if (rt.error == 0) line();
    if (rt.error != 0) return CloseBlock();
    if (b.state != 0) {
        // A member's lines go to the statement compiler; its END resumes.
        rt.suspend_code = b.suspended ? kSuspendNone : kSuspendDefineLines;
        return;
    }
    // Complete: the session's copy of the text table's used size follows it.
    if (SegTables* t = SegSlot(b.level); t && t->rt && t->cells != 0) {
        std::uint32_t used = 0;
        // The first word of the cells is taken as the used size only when it lies within
        // cell_count; otherwise the session's copy stays as it was.
        if (t->rt->arena.Get32(t->cells, &used) && used <= t->cell_count) t->cells_used = used;
    }
    CloseBlock();
}

// Returns the value of the keyword at the scan position in the data type `name`, or 0 with an
// error set. Slots are searched from the current one down to 0, so a type in a higher slot hides
// one of the same name below it.
int FindNameKind(const char* name) {
    Runtime& rt = Rt();
    const std::string type = Lower(name ? name : "");
    for (int slot = SegCurrentSlot(); slot >= 0; --slot) {
        const std::uint32_t handle = SegFindNameIn(slot, kSelTypes, type.c_str());
        const SegTables* t = SegSlot(slot);
        if (handle == 0 || !t || !t->rt) continue;
        // The object through its slot, whose length says whether it was
        // ever defined.
        const std::uint32_t object_slot = SegEntryLink(handle, kSelTypes) % kSegHandleSpan;
        const std::uint8_t* dir = t->rt->arena.At(t->directory, t->directory_used);
        if (!dir || object_slot == 0 || object_slot + kDefSlotBytes > t->directory_used) continue;
        const std::uint32_t off = le::Get32(dir + object_slot);
        const std::uint32_t length = le::Get16(dir + object_slot + 4);
        // A length of no more than the head means that the type has no keywords or never reached
        // its END; the search then goes on in the next lower slot.
        if (length <= kHeadBytes || std::uint64_t{off} + length > t->directory_used) continue;
        // Starts at the count byte, offset 4 of the object. For Red and Blue the list has 18
        // bytes: the count 2, the two entries, then the text references.
        const std::span<const std::uint8_t> list(dir + off + 4, length - 4);
        CompileState& cs = Cs();
        const bool whole_word = cs.whole_word;
        const int scan = rt.scan_position;
        cs.whole_word = true;
        // The result is used as the index of the keyword's value byte, 1 for Red at index 6; 0
        // means that no keyword matched.
        const std::size_t at = LexFindKeyword(list);
        cs.whole_word = whole_word;
        if (at == 0 || at >= list.size()) {
            // Put back only on failure. A word missing from the type found is an error at once,
            // and lower slots are not tried.
            rt.scan_position = scan;
            Fail(kErrDefNotKeyword);
            return 0;
        }
        return list[at];
    }
    Fail(kErrDefNoDataType);
    return 0;
}

}  // namespace defcompile

}  // namespace

// The functions above have internal linkage, so other files reach them through this one and those
// that follow.
void DefDataType() {
    defcompile::DataTypeLine();
}
void DefDatabaseSet() {
    defcompile::DatabaseSet();
}
void DefDatabaseArray() {
    defcompile::DatabaseArray();
}
bool DefBlockOpen() {
    return defcompile::BlockOpen();
}
void DefCompile(int kind) {
    defcompile::Compile(kind);
}
int SegFindNameKind(const char* name) {
    return defcompile::FindNameKind(name);
}
