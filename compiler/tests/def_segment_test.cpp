// The definition segment on a level laid out as a session makes it: objects
// created through the header's growth and found again by the real name
// lookups, a failed definition that never shares another's data, the text
// table, quoted texts and mnemonics, WHEN lists byte for byte, and every
// refusal with its error and nothing written.
#include "compiler/defs/def_segment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/names/names.h"
#include "compiler/tests/names_fixture.h"
#include "runtime/session/session.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namestest::Member;
using namestest::ObjectRecord;

// Tables are read in the registered SegTables while names, lines and errors go through the current
// runtime, so a test checks both the returned value and the raw bytes. Expected numbers come from
// the layouts and are not read back from the code under test.
class DefSegmentTest : public namestest::NamesFixture {
  protected:
    // Level 0 as a new session has it: a 50-byte header, the text table's
    // two head words, the action area's two head bytes.
    void Level(std::uint32_t directory = 65536, std::uint32_t cells = 4096,
               std::uint32_t action = 512) {
        // A test may call this again for other sizes, so the blocks of the earlier level go back
        // to the arena first. An offset of 0 means no block was allocated yet, as in the call from
        // SetUp.
        Arena& a = store_.arena;
        for (std::uint32_t block : {t_.directory, t_.cells, t_.action})
            if (block != 0) a.Free(block);
        t_ = SegTables();
        t_.rt = &store_;
        t_.directory = a.Allocate(directory);
        t_.directory_capacity = directory;
        // Arena sizes are in bytes and the text table counts words of four, so 4096 cells take
        // 16384 bytes.
        t_.cells = a.Allocate(cells * 4);
        t_.cell_count = cells;
        t_.action = a.Allocate(action);
        t_.action_capacity = action;
        ASSERT_TRUE(t_.directory && t_.cells && t_.action);
        // The first two bytes of the segment hold the header's length. At the bare head size there
        // is no room for an object slot, so the first definition has to grow the header.
        le::Put16(Dir(), kDirectoryHeadBytes);
        t_.directory_used = kDirectoryHeadBytes;
        // Word 0 of the text table counts the words in use, its own two head words included. The
        // first text therefore gets index 2, which leaves 0 free to mean a refusal.
        a.Put32(t_.cells, 2);
        t_.cells_used = 2;
        // With two bytes in use the first WHEN list starts at 2. No list can then start at 0, the
        // value that stands for "no previous list" when passed to DefCompileAction.
        t_.action_used = 2;
        SegRegister(0, &t_);
    }
    void SetUp() override {
        NamesFixture::SetUp();
        Level();
    }

    // The address is worked out anew at each call from the offset in t_, so the helpers keep
    // working after Level has swapped the blocks.
    std::uint8_t* Dir() { return store_.arena.At(t_.directory, t_.directory_capacity); }
    std::uint8_t* Action() { return store_.arena.At(t_.action, t_.action_capacity); }
    std::uint32_t Header() { return le::Get16(Dir()); }
    // A slot is six bytes: a 32-bit offset into the segment, then a 16-bit length. The slot number
    // is itself the byte offset of the slot in the header.
    std::uint32_t SlotOffset(std::uint32_t slot) { return le::Get32(Dir() + slot); }
    std::uint32_t SlotLength(std::uint32_t slot) { return le::Get16(Dir() + slot + 4); }
    // A copy of the used bytes, header included, so that two states of the segment can be compared
    // as a whole.
    Bytes Segment() { return Bytes(Dir(), Dir() + t_.directory_used); }

