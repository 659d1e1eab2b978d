// The application's source is canonical source: the build's "Pelinar.vxc"
// (make.tsf run by the program, as make_vxc.cmake does), loaded as start-up
// loads it and written back by the interface source emitter, gives back
// every definition of app/*.tsf line for line, and the written source,
// compiled by the program in a folder of its own, is the same file byte
// for byte.
//
// The source is read as the build reads it: make.tsf with its #include
// lines followed (app/ first, then the base interface library), up to END
// PROGRAM. Comments (";*") and #include lines are not compared; blank lines
// between definitions neither. A definition is a block from a DEFINE line
// to its END at the left margin, found in the written source by its header
// (a nameless group, DEFINE VARIABLE, by its first member too); any other
// line at the margin is a block of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/pelinar/tests/program_child.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/writers/emit_interface.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "runtime/core/runtime_state.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/segments/segment_store.h"
#include "runtime/session/session.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/startup.h"

namespace {

using namespace progtest;
using Bytes = std::vector<std::uint8_t>;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// A line of source and where it comes from.
struct SourceLine {
    std::string text;
    std::string file;  // its file's name; empty for written source
    int number = 0;
};

// A definition, or a line of its own at the margin.
struct Block {
    std::string key;
    std::string file;
    int number = 0;
    std::vector<std::string> lines;
};

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string FirstWord(const std::string& line) {
    const std::size_t from = line.find_first_not_of(' ');
    if (from == std::string::npos) return "";
    const std::size_t to = line.find_first_of(" (,", from);
    return Lower(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
}

// The line without its comment and the blanks before it; whether it was
// all comment.
bool WithoutComment(std::string* line) {
    const std::size_t at = line->find(";*");
    if (at == std::string::npos) return false;
    const bool whole = line->find_first_not_of(' ') == at;
    line->erase(at);
    while (!line->empty() && line->back() == ' ')
        line->pop_back();
    return whole;
}

// The lines of a text, comments and #include lines left out.
std::vector<SourceLine> Lines(const std::string& text, const std::string& file) {
    std::vector<SourceLine> out;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (WithoutComment(&line) || line.starts_with("#include")) continue;
        out.push_back({line, file, number});
    }
    return out;
}

// The folder that holds a file make.tsf includes: the application's, else
// the base interface library's (make_vxc.cmake puts both in one folder).
std::string Found(const std::string& name) {
    const std::string app = std::string(PEL_APP_SOURCE) + "/" + name;
    return fs::exists(app) ? app : std::string(PEL_INTERFACE_LIBRARY) + "/" + name;
}

// The source the build compiles, from `name` on, its includes followed in
// place, up to and with END PROGRAM; `read` collects the files read.
bool Expand(const std::string& name, std::vector<SourceLine>* out, std::set<std::string>* read) {
    const std::string path = Found(name);
    EXPECT_TRUE(fs::exists(path)) << path;
    read->insert(path);
    std::istringstream in(Slurp(path));
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.starts_with("#include")) {
            std::string file = line.substr(8);
            file.erase(0, file.find_first_not_of(" \""));
            file.erase(file.find_last_not_of(" \"") + 1);
            if (Expand(file, out, read)) return true;
            continue;
        }
        if (WithoutComment(&line)) continue;
        out->push_back({line, name, number});
        if (Lower(line).starts_with("end program")) return true;
    }
    return false;
}

