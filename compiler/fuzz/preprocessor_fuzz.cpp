// The fuzz input is split at its first 0xFF byte into an input file and an
// include file; each 0x01 byte becomes a line that includes the include
// file (which may include itself), each 0x02 a line that includes a missing
// one. The logical lines of the input file are read to its end with a few
// defined names, then the same bytes are typed into the line editor as key
// events. No line may pass the line buffer, and every read must end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/input/line_editor.h"
#include "compiler/input/line_input.h"
#include "compiler/input/preprocessor.h"
#include "host/dialogs/message_box.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"

namespace {

struct Description {
    LangDescription lang;
    std::FILE* file = nullptr;
};

// The description the build makes, loaded once.
Description* Loaded() {
    static Description d;
    if (d.file) return &d;
    std::ifstream in(PEL_PAK_TEXT, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::uint8_t> bytes;
    std::string error;
    d.file = std::tmpfile();
    if (!PakBuild(text.str(), &bytes, &error) || d.file == nullptr ||
        std::fwrite(bytes.data(), 1, bytes.size(), d.file) != bytes.size() ||
        LangLoadFile(d.file, &d.lang) != LangLoad::kOk)
        std::abort();
    return &d;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

std::string Expand(const std::uint8_t* p, std::size_t n, const std::string& include) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == 1)
            s += "\n#include " + include + "\n";
        else if (p[i] == 2)
            s += "\n#include " + include + ".missing\n";
        else
            s += static_cast<char>(p[i]);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Description* d = Loaded();
    if (size > 8192) return 0;
    static const std::string dir =
        (std::filesystem::temp_directory_path() / ("pp_fuzz_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    const std::string main_name = dir + "/main.src";
    const std::string include_name = dir + "/include.src";
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0xFF, size));
    const std::size_t first = split ? static_cast<std::size_t>(split - data) : size;
    std::ofstream(main_name, std::ios::binary) << Expand(data, first, include_name);
    std::ofstream(include_name, std::ios::binary)
        << (split ? Expand(split + 1, size - first - 1, include_name) : std::string());

    Runtime rt(1 << 16);
    Runtime* previous = RtSetCurrent(&rt);
    LangSetLoaded(&d->lang, d->file);
    PpDefineName("x", 1);
    PpDefineName("debug", 5);
    std::FILE* f = std::fopen(main_name.c_str(), "r");
    Check(f != nullptr);
    PpSetInputFile(f, main_name.c_str());
    int statements = 0;
    for (int r; (r = PpNextStatement("", 0)) == kPpLine; ++statements) {
        Check(rt.line_length >= 0 && rt.line_length <= kLineBytes);
        Check(statements <= static_cast<int>(size) * 8 + 8);
        rt.error = 0;
    }
    PpSetInputFile(nullptr, nullptr);
    std::fclose(f);

    // The bytes as key events of the line editor.
    PpEditLine("> ", 2, nullptr);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        if (!PpEditing()) PpEditLine("> ", 2, nullptr);
        rt.event_word = data[i] * 256 + data[i + 1];
        PpEditKeys();
        Check(rt.line_length >= 0 && rt.line_length <= kLineBytes);
        Check(Cs().input.history_used <= kPpHistoryBytes);
    }
    TakeShownMessageBoxes();
    LangSetLoaded(nullptr, nullptr);
    RtSetCurrent(previous);
    return 0;
}