    // The line scanned up to its first token.
    void Scan(const std::string& text) {
        Line(text);
        // DefNewObject takes its name from the current token, so the token must be read before it
        // is called. DefCompileAction differs: it starts from the bare line.
        LexNextToken();
    }
    // Defines `name` in `directory` with `record` as its data; its slot, 0
    // when refused.
    std::uint32_t Define(int directory, const std::string& name, const Bytes& record) {
        Scan(name);
        // The three calls belong in this order: DefNewObject makes the slot and the name entry,
        // the data goes into the free bytes, and DefEndObject records its length. The free bytes
        // are asked for only after the first call, because growth of the header or of a list
        // shifts what lies behind.
        const std::uint32_t slot = DefNewObject(directory, 0);
        if (slot == 0) return 0;
        const std::span<std::uint8_t> room = DefFreeBytes();
        EXPECT_GE(room.size(), record.size());
        std::copy(record.begin(), record.end(), room.begin());
        EXPECT_TRUE(DefEndObject(slot, static_cast<std::uint32_t>(record.size())));
        return slot;
    }
    // The object a name finds through the directory.
    Bytes Found(int directory, const std::string& name, std::size_t n) {
        // The lookup goes from name to handle to data. The span may run on past the object, so the
        // caller says how many bytes to compare. A span that is too short gives an empty result,
        // which differs from a record with bytes in it.
        const SegBytes r = SegEntryData(directory, SegFindName(directory, name.c_str()));
        return r.size() < n ? Bytes() : Bytes(r.begin(), r.begin() + static_cast<long>(n));
    }
    // A text of the text table as [length][characters].
    std::string Text(std::uint16_t index) {
        const SegBytes t = GUIitext(0, index);
        return t.empty() ? "<none>" : std::string(t.begin() + 1, t.begin() + 1 + t[0]);
    }
    // The WHEN list compiled from `line` (after "when"), from its start up
    // to the area's end.
    Bytes When(const std::string& line, std::int32_t previous, std::int32_t* start) {
        Line(line);
        *start = DefCompileAction(previous);
        // Starts below 1 are refusals, so there is no list to copy.
        if (*start <= 0) return {};
        // The copy runs to the end of the used area, so it equals one list only when that list is
        // the last one. The closing zero byte is part of it.
        return Bytes(Action() + *start, Action() + t_.action_used);
    }

    // The level's tables live in a runtime of their own: the current one is
    // small.
    Runtime store_{8u << 20};
    // Registered by address in Level, so the tests see here the used counts that the definitions
    // move on.
    SegTables t_;
};

// Each object is checked when it is made and again after the last one, when the header has grown
// three times and the two lists have taken turns at growing. Handles noted in the first pass must
// still hold in the second.
TEST_F(DefSegmentTest, TwentyFiveObjectsGrowTheHeaderAndAreAllFoundAgain) {
    struct Made {
        int directory;
        std::string name;
        Bytes record;
        std::uint32_t handle;
    };
    std::vector<Made> made;
    for (int i = 1; i <= 25; ++i) {
        // Every third a screen, so that each list is in turn not the last.
        const int directory = i % 3 == 0 ? kSelScreens : kSelObjects;
        const std::string name = "Obj" + std::to_string(100 + i);
        const Bytes record =
            directory == kSelObjects
                ? ObjectRecord({{"m" + std::to_string(i), 0, static_cast<std::uint32_t>(40 + i)}})
                : Bytes{static_cast<std::uint8_t>(i), 0xAA, 0x55};
        // Ten slots fill the header of 110 bytes, so object 11 forces the second growth. The first
        // object's data offset is noted beforehand, since ten more slots of six bytes must move it
        // by exactly 60.
        const std::uint32_t before = i == 11 ? SlotOffset(kDirectoryHeadBytes) : 0;
        const std::uint32_t slot = Define(directory, name, record);
        ASSERT_NE(slot, 0u) << name << " error " << Rt().error;
        // Slots are handed out in order across both directories: object 1 gets 50, object 2 gets
        // 56, object 25 gets 194.
        EXPECT_EQ(slot, kDirectoryHeadBytes + 6u * static_cast<std::uint32_t>(i - 1));
        // A fresh header has no object slot: the 1st object grows it to 110,
        // the 11th to 170, the 21st to 230.
        EXPECT_EQ(Header(), 50u + 60u * static_cast<std::uint32_t>((i + 9) / 10)) << i;
        if (i == 11) {
            EXPECT_EQ(SlotOffset(kDirectoryHeadBytes), before + 60) << "moved by growth";
        }
        // Lookup is done with the lower-case name, the form in which the list stores it. The
        // spelling as typed survives only in the text table.
        std::string lower = name;
        lower[0] = 'o';
        const std::uint32_t handle = SegFindName(directory, lower.c_str());
        EXPECT_EQ(DefCurrentHandle(), handle);
        made.push_back({directory, lower, record, handle});
    }
    EXPECT_EQ(Header(), 230u);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const Made& m = made[i];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(SegFindName(m.directory, m.name.c_str()), m.handle) << "handles never move";
        EXPECT_EQ(Found(m.directory, m.name, m.record.size()), m.record);
        // The entry keeps the name as written.
        const SegBytes list = SegNameList(0, m.directory);
        // The remainder by the handle span is the position of the entry's value bytes within its
        // list. They are the 16-bit slot, the kind at +2 and the 16-bit text index at +3.
        const std::uint32_t at = m.handle % kSegHandleSpan;
        EXPECT_EQ(Text(le::Get16(list.data() + at + 3)), "O" + m.name.substr(1));
        EXPECT_EQ(list[at + 2], 0) << "kind";
        // This reaches the object by another route, through SegFindNameHandle and
        // SegObjectAddress, and must arrive at the same bytes.
        const SegBytes object = SegObjectAddress(SegFindNameHandle(m.directory, m.name.c_str()));
        ASSERT_GE(object.size(), m.record.size());
        EXPECT_TRUE(std::equal(m.record.begin(), m.record.end(), object.begin()));
        Line(m.name);
        EXPECT_EQ(CmpLookupName(0, m.directory == kSelObjects ? kRefObject : 13), m.handle);
        // Only the objects have a member table; the screens hold three plain bytes. "obj107" gives
        // 107 - 100 = 7, so its member is "m7".
        if (m.directory == kSelObjects) {
            const int n = static_cast<int>(std::stoi(m.name.substr(3)) - 100);
            Line("m" + std::to_string(n));
            EXPECT_GT(CmpLookupMember(m.handle), 0);
        }
    }
}

