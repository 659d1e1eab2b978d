// The runtime's start-up on real parts: the search path over real folders,
// the command tail, each preflight failure with its text (another process
// holding the single-instance mutex, a missing and a damaged "Pelinar.pak"),
// and whole start-ups in a child process with the build's "Pelinar.pak" on
// the real sessions and segment store: without "Pelinar.vxc", with one whose
// main segment the segment store wrote, with a damaged one, the value area
// kept from one run to the next, and the description's image texts and
// opcode lengths in every session. The compiler's session step, the console,
// the interface system and the interpreter's services are doubles that
// record their calls.
#include "runtime/startup/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/support/char_tables.h"
#include "host/base/byte_order.h"
#include "host/dialogs/message_box.h"
#include "host/files/environment.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/spawn.h"
#include "host/kernel/kernel_object.h"
#include "host/tests/peer_util.h"
#include "platform/console/console.h"
#include "platform/system/system_services.h"
#include "platform/tests/canvas_windows.h"
#include "platform/window/main_window.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/eng_scf.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/interface_hooks.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/segments/segment_store.h"
#include "runtime/session/session.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/directory_writer.h"
#include "runtime/tests/engine_fixture.h"
#include "runtime/tests/service_doubles.h"
#include "runtime/tests/session_doubles.h"
#include "runtime/tests/vm_doubles.h"
#include "runtime/vm/vm.h"

// ---- Doubles of the interface system; the command step's record -------------

namespace {

std::vector<std::string> g_calls;
std::string g_typed;       // the keys of the line being typed
bool g_typed_main = true;  // every key of it reached the main session

void Call(const std::string& what) {
    g_calls.push_back(what);
}

// The command session's step: each event as it arrives; a typed line as
// "keys [...]" when its end arrives. The session keeps waiting for keys.
void RecordStep() {
    Runtime& rt = Rt();
    const std::int32_t event = rt.event_word;
    const bool in_main = SessCurrent() != nullptr && SessCurrent() == SessMain();
    if (event > kEventChar && event < kEventChar + 256) {
        g_typed += static_cast<char>(event - kEventChar);
        g_typed_main = g_typed_main && in_main;
    } else if (event == kEventEndLine) {
        Call("keys [" + g_typed + "]" +
             (g_typed_main && in_main ? "" : " outside the main session"));
        g_typed.clear();
        g_typed_main = true;
    } else {
        Call("step " + std::to_string(event) + (in_main ? "" : " outside the main session"));
    }
    rt.suspend_code = 1;
}

// What start-up calls of the interface system, recorded.
void InstallInterfaceHooks() {
    InterfaceCalls.InstallEngIst = [] { Call("install EngIst"); };
    InterfaceCalls.HtmlViewRegister = [] { Call("html view"); };
    InterfaceCalls.ScrAttachObject = [](void* object, void* parent) {
        Call(std::string("attach ") + (object == SessMain() ? "main" : "other") +
             (parent == nullptr ? " on top" : ""));
    };
    InterfaceCalls.ScrSetFocusObject = [](void* object) {
        Call(std::string("focus ") + (object == SessMain() ? "main" : "other"));
    };
}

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
        sessdbl::Reset();
        InstallInterfaceHooks();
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
        if (st.interface != nullptr) {
            EXPECT_EQ(IfsClose(st.interface, &st.interface), 0);
        }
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

// Leaves the child too little memory for the main session's areas: under a
// sanitizer its allocator refuses large blocks (options the parent set),
// otherwise the address space is capped a little above what is in use.
void LimitMemory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    const rlim_t limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16u << 20);
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
#endif
}

