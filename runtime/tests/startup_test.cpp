// The runtime's start-up on real parts: the search path over real folders,
// the command tail, each preflight failure with its text (another process
// holding the single-instance mutex, a missing and a damaged "Pelinar.pak"),
// and whole start-ups in a child process with the build's "Pelinar.pak", with
// and without "Pelinar.vxc", reaching the command session's first step. The
// sessions, the segment store, the compiler's session step and the interface
// system are doubles that record their calls.
#include "runtime/startup/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/support/char_tables.h"
#include "host/cross_process.h"
#include "host/environment.h"
#include "host/kernel_object.h"
#include "host/message_box.h"
#include "host/spawn.h"
#include "host/tests/peer_util.h"
#include "platform/services/runtime_services.h"
#include "platform/tests/canvas_windows.h"
#include "platform/window/main_window.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/eng_scf.h"
#include "runtime/engines/eng_sys.h"
#include "runtime/files/file_units.h"
#include "runtime/services/compiler_services.h"
#include "runtime/services/interface_services.h"
#include "runtime/startup/session_calls.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/engine_fixture.h"
#include "runtime/tests/service_doubles.h"

// ---- Doubles of the sessions, the segment store and the interface ----------

struct SessionRecord {
    std::unique_ptr<Runtime> rt;
    IfsStream* stream = nullptr;
};

namespace {

SessionRecord g_main;
SessionRecord* g_current = nullptr;
std::vector<std::string> g_calls;
bool g_no_context_memory = false;

void Call(const std::string& what) {
    g_calls.push_back(what);
}

}  // namespace

SessionRecord* SessMainRecord() {
    return &g_main;
}
std::uint32_t RtCreateContext(SessionRecord* record, std::uint32_t directory_bytes,
                              std::uint32_t value_cells, std::uint32_t action_bytes) {
    Call("context " + std::to_string(directory_bytes) + " " + std::to_string(value_cells) + " " +
         std::to_string(action_bytes));
    if (g_no_context_memory) return 1;
    record->rt = std::make_unique<Runtime>(1u << 20);
    Runtime& rt = *record->rt;
    if (!MakeWordArea(rt.arena, 8192, &rt.symbols) ||
        !MakeWordArea(rt.arena, value_cells, &rt.values) || !MakeWordArea(rt.arena, 4096, &rt.code))
        return 1;
    rt.symbols.used = 24;
    rt.values.used = 11;
    rt.code.used = 20;
    return 0;
}
void SessActivate(SessionRecord* record) {
    Call(record == &g_main ? "activate main" : "activate other");
    g_current = record;
    RtSetCurrent(record->rt.get());
}
SessionRecord* SessCurrentRecord() {
    return g_current;
}
void SessPrepareMain(SessionRecord* main, IfsStream* stream) {
    Call(stream != nullptr ? "prepare main with the stream" : "prepare main");
    main->stream = stream;
}
int SessTableCount() {
    return 1;
}
SessionRecord* SessTableRecord(int) {
    return &g_main;
}
void SessFreeContext() {
    Call("free context");
    RtSetCurrent(nullptr);
    g_current->rt.reset();
}
void SessFeedKeys(const char* text, int n) {
    Call("keys [" + std::string(text, static_cast<std::size_t>(n)) + "]");
}
// -1: unit 1's words 0 and 1 hold the start symbol's index and its name,
// loaded as the symbol table's last record;
// -2: writes value word 11 to unit 1's word 2.
void SegStoreOp(int code) {
    Call("segment " + std::to_string(code));
    Runtime& rt = Rt();
    std::int32_t words[2] = {};
    if (code == -1) {
        if (UnitReadWords(kInterfaceUnit, words, 2, 0) != 0) {
            RtSetError(729);
            return;
        }
        if (words[0] > 0) {
            AreaPut(rt.symbols, static_cast<std::uint32_t>(words[0] - 1), words[1]);
            rt.symbols.used = static_cast<std::uint32_t>(words[0]) + 8;  // the loaded records
        }
        rt.start_symbol = words[0];
    } else if (code == -2) {
        words[0] = ValueWord(11);
        UnitWriteWords(kInterfaceUnit, words, 1, 2);
    }
}
std::int32_t SessOptionWord() {
    return 0;
}
void CpSessionStep() {
    Call("step");
}
void InstallEngIst() {
    Call("install EngIst");
}
void HtmlViewRegister() {
    Call("html view");
}
void ScrAttachObject(SessionRecord* object, SessionRecord* parent) {
    Call(std::string("attach ") + (object == &g_main ? "main" : "other") +
         (parent == nullptr ? " on top" : ""));
}
void ScrSetFocusObject(SessionRecord* object) {
    Call(std::string("focus ") + (object == &g_main ? "main" : "other"));
}

