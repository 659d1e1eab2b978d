/*
 * Prints stored words for inspection and replaces a file name on the command line by its resolved
 * path. CpDumpWords reduces its source, which may be a variable, to an area or unit plus a first
 * index, then fetches each word through ReadWord and prints it on a line of its own.
 * CpFindOnSearchPath works on the runtime's current line alone. Both report failure through the
 * error word.
 */
#include "compiler/session/dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/lang/lang_texts.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"
#include "runtime/output/output.h"
#include "runtime/segments/command_file.h"
#include "runtime/vars/var_storage.h"

namespace {

constexpr int kSourceCode = 0;
constexpr int kSourceSymbols = -1;
constexpr int kSourceValues = -2;
constexpr int kLastDumpUnit = 10;
constexpr int kIndexWidth = 10;
constexpr int kValueWidth = 15;
constexpr std::int32_t kFirstTextFormat = 4;

// Word i of a source; false when it cannot be had.
bool ReadWord(int source, std::int64_t i, std::int32_t* out) {
    Runtime& rt = Rt();
    if (i < 0) return false;
    // Numbered units are read through the file layer, where 0 means success; the other sources are
    // areas in the arena.
    if (source >= 1 && source <= kStorageLastUnit)
        return UnitReadWords(source, out, 1, static_cast<std::uint32_t>(i)) == 0;
    const WordArea& a = source == kSourceCode      ? rt.code
                        : source == kSourceSymbols ? rt.symbols
                                                   : rt.values;
    std::uint32_t w = 0;
    const std::uint32_t at = a.Offset(static_cast<std::uint64_t>(i));
    // Offset 0 marks an index outside the area.
    if (at == 0 || !rt.arena.Get32(at, &w)) return false;
    *out = static_cast<std::int32_t>(w);
    return true;
}

}  // namespace

void CpDumpWords(int source, std::int32_t format, std::int32_t start, std::uint32_t count) {
    Runtime& rt = Rt();
    // Kept in 64 bits so that adding the data address and the running index cannot wrap.
    std::int64_t first = start;
    if (source > kLastDumpUnit) {
        // A variable: its data, wherever its storage puts it.
        const auto symbol = static_cast<std::uint32_t>(source);
        const std::int32_t storage = VarStorage(symbol);
        const std::int32_t address = VarDataAddress(symbol);
        if (rt.error != 0) return;
        // The start counts from the variable's first word: start 5 with data at 200 begins at 205,
        // and 205 is also the index printed.
        first += address;
        source = storage == kStorageValueArea     ? kSourceValues
                 : storage >= kStorageSymbolTable ? kSourceSymbols
                                                  : storage;
    } else if (source < kSourceValues) {
        return RtSetError(kErrDumpWord);
    }
    for (std::uint32_t n = 0; n < count; ++n) {
        std::int32_t word = 0;
        // Lines already printed stay when a later word cannot be read.
        if (!ReadWord(source, first + n, &word)) return RtSetError(kErrDumpWord);
        OutFieldValue(static_cast<std::int32_t>(first + n), kIndexWidth, -1);
        if (format < kFirstTextFormat) {
            OutFieldValue(word, kValueWidth, format);
        } else {
            char text[4];
            std::memcpy(text, &word, 4);
            for (char& c : text)
                if (static_cast<unsigned char>(c) < 32) c = ' ';
            OutAppendText(" ", 1, 0);
            OutAppendText(text, 4, -OutFieldWidth(format));
        }
        OutEmitLine();
    }
}

void CpFindOnSearchPath() {
    Runtime& rt = Rt();
    const std::string line(rt.line, static_cast<std::size_t>(std::max(rt.line_length, 0)));
    // Only the text before the first blank is the name; the rest, blank included, is put back
    // behind the resolved path.
    std::size_t end = line.find(' ');
    if (end == std::string::npos) end = line.size();
    const std::string name = line.substr(0, end);
    const std::string resolved = LangResolveFileName(name.c_str());
    std::FILE* f = resolved.empty() ? nullptr : std::fopen(resolved.c_str(), "rb");
    const std::string result = resolved + line.substr(end);
    // The line is changed only after the file has opened and the longer text is known to fit, so a
    // failure leaves it as it was.
    if (f == nullptr || result.size() > static_cast<std::size_t>(kLineBytes)) {
        if (f != nullptr) std::fclose(f);
        return RtSetError(kErrCommandInput);
    }
    std::fclose(f);
    std::memcpy(rt.line, result.data(), result.size());
    rt.line_length = static_cast<int>(result.size());
    rt.line[rt.line_length] = 0;
}