// Pins the whole segment byte for byte. From 110 on come Main's data (1 byte), the objects' list
// (13), Obj's data (2), the screens' list (25) and Help's data (1), which makes 152 bytes without
// a gap.
TEST_F(DefSegmentTest, SegmentBytesOfThreeObjects) {
    ASSERT_NE(Define(kSelScreens, "Main", {7}), 0u);
    ASSERT_NE(Define(kSelObjects, "Obj", {8, 9}), 0u);
    ASSERT_NE(Define(kSelScreens, "Help", {5}), 0u);  // the screens' list moves to the end
    // Starting from zeros also demands that the slots not yet used, from 68 to 109, are zero.
    Bytes want(152, 0);
    const auto slot = [&](std::size_t at, std::uint32_t offset, std::uint16_t length) {
        le::Put32(want.data() + at, offset);
        le::Put16(want.data() + at + 4, length);
    };
    const auto put = [&](std::size_t at, const Bytes& b) {
        std::copy(b.begin(), b.end(), want.begin() + static_cast<long>(at));
    };
    le::Put16(want.data(), 110);
    // A list has three head bytes, and an entry takes its name's length plus 7. The screens' list
    // is 3 + 11 + 11 = 25 bytes, the objects' list 3 + 10 = 13.
    slot(kSelScreens, 126, 25);
    slot(kSelObjects, 111, 13);
    slot(50, 110, 1);
    slot(56, 124, 2);
    slot(62, 151, 1);
    put(110, {7});
    // The head holds the number of entries after a zero byte. An entry is its own size, the
    // lower-case name with a closing zero, the slot (56), the kind (0) and the text index (4).
    put(111, {0, 1, 0, 10, 'o', 'b', 'j', 0, 56, 0, 0, 4, 0});
    put(124, {8, 9});
    put(126, {0, 2, 0});
    put(129, {11, 'm', 'a', 'i', 'n', 0, 50, 0, 0, 2, 0});
    put(140, {11, 'h', 'e', 'l', 'p', 0, 62, 0, 0, 5, 0});
    put(151, {5});
    EXPECT_EQ(Segment(), want);
    // A handle on level 0 is the position of the value bytes in the list. For "main" that is 3
    // head bytes + 1 size byte + 4 letters + 1 zero = 9. "help" lies one entry of 11 bytes
    // further, at 20.
    EXPECT_EQ(SegFindName(kSelScreens, "main"), 9u);
    EXPECT_EQ(SegFindName(kSelScreens, "help"), 20u);
    EXPECT_EQ(SegFindName(kSelObjects, "obj"), 8u);
    EXPECT_EQ(Text(2), "Main");
    EXPECT_EQ(Text(4), "Obj");
    EXPECT_EQ(Text(5), "Help") << "Obj took one word";
}

