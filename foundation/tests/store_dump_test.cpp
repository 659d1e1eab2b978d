// Runs the built ifs_dump tool as a process on stores made here, one single
// level and one packed in two levels, and reads its output back.
#include "foundation/storage/store_dump.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/tests/store_test_util.h"

namespace {

struct ToolRun {
    int status = -1;  // exit status, -1 when the tool did not exit normally
    std::string out;
};

ToolRun RunDump(const std::string& args) {
    ToolRun r;
    std::string cmd = std::string("'") + IFS_DUMP_PATH + "' " + args + " 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = ::pclose(p);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    return r;
}

// The output's lines grouped by the "entry N" line above them (0: the lines
// before the first one).
std::map<std::uint32_t, std::vector<std::string>> Blocks(const std::string& text) {
    std::map<std::uint32_t, std::vector<std::string>> blocks;
    std::uint32_t current = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        unsigned e = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "entry %u%c", &e, &tail) == 1) {
            current = e;
            blocks[current];
            continue;
        }
        blocks[current].push_back(line);
    }
    return blocks;
}

bool Has(const std::vector<std::string>& lines, const std::string& want) {
    for (const auto& l : lines)
        if (l == want) return true;
    return false;
}

// What the test put into a store, as the dump must show it.
struct Made {
    std::uint32_t set_index = 0, set_list = 0, bare = 0, list = 0, table = 0, table_page = 0;
    std::uint32_t table_stream = 0, plain_stream = 0;
    std::uint32_t plain_first = 0, table_root = 0;
    std::vector<std::uint32_t> table_pages;
};

// Root-set key set, a bare index, a record list, a record table, a stream
// that moved to a page table and one that stayed consecutive.
void Fill(IfsStore* s, Made* m) {
    KeySet* ks = KeySetCreateAt(s, 1, 0);
    ASSERT_NE(ks, nullptr);
    for (const char* k : {"alpha", "beta", "gamma"})
        ASSERT_NE(KeySetAdd(ks, k, static_cast<int>(std::string(k).size()), nullptr), 0u);
    m->set_list = ks->list->entry;
    ASSERT_EQ(KeySetClose(ks, &m->set_index), 0);

    IfsIndex* x = IfsIndexCreate(s, 1, 0, 4);
    ASSERT_NE(x, nullptr);
    std::uint8_t prefix[4];
    le::Put32(prefix, 7);
    ASSERT_EQ(IfsIndexInsert(x, "north", 5, prefix), 0);
    le::Put32(prefix, 9);
    ASSERT_EQ(IfsIndexInsert(x, "south", 5, prefix), 0);
    ASSERT_EQ(IfsIndexClose(x, &m->bare), 0);

    RecList* l = RecListCreate(s, 0);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(RecListInsert(l, "hello", 5, nullptr), 0);
    ASSERT_EQ(RecListClose(l, &m->list), 0);

    RecTable* t = RecTableCreate(s, 20);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(RecTableSlot(t, 3, 1), nullptr);
    m->table = t->entry;
    m->table_page = t->root;
    ASSERT_EQ(RecTableClose(t, nullptr), 0);

    const int P = IfsPageSize(s);
    std::string big(static_cast<std::size_t>(P) * 2 + 100, 'z');
    IfsStream* a = IfsStreamCreate(s);
    IfsStream* b = IfsStreamCreate(s);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(IfsStreamWrite(b, "stream text", 11), 11);
    ASSERT_EQ(IfsStreamWrite(a, big.data(), static_cast<int>(big.size())),
              static_cast<int>(big.size()));
    ASSERT_NE(a->table, nullptr);
    m->table_root = a->table->root;
    for (std::uint32_t i = 0; i < a->pages; ++i)
        m->table_pages.push_back(IfsStreamPageNumber(a, i));
    m->plain_first = b->first;
    m->table_stream = IfsStreamClose(a);
    m->plain_stream = IfsStreamClose(b);
}

