// Runs the built ifs_dump tool as a process on stores made here, one single
// level and one packed in two levels, and reads its output back.
#include "foundation/storage/store_dump.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/array_file_creator.h"
#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/tests/store_test_util.h"
#include "foundation/tests/store_workload.h"

namespace {

// What one run of the tool left behind. The status stays -1 when popen fails or the process ends
// without a normal exit, so a test that expects 0, 1 or 2 cannot pass on such a run.
struct ToolRun {
    int status = -1;  // exit status, -1 when the tool did not exit normally
    std::string out;
};

// The arguments go into a shell command as they are, so a caller puts its own single quotes around
// a path and can also pass nothing at all. Standard error is joined to standard output, which lets
// the tests look for error texts and listings in the one string.
ToolRun RunDump(const std::string& args) {
    ToolRun r;
    std::string cmd = std::string("'") + IFS_DUMP_PATH + "' " + args + " 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    // Reads until the tool closes its end, since a pclose before that would take the reader away
    // and could end the tool with SIGPIPE, losing both its output and its real status.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    // pclose returns a wait status, not the exit code, so it has to be unpacked before it can be
    // compared with 0, 1 or 2.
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
        // A last line without a newline still counts. The next start is then one past the end of
        // the text, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // The %c after the number catches anything that follows it. "entry 12" converts one value
        // and starts a block, while "entry 12: x" converts two and stays an ordinary line, as does
        // an indented line, which already fails at the first letter.
        unsigned e = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "entry %u%c", &e, &tail) == 1) {
            current = e;
            // Makes the block even if no line follows, so that an entry listed with nothing under
            // it still shows up in the map.
            blocks[current];
            continue;
        }
        blocks[current].push_back(line);
    }
    return blocks;
}

// Compares whole lines, so the indent counts, and a line with something added at its end does not
// match.
bool Has(const std::vector<std::string>& lines, const std::string& want) {
    for (const auto& l : lines)
        if (l == want) return true;
    return false;
}

// What the test put into a store, as the dump must show it.
struct Made {
    // Entry numbers as the dump's "entry N" lines give them, except table_page, which is the root
    // page number of the record table. set_index and set_list are the two entries of one key set.
    std::uint32_t set_index = 0, set_list = 0, bare = 0, list = 0, table = 0, table_page = 0;
    std::uint32_t table_stream = 0, plain_stream = 0;
    // Page numbers, not entries: the first page of the consecutive stream and the root page of the
    // other stream's page table.
    std::uint32_t plain_first = 0, table_root = 0;
    // The pages of the stream with a page table, in stream order, which is the order the dump has
    // to print them in.
    std::vector<std::uint32_t> table_pages;
};