// In the current session: opcode 129's texts at code offsets 0 and 5, and
// the word after the end opcode where an error exit resumes when the
// description gives the no-operation 5 code bytes (the interpreter's own
// table, 1: word 5 of the statement; the description's: word 6).
// The session waits for keys meanwhile; its suspend code comes back.
std::string LanguageProbe() {
    Runtime& rt = Rt();
    const std::int32_t waiting = rt.suspend_code;
    rtasm::Code code;
    std::string texts;
    for (std::int16_t offset : {0, 5}) {
        rt.statement_pointer = static_cast<std::int32_t>(
            code.Statement(rtasm::ByteCode().Op("image text").Half(offset)));
        rt.error = 0;
        rt.suspend_code = 0;
        const std::uint32_t sp = VmRun();
        std::uint32_t address = 0;
        const std::uint8_t* n = nullptr;
        if (rt.error == 0 && rt.arena.Get32(sp, &address)) n = rt.arena.At(address, 1);
        const std::uint8_t* t = n != nullptr ? rt.arena.At(address + 1, *n) : nullptr;
        texts += t != nullptr ? " " + std::string(reinterpret_cast<const char*>(t), *n)
                              : " error " + std::to_string(rt.error);
    }
    // The division fails at byte 10; then a no-operation, an end, three
    // more and an end.
    rtasm::ByteCode p;
    p.Op("push single").Single(1).Op("push single").Single(0).Op("divide reals").Op("nop");
    p.Op("end").Op("nop").Op("nop").Op("nop").Op("end");
    const std::uint32_t at = code.Statement(p);
    rt.statement_pointer = static_cast<std::int32_t>(at);
    rt.error = 0;
    rt.suspend_code = 0;
    VmRun();
    const std::string probe = "texts" + texts + ", error " + std::to_string(rt.error) +
                              " resumes at word " +
                              std::to_string(rt.statement_pointer - static_cast<std::int32_t>(at));
    rt.suspend_code = waiting;
    rt.error = 0;
    return probe;
}

bool AllFreed() {
    const StartupState& s = RtState();
    return SessMain() == nullptr && SessCurrent() == nullptr && s.pak == nullptr &&
           s.config == nullptr && s.interface == nullptr && s.interface_stream == nullptr &&
           s.preferences == 0;
}

