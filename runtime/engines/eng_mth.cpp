#include "runtime/engines/eng_mth.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "foundation/support/file_helpers.h"
#include "host/base/ascii.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/engines/engine_operands.h"
#include "runtime/engines/engine_table.h"
#include "runtime/hooks/interface_hooks.h"
#include "search/bridge/engine_editor.h"
#include "search/bridge/result_reader.h"
#include "search/bridge/status_library.h"
#include "search/bridge/worker_control.h"
#include "search/html/form_scanner.h"
#include "search/micro/micro_search.h"
#include "search/micro/vtd_creator.h"
#include "search/rescore/relevance_feedback.h"
#include "search/rescore/rescore.h"
#include "search/scoring/query_parser.h"
#include "search/spec/engine_files.h"
#include "search/spec/spc_lines.h"
#include "search/spec/user_spec.h"

namespace {

using eng::Put;
using eng::ResultAddress;
using search::UserSpec;

constexpr std::uint32_t kLastMthOperation = 65;
constexpr std::uint32_t kStatusTextBytes = 1024;
// The longest text read from a language buffer.
constexpr std::uint32_t kTextAddressMax = 1u << 16;

// A set of a loaded specification, as language code holds it.
// A set of a loaded specification, as language code holds it: which set of
// which specification, looked up at each use (an engine update replaces a
// specification's engine sets).
struct SpecSet {
    std::uint32_t spec = 0;  // the specification's handle
    int op = 0;              // the operation that gave it
};

struct SetKind {
    void* (*get)(const UserSpec*);
    bool keys;  // a key set (else a record list or table)
};

template <class T>
void* Untyped(T* p) {
    return static_cast<void*>(p);
}

// The sets of ops 1-20.
const SetKind kSetKinds[21] = {
    {nullptr, false},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetFilterDomainList(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetUserQueryStrings(s)); }, false},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetEngineGroupNames(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetEngineGroupTree(s)); }, false},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetEngineRecords(s)); }, false},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetEngineList(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetFilterDomainGroupNames(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetFilterDomainGroupTree(s)); }, false},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetFilterValues(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetExcludeList(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetWeightedTerms(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetWeightValues(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetLimitValues(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetNetworkValues(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetNetworkStrings(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetApplicationValues(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetApplicationStrings(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetUserQueryStrings(s)); }, false},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetExcludeWordsGroupNames(s)); }, true},
    {[](const UserSpec* s) { return Untyped(search::UserSpecGetExcludeWordsGroupTree(s)); }, false},
};

// A document of a result database as ops 44 and 45 hand it out.
struct MthDocument {
    std::int32_t final_score = 0;
    std::int32_t relevance = 0;  // of the last feedback (op 61)
    std::int32_t methods[5] = {};
    std::string title;
    std::string url;
};

struct Tables {
    RuntimeHandles<UserSpec*> specs{host::HandleKind::kRuntimeUserSpec};
    RuntimeHandles<SpecSet> sets{host::HandleKind::kRuntimeSpecSet};
    // The handles given for each specification's sets, by operation.
    std::map<std::uint32_t, std::map<int, std::uint32_t>> given;
    // The documents op 44 read last, document 1 first: copied out so that
    // no file stays open for a re-scoring or the next search to meet.
    std::vector<MthDocument> documents;
};

Tables& T() {
    static Tables tables;
    return tables;
}

UserSpec* SpecOf(std::int32_t handle) {
    UserSpec** spec = T().specs.Use(static_cast<std::uint32_t>(handle));
    return spec != nullptr ? *spec : nullptr;
}

// The key set a handle names now; nullptr (error 531) for a dead handle or
// a set that is no key set.
KeySet* KeySetOf(std::int32_t handle) {
    const SpecSet* set = T().sets.Use(static_cast<std::uint32_t>(handle));
    if (set == nullptr) return nullptr;
    UserSpec** spec = T().specs.Use(set->spec);
    if (spec == nullptr) return nullptr;
    const SetKind& kind = kSetKinds[set->op];
    auto* keys = kind.keys ? static_cast<KeySet*>(kind.get(*spec)) : nullptr;
    if (keys == nullptr) RtSetError(kErrBadHandle);
    return keys;
}

// Ops 1-20: one handle per set of a specification (ops 2 and 18 give the
// same one); 0 when the specification has no such set.
std::uint32_t SetHandle(std::int32_t spec_handle, int op) {
    const UserSpec* spec = SpecOf(spec_handle);
    if (op == 18) op = 2;
    if (spec == nullptr || kSetKinds[op].get(spec) == nullptr) return 0;
    const auto h = static_cast<std::uint32_t>(spec_handle);
    std::uint32_t& given = T().given[h][op];
    if (given == 0) given = T().sets.Add(SpecSet{h, op});
    return given;
}

// Frees a specification and every handle of its sets.
int FreeSpec(std::int32_t handle) {
    std::optional<UserSpec*> spec = T().specs.Release(static_cast<std::uint32_t>(handle));
    if (!spec) return -1;
    auto given = T().given.find(static_cast<std::uint32_t>(handle));
    if (given != T().given.end()) {
        for (const auto& [op, set] : given->second)
            if (set != 0) T().sets.Release(set);
        T().given.erase(given);
    }
    return search::UserSpecFree(*spec);
}

// The text at a language address: up to its NUL or its block's end. false
// (error 529) when the address names no memory.
bool TextAt(std::int32_t address, std::string* out) {
    const auto at = static_cast<std::uint32_t>(address);
    const std::uint32_t room = eng::BufferRoom(at, kTextAddressMax);
    if (room == 0) {
        RtSetError(kErrBadAddress);
        return false;
    }
    const char* p = reinterpret_cast<const char*>(Rt().arena.At(at, room));
    out->assign(p, strnlen(p, room));
    return true;
}

// The bytes a language buffer holds from address: at most size, at most its
// block's room; 0 (error 529) when it names no memory.
std::uint32_t Room(std::int32_t address, std::int32_t size) {
    if (size < 1) return 0;
    const std::uint32_t room =
        eng::BufferRoom(static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(size));
    if (room == 0) RtSetError(kErrBadAddress);
    return room;
}

char* BufferAt(std::int32_t address, std::uint32_t room) {
    return reinterpret_cast<char*>(Rt().arena.At(static_cast<std::uint32_t>(address), room));
}

// Ops 29-31: a query operation over the text of a language buffer, its
// result written back within the buffer.
void QueryOp(int op, std::int32_t buffer, std::int32_t result) {
    if (!ResultAddress(result)) return;
    if (buffer == 0) {
        Put(result, -1);
        return;
    }
    std::string text;
    if (!TextAt(buffer, &text)) return;
    const int code = op == 29   ? search::StoredQueryTerms(&text)
                     : op == 30 ? search::QueryTermsOfText(&text)
                                : search::RunQuery(&text);
    eng::PutBoundedText(static_cast<std::uint32_t>(buffer), text.c_str(), kTextAddressMax);
    Put(result, code);
}

// Op 44: the documents of the result database `name` (its ".vtd" and
// ".ifs"), each method's score the rounded mean over the specification's
// queries. Their count, or -1 (none kept) when the database cannot be read.
std::int32_t ReadDocuments(UserSpec* spec, const char* name) {
    std::vector<MthDocument>& out = T().documents;
    out.clear();
    results::ResultReader db;
    std::string error;
    if (!db.Open(name, &error)) return -1;
    const std::uint32_t queries = std::max<std::uint32_t>(results::QueryCount(spec), 1);
    std::vector<std::int32_t> row;
    for (std::uint32_t d = 1; d <= db.Documents(); ++d) {
        MthDocument doc;
        if (db.Row("finalscore", d, &row) && !row.empty()) doc.final_score = row[0];
        if (db.Row("relevance", d, &row) && !row.empty()) doc.relevance = row[0];
        for (int m = 0; m < 5; ++m)
            if (db.Row(results::kMethodArrays[m], d, &row))
                doc.methods[m] = results::MethodScore(row, queries);
        doc.title = db.Text("urltitle", d);
        doc.url = db.Url(d);
        out.push_back(std::move(doc));
    }
    return static_cast<std::int32_t>(out.size());
}

// Op 45: document n of those op 44 read into the language's variables
// (words a[0..5]: final score, methods 1-5; texts a[6], a[7]: title and
// address); the result 0, or -1 (nothing written) past them.
void DocumentOp(std::int32_t n, const std::int32_t* a, std::int32_t result) {
    for (int i = 0; i < 6; ++i)
        if (!ResultAddress(a[i])) return;
    if (!ResultAddress(result)) return;
    const std::vector<MthDocument>& docs = T().documents;
    if (n < 1 || static_cast<std::size_t>(n) > docs.size()) {
        Put(result, -1);
        return;
    }
    const MthDocument& doc = docs[static_cast<std::size_t>(n) - 1];
    if (!eng::PutBoundedText(static_cast<std::uint32_t>(a[6]), doc.title.c_str(),
                             kTextAddressMax) ||
        !eng::PutBoundedText(static_cast<std::uint32_t>(a[7]), doc.url.c_str(), kTextAddressMax))
        return;
    Put(a[0], doc.final_score);
    for (int m = 0; m < 5; ++m)
        Put(a[1 + m], doc.methods[m]);
    Put(result, 0);
}

// Op 50: a field of the edit copy into the language's variables.
void GetFieldOp(std::int32_t array, std::int32_t integer, std::int32_t buffer, const char* name) {
    std::string text;
    std::int32_t value = 0;
    const int kind = search::GetEngineField(name, &text, &value, nullptr);
    if (kind == search::kEngineFieldText) {
        eng::PutBoundedText(static_cast<std::uint32_t>(buffer), text.c_str(), kTextAddressMax);
    } else if (kind == search::kEngineFieldInteger) {
        if (ResultAddress(integer)) Put(integer, value);
    } else if (kind == search::kEngineFieldList) {
        if (ascii::EqualNoCase(name, "engine")) {
            InterfaceCalls.LsrcCopyToArray(search::EngineEditNameList(), array, 0);
            return;
        }
        RecList* list = search::EngineEditOpenList(name);
        if (list == nullptr) return;
        InterfaceCalls.LsrcCopyToArray(list, array, 0);
        search::EngineEditCloseList(name, list);
    }
}

// Op 51: a field of the edit copy from the language's variables; a list
// field is filled in place from the array.
void SetFieldOp(std::int32_t array, std::int32_t integer, std::int32_t text_address,
                const char* name) {
    const int kind = search::GetEngineField(name, nullptr, nullptr, nullptr);
    if (kind == search::kEngineFieldText) {
        std::string text;
        if (TextAt(text_address, &text)) search::SetEngineField(name, text.c_str(), 0, nullptr);
    } else if (kind == search::kEngineFieldInteger) {
        search::SetEngineField(name, nullptr, integer, nullptr);
    } else if (kind == search::kEngineFieldList) {
        RecList* list = search::EngineEditOpenList(name);
        if (list == nullptr) return;
        InterfaceCalls.RecordListFillFromArray(&list, nullptr, array, 0);
        search::EngineEditCloseList(name, list);
    }
}

// The document numbers of a text ("3 7, 12") written as the marks of the
// database's "reldocnums": -3 for a text that is not numbers, else as
// MarkRelevantDocuments.
std::int32_t MarkDocuments(const char* numbers, const char* vtd) {
    std::vector<std::int32_t> marks;
    for (const char* p = numbers; *p != '\0';) {
        if (*p == ' ' || *p == ',') {
            ++p;
            continue;
        }
        std::int64_t n = 0;
        const char* start = p;
        for (; *p >= '0' && *p <= '9'; ++p)
            if ((n = n * 10 + (*p - '0')) > INT32_MAX) return -3;
        if (p == start || n < 1) return -3;
        marks.push_back(static_cast<std::int32_t>(n));
    }
    return search::MarkRelevantDocuments(vtd, marks);
}

// Op 57: a set's records (a key set's keys) into the first array, their
// value texts into the second (0: none).
std::int32_t SpecSetToArrayOp(std::int32_t names, std::int32_t values, std::int32_t set) {
    bool keys = false;
    RecList* records = EngMthSetRecords(static_cast<std::uint32_t>(set), &keys);
    if (records == nullptr) {
        RtSetError(kErrBadHandle);
        return -1;
    }
    return InterfaceCalls.LsrcCopyToArray(records, names, values);
}

// The elements of two arrays as text pairs: the first array's element and
// the second's (cut at its NUL). false when they cannot be read.
bool ArrayPairs(std::int32_t first, std::int32_t second,
                std::vector<std::pair<std::string, std::string>>* out) {
    RecList* read = RecListCreateInMemory(0);
    if (read == nullptr) return false;
    bool ok = InterfaceCalls.RecordListFillFromArray(&read, nullptr, first, second) == 0;
    for (std::uint32_t i = 1; ok && i <= RecListCount(read); ++i) {
        int length = 0;
        std::uint8_t* start = nullptr;
        const std::uint8_t* data = RecListAt(read, i, &length, &start, 0);
        if (data == nullptr) {
            ok = false;
            break;
        }
        const char* pre = reinterpret_cast<const char*>(start);
        out->emplace_back(
            std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)),
            std::string(pre, strnlen(pre, static_cast<std::size_t>(read->prefix))));
    }
    RecListFreeInMemory(read);
    return ok;
}