// A definition is abandoned between DefNewObject and DefEndObject, so its name has a slot but no
// length. The next object must take another slot, and the abandoned name must be definable later
// with data of its own.
TEST_F(DefSegmentTest, FailedDefinitionNeverSharesAnotherObjectsData) {
    Scan("alpha");
    const std::uint32_t failed = DefNewObject(kSelObjects, 0);
    ASSERT_NE(failed, 0u);
    std::memset(DefFreeBytes().data(), 0xEE, 8);  // what it wrote before failing
    // Beta is written into free bytes that the abandoned definition has already touched, so its
    // record has to replace the leftover 0xEE bytes.
    const Bytes beta = ObjectRecord({{"b", 0, 7}});
    const std::uint32_t b = Define(kSelObjects, "beta", beta);
    ASSERT_NE(b, 0u);
    EXPECT_NE(b, failed) << "a slot with an entry is not free";

    const Bytes alpha = ObjectRecord({{"a", 0, 9}, {"aa", 1, 10}});
    // Upper case shows that the name is matched without regard to case, and the slot is the one
    // from the first try.
    EXPECT_EQ(Define(kSelObjects, "ALPHA", alpha), failed) << "the same name takes its slot again";
    EXPECT_EQ(Found(kSelObjects, "alpha", alpha.size()), alpha);
    EXPECT_EQ(Found(kSelObjects, "beta", beta.size()), beta);
    const std::uint32_t a0 = SlotOffset(failed), b0 = SlotOffset(b);
    // One object must end before the other begins, in whichever order they lie.
    EXPECT_TRUE(a0 >= b0 + beta.size() || b0 >= a0 + alpha.size()) << "no shared bytes";

    // Both names now have finished data, so defining them again is refused whatever the case of
    // the letters. The used bytes must stay identical, header and lists included.
    for (const char* name : {"alpha", "Beta"}) {
        const Bytes before = Segment();
        Scan(name);
        EXPECT_EQ(DefNewObject(kSelObjects, 0), 0u);
        EXPECT_EQ(Rt().error, kErrDefDefined) << name;
        EXPECT_EQ(Segment(), before);
    }
    Scan("alpha");  // another directory has room for the name
    EXPECT_NE(DefNewObject(kSelScreens, 0), 0u);
}

// Unlike names, texts differ by case: "Open" and "open" get entries of their own, while an equal
// spelling returns the earlier index.
TEST_F(DefSegmentTest, TextsAreInternedOncePerSpelling) {
    const std::uint16_t open = DefInternText("Open", 4);
    EXPECT_EQ(open, 2u);
    EXPECT_EQ(DefInternText("Open", 4), open);
    const std::uint16_t lower = DefInternText("open", 4);
    EXPECT_EQ(lower, 4u) << "Open takes 4 / 4 + 1 words";
    const std::uint16_t three = DefInternText("abc", 3);
    EXPECT_EQ(three, 6u) << "open took two words";
    EXPECT_EQ(DefInternText("abc", 3), three);
    EXPECT_EQ(Text(open), "Open");
    EXPECT_EQ(Text(lower), "open");
    std::uint32_t used = 0, count = 0;
    // Word 0 of the table is the number of words in use, 2 + 2 + 2 + 1 = 7, and word 1 the number
    // of different texts.
    store_.arena.Get32(t_.cells, &used);
    store_.arena.Get32(t_.cells + 4, &count);
    EXPECT_EQ(used, 7u) << "abc took one";
    EXPECT_EQ(count, 3u);
}

// Two limits apply: a text's length must fit its one length byte, and its index must fit 16 bits
// even when the table has more words than that.
TEST_F(DefSegmentTest, TextTableRefusesWhatWouldNotFit) {
    const std::string long_text(256, 'x');
    EXPECT_EQ(DefInternText(long_text.data(), 256), 0u);
    EXPECT_EQ(Rt().error, kErrDefTextFull) << "the u8 length";
    Rt().error = 0;
    EXPECT_NE(DefInternText(long_text.data(), 255), 0u);

    // A table wider than a u16 index reaches: full at index 65535.
    Level(4096, 70000);
    std::string t(255, 'a');
    // Each text takes 255 / 4 + 1 = 64 words, so the indexes are 2, 66, 130 and so on. Text 1024
    // gets 65474 and leaves 65538 words in use, a number too large to be an index, so the next
    // text is refused.
    std::uint16_t last = 0;
    for (int i = 0; Rt().error == 0 && i < 2000; ++i) {
        // The first three letters count in base 26, which keeps the texts different. A repeated
        // one would return its old index and take no room.
        t[0] = static_cast<char>('a' + i % 26);
        t[1] = static_cast<char>('a' + i / 26 % 26);
        t[2] = static_cast<char>('a' + i / 676);
        const std::uint16_t index = DefInternText(t.data(), 255);
        if (index != 0) {
            EXPECT_GT(index, last) << "indexes never wrap";
            last = index;
        }
    }
    EXPECT_EQ(Rt().error, kErrDefTextFull);
    std::uint32_t used = 0;
    store_.arena.Get32(t_.cells, &used);
    EXPECT_GT(used, 65535u) << "full only when the next index would pass 65535";
    EXPECT_GT(last, 65535u - 64);
}