// The child's side: with PEL_STARTUP_CHILD set, this test runs the start-up
// with the command line the parent gave and writes what happened, a line
// each, into the file that variable names. PEL_STARTUP_VALUE ("index value")
// names a value word to show and then to change before shut-down.
TEST(StartupChild, RunsOnlyForItsParent) {
    const std::optional<std::string> out = host::EnvironmentValue("PEL_STARTUP_CHILD");
    if (!out) GTEST_SKIP() << "runs only as a child of StartupChildTest";
    if (host::EnvironmentValue("PEL_STARTUP_NO_CONTEXT")) LimitMemory();
    sessdbl::g.step = RecordStep;
    InstallInterfaceHooks();
    ConSetCellSize(0, 0);            // none until start-up gives one
    cnvtest::CanvasWindows windows;  // the program's hidden main window in slot 0
    std::uint32_t result = 0;
    // AppInitialize sets its own start mode; the required interface
    // description is asked for through the start-up itself.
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
    if (result != 0) {
        o << (AllFreed() ? "all freed" : "left behind") << "\n";
        return;
    }
    const StartupState& s = RtState();
    SessionRecord* main = SessMain();
    const SegTables& t = main->tables;
    o << "main session " << t.directory_capacity << " " << t.cell_count << " " << t.action_capacity
      << (SessCurrent() == main ? " current" : "") << "\n";
    o << "areas " << main->symbol_bytes << " " << main->value_bytes << " " << main->code_bytes
      << "\n";
    const SessObjectHeader& h = main->header;
    o << "record " << h.left << "," << h.top << " " << h.width << "x" << h.height << " flags "
      << h.flags << "\n";
    o << "interface stream "
      << (main->stream == nullptr                             ? "none"
          : Rt().units[kInterfaceUnit].stream == main->stream ? "unit 1"
                                                              : "elsewhere")
      << "\n";
    o << "interface mode " << SessInterfaceMode() << "\n";
    const host::Picture shown = cnvtest::PictureOf(0);
    bool blank = !shown.pixels.empty();
    for (std::uint32_t pixel : shown.pixels)
        blank = blank && pixel == shown.pixels[0];
    if (IsWindowVisible(windows.main()))
        o << "main window shown " << shown.width << "x" << shown.height
          << (blank ? " blank" : " drawn") << "\n";
    else
        o << "main window hidden\n";
    o << "cell " << (s.char_width > 0) << (s.char_height > 0)
      << (ConCellWidth() == s.char_width && ConCellHeight() == s.char_height
              ? " given to the console"
              : " not given to the console")
      << "\n";
    const SessGlobals& live = SessLive();
    if (s.console_right > 0 && s.console_bottom > 0 && live.text_last_column == s.console_right &&
        live.text_last_row == s.console_bottom && ConWindow.right == s.console_right &&
        ConWindow.bottom == s.console_bottom)
        o << "console sized to the main window\n";
    else
        o << "console " << live.text_last_column << "x" << live.text_last_row << "\n";
    if (ConCaretMode() == 2) {
        int column = -1, row = -1;
        ConGetXY(&column, &row);
        o << "caret at " << column << "," << row << "\n";
    }
    o << "line length " << Rt().line_length << "\n";
    o << "lengths " << Rt().opcode_lengths.size() << "\n";
    o << "code word 0 " << CodeWord(0) << "\n";
    const SegBytes prefs = SegObjectAddress(s.preferences);
    o << "preferences "
      << (prefs.empty() ? std::string("none")
                        : std::string(reinterpret_cast<const char*>(prefs.data()),
                                      strnlen(reinterpret_cast<const char*>(prefs.data()),
                                              std::min<std::size_t>(prefs.size(), 16))))
      << "\n";
    if (const std::optional<std::string> v = host::EnvironmentValue("PEL_STARTUP_VALUE")) {
        std::uint32_t index = 0;
        std::int32_t value = 0;
        std::istringstream(*v) >> index >> value;
        o << "value " << index << " " << ValueWord(index) << "\n";
        SetValueWord(index, value);
    }
    if (host::EnvironmentValue("PEL_STARTUP_LANGUAGE")) {
        o << "main session " << LanguageProbe() << "\n";
        if (SessOpen(0, true) == 0) o << "opened session " << LanguageProbe() << "\n";
        SessActivate(main);
    }
    // A file of the program's own in unit 1 closes the interface stream.
    if (host::EnvironmentValue("PEL_STARTUP_OTHER_UNIT1"))
        o << "other file in unit 1 " << UnitCreateBlock(kInterfaceUnit, "other.blk") << "\n";
    g_calls.clear();
    AppTerminate();
    for (const std::string& c : g_calls)
        o << "end: " << c << "\n";
    o << "end: " << (AllFreed() ? "all freed" : "left behind") << "\n";
}

struct ChildOptions {
    bool flag4 = false;        // the interface description required
    bool no_context = false;   // too little memory for the main session
    std::string value;         // PEL_STARTUP_VALUE
    bool other_unit1 = false;  // the program puts another file in unit 1
    bool language = false;     // the language description's tables in two sessions
};

ChildOptions Flag4() {
    ChildOptions o;
    o.flag4 = true;
    return o;
}
ChildOptions NoContext() {
    ChildOptions o;
    o.no_context = true;
    return o;
}
ChildOptions Value(const char* value, bool other_unit1 = false) {
    ChildOptions o;
    o.value = value;
    o.other_unit1 = other_unit1;
    return o;
}

// What is wrong with a written "Pelinar.vxc".
enum class Damage { kNone, kNoStream4, kEmptyStream4, kValueCountBeyondArea };

// What a written "Pelinar.vxc" holds.
struct Interface {
    const char* entry = nullptr;  // the main segment's entry procedure
    bool preferences = false;     // a preferences list of two entries
    std::int32_t value = 0;       // value word kValueIndex
    Damage damage = Damage::kNone;
};

// The value word the written main segment saves (the first after the
// reserved ones).
constexpr std::uint32_t kValueIndex = 11;