// Root-set key set, a bare index, a record list, a record table, a stream
// that moved to a page table and one that stayed consecutive.
void Fill(IfsStore* s, Made* m) {
    // Takes slot 1 of the root-set table, which the test then expects at entry 4 with slots 2 to 5
    // empty.
    KeySet* ks = KeySetCreateAt(s, 1, 0);
    ASSERT_NE(ks, nullptr);
    for (const char* k : {"alpha", "beta", "gamma"})
        ASSERT_NE(KeySetAdd(ks, k, static_cast<int>(std::string(k).size()), nullptr), 0u);
    // Taken while the set is open, as KeySetClose hands back the index entry only.
    m->set_list = ks->list->entry;
    ASSERT_EQ(KeySetClose(ks, &m->set_index), 0);

    IfsIndex* x = IfsIndexCreate(s, 1, 0, 4);
    ASSERT_NE(x, nullptr);
    // The index was made with a prefix of 4 bytes, so each key carries one little-endian number.
    // The dump prints it in front of the key: 7 for north and 9 for south.
    std::uint8_t prefix[4];
    le::Put32(prefix, 7);
    ASSERT_EQ(IfsIndexInsert(x, "north", 5, prefix), 0);
    le::Put32(prefix, 9);
    ASSERT_EQ(IfsIndexInsert(x, "south", 5, prefix), 0);
    ASSERT_EQ(IfsIndexClose(x, &m->bare), 0);

    RecList* l = RecListCreate(s, 0);
    ASSERT_NE(l, nullptr);
    // The list was made with a prefix of 0 bytes, so there is no prefix to pass, and the dump
    // shows empty brackets before the text.
    ASSERT_EQ(RecListInsert(l, "hello", 5, nullptr), 0);
    ASSERT_EQ(RecListClose(l, &m->list), 0);

    RecTable* t = RecTableCreate(s, 20);
    ASSERT_NE(t, nullptr);
    // Asking for slot 3 of an empty table makes it three records long, which is the count the dump
    // must show although slots 1 and 2 were never asked for.
    ASSERT_NE(RecTableSlot(t, 3, 1), nullptr);
    m->table = t->entry;
    m->table_page = t->root;
    ASSERT_EQ(RecTableClose(t, nullptr), 0);

    const int P = IfsPageSize(s);
    // Two full pages and 100 bytes need a third page: 8292 bytes with pages of 4096, 2148 with
    // pages of 1024.
    std::string big(static_cast<std::size_t>(P) * 2 + 100, 'z');
    // Both streams are open at once and b is written first, so the short stream already has its
    // page when the long one grows.
    IfsStream* a = IfsStreamCreate(s);
    IfsStream* b = IfsStreamCreate(s);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(IfsStreamWrite(b, "stream text", 11), 11);
    ASSERT_EQ(IfsStreamWrite(a, big.data(), static_cast<int>(big.size())),
              static_cast<int>(big.size()));
    // The checks on the page table rest on this stream having one. A stream that stayed
    // consecutive has no table, and the next line would have no root to read.
    ASSERT_NE(a->table, nullptr);
    m->table_root = a->table->root;
    for (std::uint32_t i = 0; i < a->pages; ++i)
        m->table_pages.push_back(IfsStreamPageNumber(a, i));
    m->plain_first = b->first;
    // For streams the entry is the return value of the close, where the other kinds hand it back
    // through a pointer.
    m->table_stream = IfsStreamClose(a);
    m->plain_stream = IfsStreamClose(b);
}

// Fills one store of each layout with known objects and compares the dump with what Fill noted
// down. The root-set table and the short stream are compared as whole blocks, so an extra line
// fails there; the other entries are searched for the lines they must have.
TEST(StoreDump, ToolShowsEveryKindOfEntry) {
    TempDir dir;
    struct Case {
        const char* what;
        IfsConfig* cfg;
        int page;  // of the level that holds the objects
    };
    // Both configurations are made here before the loop, and each turn frees its own. The packed
    // one has pages of 4096 outside, but its objects live on pages of 1024, and that is the size
    // the dump reports.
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
        // Read while the store is open. The first line of the dump must give the same count for
        // the level that holds the objects.
        const std::uint32_t pages = s->page_count;
        ASSERT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(c.cfg);
        // An ASSERT that fails inside Fill returns from Fill only, so the test has to stop itself
        // here. It does so after the store is closed and the configuration freed.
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
        // Adds the empty slots, so that the comparison below covers the whole block and any
        // further line in it is an error.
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
        // Uses count, as operator[] would itself add the entry it is asked about. The list belongs
        // to the key set and must not get a block of its own.
        EXPECT_EQ(blocks.count(m.set_list), 0u);

        const auto& bare = blocks[m.bare];
        // The third number of a record line is the key's prefix, so 7 and 9 here show that the
        // stored bytes came through, where a position would read 1 and 2.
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
        // Each number brings its own leading space, so the line is built just as the tool prints
        // it, with none at its end.
        std::string page_list = "      pages:";
        for (std::uint32_t n : m.table_pages)
            page_list += " " + std::to_string(n);
        EXPECT_TRUE(Has(ts, "    stream: " + std::to_string(2 * c.page + 100) +
                                " bytes in 3 pages, page table root page " +
                                std::to_string(m.table_root) + ", span 1"));
        EXPECT_TRUE(Has(ts, page_list)) << page_list;
        // A long stream is shown by its first 60 bytes and three dots, while the 11 bytes of the
        // short one above appear in full.
        EXPECT_TRUE(Has(ts, "      bytes: " + std::string(60, 'z') + "..."));
    }
}

// ---- Sound stores of every kind: each entry is shown as what it is --------

// The line that starts an entry's block for each kind.
const char* KindLine(char kind) {
    // The texts stop at the colon because ExpectKinds compares only the start of a line; the
    // counts and page numbers after it differ from store to store. The default serves 'R', the
    // root-set table at entry 4.
    switch (kind) {
        case 'T':
            return "    table:";
        case 'L':
            return "    list:";
        case 'K':
            return "    key set:";
        case 'I':
            return "    index:";
        case 'S':
            return "    stream:";
        default:
            return "    root-set table";
    }
}