// Op 62: the set's keys made exactly the non-blank names, each with the
// value at its place in the second array (0: none). A key no longer named is
// marked deleted in place and one named again is restored there, so the
// record numbers a group tree holds stay good. Every pair is checked before
// anything changes.
std::int32_t ArrayToSpecSetOp(std::int32_t names, std::int32_t values, std::int32_t set) {
    KeySet* keys = KeySetOf(set);
    if (keys == nullptr) return -1;
    const int area = search::SpecValueArea(keys);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!ArrayPairs(names, values, &pairs)) return -1;
    std::erase_if(
        pairs, [](const auto& p) { return p.first.find_first_not_of(' ') == std::string::npos; });
    for (const auto& [name, value] : pairs)
        if (name[0] == '*' || (!value.empty() && static_cast<int>(value.size()) >= area - 1) ||
            !search::SpecKeyFits(keys, name, value.c_str()))
            return search::kSpecTextUnwritable;
    std::map<std::string, bool> wanted;
    for (const auto& [name, value] : pairs)
        wanted[name] = true;
    for (std::uint32_t n = 1; n <= KeySetCount(keys); ++n) {
        const std::string key = KeySetKeyText(keys, n);
        if (key.empty() || key[0] == '*' || wanted.count(key) != 0) continue;
        int length = 0;
        std::uint8_t* data = RecListAt(keys->list, n, &length, nullptr, 1);
        if (data == nullptr || length < 1) return -1;
        data[0] = '*';
    }
    for (const auto& [name, value] : pairs) {
        const int length = static_cast<int>(name.size());
        std::uint32_t n = 0;
        if (KeySetFind(keys, name.data(), length, 0, &n) != nullptr) {
            int stored = 0;
            std::uint8_t* data = RecListAt(keys->list, n, &stored, nullptr, 1);
            if (data == nullptr || stored != length) return -1;
            std::memcpy(data, name.data(), name.size());
        }
        if (search::SpecAddKey(keys, name.c_str(), value.c_str()) == 0) return -1;
    }
    return 0;
}

