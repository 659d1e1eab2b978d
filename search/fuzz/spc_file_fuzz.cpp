// Reads arbitrary bytes as a user specification file, an engine file (plain
// and scrambled), an engine group file, a query formatted for three engine
// syntaxes, or a script of changes made to a new specification through the
// library's setters. The first byte picks which. What the properties hold:
//
//   specification  one that loads always saves, and what it saves loads and
//                  saves again to the same text
//   built          a specification made through the setters saves (unless a
//                  list entry or key the setters do not see cannot be held),
//                  and reads back to the same text
//   engine file    what reads and writes reads again to the same text
//   group file     what reads always writes, and reads again to the same text
#include <fcntl.h>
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

#include "foundation/storage/rec_list.h"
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
const char* const kEngineNames[] = {"Full", "NoAnd", "NoNot"};

void Write(const char* path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// One input runs in a fresh directory of its own (the engine files live in
// the working directory), which is the working directory only while the
// input runs: libFuzzer reads and writes its corpus and artifacts by the
// paths it was given, relative ones too. The directory goes afterwards.
class Scratch {
  public:
    Scratch() {
        home_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Saves sync their files: in memory (/dev/shm) that costs nothing.
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "specfuzz.XXXXXX").string();
        if (home_ < 0 || !mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) abort();
        dir_ = pattern;
        Write(kPlainEngineFile, kEngines);
    }
    ~Scratch() {
        if (fchdir(home_) != 0) abort();
        close(home_);
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }

  private:
    int home_ = -1;
    std::string dir_;
};

void SpecFile(const std::string& text) {
    Write("in.spc", text);
    UserSpec* spec = LoadUserSpecifications("in.spc");
    if (!spec) return;
    // What loads must save, and what was saved must load to the same text.
    if (SaveUserSpecifications("a.spc", spec) != 0) abort();
    UserSpec* again = LoadUserSpecifications("a.spc");
    if (!again) abort();
    if (SaveUserSpecifications("b.spc", again) != 0) abort();
    if (Read("a.spc") != Read("b.spc")) abort();
    UserSpecFree(again);
    UserSpecFree(spec);
    if (CurrentUserSpec() != nullptr) abort();
}

// The next piece of a script: a length byte and that many bytes (fewer at
// the end).
std::string Piece(const std::string& script, std::size_t* at) {
    if (*at >= script.size()) return std::string();
    const std::size_t n = static_cast<unsigned char>(script[(*at)++]);
    const std::string piece = script.substr(*at, n);
    *at += piece.size();
    return piece;
}

// Changes a new specification by a script of steps, each an operation byte,
// a choice byte and a piece (a key and a value are split at the first
// '\x1f'), through the calls the application uses; then saves it and reads
// it back.
void Built(const std::string& script) {
    UserSpec* spec = UserSpecNew(nullptr);
    if (!spec) abort();
    KeySet* const sets[] = {
        spec->filter_domain_list,  spec->filter_values,        spec->exclude_list,
        spec->weighted_terms,      spec->weight_values,        spec->limit_values,
        spec->network_values,      spec->network_strings,      spec->application_values,
        spec->application_strings, spec->feedback_doc_numbers,
    };
    constexpr std::size_t kSets = sizeof sets / sizeof sets[0];
    // Texts the library's setters never see (list entries and keys go into
    // their sets directly) may be ones the file cannot hold.
    bool holdable = true;
    std::size_t at = 0;
    while (at + 2 <= script.size()) {
        const unsigned op = static_cast<unsigned char>(script[at++]);
        const unsigned choice = static_cast<unsigned char>(script[at++]);
        const std::string piece = Piece(script, &at);
        const std::size_t cut = piece.find('\x1f');
        const std::string key = piece.substr(0, cut);
        const std::string value = cut == std::string::npos ? "" : piece.substr(cut + 1);
        KeySet* set = sets[choice % kSets];
        switch (op % 5) {
            case 0: {
                RecList* queries = spec->user_query_strings;
                if (RecListAppend(queries, piece.data(), static_cast<int>(piece.size()), nullptr) !=
                    0)
                    abort();
                const std::string written = piece.substr(0, piece.find('\0'));
                if (IsSpecEndLine(written) || !SpecTextFits(written)) holdable = false;
                break;
            }
            case 1: {
                if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
                    break;
                const bool given = cut != std::string::npos;
                if (SpecAddKey(set, key.c_str(), given ? value.c_str() : nullptr) == 0) break;
                // What the set took must be a line the file holds.
                if (!SpecKeyFits(set, key, given ? value.c_str() : nullptr)) abort();
                if (key.find('|') != std::string::npos) holdable = false;
                if (SpecValueArea(set) == 0 && IsSpecEndLine(key)) holdable = false;
                break;
            }
            case 2:
                if (key.find('\0') == std::string::npos && value.find('\0') == std::string::npos)
                    SetSpecString(set, key.c_str(), value.c_str());
                break;
            case 3:
                if (key.find('\0') == std::string::npos)
                    SetSpecValue(set, key.c_str(), static_cast<int>(choice * 7919 - 40000));
                break;
            default:
                if (piece.find('\0') == std::string::npos)
                    AddEngineToSpec(spec, "http://full.test/s?q=", 0, 0,
                                    piece.empty() ? nullptr : piece.c_str(),
                                    kEngineNames[choice % 3], nullptr, 0, 0);
                break;
        }
    }
    const int saved = SaveUserSpecifications("a.spc", spec);
    UserSpecFree(spec);
    if (saved != 0) {
        if (holdable) abort();
        return;
    }
    UserSpec* back = LoadUserSpecifications("a.spc");
    if (!back) abort();
    if (SaveUserSpecifications("b.spc", back) != 0) abort();
    if (Read("a.spc") != Read("b.spc")) abort();
    UserSpecFree(back);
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
    if (r == 0) r = SaveEngineDefinitions(out, spec);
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
    std::FILE* f = std::fopen(kPlainEngineFile, "r");
    if (!f) abort();
    ReadEngineDefinitions(f, spec->engine_records, spec->engine_names, spec->root, 1);
    std::fclose(f);
    for (std::uint32_t record = 1; record <= 3; ++record)
        FormatEngineQuery(spec, text.c_str(), record, static_cast<int>(record), 1);
    UserSpecFree(spec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const Scratch scratch;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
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
        case 4:
            Query(text.substr(0, text.find('\0')));
            break;
        default:
            Built(text);
            break;
    }
    return 0;
}
