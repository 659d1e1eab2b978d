// Reads arbitrary bytes as a user specification file, an engine file (plain
// and scrambled), an engine group file, and as a query formatted for three
// engine syntaxes. The first byte picks which. Whatever reads must write back
// and read again to the same text (a group file must also write).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "search/spec/engine_defs.h"
#include "search/spec/engine_files.h"
#include "search/spec/engine_query.h"
#include "search/spec/spc_file.h"
#include "search/spec/user_spec.h"

namespace {

using namespace search;

const char kEngines[] =
    "[Full]\nAction=http://full.test/s?q=\nBoolean=AND,OR,(),NOT,,\",*\n"
    "[NoAnd]\nAction=http://noand.test/f?p=%QUERY_STRING%&x=1\nBoolean=,,,-,,\",*\n"
    "[NoNot]\nAction=http://nonot.test/cgi\nBoolean=and,or,[],,near,\",?\n";

void Write(const char* path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Works in a directory of its own: the engine files live in the working
// directory.
bool Init() {
    std::string pattern = (std::filesystem::temp_directory_path() / "specfuzz.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()) || chdir(buf.data()) != 0) abort();
    Write("engine2.une", kEngines);
    return true;
}

void SpecFile(const std::string& text) {
    Write("in.spc", text);
    UserSpec* spec = LoadUserSpecifications("in.spc");
    if (!spec) return;
    // What read must write, and what was written must read to the same text.
    if (SaveUserSpecifications("a.spc", spec) != 0) abort();
    UserSpec* again = LoadUserSpecifications("a.spc");
    if (!again) abort();
    if (SaveUserSpecifications("b.spc", again) != 0) abort();
    if (Read("a.spc") != Read("b.spc")) abort();
    UserSpecFree(again);
    UserSpecFree(spec);
    if (CurrentUserSpec() != nullptr) abort();
}

// Reads path into a fresh user specification; writes it in plain form to out when
// it read. 0 when both worked.
int EngineRoundTrip(const char* path, int plain, const char* out) {
    UserSpec* spec = UserSpecNew(nullptr);
    if (!spec) abort();
    int r = -1;
    if (std::FILE* f = std::fopen(path, "r")) {
        r = ReadEngineDefinitions(f, spec->engine_records, spec->engine_names, spec->root, plain);
        std::fclose(f);
    }
    if (r == 0) {
        std::FILE* o = std::fopen(out, "w+");
        if (!o) abort();
        r = WriteEngineDefinitions(o, spec->engine_records, spec->engine_names, spec->root);
        std::fclose(o);
    }
    UserSpecFree(spec);
    return r;
}

void EngineFile(const std::string& text, int plain) {
    Write("in.eng", text);
    if (EngineRoundTrip("in.eng", plain, "a.une") != 0) return;
    if (EngineRoundTrip("a.une", 1, "b.une") != 0) abort();
    if (Read("a.une") != Read("b.une")) abort();
}

// Reads a group file; what reads must write (both sections) and read again
// to the same text. 0 when it read.
int GroupRoundTrip(const char* path, const char* out) {
    UserSpec* spec = UserSpecNew(nullptr);
    if (!spec) abort();
    const int r = LoadEngineGroups(spec, path);
    if (r == 0) {
        std::FILE* o = std::fopen(out, "w+");
        if (!o) abort();
        if (WriteKeyValueSection(o, "[Engine List]", spec->engine_list) != 0 ||
            WriteGroupSection(o, "[Engine Groups]", spec->engine_group_tree,
                              spec->engine_group_names, spec->engine_list) != 0)
            abort();
        std::fclose(o);
    }
    UserSpecFree(spec);
    return r;
}

void GroupFile(const std::string& text) {
    Write("in.gdb", text);
    if (GroupRoundTrip("in.gdb", "a.gdb") != 0) return;
    if (GroupRoundTrip("a.gdb", "b.gdb") != 0) abort();
    if (Read("a.gdb") != Read("b.gdb")) abort();
}

void Query(const std::string& text) {
    UserSpec* spec = UserSpecNew(nullptr);
    if (!spec) abort();
    std::FILE* f = std::fopen("engine2.une", "r");
    if (!f) abort();
    ReadEngineDefinitions(f, spec->engine_records, spec->engine_names, spec->root, 1);
    std::fclose(f);
    for (std::uint32_t record = 1; record <= 3; ++record)
        FormatEngineQuery(spec, text.c_str(), record, static_cast<int>(record), 1);
    UserSpecFree(spec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = Init();
    (void)ready;
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
            SpecFile(text);
            break;
        case 1:
            EngineFile(text, 1);
            break;
        case 2:
            EngineFile(text, 0);
            break;
        case 3:
            GroupFile(text);
            break;
        default:
            Query(text.substr(0, text.find('\0')));
            break;
    }
    return 0;
}
