// Names resolved against a real runtime: program symbols, interface objects
// of segments in the segment slots with their members, base objects and
// property tables, qualified names of the loaded description, the parts of
// file and function symbols, output formats, and damaged segments.
#include "compiler/names/names.h"

#include <algorithm>

#include "compiler/tests/names_fixture.h"

namespace {

using namestest::Member;
using namestest::ObjectRecord;
using namestest::Pn;

class NameLookup : public namestest::NamesFixture {
  protected:
    // Resolves the line's first name; gives the reference.
    std::int32_t Resolve(const std::string& text) {
        Line(text);
        LexNextToken();
        return CmpResolveName();
    }
    NameState& N() { return Cs().names; }
};

TEST_F(NameLookup, ProgramSymbolsComeBeforeInterfaceObjects) {
    const std::uint32_t alpha = Symbol(2, "alpha");
    const std::uint32_t proc = Symbol(5, "run");
    Objects(0, {{"alpha", ObjectRecord({})}, {"solo", ObjectRecord({})}});
    EXPECT_EQ(Resolve("alpha"), static_cast<std::int32_t>(alpha));
    EXPECT_EQ(N().kind, 2);
    EXPECT_EQ(Resolve("RUN"), static_cast<std::int32_t>(proc));
    EXPECT_EQ(N().kind, 5);
    // The object of that name, named alone.
    EXPECT_EQ(Resolve("solo"), static_cast<std::int32_t>(SegFindName(kSelObjects, "solo")));
    EXPECT_EQ(N().kind, kRefObjectAlone);
    EXPECT_EQ(Resolve("date"), 1);
    EXPECT_EQ(N().kind, kRefBuiltin);
    EXPECT_EQ(Resolve("status"), 5);
    EXPECT_EQ(Resolve("nowhere"), 0);
    EXPECT_EQ(N().kind, kRefNone);
    EXPECT_EQ(Rt().error, 0);
}

TEST_F(NameLookup, TheHighestSlotHidesTheLowerOnes) {
    Objects(0, {{"shared", ObjectRecord({})}});
    Objects(2, {{"shared", ObjectRecord({})}});
    EXPECT_EQ(Resolve("shared") / static_cast<std::int32_t>(kSegHandleSpan), 2);
    // A longer name is not taken for the object whose name begins it.
    EXPECT_EQ(Resolve("sharedx"), 0);
}

TEST_F(NameLookup, MembersOfObjectsTheirBasesAndSecondLists) {
    // The property table of "button", in the code area at word 100.
    const std::vector<std::uint8_t> properties = {
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1 + 5 + 1 + 2, 'l', 'a', 'b', 'e', 'l', 0, 7, 0};
    for (std::size_t i = 0; i < properties.size(); i += 4) {
        std::uint32_t w = 0;
        for (std::size_t b = 0; b < 4 && i + b < properties.size(); ++b)
            w |= std::uint32_t{properties[i + b]} << (8 * b);
        Rt().arena.Put32(Rt().code.Offset(100 + i / 4), w);
    }
    const auto h = Objects(1, {{"panel", ObjectRecord({{"width", 0, 31}, {"draw", 1, 32}})},
                               {"button", ObjectRecord({{"press", 2, 33}}, 0, 100)}});
    SetBase(h[1], static_cast<std::uint16_t>(h[0]));
    const struct {
        const char* line;
        std::uint32_t reference;
        int kind;
        bool second_list;
    } cases[] = {
        {"panel.width", h[0], kRefObject, false},
        {"button.press", h[1], kRefObject, false},
        // Inherited: the base object is the reference.
        {"button.width", h[0], kRefObject, false},
        {"button . draw", h[0], kRefObject, false},
        {"button.label", h[1], kRefSecondList, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Resolve(c.line), static_cast<std::int32_t>(c.reference)) << c.line;
        EXPECT_EQ(N().kind, c.kind) << c.line;
        EXPECT_EQ(N().member < 0, c.second_list) << c.line;
        EXPECT_EQ(Rt().error, 0) << c.line;
    }
    // The symbol of a member lies at record byte member + 13.
    Resolve("panel.width");
    const SegBytes record = SegEntryData(kSelObjects, h[0]);
    EXPECT_EQ(le::Get32(record.data() + N().member + 13), 31u);
    std::int32_t aux;
    Resolve("panel.draw");
    EXPECT_EQ(DefMemberType(h[0], N().member, &aux), -11);
    Resolve("button.press");
    EXPECT_EQ(DefMemberType(h[1], N().member, &aux), -12);

    EXPECT_EQ(Resolve("button.nothing"), 0);
    EXPECT_EQ(Rt().error, 226);
    EXPECT_EQ(N().kind, kRefNone);

    // Inside the code of "button": "this" and its members by themselves.
    N().current_object = h[1];
    EXPECT_EQ(Resolve("this.width"), static_cast<std::int32_t>(h[0]));
    EXPECT_EQ(N().kind, kRefObject);
    EXPECT_EQ(Resolve("this"), static_cast<std::int32_t>(h[1]));
    EXPECT_EQ(N().kind, kRefObjectAlone);
    EXPECT_EQ(Resolve("press"), static_cast<std::int32_t>(h[1]));
    EXPECT_EQ(N().kind, kRefObject);
    EXPECT_EQ(Resolve("label"), static_cast<std::int32_t>(h[1]));
    EXPECT_EQ(N().kind, kRefSecondList);
}

TEST_F(NameLookup, DamagedObjectsEndTheSearch) {
    const auto h =
        Objects(0, {{"loop", ObjectRecord({{"a", 0, 1}})}, {"far", ObjectRecord({}, 0, 0xFFFFFF)}});
    // A base chain that runs in a circle.
    SetBase(h[0], static_cast<std::uint16_t>(h[0]));
    EXPECT_EQ(Resolve("loop.b"), 0);
    EXPECT_EQ(Rt().error, 226);
    // A property table beyond the code area.
    EXPECT_EQ(Resolve("far.b"), 0);
    EXPECT_EQ(Rt().error, 226);
    // An object slot that points outside the directory.
    const SegBytes list = SegNameList(0, kSelObjects);
    const std::uint32_t slot = le::Get16(list.data() + h[1] % kSegHandleSpan);
    le::Put32(Rt().arena.At(Slot(0).directory, 4096) + slot, 60000);
    EXPECT_EQ(Resolve("far.b"), 0);
    EXPECT_EQ(Rt().error, 226);
}

TEST_F(NameLookup, QualifiedNamesOfTheDescription) {
    // A qualified-name table appended to the loaded image: "prefs" leads to
    // a list holding "width".
    std::vector<std::uint8_t>& image = lang_.image;
    const std::vector<std::uint8_t> table = {0, 0, 4, 0,
                                             // first parts at 4
                                             1, 1 + 5 + 1 + 4, 'p', 'r', 'e', 'f', 's', 0, 16, 0, 0,
                                             0,
                                             // second parts at 16
                                             1, 1 + 5 + 1 + 2, 'w', 'i', 'd', 't', 'h', 0, 42, 0};
    // Within the reach of the image's signed 16-bit offsets: a longer image
    // gives up its tail (its decision table, which this lookup does not use).
    const std::size_t q = std::min<std::size_t>(image.size(), 32767 - table.size());
    image.resize(q);
    image.insert(image.end(), table.begin(), table.end());
    le::Put16(image.data() + 2 * kLwQualifiedNames, static_cast<std::uint16_t>(q));
    const std::int32_t r = Resolve("prefs.width");
    EXPECT_EQ(N().kind, kRefQualified);
    ASSERT_GT(r, 0);
    EXPECT_EQ(image[static_cast<std::size_t>(r)], 42);
    EXPECT_EQ(Resolve("prefs.height"), 0);
    EXPECT_EQ(Resolve("prefs"), 0);
    EXPECT_EQ(N().kind, kRefNone);
}

TEST_F(NameLookup, PartsOfFileAndFunctionSymbols) {
    const std::uint32_t rate = Symbol(2, "rate");
    const std::uint32_t file =
        Symbol(6, "data", {0, 4, 0, 300, 0, static_cast<std::int32_t>(rate), 0, 0, 0});
    // A function's parts are the arrays its words 1 and 2 name; one that
    // names none has no parts to give.
    const std::uint32_t xs = Symbol(0, "xs"), ys = Symbol(0, "ys");
    Symbol(4, "curve", {0, static_cast<std::int32_t>(xs), static_cast<std::int32_t>(ys), 0});
    Symbol(4, "bare", {0, 0, 0, 0});
    // The file's member list (at word 300: count 3, members) inside the table.
    Rt().symbols.used = 320;
    const struct {
        const char* line;
        int error;
        std::int32_t reference, member;
        int kind;
    } cases[] = {
        {"data:size", 0, static_cast<std::int32_t>(file), static_cast<std::int32_t>(file) + 1, 6},
        {"data:list", 0, static_cast<std::int32_t>(file), 300, 6},
        {"data:member", 0, static_cast<std::int32_t>(file), 301, 6},
        {"data:member(3)", 0, static_cast<std::int32_t>(file), 303, 6},
        {"data:values", 0, static_cast<std::int32_t>(file), static_cast<std::int32_t>(file) + 8, 6},
        {"data:row", 0, static_cast<std::int32_t>(rate), 0, 2},
        {"data:time", 105, 0, 0, -1},
        {"data:bogus", 105, 0, 0, -1},
        {"data:", 102, 0, 0, -1},
        {"data:member(x)", 103, 0, 0, -1},
        {"data:member(0)", 103, 0, 0, -1},
        {"data:member(99)", 103, 0, 0, -1},
        {"data:member(2", 146, 0, 0, -1},
        {"curve:x", 0, static_cast<std::int32_t>(xs), 0, 2},
        {"curve:y", 0, static_cast<std::int32_t>(ys), 0, 2},
        {"bare:x", 105, 0, 0, -1},
        {"bare:y", 105, 0, 0, -1},
    };
    for (const auto& c : cases) {
        Resolve(c.line);
        EXPECT_EQ(Rt().error, c.error) << c.line;
        EXPECT_EQ(N().reference, c.reference) << c.line;
        EXPECT_EQ(N().member, c.member) << c.line;
        EXPECT_EQ(N().kind, c.kind) << c.line;
        if (c.error != 0) {
            EXPECT_EQ(Rt().token_start, 0) << c.line;
        }
    }
    // Another name after a function's ':' is left to the caller.
    Resolve("curve:z");
    EXPECT_EQ(N().kind, 4);
    EXPECT_EQ(Rt().line[Rt().scan_position], ':');
}

TEST_F(NameLookup, NamesEndingInDigitsAndMemberWalks) {
    const std::uint32_t file = Symbol(6, "data");
    // Variables defined from the file are on no chain of the program.
    const std::uint32_t inner = Symbol(0, "inner");
    SetWord(inner, -2, -12);  // object 12 of the file
    SetWord(file, 6, static_cast<std::int32_t>(inner));
    const std::uint32_t loose = Symbol(2, "loose1");
    EXPECT_EQ(Resolve("data12"), static_cast<std::int32_t>(inner));
    EXPECT_EQ(N().kind, 2);
    EXPECT_EQ(Resolve("data13"), 0);
    EXPECT_EQ(Rt().error, 101);
    // The rest is no file.
    EXPECT_EQ(Resolve("rate12"), 0);
    EXPECT_EQ(Rt().error, 101);
    EXPECT_EQ(Resolve("loose1"), static_cast<std::int32_t>(loose));
    // ':' and a member name of a symbol.
    const std::uint32_t set = Symbol(1, "region");
    SetWord(set, 6, static_cast<std::int32_t>(inner));
    EXPECT_EQ(Resolve("region:inner"), static_cast<std::int32_t>(inner));
    Resolve("region:");
    EXPECT_EQ(Rt().error, 106);
    // The member walk of the file in symbol word 21.
    Rt().arena.Put32(Rt().symbols.Offset(21), file);
    EXPECT_EQ(Resolve("inner2"), 0);
    SetWord(inner, -1, Pn("hidden"));
    EXPECT_EQ(Resolve("hidden"), static_cast<std::int32_t>(inner));
    EXPECT_EQ(N().kind, kRefSymbolMember);
    N().in_definition = true;
    EXPECT_EQ(Resolve("hidden"), 0);
}

TEST_F(NameLookup, OutputFormats) {
    Symbol(2, "v");
    const struct {
        const char* line;
        int error;
        std::int32_t size;
    } cases[] = {
        {"v", 0, 0},
        {"v\\10", 0, 11 * 65536},
        {"v\\10:2", 0, 11 * 65536 + 2 * 256},
        {"v\\10:2:3", 0, 11 * 65536 + 2 * 256 + 4},
        {"v\\10:2:e", 0, 11 * 65536 + 2 * 256 + 11},
        {"v\\10::0", 0, 11 * 65536 + 1},
        {"v\\0:-2", 0, -(65536 + 2 * 256)},
        {"v\\", 107, 0},
        {"v\\x", 107, 0},
        {"v\\2.5", 107, 0},
        {"v\\40000", 107, 0},
        {"v\\-1", 108, 0},
        {"v\\5:", 109, 0},
        {"v\\5:300", 109, 0},
        {"v\\5:2:q", 110, 0},
        {"v\\5:2:", 110, 0},
        {"v\\5:2:255", 110, 0},
        {"v\\5:2:-1", 111, 0},
    };
    for (const auto& c : cases) {
        Resolve(c.line);
        EXPECT_EQ(Rt().error, c.error) << c.line;
        if (c.error == 0) {
            EXPECT_EQ(N().pending_size, c.size) << c.line;
        }
        if (c.error != 0) {
            EXPECT_EQ(N().kind, kRefNone) << c.line;
        }
    }
}

}  // namespace