// A key of an index of `kind` (1 string, -1 i32, -3 i16, -2 double, 0
// float): its bytes in *key and what goes as len_or_kind.
int RandomKey(std::mt19937& rng, int kind, std::string* key) {
    // The return value is a length for strings, always 1 or more, and the kind itself for numbers,
    // which is 0 or negative. The two ranges cannot meet, so one argument can carry both.
    switch (kind) {
        case -1: {
            const auto v = static_cast<std::int32_t>(rng());
            key->assign(reinterpret_cast<const char*>(&v), sizeof v);
            return kind;
        }
        case -3: {
            const auto v = static_cast<std::int16_t>(rng());
            key->assign(reinterpret_cast<const char*>(&v), sizeof v);
            return kind;
        }
        case -2: {
            // Dividing by 7 gives keys with a fraction, from 0 up to about 14285.57, so they do
            // not all sit on whole numbers.
            const double v = static_cast<double>(rng() % 100000) / 7.0;
            key->assign(reinterpret_cast<const char*>(&v), sizeof v);
            return kind;
        }
        case 0: {
            const float v = static_cast<float>(rng() % 100000) / 3.0f;
            key->assign(reinterpret_cast<const char*>(&v), sizeof v);
            return kind;
        }
        default:
            // One to twelve letters from a to t. A key of one letter has only 20 values, so the
            // same key does come up again, and callers must allow for duplicates.
            key->assign(1 + rng() % 12, 'a');
            for (char& c : *key)
                c = static_cast<char>('a' + rng() % 20);
            return static_cast<int>(key->size());
    }
}

// Any byte value can occur, zero included, so the lengths must travel with the data. A length of 0
// gives an empty string.
std::string Bytes(std::mt19937& rng, std::size_t n) {
    std::string b(n, '\0');
    for (char& c : b)
        c = static_cast<char>(rng());
    return b;
}