// The group trees of ops 4, 8 and 20.
bool IsGroupTree(int op) {
    return op == 4 || op == 8 || op == 20;
}

// The group tree a handle names now; nullptr (error 531) for a dead handle
// or a set that is no group tree.
RecList* GroupTreeOf(std::int32_t handle) {
    const SpecSet* set = T().sets.Use(static_cast<std::uint32_t>(handle));
    if (set == nullptr) return nullptr;
    UserSpec** spec = T().specs.Use(set->spec);
    if (spec == nullptr) return nullptr;
    auto* tree =
        IsGroupTree(set->op) ? static_cast<RecList*>(kSetKinds[set->op].get(*spec)) : nullptr;
    if (tree == nullptr) RtSetError(kErrBadHandle);
    return tree;
}

// The elements of a one-dimensional text array variable and the characters
// each holds; false for any other symbol.
bool TextArrayShape(std::int32_t symbol, std::int32_t* elements, std::int32_t* width) {
    if (symbol <= 0) return false;
    const auto s = static_cast<std::uint32_t>(symbol);
    const int error = Rt().error;
    const std::int32_t dims = VarDims(s);
    const std::int32_t type = VarTypeCode(s);
    const std::int32_t dim = VarDimension(s, 0);
    if (Rt().error != error || dims != 1 || type <= 0 || dim == 0) return false;
    const std::int64_t n = DimensionElements(dim);
    if (Rt().error != error || n <= 0 || n > INT32_MAX) return false;
    *elements = static_cast<std::int32_t>(n);
    *width = type;
    return true;
}

using GroupPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a group tree in tree order: (group, member) per member, a
// group without members as (group, ""). Members marked deleted are left
// out, as the file leaves them out. false for a damaged tree.
bool ReadGroupPairs(RecList* tree, GroupPairs* out) {
    KeySet* names = TreeGetSet(tree, 2);
    KeySet* members = TreeGetSet(tree, 3);
    if (names == nullptr || members == nullptr) return false;
    TreeNodes groups(tree);
    for (TreeNode group; groups.Next(&group);) {
        if (group.kind != kTreeNode) continue;
        const std::string name = KeySetKeyText(names, group.number);
        if (name.empty()) return false;
        const std::size_t first = out->size();
        TreeNodes entries(group.children);
        for (TreeNode member; entries.Next(&member);) {
            if (member.kind != kTreeLeaf) continue;
            std::string text = KeySetKeyText(members, member.number);
            if (!text.empty() && text[0] != '*') out->emplace_back(name, std::move(text));
        }
        if (entries.Damaged()) return false;
        if (out->size() == first) out->emplace_back(name, std::string());
    }
    return !groups.Damaged();
}

// Texts into the elements of a text array from the first; the elements
// after them made blank.
bool PutTexts(const std::vector<const std::string*>& texts, std::int32_t array,
              std::int32_t elements) {
    RecList* list = RecListCreateInMemory(0);
    if (list == nullptr) return false;
    bool ok = true;
    for (std::int32_t i = 0; ok && i < elements; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        const std::string* text = at < texts.size() ? texts[at] : nullptr;
        ok = RecListAppend(list, text != nullptr ? text->data() : "",
                           text != nullptr ? static_cast<int>(text->size()) : 0, nullptr) == 0;
    }
    ok = ok && InterfaceCalls.LsrcCopyToArray(list, array, 0) == 0;
    RecListFreeInMemory(list);
    return ok;
}