class StartupChildTest : public StartupTest {
  protected:
    // Runs the child with `args` after the program's name in this folder;
    // its lines.
    std::vector<std::string> RunChild(const std::vector<std::string>& args,
                                      const ChildOptions& opt = {}) {
        const std::string out = (dir_ / "child.txt").string();
        setenv("PEL_STARTUP_CHILD", out.c_str(), 1);
        setenv("GTEST_FILTER", "StartupChild.*", 1);
        if (opt.flag4) setenv("PEL_STARTUP_FLAG4", "1", 1);
        if (!opt.value.empty()) setenv("PEL_STARTUP_VALUE", opt.value.c_str(), 1);
        if (opt.other_unit1) setenv("PEL_STARTUP_OTHER_UNIT1", "1", 1);
        if (opt.language) setenv("PEL_STARTUP_LANGUAGE", "1", 1);
        std::vector<std::pair<std::string, std::string>> sanitizers;
        if (opt.no_context) {
            setenv("PEL_STARTUP_NO_CONTEXT", "1", 1);
            for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
                const char* was = getenv(name);
                sanitizers.emplace_back(name, was != nullptr ? was : "");
                const std::string more = sanitizers.back().second +
                                         ":allocator_may_return_null=1:max_allocation_size_mb=16";
                setenv(name, more.c_str(), 1);
            }
        }
        std::vector<std::string> argv{"pelinar"};
        argv.insert(argv.end(), args.begin(), args.end());
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        EXPECT_GT(n, 0);
        self[n > 0 ? n : 0] = '\0';
        std::filesystem::remove(out);
        const pid_t pid = SpawnProgram(self, argv, dir_.string(), "");
        for (const char* name :
             {"PEL_STARTUP_CHILD", "GTEST_FILTER", "PEL_STARTUP_FLAG4", "PEL_STARTUP_VALUE",
              "PEL_STARTUP_NO_CONTEXT", "PEL_STARTUP_OTHER_UNIT1", "PEL_STARTUP_LANGUAGE"})
            unsetenv(name);
        for (const auto& [name, was] : sanitizers)
            setenv(name.c_str(), was.c_str(), 1);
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

    // Writes "Pelinar.vxc" as a program's development would: a main session
    // whose program the segment store cuts back whole into stream 4 (unit 1)
    // under the main key.
    void MakeInterface(const Interface& want) {
        IfsConfig* config = IfsConfigCreate(0, 0);
        IfsStore* store = IfsCreate((dir_ / "Pelinar.vxc").c_str(), config, 0);
        ASSERT_NE(store, nullptr);
        std::vector<IfsStream*> made;
        while (want.damage != Damage::kNoStream4 &&
               (made.empty() || made.back()->entry < kInterfaceStream)) {
            made.push_back(IfsStreamCreate(store));
            ASSERT_NE(made.back(), nullptr);
        }
        if (!made.empty()) {
            ASSERT_EQ(made.back()->entry, kInterfaceStream);
            IfsStream* segments = made.back();
            made.pop_back();
            if (want.damage == Damage::kEmptyStream4)
                IfsStreamClose(segments);
            else
                WriteMainSegment(config, segments, want);
        }
        for (IfsStream* st : made)
            IfsStreamClose(st);
        ASSERT_EQ(IfsClose(store, nullptr), 0);
        IfsConfigFree(config);
    }

