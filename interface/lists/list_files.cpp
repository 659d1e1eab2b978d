// Text-file lists: a FILE definition opened for a list, named by a list
// handle until it is closed.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "interface/lists/list_sources.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"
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