// The blocks of source lines; a key met again is numbered.
std::vector<Block> Blocks(const std::vector<SourceLine>& lines) {
    std::vector<Block> blocks;
    std::map<std::string, int> seen;
    auto add = [&](Block b) {
        if (const int n = seen[b.key]++; n > 0) b.key += " #" + std::to_string(n + 1);
        blocks.push_back(std::move(b));
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& head = lines[i].text;
        if (head.empty()) continue;
        Block b{"", lines[i].file, lines[i].number, {head}};
        std::istringstream words(Lower(head));
        std::vector<std::string> w(std::istream_iterator<std::string>(words), {});
        if (head[0] == ' ' || w.empty() || w[0] != "define") {
            b.key = w.size() > 1 ? w[0] + " " + w[1] : head;
            add(std::move(b));
            continue;
        }
        while (++i < lines.size()) {
            b.lines.push_back(lines[i].text);
            if (!lines[i].text.empty() && lines[i].text[0] != ' ' &&
                FirstWord(lines[i].text) == "end")
                break;
        }
        b.key = w.size() > 2 ? w[0] + " " + w[1] + " " + w[2] : Lower(head);
        // A group without a name is known by its first member.
        if (w.size() == 2 && b.lines.size() > 1) b.key += " " + FirstWord(b.lines[1]);
        add(std::move(b));
    }
    return blocks;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// A program file as start-up loads it: the parts of its main segment, and
// the interface source the emitter writes of it.
struct Loaded {
    std::map<std::string, Bytes> parts;  // by name: symbols, code, values, ...
    std::string text;
};

Bytes ArenaBytes(std::uint32_t at, std::uint32_t n) {
    const std::uint8_t* p = n == 0 ? nullptr : Rt().arena.At(at, n);
    return p ? Bytes(p, p + n) : Bytes();
}

Bytes AreaWords(const WordArea& area, std::uint32_t used) {
    return used < 2 ? Bytes() : ArenaBytes(area.Offset(1, used - 1), (used - 1) * 4);
}

// Loads `vxc` with the build's language description.
Loaded Load(const std::string& vxc) {
    Loaded loaded;
    std::FILE* pak = std::fopen(PEL_PAK_FILE, "rb");
    EXPECT_NE(pak, nullptr) << PEL_PAK_FILE;
    if (pak == nullptr) return loaded;
    LangDescription lang;
    IfsConfig* config = IfsConfigCreate(0, 0);
    IfsStore* store = IfsOpen(vxc.c_str(), config, kIfsReadOnly);
    EXPECT_NE(store, nullptr) << vxc;
    if (LangLoadFile(pak, &lang) == LangLoad::kOk && store != nullptr) {
        LangSetLoaded(&lang, pak);
        CompilerCalls.LangText = LangText;
        CompilerCalls.LangReadRecord = LangReadRecord;
        CompilerCalls.LangReadExtRecord = LangReadExtRecord;
        SessSetAreaSizes({config, lang.symbol_units * kSizeUnitBytes,
                          lang.value_units * kSizeUnitBytes, lang.code_units * kSizeUnitBytes});
        EXPECT_EQ(SessCreateMain(0, kMainDirectoryBytes, kMainValueCells, kMainActionBytes), 0);
        IfsStream* stream = IfsStreamOpen(store, kInterfaceStream);
        EXPECT_NE(stream, nullptr);
        if (stream != nullptr && UnitAttachStream(kInterfaceUnit, stream) == 0) {
            SegStoreOp(-1);
            EXPECT_EQ(Rt().error, 0) << "loading " << vxc;
            if (Rt().error == 0) {
                const Runtime& rt = Rt();
                const SegTables* t = SegSlot(SegCurrentSlot());
                loaded.parts["symbols"] = AreaWords(rt.symbols, rt.symbols.used);
                loaded.parts["code"] = AreaWords(rt.code, rt.emit_index);
                loaded.parts["values"] = AreaWords(rt.values, rt.values.used);
                if (t != nullptr) {
                    loaded.parts["directory"] = ArenaBytes(t->directory, t->directory_used);
                    loaded.parts["actions"] = ArenaBytes(t->action, t->action_used);
                    loaded.parts["texts"] = ArenaBytes(t->cells, t->cells_used * 4);
                }
                loaded.text = EmitInterfaceText("Pelinar");
                EXPECT_EQ(Rt().error, 0) << "writing it back";
            }
        }
        SessShutdown();
        LangSetLoaded(nullptr, nullptr);
        CompilerCalls = CompilerHooks();
    }
    if (store != nullptr) {
        EXPECT_EQ(IfsClose(store, nullptr), 0);
    }
    IfsConfigFree(config);
    std::fclose(pak);
    return loaded;
}

// The build's application, loaded once.
const Loaded& Built() {
    static const Loaded loaded = Load(PEL_APP_VXC);
    return loaded;
}

TEST(ApplicationSource, EveryDefinitionIsWrittenBackAsTheSourceHasIt) {
    std::vector<SourceLine> source;
    std::set<std::string> read;
    ASSERT_TRUE(Expand("make.tsf", &source, &read)) << "make.tsf reaches no END PROGRAM";
    // Every file of the application is compiled.
    for (const auto& entry : fs::directory_iterator(PEL_APP_SOURCE)) {
        if (entry.path().extension() == ".tsf") {
            EXPECT_TRUE(read.contains(entry.path().string()))
                << entry.path() << " is not included by make.tsf";
        }
    }

    const std::string& text = Built().text;
    ASSERT_FALSE(text.empty());
    std::map<std::string, Block> written;
    for (Block& b : Blocks(Lines(text, "")))
        written[b.key] = std::move(b);
    std::set<std::string> keys;
    for (const Block& b : Blocks(source)) {
        keys.insert(b.key);
        const bool library = !fs::exists(std::string(PEL_APP_SOURCE) + "/" + b.file);
        if (library) continue;
        const auto found = written.find(b.key);
        if (found == written.end()) {
            ADD_FAILURE() << b.file << ":" << b.number << ": not written back: " << b.lines[0];
            continue;
        }
        EXPECT_EQ(Joined(b.lines), Joined(found->second.lines)) << b.file << ":" << b.number;
    }
    for (const auto& [key, b] : written)
        EXPECT_TRUE(keys.contains(key)) << "written, but not in the source:\n" << Joined(b.lines);
}

TEST(ApplicationSource, TheWrittenSourceCompilesToTheSameFile) {
    const Loaded& built = Built();
    ASSERT_FALSE(built.text.empty());
    // The build's folder: the description, make.tsf and, as pelinar.tsf,
    // the written source, which holds the library's definitions itself.
    testfs::TempDir dir;
    fs::copy_file(PEL_PAK_FILE, dir / "Pelinar.pak");
    fs::copy_file(std::string(PEL_APP_SOURCE) + "/make.tsf", dir / "make.tsf");
    std::ofstream(dir / "pelinar.tsf", std::ios::binary) << built.text;
    Program program(dir.path(), "", {"RUN", "make.tsf"});
    EXPECT_EQ(program.Wait(), 0) << program.Errors();
    const std::string errors = program.Errors();
    EXPECT_EQ(errors.find("rror"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("MessageBox"), std::string::npos) << errors;
    const std::string again = Slurp(dir / "Pelinar.vxc");
    ASSERT_FALSE(again.empty()) << errors;
    EXPECT_TRUE(again == Slurp(PEL_APP_VXC)) << "the files differ";
    // Where they differ, part by part.
    const Loaded loaded = Load(dir / "Pelinar.vxc");
    EXPECT_EQ(loaded.text, built.text);
    for (const auto& [name, bytes] : built.parts) {
        const Bytes& other = loaded.parts.at(name);
        const auto [a, b] = std::mismatch(bytes.begin(), bytes.end(), other.begin(), other.end());
        EXPECT_TRUE(a == bytes.end() && b == other.end())
            << name << ": " << bytes.size() << " bytes built, " << other.size()
            << " compiled again; the first difference at byte " << (a - bytes.begin());
    }
}

}  // namespace