    // The main segment, written through unit 1 on `stream` (which the unit
    // closes).
    static void WriteMainSegment(IfsConfig* config, IfsStream* stream, const Interface& want) {
        SessSetAreaSizes({config, 16384, 16384, 16384});
        ASSERT_EQ(SessCreateMain(0, 4096, 64, 256), 0);
        Runtime& rt = Rt();
        ASSERT_EQ(UnitAttachStream(kInterfaceUnit, stream), 0);
        std::string statement;
        if (want.entry != nullptr) {
            const auto length = static_cast<int>(std::strlen(want.entry));
            const std::uint32_t name = NameToSymbol(want.entry, length);
            const std::uint32_t s = rt.symbols.used + 1;
            AreaPut(rt.symbols, s - 1, static_cast<std::int32_t>(name));
            rt.symbols.used = s + 10;
            rtdbl::g.procedures[static_cast<std::int32_t>(name)] = s;
            statement = want.entry;
        }
        AreaPut(rt.values, kValueIndex, want.value);
        rt.values.used = kValueIndex + 1;
        if (want.preferences) DefinePreferences(SessCurrent());
        std::snprintf(rt.line, sizeof rt.line, "%s", statement.c_str());
        rt.line_length = static_cast<int>(statement.size());
        rt.scan_position = 0;
        SegSetStatementKind(3);  // cut back everything
        SegStoreOp(0);
        ASSERT_EQ(rt.error, 0);
        if (want.damage == Damage::kValueCountBeyondArea) {
            std::int32_t root = 0, at = 0;
            const auto key = static_cast<std::int32_t>(kSegMainKey);
            ASSERT_EQ(UnitReadWords(kInterfaceUnit, &root, 1, kSegRootWord), 0);
            ASSERT_EQ(BTreeLookup(kInterfaceUnit, &key, -2, static_cast<std::uint32_t>(root), &at),
                      0);
            const std::int32_t beyond = 0x7FFFFFF0;
            ASSERT_EQ(UnitWriteWords(kInterfaceUnit, &beyond, 1,
                                     static_cast<std::uint32_t>(at) + seghdr::kValueCount),
                      0);
        }
        ASSERT_EQ(UnitClose(kInterfaceUnit), 0);
        SessShutdown();
    }

    // A preferences list in the definition directory: entries "first" and
    // "second", whose objects begin with those texts in upper case.
    static void DefinePreferences(SessionRecord* session) {
        segdir::DirectoryWriter w(session);
        const std::uint16_t first = w.Object({'F', 'I', 'R', 'S', 'T', 0});
        const std::uint16_t second = w.Object({'S', 'E', 'C', 'O', 'N', 'D', 0});
        w.List(kSelPreferences, {{"first", first}, {"second", second}});
    }

    // Value word kValueIndex of the main segment in the written file.
    std::int32_t SavedValue() {
        IfsConfig* config = IfsConfigCreate(0, 0);
        IfsStore* store = IfsOpen((dir_ / "Pelinar.vxc").c_str(), config, 0);
        std::int32_t value = -1;
        if (store != nullptr) {
            SessSetAreaSizes({config, 16384, 16384, 16384});
            if (SessCreateMain(0, 4096, 64, 256) == 0) {
                IfsStream* st = IfsStreamOpen(store, kInterfaceStream);
                if (st != nullptr && UnitAttachStream(kInterfaceUnit, st) == 0) {
                    SegStoreOp(-1);
                    if (Rt().error == 0) value = ValueWord(kValueIndex);
                }
            }
            SessShutdown();
            EXPECT_EQ(IfsClose(store, nullptr), 0);
        }
        IfsConfigFree(config);
        return value;
    }
};