// Op 63: a group tree into two text arrays, a (group, member) pair per
// element; the elements after the pairs blank. The pair count; -1 for a
// dead handle, a damaged tree or an array that is no text array; -2 when
// they do not all fit (more pairs than elements, or a name longer than its
// element): the arrays then hold the pairs before the first that did not.
std::int32_t GroupTreeToArraysOp(std::int32_t groups, std::int32_t members, std::int32_t tree) {
    RecList* list = GroupTreeOf(tree);
    if (list == nullptr) return -1;
    std::int32_t group_elements = 0, group_width = 0, member_elements = 0, member_width = 0;
    if (!TextArrayShape(groups, &group_elements, &group_width) ||
        !TextArrayShape(members, &member_elements, &member_width))
        return -1;
    GroupPairs pairs;
    if (!ReadGroupPairs(list, &pairs)) return -1;
    std::vector<const std::string*> group_texts, member_texts;
    const auto room = static_cast<std::size_t>(std::min(group_elements, member_elements));
    for (const auto& [group, member] : pairs) {
        if (group_texts.size() == room || group.size() > static_cast<std::size_t>(group_width) ||
            member.size() > static_cast<std::size_t>(member_width))
            break;
        group_texts.push_back(&group);
        member_texts.push_back(&member);
    }
    if (!PutTexts(group_texts, groups, group_elements) ||
        !PutTexts(member_texts, members, member_elements))
        return -1;
    return group_texts.size() == pairs.size() ? static_cast<std::int32_t>(pairs.size()) : -2;
}

// Whether a group name can stand in a group body and read back the same: a
// line "name=" that the file holds, no '/' (the tree's path separator), not
// beginning with '*' (a deleted entry).
bool GroupNameFits(const std::string& name) {
    return !name.empty() && name[0] != '*' && name.find('/') == std::string::npos &&
           search::SpecTextFits(name + "=");
}

