/*
 * Keeps search engine definitions as fixed-size records, numbered like the keys of a set of header
 * names, and moves them between that form and text. ReadEngineDefinitions applies a file line by
 * line, loading, changing and writing back the current record; WriteEngineDefinitions walks the
 * records and emits the same keys, plus a list of names and an HTML page of links. Texts that vary
 * in number live in record lists of the store, and a record holds just their directory entries, 0
 * for none. Lines of a scrambled file are decoded by character position before they are parsed.
 */
#include "search/spec/engine_defs.h"

#include <array>
#include <cstring>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/support/number_text.h"
#include "foundation/support/string_lib.h"
#include "host/base/byte_order.h"
#include "host/files/file_replace.h"
#include "host/files/path_map.h"
#include "search/spec/spc_file.h"
#include "search/spec/spec_sets.h"

namespace search {

namespace {

// Field offsets of the 1460-byte record (see the table in the header).
constexpr int kOffStatus = 0;
// These offsets are the stored layout, used by both EngineRecordRead and EngineRecordWrite; moving
// one changes the meaning of records already stored.
constexpr int kOffName = 4;
constexpr int kOffSubName = 104;
constexpr int kOffWebPage = 204;
constexpr int kOffAction = 304;
constexpr int kOffSymbols = 1328;
constexpr int kOffMethod = 1400;
constexpr int kOffUserName = 1404;
constexpr int kOffPassword = 1419;
constexpr int kOffLists = 1436;
// Six list entries of 4 bytes from offset 1436 end at 1460, so another kind of list needs a larger
// record.
static_assert(kOffLists + 4 * kEngineLists == kEngineRecordSize);

// Copies text into a field of size bytes, cut to size - 1 and NUL-padded.
void PutText(char* field, std::size_t size, const std::string& text) {
    // Clearing the whole field first removes the tail of a longer earlier value; the size - 1
    // limit keeps the last byte NUL.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

void GetField(const std::uint8_t* rec, int offset, char* out, std::size_t size) {
    // The last byte is overwritten even when the stored text fills the field, so the result is a
    // terminated string whatever the record holds.
    std::memcpy(out, rec + offset, size);
    out[size - 1] = '\0';
}

// ---- The substitution table ---------------------------------------------------

constexpr int kRows = 95;  // printable characters 32..126
// The pattern of columns repeats after this many characters of a line.
constexpr int kColumns = 80;

// Two tables that undo each other: for a given column, encode turns a row into a character and
// decode turns that character back into the row. Both are computed in the constructor, and
// changing any number in it makes files scrambled earlier unreadable.
struct ScrambleTables {
    std::array<std::array<std::uint8_t, kColumns>, kRows> encode{};  // [row][column] -> char
    std::array<std::array<std::uint8_t, kColumns>, kRows> decode{};  // [char-32][column] -> row
    ScrambleTables() {
        // Column j maps row r to (a * r + b) mod 95 with a prime to 95, so
        // every column is a permutation.
        std::array<int, 72> units{};
        int count = 0;
        // 95 is 5 x 19, so skipping the multiples of 5 and 19 leaves the factors prime to 95.
        // Starting at 2 gives 71 of them, which fit the array of 72.
        for (int a = 2; a < kRows && count < 72; ++a)
            if (a % 5 != 0 && a % 19 != 0) units[static_cast<std::size_t>(count++)] = a;
        for (int j = 0; j < kColumns; ++j) {
            // Column 0 takes factor 6 and offset 11, so 'A' (row 33) gives (6 x 33 + 11) mod 95 =
            // 19, which is character 51, '3'. Column 1 takes factor 14 and offset 48, and the same
            // 'A' gives 35, which is 'C'.
            const int a = units[static_cast<std::size_t>((j * 7 + 3) % count)];
            const int b = (j * 37 + 11) % kRows;
            for (int r = 0; r < kRows; ++r) {
                const int s = (a * r + b) % kRows;
                encode[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)] =
                    static_cast<std::uint8_t>(32 + s);
                // Filling the inverse from the same pair r and s keeps the tables in step. As the
                // column is a permutation, each decode cell is written exactly once.
                decode[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)] =
                    static_cast<std::uint8_t>(r);
            }
        }
    }
};

// The tables are built on the first call and shared by all later ones; the language makes this
// first construction happen once even with several threads.
const ScrambleTables& Tables() {
    static const ScrambleTables tables;
    return tables;
}

// ---- Reading ------------------------------------------------------------------

enum class KeyEffect { kAction, kList, kBoolean, kName, kMethod, kPassword, kSubName, kUser, kWeb };

// One key of the engine file and what it changes; the list field has a meaning only for rows with
// the kList effect.
struct KeyRow {
    const char* key;  // lower case
    KeyEffect effect;
    int list;  // EngineList index for list keys
};

// Sorted, searched in order.
constexpr KeyRow kKeys[] = {
    {"action", KeyEffect::kAction, 0},
    {"additionaltextlist", KeyEffect::kList, kListAdditionalText},
    {"additionalurllist", KeyEffect::kList, kListAdditionalUrl},
    {"boolean", KeyEffect::kBoolean, 0},
    {"category", KeyEffect::kList, kListCategory},
    {"description", KeyEffect::kList, kListDescription},
    {"enginename", KeyEffect::kName, 0},
    {"methodtype", KeyEffect::kMethod, 0},
    {"password", KeyEffect::kPassword, 0},
    {"sitetextfilters", KeyEffect::kList, kListSiteTextFilters},
    {"siteurlfilters", KeyEffect::kList, kListSiteUrlFilters},
    {"subname", KeyEffect::kSubName, 0},
    {"username", KeyEffect::kUser, 0},
    {"webpage", KeyEffect::kWeb, 0},
};

// Compares without regard to case, so "EngineName" in a file finds "enginename". A null result
// makes the reader skip the line.
const KeyRow* FindKey(const std::string& key) {
    for (const KeyRow& row : kKeys)
        if (StrCaseCompare(key.c_str(), row.key) == 0) return &row;
    return nullptr;
}

// The next line of the engine file, decoded when the file is scrambled;
// *number counts the lines. 1, 0 at the end of the file, -1 for a damaged
// line (recorded).
int EngineReadLine(std::FILE* file, std::string* line, int plain, int* number) {
    SpecFault fault = SpecFault::kNone;
    const int r = SpecReadLine(file, line, &fault);
    if (r == 0) return 0;
    // Counted before the damage check, so that the recorded fault carries the number of the
    // damaged line itself; the end of the file is not counted.
    ++*number;
    if (r < 0) return SpecRefuse(fault, *number);
    // Each line is decoded from column 0 again, so a line does not depend on the ones before it.
    if (!plain) EngineLineDecode(line->data(), line->size());
    return 1;
}

// Splits the value at commas into the fixed symbol slots. "AND,OR" fills slots 0 and 1 and empties
// the rest; pieces beyond the last slot are dropped, and a piece too long for its slot is cut by
// PutText.
void SetSymbols(EngineRecord* rec, const std::string& value) {
    std::size_t start = 0;
    for (int i = 0; i < kEngineSymbols; ++i) {
        std::string sym;
        // Once the last piece is taken, start stands at size + 1 and the remaining slots get empty
        // text. A start equal to size is still a piece, the empty one after a final comma.
        if (start <= value.size()) {
            const std::size_t comma = value.find(',', start);
            sym =
                value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            start = comma == std::string::npos ? value.size() + 1 : comma + 1;
        }
        PutText(rec->symbols[i], kEngineSymbolSize, sym);
    }
}

// Text as it must stand in "engine.htm": the definitions come from a
// download, and a quote or an angle bracket in them would end the link and
// start markup of their own. ('&', as in most query URLs, stays: it cannot
// end either.)
std::string HtmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// ---- Records ------------------------------------------------------------------

bool EngineRecordRead(RecTable* records, std::uint32_t n, EngineRecord* out) {
    // Record numbers start at 1, and a number past count is refused here, while EngineRecordWrite
    // accepts it.
    if (!records || !out || n < 1 || n > records->count) return false;
    const std::uint8_t* p = RecTableSlot(records, n, 0);
    if (!p) return false;
    std::uint8_t rec[kEngineRecordSize];
    // The bytes are copied out of the slot first, and all fields are then taken from the copy at
    // fixed offsets, integers in little-endian order.
    std::memcpy(rec, p, sizeof rec);
    out->status = static_cast<std::int32_t>(le::Get32(rec + kOffStatus));
    GetField(rec, kOffName, out->engine_name, kEngineNameSize);
    GetField(rec, kOffSubName, out->sub_name, kEngineNameSize);
    GetField(rec, kOffWebPage, out->web_page, kEngineNameSize);
    GetField(rec, kOffAction, out->action, kEngineActionSize);
    for (int i = 0; i < kEngineSymbols; ++i)
        GetField(rec, kOffSymbols + i * kEngineSymbolSize, out->symbols[i], kEngineSymbolSize);
    out->method_type = static_cast<std::int32_t>(le::Get32(rec + kOffMethod));
    GetField(rec, kOffUserName, out->user_name, kEngineUserNameSize);
    GetField(rec, kOffPassword, out->password, kEnginePasswordSize);
    for (int i = 0; i < kEngineLists; ++i)
        out->lists[i] = le::Get32(rec + kOffLists + 4 * i);
    return true;
}

bool EngineRecordWrite(RecTable* records, std::uint32_t n, const EngineRecord& in) {
    if (!records || n < 1) return false;
    // Starting from zeros leaves every byte after a text, and any gap between fields, at 0.
    std::uint8_t rec[kEngineRecordSize] = {};
    le::Put32(rec + kOffStatus, static_cast<std::uint32_t>(in.status));
    auto text = [&](int offset, const char* field, std::size_t size) {
        // At most size - 1 characters are taken, so the last byte of the field stays 0, and a
        // field without a terminator is not read past its end.
        const std::size_t len = strnlen(field, size - 1);
        std::memcpy(rec + offset, field, len);
    };
    text(kOffName, in.engine_name, kEngineNameSize);
    text(kOffSubName, in.sub_name, kEngineNameSize);
    text(kOffWebPage, in.web_page, kEngineNameSize);
    text(kOffAction, in.action, kEngineActionSize);
    for (int i = 0; i < kEngineSymbols; ++i)
        text(kOffSymbols + i * kEngineSymbolSize, in.symbols[i], kEngineSymbolSize);
    le::Put32(rec + kOffMethod, static_cast<std::uint32_t>(in.method_type));
    text(kOffUserName, in.user_name, kEngineUserNameSize);
    text(kOffPassword, in.password, kEnginePasswordSize);
    for (int i = 0; i < kEngineLists; ++i)
        le::Put32(rec + kOffLists + 4 * i, in.lists[i]);
    // The slot is asked for only when the record is complete. The number may lie past count, which
    // is how ReadEngineDefinitions stores the record of a new header.
    std::uint8_t* p = RecTableSlot(records, n, 1);
    if (!p) return false;
    std::memcpy(p, rec, sizeof rec);
    return true;
}

// Returns the texts in list order. An entry number below 4 or past the directory, and a list that
// cannot be opened, give an empty result just as an empty list does.
std::vector<std::string> EngineListEntries(IfsStore* store, std::uint32_t entry) {
    std::vector<std::string> out;
    if (!store || entry < 4 || entry > IfsDirCount(store)) return out;
    const RecListPtr owner(RecListOpen(store, entry));
    RecList* list = owner.get();
    if (!list) return out;
    for (std::uint32_t n = 1; n <= RecListCount(list); ++n) {
        int len = 0;
        const std::uint8_t* data = RecListAt(list, n, &len, nullptr, 0);
        // The texts read so far are still returned when a record cannot be had.
        if (!data) break;
        out.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
    }
    return out;
}

namespace {

// Appends entries to list in order; false at the first insert refused.
bool AppendEntries(RecList* list, const std::vector<std::string>& entries) {
    for (const std::string& e : entries) {
        if (RecListAppend(list, e.data(), static_cast<int>(e.size()), nullptr) != 0) return false;
    }
    return true;
}

// Deletes every record of list (its pages go back to the store); true when
// it ends empty.
bool EmptyList(RecList* list) {
    // Each round goes back to the first record and deletes it. A failed rewind or delete ends the
    // loop, and the count below then tells the caller that records remain.
    while (RecListCount(list) && RecListRewind(list) == 0)
        if (RecListDelete(list) != 0) break;
    return RecListCount(list) == 0;
}

// Empties the record list at directory entry `entry`; with refill, appends
// entries. false when the list cannot be had or an insert fails.
bool EngineListReset(IfsStore* store, std::uint32_t entry, const std::vector<std::string>* refill) {
    if (!store || entry < 4 || entry > IfsDirCount(store)) return false;
    const RecListPtr owner(RecListOpen(store, entry));
    RecList* list = owner.get();
    if (!list) return false;
    return EmptyList(list) && (!refill || AppendEntries(list, *refill));
}

}  // namespace

// Makes a new list in the store and returns its directory entry, or 0 on failure. 0 cannot be
// mistaken for a list, since a record uses it for "none".
std::uint32_t EngineListCreate(IfsStore* store, const std::vector<std::string>& entries) {
    if (!store) return 0;
    RecListPtr owner(RecListCreate(store, 0));
    RecList* list = owner.get();
    if (!list) return 0;
    const bool ok = AppendEntries(list, entries);
    // A list filled only in part is emptied before the close, so its records do not stay in the
    // store while the caller is told of a failure.
    if (!ok) EmptyList(list);
    std::uint32_t entry = 0;
    // The specification's store is in memory: only a lack of memory fails the close.
    (void)RecListClose(owner.release(), &entry);
    return ok ? entry : 0;
}

// Splits at the first '=' only, so a value may hold more of them: "Action=find?q=1" gives the key
// "Action" and the value "find?q=1". A line without '=' becomes a key with an empty value, and a
// null line gives two empty texts.
void SplitKeyValue(const char* line, std::string* key, std::string* value) {
    const std::string text = line ? line : "";
    const std::size_t eq = text.find('=');
    *key = text.substr(0, eq);
    *value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
}

// Returns 0 at the end of the file and -1 at the first fault. Changes are written to the records
// as lines are read, so the lines before a fault have already taken effect.
int ReadEngineDefinitions(std::FILE* file, RecTable* records, KeySet* names, IfsStore* store,
                          int plain) {
    if (!file || !records || !names || !store) return -1;
    std::rewind(file);
    std::string line, key, value;
    std::uint32_t current = 0;  // record being read; 0 before the first header
    int number = 0;             // lines read
    EngineRecord rec;
    auto not_kept = [&] { return SpecRefuse(SpecFault::kNotKept, number); };
    for (;;) {
        const int r = EngineReadLine(file, &line, plain, &number);
        if (r == 0) return 0;
        if (r < 0) return -1;
        if (!line.empty() && line[0] == '[') {
            std::string name = line.substr(1);
            if (!name.empty() && name.back() == ']') name.pop_back();
            if (name.empty())
                return SpecRefuse(SpecFault::kBadLine, number, "an engine header without a name");
            // The key number doubles as the record number, which is what lets EngineNumberOfName
            // turn a name into a record.
            current = SpecAddKey(names, name.c_str(), nullptr);
            if (current == 0) return not_kept();
            // A number within count means the header was seen before: its record is loaded, so
            // fields the new section does not mention keep their values. Otherwise the record
            // starts blank.
            if (current <= records->count) {
                if (!EngineRecordRead(records, current, &rec)) return not_kept();
            } else {
                rec = EngineRecord{};
            }
            // A header sets the status to 1; an empty Action, Boolean, EngineName or WebPage value
            // further down sets it back to 0. A key that is missing altogether leaves it as it is.
            rec.status = 1;
            if (!EngineRecordWrite(records, current, rec)) return not_kept();
            continue;
        }
        SplitKeyValue(line.c_str(), &key, &value);
        const KeyRow* row = FindKey(key);
        // Unknown keys and blank lines are passed over without a fault.
        if (!row) continue;
        if (row->effect == KeyEffect::kList) {
            std::vector<std::string> entries;
            // The lines up to END are read as plain entries, so one that starts with '[' or looks
            // like a key is not acted on. This happens before the check for a current record,
            // since otherwise the entries of a list ahead of the first header would be parsed as
            // keys.
            for (;;) {
                const int lr = EngineReadLine(file, &line, plain, &number);
                if (lr < 0) return -1;
                if (lr == 0)
                    return SpecRefuse(SpecFault::kNoEnd, number,
                                      "the file ends before the END line of a list");
                if (IsSpecEndLine(line)) break;
                if (!line.empty()) entries.push_back(line);
            }
            if (current == 0) continue;  // before the first header: no record
            if (!EngineRecordRead(records, current, &rec)) return not_kept();
            // The same key again (or the same header again) replaces the
            // entries of the list the record has, rather than leave it
            // behind unreachable in the store.
            if (rec.lists[row->list] != 0) {
                // The list keeps its directory entry, so the record needs no write.
                if (!EngineListReset(store, rec.lists[row->list], &entries)) return not_kept();
                continue;
            }
            // The list must exist before the record can name it; the record is written only once
            // the entry number is known.
            const std::uint32_t entry = EngineListCreate(store, entries);
            if (entry == 0) return not_kept();
            rec.lists[row->list] = entry;
            if (!EngineRecordWrite(records, current, rec)) return not_kept();
            continue;
        }
        // Single-line keys ahead of the first header have no record to go to and are ignored.
        if (current == 0) continue;
        if (!EngineRecordRead(records, current, &rec)) return not_kept();
        // Texts longer than their field are cut by PutText. User name, password and sub name may
        // be empty without touching the status.
        switch (row->effect) {
            case KeyEffect::kAction:
                PutText(rec.action, kEngineActionSize, value);
                if (value.empty()) rec.status = 0;
                break;
            case KeyEffect::kBoolean:
                SetSymbols(&rec, value);
                if (value.empty()) rec.status = 0;
                break;
            case KeyEffect::kName:
                PutText(rec.engine_name, kEngineNameSize, value);
                if (value.empty()) rec.status = 0;
                break;
            case KeyEffect::kMethod: {
                const char* p = value.c_str();
                rec.method_type = TextToInt(&p, 1);
                break;
            }
            case KeyEffect::kPassword:
                PutText(rec.password, kEnginePasswordSize, value);
                break;
            case KeyEffect::kSubName:
                PutText(rec.sub_name, kEngineNameSize, value);
                break;
            case KeyEffect::kUser:
                PutText(rec.user_name, kEngineUserNameSize, value);
                break;
            case KeyEffect::kWeb:
                PutText(rec.web_page, kEngineNameSize, value);
                if (value.empty()) rec.status = 0;
                break;
            case KeyEffect::kList:
                break;
        }
        if (!EngineRecordWrite(records, current, rec)) return not_kept();
    }
}

// Writes the definitions in the form ReadEngineDefinitions reads, without applying
// EngineLineEncode. The lines go straight to the caller's file, so a result of -1 can follow after
// part of it has been written.
int WriteEngineDefinitions(std::FILE* file, RecTable* records, KeySet* names, IfsStore* store) {
    if (!file || !records || !names || !store) return -1;
    if (records->count < 1) return -1;
    // Both lists are put in place only once everything is written.
    FileReplacement lst_out, htm_out;
    // Should either one fail to begin, ok is false, the loop does not run and neither stream is
    // used.
    bool ok = lst_out.Begin(kEngineListFile) && htm_out.Begin(kEngineHtmlFile);
    std::FILE* lst = lst_out.Stream();
    std::FILE* htm = htm_out.Stream();
    // A record without a name, or a name without a record, cannot be written, so the smaller count
    // sets the limit.
    const std::uint32_t count = std::min(records->count, names->list ? KeySetCount(names) : 0u);
    EngineRecord rec;
    for (std::uint32_t n = 1; ok && n <= count; ++n) {
        const std::string name = KeySetKeyText(names, n);
        if (name.empty()) break;
        if (!EngineRecordRead(records, n, &rec)) {
            ok = false;
            break;
        }
        // Writes one list as its key line, its entries and END. It reads the record captured by
        // reference, so the record has to be loaded before this is called.
        auto list = [&](const char* key, int which) {
            ok = ok && SpecWriteLine(file, key);
            for (const std::string& e : EngineListEntries(store, rec.lists[which]))
                ok = ok && !IsSpecEndLine(e) && SpecWriteLine(file, e);
            ok = ok && SpecWriteLine(file, "END");
        };
        ok = ok && SpecWriteLine(file, "[" + name + "]");
        ok = ok && SpecWriteLine(file, std::string("EngineName=") + rec.engine_name);
        ok = ok && SpecWriteLine(file, std::string("SubName=") + rec.sub_name);
        list("Category=", kListCategory);
        ok = ok && SpecWriteLine(file, std::string("WebPage=") + rec.web_page);
        ok = ok && SpecWriteLine(file, std::string("Action=") + rec.action);
        ok = ok && SpecWriteLine(file, std::string("MethodType=") + IntToText(rec.method_type));
        std::string symbols = "Boolean=";
        // Empty slots are written too, as bare commas, so SetSymbols puts each symbol back into
        // the slot it came from.
        for (int i = 0; i < kEngineSymbols; ++i) {
            if (i) symbols += ",";
            symbols += rec.symbols[i];
        }
        ok = ok && SpecWriteLine(file, symbols);
        list("AdditionalUrlList=", kListAdditionalUrl);
        list("AdditionalTextList=", kListAdditionalText);
        list("SiteUrlFilters=", kListSiteUrlFilters);
        list("SiteTextFilters=", kListSiteTextFilters);
        ok = ok && SpecWriteLine(file, std::string("UserName=") + rec.user_name);
        ok = ok && SpecWriteLine(file, std::string("Password=") + rec.password);
        list("Description=", kListDescription);
        ok = ok && SpecWriteLine(file, "");
        ok = ok && SpecWriteLine(lst, name);
        ok = ok && SpecWriteLine(htm, "<a href=\"" + HtmlText(rec.web_page) + "\">" +
                                          HtmlText(name) + "</a><BR>");
    }
    // From the first failure on, ok skips all further writes and both commits. The HTML page is
    // committed only after the name list has been.
    ok = ok && lst_out.Commit();
    ok = ok && htm_out.Commit();
    return ok ? 0 : -1;
}

// Empties the lists of all records and sets their entries to 0, so that no record still names a
// list that was given up. Returns -1 when there are no records; a record that cannot be read is
// skipped.
int FreeEngineRecordLists(RecTable* records) {
    if (!records || records->count < 1) return -1;
    EngineRecord rec;
    for (std::uint32_t n = 1; n <= records->count; ++n) {
        if (!EngineRecordRead(records, n, &rec)) continue;
        bool changed = false;
        for (std::uint32_t& entry : rec.lists) {
            if (entry == 0) continue;
            // Empty the list so that its pages go back to the store.
            EngineListReset(records->store, entry, nullptr);
            entry = 0;
            changed = true;
        }
        // Records that had no lists are left unwritten.
        if (changed) EngineRecordWrite(records, n, rec);
    }
    return 0;
}

// ---- Scrambling -----------------------------------------------------------------

char EngineScrambleEntry(char c, std::size_t i) {
    // The column is the position in the line modulo 80, so position 80 uses column 0 again.
    // Characters outside 32 .. 126, such as tabs and bytes above ASCII, pass unchanged, and the
    // length of a line stays the same.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) return c;
    return static_cast<char>(Tables().encode[u - 32][i % kColumns]);
}

// Works in place and counts positions from the start of the buffer, so a line has to be passed
// whole: a piece from its middle would get the wrong columns.
void EngineLineEncode(char* line, std::size_t length) {
    if (!line) return;
    for (std::size_t i = 0; i < length; ++i)
        line[i] = EngineScrambleEntry(line[i], i);
}

void EngineLineDecode(char* line, std::size_t length) {
    if (!line) return;
    const ScrambleTables& t = Tables();
    for (std::size_t i = 0; i < length; ++i) {
        const auto u = static_cast<unsigned char>(line[i]);
        if (u < 32 || u > 126) continue;
        // Reverses the column's permutation: '3' at position 0 is 51 - 32 = 19, whose decode cell
        // holds row 33, and 32 + 33 is 'A' again.
        line[i] = static_cast<char>(32 + t.decode[u - 32][i % kColumns]);
    }
}

std::FILE* OpenEngineFile(const char** name, int* plain) {
    *name = kPlainEngineFile;
    *plain = 1;
    // The plain file wins when both exist. The flag set here is what ReadEngineDefinitions takes
    // as its plain argument, and the caller has to close the stream.
    std::FILE* f = std::fopen(LocalPath(kPlainEngineFile).c_str(), "r");
    if (f) return f;
    *name = kStoredEngineFile;
    *plain = 0;
    // When this fails too, the result is null, and the name and flag describe the stored file, the
    // last one tried.
    return std::fopen(LocalPath(kStoredEngineFile).c_str(), "r");
}

// Returns the record number of the engine with this header name, or 0 when the name is null, empty
// or not in the set. 0 is free for this because keys and records count from 1.
std::uint32_t EngineNumberOfName(UserSpec* spec, const char* name) {
    if (!spec || !spec->engine_names || !name || !*name) return 0;
    std::uint32_t n = 0;
    if (!KeySetFind(spec->engine_names, name, static_cast<int>(std::strlen(name)), 0, &n)) return 0;
    return n;
}

}  // namespace search
