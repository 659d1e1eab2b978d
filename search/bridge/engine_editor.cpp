/*
 * Edits a file of engine definitions in memory. Loading fills a store with records and a set of
 * names, where an engine's number in the name set is also its record number. One engine at a time
 * is copied into a single edit copy, its fields are read and set by name, and the copy is written
 * back to its record by number. Saving writes the records, so a changed field reaches the file
 * only after copying back and then saving. All functions share one static state without a lock.
 */
#include "search/bridge/engine_editor.h"

#include <cstdio>
#include <cstring>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "host/base/ascii.h"
#include "host/files/file_replace.h"
#include "host/files/path_map.h"
#include "search/spec/user_spec.h"

namespace search {

// A name's position is its field number, which the switch in PlaceOf and kEngineNamesField rely
// on. Reordering or inserting names means changing both.
const char* const kEngineFieldNameTable[kEngineFieldNames] = {
    "action",     "add_text",   "add_url",   "bool_and", "bool_near",   "bool_not", "bool_or",
    "bool_par",   "bool_quote", "bool_wild", "category", "description", "engine",   "filter_text",
    "filter_url", "method",     "password",  "url",      "username",
};

namespace {

// Position of "engine" in the name table. This field lists the names of all loaded engines instead
// of a part of the edit copy, so the setters refuse it.
constexpr int kEngineNamesField = 12;

struct EditorState {
    std::string path;
    IfsStore* store = nullptr;
    RecTable* records = nullptr;
    KeySet* names = nullptr;
    EngineRecord edit;

    // A load that stopped halfway leaves some pointers null and counts as not loaded.
    bool loaded() const { return store != nullptr && records != nullptr && names != nullptr; }
};

EditorState& Editor() {
    static EditorState state;
    return state;
}

// Where each field lives in the edit copy: a text (its bytes and size), an
// integer, or one of the six list words.
struct FieldPlace {
    // Decides which other members count: text and size for a text, list for a list. The names
    // field is a list whose index stays -1, so callers must single it out before indexing the
    // record's lists.
    int kind;
    char* text = nullptr;
    int size = 0;
    int list = -1;
};

// The returned pointer leads into r itself, so writing through it changes the record. The field
// must be 0 to 18: a -1 from FieldOf would reach the default case and index before the symbol
// array.
FieldPlace PlaceOf(int field, EngineRecord& r) {
    static constexpr int kSymbolOf[] = {kSymAnd, kSymNear,  kSymNot, kSymOr,
                                        kSymPar, kSymQuote, kSymWild};
    switch (field) {
        case 0:
            return {kEngineFieldText, r.action, kEngineActionSize};
        case 1:
            return {kEngineFieldList, nullptr, 0, kListAdditionalText};
        case 2:
            return {kEngineFieldList, nullptr, 0, kListAdditionalUrl};
        case 10:
            return {kEngineFieldList, nullptr, 0, kListCategory};
        case 11:
            return {kEngineFieldList, nullptr, 0, kListDescription};
        case kEngineNamesField:
            return {kEngineFieldList};
        case 13:
            return {kEngineFieldList, nullptr, 0, kListSiteTextFilters};
        case 14:
            return {kEngineFieldList, nullptr, 0, kListSiteUrlFilters};
        case 15:
            return {kEngineFieldInteger};
        case 16:
            return {kEngineFieldText, r.password, kEnginePasswordSize};
        case 17:
            return {kEngineFieldText, r.web_page, kEngineNameSize};
        case 18:
            return {kEngineFieldText, r.user_name, kEngineUserNameSize};
        default:  // 3 to 9: the symbols
            // Field 5, "bool_not", takes entry 2 of kSymbolOf, which is kSymNot; that array must
            // follow the order of the names.
            return {kEngineFieldText, r.symbols[kSymbolOf[field - 3]], kEngineSymbolSize};
    }
}

int FieldOf(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < kEngineFieldNames; ++i)
        if (ascii::EqualNoCase(name, kEngineFieldNameTable[i])) return i;
    return -1;
}

// Keeps at most size - 1 bytes and zeroes the rest, so the field always ends in a zero byte:
// "abcdef" into 4 bytes leaves "abc". The text must not lie inside the field, which is cleared
// before the copy.
void CopyText(char* field, int size, const char* text) {
    const std::size_t n = strnlen(text, static_cast<std::size_t>(size - 1));
    std::memset(field, 0, static_cast<std::size_t>(size));
    std::memcpy(field, text, n);
}

}  // namespace