// Op 64: the group tree made exactly the (group, member) pairs of the two
// arrays' elements: a blank group leaves its element unused, a blank member
// makes the group without one. Every member must be a name of the tree's
// member set that is not deleted (else -2), every name one the file can
// hold (else 1532); either way nothing changes. -1 for a dead handle, an
// array that is no text array, or a store that fails as the tree is
// written (the tree may then be part written). Groups and members go
// to their case-blind alphabetical places, as the file's reader puts them.
std::int32_t ArraysToGroupTreeOp(std::int32_t groups, std::int32_t members, std::int32_t tree) {
    RecList* list = GroupTreeOf(tree);
    if (list == nullptr) return -1;
    KeySet* names = TreeGetSet(list, 2);
    KeySet* member_set = TreeGetSet(list, 3);
    if (names == nullptr || member_set == nullptr) return -1;
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!ArrayPairs(groups, members, &pairs)) return -1;
    std::map<std::string, std::set<std::string>> wanted;
    for (const auto& [group, member] : pairs) {
        if (group.find_first_not_of(' ') == std::string::npos) continue;
        std::set<std::string>& entries = wanted[group];
        if (member.find_first_not_of(' ') != std::string::npos) entries.insert(member);
    }
    for (const auto& [group, entries] : wanted) {
        if (!GroupNameFits(group) || !search::SpecKeyFits(names, group, nullptr))
            return search::kSpecTextUnwritable;
        for (const std::string& member : entries) {
            if (member[0] == '*' ||
                KeySetFind(member_set, member.data(), static_cast<int>(member.size()), 0,
                           nullptr) == nullptr)
                return -2;
            // A member line reading "END" would end its group.
            if (!search::SpecMemberFits(member)) return search::kSpecTextUnwritable;
        }
    }
    // The names join their set first: one the set cannot take is refused
    // before the tree changes (a name left unused there is never written).
    for (const auto& [group, entries] : wanted)
        if (search::SpecAddKey(names, group.c_str(), nullptr) == 0)
            return search::kSpecTextUnwritable;
    std::vector<std::string> old;
    TreeNodes nodes(list);
    for (TreeNode node; nodes.Next(&node);)
        if (node.kind == kTreeNode) old.push_back(KeySetKeyText(names, node.number));
    if (nodes.Damaged()) return -1;
    for (const std::string& name : old)
        if (TreeRemove(list, nullptr, name.c_str(), kTreeNode) != 0) return -1;
    for (const auto& [group, entries] : wanted) {
        if (TreeAdd(list, nullptr, group.c_str(), kTreeNode, -1) != 0) return -1;
        for (const std::string& member : entries)
            if (TreeAdd(list, group.c_str(), member.c_str(), kTreeLeaf, -1) != 0) return -1;
    }
    return 0;
}

// Op 65: an empty result database of the worker's sizes at `path` (its
// ".vtd"), for a search to write: 0 made; 1 when a file is there already,
// which a search reuses as it is; -1 when none could be made.
std::int32_t NewResultDatabaseOp(const char* path) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
        return ec ? -1 : 1;
    return search::VtdCreate(path, search::VtdSizes{}) == 0 ? 0 : -1;
}

// Op 58: the query strings made again from the array's non-empty elements.
std::int32_t SetQueriesOp(std::int32_t queries, std::int32_t spec_handle) {
    UserSpec* spec = SpecOf(spec_handle);
    if (spec == nullptr) return -1;
    return InterfaceCalls.RecordListFillFromArray(&spec->user_query_strings, nullptr, queries, 0);
}

}  // namespace