// Objects of every kind, made in a random order and changed in turns while
// all are open: tables of many record sizes (4 too, as a stream's page table
// has), written in order or far ahead; lists of several prefixes; key sets
// and bare indexes of every key kind; streams that stay consecutive and
// streams that move to a page table; an array file; and, in half the
// stores, a root-set key set made first. Some stay empty. Gives each
// object's entry and kind.
std::map<std::uint32_t, char> MakeEveryKind(IfsStore* s, std::mt19937& rng) {
    std::map<std::uint32_t, char> made;
    // The page size of the level that holds the objects, so in a packed store this is the inner
    // page.
    const int P = IfsPageSize(s);
    if (rng() % 2) {
        KeySet* root = KeySetCreateAt(s, 1 + static_cast<int>(rng() % 5), 0);
        EXPECT_NE(root, nullptr);
        if (!root) return made;
        for (int i = 0; i < 10; ++i) {
            std::string k;
            EXPECT_NE(KeySetAdd(root, k.data(), RandomKey(rng, 1, &k), nullptr), 0u);
        }
        // One root-set key set accounts for two blocks in the dump, its index entry and the table
        // at entry 4. Its list is left out, as the dump shows that with the set.
        made[root->index->entry] = 'K';
        made[4] = 'R';
        EXPECT_EQ(KeySetClose(root, nullptr), 0);
    }
    std::vector<RecTable*> tables;
    std::vector<RecList*> lists;
    std::vector<KeySet*> sets;
    std::vector<IfsIndex*> indexes;
    std::vector<IfsStream*> streams;
    // Between 6 and 15 objects, each followed by 12 turns of changes, which makes 72 to 180 turns
    // for a store.
    const int objects = 6 + static_cast<int>(rng() % 10);
    for (int i = 0; i < objects; ++i) {
        switch (rng() % 6) {
            case 0: {
                // The size is held to half a page, so the largest choice follows the page and 100
                // never exceeds it on small inner pages.
                const int sizes[] = {1, 3, 4, 12, 20, 100, P / 2};
                RecTable* t = RecTableCreate(s, std::min(sizes[rng() % 7], P / 2));
                EXPECT_NE(t, nullptr);
                if (!t) return made;
                made[t->entry] = 'T';
                tables.push_back(t);
                break;
            }
            case 1: {
                const int prefixes[] = {0, 4, 8, 12};
                RecList* l = RecListCreate(s, prefixes[rng() % 4]);
                EXPECT_NE(l, nullptr);
                if (!l) return made;
                made[l->entry] = 'L';
                lists.push_back(l);
                break;
            }
            case 2: {
                // The last argument of the create call comes out as 0, 4 or 8, and the turns below
                // pass 8 bytes with each key, enough for the largest.
                const int kinds[] = {1, -1, -2, -3, 0};
                KeySet* ks = KeySetCreate(s, kinds[rng() % 5], static_cast<int>(rng() % 2),
                                          static_cast<int>(rng() % 3) * 4);
                EXPECT_NE(ks, nullptr);
                if (!ks) return made;
                // The dump shows a key set under the entry of its index, so that entry is the one
                // noted.
                made[ks->index->entry] = 'K';
                sets.push_back(ks);
                break;
            }
            case 3: {
                const int kinds[] = {1, -1, -2, -3, 0};
                IfsIndex* x = IfsIndexCreate(s, kinds[rng() % 5], static_cast<int>(rng() % 2),
                                             static_cast<int>(rng() % 3) * 4);
                EXPECT_NE(x, nullptr);
                if (!x) return made;
                made[x->entry] = 'I';
                indexes.push_back(x);
                break;
            }
            case 4: {
                IfsStream* st = IfsStreamCreate(s);
                EXPECT_NE(st, nullptr);
                if (!st) return made;
                made[st->entry] = 'S';
                streams.push_back(st);
                break;
            }
            default: {
                // An array file is noted as a stream, because that is how the dump shows it. It is
                // not kept open, so no later turn changes it.
                std::vector<ArrayDef> defs(1);
                defs[0].name = "a" + std::to_string(i);
                defs[0].sizes = {1 + static_cast<std::uint32_t>(rng() % 40),
                                 1 + static_cast<std::uint32_t>(rng() % 40)};
                std::uint32_t entry = 0;
                EXPECT_EQ(ArrayFileCreate(s, defs, &entry), 0);
                made[entry] = 'S';
                break;
            }
        }
        // Turns of changes to what is open so far.
        for (int turn = 0; turn < 12; ++turn) {
            // A turn that picks a kind with nothing open yet does nothing, so early turns are
            // often idle and the mix grows with the objects.
            switch (rng() % 5) {
                case 0:
                    if (!tables.empty()) {
                        RecTable* t = tables[rng() % tables.size()];
                        // One time in eight the slot lies 1 to 3000 past the end, which leaves a
                        // gap. Otherwise it is 1 to count + 1, an overwrite or the next record;
                        // for an empty table that gives slot 1.
                        const std::uint32_t n = rng() % 8 == 0 ? t->count + 1 + rng() % 3000
                                                               : 1 + rng() % (t->count + 1);
                        std::uint8_t* p = RecTableSlot(t, n, 1);
                        EXPECT_NE(p, nullptr);
                        if (p) std::memset(p, static_cast<int>(rng()), t->rec_size);
                    }
                    break;
                case 1:
                    if (!lists.empty()) {
                        RecList* l = lists[rng() % lists.size()];
                        // At most 200 bytes, and less where a small page cannot hold that much
                        // beside the prefix. The + 1 below lets both the full length and an empty
                        // record occur.
                        const int most = std::min(200, RecListMaxRecord(s) - l->prefix);
                        const std::string rec = Bytes(rng, rng() % (most + 1));
                        const std::string prefix = Bytes(rng, 12);
                        // Moves to a random record first, so that inserts also fall inside the
                        // list and not just at one end. An empty list has no record to go to, and
                        // the modulo would divide by zero.
                        if (l->count) {
                            EXPECT_EQ(RecListGoto(l, 1 + rng() % l->count), 0);
                        }
                        EXPECT_EQ(RecListInsert(l, rec.data(), static_cast<int>(rec.size()),
                                                prefix.data()),
                                  0);
                    }
                    break;
                case 2:
                    if (!sets.empty()) {
                        KeySet* ks = sets[rng() % sets.size()];
                        const std::string prefix = Bytes(rng, 8);
                        for (int k = 0; k < 8; ++k) {
                            std::string key;
                            const int lk = RandomKey(rng, ks->index->key_kind, &key);
                            // Keys do repeat, and a key that is already in the set must still give
                            // a number other than 0.
                            EXPECT_NE(KeySetAdd(ks, key.data(), lk, prefix.data()), 0u);
                        }
                    }
                    break;
                case 3:
                    if (!indexes.empty()) {
                        IfsIndex* x = indexes[rng() % indexes.size()];
                        const std::string prefix = Bytes(rng, 8);
                        for (int k = 0; k < 8; ++k) {
                            std::string key;
                            const int lk = RandomKey(rng, x->key_kind, &key);
                            const int rc = IfsIndexInsert(x, key.data(), lk, prefix.data());
                            // A bare index refuses a repeated key with its own code, which random
                            // keys are bound to meet at times. Any other code is a failure.
                            EXPECT_TRUE(rc == 0 || rc == kIfsErrDuplicate) << rc;
                        }
                    }
                    break;
                default:
                    if (!streams.empty()) {
                        IfsStream* st = streams[rng() % streams.size()];
                        // From 1 byte to two whole pages, never zero. As the streams take turns
                        // with all the other objects, what a stream needs next may no longer lie
                        // right behind its last page.
                        const std::string b = Bytes(rng, 1 + rng() % (2 * P));
                        EXPECT_GE(IfsStreamSeek(st, 2, 0, 1), 0);
                        EXPECT_EQ(IfsStreamWrite(st, b.data(), static_cast<int>(b.size())),
                                  static_cast<int>(b.size()));
                    }
                    break;
            }
        }
    }
    // Each object is closed here, before the caller closes the store they all live in.
    for (RecTable* t : tables)
        EXPECT_EQ(RecTableClose(t, nullptr), 0);
    for (RecList* l : lists)
        EXPECT_EQ(RecListClose(l, nullptr), 0);
    for (KeySet* ks : sets)
        EXPECT_EQ(KeySetClose(ks, nullptr), 0);
    for (IfsIndex* x : indexes)
        EXPECT_EQ(IfsIndexClose(x, nullptr), 0);
    for (IfsStream* st : streams)
        IfsStreamClose(st);
    return made;
}