namespace {

namespace fs = std::filesystem;

// A temporary folder made current, PATH set as given; both restored.
class StartupTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        InstallCrossProcessHost();
        InitCharTables();
    }
    void SetUp() override {
        rtdbl::Reset();
        g_calls.clear();
        dir_ = fs::path(::testing::TempDir()) /
               ("startup_test_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        before_ = fs::current_path();
        fs::current_path(dir_);
        const char* path = getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        setenv("PATH", (dir_ / "nowhere").c_str(), 1);
        RtSetStartMode(0);
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        fs::current_path(before_);
        fs::remove_all(dir_);
    }
    static void CopyPak(const fs::path& to) {
        fs::copy_file(PEL_PAK_FILE, to, fs::copy_options::overwrite_existing);
    }
    // Preflight; the message, and the store (closed again).
    static std::string Preflight(bool* store = nullptr) {
        std::string message, tail;
        IfsStore* s = RtPreflight(&message, &tail);
        if (store != nullptr) *store = s != nullptr;
        CloseState();
        return message;
    }
    // Closes what a preflight left open.
    static void CloseState() {
        StartupState& st = RtState();
        if (st.interface != nullptr) IfsClose(st.interface, &st.interface);
        if (st.pak != nullptr) std::fclose(st.pak);
        st.pak = nullptr;
        if (st.config != nullptr) IfsConfigFree(st.config);
        st.config = nullptr;
    }

    fs::path dir_;
    fs::path before_;
    std::string saved_path_;
};