TEST_F(DefSegmentTest, QuotedTexts) {
    // The result is the text's length, with 0 for an accepted empty text and -1 for a refusal. A
    // required character of 0 means that none is asked for. A missing closing quote is accepted,
    // and the text then runs to the end of the line.
    struct Case {
        std::string line;
        char required;
        int result;
        std::string text;
        int error;
    } const cases[] = {
        {"= \"Pelinar\"", '=', 7, "Pelinar", 0},
        {"  'single' rest", 0, 6, "single", 0},
        {"\"unclosed", 0, 8, "unclosed", 0},
        {"\"\"", 0, 0, "", 0},
        {"\"x\"", '=', -1, "", kErrDefCharMissing},
        {"= noquote", '=', -1, "", kErrDefQuoteExpected},
        {"", 0, -1, "", kErrDefQuoteExpected},
        {"\"" + std::string(255, 'q') + "\"", 0, 255, std::string(255, 'q'), 0},
        {"\"" + std::string(256, 'q') + "\"", 0, -1, "", kErrDefQuoteExpected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Line(c.line);
        // The 0xCC filling makes a write behind the closing zero visible; that byte is checked
        // below.
        Bytes out(300, 0xCC);
        EXPECT_EQ(DefReadQuotedText(c.required, out), c.result);
        EXPECT_EQ(Rt().error, c.error);
        // What the buffer holds after a refusal is not specified here.
        if (c.result < 0) continue;
        EXPECT_EQ(out[0], c.result);
        EXPECT_EQ(std::string(out.begin() + 1, out.begin() + 1 + c.result), c.text);
        EXPECT_EQ(out[static_cast<std::size_t>(c.result) + 1], 0);
        EXPECT_EQ(out[static_cast<std::size_t>(c.result) + 2], 0xCC);
    }
    Line("\"four\"");
    Bytes small(5);
    EXPECT_EQ(DefReadQuotedText(0, small), -1) << "[4]four[0] needs 6 bytes";
    EXPECT_EQ(Rt().error, kErrDefSegmentFull);
}

TEST_F(DefSegmentTest, MnemonicsAndAccelerators) {
    // The mnemonic is the position, counted from 1, of the letter after the "&" in the text
    // without its marks, or 0 for none. In "Op&en" it is 3, the "e". With two marks the last one
    // counts, and a mark at the very end is dropped.
    struct Case {
        std::string quoted;
        int mnemonic;
        Bytes split;  // the counted text after the split
    } const cases[] = {
        {"&Open\\tCtrl+O", 1, {4, 'O', 'p', 'e', 'n', 6, 0, 'C', 't', 'r', 'l', '+', 'O', 0}},
        {"Op&en", 3, {4, 'O', 'p', 'e', 'n', 0}},
        {"&A&B", 2, {2, 'A', 'B', 0}},
        {"Save", 0, {4, 'S', 'a', 'v', 'e', 0}},
        {"x&", 0, {1, 'x', 0}},
        {"&File\\t", 1, {4, 'F', 'i', 'l', 'e', 0, 0, 0}},
        {"A\\tB&C", 0, {1, 'A', 3, 0, 'B', '&', 'C', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        Line("\"" + c.quoted + "\"");
        // Two bytes more than the characters: one for the length in front, one for the closing
        // zero.
        Bytes text(c.quoted.size() + 2);
        ASSERT_EQ(DefReadQuotedText(0, text), static_cast<int>(c.quoted.size()));
        EXPECT_EQ(DefSplitMnemonic(text), c.mnemonic);
        // The split works within the same buffer. For these cases the result is never longer than
        // the input, since the two characters of the tab mark make room for the two bytes in front
        // of the accelerator.
        text.resize(c.split.size());
        EXPECT_EQ(text, c.split);
    }
}

TEST_F(DefSegmentTest, SplitPath) {
    // The name starts behind the last backslash, slash, colon or "]". The extension is the
    // position of the last dot within the name, or the path's length when there is none. In
    // "a.b\\c" the dot belongs to the directory, so the result is 5.
    struct Case {
        const char* path;
        int name, extension;
    } const cases[] = {
        {"c:\\data\\file.tsf", 8, 12},
        {"dir/sub/file", 8, 12},
        {"[x]y.z", 3, 4},
        {"plain", 0, 5},
        {"a.b\\c", 4, 5},
        {"x.tar.gz", 0, 5},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows up an output that was never set.
        int name = -1, extension = -1;
        DefSplitPath(c.path, static_cast<int>(std::strlen(c.path)), &name, &extension);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }
}

// An instruction is an event byte, an action byte and the operands, and a zero byte closes the
// list. A screen is stored as a 2-byte handle, a procedure as a 4-byte symbol and a text as
// length, characters and zero.
TEST_F(DefSegmentTest, EveryWhenInstructionGivesItsBytes) {
    const std::uint32_t proc = Symbol(5, "proc");
    ASSERT_NE(Define(kSelScreens, "main", {1, 2, 3}), 0u);
    // "main" is the only screen, so its handle is 9 and the first case expects the bytes 1, 0, 9,
    // 0, 0.
    const std::uint32_t screen = SegFindName(kSelScreens, "main");
    ASSERT_NE(screen, 0u);
    struct Case {
        std::string line;
        Bytes bytes;
    } const cases[] = {
        {"clicked do main",
         {1, 0, static_cast<std::uint8_t>(screen), static_cast<std::uint8_t>(screen >> 8), 0}},
        {"rightclicked open commandwindow", {2, 1, 0}},
        {"leftclicked stop", {3, 2, 0}},
        {"doubleclicked do proc",
         {4, 3, static_cast<std::uint8_t>(proc), static_cast<std::uint8_t>(proc >> 8), 0, 0, 0}},
        {"help do external \"run it\"", {5, 4, 6, 'r', 'u', 'n', ' ', 'i', 't', 0, 0}},
        {"Clicked Close Screen", {1, 5, 0}},
        {"clicked cancel screen", {1, 6, 0}},
        {"clicked do command 'ls'", {1, 7, 2, 'l', 's', 0, 0}},
        {"clicked do dataviewer", {1, 8, 0}},
        {"clicked do designer", {1, 9, 0}},
        {"clicked do action 513", {1, 10, 1, 2, 0}},
        {"clicked open commandapplet", {1, 29, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // With no previous list the new one must start exactly where the used area ended, so each
        // case also proves that the one before it counted its bytes.
        const std::uint32_t used = t_.action_used;
        std::int32_t start = 0;
        EXPECT_EQ(When(c.line, 0, &start), c.bytes);
        EXPECT_EQ(start, static_cast<std::int32_t>(used)) << "a new list at the end";
        EXPECT_EQ(Rt().error, 0);
    }
}

// A list can only grow in place while it is the last in the area. Starting at 2, it takes bytes 2
// to 6, the second list takes 7 to 9, and the next extension therefore goes to a copy at 10.
TEST_F(DefSegmentTest, ExtendingAListNeverRunsOverTheNextOne) {
    std::int32_t a = 0, b = 0, again = 0;
    When("clicked stop", 0, &a);
    // The new instruction takes the place of the old closing zero and brings its own: 1, 2, 0
    // becomes 1, 2, 5, 2, 0.
    EXPECT_EQ(When("help stop", a, &again), (Bytes{1, 2, 5, 2, 0}));
    EXPECT_EQ(again, a) << "extended in place at the end";
    // A column's list behind it, then the control's list grows again.
    EXPECT_EQ(When("clicked do designer", 0, &b), (Bytes{1, 9, 0}));
    // Holds both lists, so the check after the copy shows that neither the old version nor its
    // neighbour was touched.
    const Bytes before(Action() + a, Action() + t_.action_used);
    EXPECT_EQ(When("rightclicked do dataviewer", a, &again), (Bytes{1, 2, 5, 2, 2, 8, 0}));
    EXPECT_NE(again, a) << "copied to the end";
    EXPECT_GT(again, b);
    EXPECT_EQ(Bytes(Action() + a, Action() + a + before.size()), before) << "the lists before";
    EXPECT_EQ(Bytes(Action() + b, Action() + b + 3), (Bytes{1, 9, 0}));
    // The copy at the end grows in place again.
    std::int32_t last = 0;
    When("doubleclicked open commandwindow", again, &last);
    EXPECT_EQ(last, again);
}

TEST_F(DefSegmentTest, WhenRefusalsWriteNothing) {
    Symbol(2, "var");
    // One character more than a length byte can count.
    const std::string too_long = "clicked do command \"" + std::string(256, 'c') + "\"";
    struct Case {
        std::string line;
        int error;
    } const cases[] = {
        {"pressed stop", kErrDefBadWord},
        {"", kErrDefBadWord},
        {"clicked jump", kErrDefBadWord},
        {"clicked open window", kErrDefBadTarget},
        {"clicked close dialog", kErrDefBadTarget},
        {"clicked cancel", kErrDefBadTarget},
        {"clicked do nothing", kErrDefNotProcOrScreen},
        {"clicked do var", kErrDefNotProcOrScreen},
        {"clicked do 5", kErrDefNotProcOrScreen},
        {"clicked stop now", kErrDefExtraWords},
        {"clicked do external unquoted", kErrDefQuoteExpected},
        {too_long, kErrDefQuoteExpected},
        {"clicked do action -1", kErrDefBadWord},
        {"clicked do action 65536", kErrDefBadWord},
        {"clicked do action x", kErrDefBadWord},
        {"clickedstop", kErrDefBadWord},
    };
    std::int32_t list = 0;
    When("clicked stop", 0, &list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The whole capacity is copied, not only the used part, so bytes written behind the used
        // end by a refused line are noticed too.
        const Bytes before(Action(), Action() + t_.action_capacity);
        const std::uint32_t used = t_.action_used;
        // Each line is refused both as a new list and as an extension. In the second case the
        // closing zero of the existing list must still be there afterwards.
        for (std::int32_t previous : {0, list}) {
            Line(c.line);
            EXPECT_EQ(DefCompileAction(previous), -1);
            EXPECT_EQ(Rt().error, c.error);
        }
        EXPECT_EQ(t_.action_used, used);
        EXPECT_EQ(Bytes(Action(), Action() + t_.action_capacity), before);
    }
    Line("clicked stop");
    EXPECT_EQ(DefCompileAction(list + 1), -1) << "not the start of a list";
    EXPECT_EQ(Rt().error, kErrDefSegmentFull);
    // Eight bytes are two head bytes and six for lists. The first list takes 3 and its extension 2
    // more, which makes 7. Another list of 3 no longer fits, and the used count stays at 7.
    Level(65536, 4096, 8);
    std::int32_t start = 0;
    When("clicked stop", 0, &start);
    EXPECT_EQ(start, 2);
    When("help stop", start, &start);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(When("clicked stop", 0, &start), Bytes());
    EXPECT_EQ(start, -1);
    EXPECT_EQ(Rt().error, kErrDefSegmentFull);
    EXPECT_EQ(t_.action_used, 7u);
}

TEST_F(DefSegmentTest, SegmentRefusals) {
    Scan("123");
    EXPECT_EQ(DefNewObject(kSelObjects, 0), 0u);
    EXPECT_EQ(Rt().error, kErrDefNameExpected);

    // Header growth that the capacity cannot take leaves everything as it was.
    Level(kDirectoryHeadBytes + 3 + 59);
    // The capacity of 112 takes the header of 50 bytes and an empty list of 3, but then lacks one
    // byte for the 60 that ten new slots need.
    Scan("x");
    EXPECT_EQ(DefNewObject(kSelObjects, 0), 0u);
    EXPECT_EQ(Rt().error, kErrDefSegmentFull);
    EXPECT_EQ(Header(), kDirectoryHeadBytes);
    EXPECT_EQ(t_.directory_used, kDirectoryHeadBytes + 3) << "only the empty list";

    // An object longer than its u16 length.
    Level(200000);
    Scan("big");
    const std::uint32_t big = DefNewObject(kSelObjects, 0);
    ASSERT_NE(big, 0u);
    EXPECT_FALSE(DefEndObject(big, 65536));
    EXPECT_EQ(Rt().error, kErrDefSegmentFull);
    // A refused end leaves the length at 0, so the same slot can still be finished below with the
    // largest length allowed.
    EXPECT_EQ(SlotLength(big), 0u);
    Rt().error = 0;
    EXPECT_TRUE(DefEndObject(big, 65535));
}

// Handles span 16384 positions, and both the name lists and the header are addressed through them.
// Each limit is reached on its own, and what was made before the refusal must still be found.
TEST_F(DefSegmentTest, ListsAndHeaderStayWithinWhatAHandleReaches) {
    // Long names fill the objects list: its value bytes must stay below 16384.
    std::vector<std::string> names;
    // A name of 244 characters makes an entry of 251 bytes, so 65 of them with the list head take
    // 16318 bytes and one more would pass 16384. The text table does not run out first: 66 such
    // texts need 2 + 66 * 62 = 4094 of its 4096 words.
    for (int i = 0; Rt().error == 0 && i < 200; ++i) {
        std::string name(240, 'n');
        name += std::to_string(1000 + i);
        if (Define(kSelObjects, name, {1}) != 0) names.push_back(name);
    }
    EXPECT_EQ(Rt().error, kErrDefSegmentFull);
    ASSERT_GT(names.size(), 60u);
    for (const std::string& n : names) {
        const std::uint32_t h = SegFindName(kSelObjects, n.c_str());
        EXPECT_NE(h, 0u) << n;
        // The value behind the handle is five bytes long, so its end must stay within the span and
        // not just its start.
        EXPECT_LT(h + 5, kSegHandleSpan);
    }

    // Object slots are handles too: the header ends before 16384.
    Level(400000, 16384);
    Rt().error = 0;
    int made = 0;
    for (int i = 0; Rt().error == 0 && i < 4000; ++i) {
        // Spreading the objects over seven directories keeps each name list short, so that the
        // header is what fills up.
        const int directory = kSelScreens + 6 * (i % 7);
        if (Define(directory, "o" + std::to_string(i), {2}) != 0) ++made;
    }
    EXPECT_EQ(Rt().error, kErrDefSegmentFull);
    // From 50 bytes the header can grow 272 times by 60, to 16370; once more would give 16430. At
    // ten slots a growth that makes 2720 objects.
    EXPECT_EQ(made, (16384 - 50) / 60 * 10);
    EXPECT_EQ(Header(), 50u + (16384 - 50) / 60 * 60);
    const int directory = kSelScreens + 6 * ((made - 1) % 7);
    EXPECT_EQ(Found(directory, "o" + std::to_string(made - 1), 1), Bytes{2});
}

// A context as sessions make it holds the header the definitions grow.
TEST(DefSessionLevelTest, ANewContextTakesDefinitionsAndWhenLists) {
    // This time the session code lays out the tables, so the test fails if that layout and the one
    // assumed by the definitions drift apart.
    SessSetAreaSizes({nullptr, 16384, 16384, 16384});
    SessionRecord record;
    ASSERT_EQ(RtCreateContext(&record, 4096, 64, 256), 0);
    Runtime& rt = *record.context->rt;
    // The former runtime is kept and put back at the end, because the current one is shared with
    // other tests.
    Runtime* previous = RtSetCurrent(&rt);
    SegRegister(0, &record.tables);
    const SegTables& t = record.tables;
    const char name[] = "Main";
    // The fixture's line helper is not available here, so the line, its length without the closing
    // zero and the scan position are set by hand before the token is read.
    std::memcpy(rt.line, name, sizeof name);
    rt.line_length = 4;
    rt.scan_position = 0;
    LexNextToken();
    const std::uint32_t slot = DefNewObject(kSelScreens, 0);
    EXPECT_EQ(slot, kDirectoryHeadBytes);
    EXPECT_EQ(le::Get16(rt.arena.At(t.directory, 2)), 110u) << "a 50-byte header grown once";
    DefFreeBytes()[0] = 42;
    EXPECT_TRUE(DefEndObject(slot, 1));
    const SegBytes object = SegEntryData(kSelScreens, SegFindName(kSelScreens, "main"));
    ASSERT_FALSE(object.empty());
    EXPECT_EQ(object[0], 42);
    std::strcpy(rt.line, "clicked stop");
    rt.line_length = 12;
    rt.scan_position = 0;
    EXPECT_EQ(DefCompileAction(0), 2) << "after the area's two head bytes";
    EXPECT_EQ(rt.error, 0);
    // The tables belong to a local record, so level 0 must let go of them before the record ends.
    SegRegister(0, nullptr);
    RtSetCurrent(previous);
}

}  // namespace