// Each made entry's block starts with its kind's line (an empty table, whose
// words are an empty list's too, shows as both); entries not made here (the
// lists of indexes and key sets) have no block.
void ExpectKinds(const std::string& out, const std::map<std::uint32_t, char>& made) {
    auto blocks = Blocks(out);
    for (const auto& [entry, kind] : made) {
        // A missing entry gives an empty block, which the next line reports with the whole dump.
        const auto& lines = blocks[entry];
        ASSERT_FALSE(lines.empty()) << "entry " << entry << "\n" << out;
        // The exception is narrow: exactly two lines, the first an empty list's. Then the second
        // line must name the table. An entry noted as a list is still judged by its first line.
        const bool empty_table = kind == 'T' && lines.size() == 2 &&
                                 lines[0].rfind("    list: prefix ", 0) == 0 &&
                                 lines[0].find(", 0 records") != std::string::npos;
        EXPECT_EQ(lines[empty_table ? 1 : 0].rfind(KindLine(kind), 0), 0u)
            << "entry " << entry << " is a " << KindLine(kind) << "\n"
            << out;
    }
    // The other direction: a block for an entry that was not noted is an error too. This catches a
    // key set's or an index's own list being shown as a separate object.
    for (const auto& [entry, lines] : blocks)
        if (entry != 0) {
            EXPECT_EQ(made.count(entry), 1u) << "entry " << entry << "\n" << out;
        }
}

// Builds 24 random stores in each layout and checks only the exit status and the kind shown for
// each entry, not the contents.
TEST(StoreDump, ToolShowsSoundStoresOfEveryKindAsTheyAreWithoutDamage) {
    TempDir dir;
    int stores = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        for (bool packed : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (packed ? ", packed" : ", single level"));
            // Every third seed uses small pages, so 8 of the 24 seeds run with 1024 and 16 with
            // 4096.
            const int page = seed % 3 == 0 ? 1024 : 4096;
            IfsConfig* cfg =
                packed ? IfsConfigCreate(64, page) : IfsConfigNew(64, page, 0, FileDriver());
            ASSERT_NE(cfg, nullptr);
            const std::string path = dir.File("every.ifs");
            IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
            ASSERT_NE(s, nullptr);
            // Seeded by the number in the trace, so a failing store can be made again from the
            // message.
            std::mt19937 rng(seed);
            const auto made = MakeEveryKind(s, rng);
            ASSERT_EQ(IfsClose(s, nullptr), 0);
            IfsConfigFree(cfg);
            // MakeEveryKind reports through EXPECT alone, so what stops the test here is a fatal
            // failure that ExpectKinds left in an earlier round.
            if (HasFatalFailure()) return;
            const ToolRun r = RunDump("'" + path + "'");
            ASSERT_EQ(r.status, 0) << r.out;
            ExpectKinds(r.out, made);
            ++stores;
        }
    }
    // Two layouts for each of 24 seeds. A changed loop that skips some stores would show here.
    EXPECT_EQ(stores, 48);
}

