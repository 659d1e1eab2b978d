/*
 * Runs UpdateEngineDefinitions against a loopback web server: pages are fetched, checked, put in
 * place of engine2.dat and engine.gdb, and read back into the UserSpec. OldFiles supplies a
 * working directory with the old files and a loaded specification; UpdateServer supplies the new
 * pages and records the requests. The tests then compare the result code, the files on disk and
 * the engine names and list in memory, which must agree after success and stay as they were after
 * failure. The conversation layer has to be running before an update, so the fixture class starts
 * and stops it. The last test needs no server and calls the group file functions directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/net/conversation.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/tests/loopback_server.h"
#include "search/spec/engine_defs.h"
#include "search/spec/engine_files.h"
#include "search/spec/settings.h"
#include "search/spec/spc_file.h"
#include "search/spec/user_spec.h"
#include "search/tests/spc_test_util.h"

namespace search {
namespace {

using spectest::Fixture;
using spectest::ReadFile;
using spectest::Scrambled;
using spectest::WorkDir;
using spectest::WriteFile;

// Delta comes before Alpha, while the old file has Alpha, Beta, Gamma, so a list of names shows
// which file was read. Category opens a list of lines that END closes, even when it is empty, as
// for Alpha. The first blank line must stay the one after Delta: the NUL byte test searches for
// it.
const char kNewDefs[] =
    "[Delta]\nEngineName=Delta\nCategory=\nWeb\nEND\nWebPage=http://delta.test/\n"
    "Action=http://delta.test/?q=\nBoolean=AND,OR,(),NOT,,\",*\n\n"
    "[Alpha]\nEngineName=Alpha\nCategory=\nEND\nWebPage=http://alpha.test/\n"
    "Action=http://alpha.test/search?q=%QUERY_STRING%\nBoolean=AND,OR,(),NOT,,\",*\n\n";

// Delta is selected (1) and Alpha is not (0). Echo, Zulu and the other extra engines of the tests
// are left out on purpose of this text, so their place in the list comes from registration alone.
const char kNewGroups[] =
    "<pre>\n[Engine List]\nDelta|1\nAlpha|0\nEND\n\n[Engine Groups]\nFast=\nDelta\nEND\nEND\n\n";

// A web server on 127.0.0.1 answering each path with a fixed page; other
// paths get 404. Keeps the requests it saw.
class UpdateServer {
  public:
    explicit UpdateServer(std::map<std::string, std::string> pages)
        : pages_(std::move(pages)),
          server_([this](testnet::ws::SOCKET conn, int) { Serve(conn); }) {}

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }
    // Returns a copy taken under the lock, because Serve adds to the list from the server's
    // callback.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

  private:
    void Serve(testnet::ws::SOCKET conn) {
        const std::string request = testnet::ReadRequest(conn);
        {
            // The request is stored before the reply goes out, so a client that has its answer
            // will find its request in Requests(). The lock ends with this block and is not held
            // while sending.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        // Takes the path from between the first two spaces: in "GET /defs.html HTTP/1.0" they are
        // at 3 and 14, which gives substr(4, 10), "/defs.html". A request without two spaces gives
        // an empty path, which no test serves, and so a 404.
        const std::size_t sp1 = request.find(' ');
        const std::size_t sp2 = request.find(' ', sp1 + 1);
        const std::string path = sp1 == std::string::npos || sp2 == std::string::npos
                                     ? ""
                                     : request.substr(sp1 + 1, sp2 - sp1 - 1);
        auto it = pages_.find(path);
        if (it == pages_.end()) {
            // This body has markup of its own, so a '<' in the text cannot tell it from a wanted
            // page; the status has to.
            testnet::SendAll(conn,
                             "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n"
                             "<html>not here</html>");
        } else {
            testnet::SendAll(conn,
                             "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + it->second);
        }
        // The replies carry no Content-Length, so closing the connection is what marks the end of
        // the page.
        EXPECT_EQ(testnet::ws::closesocket(conn), 0);
    }

    const std::map<std::string, std::string> pages_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    // Must stay the last member: its callback uses the pages, the mutex and the request list,
    // which are thus built before the server starts and destroyed after it.
    testnet::LoopbackServer server_;
};

// The user's specification with SearchSpeed 1, which makes other fetches
// HEAD requests: an update must still GET its pages.
std::string FastSearchSpec() {
    std::string spc = Fixture("full.spc");
    const std::string section = "[Application Values]\n";
    const std::size_t at = spc.find(section);
    // EXPECT and not ASSERT, since ASSERT macros return without a value and this function returns
    // a string. The test below keeps insert from being called with npos.
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) spc.insert(at + section.size(), "SearchSpeed|1\n");
    return spc;
}

// A working directory with the old engine files and a loaded specification.
struct OldFiles {
    // Declared first, so the directory exists before the constructor writes into it and is removed
    // only after the destructor has freed the specification. Relative names such as "job.spc"
    // resolve inside it.
    WorkDir dir;
    std::string old_dat = Scrambled(Fixture("engines.une"));
    // Lists only Alpha, although the old definitions also hold Beta and Gamma. A list with Gamma
    // in it therefore did not come from this file.
    std::string old_gdb = "[Engine List]\nAlpha|1\nEND\n\n[Engine Groups]\nOld=\nAlpha\nEND\nEND\n";
    UserSpec* spec = nullptr;
    OldFiles() {
        WriteFile(dir / "engine2.dat", old_dat);
        WriteFile(dir / "engine.gdb", old_gdb);
        WriteFile(dir / "job.spc", FastSearchSpec());
        // Loaded last, because loading also reads the engine definitions from engine2.dat. The
        // result may be null, so the tests assert on spec before they use it.
        spec = LoadUserSpecifications("job.spc");
    }
    ~OldFiles() { UserSpecFree(spec); }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        // Key numbers start at 1 and run up to and including count; the names come out in the
        // order of the definitions.
        for (std::uint32_t n = 1; n <= spec->engine_names->list->count; ++n) {
            out.push_back(KeySetKeyText(spec->engine_names, n));
        }
        return out;
    }
};

// The application starts the conversation layer before any fetch.
class EngineUpdate : public ::testing::Test {
  protected:
    void SetUp() override { ConManInit(); }
    void TearDown() override { ConManShutdown(); }
};

const std::string kDefsPage = "<!-- engine definitions -->\n" + Scrambled(kNewDefs);

TEST_F(EngineUpdate, ReplacesDefinitionsAndGroupsAndKeepsTheFirstBackups) {
    OldFiles old;
    ASSERT_NE(old.spec, nullptr);
    // Without this the GET checks below would prove nothing, as they matter only when the setting
    // would turn other fetches into HEAD requests.
    ASSERT_EQ(GetSearchSpeedSetting(), 1);
    // The group page's address is the definition page's with "gdb" put before ".html": /defs.html
    // leads to /defsgdb.html. Both first pages have text before the markup, to show that it is cut
    // off.
    UpdateServer server(
        {{"/defs.html", "Some text first " + kDefsPage},
         {"/defsgdb.html", std::string("x ") + kNewGroups},
         {"/v2.html", kDefsPage + Scrambled("[Echo]\nAction=http://echo.test/?q=\n")},
         {"/v2gdb.html", kNewGroups}});

    ASSERT_EQ(UpdateEngineDefinitions(server.Url("/defs.html").c_str(), old.spec, 1), kUpdateOk);
    // Written from the first '<'.
    EXPECT_EQ(ReadFile(old.dir / "engine2.dat"), kDefsPage);
    EXPECT_EQ(ReadFile(old.dir / "engine.gdb"), kNewGroups);
    EXPECT_EQ(ReadFile(old.dir / "engine2.dbk"), old.old_dat);
    EXPECT_EQ(ReadFile(old.dir / "engine.gbk"), old.old_gdb);
    EXPECT_FALSE(old.dir.Exists("engine2.dat.new"));
    // The specification now holds the new engines and groups.
    EXPECT_EQ(old.Names(), (std::vector<std::string>{"Delta", "Alpha"}));
    EXPECT_EQ(old.spec->engine_records->count, 2u);
    EXPECT_EQ(GetSpecValue(old.spec->engine_list, "Delta"), 1);
    EXPECT_EQ(GetSpecValue(old.spec->engine_list, "Alpha"), 0);
    EngineRecord rec;
    // Records are numbered from 1 like the names, so record 1 is Delta.
    ASSERT_TRUE(EngineRecordRead(old.spec->engine_records, 1, &rec));
    EXPECT_STREQ(rec.action, "http://delta.test/?q=");

    const std::vector<std::string> requests = server.Requests();
    // Exactly two requests, definitions first and groups second. In the checks below, rfind with
    // position 0 can match only at the start, so a result of 0 means that the request begins with
    // that line.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("GET /defs.html HTTP/1.0\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("GET /defsgdb.html HTTP/1.0\r\n", 0), 0u) << requests[1];
    EXPECT_NE(requests[0].find("User-Agent: Veso Trun/2.00\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("Accept: text/*\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("Accept-Language: en\r\n"), std::string::npos);

    // A second update keeps the backups of the first.
    ASSERT_EQ(UpdateEngineDefinitions(server.Url("/v2.html").c_str(), old.spec, 1), kUpdateOk);
    EXPECT_EQ(ReadFile(old.dir / "engine2.dbk"), old.old_dat);
    EXPECT_EQ(ReadFile(old.dir / "engine.gbk"), old.old_gdb);
    EXPECT_EQ(old.Names(), (std::vector<std::string>{"Delta", "Alpha", "Echo"}));
    // Echo was not in the group file: registered as a selected engine in "All".
    EXPECT_EQ(GetSpecValue(old.spec->engine_list, "Echo"), 1);
}

TEST_F(EngineUpdate, FailedUpdatesLeaveTheOldDefinitions) {
    OldFiles old;
    ASSERT_NE(old.spec, nullptr);
    const std::string damaged = "<x>\n" + Scrambled("[Broken]\nCategory=\nWeb\n");
    // A NUL byte after the first whole definition: the page is damaged, not
    // one definition shorter.
    std::string with_nul = kDefsPage;
    // Puts the NUL at the start of the "[Alpha]" line: past the markup line, then past Delta's
    // text and the two newlines after it. The offset is measured in the plain text but used in the
    // scrambled page, so it depends on Scrambled keeping positions.
    with_nul.insert(kDefsPage.find('\n') + 1 + std::string(kNewDefs).find("\n\n") + 2, 1, '\0');
    UpdateServer server({{"/defs.html", kDefsPage},
                         {"/nomarkup.html", "plain text without markup"},
                         {"/damaged.html", damaged},
                         {"/damagedgdb.html", kNewGroups},
                         {"/badgroups.html", kDefsPage},
                         {"/badgroupsgdb.html", "<p>\n[Engine List]\nDelta|1\n"},
                         {"/nogroups.html", kDefsPage},
                         {"/nogroupsgdb.html", "<p>\n[Engine List]\nEND\n"},
                         {"/nohtml", kDefsPage},
                         {"/nul.html", with_nul}});
    // A downloaded file that does not read says why, with its line.
    const struct {
        const char* path;
        int with_groups;
        int code;
        SpecFault fault;
        const char* file;
        int line;
    } cases[] = {
        // the group page is a 404
        {"/defs.html", 1, kUpdateNoGroupPage, SpecFault::kNone, "", 0},
        {"/missing.html", 0, kUpdateNotFetched, SpecFault::kNone, "", 0},
        {"/nomarkup.html", 0, kUpdateNoMarkup, SpecFault::kNone, "", 0},
        {"/damaged.html", 1, kUpdateUnreadable, SpecFault::kNoEnd, "engine2.dat", 4},
        {"/badgroups.html", 1, kUpdateGroupFile, SpecFault::kNoEnd, "engine.gdb", 3},
        // no "[Engine Groups]" section
        {"/nogroups.html", 1, kUpdateGroupFile, SpecFault::kSectionMissing, "engine.gdb", 0},
        // no ".html" to build the group URL from
        {"/nohtml", 1, kUpdateNoGroupPage, SpecFault::kNone, "", 0},
        {"/nul.html", 0, kUpdateUnreadable, SpecFault::kNulByte, "engine2.dat",
         2 +
             static_cast<int>(
                 std::count(kNewDefs, kNewDefs + std::string(kNewDefs).find("\n\n"), '\n')) +
             2},
    };
    // All cases share one OldFiles, so anything a failed update changed would also show in the
    // cases after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Cases that expect kNone follow cases that set a fault, so a leftover from the one before
        // must not be taken for a new one.
        ClearSpecFileError();
        EXPECT_EQ(UpdateEngineDefinitions(server.Url(c.path).c_str(), old.spec, c.with_groups),
                  c.code);
        EXPECT_EQ(LastSpecFileError().fault, c.fault) << LastSpecFileError().Text();
        // The fault gives the final file name, although the text at fault is the downloaded page
        // and the file of that name is still the old one.
        EXPECT_EQ(LastSpecFileError().file, c.file);
        EXPECT_EQ(LastSpecFileError().line, c.line);
        // No temporary file is left beside the engine files.
        for (const auto& e : std::filesystem::directory_iterator(old.dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
        EXPECT_EQ(ReadFile(old.dir / "engine2.dat"), old.old_dat);
        EXPECT_EQ(ReadFile(old.dir / "engine.gdb"), old.old_gdb);
        EXPECT_FALSE(old.dir.Exists("engine2.dbk"));
        EXPECT_FALSE(old.dir.Exists("engine.gbk"));
        EXPECT_FALSE(old.dir.Exists("engine2.dat.new"));
        EXPECT_FALSE(old.dir.Exists("engine.gdb.new"));
        EXPECT_EQ(old.Names(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
        // Gamma is not in the old engine.gdb, so finding it selected shows that the list loaded
        // with the specification is still there, not one reread from the group file.
        EXPECT_EQ(GetSpecValue(old.spec->engine_list, "Gamma"), 1);
    }
    EXPECT_EQ(UpdateEngineDefinitions(nullptr, old.spec, 0), kUpdateNoArguments);
    EXPECT_EQ(UpdateEngineDefinitions(server.Url("/defs.html").c_str(), nullptr, 0),
              kUpdateNoArguments);
    // Nothing listens on a port just freed.
    const std::string dead = "http://127.0.0.1:" + std::to_string(testnet::FreePort()) + "/x.html";
    EXPECT_EQ(UpdateEngineDefinitions(dead.c_str(), old.spec, 0), kUpdateNotFetched);
}

// The group file cannot be replaced (a directory holds its name, which no
// permission lets a rename overwrite, not even root's): neither file is
// replaced, so that definitions and groups stay a pair.
TEST_F(EngineUpdate, ReplacingTheGroupFileFailsAndTheOldDefinitionsComeBack) {
    OldFiles old;
    ASSERT_NE(old.spec, nullptr);
    UpdateServer server({{"/defs.html", kDefsPage}, {"/defsgdb.html", kNewGroups}});
    namespace fs = std::filesystem;
    fs::remove(old.dir / "engine.gdb");
    fs::create_directory(old.dir / "engine.gdb");
    // A file inside keeps the directory from being removed as an empty one, and its text shows
    // later that nothing in there was touched.
    WriteFile(old.dir / "engine.gdb/inside", old.old_gdb);

    EXPECT_EQ(UpdateEngineDefinitions(server.Url("/defs.html").c_str(), old.spec, 1),
              kUpdateCannotWrite);
    EXPECT_EQ(server.Requests().size(), 2u);  // both pages came and read well
    EXPECT_EQ(ReadFile(old.dir / "engine2.dat"), old.old_dat);
    EXPECT_TRUE(fs::is_directory(old.dir / "engine.gdb"));
    EXPECT_EQ(ReadFile(old.dir / "engine.gdb/inside"), old.old_gdb);
    // Neither backups nor intermediate files may remain. The engine2.dbk made by the later
    // successful update is then known to be its own.
    for (const char* left :
         {"engine2.dbk", "engine.gbk", "engine2.dat.new", "engine.gdb.new", "engine2.dat.old"})
        EXPECT_FALSE(old.dir.Exists(left)) << left;
    EXPECT_EQ(old.Names(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    // Once the name is free again the same update goes through.
    fs::remove_all(old.dir / "engine.gdb");
    ASSERT_EQ(UpdateEngineDefinitions(server.Url("/defs.html").c_str(), old.spec, 1), kUpdateOk);
    EXPECT_EQ(ReadFile(old.dir / "engine2.dat"), kDefsPage);
    EXPECT_EQ(ReadFile(old.dir / "engine.gdb"), kNewGroups);
    EXPECT_EQ(ReadFile(old.dir / "engine2.dbk"), old.old_dat);
    EXPECT_FALSE(old.dir.Exists("engine2.dat.old"));
    EXPECT_EQ(old.Names(), (std::vector<std::string>{"Delta", "Alpha"}));
}

// A downloaded engine whose Action names no host cannot be asked: it stays
// out of the Engine List instead of failing an update whose files are
// already in place.
TEST_F(EngineUpdate, AnEngineWithoutHostStaysOutOfTheEngineList) {
    OldFiles old;
    ASSERT_NE(old.spec, nullptr);
    // Zulu's Action has no host part; Yank's has one of 300 letters, longer than a DNS name can
    // be, and is kept out in the same way.
    const std::string page = kDefsPage + Scrambled("[Zulu]\nAction=?q=\n\n[Yank]\nAction=http://" +
                                                   std::string(300, 'h') + "/?q=\n\n");
    UpdateServer server({{"/defs.html", page}});
    ASSERT_EQ(UpdateEngineDefinitions(server.Url("/defs.html").c_str(), old.spec, 0), kUpdateOk);
    EXPECT_EQ(ReadFile(old.dir / "engine2.dat"), page);
    // Both engines keep their place among the definitions; only the Engine List below leaves them
    // out.
    EXPECT_EQ(old.Names(), (std::vector<std::string>{"Delta", "Alpha", "Zulu", "Yank"}));
    EXPECT_EQ(GetSpecValue(old.spec->engine_list, "Delta"), 1);
    // A null result means that the key is absent, which is not the same as an engine that is
    // listed but unselected, like "Alpha|0". The third argument is the length of the key.
    EXPECT_EQ(KeySetFind(old.spec->engine_list, "Zulu", 4, 0, nullptr), nullptr);
    EXPECT_EQ(KeySetFind(old.spec->engine_list, "Yank", 4, 0, nullptr), nullptr);
}

// A downloaded engine whose name the Engine List and groups cannot hold in
// a specification file ('|' splits a key from its value, "END" ends a
// group) stays out of them: the specification can still be saved and read.
TEST_F(EngineUpdate, AnEngineNameTheSpecificationFileCannotHoldStaysOut) {
    OldFiles old;
    ASSERT_NE(old.spec, nullptr);
    const std::string page = kDefsPage + Scrambled(
                                             "[Bar|Bar]\nAction=http://bar.test/?q=\n\n"
                                             "[END]\nAction=http://end.test/?q=\n\n");
    UpdateServer server({{"/defs.html", page}});
    ASSERT_EQ(UpdateEngineDefinitions(server.Url("/defs.html").c_str(), old.spec, 0), kUpdateOk);
    EXPECT_EQ(old.Names(), (std::vector<std::string>{"Delta", "Alpha", "Bar|Bar", "END"}));
    EXPECT_EQ(GetSpecValue(old.spec->engine_list, "Delta"), 1);
    EXPECT_EQ(KeySetFind(old.spec->engine_list, "Bar|Bar", 7, 0, nullptr), nullptr);
    EXPECT_EQ(KeySetFind(old.spec->engine_list, "END", 3, 0, nullptr), nullptr);
    // Saving and loading again is the real proof: a key with '|' or a group line "END" would be
    // read back as something else.
    ASSERT_EQ(SaveUserSpecifications("saved.spc", old.spec), 0);
    UserSpec* back = LoadUserSpecifications("saved.spc");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GetSpecValue(back->engine_list, "Delta"), 1);
    UserSpecFree(back);
    // back is freed by now, so the current specification is set to old.spec, which lives until the
    // end of the test.
    SetCurrentUserSpec(old.spec);
}

TEST_F(EngineUpdate, APlainEngineFileStillWinsAfterAnUpdate) {
    OldFiles old;
    ASSERT_NE(old.spec, nullptr);
    // Written after the specification was loaded, so it first counts when the update reads the
    // definitions again. The update still stores the page in engine2.dat, but the names come from
    // this file; the page would have given Delta and Alpha.
    WriteFile(old.dir / "engine2.une", Fixture("engines.une"));
    UpdateServer server({{"/defs.html", kDefsPage}});
    ASSERT_EQ(UpdateEngineDefinitions(server.Url("/defs.html").c_str(), old.spec, 0), kUpdateOk);
    EXPECT_EQ(ReadFile(old.dir / "engine2.dat"), kDefsPage);
    EXPECT_EQ(old.Names(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(EngineUpdate, LoadedSpecificationReadsTheStoredFile) {
    OldFiles old;
    ASSERT_NE(old.spec, nullptr);
    EXPECT_EQ(old.Names(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(LoadEngineGroups(old.spec, "engine.gdb"), 0);
    EXPECT_EQ(GetSpecValue(old.spec->engine_list, "Alpha"), 1);
    // The group file replaces the list instead of adding to it: only Alpha is left, though three
    // engines are defined.
    EXPECT_EQ(old.spec->engine_list->list->count, 1u);
    // The group file's two sections write back as they were read.
    std::FILE* f = std::fopen("written.gdb", "w+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteKeyValueSection(f, "[Engine List]", old.spec->engine_list), 0);
    EXPECT_EQ(WriteGroupSection(f, "[Engine Groups]", old.spec->engine_group_tree,
                                old.spec->engine_group_names, old.spec->engine_list),
              0);
    // Closing flushes the buffered text, so it has to come before the file is read back.
    std::fclose(f);
    // The extra newline is there because a blank line follows both written sections, while old_gdb
    // has one only between them.
    EXPECT_EQ(ReadFile(old.dir / "written.gdb"), old.old_gdb + "\n");
    // A group file that does not exist gives the same code as one that cannot be read properly.
    EXPECT_EQ(LoadEngineGroups(old.spec, "absent.gdb"), kUpdateGroupFile);
    EXPECT_EQ(RegisterLoadedEngines(nullptr), kUpdateNotRegistered);
}

}  // namespace
}  // namespace search
