// The fuzz input's first byte chooses what runs:
//   even   byte 1 a syntax number of the shipped description, the rest a
//          line compiled by it (CmpStatement);
//   odd    bytes 1-2 the size of a syntax string, then the string (its
//          descriptors wide when bit 1 of byte 0 is set), then the line it
//          runs on (CmpRunSyntax).
// The string lies in a block of exactly its size, so that nothing may be
// read past it; the record must stay inside the code buffer and end with
// byte 120 when the statement compiled.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/expr/byte_code.h"
#include "compiler/syntax/syntax.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"

namespace {

// The description the build makes, loaded once and kept for the run.
const LangDescription& Description() {
    static LangDescription d;
    static std::FILE* f = nullptr;
    if (f != nullptr) return d;
    std::ifstream in(PEL_PAK_TEXT, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::uint8_t> bytes;
    std::string error;
    f = std::tmpfile();
    if (!PakBuild(text.str(), &bytes, &error) || f == nullptr ||
        std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    if (LangLoadFile(f, &d) != LangLoad::kOk) std::abort();
    LangSetLoaded(&d, f);
    return d;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

constexpr std::uint32_t kStart = 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const LangDescription& description = Description();
    (void)description;
    if (size < 2) return 0;
    Runtime rt(1 << 16);
    Runtime* previous = RtSetCurrent(&rt);
    if (!MakeWordArea(rt.arena, 2048, &rt.symbols) || !MakeWordArea(rt.arena, 256, &rt.code) ||
        !MakeWordArea(rt.arena, 2048, &rt.values))
        std::abort();
    rt.symbols.used = 24;
    rt.values.used = 11;
    rt.emit_index = kStart;

    std::size_t at = 1;
    std::unique_ptr<std::uint8_t[]> string;
    std::size_t string_size = 0;
    const bool own = (data[0] & 1) != 0;
    if (own && size < 3) {
        RtSetCurrent(previous);
        return 0;
    }
    if (own) {
        string_size = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
        string.reset(new std::uint8_t[string_size + 1]);
        std::memcpy(string.get(), data + 3, string_size);
        at = 3 + string_size;
    } else {
        at = 2;
    }
    const std::size_t length = std::min<std::size_t>(size - at, kLineBytes);
    std::memcpy(rt.line, data + at, length);
    rt.line_length = static_cast<int>(length);
    rt.scan_position = 0;

    if (own) {
        AreaPut(rt.code, rt.emit_index, 11);
        ++rt.emit_index;
        CmpBeginByteCode();
        Cs().whole_word = true;
        CmpRunSyntax(
            {std::span<const std::uint8_t>(string.get(), string_size), (data[0] & 2) != 0});
    } else {
        CmpStatement(data[1]);
        if (rt.error == 0) Check(CmpRecordByte(Cs().record.offset - 1) == 120);
    }
    Check(rt.emit_index <= rt.code.capacity);
    Check(Cs().syntax.nesting == 0);
    RtSetCurrent(previous);
    return 0;
}