// The previous set is dropped first, so a failed load leaves nothing loaded, not the old engines.
int LoadEngineFile(const char* path) {
    FreeEngineEditSets();
    EditorState& e = Editor();
    if (path == nullptr || *path == '\0') return -1;
    e.path = path;
    std::FILE* file = std::fopen(LocalPath(path).c_str(), "rb");
    if (file == nullptr) return -1;
    e.store = IfsCreate(nullptr, UserSpecConfig(), 0);
    if (e.store != nullptr) e.records = RecTableCreate(e.store, kEngineRecordSize);
    // Each step runs only if the one before gave a pointer; the single test of loaded() below then
    // catches a failure at any of them.
    if (e.records != nullptr) e.names = KeySetCreate(e.store, 1, 0, kSpecNoValue);
    const bool ok = e.loaded() && ReadEngineDefinitions(file, e.records, e.names, e.store, 1) == 0;
    std::fclose(file);
    if (!ok) FreeEngineEditSets();
    return ok ? 0 : -1;
}

// Commit is reached only after the whole set was written, so a failed write does not replace the
// file.
int SaveEngineFile() {
    EditorState& e = Editor();
    if (!e.loaded()) return -1;
    FileReplacement out;
    if (!out.Begin(e.path.c_str())) return -1;
    if (WriteEngineDefinitions(out.Stream(), e.records, e.names, e.store) != 0) return -1;
    return out.Commit() ? 0 : -1;
}

void FreeEngineEditSets() {
    EditorState& e = Editor();
    // A store in memory: nothing outlives it, so nothing can be lost.
    if (e.names != nullptr) (void)KeySetClose(e.names, nullptr);
    // Names and records were made on the store, so they are closed before it. Clearing the
    // pointers afterwards makes a repeated call harmless.
    if (e.records != nullptr) (void)RecTableClose(e.records, nullptr);
    if (e.store != nullptr) (void)IfsClose(e.store, nullptr);
    e.names = nullptr;
    e.records = nullptr;
    e.store = nullptr;
}

bool EngineEditorLoaded() {
    return Editor().loaded();
}

// The returned kind tells the caller which output was filled; the others are left as they were,
// and any of them may be null.
int GetEngineField(const char* name, std::string* text, std::int32_t* integer,
                   std::vector<std::string>* entries) {
    EditorState& e = Editor();
    const int field = FieldOf(name);
    if (!e.loaded() || field < 0) return -1;
    const FieldPlace place = PlaceOf(field, e.edit);
    if (place.kind == kEngineFieldText && text != nullptr)
        text->assign(place.text, strnlen(place.text, static_cast<std::size_t>(place.size)));
    if (place.kind == kEngineFieldInteger && integer != nullptr) *integer = e.edit.method_type;
    if (place.kind == kEngineFieldList && entries != nullptr) {
        if (field == kEngineNamesField) {
            entries->clear();
            // Names are numbered from 1, so the loop includes the count itself.
            for (std::uint32_t n = 1; n <= e.names->list->count; ++n)
                entries->push_back(KeySetKeyText(e.names, n));
        } else {
            *entries = EngineListEntries(e.store, e.edit.lists[place.list]);
        }
    }
    return place.kind;
}

