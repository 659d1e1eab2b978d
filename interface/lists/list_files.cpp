// Text-file lists: a FILE definition opened for a list, named by a list
// handle until it is closed.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interface/lists/list_sources.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/block_objects.h"
#include "runtime/files/file_units.h"
#include "runtime/files/symbol_loader.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/startup/lang_description.h"

namespace {

// Kind 3: a file definition held open; it shows no items.
class FileListSource : public ListSource {
  public:
    explicit FileListSource(std::uint32_t file) : ListSource(kLsrcFileList), file_(file) {}
    std::string_view ItemText() override { return {}; }
    std::uint32_t file() const { return file_; }

  private:
    std::uint32_t file_;
};

// The filter's work area: the index entries taken at once.
constexpr int kFilterWorkBytes = 4000;
constexpr int kFilterWithoutMembers = 1;  // variables
constexpr int kFilterWithMembers = 2;     // sets
constexpr int kFilterNameKey = -2;        // the PackedName index's key length

// The record positions of the file's named objects, in the order of their
// PackedName index; empty on a damaged index or a full work area.
std::vector<std::uint32_t> FilterIndexOrder(int unit) {
    std::vector<std::uint32_t> positions;
    std::int32_t header[unithdr::kWords];
    if (UnitReadWords(unit, header, unithdr::kWords, 0) != 0) return positions;
    const std::int32_t root =
        header[header[unithdr::kFormat] != 0 ? unithdr::kNameRoot : unithdr::kFirstNameRoot];
    if (root <= 0) return positions;
    // The leftmost leaf, then along the leaves' chain.
    const std::int32_t lowest = INT32_MIN;
    BTreePath path;
    if (BTreeDescend(unit, &lowest, kFilterNameKey, static_cast<std::uint32_t>(root), &path) != 0 ||
        path.levels < 1)
        return positions;
    const int m = BTreeNodeEntries(kFilterNameKey);
    const std::int64_t length = UnitWordLength(unit);
    std::int64_t leaf = path.position[path.levels - 1];
    const std::size_t room = kFilterWorkBytes / sizeof(std::int32_t);
    for (std::int64_t leaves = 0; leaf > 0 && leaf < length && leaves * kNodeWords < length;
         ++leaves) {
        std::int32_t node[kNodeWords];
        if (UnitReadWords(unit, node, kNodeWords, static_cast<std::uint32_t>(leaf)) != 0 ||
            node[0] < 0 || node[0] > m)
            return {};
        for (int i = 0; i < node[0]; ++i) {
            if (positions.size() == room) return {};
            const std::int32_t at = node[2 + m + i];
            if (at > 0) positions.push_back(static_cast<std::uint32_t>(at));
        }
        leaf = node[1];
    }
    return positions;
}

void FileListMessage(char* buffer, int capacity, const std::string& text) {
    if (!buffer || capacity <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

std::uint32_t LsrcOpenFileList(std::uint32_t file, const char* name, int name_length, int mode,
                               char* message, int capacity) {
    if (!name || name_length <= 0) {
        FileListMessage(message, capacity, "Invalid file name");
        return 0;
    }
    Runtime& rt = Rt();
    const std::size_t n =
        std::min(static_cast<std::size_t>(name_length), static_cast<std::size_t>(kLineBytes));
    std::memcpy(rt.line, name, n);
    rt.line[n] = '\0';
    rt.line_length = static_cast<int>(n);
    const int before = rt.error;
    rt.error = 0;
    ExecutorCalls.JobOpenDefinedFile(mode, file);
    const int error = rt.error;
    if (error == 0) {
        rt.error = before;
        return LsrcAdd(std::make_unique<FileListSource>(file));
    }
    // The message with its points made blanks, but for a final one.
    const LangDescription* lang = LangLoaded();
    std::string text = lang ? lang->Message(error) : std::string();
    if (text.empty()) text = "Error " + std::to_string(error);
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '.') text[i] = ' ';
    FileListMessage(message, capacity, text);
    return 0;
}

int LsrcCloseFileList(std::uint32_t list, char* message, int capacity) {
    ListSource* s = LsrcUse(list);
    if (!s || s->kind() != kLsrcFileList) return 0;
    const std::uint32_t file = static_cast<FileListSource*>(s)->file();
    const int error = Rt().error;
    const std::int32_t unit = FileUnitNumber(file);
    Rt().error = error;
    (void)LsrcFree(list);
    if (unit < 1 || UnitKind(unit) == kUnitClosed) {
        FileListMessage(message, capacity, "File not currently opened!");
        return 0;
    }
    return UnitClose(unit);
}

std::uint32_t LsrcCreateFiltered(std::uint32_t file_list, int mode) {
    if (mode != kFilterWithoutMembers && mode != kFilterWithMembers) return 0;
    ListSource* s = LsrcUse(file_list);
    if (!s || s->kind() != kLsrcFileList) return 0;
    const std::uint32_t file = static_cast<FileListSource*>(s)->file();
    Runtime& rt = Rt();
    const int error = rt.error;
    const std::int32_t unit = FileUnitNumber(file);
    if (rt.error != error || UnitKind(unit) != kUnitBlock) {
        rt.error = error;
        return 0;
    }
    std::vector<std::uint32_t> kept;
    for (std::uint32_t at : FilterIndexOrder(unit)) {
        // Word 1 is 0 for a set; the PackedName lies two words before the end.
        std::int32_t record[kObjectWords];
        if (UnitReadWords(unit, record, 2, at) != 0 || record[0] < 3 || record[0] > kObjectWords ||
            UnitReadWords(unit, record, record[0], at) != 0)
            continue;
        const bool set = record[1] == 0;
        if (set != (mode == kFilterWithMembers)) continue;
        const std::int32_t name = record[record[0] - 2];
        const std::uint32_t symbol = set ? SymWalkChain(file, name, 0) : SymWalkMembers(file, name);
        // An object that cannot be loaded is left out.
        if (symbol != 0) kept.push_back(symbol);
        rt.error = error;
    }
    if (kept.empty()) return 0;
    return LsrcCreateSymbolsOf(mode == kFilterWithMembers ? 1 : 2, std::move(kept));
}