TEST(StoreDump, ToolShowsEveryKindOfEntry) {
    TempDir dir;
    struct Case {
        const char* what;
        IfsConfig* cfg;
        int page;  // of the level that holds the objects
    };
    const Case cases[] = {
        {"single level", IfsConfigNew(16, 4096, 0, FileDriver()), 4096},
        {"packed", IfsConfigCreate(16, 4096), 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.cfg, nullptr);
        std::string path = dir.File(std::string(c.what) + ".ifs");
        IfsStore* s = IfsCreate(path.c_str(), c.cfg, 0);
        ASSERT_NE(s, nullptr);
        Made m;
        Fill(s, &m);
        const std::uint32_t pages = s->page_count;
        ASSERT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(c.cfg);
        if (HasFatalFailure()) return;

        ToolRun r = RunDump("'" + path + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        auto blocks = Blocks(r.out);
        SCOPED_TRACE(r.out);
        EXPECT_TRUE(Has(blocks[0], "store: magic 32059, " + std::to_string(pages) + " pages of " +
                                       std::to_string(c.page) +
                                       " bytes, free page 0, free entry 0"));

        // Entry 4 is the root-set table, not an empty list.
        std::vector<std::string> root = {
            "    root-set table", "      slot 1: key set at entry " + std::to_string(m.set_index)};
        for (int slot = 2; slot <= 5; ++slot)
            root.push_back("      slot " + std::to_string(slot) + ": empty");
        EXPECT_EQ(blocks[4], root);

        // The key set in the text IfsIndexDump writes; its lists are shown
        // with it only.
        const auto& set = blocks[m.set_index];
        EXPECT_TRUE(Has(set, "    key set: records in list entry " + std::to_string(m.set_list)));
        EXPECT_TRUE(Has(set, "    index: key kind 1, ascending, 1 levels"));
        for (const char* line :
             {"    1 alpha", "    2 beta", "    3 gamma", "There are 3 records at level 0",
              "    0     1     1 alpha", "    0     2     2 beta", "    0     3     3 gamma"})
            EXPECT_TRUE(Has(set, line)) << line;
        EXPECT_EQ(blocks.count(m.set_list), 0u);

        const auto& bare = blocks[m.bare];
        for (const char* line :
             {"    index: key kind 1, ascending, 1 levels", "There are 2 records at level 0",
              "    0     1     7 north", "    0     2     9 south"})
            EXPECT_TRUE(Has(bare, line)) << line;

        EXPECT_TRUE(Has(blocks[m.list], "    list: prefix 0, 1 records"));
        EXPECT_TRUE(Has(blocks[m.list], "          1 [] hello"));
        EXPECT_TRUE(Has(blocks[m.table], "    table: record size 20, 3 records, root page " +
                                             std::to_string(m.table_page) + ", span 1"));

        // A stream that stayed consecutive reads as nothing else.
        EXPECT_EQ(
            blocks[m.plain_stream],
            (std::vector<std::string>{"    stream: 11 bytes in 1 pages, consecutive from page " +
                                          std::to_string(m.plain_first),
                                      "      pages: " + std::to_string(m.plain_first),
                                      "      bytes: stream text"}));
        // One with a page table shows its pages in order.
        const auto& ts = blocks[m.table_stream];
        std::string page_list = "      pages:";
        for (std::uint32_t n : m.table_pages)
            page_list += " " + std::to_string(n);
        EXPECT_TRUE(Has(ts, "    stream: " + std::to_string(2 * c.page + 100) +
                                " bytes in 3 pages, page table root page " +
                                std::to_string(m.table_root) + ", span 1"));
        EXPECT_TRUE(Has(ts, page_list)) << page_list;
        EXPECT_TRUE(Has(ts, "      bytes: " + std::string(60, 'z') + "..."));
    }
}

// A store whose data pages are zero (page 1, with the header and the
// directory, is sound): every entry whose object cannot be read is marked,
// and the tool ends with status 1 saying so, where it used to list nothing
// and end with 0.
TEST(StoreDump, ToolMarksWhatCannotBeReadAndFails) {
    TempDir dir;
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "single level");
        IfsConfig* cfg =
            packed ? IfsConfigCreate(16, 4096) : IfsConfigNew(16, 4096, 0, FileDriver());
        const std::string path = dir.File("zero.ifs");
        IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        Made m;
        Fill(s, &m);
        ASSERT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(cfg);
        if (HasFatalFailure()) return;
        auto bytes = ReadAll(path);
        ASSERT_GT(bytes.size(), 4096u);
        std::fill(bytes.begin() + 4096, bytes.end(), 0);
        WriteAll(path, bytes);

        ToolRun r = RunDump("'" + path + "'");
        EXPECT_EQ(r.status, 1) << r.out;
        if (packed) {
            // The inner level's own first page lies in the zeroed ones.
            EXPECT_NE(r.out.find("cannot be opened: its first page cannot be read"),
                      std::string::npos)
                << r.out;
        } else {
            EXPECT_NE(r.out.find("damaged: "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("holds damage (error 7"), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.out.find("(error 0"), std::string::npos) << r.out;
    }
}

// Every refusal says why, with the code and its text, never "(error 0)".
TEST(StoreDump, ToolSaysWhyAStoreIsRefused) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigNew(16, 1024, 0, FileDriver());
    const std::string path = dir.File("s.ifs");
    const auto good = OneRecordStore(path, cfg);
    IfsConfigFree(cfg);
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        const char* says;
    };
    const Case cases[] = {
        // Page counts that give no page size a store can have.
        {"pages of 32 bytes", 4, 96, "gives pages of 32 bytes"},
        {"page count not dividing the length", 4, 100, "no whole number"},
        {"pages of 3072 bytes", 4, 1, "cannot be opened: its page directory is damaged (error 7"},
        {"directory span zero", 36, 0, "its list directory is damaged (error 7"},
        {"page directory entry damaged", 44, 3, "its page directory is damaged (error 7"},
        {"free page past the end", 8, 50, "free-page chain is out of range (error 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = good;
        le::Put32(bad.data() + c.offset, c.value);
        WriteAll(path, bad);
        ToolRun r = RunDump("'" + path + "'");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("(error 0"), std::string::npos) << r.out;
    }
}

TEST(StoreDump, ToolRefusesWhatIsNotAStore) {
    TempDir dir;
    std::string junk = dir.File("junk.ifs");
    WriteAll(junk, std::vector<std::uint8_t>(3000, 0x41));
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"", 2, "usage: ifs_dump <store file>"},
        {"'" + dir.File("missing.ifs") + "'", 1, "cannot read"},
        {"'" + junk + "'", 1, "is not a store"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunDump(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

}  // namespace