TEST_F(StartupTest, SearchNamesGoFromTheCurrentFolderThroughPath) {
    const struct {
        const char* path;
        std::vector<std::string> names;
    } rows[] = {
        {nullptr, {"Pelinar.pak"}},
        {"", {"Pelinar.pak", "/Pelinar.pak"}},
        {"/a:/b", {"Pelinar.pak", "/a/Pelinar.pak", "/b/Pelinar.pak"}},
        {"/a::b/", {"Pelinar.pak", "/a/Pelinar.pak", "/Pelinar.pak", "b//Pelinar.pak"}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(RtSearchNames("Pelinar.pak", r.path), r.names) << (r.path ? r.path : "no PATH");

    // On real folders: the first that has the file wins.
    fs::create_directories("one");
    fs::create_directories("two");
    std::ofstream("two/Pelinar.pak") << "two";
    setenv("PATH", "one:two", 1);
    std::string opened;
    bool read_only = true;
    std::FILE* f = RtOpenOnSearchPath("Pelinar.pak", &opened, &read_only);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(opened, "two/Pelinar.pak");
    EXPECT_FALSE(read_only);
    std::fclose(f);
    std::ofstream("Pelinar.pak") << "here";
    f = RtOpenOnSearchPath("Pelinar.pak", &opened, &read_only);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(opened, "Pelinar.pak");
    std::fclose(f);
    EXPECT_EQ(RtOpenOnSearchPath("Absent.pak", &opened, &read_only), nullptr);

    // A file that may be read but not written, even by the superuser: opened
    // for reading alone.
    setenv("PATH", "one:/sys/devices/system/cpu", 1);
    f = RtOpenOnSearchPath("online", &opened, &read_only);
    ASSERT_NE(f, nullptr) << "the system's list of online processors";
    EXPECT_EQ(opened, "/sys/devices/system/cpu/online");
    EXPECT_TRUE(read_only);
    std::fclose(f);
}

TEST_F(StartupTest, CommandTailAndItsPieces) {
    const struct {
        const char* line;
        const char* tail;
    } rows[] = {
        {"pelinar", ""},
        {"pelinar   run x ", "run x"},
        {"  pelinar a", "a"},
        {"\"C:\\Program Files\\Veso\\pelinar.exe\" do this ", "do this"},
        {"\"C:\\Program Files\\Veso\\pelinar.exe\"", ""},
        {"\"unclosed quote", ""},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(RtCommandTail(r.line), r.tail) << r.line;
    const std::string long_tail = RtCommandTail(("p " + std::string(300, 'x')).c_str());
    EXPECT_EQ(long_tail.size(), kCommandTailMax);

    const struct {
        const char* tail;
        std::vector<std::string> pieces;
    } splits[] = {
        {"a;b", {"a", "b"}},
        {" a ; b ;", {"a", "b", ""}},
        {"", {""}},
        {"one", {"one"}},
    };
    for (const auto& s : splits)
        EXPECT_EQ(RtTailPieces(s.tail), s.pieces) << s.tail;
}

TEST_F(StartupTest, FreePageFileBelowTheFloorStopsStartUp) {
    EXPECT_EQ(RtMemoryMessage(kMinFreePageFile - 1), kLowMemory);
    EXPECT_EQ(RtMemoryMessage(0), kLowMemory);
    EXPECT_EQ(RtMemoryMessage(kMinFreePageFile), "");
    EXPECT_EQ(RtMemoryMessage(0xFFFFFFFFu), "");
    EXPECT_EQ(std::string(kLowMemory),
              "Program can not start up due to a low virtual memory\ncondition.  You must free up "
              "space on your swap hard drive before\ncontinuing.  Consult 'readme.txt' that came "
              "with the Veso Trun\ninstallation for assistance.");
    // This machine has the room: the check passes on its real figures.
    RtSetStartMode(kStartMemoryCheck);
    EXPECT_EQ(Preflight(), RtPakNotFound("Pelinar.pak")) << "past the memory check";
}

TEST_F(StartupTest, EachPreflightFailureWithItsText) {
    // No description anywhere.
    EXPECT_EQ(Preflight(), "The Language Description File 'Pelinar.pak' cannot be located.");
    // A damaged one, named as it was opened: here, then through PATH.
    std::ofstream("Pelinar.pak") << std::string(64, 'x');
    EXPECT_EQ(Preflight(), "The Language Description File 'Pelinar.pak' is not well-formed.");
    fs::remove("Pelinar.pak");
    fs::create_directories("lib");
    std::ofstream("lib/Pelinar.pak") << std::string(10, '\0');
    setenv("PATH", "lib", 1);
    EXPECT_EQ(Preflight(), "The Language Description File 'lib/Pelinar.pak' is not well-formed.");
    EXPECT_EQ(RtState().pak, nullptr) << "the damaged file is closed";
    EXPECT_EQ(RtState().config, nullptr);
    // The build's description: no failure, and no interface description.
    CopyPak("lib/Pelinar.pak");
    bool store = true;
    std::string message, tail;
    EXPECT_EQ(RtPreflight(&message, &tail), nullptr);
    EXPECT_EQ(message, "");
    EXPECT_EQ(RtState().pak_path, "lib/Pelinar.pak");
    EXPECT_EQ(RtState().lang.value_units, 5000u);
    CloseState();
    EXPECT_EQ(Preflight(&store), "");
    EXPECT_FALSE(store);
}

TEST_F(StartupTest, ASecondInstanceInAnotherProcessIsRefused) {
    CopyPak("Pelinar.pak");
    const std::string fifo = dir_ / "named";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t holder =
        rtasm::StartPeerProgram({"named", "mutex", "ZRKSingleInstanceOfPelinar", fifo});
    ASSERT_GT(holder, 0);
    EXPECT_EQ(peer::ReadFifo(fifo), "fresh\n");
    RtSetStartMode(kStartSingleInstance);
    EXPECT_EQ(Preflight(), "Multiple Instances Program is already running.");
    EXPECT_EQ(RtState().config, nullptr) << "nothing was made";
    kill(holder, SIGKILL);
    peer::WaitPeer(holder);
    // Its holder gone, this process starts and holds the name.
    std::string message = "x";
    for (int i = 0; i < 500 && !message.empty(); ++i) {
        message = Preflight();
        if (!message.empty()) usleep(10000);
    }
    EXPECT_EQ(message, "");
    CloseHandle(SysInstanceMutex);
    SysInstanceMutex = 0;
}

// ---- Whole start-ups in a child process ---------------------------------------

// The child's side: with PEL_STARTUP_CHILD set, this test runs the start-up
// with the command line the parent gave and writes what happened, a line
// each, into the file that variable names.
TEST(StartupChild, RunsOnlyForItsParent) {
    const std::optional<std::string> out = host::EnvironmentValue("PEL_STARTUP_CHILD");
    if (!out) return;
    // AppInitialize sets its own start mode; the required interface
    // description is asked for through the start-up itself.
    g_no_context_memory = host::EnvironmentValue("PEL_STARTUP_NO_CONTEXT").has_value();
    cnvtest::CanvasWindows windows;  // the program's hidden main window in slot 0
    std::uint32_t result = 0;
    if (host::EnvironmentValue("PEL_STARTUP_FLAG4")) {
        RtSetStartMode(kStartNeedsInterface);
        result = RtStartup();
    } else {
        result = AppInitialize();
    }
    std::ofstream o(*out);
    o << "result " << result << "\n";
    for (const rtdbl::Box& b : rtdbl::Boxes())
        o << "box " << b.caption << " | " << b.text << " | " << b.severity << "\n";
    for (const std::string& c : g_calls)
        o << c << "\n";
    if (result == 0) {
        const StartupState& s = RtState();
        o << "interface mode " << s.interface_mode << "\n";
        const host::Picture shown = cnvtest::PictureOf(0);
        bool blank = !shown.pixels.empty();
        for (std::uint32_t pixel : shown.pixels)
            blank = blank && pixel == shown.pixels[0];
        if (IsWindowVisible(windows.main()))
            o << "main window shown " << shown.width << "x" << shown.height
              << (blank ? " blank" : " drawn") << "\n";
        else
            o << "main window hidden\n";
        o << "cell " << (s.char_width > 0) << (s.char_height > 0) << "\n";
        o << "lengths " << Rt().opcode_lengths.size() << "\n";
        o << "code word 0 " << CodeWord(0) << "\n";
        SetValueWord(11, 4321);
        g_calls.clear();
        AppTerminate();
        for (const std::string& c : g_calls)
            o << "end: " << c << "\n";
    }
}

class StartupChildTest : public StartupTest {
  protected:
    // Runs the child with `args` after the program's name in this folder;
    // its lines.
    std::vector<std::string> RunChild(const std::vector<std::string>& args, bool flag4 = false,
                                      bool no_context = false) {
        const std::string out = (dir_ / "child.txt").string();
        setenv("PEL_STARTUP_CHILD", out.c_str(), 1);
        setenv("GTEST_FILTER", "StartupChild.*", 1);
        if (flag4) setenv("PEL_STARTUP_FLAG4", "1", 1);
        if (no_context) setenv("PEL_STARTUP_NO_CONTEXT", "1", 1);
        std::vector<std::string> argv{"pelinar"};
        argv.insert(argv.end(), args.begin(), args.end());
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        EXPECT_GT(n, 0);
        self[n > 0 ? n : 0] = '\0';
        const pid_t pid = SpawnProgram(self, argv, dir_.string(), "");
        unsetenv("PEL_STARTUP_CHILD");
        unsetenv("GTEST_FILTER");
        unsetenv("PEL_STARTUP_FLAG4");
        unsetenv("PEL_STARTUP_NO_CONTEXT");
        EXPECT_GT(pid, 0);
        EXPECT_EQ(peer::WaitPeer(pid), 0);
        std::ifstream in(out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // A "Pelinar.vxc" whose stream 4 holds the start symbol's index and name.
    void MakeInterface(std::int32_t symbol, const char* name, int bytes = 12) {
        IfsConfig* config = IfsConfigCreate(0, 0);
        IfsStore* store = IfsCreate((dir_ / "Pelinar.vxc").c_str(), config, 0);
        ASSERT_NE(store, nullptr);
        IfsStream* st = nullptr;
        std::vector<IfsStream*> made;
        do {
            st = IfsStreamCreate(store);
            ASSERT_NE(st, nullptr);
            made.push_back(st);
        } while (st->entry < kInterfaceStream);
        ASSERT_EQ(st->entry, kInterfaceStream);
        std::uint8_t words[12] = {};
        const std::uint32_t packed = NameToSymbol(name, static_cast<int>(std::strlen(name)));
        std::memcpy(words, &symbol, 4);
        std::memcpy(words + 4, &packed, 4);
        ASSERT_EQ(IfsStreamWrite(st, words, bytes), bytes);
        for (IfsStream* s : made)
            IfsStreamClose(s);
        ASSERT_EQ(IfsClose(store, nullptr), 0);
        IfsConfigFree(config);
    }
    std::int32_t SavedWord() {
        IfsConfig* config = IfsConfigCreate(0, 0);
        IfsStore* store = IfsOpen((dir_ / "Pelinar.vxc").c_str(), config, 0);
        std::int32_t word = -1;
        if (store != nullptr) {
            IfsStream* st = IfsStreamOpen(store, kInterfaceStream);
            std::uint8_t bytes[12] = {};
            if (st != nullptr && IfsStreamRead(st, bytes, 12) == 12)
                std::memcpy(&word, bytes + 8, 4);
            IfsStreamClose(st);
            IfsClose(store, nullptr);
        }
        IfsConfigFree(config);
        return word;
    }
};

// What every start-up that gets its main context does first, then `rest`.
std::vector<std::string> Started(const std::vector<std::string>& rest) {
    std::vector<std::string> lines = {"result 0", "install EngIst", "html view",
                                      "context 900000 20000 5000", "activate main"};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

TEST_F(StartupChildTest, WithoutAnInterfaceDescriptionTheTailIsTyped) {
    CopyPak(dir_ / "Pelinar.pak");
    const std::vector<std::string> lines = RunChild({"first", "x;", "second"});
    const std::vector<std::string> want = Started({
        "prepare main",
        "attach main on top",
        "focus main",
        "step",
        "keys [first x]",
        "keys [second]",
        "interface mode 0",
        "main window shown 640x480 blank",
        "cell 11",
        "lengths 227",
        "code word 0 0",
        "end: activate main",
        "end: free context",
    });
    EXPECT_EQ(lines, want);

    // No tail: only the end of line is typed.
    EXPECT_TRUE(Has(RunChild({}), "keys []"));
}

TEST_F(StartupChildTest, WithAnInterfaceDescriptionTheStartSymbolIsTyped) {
    rtasm::TestRuntime rt;  // names are packed through the runtime
    CopyPak(dir_ / "Pelinar.pak");
    MakeInterface(30, "MAIN");
    const std::vector<std::string> lines = RunChild({});
    const std::uint32_t packed = NameToSymbol("MAIN", 4);
    const std::vector<std::string> want = Started({
        "segment -1",
        "prepare main with the stream",
        "step",
        "keys [MAIN]",
        "interface mode 1",
        "main window hidden",
        "cell 11",
        "lengths 227",
        "code word 0 " + std::to_string(static_cast<std::int32_t>(packed)),
        "end: segment -2",
        "end: activate main",
        "end: free context",
    });
    EXPECT_EQ(lines, want);
    EXPECT_EQ(SavedWord(), 4321) << "the value area's save reached the file";

    // A tail of one character is ignored; of two it replaces the interface.
    EXPECT_TRUE(Has(RunChild({"x"}), "keys [MAIN]"));
    const std::vector<std::string> tail = RunChild({"go"});
    EXPECT_FALSE(Has(tail, "segment -1"));
    EXPECT_TRUE(Has(tail, "keys [go]"));

    // A main segment without an entry procedure: the (empty) tail is typed.
    MakeInterface(0, "MAIN");
    const std::vector<std::string> no_entry = RunChild({});
    EXPECT_TRUE(Has(no_entry, "segment -1"));
    EXPECT_TRUE(Has(no_entry, "interface mode 0"));
    EXPECT_TRUE(Has(no_entry, "keys []"));
}

TEST_F(StartupChildTest, StartUpFailuresAreShownAndEndIt) {
    // Missing description.
    std::vector<std::string> lines = RunChild({});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "result 1");
    EXPECT_EQ(lines[1],
              "box Startup Problems | The Language Description File 'Pelinar.pak' cannot be "
              "located. | 2");
    // Damaged description.
    std::ofstream(dir_ / "Pelinar.pak") << "damaged";
    lines = RunChild({});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "box Startup Problems | The Language Description File 'Pelinar.pak' is not "
              "well-formed. | 2");
    // The interface required and missing.
    CopyPak(dir_ / "Pelinar.pak");
    lines = RunChild({}, true);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "result 1");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "box Missing File | The VXC files is either");
    EXPECT_EQ(lines[2], "missing or corrupt. | 2");
    // No memory for the main session's context.
    lines = RunChild({}, false, true);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "result 1");
    EXPECT_EQ(lines[1],
              "box Startup Problems | Insufficient memory for user interface description. | 2");
    // A damaged interface description: stream 4 too short for the load.
    rtasm::TestRuntime rt;
    MakeInterface(30, "MAIN", 4);
    lines = RunChild({});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "result 1");
    EXPECT_EQ(lines[1],
              "box Startup Problems | The interface description file is not well-formed. | 2");
}

}  // namespace