// Stores whose writer was killed with its journal beside them: the tool
// rolls them back, as any reader would, and shows each entry as what it is.
TEST(StoreDump, ToolShowsRecoveredStoresWithoutDamage) {
    TempDir dir;
    for (int round = 0; round < 12; ++round) {
        const bool packed = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (packed ? ", packed" : ", single level"));
        IfsConfig* cfg = packed ? IfsConfigNew(12, 1024, 256, FileDriver())
                                : IfsConfigNew(12, 512, 0, FileDriver());
        ASSERT_NE(cfg, nullptr);
        const std::string path = dir.File("killed.ifs");
        storework::Entries entries;
        {
            // The store is made and closed before the fork, so the child is the only process that
            // has it open afterwards, while both sides know the entry numbers.
            IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
            ASSERT_NE(s, nullptr);
            ASSERT_TRUE(storework::MakeObjects(s, &entries));
            ASSERT_EQ(IfsClose(s, nullptr), 0);
        }
        int report[2];
        // The child sends one byte through this pipe once its changes are done, so the parent
        // knows when to kill it.
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must never run on into the test framework, so it reports trouble through _exit
        // with a code for each step and uses no ASSERT.
        if (child == 0) {
            ::close(report[0]);
            IfsStore* s = IfsOpen(path.c_str(), cfg, 0);
            if (!s) _exit(3);
            storework::Open open = storework::OpenObjects(s, entries);
            if (!open.Ok(packed)) _exit(4);
            storework::Model m;
            std::mt19937 rng(static_cast<unsigned>(round));
            const int max_record = packed ? 200 : 400;
            // The number of steps grows from 150 to 590 and a sync falls on every 25th. Round 0
            // therefore stops right after a sync, and round 1, with 190 steps, 15 steps after one.
            for (int op = 1; op <= 150 + 40 * round; ++op) {
                if (!storework::Step(rng, &m, &open, max_record, packed)) _exit(5);
                if (op % 25 == 0 && IfsSync(s) != 0) _exit(6);
            }
            if (::write(report[1], "x", 1) != 1) _exit(7);
            // Stays alive with the store open, as a normal end could close it properly. pause
            // returns after a handled signal, hence the loop.
            for (;;)
                ::pause();
        }
        ::close(report[1]);
        // The parent has closed its own writing end, so a child that died gives end of file and a
        // read of 0 instead of a wait without end. After the byte the child is killed and reaped,
        // so it no longer holds the store when the tool runs.
        char x = 0;
        ASSERT_EQ(::read(report[0], &x, 1), 1) << "the writer died early";
        ::close(report[0]);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        IfsConfigFree(cfg);
        // Without a journal left behind there would be nothing to roll back, and the rest would
        // prove nothing.
        ASSERT_TRUE(dir.Exists("killed.ifs-journal"));
        const ToolRun r = RunDump("'" + path + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        // The journal is gone after the run, which shows that the tool did the rollback itself and
        // did not just read past it.
        EXPECT_FALSE(dir.Exists("killed.ifs-journal"));
        ExpectKinds(r.out, {{entries.table, 'T'},
                            {entries.list, 'L'},
                            {entries.keys, 'K'},
                            {entries.stream, 'S'},
                            {entries.array, 'S'}});
    }
}

