#include "search/spec/spc_file.h"

#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "host/byte_order.h"
#include "search/spec/user_spec.h"

namespace search {

namespace {

// A body line that would read back as the end of the body (or as another
// line) cannot be written.
bool PutBodyLine(std::FILE* file, const std::string& text) {
    return !IsSpecEndLine(text) && SpecWriteLine(file, text);
}

// One record of a tree list: its kind (signed 16-bit prefix word) and data
// word.
bool TreeRecord(RecList* list, std::uint32_t n, int* kind, std::uint32_t* word) {
    if (n < 1 || n > list->count) return false;
    RecListGoto(list, n);
    if (list->position != n) return false;
    int len = 0;
    std::uint8_t* start = nullptr;
    const std::uint8_t* data = RecListGet(list, &len, &start, 0);
    if (!data || !start || len < 4) return false;
    *kind = le::GetS16(start);
    *word = le::Get32(data);
    return true;
}

std::string KeyText(KeySet* set, std::uint32_t n) {
    int len = 0;
    const std::uint8_t* p = KeySetGet(set, n, &len);
    if (!p || len <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
}

// Whether a top-level node of that name is in the tree already.
bool HasGroup(RecList* tree, KeySet* names, const std::string& name) {
    RecList* holder = nullptr;
    std::uint32_t at = 0, number = 0;
    return TreeResolvePath(tree, name.c_str(), names, &holder, &at, &number) == 0 && at != 0;
}

}  // namespace

int SpecReadLine(std::FILE* file, std::string* line) {
    line->clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\0') {
            // Keep reading to the line end so that the next call starts on a
            // line boundary, but report the damage.
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
            return -1;
        }
        line->push_back(static_cast<char>(c));
        if (line->size() > static_cast<std::size_t>(kSpecLineMax) + 1) {
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
            return -1;
        }
    }
    if (!any) return 0;
    // Files made on Windows end lines with CR LF; a CR that some copy doubled
    // goes too, so that no text read keeps a CR it could not write back.
    while (!line->empty() && line->back() == '\r')
        line->pop_back();
    if (line->size() > static_cast<std::size_t>(kSpecLineMax)) return -1;
    return 1;
}

bool SpecWriteLine(std::FILE* file, const std::string& text) {
    if (text.size() > static_cast<std::size_t>(kSpecLineMax)) return false;
    // A line end inside the text would split it into lines of their own, a
    // CR at its end would be read as part of the line end (a symbol list
    // "*\r,x" cut after its seventh symbol ends so), a NUL makes the line
    // unreadable.
    if (text.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) return false;
    if (!text.empty() && text.back() == '\r') return false;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size())
        return false;
    return std::fputc('\n', file) != EOF;
}

bool IsSpecEndLine(const std::string& line) {
    if (line.compare(0, 3, "END") != 0) return false;
    for (std::size_t i = 3; i < line.size(); ++i)
        if (line[i] != ' ' && line[i] != '\t') return false;
    return true;
}

int SeekSpecSection(std::FILE* file, const char* header) {
    if (!file || !header || !*header) return 0;
    // A line that is the header wins over an entry that merely contains it
    // (a query may well name a section); any line holding it comes next.
    const std::string wanted = header;
    long holding = -1;
    std::rewind(file);
    std::string line;
    for (;;) {
        const int r = SpecReadLine(file, &line);
        if (r == 0) break;
        if (r < 0) continue;  // an over-long line holds no header we wrote
        const std::size_t at = line.find(wanted);
        if (at == std::string::npos) continue;
        std::size_t first = line.find_first_not_of(" \t");
        std::size_t last = line.find_last_not_of(" \t");
        if (first == at && last == at + wanted.size() - 1) return 1;
        if (holding < 0) holding = std::ftell(file);
    }
    if (holding < 0 || std::fseek(file, holding, SEEK_SET) != 0) return 0;
    return 1;
}

int ReadListSection(std::FILE* file, RecList* list) {
    if (!file || !list) return -1;
    std::string line;
    for (;;) {
        const int r = SpecReadLine(file, &line);
        if (r <= 0) return -1;  // damaged, or the file ends inside the body
        if (IsSpecEndLine(line)) return 0;
        if (line.empty()) return -1;
        if (list->count > 0) RecListGoto(list, list->count);
        if (RecListInsert(list, line.data(), static_cast<int>(line.size()), nullptr) != 0)
            return -1;
    }
}

