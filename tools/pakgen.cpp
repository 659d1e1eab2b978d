// pakgen DESCRIPTION OUTPUT: writes the language description file (for the
// runtime, "Pelinar.pak") from its text description, and reads it back
// through the runtime's reader before it is kept; its opcode lengths must be
// the interpreter's own (runtime/vm/opcodes.h), which its error exit skips
// by. Exit 0 written, 1 a wrong description or a file that cannot be
// written.
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"
#include "runtime/vm/opcodes.h"

namespace {

// False, each disagreement written to standard error, when a length of the
// description is not the length the interpreter reads.
bool LengthsAreTheInterpreters(const char* description, std::span<const std::uint8_t> lengths) {
    if (lengths.size() != kVmOpcodeLengths.size()) return false;
    bool same = true;
    for (std::size_t op = 0; op < lengths.size(); ++op) {
        if (lengths[op] == kVmOpcodeLengths[op]) continue;
        std::fprintf(stderr, "%s: opcode %zu (%.*s) has length %d; the interpreter reads %d\n",
                     description, op, static_cast<int>(kVmOpcodeTable[op].name.size()),
                     kVmOpcodeTable[op].name.data(), lengths[op], kVmOpcodeLengths[op]);
        same = false;
    }
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pakgen DESCRIPTION OUTPUT\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pakgen: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!PakBuild(text.str(), &bytes, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string temporary = std::string(argv[2]) + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "w+b");
    if (out == nullptr) {
        std::fprintf(stderr, "pakgen: cannot write %s\n", temporary.c_str());
        return 1;
    }
    bool ok =
        std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    LangDescription check;
    ok = ok && LangLoadFile(out, &check) == LangLoad::kOk &&
         LengthsAreTheInterpreters(argv[1], check.OpcodeLengths());
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "pakgen: %s was not written\n", argv[2]);
        return 1;
    }
    return 0;
}