// A packed store whose inner page is not a quarter of its page: the tool
// reads the inner page size from the store and shows it.
TEST(StoreDump, ToolReadsAPackedStoreOfAnyInnerPageSize) {
    TempDir dir;
    struct Case {
        int page, inner;
    };
    // 1000 and 200 do not divide their pages: 4096 holds four of 1000 with 96 bytes over, and 1024
    // five of 200 with 24 over. Only one page of 4090 fits. The last pair is the usual quarter,
    // for comparison.
    for (Case c : {Case{4096, 512}, Case{4096, 1000}, Case{4096, 2048}, Case{4096, 4090},
                   Case{1024, 200}, Case{1024, 512}, Case{4096, 1024}}) {
        SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.inner));
        IfsConfig* cfg = IfsConfigNew(64, c.page, c.inner, FileDriver());
        ASSERT_NE(cfg, nullptr);
        const std::string path = dir.File("inner.ifs");
        IfsStore* s = IfsCreate(path.c_str(), cfg, 0);
        ASSERT_NE(s, nullptr);
        // Seeded by the inner size, so the two cases with 512 draw the same objects on different
        // outer pages.
        std::mt19937 rng(static_cast<unsigned>(c.inner));
        const auto made = MakeEveryKind(s, rng);
        const std::uint32_t pages = s->page_count;
        ASSERT_EQ(IfsClose(s, nullptr), 0);
        IfsConfigFree(cfg);
        if (HasFatalFailure()) return;
        const ToolRun r = RunDump("'" + path + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        // Stops before the free page and free entry, which depend on the random changes and are
        // not predicted here.
        EXPECT_NE(r.out.find("store: magic 32059, " + std::to_string(pages) + " pages of " +
                             std::to_string(c.inner) + " bytes"),
                  std::string::npos)
            << r.out;
        ExpectKinds(r.out, made);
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
        // Makes sure that there is something behind the first page to wipe.
        ASSERT_GT(bytes.size(), 4096u);
        // Both layouts have outer pages of 4096 bytes, so this keeps page 1 whole and clears all
        // the rest.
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
        // Code 0 means success elsewhere, so a message that carries it would have lost the real
        // reason.
        EXPECT_EQ(r.out.find("(error 0"), std::string::npos) << r.out;
    }
}

// Every refusal says why, with the code and its text, never "(error 0)".
TEST(StoreDump, ToolSaysWhyAStoreIsRefused) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigNew(16, 1024, 0, FileDriver());
    const std::string path = dir.File("s.ifs");
    // The bytes of a sound store serve as the pattern for each case below, which changes one
    // 32-bit word in a copy.
    const auto good = OneRecordStore(path, cfg);
    IfsConfigFree(cfg);
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        const char* says;
    };
    // The first three cases change the page count at offset 4 of a file of 3072 bytes, three pages
    // of 1024. 96 pages would be 32 bytes each, 100 do not divide the length, and 1 makes a single
    // page of 3072. In the last case, page 50 lies far past the third.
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
        // A fresh copy each time, and the whole file is written again, so the damage of one case
        // does not reach the next.
        auto bad = good;
        le::Put32(bad.data() + c.offset, c.value);
        WriteAll(path, bad);
        ToolRun r = RunDump("'" + path + "'");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("(error 0"), std::string::npos) << r.out;
    }
}

// A store open for writing elsewhere is refused as busy, never as damaged;
// once the writer has closed it, it reads.
TEST(StoreDump, ToolSaysABusyStoreIsBusy) {
    TempDir dir;
    IfsConfig* cfg = IfsConfigNew(16, 1024, 0, FileDriver());
    const std::string path = dir.File("busy.ifs");
    ASSERT_FALSE(OneRecordStore(path, cfg).empty());
    // The writer is this process and the tool is another, so the tool can learn of it only through
    // what the open store shows to other processes.
    IfsStore* w = IfsOpen(path.c_str(), cfg, 0);
    ASSERT_NE(w, nullptr);
    ToolRun r = RunDump("'" + path + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("the store is open for writing elsewhere (error 782: the store is busy"),
              std::string::npos)
        << r.out;
    // The same file must read well right after the close, which shows that the refusal came from
    // the open writer and left nothing behind.
    ASSERT_EQ(IfsClose(w, nullptr), 0);
    r = RunDump("'" + path + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    IfsConfigFree(cfg);
}

// Covers the refusals that come before any store is read. A wrong call ends with 2 and a file that
// cannot be used with 1, so a script can tell them apart.
TEST(StoreDump, ToolRefusesWhatIsNotAStore) {
    TempDir dir;
    std::string junk = dir.File("junk.ifs");
    // Readable and not empty, so the refusal has to come from the content and not from a failed
    // read or a missing file.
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