int SetEngineField(const char* name, const char* text, std::int32_t integer,
                   const std::vector<std::string>* entries) {
    EditorState& e = Editor();
    const int field = FieldOf(name);
    if (!e.loaded() || field < 0 || field == kEngineNamesField) return -1;
    const FieldPlace place = PlaceOf(field, e.edit);
    switch (place.kind) {
        case kEngineFieldText:
            if (text == nullptr) return -1;
            CopyText(place.text, place.size, text);
            break;
        case kEngineFieldInteger:
            e.edit.method_type = integer;
            break;
        default: {
            if (entries == nullptr) return -1;
            // The old list stays in the store, unreferenced, until it closes.
            const std::uint32_t entry = EngineListCreate(e.store, *entries);
            // On failure the edit copy still refers to its old list.
            if (entry == 0) return -1;
            e.edit.lists[place.list] = entry;
        }
    }
    return place.kind;
}

// Entry 0 means the engine has no such list yet, so a new one is made. Its number reaches the edit
// copy only through EngineEditCloseList, called with the same name.
RecList* EngineEditOpenList(const char* name) {
    EditorState& e = Editor();
    const int field = FieldOf(name);
    if (!e.loaded() || field < 0 || field == kEngineNamesField) return nullptr;
    const FieldPlace place = PlaceOf(field, e.edit);
    if (place.kind != kEngineFieldList) return nullptr;
    const std::uint32_t entry = e.edit.lists[place.list];
    return entry != 0 ? RecListOpen(e.store, entry) : RecListCreate(e.store, 0);
}

int EngineEditCloseList(const char* name, RecList* list) {
    EditorState& e = Editor();
    const int field = FieldOf(name);
    if (list == nullptr) return -1;
    std::uint32_t entry = 0;
    // Closing comes before the name is checked, so the list is closed even when the name turns out
    // to be unusable.
    if (RecListClose(list, &entry) != 0 || !e.loaded() || field < 0) return -1;
    const FieldPlace place = PlaceOf(field, e.edit);
    if (place.kind != kEngineFieldList || field == kEngineNamesField) return -1;
    e.edit.lists[place.list] = entry;
    return 0;
}

RecList* EngineEditNameList() {
    EditorState& e = Editor();
    return e.loaded() ? e.names->list : nullptr;
}

void EngineEditCopyOut(std::int32_t n) {
    EditorState& e = Editor();
    if (!e.loaded() || n < 1) return;
    EngineRecord r;
    // Reading into a local record keeps the edit copy intact when the read fails.
    if (EngineRecordRead(e.records, static_cast<std::uint32_t>(n), &r)) e.edit = r;
}

void EngineEditCopyBack(std::int32_t n) {
    EditorState& e = Editor();
    if (!e.loaded() || n < 1) return;
    EngineRecordWrite(e.records, static_cast<std::uint32_t>(n), e.edit);
}

const EngineRecord& EngineEditCopy() {
    return Editor().edit;
}

// Finds the engine or adds its name, makes it the edit copy and returns its number from 1, or -1
// on failure.
std::int32_t SelectEngineByName(const char* name) {
    EditorState& e = Editor();
    if (!e.loaded() || name == nullptr || *name == '\0') return -1;
    // The name is cut to what engine_name can hold, so the key and the record's name agree.
    const std::size_t length = strnlen(name, kEngineNameSize - 1);
    std::uint32_t n = 0;
    if (!KeySetFind(e.names, name, static_cast<int>(length), 0, &n)) {
        n = KeySetAdd(e.names, name, static_cast<int>(length), nullptr);
        if (n == 0) return -1;
    }
    EngineRecord r;
    // A name just added has no record yet and starts from a blank one.
    if (!EngineRecordRead(e.records, n, &r)) r = EngineRecord{};
    e.edit = r;
    CopyText(e.edit.engine_name, kEngineNameSize, std::string(name, length).c_str());
    // The lists begin empty for a found engine too, while its other fields keep their values.
    for (std::uint32_t& list : e.edit.lists) {
        list = EngineListCreate(e.store, {});
        if (list == 0) return -1;
    }
    EngineEditCopyBack(static_cast<std::int32_t>(n));
    return static_cast<std::int32_t>(n);
}

}  // namespace search