int WriteListSection(std::FILE* file, const char* header, RecList* list) {
    if (!file || !header || !list) return -1;
    if (!SpecWriteLine(file, header)) return -1;
    for (std::uint32_t n = 1; n <= list->count; ++n) {
        RecListGoto(list, n);
        if (list->position != n) return -1;
        int len = 0;
        const std::uint8_t* data = RecListGet(list, &len, nullptr, 0);
        if (!data) return -1;
        std::string entry(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
        // Stored entries may carry the NUL the application gave them.
        const std::size_t nul = entry.find('\0');
        if (nul != std::string::npos) entry.resize(nul);
        if (entry.empty()) continue;
        if (!PutBodyLine(file, entry)) return -1;
    }
    if (!SpecWriteLine(file, "END") || !SpecWriteLine(file, "")) return -1;
    return 0;
}

int ReadKeyValueSection(std::FILE* file, KeySet* set) {
    if (!file || !set) return -1;
    std::string line;
    for (;;) {
        const int r = SpecReadLine(file, &line);
        if (r <= 0) return -1;
        if (IsSpecEndLine(line)) return 0;
        if (line.empty()) return -1;
        const std::size_t bar = line.find('|');
        std::string key = line.substr(0, bar);
        std::string value = bar == std::string::npos ? std::string() : line.substr(bar + 1);
        if (key.empty()) return -1;
        // Without a value area the key is written alone: one that would
        // then read as the end of the body cannot be kept.
        if (SpecValueArea(set) == 0 && IsSpecEndLine(key)) return -1;
        // A line without '|' names the key only: a value read before stays.
        if (SpecAddKey(set, key.c_str(), bar == std::string::npos ? nullptr : value.c_str()) == 0)
            return -1;
    }
}

int WriteKeyValueSection(std::FILE* file, const char* header, KeySet* set) {
    if (!file || !header || !set) return -1;
    if (!SpecWriteLine(file, header)) return -1;
    const int area = SpecValueArea(set);
    const std::uint32_t count = set->list ? set->list->count : 0;
    for (std::uint32_t n = 1; n <= count; ++n) {
        std::string key = KeyText(set, n);
        if (key.empty() || key[0] == '*') continue;
        std::string line = key;
        if (area > 0) {
            // The first '|' splits key from value when the section is read;
            // the engine query URLs are written for the reader's eyes only.
            if (key.find('|') != std::string::npos && std::strcmp(header, "[Query Strings]") != 0)
                return -1;
            std::uint8_t* rec =
                KeySetFind(set, key.data(), static_cast<int>(key.size()), 0, nullptr);
            if (!rec) return -1;
            std::string value(
                reinterpret_cast<const char*>(rec),
                strnlen(reinterpret_cast<const char*>(rec), static_cast<std::size_t>(area)));
            line += "|";
            line += value.empty() ? "0" : value;
        }
        if (!PutBodyLine(file, line)) return -1;
    }
    if (!SpecWriteLine(file, "END") || !SpecWriteLine(file, "")) return -1;
    return 0;
}

int ReadGroupSection(std::FILE* file, RecList* tree, KeySet* names, KeySet* members) {
    if (!file || !tree || !names || !members) return -1;
    // The sets take names in file order (a member's record number is, for the
    // Engine List, its engine number); the tree takes them once the body is
    // read, last first: it puts a name before one equal to it but for case,
    // so going backwards keeps such names in the order they were read, and a
    // written body reads back the same.
    struct Group {
        std::string name;
        std::vector<std::string> members;
    };
    std::vector<Group> groups;
    std::string line;
    for (;;) {
        int r = SpecReadLine(file, &line);
        if (r <= 0) return -1;
        if (IsSpecEndLine(line)) break;
        if (line.size() < 2 || line.back() != '=') return -1;
        line.pop_back();
        // A '/' would make the group's path walk deeper than the top level.
        if (line.find('/') != std::string::npos) return -1;
        if (SpecAddKey(names, line.c_str(), nullptr) == 0) return 1;
        Group& group = groups.emplace_back();
        group.name = line;
        std::set<std::string> seen;
        for (;;) {
            r = SpecReadLine(file, &line);
            if (r <= 0) return -1;
            if (IsSpecEndLine(line)) break;
            if (line.empty()) return -1;
            // Members with a value are written "key|value": a '|' in one
            // could never be saved again.
            if (SpecValueArea(members) > 0 && line.find('|') != std::string::npos) return -1;
            if (SpecAddKey(members, line.c_str(), nullptr) == 0) return 1;
            if (seen.insert(line).second) group.members.push_back(line);
        }
    }
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
        // A group read before (an earlier block of the same name) is refused
        // by the tree: only then is it looked for.
        if (TreeAdd(tree, nullptr, g->name.c_str(), kTreeNode, -1) != 0 &&
            !HasGroup(tree, names, g->name))
            return -1;
        // A member listed under this group by another block of the same
        // name is refused: it is in place already.
        for (auto m = g->members.rbegin(); m != g->members.rend(); ++m)
            TreeAdd(tree, g->name.c_str(), m->c_str(), kTreeLeaf, -1);
    }
    return 0;
}

int WriteGroupSection(std::FILE* file, const char* header, RecList* tree, KeySet* names,
                      KeySet* members) {
    if (!file || !header || !tree || !names || !members) return -1;
    if (!SpecWriteLine(file, header)) return -1;
    int kind = 0;
    std::uint32_t word = 0;
    for (std::uint32_t n = 4; n <= tree->count; ++n) {
        if (!TreeRecord(tree, n, &kind, &word)) return -1;
        if (kind != kTreeNode) continue;
        const std::string group = KeyText(names, word);
        if (group.empty()) return -1;
        if (!SpecWriteLine(file, group + "=")) return -1;
        int link_kind = 0;
        std::uint32_t handle = 0;
        RecList* child = nullptr;
        if (TreeRecord(tree, n + 1, &link_kind, &handle) && link_kind == -1)
            child = TreeListFromHandle(handle);
        if (child) {
            for (std::uint32_t m = 2; m <= child->count; ++m) {
                int k = 0;
                std::uint32_t w = 0;
                if (!TreeRecord(child, m, &k, &w)) return -1;
                if (k == kTreeNode) {
                    ++m;  // nested groups are not part of the file's form
                    continue;
                }
                if (k != kTreeLeaf) continue;
                const std::string member = KeyText(members, w);
                if (member.empty() || member[0] == '*') continue;
                if (!PutBodyLine(file, member)) return -1;
            }
        }
        if (!SpecWriteLine(file, "END")) return -1;
        ++n;  // the link record
    }
    if (!SpecWriteLine(file, "END") || !SpecWriteLine(file, "")) return -1;
    return 0;
}

}  // namespace search
