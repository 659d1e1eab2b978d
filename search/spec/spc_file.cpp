#include "search/spec/spc_file.h"

#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "foundation/log/logging.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "search/spec/spec_sets.h"

namespace search {

namespace {

thread_local SpecFileError t_error;

// The fault in words when its finder gives none.
const char* FaultText(SpecFault fault) {
    switch (fault) {
        case SpecFault::kNone:
            return "";
        case SpecFault::kCannotOpen:
            return "the file cannot be opened";
        case SpecFault::kCannotWrite:
            return "the file cannot be written";
        case SpecFault::kLineTooLong:
            return "a line over 1023 characters";
        case SpecFault::kNulByte:
            return "a NUL byte (binary data)";
        case SpecFault::kCarriageReturn:
            return "a carriage return inside a line";
        case SpecFault::kSectionMissing:
            return "the section is missing";
        case SpecFault::kNoEnd:
            return "the file ends before the END line of the body";
        case SpecFault::kEmptyLine:
            return "an empty line inside the body";
        case SpecFault::kBadLine:
            return "a line the body cannot take";
        case SpecFault::kUnwritable:
            return "a text the file could not hold when written back";
        case SpecFault::kNotKept:
            return "an entry the specification could not keep";
    }
    return "";
}

// The forms of the sections a walk over the file passes over.
enum class Body { kList, kKeyValue, kGroup };

struct SectionForm {
    const char* header;
    Body body;
};

constexpr SectionForm kSections[] = {
    {"[User Query Strings]", Body::kList},
    {"[Query Strings]", Body::kKeyValue},
    {"[Engine List]", Body::kKeyValue},
    {"[Engine Groups]", Body::kGroup},
    {"[Filter Domain List]", Body::kKeyValue},
    {"[Filter Domain Group List]", Body::kGroup},
    {"[Weighted Terms]", Body::kKeyValue},
    {"[Exclude List]", Body::kKeyValue},
    {"[Exclude Words Group]", Body::kGroup},
    {"[Weight Values]", Body::kKeyValue},
    {"[Limit Values]", Body::kKeyValue},
    {"[Filter Values]", Body::kKeyValue},
    {"[Network Values]", Body::kKeyValue},
    {"[Network Strings]", Body::kKeyValue},
    {"[Application Values]", Body::kKeyValue},
    {"[Application Strings]", Body::kKeyValue},
    {"[Relevance Feedback Document Numbers]", Body::kKeyValue},
};

// The next line of a body: 1 with *text, or -1 once the reason is recorded
// (a damaged line, or the end of the file before the body's "END").
int BodyLine(std::FILE* file, std::string* text, int* line) {
    SpecFault fault = SpecFault::kNone;
    const int r = SpecReadLine(file, text, &fault);
    if (r == 0) return SpecRefuse(SpecFault::kNoEnd, *line);
    ++*line;
    if (r < 0) return SpecRefuse(fault, *line);
    return 1;
}

// Reads body lines up to the body's "END", giving each (not empty: an empty
// line is refused) to take(text, number), which gives 0 to go on or the
// result to end with; *line (may be null) counts the lines. 0 at the "END"
// line, else the result: -1 once the reason is recorded, or take's.
template <class Take>
int ReadBodyLines(std::FILE* file, int* line, Take&& take) {
    int counted = 0;
    if (!line) line = &counted;
    std::string text;
    for (;;) {
        if (BodyLine(file, &text, line) < 0) return -1;
        if (IsSpecEndLine(text)) return 0;
        if (text.empty()) return SpecRefuse(SpecFault::kEmptyLine, *line);
        if (const int rc = take(text, *line); rc != 0) return rc;
    }
}

// Passes over a body of the given form whose header was line *line: any
// line but its end is taken, damaged ones too. false when the file ends
// first.
bool SkipBody(std::FILE* file, Body body, int* line) {
    std::string text;
    bool in_group = false;
    for (;;) {
        const int r = SpecReadLine(file, &text);
        if (r == 0) return false;
        ++*line;
        if (r < 0 || !IsSpecEndLine(text)) {
            if (body == Body::kGroup) in_group = true;
            continue;
        }
        if (body != Body::kGroup || !in_group) return true;
        in_group = false;  // the end of one group; the body goes on
    }
}

// A body line that would read back as the end of the body (or as another
// line) cannot be written.
bool PutBodyLine(std::FILE* file, const std::string& text) {
    if (IsSpecEndLine(text) || !SpecTextFits(text)) {
        SpecRefuse(SpecFault::kUnwritable, 0,
                   "an entry the file cannot hold (\"END\" alone, a line break, over 1023 "
                   "characters)");
        return false;
    }
    return SpecWriteLine(file, text);
}

// Whether a top-level node of that name is in the tree already.
bool HasGroup(RecList* tree, KeySet* names, const std::string& name) {
    RecList* holder = nullptr;
    std::uint32_t at = 0, number = 0;
    return TreeResolvePath(tree, name.c_str(), names, &holder, &at, &number) == 0 && at != 0;
}

}  // namespace

std::string SpecFileError::Text() const {
    std::string out = file;
    if (line > 0) out += " line " + std::to_string(line);
    if (!section.empty()) out += " " + section;
    return out + ": " + reason;
}

const SpecFileError& LastSpecFileError() {
    return t_error;
}

void ClearSpecFileError() {
    t_error = SpecFileError{};
}

int SpecRefuse(SpecFault fault, int line, const char* reason) {
    if (t_error.fault == SpecFault::kNone) {
        t_error.fault = fault;
        t_error.line = line;
        t_error.reason = reason ? reason : FaultText(fault);
    }
    return -1;
}

void NoteSpecFileError(const char* file, const char* section) {
    if (t_error.fault == SpecFault::kNone) SpecRefuse(SpecFault::kNotKept, 0);
    if (file && t_error.file.empty()) t_error.file = file;
    if (section && t_error.section.empty()) t_error.section = section;
}

void LogSpecFileError(const char* function) {
    SpecLogError(MkLogSz("%s refused %s", function, t_error.Text().c_str()));
}

void SpecLogError(const char* text) {
    constexpr std::uint32_t kHeader = 15;  // category, date, time, thread
    constexpr std::uint32_t kBody = 2;
    LogPost(nullptr, text, std::strlen(text), kHeader, kBody, "ERROR");
}

int SeekSpecSection(std::FILE* file, const char* header, int* line) {
    if (!file || !header || !*header) return 0;
    int n = 0;
    std::rewind(file);
    std::string text;
    SpecFault damage = SpecFault::kNone;
    int damaged_line = 0;
    for (;;) {
        SpecFault fault = SpecFault::kNone;
        const int r = SpecReadLine(file, &text, &fault);
        if (r == 0) break;
        ++n;
        if (r < 0) {
            // A damaged line between sections belongs to none; should the
            // section be missing, it may say why (binary data).
            if (damage == SpecFault::kNone) {
                damage = fault;
                damaged_line = n;
            }
            continue;
        }
        if (text.find(header) != std::string::npos) {
            if (line) *line = n;
            return 1;
        }
        for (const SectionForm& form : kSections) {
            if (text.find(form.header) == std::string::npos) continue;
            if (!SkipBody(file, form.body, &n)) {
                SpecRefuse(SpecFault::kNoEnd, n);
                NoteSpecFileError(nullptr, form.header);
                return 0;
            }
            break;
        }
    }
    if (damage != SpecFault::kNone) {
        const std::string why = std::string(FaultText(SpecFault::kSectionMissing)) + "; line " +
                                std::to_string(damaged_line) + " holds " + FaultText(damage);
        SpecRefuse(SpecFault::kSectionMissing, 0, why.c_str());
    }
    return 0;
}

int ReadListSection(std::FILE* file, RecList* list, int* line) {
    if (!file || !list) return -1;
    return ReadBodyLines(file, line, [&](const std::string& text, int at) {
        if (RecListAppend(list, text.data(), static_cast<int>(text.size()), nullptr) != 0)
            return SpecRefuse(SpecFault::kNotKept, at);
        return 0;
    });
}

int WriteListSection(std::FILE* file, const char* header, RecList* list) {
    if (!file || !header || !list) return -1;
    if (!SpecWriteLine(file, header)) return -1;
    for (std::uint32_t n = 1; n <= RecListCount(list); ++n) {
        int len = 0;
        const std::uint8_t* data = RecListAt(list, n, &len, nullptr, 0);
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

int ReadKeyValueSection(std::FILE* file, SpecValueSet* set, int* line) {
    if (!file || !set) return -1;
    return ReadBodyLines(file, line, [&](const std::string& text, int at) {
        const std::size_t bar = text.find('|');
        const std::string key = text.substr(0, bar);
        const std::string value = bar == std::string::npos ? std::string() : text.substr(bar + 1);
        if (key.empty()) return SpecRefuse(SpecFault::kBadLine, at, "a line without a key");
        // Without a value area the key is written alone: one that would
        // then read as the end of the body cannot be kept.
        if (SpecValueArea(set) == 0 && IsSpecEndLine(key))
            return SpecRefuse(SpecFault::kUnwritable, at,
                              "a key that would be written back as the END line");
        // A line without '|' names the key only: a value read before stays.
        const char* given = bar == std::string::npos ? nullptr : value.c_str();
        if (!SpecKeyFits(set, key, given))
            return SpecRefuse(SpecFault::kUnwritable, at,
                              "a key too long to be written back with its value");
        if (SpecAddKey(set, key.c_str(), given) == 0) return SpecRefuse(SpecFault::kNotKept, at);
        return 0;
    });
}

int WriteKeyValueSection(std::FILE* file, const char* header, SpecValueSet* set) {
    if (!file || !header || !set) return -1;
    if (!SpecWriteLine(file, header)) return -1;
    const int area = SpecValueArea(set);
    const std::uint32_t count = set->list ? RecListCount(set->list) : 0;
    for (std::uint32_t n = 1; n <= count; ++n) {
        std::string key = KeySetKeyText(set, n);
        if (key.empty() || key[0] == '*') continue;
        // The first '|' splits key from value when the section is read (and
        // drops what follows in a set without values); the engine query URLs
        // are written for the reader's eyes only.
        if (key.find('|') != std::string::npos && std::strcmp(header, "[Query Strings]") != 0)
            return SpecRefuse(SpecFault::kUnwritable, 0, "a key holding '|'");
        std::string line = key;
        if (area > 0) {
            std::uint8_t* rec =
                KeySetFind(set, key.data(), static_cast<int>(key.size()), 0, nullptr);
            if (!rec) return -1;
            std::string value(
                reinterpret_cast<const char*>(rec),
                strnlen(reinterpret_cast<const char*>(rec), static_cast<std::size_t>(area)));
            line += "|";
            line += SpecWrittenValue(area, value);
        }
        if (!PutBodyLine(file, line)) return -1;
    }
    if (!SpecWriteLine(file, "END") || !SpecWriteLine(file, "")) return -1;
    return 0;
}

int ReadGroupSection(std::FILE* file, RecList* tree, KeySet* names, KeySet* members, int* line) {
    if (!file || !tree || !names || !members) return -1;
    int counted = 0;
    if (!line) line = &counted;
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
    const bool valued = SpecValueArea(members) > 0;
    const int read = ReadBodyLines(file, line, [&](std::string& text, int at) {
        if (text.size() < 2 || text.back() != '=')
            return SpecRefuse(SpecFault::kBadLine, at, "a group name line without its '='");
        text.pop_back();
        // A '/' would make the group's path walk deeper than the top level.
        if (text.find('/') != std::string::npos)
            return SpecRefuse(SpecFault::kBadLine, at, "a group name holding '/'");
        if (SpecAddKey(names, text.c_str(), nullptr) == 0) {
            SpecRefuse(SpecFault::kNotKept, at);
            return 1;
        }
        Group& group = groups.emplace_back();
        group.name = text;
        std::set<std::string> seen;
        return ReadBodyLines(file, line, [&](const std::string& member, int member_line) {
            // Members with a value are written "key|value": a '|' in one
            // could never be saved again.
            if (valued && member.find('|') != std::string::npos)
                return SpecRefuse(SpecFault::kBadLine, member_line, "a group member holding '|'");
            if (valued && !SpecMemberFits(member))
                return SpecRefuse(SpecFault::kUnwritable, member_line,
                                  "a group member too long to be written back with its value");
            if (SpecAddKey(members, member.c_str(), nullptr) == 0) {
                SpecRefuse(SpecFault::kNotKept, member_line);
                return 1;
            }
            if (seen.insert(member).second) group.members.push_back(member);
            return 0;
        });
    });
    if (read != 0) return read;
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
        // A group read before (an earlier block of the same name) is refused
        // by the tree: only then is it looked for.
        if (TreeAdd(tree, nullptr, g->name.c_str(), kTreeNode, -1) != 0 &&
            !HasGroup(tree, names, g->name))
            return SpecRefuse(SpecFault::kNotKept, *line,
                              "a group the specification could not keep");
        // A member listed under this group by another block of the same
        // name is refused: it is in place already.
        for (auto m = g->members.rbegin(); m != g->members.rend(); ++m)
            // Refused when the member is there already.
            (void)TreeAdd(tree, g->name.c_str(), m->c_str(), kTreeLeaf, -1);
    }
    return 0;
}

int WriteGroupSection(std::FILE* file, const char* header, RecList* tree, KeySet* names,
                      KeySet* members) {
    if (!file || !header || !tree || !names || !members) return -1;
    if (!SpecWriteLine(file, header)) return -1;
    TreeNodes groups(tree);
    for (TreeNode group; groups.Next(&group);) {
        if (group.kind != kTreeNode) continue;
        const std::string name = KeySetKeyText(names, group.number);
        if (name.empty()) return -1;
        if (!SpecTextFits(name + "="))
            return SpecRefuse(SpecFault::kUnwritable, 0, "a group name the file cannot hold");
        if (!SpecWriteLine(file, name + "=")) return -1;
        TreeNodes entries(group.children);
        for (TreeNode member; entries.Next(&member);) {
            // Nested groups are not part of the file's form.
            if (member.kind != kTreeLeaf) continue;
            const std::string text = KeySetKeyText(members, member.number);
            if (text.empty() || text[0] == '*') continue;
            if (!PutBodyLine(file, text)) return -1;
        }
        if (entries.Damaged() || !SpecWriteLine(file, "END")) return -1;
    }
    if (groups.Damaged()) return -1;
    if (!SpecWriteLine(file, "END") || !SpecWriteLine(file, "")) return -1;
    return 0;
}

}  // namespace search