// What every start-up that gets its main session does first, then `rest`.
std::vector<std::string> Started(const std::vector<std::string>& rest) {
    std::vector<std::string> lines = {"result 0", "install EngIst", "html view"};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// The main session as the build's "Pelinar.pak" sizes it: symbols 3, code 3,
// values 5, in 4096-byte units with their multipliers.
const std::vector<std::string> kMainSession = {
    "main session 900000 20000 5000 current",
    "areas " + std::to_string(300 * 4096) + " " + std::to_string(5000 * 4096) + " " +
        std::to_string(300 * 4096),
    "record 0,0 640x480 flags 3",
};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(StartupChildTest, WithoutAnInterfaceDescriptionTheTailIsTyped) {
    CopyPak(dir_ / "Pelinar.pak");
    const std::vector<std::string> lines = RunChild({"first", "x;", "second"});
    const std::vector<std::string> want = Started(Joined(
        {
            "attach main on top",
            "focus main",
            "step 0",
            "keys [first x]",
            "keys [second]",
        },
        Joined(kMainSession, {
                                 "interface stream none",
                                 "interface mode 0",
                                 "main window shown 640x480 blank",
                                 "cell 11 given to the console",
                                 "console sized to the main window",
                                 "caret at 0,0",
                                 "line length -1",
                                 "lengths 227",
                                 "code word 0 0",
                                 "preferences none",
                                 "end: all freed",
                             })));
    EXPECT_EQ(lines, want);

    // No tail: only the end of line is typed.
    EXPECT_TRUE(Has(RunChild({}), "keys []"));
}

TEST_F(StartupChildTest, WithAnInterfaceDescriptionTheStartSymbolIsTyped) {
    CopyPak(dir_ / "Pelinar.pak");
    std::uint32_t packed = 0;
    {
        rtasm::TestRuntime rt;  // names are packed through the runtime
        packed = NameToSymbol("BEGIN", 5);
    }
    MakeInterface({.entry = "BEGIN", .preferences = true, .value = 31337, .damage = Damage::kNone});
    const std::vector<std::string> lines = RunChild({}, Value("11 4321"));
    const std::vector<std::string> want = Started(Joined(
        {
            "step 0",
            "keys [BEGIN]",
        },
        Joined(kMainSession, {
                                 "interface stream unit 1",
                                 "interface mode 1",
                                 "main window hidden",
                                 "cell 11 given to the console",
                                 "console 79x24",
                                 "line length -1",
                                 "lengths 227",
                                 "code word 0 " + std::to_string(static_cast<std::int32_t>(packed)),
                                 "preferences FIRST",
                                 "value 11 31337",
                                 "end: all freed",
                             })));
    EXPECT_EQ(lines, want);
    EXPECT_EQ(SavedValue(), 4321) << "the value area's save reached the file";

    // The next run starts with the value the last one left.
    EXPECT_TRUE(Has(RunChild({}, Value("11 5")), "value 11 4321"));
    EXPECT_EQ(SavedValue(), 5);

    // The program put a file of its own in unit 1: the value still goes to
    // the interface description.
    const std::vector<std::string> other = RunChild({}, Value("11 77", true));
    EXPECT_TRUE(Has(other, "other file in unit 1 0"));
    EXPECT_TRUE(Has(other, "end: all freed"));
    EXPECT_EQ(SavedValue(), 77);

    // A tail of one character is ignored; of two it replaces the interface,
    // whose values are then left as they are.
    EXPECT_TRUE(Has(RunChild({"x"}), "keys [BEGIN]"));
    const std::vector<std::string> tail = RunChild({"go"}, Value("11 6"));
    EXPECT_TRUE(Has(tail, "keys [go]"));
    EXPECT_TRUE(Has(tail, "interface stream none"));
    EXPECT_TRUE(Has(tail, "preferences none"));
    EXPECT_EQ(SavedValue(), 77);

    // A main segment without an entry procedure: the (empty) tail is typed.
    MakeInterface({.entry = nullptr, .preferences = false, .value = 7, .damage = Damage::kNone});
    const std::vector<std::string> no_entry = RunChild({});
    EXPECT_TRUE(Has(no_entry, "interface stream unit 1"));
    EXPECT_TRUE(Has(no_entry, "interface mode 0"));
    EXPECT_TRUE(Has(no_entry, "keys []"));
    EXPECT_TRUE(Has(no_entry, "preferences none"));
}

TEST_F(StartupChildTest, EverySessionTakesTheDescriptionsImageTextsAndLengths) {
    // The build's description with two image texts, written by pakgen; then
    // its no-operation given 5 code bytes, so that the error exit shows
    // whose length table it skips by.
    {
        std::ofstream text(dir_ / "pak.txt");
        text << std::ifstream(PEL_PAK_TEXT).rdbuf() << "[image texts]\nTRUE\nFALSE\n";
    }
    const std::string pakgen = std::string(PEL_PAKGEN) + " " + (dir_ / "pak.txt").string() + " " +
                               (dir_ / "Pelinar.pak").string();
    ASSERT_EQ(std::system(pakgen.c_str()), 0);
    std::fstream pak(dir_ / "Pelinar.pak", std::ios::in | std::ios::out | std::ios::binary);
    std::uint8_t word[4];
    pak.seekg(24);
    pak.read(reinterpret_cast<char*>(word), 4);
    const std::uint32_t image = le::Get32(word);
    pak.seekg(image + 2 * kLwOpcodeLengths);
    pak.read(reinterpret_cast<char*>(word), 2);
    pak.seekp(image + le::Get16(word) + VmOpcode("nop"));
    pak.put(5);
    pak.close();
    ChildOptions opt;
    opt.language = true;
    const std::vector<std::string> lines = RunChild({}, opt);
    EXPECT_TRUE(Has(lines, "main session texts TRUE FALSE, error 538 resumes at word 6"));
    EXPECT_TRUE(Has(lines, "opened session texts TRUE FALSE, error 538 resumes at word 6"));
    EXPECT_TRUE(Has(lines, "end: all freed"));
}

TEST_F(StartupChildTest, StartUpFailuresAreShownAndEndIt) {
    // Missing description.
    std::vector<std::string> lines = RunChild({});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "result 1");
    EXPECT_EQ(lines[1],
              "box Startup Problems | The Language Description File 'Pelinar.pak' cannot be "
              "located. | 2");
    EXPECT_TRUE(Has(lines, "all freed"));
    // Damaged description.
    std::ofstream(dir_ / "Pelinar.pak") << "damaged";
    lines = RunChild({});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "box Startup Problems | The Language Description File 'Pelinar.pak' is not "
              "well-formed. | 2");
    // The interface required and missing.
    CopyPak(dir_ / "Pelinar.pak");
    lines = RunChild({}, Flag4());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "result 1");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "box Missing File | The VXC files is either");
    EXPECT_EQ(lines[2], "missing or corrupt. | 2");
    EXPECT_TRUE(Has(lines, "all freed"));
    // No memory for the main session's areas.
    lines = RunChild({}, NoContext());
    const std::vector<std::string> no_memory = {
        "result 1",
        "box Startup Problems | Insufficient memory for user interface description. | 2",
        "install EngIst",
        "html view",
        "all freed",
    };
    EXPECT_EQ(lines, no_memory);
    // A damaged interface description: nothing is typed, everything made is
    // freed.
    const std::vector<std::string> damaged = {
        "result 1",
        "box Startup Problems | The interface description file is not well-formed. | 2",
        "install EngIst",
        "html view",
        "all freed",
    };
    for (const Damage damage :
         {Damage::kNoStream4, Damage::kEmptyStream4, Damage::kValueCountBeyondArea}) {
        MakeInterface({.entry = "BEGIN", .preferences = false, .value = 1, .damage = damage});
        EXPECT_EQ(RunChild({}), damaged) << static_cast<int>(damage);
    }
    // A file of the name that is no store is not taken for a missing one,
    // here or on PATH, and is left as it was.
    std::filesystem::create_directories(dir_ / "lib");
    setenv("PATH", (dir_ / "lib").c_str(), 1);
    const struct {
        const char* where;
        std::string bytes;
    } no_store[] = {
        {"Pelinar.vxc", ""},
        {"Pelinar.vxc", std::string(4096, 'x')},
        {"lib/Pelinar.vxc", std::string(100, '\0')},
    };
    for (const auto& c : no_store) {
        std::filesystem::remove(dir_ / "Pelinar.vxc");
        std::ofstream(dir_ / c.where, std::ios::binary) << c.bytes;
        EXPECT_EQ(RunChild({}), damaged) << c.where << " " << c.bytes.size();
        std::ifstream in(dir_ / c.where, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes) << c.where;
    }
}

}  // namespace