std::uint32_t EngMth(std::uint32_t operation, std::uint32_t sp) {
    if (operation > kLastMthOperation) return sp;
    OperandReader r(sp);
    std::int32_t a[8] = {};
    StringOperand s1;
    StringOperand s2;
    const int op = static_cast<int>(operation);
    switch (op) {
        case 0:
            r.String(&s1);
            r.Word(&a[0]);
            if (r.ok() && ResultAddress(a[0])) {
                UserSpec* spec = search::LoadUserSpecifications(s1.text);
                std::uint32_t h = 0;
                if (spec != nullptr && (h = T().specs.Add(spec)) == 0) search::UserSpecFree(spec);
                if (h != 0) T().given[h];  // known from now on, for EngMthFreeAll
                Put(a[0], static_cast<std::int32_t>(h));
            }
            break;
        case 21:
            r.String(&s1);
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[1]))
                if (KeySet* set = KeySetOf(a[0])) Put(a[1], search::GetSpecValue(set, s1.text));
            break;
        case 22:
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.String(&s1);
            r.Word(&a[2]);
            r.Word(&a[3]);
            if (r.ok() && ResultAddress(a[3]))
                if (KeySet* set = KeySetOf(a[2]))
                    if (const std::uint32_t room = Room(a[1], a[0]))
                        Put(a[3], search::GetSpecString(set, s1.text, BufferAt(a[1], room),
                                                        static_cast<int>(room)));
            break;
        case 23:
            r.Word(&a[0]);
            r.String(&s1);
            r.Word(&a[1]);
            r.Word(&a[2]);
            if (r.ok() && ResultAddress(a[2]))
                if (KeySet* set = KeySetOf(a[1]))
                    Put(a[2], search::SetSpecValue(set, s1.text, a[0]));
            break;
        case 24:
        case 59:
            r.String(&s1);
            r.String(&s2);
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[1]))
                if (KeySet* set = KeySetOf(a[0]))
                    Put(a[1], op == 24 ? search::SetSpecString(set, s2.text, s1.text)
                              : search::SpecAddKey(set, s2.text, s1.text) != 0 ? 0
                                                                               : -1);
            break;
        case 25:
            r.Word(&a[0]);
            r.String(&s1);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[1]))
                if (UserSpec* spec = SpecOf(a[0]))
                    Put(a[1], search::SaveUserSpecifications(s1.text, spec));
            break;
        case 26:
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[1]) && SpecOf(a[0]) != nullptr) Put(a[1], FreeSpec(a[0]));
            break;
        case 27:
            r.String(&s1);
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[1]))
                if (const std::uint32_t room =
                        Room(a[0], static_cast<std::int32_t>(kTextAddressMax)))
                    Put(a[1], ReplaceFileExt(BufferAt(a[0], room), room, s1.text));
            break;
        case 28:
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.String(&s1);
            r.String(&s2);
            r.Word(&a[2]);
            if (r.ok() && ResultAddress(a[2])) {
                const std::uint32_t room = a[0] < 1 ? 0 : Room(a[1], a[0]);
                Put(a[2], room == 0 ? 1
                                    : InterfaceCalls.HtmlGetPlainText(s2.text, s1.text,
                                                                      BufferAt(a[1], room),
                                                                      static_cast<int>(room)));
            }
            break;
        case 29:
        case 30:
        case 31:
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok()) QueryOp(op, a[0], a[1]);
            break;
        case 32:
        case 33:
            r.String(&s1);
            r.String(&s2);
            r.Word(&a[0]);
            if (r.ok() && ResultAddress(a[0]))
                Put(a[0], op == 32 ? search::RerunMicroSearch(s2.text, s1.text)
                                   : search::CopyResultDatabase(s2.text, s1.text));
            break;
        case 34:
        case 35:
        case 37:
            r.Word(&a[0]);
            if (r.ok() && ResultAddress(a[0]))
                Put(a[0], op == 34   ? search::RunRelevanceFeedback()
                          : op == 35 ? search::RescoreResultDatabase()
                                     : static_cast<std::int32_t>(LoadStatusLibrary()));
            break;
        case 36:
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.String(&s1);
            r.Word(&a[2]);
            if (r.ok() && ResultAddress(a[2]))
                if (UserSpec* spec = SpecOf(a[1]))
                    Put(a[2], search::UpdateEngineDefinitions(s1.text, spec, a[0]));
            break;
        case 38:
            UnloadStatusLibrary();
            break;
        case 39:
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.Word(&a[2]);
            r.Word(&a[3]);
            if (r.ok() && ResultAddress(a[3]))
                if (const std::uint32_t room =
                        Room(a[1], static_cast<std::int32_t>(kStatusTextBytes))) {
                    char text[kStatusTextBytes] = {};
                    const LONG n = CallStatusGet(a[2], text, a[0]);
                    text[kStatusTextBytes - 1] = '\0';
                    eng::PutBoundedText(static_cast<std::uint32_t>(a[1]), text, room);
                    Put(a[3], n);
                }
            break;
        case 40: {
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.Word(&a[2]);
            std::string text;
            if (r.ok() && ResultAddress(a[2]) && TextAt(a[1], &text))
                Put(a[2], CallStatusSave(text.c_str(), a[0]));
            break;
        }
        case 41:
            r.Word(&a[0]);
            r.String(&s1);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[1]))
                Put(a[1], static_cast<std::int32_t>(
                              search::StartWorker(s1.text, static_cast<HWND>(a[0]))));
            break;
        case 42:
            r.String(&s1);
            r.Word(&a[0]);
            if (r.ok() && ResultAddress(a[0])) Put(a[0], search::OpenUrlInBrowser(s1.text));
            break;
        case 43:
            r.Word(&a[0]);
            if (r.ok()) search::TerminateWorker(static_cast<HANDLE>(a[0]));
            break;
        case 44:
            r.Word(&a[0]);
            r.String(&s1);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[1]))
                if (UserSpec* spec = SpecOf(a[0])) Put(a[1], ReadDocuments(spec, s1.text));
            break;
        case 45: {
            std::int32_t n = 0;
            std::int32_t result = 0;
            r.Word(&n);
            for (int i = 0; i < 8; ++i)
                r.Word(&a[i]);
            r.Word(&result);
            if (r.ok()) DocumentOp(n, a, result);
            break;
        }
        case 46:
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[1]))
                Put(a[1], search::IsWorkerRunning(static_cast<HANDLE>(a[0])));
            break;
        case 47:
            r.String(&s1);
            if (r.ok()) search::LoadEngineFile(s1.text);
            break;
        case 48:
            search::SaveEngineFile();
            break;
        case 49:
            search::FreeEngineEditSets();
            break;
        case 50:
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.Word(&a[2]);
            r.String(&s1);
            if (r.ok()) GetFieldOp(a[0], a[1], a[2], s1.text);
            break;
        case 51:
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.Word(&a[2]);
            r.String(&s1);
            if (r.ok()) SetFieldOp(a[0], a[1], a[2], s1.text);
            break;
        case 52:
        case 53:
            r.Word(&a[0]);
            if (r.ok()) (op == 52 ? search::EngineEditCopyOut : search::EngineEditCopyBack)(a[0]);
            break;
        case 54:
        case 55:
            r.Word(&a[0]);
            r.String(&s1);
            if (r.ok() && ResultAddress(a[0]))
                Put(a[0], op == 54 ? search::SelectEngineByName(s1.text)
                                   : search::ScanPageForms(s1.text));
            break;
        case 57:
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.Word(&a[2]);
            r.Word(&a[3]);
            if (r.ok() && ResultAddress(a[3])) Put(a[3], SpecSetToArrayOp(a[0], a[1], a[2]));
            break;
        case 58:
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.Word(&a[2]);
            if (r.ok() && ResultAddress(a[2])) Put(a[2], SetQueriesOp(a[0], a[1]));
            break;
        case 62:
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.Word(&a[2]);
            r.Word(&a[3]);
            if (r.ok() && ResultAddress(a[3])) Put(a[3], ArrayToSpecSetOp(a[0], a[1], a[2]));
            break;
        case 63:
        case 64:
            r.Word(&a[0]);
            r.Word(&a[1]);
            r.Word(&a[2]);
            r.Word(&a[3]);
            if (r.ok() && ResultAddress(a[3]))
                Put(a[3], op == 63 ? GroupTreeToArraysOp(a[0], a[1], a[2])
                                   : ArraysToGroupTreeOp(a[0], a[1], a[2]));
            break;
        case 65:
            r.String(&s1);
            r.Word(&a[0]);
            if (r.ok() && ResultAddress(a[0])) Put(a[0], NewResultDatabaseOp(s1.text));
            break;
        case 56:
            r.String(&s1);
            r.String(&s2);
            for (int i = 0; i < 6; ++i)
                r.Word(&a[i]);
            break;
        case 60:
            r.String(&s1);
            r.String(&s2);
            r.Word(&a[0]);
            if (r.ok() && ResultAddress(a[0])) Put(a[0], MarkDocuments(s1.text, s2.text));
            break;
        case 61:
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[1])) {
                const std::vector<MthDocument>& docs = T().documents;
                Put(a[1], a[0] >= 1 && static_cast<std::size_t>(a[0]) <= docs.size()
                              ? docs[static_cast<std::size_t>(a[0]) - 1].relevance
                              : -1);
            }
            break;
        default:  // 1 to 20
            r.Word(&a[0]);
            r.Word(&a[1]);
            if (r.ok() && ResultAddress(a[1]) && SpecOf(a[0]) != nullptr)
                Put(a[1], static_cast<std::int32_t>(SetHandle(a[0], op)));
            break;
    }
    return r.position();
}

void InstallEngMth() {
    InstallEngine(kEngMth, EngMth);
}

void EngMthFreeAll() {
    T().documents.clear();
    std::vector<std::uint32_t> specs;
    for (const auto& [spec, sets] : T().given)
        specs.push_back(spec);
    for (std::uint32_t spec : specs)
        FreeSpec(static_cast<std::int32_t>(spec));
}

RecList* EngMthSetRecords(std::uint32_t handle, bool* key_set) {
    constexpr int kEngineRecordsOp = 5;  // a record table, not a list
    const SpecSet* set = T().sets.Find(handle);
    UserSpec** spec = set != nullptr ? T().specs.Find(set->spec) : nullptr;
    if (spec == nullptr || set->op == kEngineRecordsOp) return nullptr;
    const SetKind& kind = kSetKinds[set->op];
    void* p = kind.get(*spec);
    if (p == nullptr) return nullptr;
    if (key_set != nullptr) *key_set = kind.keys;
    return kind.keys ? static_cast<KeySet*>(p)->list : static_cast<RecList*>(p);
}
